#include "AutoLearner.h"

#include <algorithm>
#include <cmath>

namespace ovdg
{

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
    const double level = 20.0 * std::log10 (std::max ((double) envelope, 1.0e-8));
    const int bin = std::clamp ((int) ((level + 90.0) / 90.0 * 120.0), 0, numBins - 1);
    ++histogram[(size_t) bin];
    if (bin >= firstCountedBin)
    {
        ++countedTotal;
        p5.added (bin, histogram, countedTotal);
        p95.added (bin, histogram, countedTotal);
    }
    maxLevelDb = std::max (maxLevelDb, level);

    if (sampleCount >= warmupLength)
    {
        const auto [low, high] = trackedPercentiles();
        const double onsetLine = low + 0.3 * (high - low);

        if (level >= onsetLine && !above)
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

        if (level < onsetLine - 6.0)
            above = false;
        else if (level >= onsetLine)
            above = true;
    }

    if (++sampleCount >= listenLength)
        finish();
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
    if (countedBin <= bin)
        ++sum;
    // The wanted bin is the first whose running sum reaches the fraction: move right while the
    // current one falls short, then left while the one before still reaches it.
    while (!reachesFraction (sum, total, fraction) && bin < numBins - 1)
        sum += h[(size_t) ++bin];
    while (bin > firstCountedBin && reachesFraction (sum - h[(size_t) bin], total, fraction))
        sum -= h[(size_t) bin--];
}

} // namespace ovdg
