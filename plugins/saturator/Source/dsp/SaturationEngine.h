#pragma once

// The saturator's signal path for one or two channels, processed in place. The processor stores
// the requested settings before every chunk and calls process; a change of character, flavour
// or oversampling factor crossfades to the delayed dry signal and back, a change of Studio/Live
// mode fades to silence, resets and fades in from where the new mode's first sample reaches the
// output. Every factor is equally late: 128 samples in
// Studio plus the tape transport's delay, 32 in Live.

#include "ChannelFilters.h"
#include "DynamicsStage.h"
#include "KaiserFir.h"
#include "OversampledShaper.h"
#include "SaturatorSettings.h"
#include "TapeTransport.h"

#include <array>
#include <vector>

namespace ovsat
{

class SaturationEngine
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int studioPathLatency = 128;
    static constexpr int livePathLatency = 32;

    SaturationEngine();

    // Sizes and designs everything for blocks of up to maxBlock samples, then resets. Allocates.
    void prepare (double sampleRate, int maxBlock);
    // Clears every state and applies the requested settings at once.
    void reset() noexcept;
    // At most two channels in place, in sub-blocks of at most the prepared size (the live-fade
    // gains cover one prepared block: the processor's chunk).
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The requested settings, taken from the next sub-block on.
    void setSettings (const SaturatorSettings& s) noexcept;
    const SaturatorSettings& requestedSettings() const noexcept { return requested; }

    // Latency of the applied mode: 128 + tapeDelaySamples in Studio, 32 in Live.
    int latencySamples() const noexcept;
    int tapeDelaySamples() const noexcept { return tapeDelay; }
    // Base-rate delay that lines every factor's filters up with the longest: N/2 - N/factor,
    // N = 64 in Live and 256 in Studio.
    int compensationDelay (int factor) const noexcept;

    // Applied state: changes only through the faded switches or reset.
    bool isLive() const noexcept { return appliedLive; }
    int appliedCharacter() const noexcept { return character; }
    int appliedFlavour() const noexcept { return flavour; }
    int appliedFactor() const noexcept { return factor; }

    // What the processor reads after process: where the Studio/Live switch took effect in the
    // last call (-1 for none), whether a live fade ran in it, and its per-sample gains.
    int liveSwitchSampleIndex() const noexcept { return liveSwitchIndex; }
    bool liveSwitchWasActive() const noexcept { return liveSwitchActive; }
    const double* liveFadeGains() const noexcept { return liveFade.data(); }

    int preparedBlockSize() const noexcept { return blockSize; }
    int fadeLength() const noexcept { return fadeSamples; }
    // One-pole coefficient of every 10 ms parameter smoothing, exp(-1/(0.01 fs)).
    double smoothingCoefficient() const noexcept { return smoothing; }

    // 0 .. 1: how much of the band below 120 Hz leaves the driven path (smoothstep over 0..18 dB).
    static double lowBandBlend (double driveDb) noexcept;

    // The dynamics stage of both channels for one sample.
    Stereo dynamicsGain (Stereo wet, Stereo dry, double amount, Stereo key,
                         Stereo detector) noexcept;
    double dynamicsLastGain (int channel) const noexcept { return detector.lastGain()[channel]; }

    const FirBank& bank (bool live, int factor) const noexcept;

private:
    enum class Fade
    {
        idle,
        fadingOut,
        fadingIn
    };

    // What each channel keeps apart: the rings the shaper path reads, and its block buffers.
    struct Channel
    {
        std::array<float, 256> shaperHistory{};
        std::array<float, 128> compRing{};
        std::vector<float> shaperIn, shaperOut;
    };

    // Filter and shaper states of both channels, side by side.
    struct StereoState
    {
        Stereo dcInX1{}, dcInY1{}, split{}, dcOutX1{}, dcOutY1{};
        Stereo lowX1{}, lowIntegral1{};
        bool lowHasPrevious = false;
        Stereo voicing[3][2]{};
        HiCutState<Stereo> hiCut;
    };

    void processChannels (float* const* channels, int numChannels, int n) noexcept;
    template <int voicing, bool live>
    void postStage (float* const* channels, int numChannels, int n) noexcept;
    void setupVoicingFilters() noexcept;
    void primeChannels() noexcept;
    void initialiseSmoothing() noexcept;
    void applyRequested() noexcept;
    static double fadeGain (Fade f, int position, int i, int length) noexcept;

    double fs = 48000.0;
    int blockSize = 1;
    bool prepared = false;
    SaturatorSettings requested;

    int character = modern, flavour = warm, factor = 2;
    bool appliedLive = false;

    double smoothing = 0.0;
    double dcPole = 0.9954;
    double splitG = 0.0;
    double driveDb = 0.0, driveLinear = 1.0, blend = 0.0, mix = 1.0, toneHz = 20000.0,
           dynamics = 0.0;
    bool smoothedReady = false;

    Fade switchState = Fade::idle, liveState = Fade::idle;
    int switchPos = 0, livePos = 0;
    int fadeSamples = 240;
    int liveSwitchIndex = -1;
    bool liveSwitchActive = false;
    bool liveFadeIdle = true; // the sub-block's live gains are all 1, not written
    std::vector<double> liveFade;

    FirBank studioBanks[3], liveBanks[3];
    OversampledShaper shaper;
    Channel chans[maxChannels];
    StereoState st;
    DynamicsDetector<Stereo> detector;
    BiquadCoeffs voicing[3];
    std::array<Stereo, 256> dryRing{}, lowRing{};
    std::array<double, 256> blendRing{}, driveRing{};
    int ringIndex = 0, compIndex = 0;
    int dryDelay = studioPathLatency, compDelay = 0, tapeDelay = 0;

    TapeTransport transport;
    HiCutCoeffs hiCut;
    DynamicsConstants dyn;
    double cachedDrive = -1e9;
    int cachedRow = -1;
    double compGain = 1.0;

    // Per-sample values of a sub-block: shared by both channels, or both channels' side by side.
    std::vector<double> blendDelayed, gainDelayed, switchGain, liveGain;
    std::vector<Stereo> dryDelayed, lowDelayed;
};

} // namespace ovsat
