#pragma once

#include "DelayLine.h"
#include "EqSettings.h"
#include "TripleBuffer.h"

#include "design/CharacterStage.h"
#include "design/GainMath.h"
#include "design/LinearPhaseDesigner.h"
#include "design/NaturalDesign.h"
#include "design/NaturalDesignSet.h"
#include "design/Oversampler.h"
#include "design/PartitionedConvolver.h"
#include "design/SectionChain.h"

#include <KickPocket.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace oveq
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
/** The memories of a cascade of up to eight sections in transposed direct form II, one pair per
    channel: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y. */
struct CascadeStates
{
    static constexpr int maxSections = 8;

    double s1[maxSections][2]{}, s2[maxSections][2]{};

    void clear() noexcept { *this = CascadeStates{}; }
    void clearFrom (int firstSection) noexcept;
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
    // The times and rate the coefficients were computed from.
    double timesRate = -1.0, timesAttackMs = -1.0, timesReleaseMs = -1.0;
};

/** attackCoeff = exp (-1 / (rate attack)), releaseCoeff likewise (0 when a time or the rate is
    not positive); recomputed only when a time or the rate changed. */
void setDetectorTimes (DynamicDetector& d, double rate, double attackMs, double releaseMs) noexcept;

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

/** One band at the base rate. Everything up to `run` is its control state, set at control
    ticks (and stepped per sample only by the smoothing, the mix ramp and the hand-over
    counters); `run` holds the filters' memories, which every sample changes. A tick that leaves
    the control state as it found it, on a band whose smoothing and ramps stand still, will do
    so at every later tick until the settings change: such a band is "quiet" and its ticks are
    skipped. */
struct BandState
{
    static constexpr int maxSections = 8;

    Biquad current[maxSections];
    int currentCount = 1;
    Biquad outgoing[maxSections];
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
    double sampleRate = 48000.0;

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

    struct Running
    {
        CascadeStates current, outgoing;
        double ic1eq[2]{}, ic2eq[2]{};
        DynamicDetector detector;
    };
    Running run;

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
    bool inHandOver() const noexcept { return holdLeft > 0 || crossfadeLeft > 0; }
};

/** One band of the oversampled Natural path. Its changes of structure follow the base-rate
    band's: the same hand-overs at the same ticks, with the same hold and crossfade counters,
    the cascades designed as matched sections at the oversampled rate. */
struct NaturalBandState
{
    static constexpr int maxSections = 8;

    BiquadCascade current;
    NaturalDesignSpec spec;
    bool hasDesign = false;
    bool refined = false;

    BiquadCascade outgoing;
    NaturalDesignSpec outgoingSpec;
    int crossfadeLeft = 0; // of a quick <-> refined swap (raised cosine)
    bool outgoingRefined = false;

    double svfG = 0.0, svfK = 1.0, svfA1 = 0.0, svfA2 = 0.0, svfA3 = 0.0;
    int svfType = 0;
    bool inUse = false;

    struct Running
    {
        CascadeStates current, outgoing;
        double ic1eq[2]{}, ic2eq[2]{};
        DynamicDetector detector;
        double totalGain = 1.0;
    };
    Running run;

    void clear() noexcept;
    /** New coefficients; a swap between a quick and a refined design of the same shape
        crossfades (raised cosine, crossfadeSamples). */
    void install (const BiquadCascade& cascade, bool isRefined, int crossfadeSamples) noexcept;
    /** New coefficients in place; the states are cleared when the section count changes. */
    void replace (const BiquadCascade& cascade, bool isRefined) noexcept;
    /** The same control state (everything but `run`). */
    bool sameControl (const NaturalBandState& other) const noexcept;
};

/** Smoothed values of one band over the samples of a stretch between two control ticks: the
    mix and the dynamic gain's settings, sample by sample (or standing still). */
struct BandTrack
{
    static constexpr int maxLength = 16;

    bool still = true; // every value stands at the band's own for the whole stretch
    // Set at each control tick for the samples up to the next one, however blocks cut them:
    // which loop runs the band (the fused chain rounds differently) must not depend on that.
    bool fullMix = false;     // the mix is 1 on every sample
    bool handingOver = false; // a hold or crossfade runs on some sample
    float mix[maxLength];
    double gainDb[maxLength], thresholdDb[maxLength], rangeDb[maxLength];
};

/** One step of a stretch's band chain: bands first up to last (exclusive), played by one loop. */
struct BandStep
{
    enum Kind : std::int8_t
    {
        silent,
        plainStatic,  // consecutive static bands, fully mixed, as one fused chain
        plainDynamic, // a dynamic band, fully mixed
        dynamicPair,  // two such bands side by side
        general       // a ramp or hand-over: sample by sample
    };
    Kind kind = silent;
    std::int8_t first = 0, last = 0;
};

//==============================================================================
/** The equaliser's signal core: plain C++, driven by the processor from the audio thread. */
class EqEngine
{
public:
    EqEngine();

    /** Message thread, designer stopped. Sizes every buffer. */
    void prepare (double sampleRate, int maxBlock);
    /** Whether the dynamic bands' gains may use the AVX2/FMA loop on a CPU that has it (tests
        run both); takes effect at the next prepare. */
    void allowWideVectors (bool allowed) noexcept { wideAllowed = allowed; }
    /** Clears all state; the designer must be stopped. */
    void reset();
    /** Audio thread: clears what plays as reset does (filters, delays, oversamplers,
        convolution, transitions, envelopes, smoothing), keeping the designs and the exchange
        with the designer, which may be running. Allocates nothing. */
    void restart() noexcept;

    /** Audio thread, once per chunk before process. May post a design request. */
    void applySettings (const EqSettings& s) noexcept;

    /** Filters up to two main channels in place; key is null and numKey 0 without a usable key. */
    void process (float* const* main, int numMain, const float* const* key, int numKey,
                  int numSamples) noexcept
    {
        // A stereo call within the prepared size: the caller's pointers are the chunk's.
        if (numMain >= 2 && main != nullptr && numSamples > 0 && numSamples <= maxBlock)
        {
            const bool keyless = key == nullptr || numKey <= 0;
            if (keyless || numKey >= 2)
            {
                processChunk (main, 2, keyless ? nullptr : key, keyless ? 0 : 2, numSamples);
                return;
            }
        }
        processAny (main, numMain, key, numKey, numSamples);
    }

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
    /** Filter memories of band 0..7 at the base rate and in the Natural path; audio thread or
        tests only. */
    const BandState::Running& getBandMemories (int band) const noexcept { return bands[band].run; }
    const NaturalBandState::Running& getNaturalBandMemories (int band) const noexcept
    {
        return naturalBands[band].run;
    }

    //==============================================================================
    // Designer side (one thread at a time: the designer thread, or an offline render in its
    // place).
    friend bool runDesignJob (EqEngine& engine, StopCheck stop);

private:
    //==============================================================================
    // Bands at the base rate (EqBands.cpp).
    void updateBands (BandState* states, const BandParams* params, int count, bool force) noexcept;
    void updateBand (BandState& b, const BandParams& p, bool force) noexcept;
    /** The control tick of every band that is not quiet; then running is set. */
    void tickBands() noexcept;
    bool smoothingStill (const BandState& b) const noexcept;
    bool allBandsQuiet() const noexcept;
    bool allBandsSilent() const noexcept; // every band's mix at 0
    void forgetQuiet() noexcept;
    /** Smooths every band over the next len samples (up to one control interval unless every
        band stands still), recording the values into tracks; atTick when a control tick came
        just before. */
    void trackBands (int len, bool atTick) noexcept;
    /** The tick when one is due, then the smoothing of the stretch that follows it (up to the
        next tick, or up to `remaining` while every band is quiet); returns its length. */
    int beginStretch (int remaining) noexcept;
    // The bands' filter memories (both paths') below 1e-30 become 0. Run where the sample count
    // is a multiple of flushInterval, so every block split flushes at the same samples.
    void flushTinyBandStates() noexcept;
    /** Ticks and smoothing over n samples without audio (the Linear path). */
    void advanceControl (int n) noexcept;
    void processBandSample (BandState& b, const BandTrack& t, int j, float* const* main,
                            int numMain, const float* const* key, int numKey, int i) noexcept;
    void runStaticBands (int first, int last, float* l, float* r, int len) noexcept;
    void handBackStaticStates() noexcept;
    void runDynamicBand (BandState& b, const BandTrack& t, ClampedPowerLaw& stillLaw, float* l,
                         float* r, const float* const* key, int numKey, int offset,
                         int len) noexcept;
    /** Two plain dynamic bands side by side, first and first + 1, with AVX2/FMA (unkeyed). */
    void runDynamicPair (int first, float* l, float* r, int len) noexcept;
    /** Which loop plays each band over a stretch of len samples, bands in order; returns the
        number of steps (silent bands have none). */
    int planBands (int len, BandStep* steps) const noexcept;
    void renderBandStretch (const BandStep* steps, int numSteps, float* const* main, int numMain,
                            const float* const* key, int numKey, int offset, int len) noexcept;
    // Snaps the character after a reset, or starts a change when one is allowed and none runs.
    void updateCharacterStage (bool changeAllowed) noexcept;
    void renderBaseRate (float* const* main, int numMain, const float* const* key, int numKey,
                         int n) noexcept;

    // Natural path (oversampled bands).
    /** The longest stretch of the Natural path, in base-rate samples: while every band is quiet
        (its ticks change nothing) a stretch runs past the ticks, up to this. */
    static constexpr int naturalStretchMax = 128;
    bool naturalTicksQuiet (int factorIndex) const noexcept;
    void renderOversampled (float* const* main, int numMain, const float* const* key, int numKey,
                            int n, int factorIndex) noexcept;
    void updateNaturalBands (int factorIndex) noexcept;
    void updateNaturalBand (int band, double rate) noexcept;
    void resetNaturalStates (int factorIndex) noexcept;
    /** One sub-sample (an interleaved pair) of a band, at the mix and the dynamic gain's
        settings of its base-rate sample. */
    void processNaturalBandSample (int band, double* sub, int nCh, float mix,
                                   const BandState::SvfGains& following, double keyPeak) noexcept;
    void runNaturalStatic (int first, int last, double* x2, int len, int nCh) noexcept;
    void runNaturalSwap (int band, double* x2, int len, int factor, int nCh) noexcept;
    void runNaturalDynamic (int band, double* x2, int nCh, const double* keyPeaks, int len,
                            int factor) noexcept;
    /** Two plain unkeyed dynamic bands side by side, first and first + 1, with AVX2/FMA. */
    void runNaturalDynamicPair (int first, double* x2, int nCh, int len, int factor) noexcept;
    /** The bands over a stretch between control ticks: len base-rate samples, factor
        interleaved sub-samples each. */
    void renderNaturalStretch (double* x2, int nCh, const double* keyPeaks, int len,
                               int factor) noexcept;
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
    /** Takes a fresh kernel, crossfading to it, unless a crossfade runs. */
    void takeFreshKernel() noexcept;
    /** Dynamics, or no kernel of the newest settings in use. */
    bool linearNeedsNatural() const noexcept;
    bool kernelMatchesLastRequest() const noexcept;
    void convolveCopies (int numMain, int n) noexcept;
    void runStage (CharacterStage& stage, float* const* channels, int numMain, int n) noexcept;

    void switchMode (int mode) noexcept;
    void setDryDelay (int latency) noexcept;
    int pathDelay (int mode) const noexcept;
    void processChunk (float* const* main, int numMain, const float* const* key, int numKey,
                       int n) noexcept;
    /** process for any channel counts and lengths: cut into chunks within the prepared size. */
    void processAny (float* const* main, int numMain, const float* const* key, int numKey,
                     int numSamples) noexcept;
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
    static constexpr int flushInterval = 1024; // a whole number of ticks
    std::uint32_t flushCounter = 0;            // counts modulo flushInterval
    bool running = false;
    // The static bands' fused chain as runStaticBands built it for bands staticChainFirst up to
    // staticChainLast; the coefficients are rebuilt only when a band's cascade was written since
    // (staticChainValid false). While staticChainHoldsStates, the chain's states are those
    // bands' filter states, newer than their own: handBackStaticStates writes them back, and
    // whatever else reads or writes those states calls it first.
    ChainSection staticChain[8 * BandState::maxSections];
    int staticChainFirst = -1, staticChainLast = -1, staticChainCount = 0;
    bool staticChainValid = false;
    bool staticChainHoldsStates = false;
    bool snapPending = false;
    EqSettings settings;
    BandState bands[8];
    BandTrack tracks[8];
    bool bandQuiet[8]{};
    // The plan of the bands' loops while every band is quiet; -1 while there is none (a tick,
    // a smoothing step or a change of settings since).
    BandStep quietPlan[8]{};
    int quietSteps = -1;
    bool quietStatic = false;   // the plan holds static chains only
    bool detectorsIdle = false; // set by a block that ran no detector; the next block clears it
    /** The fused chain of bands first up to last is built and holds their states. */
    bool staticChainReady (int first, int last) const noexcept
    {
        return staticChainValid && staticChainHoldsStates && first == staticChainFirst &&
               last == staticChainLast;
    }
    bool naturalQuiet[8]{};
    alignas (BandState) unsigned char controlSnapshot[sizeof (BandState)]{};
    std::vector<float> monoScratch; // channel 1's lane when there is one channel
    bool wideAllowed = true, wideGains = false;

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

    bool wideLoops = false; // the Natural path's AVX2/FMA loops (also under allowWideVectors)
    StereoOversampler naturalOversampling[2]; // factor 2 (kind 2), then factor 4 (kind 3)
    NaturalBandState naturalBands[8];
    NaturalBandState naturalSnapshot;
    int naturalQuietFactor = -1;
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
    std::vector<double> impulseKernel; // a pure delay of N samples, for reset
    bool firAvailable = false;
    DelayLine transitionDelay;
    std::vector<float> linearInputs[2];
    bool fallbackActive = false;
    bool fallbackJustLeft = false; // the last block ended a takeover; its Natural path is warm
    int takeoverPos = -1, takeoverPreDelay = 0, transitionStage = -1, transitionPreRoll = 0,
        transitionPos = -1;
    int linearFadeLength = 960;

    DelayLine outputDelay, dryDelay, auditionDelay;
    std::vector<float> dryBuffers[2], listenBuffers[2], deltaBuffers[2];
    int fadeLength = 960;
    int bypassFadePos = 0, auditionFadePos = 0, auditionPreDelay = 0, auditionTarget = -1,
        listenDeltaPos = 0;
    bool auditionActive = false, auditionDelta = false, resetPending = true;

    // Input and output gain, smoothed per sample (10 ms one-pole on the dB value), with the
    // factor each value gives.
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

    ClampedPowerLaw stillGainLaws[8]; // the dynamic bands' gains while their values stand still

    // What follows from the settings alone, worked out when they change rather than per block.
    void deriveFromSettings() noexcept;
    double inGainTarget = 1.0, outGainTarget = 1.0;
    bool kickPocketPending = true;
    int settingsMode = 0, settingsLatency = 0; // engineModeFor and latencyFor of the settings
    bool settingsDynamic = false;              // a band or KickPocket is dynamic
};

/** Takes the newest design request, if any, and serves it. One caller at a time (the designer
    thread, or an offline render in its place). A design interrupted by `stop` is dropped
    unpublished. */
bool runDesignJob (EqEngine& engine, StopCheck stop = {});

} // namespace oveq
