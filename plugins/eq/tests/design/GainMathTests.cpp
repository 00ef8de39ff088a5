#include "design/GainMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace oveq;

namespace
{
#if OVEQ_WIDE
OVEQ_WIDE_TARGET void wideExp (const double* x, double* y) noexcept
{
    _mm256_storeu_pd (y, expGain4 (_mm256_loadu_pd (x)));
}
OVEQ_WIDE_TARGET void wideLog (const double* x, double* y) noexcept
{
    _mm256_storeu_pd (y, logGain4 (_mm256_loadu_pd (x)));
}
OVEQ_WIDE_TARGET void wideClampedPower (const ClampedPowerLaw& law, const double* x,
                                        double* y) noexcept
{
    _mm256_storeu_pd (y, clampedPower4 (law, _mm256_loadu_pd (x)));
}
#endif

// Both lanes differ, so a lane mix-up in the table look-ups shows.
template <typename Fn, typename Ref>
double worstRelativeError (double lo, double hi, bool logScale, Fn fn, Ref ref)
{
    std::mt19937_64 rng (7);
    std::uniform_real_distribution<double> d (lo, hi);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        double a = d (rng), b = d (rng);
        if (logScale)
        {
            a = std::exp (a);
            b = std::exp (b);
        }
        const Stereo y = fn (stereo (a, b));
        for (const auto& [x, got] : {std::pair{a, lane0 (y)}, std::pair{b, lane1 (y)}})
        {
            const double want = ref (x);
            worst = std::max (worst, std::abs (got - want) / std::max (std::abs (want), 1.0));
        }
    }
    return worst;
}
} // namespace

// e^x against the library over the range gain laws use and out to the clamp; the bound is a
// few units in the last place relative to the result.
TEST (GainMath, ExponentialMatchesTheLibrary)
{
    const auto rel = [] (double lo, double hi)
    {
        std::mt19937_64 rng (3);
        std::uniform_real_distribution<double> d (lo, hi);
        double worst = 0.0;
        for (int i = 0; i < 200000; ++i)
        {
            const double a = d (rng), b = d (rng);
            const Stereo y = expGain (stereo (a, b));
            worst = std::max (worst, std::abs (lane0 (y) / std::exp (a) - 1.0));
            worst = std::max (worst, std::abs (lane1 (y) / std::exp (b) - 1.0));
        }
        return worst;
    };
    EXPECT_LE (rel (-6.0, 6.0), 5.0e-16);
    EXPECT_LE (rel (-700.0, 700.0), 5.0e-16);
    EXPECT_EQ (lane0 (expGain (broadcast (0.0))), 1.0);
    // beyond the clamp the result stays finite and positive
    EXPECT_EQ (lane0 (expGain (broadcast (-1000.0))), lane0 (expGain (broadcast (-700.0))));
    EXPECT_GT (lane0 (expGain (broadcast (-1000.0))), 0.0);
    EXPECT_TRUE (std::isfinite (lane1 (expGain (stereo (0.0, 1000.0)))));
}

// ln x against the library for envelopes from -180 dB up and for the whole normal range; the
// error is absolute (a gain law multiplies it by a slope of at most 1).
TEST (GainMath, LogarithmMatchesTheLibrary)
{
    const auto lib = [] (double x) { return std::log (x); };
    EXPECT_LE (worstRelativeError (std::log (1.0e-9), std::log (4.0), true, logGain, lib), 1.0e-15);
    EXPECT_LE (worstRelativeError (-700.0, 700.0, true, logGain, lib), 1.0e-15);
    // exactly at the table's step edges
    for (int j = 0; j <= 64; ++j)
    {
        const double x = 1.0 + j / 64.0;
        EXPECT_NEAR (lane0 (logGain (broadcast (x))), std::log (x), 1.0e-15) << x;
        EXPECT_NEAR (lane1 (logGain (stereo (0.5, x * 0.25))), std::log (x * 0.25), 1.0e-15) << x;
    }
}

// The AVX2/FMA versions against the library, four different values per call.
TEST (GainMath, WideVersionsMatchTheLibrary)
{
#if OVEQ_WIDE
    if (!wideVectors())
        GTEST_SKIP() << "no AVX2/FMA on this CPU";
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> exponent (-700.0, 700.0), level (std::log (1.0e-9), 2.0);
    double worstExp = 0.0, worstLog = 0.0;
    for (int i = 0; i < 50000; ++i)
    {
        double x[4], y[4], e[4], l[4];
        for (int k = 0; k < 4; ++k)
        {
            x[k] = k < 2 ? exponent (rng) : exponent (rng) / 100.0;
            e[k] = std::exp (k % 2 == 0 ? level (rng) : exponent (rng));
        }
        wideExp (x, y);
        wideLog (e, l);
        for (int k = 0; k < 4; ++k)
        {
            worstExp = std::max (worstExp, std::abs (y[k] / std::exp (x[k]) - 1.0));
            const double want = std::log (e[k]);
            worstLog =
                std::max (worstLog, std::abs (l[k] - want) / std::max (1.0, std::abs (want)));
        }
    }
    EXPECT_LE (worstExp, 5.0e-16);
    EXPECT_LE (worstLog, 1.0e-15);
#else
    GTEST_SKIP() << "no wide build";
#endif
}

// The clamped power law against c (clamp (x / x0, 1, 10^1.2))^p from the library, for slopes
// across the range's span, below, inside and above the 24 dB window, and at the table's step
// edges; the wide version gets four different values per call.
TEST (GainMath, ClampedPowerMatchesTheLibrary)
{
    struct Law
    {
        double x0, p, c;
    };
    const Law laws[] = {{0.0316, -0.25, 1.58}, {1.0e-6, -1.0, 1.0}, {0.5, 1.0, 0.25},
                        {0.001, 0.37, 3.0},    {0.2, 0.0, 0.7},     {3.0, -0.61, 1.0e-3}};
    const double top = std::pow (10.0, 1.2);
    // one table remade law after law, as a band's is when its settings change
    ClampedPowerLaw table;
    for (const auto& law : laws)
    {
        table.make (law.x0, law.p, law.c);
        const auto want = [&] (double x)
        { return law.c * std::pow (std::clamp (x / law.x0, 1.0, top), law.p); };
        std::vector<double> xs;
        std::mt19937_64 rng (5);
        std::uniform_real_distribution<double> db (-40.0, 64.0);
        for (int i = 0; i < 20000; ++i)
            xs.push_back (law.x0 * std::pow (10.0, db (rng) / 20.0));
        for (int e = 0; e < 4; ++e)
            for (int j = 0; j <= 64; ++j)
                xs.push_back (law.x0 * std::ldexp (1.0 + j / 64.0, e));
        xs.push_back (0.0);
        xs.push_back (law.x0 * top);

        double worst = 0.0, worstWide = 0.0;
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
        {
            const Stereo y = clampedPower (table, stereo (xs[i], xs[i + 1]));
            worst = std::max (worst, std::abs (lane0 (y) / want (xs[i]) - 1.0));
            worst = std::max (worst, std::abs (lane1 (y) / want (xs[i + 1]) - 1.0));
        }
#if OVEQ_WIDE
        if (wideVectors())
            for (size_t i = 0; i + 3 < xs.size(); i += 4)
            {
                double y[4];
                wideClampedPower (table, xs.data() + i, y);
                for (int k = 0; k < 4; ++k)
                    worstWide =
                        std::max (worstWide, std::abs (y[k] / want (xs[i + (size_t) k]) - 1.0));
            }
#endif
        EXPECT_LE (worst, 1.0e-12) << law.x0 << " " << law.p;
        EXPECT_LE (worstWide, 1.0e-12) << law.x0 << " " << law.p;
        // at and below the threshold, and for NaN, exactly c
        for (double x : {law.x0, 0.5 * law.x0, 0.0, std::nan ("")})
        {
            EXPECT_EQ (lane1 (clampedPower (table, stereo (2.0 * law.x0, x))), law.c) << x;
#if OVEQ_WIDE
            if (wideVectors())
            {
                const double four[4] = {2.0 * law.x0, x, 3.0 * law.x0, x};
                double y[4];
                wideClampedPower (table, four, y);
                EXPECT_EQ (y[1], law.c) << x;
                EXPECT_EQ (y[3], law.c) << x;
            }
#endif
        }
    }
}
