// The per-sample path of a sub-block: DC blocker, band split and drive, the oversampled shaper
// and its compensation delay, gain compensation and the undriven low band, voicing, dynamics,
// Hi-Cut, output DC blocker, tape dropouts, the switch crossfade, mix, tape transport and the
// live fade. Values both channels share (smoothed parameters, delayed drive and blend, filter
// coefficients) are computed once per sample.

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

inline double finiteOrZero (double v) noexcept
{
    return std::isfinite (v) ? v : 0.0;
}
} // namespace

double SaturationEngine::dynamicsGain (int channel, double wet, double dry, double amount,
                                       double key, double detector) noexcept
{
    return chans[channel].detector.process (dyn, wet, dry, amount, key, detector);
}

void SaturationEngine::setupVoicingFilters() noexcept
{
    for (auto& c : chans)
        for (auto& v : c.voicing)
            v = Biquad{};

    BiquadCoeffs first, second, third;
    if (character == tube)
    {
        const TubeRow& row = tubeRow (flavour);
        first = designShelf (fs, 220.0, row.shelfDb, false);
        third = designLowpass (fs, std::min (row.lowpassHz, 0.45 * fs), 1.414);
    }
    else if (character == tape)
    {
        const TapeRow& row = tapeRow (flavour);
        second = designPeak (fs, row.peakHz, row.peakDb);
        third = designLowpass (fs, std::min (row.lowpassHz, 0.45 * fs), 1.2);
    }
    else
        return;

    for (auto& c : chans)
    {
        c.voicing[0].c = first;
        c.voicing[1].c = second;
        c.voicing[2].c = third;
    }
}

void SaturationEngine::processChannels (float* const* channels, int numChannels, int n) noexcept
{
    if (! smoothedReady)
        initialiseSmoothing();

    const int D = dryDelay;

    // Input, non-finite samples flushed, and the engine's own delayed dry signal.
    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = chans[c];
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
            const int j = (ringIndex + i) & 255;
            ch.dryRing[(size_t) j] = x[i];
            ch.dry[(size_t) i] = ch.dryRing[(size_t) ((j - D) & 255)];
        }
    }

    // Pre-stage: drive and low-band blend smoothing, split, the shaper's input.
    const double c = smoothing;
    const double driveTarget = requested.driveDb;
    const double blendTarget = lowBandBlend (driveTarget);
    const int row = flavour + 4 * character;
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

        for (int ci = 0; ci < numChannels; ++ci)
        {
            Channel& ch = chans[ci];
            const double h = ch.dcIn.process (channels[ci][i], dcPole);
            const double low = ch.split.process (h, splitG);
            const double high = h - low;
            // A huge (finite) input can overflow the float shaper input: it counts as 0 like a
            // non-finite one, or an infinity would poison the curves' states for good.
            float s = (float) ((high + low * (1.0 - blend)) * driveLinear);
            if (! std::isfinite (s))
                s = 0.0f;
            ch.shaperIn[(size_t) i] = s;
            ch.shaperHistory[(size_t) j] = s;
            ch.lowRing[(size_t) j] = low;
            ch.lowDelayed[(size_t) i] = ch.lowRing[(size_t) jd];
        }
    }
    ringIndex = (ringIndex + n) & 255;

    // The oversampled shaper, then the delay that makes every factor equally late.
    {
        const float* in[maxChannels] = {chans[0].shaperIn.data(),
                                        numChannels > 1 ? chans[1].shaperIn.data() : nullptr};
        float* out[maxChannels] = {chans[0].shaperOut.data(), chans[1].shaperOut.data()};
        shaper.process (in, out, numChannels, n, bank (appliedLive, factor), character, flavour);
        for (int ci = 0; ci < numChannels; ++ci)
        {
            Channel& ch = chans[ci];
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
        const TapeDepths depths = isTape ? tapeDepthSamples (flavour, fs) : TapeDepths{};
        const bool dropouts = isTape && tapeRow (flavour).dropouts;
        transport.setDepthTargets (depths);
        transport.setDropouts (dropouts);
        transport.setBypassTarget (requested.bypass ? 1.0 : 0.0);
    }

    for (int i = 0; i < n; ++i)
        switchGain[(size_t) i] = fadeGain (switchState, switchPos, i, fadeSamples);

    const int voicing = character == tube ? tubeVoicing : (character == tape ? tapeVoicing : noVoicing);
    if (appliedLive)
    {
        if (voicing == tubeVoicing)
            postStage<tubeVoicing, true> (channels, numChannels, n);
        else if (voicing == tapeVoicing)
            postStage<tapeVoicing, true> (channels, numChannels, n);
        else
            postStage<noVoicing, true> (channels, numChannels, n);
    }
    else
    {
        if (voicing == tubeVoicing)
            postStage<tubeVoicing, false> (channels, numChannels, n);
        else if (voicing == tapeVoicing)
            postStage<tapeVoicing, false> (channels, numChannels, n);
        else
            postStage<noVoicing, false> (channels, numChannels, n);
    }
}

template <int voicing, bool live>
void SaturationEngine::postStage (float* const* channels, int numChannels, int n) noexcept
{
    const double c = smoothing;
    const double dynTarget = requested.dynamics;
    const double toneTarget = requested.toneHz;
    const double mixTarget = requested.mixPercent / 100.0;
    const LowBandShape& lowShape = lowBandShape (character);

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
        const double q = switchGain[(size_t) i];
        const double fade = liveGain[(size_t) i];
        const double dropout = transport.nextDropoutGain();

        Stereo mixed{};
        for (int ci = 0; ci < numChannels; ++ci)
        {
            Channel& ch = chans[ci];
            const double d = ch.dry[(size_t) i];
            const double lowD = ch.lowDelayed[(size_t) i];
            const double w0 = ch.shaperOut[(size_t) i];

            double w = w0 * G;
            const double l = lowBandAdaa (lowD, lowShape, ch.lowBand);
            w += l * bD * G;

            if constexpr (voicing != noVoicing)
            {
                double v = finiteOrZero (w);
                if constexpr (voicing == tubeVoicing)
                {
                    v = ch.voicing[0].process (v);
                    v = ch.voicing[2].process (v);
                }
                else
                {
                    v = ch.voicing[1].process (v);
                    v = ch.voicing[2].process (v);
                }
                if (! std::isfinite (v))
                {
                    for (auto& b : ch.voicing)
                        b.clearState();
                    v = 0.0;
                }
                w = v;
            }

            double y = ch.detector.process (dyn, finiteOrZero (w), d, dynamics, d - bD * lowD,
                                            finiteOrZero (w0));
            y = ch.hiCut.process (hiCut, y);
            y = ch.dcOut.process (y, dcPole);
            y = finiteOrZero (y * dropout);

            y = (1.0 - q) * d + q * y;
            mixed[ci] = finiteOrZero ((1.0 - mix) * d + mix * y);
        }
        if constexpr (! live)
            mixed = transport.process (mixed);
        for (int ci = 0; ci < numChannels; ++ci)
        {
            const float out = (float) (mixed[ci] * fade);
            channels[ci][i] = std::isfinite (out) ? out : 0.0f; // beyond the float range
        }
    }
}

} // namespace ovsat
