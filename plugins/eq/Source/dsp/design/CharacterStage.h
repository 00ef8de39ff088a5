#pragma once

// The character stage: tone tilt, a small amount of second and third harmonic, and an output
// trim, on channels 0 and 1. The harmonic generator runs oversampled (mode 1), at the base
// rate (mode 0) or inside an already oversampled domain (mode 2).

#include "BandDesign.h"
#include "Oversampler.h"

#include <vector>

namespace oveq
{

struct HarmonicSpec
{
    bool enabled = false;
    bool hasEven = false;
    double h2Db = 0.0; // harmonic levels relative to the fundamental for a -18 dBFS sine
    double h3Db = 0.0;
    double h2Trim = 0.0;
    double h3Trim = 0.0;
};

HarmonicSpec harmonicSpec (int character) noexcept;

// Output trim in dB (0 for Clean and unknown characters).
double characterTrimDb (int character) noexcept;

//==============================================================================
// The tilt of every character at the three rates the stage runs at, and the analog one.
struct CharacterTilts
{
    BiquadSections base[5];      // at fs, cookbook shelves
    BiquadSections twice[5];     // at 2 fs, matched and refined from the analog tilt
    BiquadSections fourTimes[5]; // at 4 fs
    AnalogSections analog[5];    // with gain: the reference of the linear-phase curve
};

// The analog tilt's sections as biquads at the given rate (matched, then refined with phase
// weight 1), scaled to unity at 1 kHz. Runs the refinement: prepare time or designer only.
BiquadSections makeCharacterTiltNatural (int character, double rate) noexcept;

// Builds all of them for host rate fs (prepare time).
void makeCharacterTilts (CharacterTilts& tilts, double fs) noexcept;

//==============================================================================
class CharacterStage
{
public:
    enum Mode
    {
        baseRate = 0,
        oversampledHarmonics = 1,
        insideOversampled = 2
    };

    // Configures the four oversamplers, the block buffers and the neutral (Clean, base-rate)
    // state. Allocates. wideAllowed false keeps the block loops portable (tests run both).
    void prepare (double sampleRate, bool wideAllowed = true);

    // Audio-thread safe: no allocation.
    void configure (int character, int mode, int factorIndex, const BiquadSections& tilt,
                    double rate) noexcept;
    void reset() noexcept;

    // One sample of channel 0 or 1. Does not advance the dry ring: call advance() once per
    // sample after both channels. Keeps its own delay lines: a configuration runs either
    // sample by sample or by blocks (processBlock, renderStereo), not both.
    double processSample (int channel, double x) noexcept;
    void advance() noexcept { dryPos = (dryPos + 1) & (dryRingSize - 1); }
    /** Whether the stage is only a delay times the output gain. */
    bool onlyDelays() const noexcept
    {
        return mode == oversampledHarmonics && !active && !harmonicsOn;
    }

    // The same as processSample over a block, both channels in one register, in place on
    // channels 0 and 1 (a mono block runs its channel in both lanes).
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept;
    static constexpr int blockChunk = 128;
    // numSamples <= blockChunk of two channels (right may equal left): the output before its
    // conversion to float, interleaved (out[2 i + channel]), valid until the next call.
    const double* renderStereo (const float* left, const float* right, int numSamples) noexcept;

    int getCharacter() const noexcept { return character; }
    int getMode() const noexcept { return mode; }
    int getFactorIndex() const noexcept { return factorIndex; }
    bool isActive() const noexcept { return active; }
    bool harmonicsEnabled() const noexcept { return harmonicsOn; }
    double getOutputGain() const noexcept { return outputGain; }
    double getEvenCoef() const noexcept { return evenCoef; }
    double getOddCoef() const noexcept { return oddCoef; }
    // The stage's own delay in samples (72 or 88 in mode 1, else 0).
    int getLatency() const noexcept { return dryDelay; }

    // g (v): the harmonic signal added for a value v.
    double harmonic (double v) const noexcept;

private:
    static constexpr int dryRingSize = 128;

    double tiltSample (int channel, double x) noexcept;
    double dcBlock (int channel, double x) noexcept;
    void shiftHistories (int n) noexcept;

    int character = 0;
    int mode = baseRate;
    int factorIndex = 0;
    bool active = false;
    bool harmonicsOn = false;
    BiquadSections tilt;
    double evenCoef = 0.0;
    double oddCoef = 0.0;
    double outputGain = 1.0;
    int dryDelay = 0;
    int dryPos = 0;
    double tiltS1[2][2] = {}; // [section][channel], transposed direct form II
    double tiltS2[2][2] = {};
    Oversampler oversamplers[2][2]; // [0] factor 2 kind 2, [1] factor 4 kind 3; per channel
    Oversampler* selected = oversamplers[0];
    double dcR[2] = {0.0, 0.0};
    double dcX1[2] = {0.0, 0.0};
    double dcY1[2] = {0.0, 0.0};
    double dryRing[2][dryRingSize] = {};

    // Block state: stereo-interleaved histories whose time 0 (the chunk's first sample) sits at
    // index 2 * historyLength, with historyLength samples before it.
    bool wide = false;
    int historyLength = 0;
    struct FirSpan // a phase's nonzero taps
    {
        int first = 0, count = 0;
        bool symmetric = false;
    };
    FirSpan upSpans[2][4], downSpans[2][4]; // [factor 2, factor 4][phase]
    int selectedIndex = 0;
    std::vector<double> dryHistory;    // the tilted input
    std::vector<double> upHistory;     // the same, non-finite values zeroed
    std::vector<double> subHistory[4]; // the harmonic of every oversampled phase
    std::vector<double> blockOut;
};

// Configures a stage for the engine's processing kind:
// 0 Live (base rate), 1 / 2 Minimum phase at Standard / Premium (harmonics at 2x / 4x),
// 3 / 4 inside the Natural path at 2x / 4x, 5 and other values Linear (flat tilt, harmonics 4x).
void selectCharacterStage (CharacterStage& stage, int character, int kind,
                           const CharacterTilts& tilts, double fs) noexcept;

//==============================================================================
// The engine's two stages: one plays, the other takes over after a character change
// (15 ms unchanged, then a 20 ms raised-cosine crossfade).
struct CharacterStagePair
{
    CharacterStage stages[2];
    int activeStage = 0;
    int stageFadePos = -1; // -1: no crossfade
    int stageFadeLength = 960;
    int stagePreDelay = 0;
    int stagePreDelayLength = 720;

    void prepare (double fs, bool wideAllowed = true);
    // Both stages neutral, no crossfade; stage 0 set up for Clean at kind 0.
    void reset (const CharacterTilts& tilts, double fs) noexcept;

    CharacterStage& active() noexcept { return stages[activeStage]; }
    CharacterStage& other() noexcept { return stages[1 - activeStage]; }
    bool crossfadeRunning() const noexcept { return stageFadePos >= 0; }

    // Configures the idle stage for the new character and starts the crossfade.
    // Refused (false) while a crossfade runs: the caller tries again later.
    bool beginCharacterChange (int character, int kind, const CharacterTilts& tilts,
                               double fs) noexcept;
    // A processing-kind change: the active stage is reconfigured at once, any crossfade cancelled.
    void changeKind (int kind, const CharacterTilts& tilts, double fs) noexcept;

    // Weight of the incoming stage for the current sample, and the step after it.
    double crossfadeWeight() const noexcept;
    void stepCrossfade() noexcept;
};

// In place on channels 0 and 1 (further channels untouched).
void runCharacterStages (CharacterStagePair& pair, float* const* channels, int numChannels,
                         int numSamples) noexcept;

} // namespace oveq
