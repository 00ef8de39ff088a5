#include "dsp/AutoLearner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using ovdg::AutoLearner;

namespace
{
constexpr double learnerRate = 8000.0; // 40000 samples per learn

// A detector envelope of hits at the given samples: full level for ten samples, then the
// detector's exponential fall towards silence.
std::vector<float> hitsAt (const std::vector<int>& onsets, int length)
{
    std::vector<float> env ((size_t) length, 0.0f);
    const float coef = (float) std::exp (-1.0 / (learnerRate * 0.001));
    float e = 0.0f;
    size_t next = 0;
    int since = 1 << 20;
    for (int i = 0; i < length; ++i)
    {
        if (next < onsets.size() && onsets[next] == i)
        {
            ++next;
            since = 0;
        }
        e = since++ < 10 ? 1.0f : e * coef;
        env[(size_t) i] = e;
    }
    return env;
}

// The learner exactly as written out: the level in dB of every sample, a fresh walk of the
// histogram for every percentile. The learner must match it.
struct ReferenceLearner
{
    double sampleRate = 0.0;
    std::int64_t listenLength = 0, warmupLength = 0, sampleCount = 0, lastOnsetSample = 0;
    std::array<std::uint32_t, 120> histogram{};
    double maxLevelDb = -90.0;
    bool hasOnset = false, above = false;
    std::vector<double> intervals;
    bool overflow = false;

    explicit ReferenceLearner (double r)
        : sampleRate (r)
        , listenLength (std::llround (r * 5))
        , warmupLength (std::llround (r * 0.5))
    {
    }

    std::pair<double, double> percentiles() const
    {
        std::uint64_t total = 0;
        for (int b = 13; b < 120; ++b)
            total += histogram[(size_t) b];
        if (total == 0)
            return {-90.0, -90.0};
        double low = 0.0, high = 0.0;
        bool haveLow = false;
        std::uint64_t running = 0;
        for (int b = 13; b < 120; ++b)
        {
            running += histogram[(size_t) b];
            const double centre = (b + 0.5) * 0.75 - 90.0;
            if (!haveLow && (double) running >= 0.05 * (double) total)
            {
                low = centre;
                haveLow = true;
            }
            if ((double) running >= 0.95 * (double) total)
            {
                high = centre;
                break;
            }
        }
        return {low, high};
    }

    void feed (float envelope)
    {
        const double level = 20.0 * std::log10 (std::max ((double) envelope, 1.0e-8));
        ++histogram[(size_t) std::clamp ((int) ((level + 90.0) / 90.0 * 120.0), 0, 119)];
        maxLevelDb = std::max (maxLevelDb, level);
        if (sampleCount >= warmupLength)
        {
            const auto [p5, p95] = percentiles();
            const double line = p5 + 0.3 * (p95 - p5);
            if (level >= line && !above)
            {
                if (hasOnset)
                {
                    if (intervals.size() < 1024)
                        intervals.push_back ((double) (sampleCount - lastOnsetSample) * 1000.0 /
                                             sampleRate);
                    else
                        overflow = true;
                }
                lastOnsetSample = sampleCount;
                hasOnset = true;
            }
            if (level < line - 6.0)
                above = false;
            else if (level >= line)
                above = true;
        }
        ++sampleCount;
    }
};

AutoLearner learnFrom (const std::vector<float>& envelope)
{
    AutoLearner l;
    l.start (learnerRate);
    l.feed (envelope.data(), (int) envelope.size());
    return l;
}
} // namespace

// The percentiles are followed sample by sample instead of walked; the two must agree at every
// sample, whatever the histogram looks like (ignored bins, empty stretches, long runs).
TEST (AutoLearner, TrackedPercentilesMatchAFreshWalk)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> db (-100.0f, 6.0f);
    AutoLearner l;
    l.start (learnerRate);
    float level = -40.0f;
    for (int i = 0; i < 30000; ++i)
    {
        if (i % 97 == 0)
            level = db (rng);
        const float e =
            (i % 5000 < 40) ? 0.0f : std::pow (10.0f, (level + (float) (i % 3)) / 20.0f);
        l.feed (&e, 1);
        ASSERT_EQ (l.trackedPercentiles(), l.levelPercentiles()) << "sample " << i;
    }
}

// The learner compares envelopes where the levels would be compared; any slip (a bin edge or an
// onset envelope off by one float, a stale onset line) shows as a different histogram, onset or
// interval.
TEST (AutoLearner, MatchesTheLevelByLevelLearner)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int track = 0; track < 4; ++track)
    {
        SCOPED_TRACE (track);
        // Hits of random size and spacing, each falling like the detector, over a floor that is
        // silent in one track and moves around -80 dB, the edge of the counted bins, in others.
        const float coef = (float) std::exp (-1.0 / (learnerRate * 0.001));
        const float floor =
            track == 0 ? 0.0f : std::pow (10.0f, (-86.0f + 4.0f * (float) track) / 20.0f);
        std::vector<float> env ((size_t) learnerRate * 5);
        float e = 0.0f;
        for (auto& x : env)
        {
            if (unit (rng) < 8.0f / (float) learnerRate)
                e = unit (rng);
            e *= coef;
            x = std::max (e, floor * (0.5f + unit (rng)));
        }

        AutoLearner l;
        l.start (learnerRate);
        ReferenceLearner r (learnerRate);
        for (size_t i = 0; i < env.size(); ++i)
        {
            l.feed (&env[i], 1);
            r.feed (env[i]);
            ASSERT_EQ (l.above, r.above) << "sample " << i;
            ASSERT_EQ (l.intervalCount, (int) r.intervals.size()) << "sample " << i;
        }
        ASSERT_TRUE (l.finished);
        EXPECT_EQ (l.histogram, r.histogram);
        EXPECT_EQ (l.maxLevelDb, r.maxLevelDb);
        EXPECT_EQ (l.intervalOverflow, r.overflow);
        EXPECT_GT (l.intervalCount, 5);
        std::sort (r.intervals.begin(), r.intervals.end()); // the finish sorts them in place
        for (int k = 0; k < l.intervalCount; ++k)
            EXPECT_EQ (l.intervals[(size_t) k], r.intervals[(size_t) k]);
    }
}

TEST (AutoLearner, EnvelopeFormsOfTheLevelsAreExact)
{
    const auto& edges = AutoLearner::binEdges();
    EXPECT_EQ (edges[0], 0.0f);
    for (int b = 1; b < AutoLearner::numBins; ++b)
    {
        ASSERT_EQ (AutoLearner::binOf (edges[(size_t) b]), b);
        ASSERT_EQ (AutoLearner::binOf (std::nextafter (edges[(size_t) b], 0.0f)), b - 1);
    }
    for (double level = -170.0; level < 10.0; level += 0.37)
    {
        const float e = AutoLearner::envelopeReaching (level);
        ASSERT_GE (AutoLearner::levelOf (e), level);
        if (e > 0.0f)
        {
            ASSERT_LT (AutoLearner::levelOf (std::nextafter (e, 0.0f)), level) << level;
        }
    }
}

TEST (AutoLearner, BinsBelowMinus80dBNeverCount)
{
    // 90 % of the track at -85 dB, the rest at -20 dB: only the -20 dB samples count.
    std::vector<float> env (learnerRate * 5, 0.0f);
    for (size_t i = 0; i < env.size(); ++i)
        env[i] = (i % 10 == 0) ? 0.1f : std::pow (10.0f, -85.0f / 20.0f);
    const auto l = learnFrom (env);
    const double minus20 = AutoLearner::binCentre (93); // -20 dB falls in bin 93
    EXPECT_EQ (l.levelPercentiles(), std::make_pair (minus20, minus20));
    EXPECT_TRUE (l.finished);

    // -80 dB is in the first counted bin.
    AutoLearner edge;
    edge.start (learnerRate);
    const float e = std::pow (10.0f, -80.0f / 20.0f);
    edge.feed (&e, 1);
    EXPECT_EQ (edge.levelPercentiles().first, AutoLearner::binCentre (13));
}

TEST (AutoLearner, TooQuietBelowMinus70dB)
{
    for (float db : {-160.0f, -75.0f, -70.5f, -69.5f})
    {
        SCOPED_TRACE (db);
        const auto l = learnFrom (std::vector<float> (learnerRate * 5, std::pow (10.0f, db / 20.0f)));
        ASSERT_TRUE (l.finished);
        EXPECT_EQ (l.result.tooQuiet, db < -70.0f);
        if (l.result.tooQuiet)
        {
            EXPECT_EQ (l.result.threshold, -30.0f);
            EXPECT_EQ (l.result.holdMs, 10.0f);
            EXPECT_EQ (l.result.releaseMs, 30.0f);
        }
    }
}

// Onsets count only after the half-second warm-up; an even number of intervals takes the mean
// of the middle two.
TEST (AutoLearner, MedianIntervalSetsHoldAndRelease)
{
    const int ms = (int) learnerRate / 1000;
    // A hit in the warm-up, then hits 100, 300, 100 and 300 ms apart: median 200 ms.
    const std::vector<int> onsets{200 * ms, 1000 * ms, 1100 * ms, 1400 * ms, 1500 * ms, 1800 * ms};
    const auto l = learnFrom (hitsAt (onsets, (int) learnerRate * 5));
    ASSERT_TRUE (l.finished);
    EXPECT_EQ (l.intervalCount, 4);
    EXPECT_FLOAT_EQ (l.result.holdMs, 20.0f);
    EXPECT_FLOAT_EQ (l.result.releaseMs, 50.0f);
    EXPECT_FALSE (l.result.noClearHits);
    EXPECT_FALSE (l.result.lowConfidence);

    // The threshold is the onset line of the final histogram.
    const auto [p5, p95] = l.levelPercentiles();
    EXPECT_GT (p95 - p5, 10.0);
    EXPECT_FLOAT_EQ (l.result.threshold, (float) (p5 + 0.3 * (p95 - p5)));
}

TEST (AutoLearner, IntervalTableOverflows)
{
    // A one-sample hit every 2 ms over a -80 dB floor: far more than 1025 onsets in 4.5 s.
    std::vector<float> env ((size_t) learnerRate * 5);
    for (size_t i = 0; i < env.size(); ++i)
        env[i] = i % 16 == 0 ? 1.0f : 1.0e-4f;
    const auto l = learnFrom (env);
    ASSERT_TRUE (l.finished);
    EXPECT_EQ (l.intervalCount, AutoLearner::maxIntervals);
    EXPECT_TRUE (l.result.intervalOverflow);
    EXPECT_FLOAT_EQ (l.intervals[0], 2.0);
    EXPECT_FLOAT_EQ (l.result.holdMs, 2.0f);     // 0.2 ms, raised to the shortest hold
    EXPECT_FLOAT_EQ (l.result.releaseMs, 10.0f); // 0.5 ms, raised to the shortest release
}

TEST (AutoLearner, StopsFeedingAtTheEnd)
{
    AutoLearner l;
    l.start (0.0); // no host learnerRate: 48 kHz
    EXPECT_EQ (l.listenLength, 240000);
    EXPECT_EQ (l.warmupLength, 24000);
    const std::vector<float> env (240100, 0.5f);
    l.feed (env.data(), (int) env.size());
    EXPECT_EQ (l.sampleCount, 240000);
    EXPECT_TRUE (l.finished);
    EXPECT_FALSE (l.active);
    l.stop();
    EXPECT_FALSE (l.finished);
}
