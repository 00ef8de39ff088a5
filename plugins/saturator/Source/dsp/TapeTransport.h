#pragma once

// A modulated delay line every channel passes in Studio mode: wow (a slow sine plus filtered
// noise), flutter (a faster sine), random dropouts for the Broken Tape flavour, and a blend into
// a plain delay while the plug-in is bypassed. Always `baseDelay` samples late on average.
// Both channels share one transport (the same seed gives each channel the same motion anyway),
// so the modulation is computed once for the pair.

#include "StereoMath.h"

#include <cstdint>
#include <vector>

namespace ovsat
{

// ceil(fs (1.1 x largest wow + largest flutter)) + 4: the base delay covers the widest
// excursion, so the read position never overtakes the write position.
int tapeDelaySamplesFor (double sampleRate) noexcept;

// Depth targets in samples for a Tape flavour (0 for other characters).
struct TapeDepths
{
    double wow = 0.0, flutter = 0.0;
};
TapeDepths tapeDepthSamples (int flavour, double sampleRate) noexcept;

class TapeTransport
{
public:
    // Sizes the delay line. Allocates.
    void prepare (double sampleRate);
    void clear() noexcept;

    void setDepthTargets (TapeDepths d) noexcept { target = d; }
    void setDropouts (bool on) noexcept { dropoutsOn = on; }
    void setBypassTarget (double t) noexcept { blendTarget = t; }
    void setBypassBlend (double b) noexcept { blend = blendTarget = b; }

    // Dropout gain for the wet signal of both channels; advances the dropout clock one sample.
    double nextDropoutGain() noexcept;
    // One sample of both channels through the delay line.
    Stereo process (Stereo x) noexcept;

    int baseDelay() const noexcept { return delay; }

private:
    uint32_t nextRandom() noexcept;

    double fs = 48000.0;
    int delay = 0;
    std::vector<Stereo> line;
    int mask = 0, writeIndex = 0;

    double wowPhase = 0.0, flutterPhase = 0.0;
    double noise1 = 0.0, noise2 = 0.0;
    uint32_t rng = 0x9e3779b9u;
    TapeDepths depth, target;
    double noisePole = 0.0, noiseGain = 0.0, depthSmoothing = 0.0;
    double blend = 0.0, blendTarget = 0.0, blendSmoothing = 0.0;

    double gainNow = 1.0, gainTarget = 1.0, gainStep = 0.0;
    int dropoutLeft = 0, countdown = 0;
    bool dropoutsOn = false;
};

} // namespace ovsat
