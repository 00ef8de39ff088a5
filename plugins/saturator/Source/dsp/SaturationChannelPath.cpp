// The per-sample path of a sub-block: DC blocker, band split and drive, the oversampled shaper
// and its compensation delay, gain compensation and the undriven low band, voicing, dynamics,
// Hi-Cut, output DC blocker, tape dropouts, the switch crossfade, mix, tape transport and the
// live fade. Both channels run side by side (a silent second lane when there is one channel);
// the smoothed parameters, delayed drive and blend and the filter coefficients are computed
// once per sample for both.

#include "GainCompensation.h"
#include "SaturationEngine.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
enum Voicing
{
    noVoicing,
    tubeVoicing,
    tapeVoicing
};

inline Stereo finiteOrZero (Stereo v) noexcept
{
    return detail::finiteOr0 (v);
}

inline bool allFinite (Stereo v) noexcept
{
    return std::isfinite (v[0]) && std::isfinite (v[1]);
}

// Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline Stereo biquad (const BiquadCoeffs& c, Stereo x, Stereo* s) noexcept
{
    const Stereo y = c.b0 * x + s[0];
    s[0] = c.b1 * x - c.a1 * y + s[1];
    s[1] = c.b2 * x - c.a2 * y;
    return y;
}
} // namespace

Stereo SaturationEngine::dynamicsGain (Stereo wet, Stereo dry, double amount, Stereo key,
                                       Stereo det) noexcept
{
    return detector.process (dyn, wet, dry, amount, key, det);
}

void SaturationEngine::setupVoicingFilters() noexcept
{
    for (auto& v : voicing)
        v = BiquadCoeffs{};
    for (auto& section : st.voicing)
        section[0] = section[1] = Stereo{};

    if (character == tube)
    {
        const TubeRow& row = tubeRow (flavour);
        voicing[0] = designShelf (fs, 220.0, row.shelfDb, false);
        voicing[2] = designLowpass (fs, std::min (row.lowpassHz, 0.45 * fs), 1.414);
    }
    else if (character == tape)
    {
        const TapeRow& row = tapeRow (flavour);
        voicing[1] = designPeak (fs, row.peakHz, row.peakDb);
        voicing[2] = designLowpass (fs, std::min (row.lowpassHz, 0.45 * fs), 1.2);
    }
}

void SaturationEngine::processChannels (float* const* channels, int numChannels, int n) noexcept
{
    if (!smoothedReady)
        initialiseSmoothing();

    const int D = dryDelay;
    const bool stereo = numChannels > 1;

    // Pre-stage: drive and low-band blend smoothing, the engine's own delayed dry signal, the
    // input DC blocker, the split at 120 Hz and the shaper's input.
    const double c = smoothing;
    const double driveTarget = requested.driveDb;
    const double blendTarget = lowBandBlend (driveTarget);
    const int row = flavour + 4 * character;
    float* in0 = chans[0].shaperIn.data();
    float* in1 = chans[1].shaperIn.data();
    for (int i = 0; i < n; ++i)
    {
        const double previousDrive = driveDb;
        driveDb = (1.0 - c) * driveTarget + c * driveDb;
        if (std::abs (driveDb - driveTarget) < 1e-6)
            driveDb = driveTarget;
        if (driveDb != previousDrive)
            driveLinear = std::pow (10.0, driveDb / 20.0);
        blend = (1.0 - c) * blendTarget + c * blend;
        if (blendTarget == 0.0 && blend < 1e-9)
            blend = 0.0;

        const int j = (ringIndex + i) & 255;
        const int jd = (j - D) & 255;
        blendRing[(size_t) j] = blend;
        driveRing[(size_t) j] = driveDb;
        blendDelayed[(size_t) i] = blendRing[(size_t) jd];
        const double driveD = driveRing[(size_t) jd];
        if (driveD != cachedDrive || row != cachedRow)
        {
            cachedDrive = driveD;
            cachedRow = row;
            compGain = std::pow (10.0, gainCompensationDb (row, driveD) / 20.0);
        }
        gainDelayed[(size_t) i] = compGain;

        // A non-finite input sample counts as 0 (the path overwrites the channels at its end).
        const float x0 = channels[0][i], x1 = stereo ? channels[1][i] : 0.0f;
        const Stereo x{std::isfinite (x0) ? x0 : 0.0, std::isfinite (x1) ? x1 : 0.0};
        dryRing[(size_t) j] = x;
        dryDelayed[(size_t) i] = dryRing[(size_t) jd];

        const Stereo h = x - st.dcInX1 + dcPole * st.dcInY1;
        st.dcInX1 = x;
        st.dcInY1 = h;
        const Stereo v = (h - st.split) * splitG;
        const Stereo low = v + st.split;
        st.split = low + v;
        const Stereo s = (h - low + low * (1.0 - blend)) * driveLinear;

        // A huge (finite) input can overflow the float shaper input: it counts as 0 like a
        // non-finite one, or an infinity would poison the curves' states for good.
        float s0 = (float) s[0], s1 = (float) s[1];
        if (!std::isfinite (s0))
            s0 = 0.0f;
        if (!std::isfinite (s1))
            s1 = 0.0f;
        in0[i] = s0;
        in1[i] = s1;
        chans[0].shaperHistory[(size_t) j] = s0;
        chans[1].shaperHistory[(size_t) j] = s1;
        lowRing[(size_t) j] = low;
        lowDelayed[(size_t) i] = lowRing[(size_t) jd];
    }
    ringIndex = (ringIndex + n) & 255;

    // The oversampled shaper, then the delay that makes every factor equally late.
    {
        const float* in[maxChannels] = {in0, stereo ? in1 : nullptr};
        float* out[maxChannels] = {chans[0].shaperOut.data(), chans[1].shaperOut.data()};
        shaper.process (in, out, numChannels, n, bank (appliedLive, factor), character, flavour);
        for (int ci = 0; ci < maxChannels; ++ci)
        {
            Channel& ch = chans[ci];
            if (ci > 0 && !stereo)
            {
                std::fill_n (ch.shaperOut.data(), n, 0.0f);
                continue;
            }
            for (int i = 0; i < n; ++i)
            {
                const int k = (compIndex + i) & 127;
                ch.compRing[(size_t) k] = ch.shaperOut[(size_t) i];
                ch.shaperOut[(size_t) i] = ch.compRing[(size_t) ((k - compDelay) & 127)];
            }
        }
        compIndex = (compIndex + n) & 127;
    }

    // Tape transport settings for this sub-block.
    {
        const bool isTape = character == tape;
        transport.setDepthTargets (isTape ? tapeDepthSamples (flavour, fs) : TapeDepths{});
        transport.setDropouts (isTape && tapeRow (flavour).dropouts);
        transport.setBypassTarget (requested.bypass ? 1.0 : 0.0);
    }

    // Idle, every switch gain is 1 and the path uses 1 without reading them.
    if (switchState != Fade::idle)
        for (int i = 0; i < n; ++i)
            switchGain[(size_t) i] = fadeGain (switchState, switchPos, i, fadeSamples);

    const int v = character == tube ? tubeVoicing : (character == tape ? tapeVoicing : noVoicing);
    if (appliedLive)
    {
        if (v == tubeVoicing)
            postStage<tubeVoicing, true> (channels, numChannels, n);
        else if (v == tapeVoicing)
            postStage<tapeVoicing, true> (channels, numChannels, n);
        else
            postStage<noVoicing, true> (channels, numChannels, n);
    }
    else
    {
        if (v == tubeVoicing)
            postStage<tubeVoicing, false> (channels, numChannels, n);
        else if (v == tapeVoicing)
            postStage<tapeVoicing, false> (channels, numChannels, n);
        else
            postStage<noVoicing, false> (channels, numChannels, n);
    }
}

template <int voicingKind, bool live>
void SaturationEngine::postStage (float* const* channels, int numChannels, int n) noexcept
{
    const double c = smoothing;
    const double dynTarget = requested.dynamics;
    const double toneTarget = requested.toneHz;
    const double mixTarget = requested.mixPercent / 100.0;
    const LowBandShape& lowShape = lowBandShape (character);
    const double lowScale = lowShape.o * lowShape.o / lowShape.t, lowIn = lowShape.t / lowShape.o;
    const float* out0 = chans[0].shaperOut.data();
    const float* out1 = chans[1].shaperOut.data();
    const bool switching = switchState != Fade::idle, liveIdle = liveFadeIdle;

    for (int i = 0; i < n; ++i)
    {
        dynamics = (1.0 - c) * dynTarget + c * dynamics;
        if (dynTarget == 0.0 && std::abs (dynamics) < 1e-6)
            dynamics = 0.0;
        toneHz = (1.0 - c) * toneTarget + c * toneHz;
        hiCut.design (toneHz, fs);
        mix = (1.0 - c) * mixTarget + c * mix;

        const double G = gainDelayed[(size_t) i];
        const double bD = blendDelayed[(size_t) i];
        const double q = switching ? switchGain[(size_t) i] : 1.0;
        const double dropout = transport.nextDropoutGain();
        const Stereo d = dryDelayed[(size_t) i];
        const Stereo lowD = lowDelayed[(size_t) i];
        const Stereo w0{out0[i], out1[i]};

        // The undriven low band through o tanh(t x / o), anti-aliased by its integral.
        const Stereo integral = lowScale * fastLogCosh (lowIn * lowD);
        const Stereo dx = lowD - st.lowX1;
        Stereo l = (integral - st.lowIntegral1) / dx;
        for (int lane = 0; lane < 2; ++lane)
            if (!st.lowHasPrevious || std::abs (dx[lane]) < 1e-5)
            {
                const double u =
                    st.lowHasPrevious ? (lowD[lane] + st.lowX1[lane]) * 0.5 : lowD[lane];
                l[lane] = lowShape.o * fastTanh (lowIn * u);
            }
        st.lowX1 = lowD;
        st.lowIntegral1 = integral;
        st.lowHasPrevious = true;

        Stereo w = w0 * G + l * bD * G;

        if constexpr (voicingKind != noVoicing)
        {
            Stereo y = finiteOrZero (w);
            if constexpr (voicingKind == tubeVoicing)
                y = biquad (voicing[2], biquad (voicing[0], y, st.voicing[0]), st.voicing[2]);
            else
                y = biquad (voicing[2], biquad (voicing[1], y, st.voicing[1]), st.voicing[2]);
            if (!allFinite (y))
                for (int lane = 0; lane < 2; ++lane)
                    if (!std::isfinite (y[lane]))
                    {
                        for (auto& section : st.voicing)
                            section[0][lane] = section[1][lane] = 0.0;
                        y[lane] = 0.0;
                    }
            w = y;
        }

        Stereo y =
            detector.process (dyn, finiteOrZero (w), d, dynamics, d - bD * lowD, finiteOrZero (w0));

        y = st.hiCut.process (hiCut, y);
        const Stereo blocked = y - st.dcOutX1 + dcPole * st.dcOutY1;
        st.dcOutX1 = y;
        st.dcOutY1 = blocked;
        y = finiteOrZero (blocked * dropout);

        y = (1.0 - q) * d + q * y;
        Stereo mixed = finiteOrZero ((1.0 - mix) * d + mix * y);
        if constexpr (!live)
            mixed = transport.process (mixed);
        if (!liveIdle)
            mixed *= liveGain[(size_t) i];

        for (int ci = 0; ci < numChannels; ++ci)
        {
            const float out = (float) mixed[ci];
            channels[ci][i] = std::isfinite (out) ? out : 0.0f; // beyond the float range
        }
    }
}

} // namespace ovsat
