#include "design/Fft.h"
#include "design/Stereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace oveq;

// The vector exponential and logarithm against the library's, over the ranges the gains use
// and the whole range, with every count of values (the wide loop's groups and the tails), wide
// and portable.
TEST (StereoMath, ExponentialAndLogarithmMatchTheLibrary)
{
    std::vector<double> x;
    for (int i = 0; i <= 4000; ++i)
        x.push_back (-30.0 + 60.0 * i / 4000.0);
    for (int i = 0; i <= 1000; ++i)
        x.push_back (-708.0 + 1417.0 * i / 1000.0);

    for (const bool wide : {true, false})
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, (int) x.size()})
        {
            std::vector<double> y ((size_t) n);
            expMany (x.data(), y.data(), n, wide && wideVectors());
            for (int i = 0; i < n; ++i)
            {
                const double want = std::exp (x[(size_t) i]);
                ASSERT_NEAR (y[(size_t) i], want, 4e-16 * want) << wide << " " << n << " " << i;
            }
        }

    // A value's result does not depend on where a call starts or ends (callers split blocks
    // anywhere): every split of a run gives the whole run's results bit for bit.
    for (const bool wide : {true, false})
    {
        const int n = 23;
        std::vector<double> whole ((size_t) n), split ((size_t) n);
        expMany (x.data() + 4100, whole.data(), n, wide && wideVectors());
        for (int cut = 1; cut < n; ++cut)
        {
            expMany (x.data() + 4100, split.data(), cut, wide && wideVectors());
            expMany (x.data() + 4100 + cut, split.data() + cut, n - cut, wide && wideVectors());
            EXPECT_EQ (split, whole) << wide << " cut at " << cut;
        }
    }

    // In place, as the dynamic bands call it.
    std::vector<double> y (x.begin(), x.begin() + 13);
    expMany (y.data(), y.data(), 13, true);
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (y[(size_t) i], std::exp (x[(size_t) i]), 4e-16 * std::exp (x[(size_t) i]));

    for (double v : {1e-9, 1e-3, 0.5, 0.70710678, 1.0, 1.41421357, 2.0, 10.0, 1e6})
    {
        const Stereo l = logStereo (stereo (v, 1.0 / v));
        EXPECT_NEAR (lane0 (l), std::log (v), 4e-16 * std::max (1.0, std::abs (std::log (v)))) << v;
        EXPECT_NEAR (lane1 (l), std::log (1.0 / v), 4e-16 * std::max (1.0, std::abs (std::log (v))))
            << v;
    }
}

// The sine and cosine kernels, and the reduced cosine the Natural design's poles use, against
// the library's: within a unit in the last place (of 1 where the value is smaller).
TEST (StereoMath, SineAndCosineMatchTheLibrary)
{
    const double eps = std::numeric_limits<double>::epsilon();
    const auto ulps = [eps] (double got, double want) // of 1 below 1
    { return std::abs (got - want) / (std::max (1.0, std::abs (want)) * eps); };
    double worstKernel = 0.0, worstCos = 0.0;
    for (int i = -2000; i <= 2000; ++i)
    {
        const double y = 0.7853981633974483 * i / 2000.0;
        Stereo s, c;
        sinCosQuarter (stereo (y, -y), s, c);
        worstKernel =
            std::max ({worstKernel, ulps (lane0 (s), std::sin (y)), ulps (lane1 (s), std::sin (-y)),
                       ulps (lane0 (c), std::cos (y)), ulps (lane1 (c), std::cos (y))});
    }
    for (int i = 0; i <= 20000; ++i)
    {
        const double x = 12.0 * i / 20000.0, far = 1000.0 + 0.37 * i;
        const Stereo c = cosStereo (stereo (x, far));
        worstCos =
            std::max ({worstCos, ulps (lane0 (c), std::cos (x)), ulps (lane1 (c), std::cos (far))});
    }
    EXPECT_LE (worstKernel, 1.0);
    EXPECT_LE (worstCos, 1.0);
}
