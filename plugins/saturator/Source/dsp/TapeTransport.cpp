/*
 * Delays both channels by a slowly varying amount and, separately, produces the gain of random
 * level dips. prepare derives the delay, buffer size and smoothing factors from the sample rate
 * and then calls clear; process must come after it, since the line is empty before. Each process
 * call writes one sample, moves the modulation on, reads between older samples and blends in a
 * fixed-delay tap. nextDropoutGain keeps its own counters but draws from the same random
 * generator, so its draws also shift the noise that process gets.
 */
#include "TapeTransport.h"

#include "ShaperCurves.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// Largest wow and flutter depths in seconds: 0.008 / (2 pi 0.55) and 0.003 / (2 pi 6.5).
constexpr double maxWowSeconds = 0.0023149809904275684;
constexpr double maxFlutterSeconds = 0.00007345612758087478;
constexpr double wowHz = 0.55, flutterHz = 6.5;

int delayTerm (double fs) noexcept
{
    return (int) std::ceil (fs * maxWowSeconds * 1.1 + fs * maxFlutterSeconds);
}
} // namespace

int tapeDelaySamplesFor (double sampleRate) noexcept
{
    // At 48 kHz this is 126 + 4 = 130. The 4 extra samples keep the newest of the four cubic taps
    // 2 samples behind the write position at the shortest delay.
    return delayTerm (sampleRate) + 4;
}

// Dividing a relative speed change by the angular rate (2 pi 0.55 or 2 pi 6.5) gives the delay
// swing in seconds: a wowDepth of 0.008 becomes 0.0023 s, or 111 samples at 48 kHz.
TapeDepths tapeDepthSamples (int flavour, double sampleRate) noexcept
{
    const TapeRow& row = tapeRow (flavour);
    return {row.wowDepth / 3.455751918948773 * sampleRate,
            row.flutterDepth / 40.840704496667314 * sampleRate};
}

void TapeTransport::prepare (double sampleRate)
{
    fs = sampleRate;
    delay = tapeDelaySamplesFor (fs);
    int size = 64;
    // The oldest cubic tap can lie 2 x delayTerm + 5 samples back and must still be in the line.
    // At 48 kHz 268 slots are needed and 512 taken, as wrapping with mask requires a power of two.
    while (size < 2 * delayTerm (fs) + 16)
        size *= 2;
    line.assign ((size_t) size, Stereo{});
    mask = size - 1;
    noisePole = std::exp (-1.8849555921538759 / fs);
    noiseGain = 60.0 * std::sqrt (48000.0 / fs);
    depthSmoothing = std::exp (-1.0 / (0.1 * fs));
    gainStep = 1.0 - std::exp (-1.0 / (0.005 * fs));
    blendSmoothing = std::exp (-1.0 / (0.003 * fs));
    clear();
}

// Zeroes the depth targets too, so setDepthTargets has to follow or wow and flutter stay off. The
// bypass blend and the dropout switch keep their values.
void TapeTransport::clear() noexcept
{
    std::fill (line.begin(), line.end(), Stereo{});
    writeIndex = 0;
    wowPhase = flutterPhase = 0.0;
    noise1 = noise2 = 0.0;
    rng = 0x9e3779b9u;
    depth = {};
    target = {};
    gainNow = gainTarget = 1.0;
    dropoutLeft = 0;
    countdown = (int) (0.7 * fs);
}

uint32_t TapeTransport::nextRandom() noexcept
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

double TapeTransport::nextDropoutGain() noexcept
{
    constexpr double scale = 1.0 / 4294967296.0;
    if (dropoutsOn)
    {
        if (dropoutLeft < 1)
        {
            if (--countdown < 1)
            {
                // 30 to 150 ms long, 6 to 18 dB deep, the next 0.4 to 2 s after this one ends.
                const double u = nextRandom() * scale;
                // At least one sample, because a running dropout ends only when this counter steps
                // down to 0. With u = 0.5 at 48 kHz it lasts about 4320 samples.
                dropoutLeft = std::max (1, (int) ((u * 0.12 + 0.03) * fs));
                const double depthU = nextRandom() * scale;
                gainTarget = std::pow (10.0, -(depthU * 12.0 + 6.0) / 20.0);
                const double gapU = nextRandom() * scale;
                countdown = dropoutLeft + (int) ((gapU * 1.6 + 0.4) * fs);
            }
        }
        else if (--dropoutLeft == 0)
            gainTarget = 1.0;
    }
    else
    {
        // The exact comparison works because the glide back to 1 below ends by snapping to it.
        if (gainNow == 1.0)
            return 1.0;
        gainTarget = 1.0;
    }

    gainNow += (gainTarget - gainNow) * gainStep;
    if (!dropoutsOn && std::abs (gainNow - 1.0) < 1e-9)
        gainNow = 1.0;
    return gainNow;
}

Stereo TapeTransport::process (Stereo x) noexcept
{
    line[(size_t) writeIndex] = x;

    depth.wow = depthSmoothing * depth.wow + (1.0 - depthSmoothing) * target.wow;
    depth.flutter = depthSmoothing * depth.flutter + (1.0 - depthSmoothing) * target.flutter;
    if (target.wow == 0.0 && depth.wow < 1e-4)
        depth.wow = 0.0;
    if (target.flutter == 0.0 && depth.flutter < 1e-4)
        depth.flutter = 0.0;

    // Four uniform values give an approximately Gaussian one of unit variance.
    constexpr double scale = 1.0 / 4294967296.0;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        sum += nextRandom() * scale;
    const double n = (sum - 2.0) * 1.7320508075688772;
    noise1 = (1.0 - noisePole) * n * noiseGain + noisePole * noise1;
    noise2 = noisePole * noise2 + (1.0 - noisePole) * noise1;

    // fastTanh holds the noise within -1 .. 1, so the wow part stays within 1.1 times its depth,
    // the factor delayTerm allows for.
    const double m = (0.7 * std::sin (twoPi * wowPhase) + 0.4 * fastTanh (noise2)) * depth.wow +
                     std::sin (twoPi * flutterPhase + 1.3) * depth.flutter;
    wowPhase += wowHz / fs;
    if (wowPhase >= 1.0)
        wowPhase -= 1.0;
    flutterPhase += flutterHz / fs;
    if (flutterPhase >= 1.0)
        flutterPhase -= 1.0;

    // 4-point cubic through y0 (r = 0) and y1 (r = 1).
    const double t = writeIndex - (m + delay);
    // Needs floor rather than a cast because t is negative for small write positions. With a line
    // of 512, writeIndex 10, delay 130 and m = 0 give i = -120 and r = 0, and -120 & 511 is slot
    // 392.
    const double fl = std::floor (t);
    const int i = (int) fl;
    const double r = t - fl;
    const Stereo ym = line[(size_t) ((i - 1) & mask)];
    const Stereo y0 = line[(size_t) (i & mask)];
    const Stereo y1 = line[(size_t) ((i + 1) & mask)];
    const Stereo y2 = line[(size_t) ((i + 2) & mask)];
    Stereo result =
        ((((y0 - y1) * 1.5 + (y2 - ym) * 0.5) * r + (ym - 2.5 * y0 + 2.0 * y1 - 0.5 * y2)) * r +
         (y1 - ym) * 0.5) *
            r +
        y0;

    blend = (1.0 - blendSmoothing) * blendTarget + blendSmoothing * blend;
    if (std::abs (blend - blendTarget) < 1e-9)
        blend = blendTarget;
    if (blend != 0.0)
    {
        // The cubic returns this same sample when m is 0, so the two paths are aligned and the
        // fade does not jump in time.
        const Stereo plain = line[(size_t) ((writeIndex - delay) & mask)];
        result = blend == 1.0 ? plain : result * (1.0 - blend) + blend * plain;
    }

    writeIndex = (writeIndex + 1) & mask;
    return result;
}

} // namespace ovsat
