#pragma once

// The engine as it stood before its inner loops were rewritten for speed, kept for the null
// tests: every path of the engine must give this one's output within rounding. Its units that
// changed with it are in ReferenceStages.h; everything else (designs, tilts, mailboxes) is the
// engine's own.

#include "ReferenceStages.h"

#include "dsp/EqSettings.h"
#include "dsp/TripleBuffer.h"

#include "design/LinearPhaseDesigner.h"
#include "design/NaturalDesign.h"
#include "design/NaturalDesignSet.h"
#include "design/PartitionedConvolver.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace oveq::reference
{

//==============================================================================
/** The working rate: clamped to 8..384 kHz, 48 kHz when not finite or not positive. */
double engineSampleRate (double sampleRate) noexcept;

/** Half length of the linear-phase filter: ceil (rate * 4096 / 48000) at the working rate. */
int linearHalfLength (double sampleRate) noexcept;

/** Latency in samples of an effective phase (0 Minimum, 1 Linear, 2 Natural) and quality
    (0 Live, 1 Standard, 2 Premium) at the working rate of sampleRate. */
int latencyFor (int phase, int quality, double sampleRate) noexcept;

/** Engine modes: 0 Live, 3 Minimum, 4 Natural Standard, 5 Natural Premium, 6 Linear Premium. */
int engineModeFor (int phase, int quality) noexcept;

//==============================================================================
/** A design job for the designer thread. */
struct DesignRequest
{
    int sequence = 0;
    int phaseMode = 0; // 1 Linear, 2 Natural
    int quality = 0;
    double sampleRate = 48000.0;
    bool kickPocketEnabled = false;
    BandParams bands[8];
    int character = 0;

    /** Equal as far as a design is concerned (thresholds, ranges, times and keys do not matter). */
    bool sameDesign (const DesignRequest& other) const noexcept;
};

/** The KickPocket record in the KickPocket unit's own form, and back. */
KickPocketSettings toKickPocketSettings (const KickPocketParams& p) noexcept;
KickPocketParams fromKickPocketSettings (const KickPocketSettings& s) noexcept;

/** Clamps a band's settings to the ranges the engine works with; non-finite values take defaults.
 */
BandParams sanitiseBand (const BandParams& band) noexcept;

//==============================================================================
/** One biquad section running in transposed direct form II, one state pair per channel. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] = {0.0, 0.0}, s2[2] = {0.0, 0.0};

    void clearState() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0; }
};

/** The detector part of a dynamic band. */
struct DynamicDetector
{
    double attackCoeff = 0.0, releaseCoeff = 0.0;
    double envelope = 0.0;
    double dynamicGainDb = 0.0;

    // The threshold as a linear level, kept while the threshold stands still, so an envelope
    // below it costs no logarithm.
    double cachedThresholdDb = 1.0e300, thresholdLinear = 0.0;
};

/** Steps the envelope with |x| and returns the linear dynamic gain: the full range 24 dB above
    the threshold, proportionally in between. */
double dynamicGain (DynamicDetector& d, double x, double thresholdDb, double rangeDb) noexcept;

/** The same step, returning the gain in dB (so a caller adding a static gain needs one exp). */
double dynamicGainStepDb (DynamicDetector& d, double x, double thresholdDb,
                          double rangeDb) noexcept;

/** The trapezoidal state-variable filter of a dynamic band at freq and q (frequency limited to
    0.499 rate, Q to 0.001 or more). */
void setSvfCoefficients (double freq, double q, double rate, double& g, double& k, double& a1,
                         double& a2, double& a3) noexcept;

/** One band at the base rate. */
struct BandState
{
    static constexpr int maxSections = 8;

    BiquadSection current[maxSections];
    int currentCount = 1;
    BiquadSection outgoing[maxSections];
    int outgoingCount = 0;
    int crossfadeLeft = 0;
    int holdLeft = 0;
    int holdElapsed = 0;     // samples since the structural change began (bounds the hold)
    bool swapping = false;   // the change is between the static cascade and the dynamic filter
    bool svfCurrent = false; // the state-variable filter, not the cascade, is the current filter
    int outgoingSlope = 12, outgoingType = 4;
    int currentSlope = 12, currentType = 0;
    // Values each cascade was last designed from. A cascade that kept its states through
    // ticks without a design (frozen while the band faded out, turned dynamic, or handed over)
    // glides back to the band's values when it follows them again: its states were built by
    // its own coefficients, and a jump to far-away ones makes it ring.
    double currentFreq = 1000.0, currentQ = 0.707, currentGain = 0.0;
    double outgoingFreq = 1000.0, outgoingQ = 0.707, outgoingGain = 0.0;
    bool currentLagging = false;
    // What the last control tick did to the filters, for the Natural path to do the same.
    enum Event
    {
        handedOver = 1,       // the cascade became the outgoing one; a new one starts cleared
        cascadeRestarted = 2, // the cascade starts from cleared states
        svfRestarted = 4      // the state-variable filter and detector start cleared
    };
    int events = 0;

    double svfG = 0.0, svfK = 1.0, svfA1 = 0.0, svfA2 = 0.0, svfA3 = 0.0;
    int svfType = 0; // band type the state-variable filter was last set up for
    double svfFreq = 1000.0, svfQ = 0.707; // its values, glided like the cascades'
    bool svfLagging = false;
    /** The dynamic gain's settings; the filter leaving a change to static keeps those it had
        (the band's gain and range may now belong to a cut). */
    struct SvfGains
    {
        double gainDb = 0.0, thresholdDb = -24.0, rangeDb = 0.0;
    };
    SvfGains svfHeld;
    SvfGains svfFollowing() const noexcept { return {smoothGain, smoothThreshold, smoothRange}; }
    double ic1eq[2] = {0.0, 0.0}, ic2eq[2] = {0.0, 0.0};
    double sampleRate = 48000.0;
    DynamicDetector detector;

    // Settings of the last control tick: the smoothing targets.
    bool active = false;
    int type = 0;
    double freqHz = 1000.0, q = 0.707, gainDb = 0.0;
    int slope = 12;
    bool dynamic = false;
    double thresholdDb = -24.0, rangeDb = 0.0, attackMs = 10.0, releaseMs = 100.0;
    bool externalKey = false;

    float mix = 0.0f;
    bool fadingOut = false;
    double smoothFreq = 1000.0, smoothQ = 0.707, smoothGain = 0.0, smoothThreshold = -24.0,
           smoothRange = 0.0;

    void clearFilterStates() noexcept;
    /** Whether the settings describe a cascade of this type and slope (the slope counts for
        cuts only): only then do its values follow the band's. */
    bool describes (int cascadeType, int cascadeSlope) const noexcept
    {
        return type == cascadeType && (type < 3 || type > 4 || slope == cascadeSlope);
    }
    /** Ends any hand-over: the filters start over in the band's settings, with no crossfade
        (on entering a path whose filters start cleared). */
    void endHandOver() noexcept;
};

/** One band of the oversampled Natural path. Its changes of structure follow the base-rate
    band's: the same hand-overs at the same ticks, with the same hold and crossfade counters,
    the cascades designed as matched sections at the oversampled rate. */
struct NaturalBandState
{
    static constexpr int maxSections = 8;

    BiquadCascade current;
    double s1[maxSections][2]{}, s2[maxSections][2]{};
    NaturalDesignSpec spec;
    bool hasDesign = false;
    bool refined = false;

    BiquadCascade outgoing;
    double os1[maxSections][2]{}, os2[maxSections][2]{};
    NaturalDesignSpec outgoingSpec;
    int crossfadeLeft = 0; // of a quick <-> refined swap (raised cosine)
    bool outgoingRefined = false;

    double svfG = 0.0, svfK = 1.0, svfA1 = 0.0, svfA2 = 0.0, svfA3 = 0.0;
    double ic1eq[2]{}, ic2eq[2]{};
    int svfType = 0;
    DynamicDetector detector;
    double totalGain = 1.0;
    bool inUse = false;

    void clear() noexcept;
    /** New coefficients; a swap between a quick and a refined design of the same shape
        crossfades (raised cosine, crossfadeSamples). */
    void install (const BiquadCascade& cascade, bool isRefined, int crossfadeSamples) noexcept;
    /** New coefficients in place; the states are cleared when the section count changes. */
    void replace (const BiquadCascade& cascade, bool isRefined) noexcept;
};

//==============================================================================
/** The equaliser's signal core: plain C++, driven by the processor from the audio thread. */
class EqEngine
{
public:
    EqEngine();

    /** Message thread, designer stopped. Sizes every buffer. */
    void prepare (double sampleRate, int maxBlock);
    /** Clears all state; the designer must be stopped. */
    void reset();

    /** Audio thread, once per chunk before process. May post a design request. */
    void applySettings (const EqSettings& s) noexcept;

    /** Filters up to two main channels in place; key is null and numKey 0 without a usable key. */
    void process (float* const* main, int numMain, const float* const* key, int numKey,
                  int numSamples) noexcept;

    //==============================================================================
    // Read-outs for other threads.
    int getPublishedMode() const noexcept { return publishedMode.load (std::memory_order_relaxed); }
    int getLastPhase() const noexcept { return lastPhase.load (std::memory_order_relaxed); }
    int getLastQuality() const noexcept { return lastQuality.load (std::memory_order_relaxed); }
    bool getPublishedFallback() const noexcept
    {
        return publishedFallback.load (std::memory_order_relaxed);
    }
    bool hasDynamicContent() const noexcept
    {
        return dynamicContent.load (std::memory_order_relaxed);
    }
    bool hasDesignFailed() const noexcept { return designFailed.load (std::memory_order_relaxed); }
    double getDesignError() const noexcept { return designError.load (std::memory_order_relaxed); }
    int getRequestsSent() const noexcept { return requestsSent.load (std::memory_order_acquire); }
    int getRequestsDone() const noexcept { return requestsDone.load (std::memory_order_acquire); }
    float getBandDynamicGainDb (int bandIndex) const noexcept;
    float getKickPocketDuckingDb() const noexcept { return kickPocket.getDuckingDb(); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlock() const noexcept { return maxBlock; }
    int getCurrentLatency() const noexcept { return currentLatency; }
    /** Settings as last applied (sanitised); audio thread or tests only. */
    const EqSettings& getSettings() const noexcept { return settings; }

    //==============================================================================
    // Designer side (designer thread only).
    friend bool runDesignJob (EqEngine& engine, StopCheck stop);

private:
    //==============================================================================
    void updateBands (BandState* states, const BandParams* params, int count, bool force) noexcept;
    void smoothBands (BandState* states, int count, bool snap) noexcept;
    void processBandSample (BandState& b, float* const* main, int numMain, const float* const* key,
                            int numKey, int i) noexcept;
    void controlTick() noexcept;
    // Snaps the character after a reset, or starts a change when one is allowed and none runs.
    void updateCharacterStage (bool changeAllowed) noexcept;
    void renderBaseRate (float* const* main, int numMain, const float* const* key, int numKey,
                         int n) noexcept;
    void renderPassThrough (int n) noexcept;

    // Natural path (oversampled bands).
    void renderOversampled (float* const* main, int numMain, const float* const* key, int numKey,
                            int n, int factorIndex) noexcept;
    void updateNaturalBands (int factorIndex) noexcept;
    void resetNaturalStates (int factorIndex) noexcept;
    void processNaturalBandSample (int band, double* const* sub, int numMain, int subIndex,
                                   double keyPeak) noexcept;
    BiquadCascade designNaturalBand (int band, const NaturalDesignSpec& spec,
                                     bool& isRefined) const noexcept;

    // Linear path (convolution), its Natural fallback and the transitions between them.
    void renderLinear (float* const* main, int numMain, const float* const* key, int numKey,
                       int n) noexcept;
    void renderLinearToNatural (float* const* main, int numMain, const float* const* key,
                                int numKey, int n) noexcept;
    void renderLinearFallback (float* const* main, int numMain, const float* const* key, int numKey,
                               int n) noexcept;
    int fallbackPreRoll() const noexcept;
    bool pickUpKernel() noexcept;
    void takeFreshKernel() noexcept;
    bool linearNeedsNatural() const noexcept;
    bool kernelMatchesLastRequest() const noexcept;
    void convolveCopies (int numMain, int n) noexcept;
    void runStage (CharacterStage& stage, float* const* channels, int numMain, int n) noexcept;

    void updateBand (BandState& b, const BandParams& p, bool force) noexcept;
    void switchMode (int mode) noexcept;
    void setDryDelay (int latency) noexcept;
    int pathDelay (int mode) const noexcept;
    void processChunk (float* const* main, int numMain, const float* const* key, int numKey,
                       int n) noexcept;
    void postDesignRequest() noexcept;
    void updateAuditionTarget() noexcept;
    static int stageKindFor (int mode, int quality) noexcept;
    void renderAudition (int numMain, int n) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    int maxBlock = 0;
    int crossfadeSamples = 1440;
    int shortHoldCap = 14400;
    int longHoldCap = 120000;
    float mixStep = 1.0f / 1440.0f;
    double smoothingCoeff = 0.0;
    double tickSmoothingCoeff = 0.0;  // the smoothing over one control interval
    std::uint32_t controlCounter = 0; // counts modulo the tick, so it never overflows
    bool running = false;
    bool snapPending = false;
    EqSettings settings;
    BandState bands[8];

    int currentMode = 0, currentLatency = 0, modeQuality = 0;
    std::atomic<int> publishedMode{0};
    std::atomic<int> lastPhase{0}, lastQuality{0};
    std::atomic<bool> publishedFallback{false};
    std::atomic<bool> dynamicContent{false};
    std::atomic<float> bandGainDb[8]{};

    KickPocket kickPocket;

    CharacterStagePair characterStages;
    CharacterTilts tiltTables;
    int stageKind = 0;
    bool characterSnapPending = true; // the first block after a reset starts in its character

    Oversampler upsampling[4]; // factor 2 (kind 2) for channels 0 and 1, then factor 4 (kind 3)
    NaturalBandState naturalBands[8];
    double keyPeakRing[64]{};
    int keyPeakIndex = 0;
    NaturalDesignSet bandDesignSlots[3];
    TripleBuffer bandDesignMailbox;
    const NaturalDesignSet* designSetInUse = nullptr;

    PartitionedConvolver convolver;
    KernelSpectra firSlots[3];
    KernelSpectra outgoingKernel;
    TripleBuffer firMailbox;
    LinearPhaseDesigner linearDesigner;
    oveq::KernelSpectra designedKernel; // the designer's own layout, re-partitioned below
    std::vector<double> impulseKernel; // a pure delay of N samples, for reset
    bool firAvailable = false;
    DelayLine transitionDelay;
    std::vector<float> linearInputs[2];
    bool fallbackActive = false;
    bool fallbackJustLeft = false;
    int takeoverPos = -1, takeoverPreDelay = 0, transitionStage = -1, transitionPreRoll = 0,
        transitionPos = -1;
    int linearFadeLength = 960;

    DelayLine outputDelay, dryDelay, auditionDelay;
    std::vector<float> dryBuffers[2], listenBuffers[2], deltaBuffers[2];
    int fadeLength = 960;
    int bypassFadePos = 0, auditionFadePos = 0, auditionPreDelay = 0, auditionTarget = -1,
        listenDeltaPos = 0;
    bool auditionActive = false, auditionDelta = false, resetPending = true;

    // Input and output gain, smoothed per sample (10 ms one-pole on the dB value).
    double inGain = 1.0, outGain = 1.0, inGainDb = 0.0, outGainDb = 0.0;
    bool gainsSnapPending = true;

    DesignRequest requestSlots[3];
    TripleBuffer requestMailbox;
    DesignRequest lastRequest;
    bool lastRequestValid = false;
    int requestSerial = 0;
    std::atomic<int> requestsSent{0}, requestsDone{0};
    std::atomic<bool> designFailed{false};
    std::atomic<double> designError{0.0};
};

/** Takes the newest design request, if any, and serves it. Designer thread only. A design
    interrupted by `stop` is dropped unpublished. */
bool runDesignJob (EqEngine& engine, StopCheck stop = {});

} // namespace oveq::reference
