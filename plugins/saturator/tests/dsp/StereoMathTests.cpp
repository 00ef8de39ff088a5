// The engine's own tanh, exp, log and ln cosh against the standard library, and the two-lane
// forms against the one-value forms.

#include "StereoMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace ovsat;

namespace
{
// Measures the engine's maths functions against references at random points, then near zero and at
// special inputs. Errors are counted in steps between neighbouring doubles, relative to the result
// or, for ln cosh, to at least 1. The two-lane forms must match the one-value forms bit for bit,
// apart from the sign of zero.
double ulps (double a, double b)
{
    // Equal infinities must leave here, since their difference and their spacing are both NaN.
    if (a == b)
        return 0.0;
    const double step = std::nextafter (std::abs (b), INFINITY) - std::abs (b);
    return std::abs (a - b) / step;
}
// Error in steps of the spacing of doubles at max(1, |b|).
double absoluteUlps (double a, double b)
{
    // For b = 0.001 the unit is the spacing at 1, about 2.2e-16, not the much finer spacing at
    // 0.001.
    const double scale = std::max (1.0, std::abs (b));
    return std::abs (a - b) / (std::nextafter (scale, INFINITY) - scale);
}
} // namespace

TEST (StereoMath, AgainstTheStandardLibrary)
{
    struct Row
    {
        const char* name;
        std::function<double (double)> mine, reference;
        std::function<Stereo (Stereo)> lanes;
        double lo, hi, maxUlps;
        bool absolute = false; // ln cosh: absolute error against ulp of max(1, |y|)
    };
    // Avoids cosh, which overflows past about 710. Near 0 the two ln 2 terms cancel, so the
    // reference itself is only good in absolute terms.
    auto logCoshReference = [] (double x)
    { return std::abs (x) + std::log1p (std::exp (-2.0 * std::abs (x))) - std::log (2.0); };
    const Row rows[] = {
        {"tanh", [] (double x) { return fastTanh (x); }, [] (double x) { return std::tanh (x); },
         [] (Stereo x) { return fastTanh (x); }, -30.0, 30.0, 4.0},
        {"exp", [] (double x) { return fastExp (x); }, [] (double x) { return std::exp (x); },
         [] (Stereo x) { return fastExp (x); }, -700.0, 700.0, 3.0},
        {"log", [] (double x) { return fastLog (x); }, [] (double x) { return std::log (x); },
         [] (Stereo x) { return fastLog (x); }, 1e-300, 1e300, 4.0},
        {"log near 1", [] (double x) { return fastLog (x); },
         [] (double x) { return std::log (x); }, [] (Stereo x) { return fastLog (x); }, 0.5, 2.0,
         4.0},
        {"logCosh", [] (double x) { return fastLogCosh (x); }, logCoshReference,
         [] (Stereo x) { return fastLogCosh (x); }, -300.0, 300.0, 4.0, true},
        {"logCosh small", [] (double x) { return fastLogCosh (x); }, logCoshReference,
         [] (Stereo x) { return fastLogCosh (x); }, -2.0, 2.0, 4.0, true},
    };
    std::mt19937_64 rng (3);
    for (const auto& r : rows)
    {
        // The wide log row is drawn evenly in the exponent; a plain uniform draw would almost
        // never fall below 1e290. Its hi / lo overflows to infinity, which still passes the test.
        const bool logScale = r.lo > 0.0 && r.hi / r.lo > 1e6;
        std::uniform_real_distribution<double> u (logScale ? std::log (r.lo) : r.lo,
                                                  logScale ? std::log (r.hi) : r.hi);
        double worst = 0.0;
        for (int i = 0; i < 200000; ++i)
        {
            const double x = logScale ? std::exp (u (rng)) : u (rng);
            const double y = r.mine (x), ref = r.reference (x);
            // std::max keeps worst when the error is NaN; a NaN result fails the equality check
            // below instead.
            worst = std::max (worst, r.absolute ? absoluteUlps (y, ref) : ulps (y, ref));
            const Stereo both = r.lanes (Stereo{x, -x});
            ASSERT_EQ (both[0], y) << r.name << " " << x;
            // The second lane holds -x, outside the domain of the log rows, so it is compared only
            // where the range includes negatives.
            if (r.lo < 0.0)
            {
                ASSERT_EQ (both[1], r.mine (-x)) << r.name << " " << x;
            }
        }
        EXPECT_LE (worst, r.maxUlps) << r.name;
    }
}

// Away from the region where ln cosh(u) ~ u^2 / 2 loses relative precision in either form,
// absolute agreement is what the anti-aliasing needs: the integral is differenced.
TEST (StereoMath, LogCoshAbsoluteErrorNearZero)
{
    // The next series term, x^6 / 45, is about 2e-20 at 1e-3, far below the tolerance.
    for (double x = -1e-3; x <= 1e-3; x += 1.37e-6)
        EXPECT_NEAR (fastLogCosh (x), x * x / 2 - x * x * x * x / 12, 3e-16);
}

TEST (StereoMath, SpecialValues)
{
    EXPECT_TRUE (std::isnan (fastTanh (std::nan (""))));
    EXPECT_EQ (fastTanh (INFINITY), 1.0);
    EXPECT_EQ (fastTanh (-INFINITY), -1.0);
    EXPECT_EQ (fastTanh (0.0), 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the sign survived.
    EXPECT_TRUE (std::signbit (fastTanh (-0.0)));
    EXPECT_EQ (fastLog (1.0), 0.0);
    EXPECT_EQ (fastExp (0.0), 1.0);
    EXPECT_EQ (fastLogCosh (0.0), 0.0);
    EXPECT_NEAR (fastLogCosh (1e6), 1e6 - std::log (2.0), 1e-9);
}
