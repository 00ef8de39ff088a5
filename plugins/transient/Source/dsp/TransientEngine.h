#pragma once

// The transient shaper's signal path: a level-independent detector (optional high-pass, Hilbert
// envelope, four peak followers) whose attackness and sustainness drive a per-sample gain, and
// the attack and sustain-start events the graph marks. Zero latency: the audio is only scaled.

#include "DetectorHighPass.h"
#include "DoublePair.h"
#include "HilbertPair.h"
#include "LinearRamp.h"
#include "TransientEvents.h"

#include <atomic>
#include <cstdint>

namespace ovt
{

class TransientEngine
{
public:
    struct Parameters
    {
        float attackDb = 0.0f;
        float sustainDb = 0.0f;
        float timing = 1.0f;
        float outputDb = 0.0f;
        float mix = 1.0f; // 0..1
        float detectHpfHz = 0.0f;
        float gainSmoothMs = 5.0f;

        bool operator== (const Parameters&) const = default;
    };

    /** What process reports for each sample. */
    struct SampleInfo
    {
        float gainDb = 0.0f; // applied gain with mix and output
        float attackLevelDb = 0.0f;
        float sustainLevelDb = 0.0f;
        std::int64_t sustainSample = -1; // capture position of the tail's first sample
        bool attack = false;
        bool sustainStart = false;
    };

    /** Where process writes: one SampleInfo per sample at infos[index++]; base is the capture
        position of the call's first sample. */
    struct SampleSink
    {
        SampleInfo* infos = nullptr;
        std::uint64_t index = 0;
        std::uint64_t base = 0;
    };

    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double rampSeconds = 0.02;
    static constexpr double minDetectHpfHz = 20.0;
    static constexpr double maxDetectHpfHz = 300.0;
    static constexpr double maxGainDb = 18.0;

    TransientEngine();

    /** Audio thread (prepareToPlay): a rate that is not positive and finite counts as 48 kHz. */
    void prepare (double sampleRate);
    /** Back to silence; the next setParameters snaps instead of ramping. */
    void reset();
    /** Once per block; changes ramp over 20 ms, the gain smoothing takes effect at once. */
    void setParameters (const Parameters& p);
    void snapToTargets();
    void setTiming (double timing);
    void setDetectorCutoff (double log2Hz);

    /** Shapes left (and right, null for mono) in place and reports every sample into sink. */
    void process (float* left, float* right, int numSamples, SampleSink& sink);

    /** After a reset: the detector listens to input that came just before the next process
        call (in parts, oldest first), its followers rising at once and falling as usual, so a
        note already sounding starts at its own level instead of rising from silence like a new
        hit. Nothing is written or reported. */
    void listen (const float* left, const float* right, int numSamples);

    //==============================================================================
    /** Set by the processor at a stream break, taken by the next process call. */
    std::atomic<bool> streamBreakPending{false};
    /** setParameters calls that changed at least one sanitised value. */
    int settingsChanges = 0;

    const Parameters& settings() const noexcept { return stored; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    /** The next setParameters must run even with the same request (it snaps after a reset). */
    bool needsParameters() const noexcept { return resetPending || !prepared; }
    const HilbertPair& hilbertPair() const noexcept { return hilbert; }
    std::int64_t attackHoldOffSamples() const noexcept { return events.attackHoldOff; }
    int sustainRunSamples() const noexcept { return events.sustainRunNeeded; }
    const BiquadCoefficients& detectorHighPass() const noexcept { return highPass; }
    /** Samples processed since construction (not counting calls that did nothing). */
    std::uint64_t processedSamples() const noexcept { return events.processed; }

    /** Time constants of the followers at timing 1, in ms: rise and fall of F1 .. F4. */
    static constexpr double followerRiseMs[4] = {1.0, 20.0, 1.0, 1.0};
    static constexpr double followerFallMs[4] = {20.0, 80.0, 35.0, 160.0};

private:
    enum class Run
    {
        ramping,     // some ramp moves: settings are read per sample
        steady,      // every ramp at rest, mix 100 %
        steadyMixed, // every ramp at rest, mix below 100 %
        listening    // every ramp at rest, detector only (listen)
    };

    template <bool stereo, Run run>
    void processRun (float* left, float* right, int from, int to, SampleSink& sink);

    bool advanceRamps() noexcept;
    int rampSamplesLeft() const noexcept;
    double onePole (double ms) const noexcept;

    Parameters stored, lastRequest;
    double sampleRate = defaultSampleRate;
    bool prepared = false;
    bool resetPending = true;

    // In this order: attack dB, sustain dB, output dB, mix, timing, detector on-amount (0 or 1)
    // and detector cutoff as log2 Hz.
    LinearRamp attackRamp, sustainRamp, outputRamp, mixRamp, timingRamp, onAmountRamp, cutoffRamp;
    // Samples until every ramp rests: all of them advance together, so it only counts down
    // between the retargets that set it.
    int rampCountdown = 0;

    double envelopeCoeff = 0.0;
    double gainSmoothCoeff = 0.0;
    double riseCoeff[4]{};
    double fallCoeff[4]{};
    double outputGain = 1.0;
    BiquadCoefficients highPass;

    // Detector state; the two channels share each lane pair (left, right).
    DoublePair highPassS1 = DoublePair::zero(), highPassS2 = DoublePair::zero();
    int highPassSilent[2]{};
    HilbertPair hilbert;
    DoublePair hilbertCoeffs[maxHilbertCoefficients]; // each coefficient in both lanes
    struct StagePair
    {
        DoublePair x1, x2, y1, y2;
    };
    StagePair stages[maxHilbertCoefficients];
    DoublePair delayedOdd = DoublePair::zero();

    double envelopePower = 0.0;
    double followers[4]{};
    double smoothedGainDb = 0.0;
    TransientEventDetector events;
};

//==============================================================================
inline void TransientEngine::process (float* left, float* right, int numSamples, SampleSink& sink)
{
    if (left == nullptr || numSamples <= 0 || !prepared || sink.infos == nullptr)
        return;

    if (streamBreakPending.load (std::memory_order_relaxed) &&
        streamBreakPending.exchange (false, std::memory_order_acq_rel))
        events.cancelSustain();

    // Samples while a ramp moves take the per-sample settings path; the rest of the call runs
    // with every setting fixed.
    const int ramped = std::min (numSamples, rampCountdown);
    rampCountdown -= ramped;
    const bool stereo = right != nullptr;
    if (ramped > 0)
    {
        if (stereo)
            processRun<true, Run::ramping> (left, right, 0, ramped, sink);
        else
            processRun<false, Run::ramping> (left, right, 0, ramped, sink);
    }
    if (ramped < numSamples)
    {
        const bool mixed = mixRamp.current != 1.0;
        if (stereo && mixed)
            processRun<true, Run::steadyMixed> (left, right, ramped, numSamples, sink);
        else if (stereo)
            processRun<true, Run::steady> (left, right, ramped, numSamples, sink);
        else if (mixed)
            processRun<false, Run::steadyMixed> (left, right, ramped, numSamples, sink);
        else
            processRun<false, Run::steady> (left, right, ramped, numSamples, sink);
    }
}

} // namespace ovt
