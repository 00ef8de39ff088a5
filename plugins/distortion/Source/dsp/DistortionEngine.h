#pragma once

// The distortion's signal path at the host rate: the active mode slot (and, while a mode or
// factor change is crossfaded in, the second one), the wet/dry mix against a dry path delayed by
// the same 96 samples as the wet path, and the output level. Plain C++; the processor hands it
// settings once per block.

#include "ModeChains.h"

#include <array>
#include <vector>

namespace ovx
{

/** Drive in dB for a gain control of 0 ... 1: GREEN 0 to 36 dB, BLACK 6 to 42, RED and PINK 12 to
    48 (any other mode number counts as GREEN). */
double driveDbForGain (int mode, double gain) noexcept;

/** The oversampling factor a mode runs at for a quality (0 Standard, 1 High, 2 Ultra) and a host
    rate: halved above 50 kHz, quartered above 100 kHz, and Ultra PINK doubled while 16 x rate
    stays under 768 kHz. At least 1; the engine caps it at its maxFactor. */
int oversamplingFactorFor (int mode, int quality, double sampleRate) noexcept;

class DistortionEngine
{
public:
    static constexpr int latencySamples = 2 * delayBudget; // 96: the wet path's, and the dry one's
    static constexpr int preRollSamples = 97;              // the new slot runs unheard this long

    struct Settings
    {
        int mode = green;
        double gain = 1.0 / 3.0; // drive control 0 ... 1
        double tone = 0.5;       // 0 ... 1
        double lowCut = 80.0;    // Hz, 80 ... 200
        double mix = 1.0;        // wet share 0 ... 1
        double level = 0.0;      // dB, -24 ... +12
        int quality = 2;         // 0 Standard, 1 High, 2 Ultra

        bool operator== (const Settings&) const = default;
    };

    DistortionEngine();
    // The slots point into the engine's own plan table.
    DistortionEngine (const DistortionEngine&) = delete;
    DistortionEngine& operator= (const DistortionEngine&) = delete;

    /** Prepare time (allocates): designs the plans up to maxFactor, sizes both slots and the dry
        delay, and clears the prepared flag, so the next setSettings reconfigures and resets. */
    void prepare (double sampleRate, int maxChannels, int maxFactor);

    /** Stores the settings (non-finite values take their defaults, the rest is clamped). When
        not prepared it reconfigures and resets; otherwise it starts a mode change if one is due.
        The same settings as last time change nothing. */
    void setSettings (const Settings& settings) noexcept;

    /** Slot 0 configured for the current mode and factor and cleared, no change in progress, the
        dry delay cleared, the smoothed values at their targets. */
    void reset() noexcept;

    /** One sub-block in place; one channel (or a count below 2) runs mono. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    //==============================================================================
    const Settings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxFactor() const noexcept { return maxFactor; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }

    const ModeSlot& activeSlot() const noexcept { return slots[(size_t) active]; }
    const ModeSlot& otherSlot() const noexcept { return slots[(size_t) (1 - active)]; }
    bool isCrossfading() const noexcept { return crossfading; }
    /** Samples of pre-roll left (0 once mixing has begun). */
    int preRollLeft() const noexcept { return countdown; }

private:
    struct Smoothed
    {
        double value = 0.0, target = 0.0;
    };

    void startModeChange() noexcept;
    void configure (ModeSlot& slot, int mode, int factor) noexcept;
    int targetFactor() const noexcept;
    void runChunk (float* left, float* right, int count, const double* gains, const double* mixes,
                   const double* levels) noexcept;
    static void setDrives (ModeSlot& slot, const double* gains, int count, double* drives) noexcept;

    Settings settings, lastRequest;
    bool prepared = false;
    double sampleRate = 48000.0;
    int maxChannels = 2, maxFactor = 32;

    std::array<ModeSlot, 2> slots;
    // A slot whose states may have moved since they were last flushed; an idle slot's stay put.
    std::array<bool, 2> touched{true, true};
    int active = 0;
    bool crossfading = false;
    int countdown = 0, position = 0;

    PlanTable plans;

    std::vector<Pair> dry;
    int dryPosition = 0;

    int crossfadeLength = 960;
    double smoothing = 0.0;
    int updateCounter = 0;
    Smoothed gain, tone, lowCut, mix, level;
    GateCoefficients gate;
    double levelDb = 1.0e300, levelGain = 1.0;
};

} // namespace ovx
