#pragma once

// Listens to five seconds of the gate's detector envelope and derives threshold, hold and
// release from the level histogram and the spacing of the hits. Plain C++, audio thread.

#include <array>
#include <cstdint>
#include <utility>

namespace ovdg
{

struct AutoLearnResult
{
    float threshold = -30.0f;
    float holdMs = 10.0f;
    float releaseMs = 30.0f;
    bool lowConfidence = false;
    bool noClearHits = false;
    bool tooQuiet = false;
    bool intervalOverflow = false;
};

class AutoLearner
{
public:
    AutoLearner();

    static constexpr int numBins = 120;
    static constexpr int firstCountedBin = 13; // bins below -80.25 dB never count
    static constexpr int maxIntervals = 1024;

    /** Starts a learn at the rate (48 kHz when it is not positive). */
    void start (double rate) noexcept;

    /** Stops without a result. */
    void stop() noexcept;

    /** Feeds detector envelopes while the learner is active; it stops feeding on the sample that
        finishes the learn. */
    void feed (const float* envelopes, int n) noexcept;

    /** The 5th and 95th percentile levels (bin centres) of the counted bins; -90 for both when
        nothing counted yet. A fresh walk over the histogram. */
    std::pair<double, double> levelPercentiles() const noexcept;

    /** The same figures, kept up to date as the histogram grows. */
    std::pair<double, double> trackedPercentiles() const noexcept;

    static double binCentre (int bin) noexcept { return (bin + 0.5) * 0.75 - 90.0; }

    /** The level of an envelope as the learner reads it: 20 log10 (max (envelope, 1e-8)), in
        double. */
    static double levelOf (float envelope) noexcept;

    /** The histogram bin of an envelope: the integer part of (level + 90) / 90 x 120, limited to
        0..119. */
    static int binOf (float envelope) noexcept;

    /** The smallest envelope whose level reaches `levelDb` (+inf when none does): comparing
        envelopes with it decides as comparing levels, without a logarithm per sample. */
    static float envelopeReaching (double levelDb) noexcept;

    /** binEdges()[b] is the smallest envelope in bin b or above (0 for bin 0). */
    static const std::array<float, numBins>& binEdges() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    std::int64_t listenLength = 0;
    std::int64_t warmupLength = 0;
    std::int64_t sampleCount = 0;
    std::array<std::uint32_t, numBins> histogram{};
    double maxLevelDb = -90.0;
    bool hasOnset = false;
    std::int64_t lastOnsetSample = 0;
    bool above = false;
    std::array<double, maxIntervals> intervals{};
    std::int32_t intervalCount = 0;
    bool intervalOverflow = false;
    bool active = false;
    bool finished = false;
    AutoLearnResult result;

private:
    /** The first counted bin whose running sum reaches `fraction` of the total, followed as
        single counts arrive (it moves a bin or two at a time, not a walk of the histogram). */
    struct Percentile
    {
        double fraction = 0.0;
        int bin = firstCountedBin;
        std::uint64_t sum = 0;  // counts of bins firstCountedBin..bin
        std::uint64_t need = 0; // the running sum that reaches the fraction of the total

        void reset() noexcept
        {
            bin = firstCountedBin;
            sum = 0;
            need = 0;
        }
        void added (int countedBin, const std::array<std::uint32_t, numBins>& h,
                    std::uint64_t total) noexcept;
    };

    void feedOne (float envelope) noexcept;
    void updateOnsetLine() noexcept;
    void finish() noexcept;

    std::uint64_t countedTotal = 0;
    Percentile p5{0.05}, p95{0.95};

    // The level comparisons done on envelopes: the bin of the last sample, the largest envelope
    // so far, and the envelopes of the onset line and of its re-arm level 6 dB below, for the
    // percentile bins they were found for (a few recent pairs are kept: the bins can hop back
    // and forth while the histogram grows).
    const std::array<float, numBins>* binEdgeTable;
    int lastBin = 0;
    float maxEnvelope = 0.0f;
    struct OnsetLine
    {
        int low = -2, high = -2; // percentile bins, -1 for an empty histogram
        float onset = 0.0f, rearm = 0.0f;
    };
    OnsetLine line;
    std::array<OnsetLine, 4> recentLines{};
    int nextRecent = 0;
};

/** True when a running sum reaches the fraction of the total (the one comparison both
    percentile forms use). */
inline bool reachesFraction (std::uint64_t sum, std::uint64_t total, double fraction) noexcept
{
    return (double) sum >= fraction * (double) total;
}

} // namespace ovdg

namespace ovdg
{

/** What the editor shows about the last learn. */
enum class LearnStatus : int
{
    Ready = 0,
    Listening = 1,
    Learned = 2,
    LowConfidence = 3,
    NoClearHits = 4,
    TooQuiet = 5,
    Cancelled = 6
};

} // namespace ovdg
