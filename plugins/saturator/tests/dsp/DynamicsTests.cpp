// The dynamics stage, driven directly: off means untouched, the negative side's fast drop and
// smoothed rise, and the freeze below -60 dBFS.

#include "DynamicsStage.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ovsat;

namespace
{
constexpr double dynamicsFs = 48000.0;

DynamicsConstants constants()
{
    DynamicsConstants k;
    k.prepare (dynamicsFs, 0.001, 1.0 - 220.5 / dynamicsFs);
    return k;
}

// wet = key = detector = dry: a Nyquist-rate square of the given level (no DC to block).
double feed (DynamicsDetector<double>& d, const DynamicsConstants& k, double level, double amount,
             int i)
{
    const double v = (i % 2 == 0 ? level : -level);
    return d.process (k, v, v, amount, v, v);
}
} // namespace

TEST (DynamicsStage, CountLimitOfTheFourSecondAverage)
{
    const double c = std::exp (-1.0 / (4.0 * dynamicsFs));
    const uint32_t n = averageCountLimit (c);
    EXPECT_GE ((double) n / (n + 1.0), c);
    EXPECT_LT ((n - 1.0) / n, c);
    EXPECT_EQ (averageCountLimit (1.5), 1u);
    EXPECT_EQ (averageCountLimit (0.0), 1u);
    EXPECT_EQ (averageCountLimit (std::nan ("")), 1u);
}

// Amount 0 returns the wet sample untouched, bit for bit, whatever the detector has measured
// before (positive and negative amounts) and whatever it is fed.
TEST (DynamicsStage, AmountZeroLeavesTheWetSignalUntouched)
{
    const auto k = constants();
    DynamicsDetector<double> d;
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < 96000; ++i)
    {
        const double amount = i < 24000 ? 0.7 : (i < 48000 ? -0.7 : 0.0);
        const double a = u (rng), b = 0.5 * u (rng), x = 0.3 * u (rng), det = 2.0 * u (rng);
        const double y = d.process (k, a, b, amount, x, det);
        if (amount == 0.0)
        {
            ASSERT_EQ (y, a) << i;
            ASSERT_EQ (d.lastGain(), 1.0);
        }
    }
}

// Negative amounts: a jump in level pulls the gain down in the same sample; when the amount
// eases, the gain rises by the 1 ms smoothing, each step the last one times exp(-1/(0.001 dynamicsFs)).
TEST (DynamicsStage, NegativeDropsAtOnceAndRisesSmoothly)
{
    const auto k = constants();
    DynamicsDetector<double> d;
    int i = 0;
    for (; i < 24000; ++i)
        feed (d, k, 0.05, -1.0, i);
    const double before = d.lastGain();
    feed (d, k, 0.4, -1.0, i++);
    const double atJump = d.lastGain();
    for (int j = 0; j < 20; ++j)
        feed (d, k, 0.4, -1.0, i++);
    const double settled = d.lastGain();
    // 18 dB above the average peak level: about 0.75 x 18 dB of reduction, all of it at once.
    EXPECT_LT (atJump, before * 0.3);
    EXPECT_NEAR (atJump, settled, 0.02 * before);

    std::vector<double> g{d.lastGain()};
    for (int j = 0; j < 30; ++j)
    {
        feed (d, k, 0.4, -0.1, i++);
        g.push_back (d.lastGain());
    }
    const double s = std::exp (-1.0 / (0.001 * dynamicsFs));
    EXPECT_GT (g[1], g[0]);
    EXPECT_LT (g[1] - g[0], 0.05 * (g[30] - g[0]));
    for (size_t j = 1; j < 25; ++j)
        EXPECT_NEAR ((g[j + 1] - g[j]) / (g[j] - g[j - 1]), s, 2e-3) << j;
}

// While the dry signal stays below -60 dBFS nothing is measured: the gain settles on the
// value it had (the smoothing finishes its step) and stays there, while the wet plays on.
TEST (DynamicsStage, FreezesBelowMinus60dBFS)
{
    const auto k = constants();
    DynamicsDetector<double> d;
    std::mt19937 rng (9);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < 48000; ++i)
    {
        const double v = 0.3 * u (rng);
        d.process (k, v, v, 0.6, v, 0.5 * v);
    }
    // Dry at 1e-4: the presence envelope falls below 0.001 within half a second.
    for (int i = 0; i < 30000; ++i)
    {
        const double v = 0.3 * u (rng);
        d.process (k, v, 1e-4 * (i % 2 ? 1 : -1), 0.6, v, 0.5 * v);
    }
    const double frozen = d.lastGain();
    for (int i = 0; i < 48000; ++i)
    {
        const double v = 0.9 * u (rng);
        const double y = d.process (k, v, 1e-4 * (i % 2 ? 1 : -1), 0.6, 0.1 * v, v);
        ASSERT_NE (y, v);
    }
    EXPECT_NEAR (d.lastGain(), frozen, 1e-12);
}

// Both channels at once give, lane by lane, what one channel alone gives, bit for bit: with
// different signals, one lane present and the other below -60 dBFS, for every sign of amount.
TEST (DynamicsStage, TwoLanesEqualOneChannelEach)
{
    const auto k = constants();
    for (double amount : {0.6, -0.6, 0.0})
    {
        DynamicsDetector<Stereo> both;
        DynamicsDetector<double> left, right;
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        for (int i = 0; i < 60000; ++i)
        {
            const double quiet = i > 20000 ? 1e-4 : 0.2;
            const Stereo a{0.8 * u (rng), 0.3 * u (rng)}, b{0.5 * u (rng), quiet * u (rng)};
            const Stereo x{0.4 * u (rng), 0.2 * u (rng)}, d{u (rng), 0.6 * u (rng)};
            const Stereo y = both.process (k, a, b, amount, x, d);
            ASSERT_EQ (y[0], left.process (k, a[0], b[0], amount, x[0], d[0])) << i;
            ASSERT_EQ (y[1], right.process (k, a[1], b[1], amount, x[1], d[1])) << i;
        }
    }
}

// In the engine, turning dynamics off glides the amount down and then lands on exactly 0, so
// the stage ends up untouched (its gain 1) in both channels.
TEST (DynamicsStage, EngineAmountLandsOnZero)
{
    SaturationEngine e;
    auto s = test::settingsFor (tube, warm, 2);
    s.dynamics = 0.6f;
    e.setSettings (s);
    e.prepare (dynamicsFs, 480);
    const auto in = test::sine (48000, 220.0, dynamicsFs, 0.3);
    test::render (e, {in, in}, 480,
                  [&] (int offset)
                  {
                      if (offset == 9600)
                      {
                          s.dynamics = 0.0f;
                          e.setSettings (s);
                      }
                      if (offset == 4800)
                      {
                          EXPECT_NE (e.dynamicsLastGain (0), 1.0);
                      }
                  });
    EXPECT_EQ (e.dynamicsLastGain (0), 1.0);
    EXPECT_EQ (e.dynamicsLastGain (1), 1.0);
}
