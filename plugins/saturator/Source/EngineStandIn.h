#pragma once

// A stand-in for the saturation engine with the engine's interface and latency: a pure delay of
// the latency of its applied mode (32 samples Live, the tape delay + 128 Studio), no shaping and
// no fades. It lets the processor's frame be built and tested before the engine exists.

#include "SaturatorSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovsat::standin
{

class SaturationEngine
{
public:
    static constexpr int studioPathLatency = 128;
    static constexpr int livePathLatency = 32;

    SaturationEngine()
    {
        tapeDelay = tapeDelayFor (sampleRate);
        smoothing = std::exp (-1.0 / (0.01 * sampleRate));
    }

    /** Extra delay of the tape transport: room for the largest wow excursion (1.1 times its
        depth of 0.008 / (2 pi 0.55) s) plus the largest flutter depth (0.003 / (2 pi 6.5) s),
        and 4 samples for the interpolator. */
    static int tapeDelayFor (double fs) noexcept
    {
        return (int) std::ceil (fs * 0.0023149809904275684 * 1.1 + fs * 0.00007345612758087478) + 4;
    }

    void prepare (double newSampleRate, int maxBlock)
    {
        sampleRate = newSampleRate;
        blockSize = std::max (1, maxBlock);
        liveFade.assign ((size_t) blockSize, 1.0);
        tapeDelay = tapeDelayFor (sampleRate);
        smoothing = std::exp (-1.0 / (0.01 * sampleRate));

        int size = 1;
        while (size <= tapeDelay + studioPathLatency)
            size <<= 1;
        for (auto& line : lines)
            line.assign ((size_t) size, 0.0f);
        mask = size - 1;
        reset();
    }

    void reset()
    {
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
        writeIndex = 0;
        appliedLive = requested.live;
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        liveSwitchIndex = -1;
        liveSwitchActive = false;
        if (requested.live != appliedLive)
        {
            // No fade: the new mode starts with the call.
            reset();
            liveSwitchIndex = 0;
            liveSwitchActive = true;
        }

        const int delay = latencySamples();
        const int nc = std::min (numChannels, 2);
        if (lines[0].empty())
            return;
        for (int c = 0; c < nc; ++c)
        {
            auto* line = lines[(size_t) c].data();
            float* x = channels[c];
            for (int i = 0; i < numSamples; ++i)
            {
                const int w = (writeIndex + i) & mask;
                line[w] = std::isfinite (x[i]) ? x[i] : 0.0f;
                x[i] = line[(w - delay) & mask];
            }
        }
        writeIndex = (writeIndex + numSamples) & mask;
    }

    /** N/2 - N/factor with N = 64 (Live) or 256 (Studio). */
    int compensationDelay (int factor) const noexcept
    {
        const int taps = appliedLive ? 64 : 256;
        return taps / 2 - taps / std::max (1, factor);
    }

    void primeChannel (int) noexcept {}

    //==============================================================================
    void setSettings (const SaturatorSettings& s) noexcept { requested = s; }
    const SaturatorSettings& requestedSettings() const noexcept { return requested; }

    /** Latency of the applied mode: 128 + tapeDelaySamples in Studio, 32 in Live. */
    int latencySamples() const noexcept
    {
        return appliedLive ? livePathLatency : tapeDelay + studioPathLatency;
    }
    int tapeDelaySamples() const noexcept { return tapeDelay; }
    bool isLive() const noexcept { return appliedLive; }

    /** Sample index of the last call at which a Studio/Live switch took effect, or -1. */
    int liveSwitchSampleIndex() const noexcept { return liveSwitchIndex; }
    /** Whether a Studio/Live switch was under way during the last call. */
    bool liveSwitchWasActive() const noexcept { return liveSwitchActive; }
    /** The switch's fade gain for each sample of the last call. */
    const double* liveFadeGains() const noexcept { return liveFade.data(); }

    /** One-pole coefficient of every 10 ms smoothing, exp(-1/(0.01 fs)). */
    double smoothingCoefficient() const noexcept { return smoothing; }

private:
    double sampleRate = 48000.0;
    int blockSize = 1;
    SaturatorSettings requested;
    bool appliedLive = false;
    int tapeDelay = 0;
    double smoothing = 0.0;

    std::vector<float> lines[2];
    int mask = 0, writeIndex = 0;

    int liveSwitchIndex = -1;
    bool liveSwitchActive = false;
    std::vector<double> liveFade;
};

} // namespace ovsat::standin
