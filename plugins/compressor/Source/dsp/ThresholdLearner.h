#pragma once

// Auto Threshold: the audio thread captures five seconds of 10 ms block levels; the message
// thread then finds the threshold that gives the loud parts (the 90th percentile) 3 dB of static
// gain reduction with the running character, ratio and knee.
//
// The threads meet through atomics only. The capture belongs to whoever the state word says:
// the audio thread while Capturing, the message thread from its Captured -> Analysing exchange
// until it stores the final state. Every hand-off of the state word is a release on one side and
// an acquire on the other, so the capture and the context travel with it.

#include "CompressorTypes.h"

#include <atomic>
#include <cstdint>

namespace ovc
{
enum class LearnState : std::uint8_t
{
    Idle = 0,
    Capturing = 1,
    Captured = 2,
    Analysing = 3,
    Result = 4,
    Failed = 5
};

/** Failure reasons. */
enum LearnFailure : int
{
    kLearnNoFailure = 0,
    kLearnTooFewLevels = 1,
    kLearnBadInput = 2,      // a sample not finite or at 0.999 or above
    kLearnNoCompression = 3, // ratio 1.05 or less, or a level not finite
    kLearnNoThreshold = 4,   // no threshold in -60..0 dB gives 3 dB
    kLearnContextChanged = 6 // or the sample rate changed
};

/** What the learn depends on; a capture fails when any of it changes. */
struct LearnContext
{
    float inputGainDb = 0.0f;
    bool hpfOn = false;
    float hpfHz = 80.0f;
    float ratio = 4.0f;
    float kneeDb = 0.0f;
    int feedback = 0;        // 1 for FET, Opto and Tube
    bool limit = false;      // Tube in Limit
    bool optoLevels = false; // Opto with the Opto learning method: mean-square levels
    double sampleRate = 48000.0;

    bool sameAs (const LearnContext& other) const noexcept;
};

/** The context of a block from its resolved settings. */
LearnContext learnContextFor (const EngineSettings& settings, bool optoLearn,
                              double sampleRate) noexcept;

/** Threshold searches for a loud level L: 48 halvings over -60..0 dB for 3 dB of reduction.
    Each returns false with a failure reason when there is none. */
bool learnSoftKneeThreshold (double levelDb, double ratio, double kneeDb, float& threshold,
                             int& reason) noexcept;
/** The output is taken as 3 dB below the input. */
bool learnFeedbackThreshold (double levelDb, double ratio, double kneeDb, float& threshold,
                             int& reason) noexcept;
bool learnLimitThreshold (double levelDb, float& threshold, int& reason) noexcept;

class ThresholdLearner
{
public:
    static constexpr int kMaxLevels = 512;

    ThresholdLearner() noexcept;

    //==========================================================================
    // Processor side (prepareToPlay, processBlock).

    /** A changed rate fails a capture and aborts an analysis; then the rate is taken (48 kHz when
        not above 0), the capture is configured and a cancel is issued. */
    void prepare (double sampleRate) noexcept;
    /** Block length (10 ms), target (500 blocks) and minimum (100 levels) from the rate. */
    void configure() noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    /** The context a start will take over (audio thread). */
    void setPendingContext (const LearnContext& context) noexcept { pending = context; }
    void requestStart() noexcept;
    /** Cancels the current generation. */
    void requestCancel() noexcept;

    /** Audio thread: takes the command, then captures while Capturing. With no channels or
        samples it only takes the command. */
    void feed (const float* const* channels, int numChannels, int numSamples,
               const LearnContext& context) noexcept;

    //==========================================================================
    // Message thread.

    /** beginAnalysis, and finishAnalysis when it began. */
    void analyseIfCaptured() noexcept;
    /** Drops a capture cancelled as it finished; else takes a Captured capture into Analysing. */
    bool beginAnalysis() noexcept;
    /** Analyses a capture taken by beginAnalysis and stores Result, Failed or (when aborted) Idle.
     */
    void finishAnalysis() noexcept;
    /** analyseIfCaptured; a failure is then acknowledged (back to Idle) and reported as true. */
    bool poll() noexcept;
    /** A Result back to Idle; false when there was none. */
    bool takeResult (float& threshold) noexcept;

    /** The analysis of the capture (valid only while the message thread owns it). */
    bool analyse (float& threshold, int& reason) const noexcept;

    //==========================================================================
    // Any thread.
    LearnState getState() const noexcept;
    std::uint64_t getGeneration() const noexcept;
    int getFailureReason() const noexcept { return failureReason.load (std::memory_order_acquire); }
    float getResultThreshold() const noexcept
    {
        return resultThreshold.load (std::memory_order_acquire);
    }

    int getBlockLength() const noexcept { return blockLength; }
    int getTargetBlocks() const noexcept { return targetBlocks; }
    int getMinimumLevels() const noexcept { return minimumLevels; }

private:
    static constexpr std::uint64_t pack (std::uint64_t generation, LearnState s) noexcept
    {
        return (generation << 8) | static_cast<std::uint64_t> (s);
    }
    static constexpr LearnState stateOf (std::uint64_t word) noexcept
    {
        return static_cast<LearnState> (word & 0xffu);
    }
    static constexpr std::uint64_t generationOf (std::uint64_t word) noexcept { return word >> 8; }

    void takeCommand() noexcept;
    void beginCapture() noexcept;
    void fail (std::uint64_t word, int reason) noexcept;
    template <bool Hpf, bool MeanSquare>
    void capture (const float* const* channels, int numChannels, int numSamples) noexcept;

    std::atomic<std::uint64_t> state{0};
    std::atomic<std::int32_t> command{0}; // 0 none, 1 start, 2 cancel
    std::atomic<std::int64_t> cancelGeneration{-1};
    std::atomic<bool> abortFlag{false};
    std::atomic<int> failureReason{0};
    std::atomic<float> resultThreshold{0.0f};

    LearnContext pending, active;
    double sampleRate = 48000.0;

    // Capture (audio thread while Capturing, then handed over with the state word).
    float levels[kMaxLevels] = {};
    int stored = 0;
    int blockLength = 480, targetBlocks = 500, minimumLevels = 100;
    int blockCounter = 0;
    double blockPeak = 0.0, blockMeanSquareMax = 0.0, meanSquare = 0.0, meanSquareCoeff = 0.0;
    double hpfCoeff = 0.0;
    double hpfIn[8] = {}, hpfOut[8] = {};
};
} // namespace ovc
