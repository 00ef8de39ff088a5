/*
 * Each fed sample goes into a level histogram, and after a half-second warm-up it is also tested
 * for the start of a hit against an onset line that follows the histogram's percentiles. The
 * spacings between hits are collected until the listen length is reached; then finish() turns the
 * percentiles into a threshold and the median spacing into hold and release times. Per-sample
 * tests compare raw envelopes with boundaries found by searching, so logarithms are needed only
 * for a new peak or a new onset line. feed() does nothing until start() has been called.
 */
#include "AutoLearner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ovdg
{

namespace
{
// The smallest float >= 0 for which `reaches` holds, when it holds from some float on (it never
// turns false again as the value rises; non-negative floats order as their bits).
template <typename Predicate>
float firstFloatWhere (Predicate reaches) noexcept
{
    if (reaches (0.0f))
        return 0.0f;
    // Bisects bit patterns with lo failing and hi holding, so once they are neighbours hi is the
    // answer; the whole finite range takes about 31 tests.
    std::uint32_t lo = 0u, hi = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
    if (!reaches (std::bit_cast<float> (hi)))
        return std::numeric_limits<float>::infinity();
    while (hi - lo > 1u)
    {
        const auto mid = lo + (hi - lo) / 2u;
        (reaches (std::bit_cast<float> (mid)) ? hi : lo) = mid;
    }
    return std::bit_cast<float> (hi);
}
} // namespace

double AutoLearner::levelOf (float envelope) noexcept
{
    return 20.0 * std::log10 (std::max ((double) envelope, 1.0e-8));
}

int AutoLearner::binOf (float envelope) noexcept
{
    // Each bin is 0.75 dB wide: -29.9 dB gives 60.1 / 0.75 = 80.1, so bin 80. The clamp puts
    // silence, at -160 dB, in bin 0.
    return std::clamp ((int) ((levelOf (envelope) + 90.0) / 90.0 * 120.0), 0, numBins - 1);
}

float AutoLearner::envelopeReaching (double levelDb) noexcept
{
    return firstFloatWhere ([levelDb] (float e) { return levelOf (e) >= levelDb; });
}

const std::array<float, AutoLearner::numBins>& AutoLearner::binEdges() noexcept
{
    static const auto edges = []
    {
        std::array<float, numBins> e{};
        // Searching with binOf itself makes a comparison against these edges agree with binOf
        // exactly, rounding included.
        for (int b = 1; b < numBins; ++b)
            e[(size_t) b] = firstFloatWhere ([b] (float x) { return binOf (x) >= b; });
        return e;
    }();
    return edges;
}

AutoLearner::AutoLearner()
    : binEdgeTable (&binEdges()) // built here, off the audio thread
{
}

void AutoLearner::start (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    listenLength = std::llround (sampleRate * 5.0);
    warmupLength = std::llround (sampleRate * 0.5);
    sampleCount = 0;
    histogram.fill (0u);
    hasOnset = false;
    maxLevelDb = -90.0;
    lastOnsetSample = 0;
    above = false;
    intervalCount = 0;
    intervalOverflow = false;
    active = true;
    finished = false;
    result = {};

    countedTotal = 0;
    p5.reset();
    p95.reset();
    lastBin = 0;
    maxEnvelope = 0.0f;
    // The default pair of -2 matches no real percentile pair, so the first updateOnsetLine() has
    // to compute a line. nextRecent can stay where it was because all slots are now empty.
    line = {};
    recentLines.fill ({});
}

void AutoLearner::stop() noexcept
{
    active = false;
    finished = false;
}

void AutoLearner::feed (const float* envelopes, int n) noexcept
{
    for (int i = 0; i < n && active; ++i)
        feedOne (envelopes[i]);
}

void AutoLearner::feedOne (float envelope) noexcept
{
    // The bin moves a step or two between samples: walk it from the last one.
    const auto& edges = *binEdgeTable;
    int bin = lastBin;
    while (bin < numBins - 1 && envelope >= edges[(size_t) bin + 1])
        ++bin;
    while (bin > 0 && envelope < edges[(size_t) bin])
        --bin;
    lastBin = bin;

    // The histogram and the total must include this sample before added() runs, because it reads
    // both while moving its bin.
    ++histogram[(size_t) bin];
    if (bin >= firstCountedBin)
    {
        ++countedTotal;
        p5.added (bin, histogram, countedTotal);
        p95.added (bin, histogram, countedTotal);
    }
    if (envelope > maxEnvelope)
    {
        maxEnvelope = envelope;
        maxLevelDb = std::max (maxLevelDb, levelOf (envelope));
    }

    if (sampleCount >= warmupLength)
    {
        updateOnsetLine();
        const bool onLine = envelope >= line.onset; // level >= onset line

        // Only a rise from below counts as a hit, and the first one just sets the reference. At 48
        // kHz, hits 24000 samples apart store 500 ms.
        if (onLine && !above)
        {
            if (hasOnset)
            {
                if (intervalCount < maxIntervals)
                    intervals[(size_t) intervalCount++] =
                        (double) (sampleCount - lastOnsetSample) * 1000.0 / sampleRate;
                else
                    intervalOverflow = true;
            }
            lastOnsetSample = sampleCount;
            hasOnset = true;
        }

        // Between the two lines `above` keeps its value, so a ripple of less than 6 dB under the
        // onset line does not count as new hits.
        if (envelope < line.rearm) // level < onset line - 6 dB
            above = false;
        else if (onLine)
            above = true;
    }

    if (++sampleCount >= listenLength)
        finish();
}

void AutoLearner::updateOnsetLine() noexcept
{
    const int low = countedTotal == 0 ? -1 : p5.bin, high = countedTotal == 0 ? -1 : p95.bin;
    if (low == line.low && high == line.high)
        return;

    for (const auto& recent : recentLines)
        if (recent.low == low && recent.high == high)
        {
            line = recent;
            return;
        }

    const auto [p5Level, p95Level] = trackedPercentiles();
    // Bins 40 and 100 have centres -59.625 and -14.625, so the line is -59.625 + 0.3 x 45 =
    // -46.125 dB and re-arms below -52.125.
    const double onsetLine = p5Level + 0.3 * (p95Level - p5Level);
    line = {low, high, envelopeReaching (onsetLine), envelopeReaching (onsetLine - 6.0)};
    recentLines[(size_t) nextRecent] = line;
    nextRecent = (nextRecent + 1) % (int) recentLines.size();
}

void AutoLearner::finish() noexcept
{
    active = false;
    finished = true;

    if (maxLevelDb < -70.0)
    {
        result.tooQuiet = true;
        return;
    }

    const auto [low, high] = levelPercentiles();
    const double spread = high - low;
    const double onsetLine = low + 0.3 * spread;
    const bool lowConfidence = spread < 10.0;
    // Below about 8.6 dB of spread, high - 6 is the lower choice: -39.375 and -33.375 give -39.375
    // rather than -37.575.
    const double threshold = lowConfidence ? std::min (high - 6.0, onsetLine) : onsetLine;

    double holdMs = 10.0, releaseMs = 30.0;
    if (intervalCount > 0)
    {
        auto* first = intervals.data();
        auto* last = first + intervalCount;
        std::sort (first, last);
        const int mid = intervalCount / 2;
        const double median =
            (intervalCount % 2 != 0) ? first[mid] : 0.5 * (first[mid - 1] + first[mid]);
        // A median of 200 ms gives 20 ms hold and 50 ms release; one of 500 ms hits both upper
        // limits.
        holdMs = std::clamp (0.1 * median, 2.0, 30.0);
        releaseMs = std::clamp (0.25 * median, 10.0, 100.0);
    }

    result.threshold = (float) threshold;
    result.holdMs = (float) holdMs;
    result.releaseMs = (float) releaseMs;
    result.lowConfidence = lowConfidence;
    result.noClearHits = intervalCount == 0;
    result.tooQuiet = false;
    result.intervalOverflow = intervalOverflow;
}

//==============================================================================
std::pair<double, double> AutoLearner::levelPercentiles() const noexcept
{
    std::uint64_t total = 0;
    for (int b = firstCountedBin; b < numBins; ++b)
        total += histogram[(size_t) b];
    if (total == 0)
        return {-90.0, -90.0};

    int low = -1, high = -1;
    std::uint64_t running = 0;
    for (int b = firstCountedBin; b < numBins && high < 0; ++b)
    {
        running += histogram[(size_t) b];
        if (low < 0 && reachesFraction (running, total, 0.05))
            low = b;
        if (reachesFraction (running, total, 0.95))
            high = b;
    }
    return {binCentre (low), binCentre (high)};
}

std::pair<double, double> AutoLearner::trackedPercentiles() const noexcept
{
    if (countedTotal == 0)
        return {-90.0, -90.0};
    return {binCentre (p5.bin), binCentre (p95.bin)};
}

void AutoLearner::Percentile::added (int countedBin, const std::array<std::uint32_t, numBins>& h,
                                     std::uint64_t total) noexcept
{
    // sum covers the bins up to the current one, so a count further right leaves it alone. For
    // 0.95, need climbs to 19 by a total of 19 and stays there at 20.
    if (countedBin <= bin)
        ++sum;
    // need = the smallest running sum that reaches the fraction of the total (sums are exact in
    // double, so this decides as reachesFraction does). One more count raises the fraction of
    // the total by less than one, so need rises by one at most.
    if ((double) (std::int64_t) need < fraction * (double) (std::int64_t) total)
        ++need;
    // The wanted bin is the first whose running sum reaches it: move right while the current
    // one falls short, then left while the one before still reaches it.
    while (sum < need && bin < numBins - 1)
        sum += h[(size_t) ++bin];
    // Empty bins are stepped over too, since removing zero leaves sum high enough; this lands on
    // the same bin as the full walk.
    while (bin > firstCountedBin && sum - h[(size_t) bin] >= need)
        sum -= h[(size_t) bin--];
}

} // namespace ovdg
