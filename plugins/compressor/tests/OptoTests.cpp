#include "EngineFixture.h"

#include "dsp/Ballistics.h"
#include "dsp/CompressorSteps.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovc;
using namespace ovc::test;

TEST (CompressorOpto, FastTimesMakeTheReleaseHalfWayAt60ms)
{
    EXPECT_NEAR (OptoReleaseTables::fastSeconds (0), 0.0678, 5e-5);
    EXPECT_NEAR (OptoReleaseTables::fastSeconds (256), 0.0292, 5e-5);
    EXPECT_NEAR (OptoReleaseTables::slowSeconds (0), 0.12, 1e-12);
    EXPECT_NEAR (OptoReleaseTables::slowSeconds (256), 1.30, 1e-12);

    const double fs = 48000.0;
    OptoReleaseTables tables;
    tables.build (fs);
    EXPECT_DOUBLE_EQ (tables.fast[0], std::exp (-1.0 / (fs * OptoReleaseTables::fastSeconds (0))));

    // Release from 10 dB towards 0 with the looked-up coefficients: 0.55 fast + 0.45 slow.
    double late[3] = {};
    int row = 0;
    for (double memory : {0.0, 0.37, 1.0})
    {
        const auto c = tables.at (memory);
        double f = 10.0, s = 10.0;
        for (int n = 0; n < 2880; ++n) // 60 ms
        {
            f *= c.fast;
            s *= c.slow;
        }
        EXPECT_NEAR (0.55 * f + 0.45 * s, 5.0, memory == 0.37 ? 0.05 : 1e-6) << memory;
        for (int n = 2880; n < 24000; ++n)
        {
            f *= c.fast;
            s *= c.slow;
        }
        late[row++] = 0.55 * f + 0.45 * s;
    }
    // A fuller memory keeps more of the reduction later on.
    EXPECT_LT (late[0], late[1]);
    EXPECT_LT (late[1], late[2]);
}

// After long heavy compression the Opto's memory is full: the release still reaches half-way in
// about 60 ms, but its tail lasts longer than after a short burst.
TEST (CompressorOpto, LongHeavyCompressionReleasesLater)
{
    const double fs = 48000.0;
    auto s = plainSettings (kOpto);
    s.thresholdDb = -40.0f;

    auto releaseTimes = [&] (double seconds)
    {
        const int on = (int) (seconds * fs), n = on + (int) (3.0 * fs);
        EngineRun run (s);
        auto x = makeSignal (1, n);
        const auto tone = cosine (on, 1000.0, 0.5);
        std::copy (tone.begin(), tone.end(), x[0].begin());
        run.process (x);
        const auto gr = run.gainReduction();
        const double start = gr[(size_t) on - 1];
        int half = -1, tenth = -1;
        for (int i = on; i < n && tenth < 0; ++i)
        {
            if (half < 0 && gr[(size_t) i] < 0.5 * start)
                half = i - on;
            if (gr[(size_t) i] < 0.1 * start)
                tenth = i - on;
        }
        EXPECT_GT (start, 15.0);
        return std::pair<double, double>{half / fs, tenth / fs};
    };

    const auto [halfShort, tenthShort] = releaseTimes (0.3);
    const auto [halfLong, tenthLong] = releaseTimes (6.0);
    // The mean-square detector takes a few ms to fall below the knee before the release runs.
    EXPECT_NEAR (halfShort, 0.065, 0.02);
    EXPECT_NEAR (halfLong, 0.065, 0.02);
    EXPECT_GT (tenthLong, tenthShort + 0.4);
}

TEST (CompressorOpto, AutoReleaseScaleFollowsTheCrestFactor)
{
    struct Row
    {
        double crest, scale;
    };
    for (const auto r : {Row{9, 1}, Row{15, 0.5}, Row{3, 2}, Row{21, 0.25}, Row{30, 0.25},
                         Row{-3, 4}, Row{-20, 4}})
        EXPECT_NEAR (autoReleaseScale (r.crest), r.scale, 1e-12) << r.crest;

    // Through the engine: a constant has a crest factor of 0 dB, a sine one of 3.01 dB.
    auto s = plainSettings (kModern);
    s.autoTC = true;
    const double sine = std::exp2 ((9.0 - 10.0 * std::log10 (2.0)) / 6.0);
    for (const auto r : {Row{0.0, std::exp2 (1.5)}, Row{3.01, sine}})
    {
        EngineRun run (s);
        auto x = makeSignal (1, 96000, 0.3f);
        if (r.crest > 0.0)
            x[0] = cosine (96000, 1000.0, 0.3);
        run.process (x);
        EXPECT_NEAR (run.engine->getReleaseTimeScale(), r.scale, 0.02 * r.scale) << r.crest;
    }

    s.autoTC = false;
    EngineRun off (s);
    auto x = makeSignal (1, 9600, 0.3f);
    off.process (x);
    EXPECT_EQ (off.engine->getReleaseTimeScale(), 1.0f);
}
