// The quick design's shared point grid, its vector sums and its cheaper angles must not change
// what it designs: every coefficient against a straightforward evaluation of the same formulas,
// point by point, with the AVX-512 loops (where the CPU has them), the AVX2 ones and the portable
// ones.

#include "ReferenceMatchedDesign.h"
#include "design/Fft.h"
#include "design/NaturalDesignSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <tuple>
#include <vector>

using namespace oveq;

namespace
{
double difference (double a, double b, double scale)
{
    if (a == b || (std::isnan (a) && std::isnan (b)))
        return 0.0;
    return std::abs (a - b) / scale;
}

// Each coefficient against the largest of its kind in its section (the a's against 1 at least):
// a coefficient far smaller than the others (b2 = W - b0 of a flat section, say) is only as
// exact as the rounding of the larger values it is the difference of.
double worstDifference (const BiquadCascade& a, const BiquadCascade& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.count; ++i)
    {
        const auto &x = a.sections[i], &y = b.sections[i];
        const double bScale = std::max ({std::abs (y.b0), std::abs (y.b1), std::abs (y.b2),
                                         std::abs (x.b0), std::abs (x.b1), std::abs (x.b2)});
        const double aScale = std::max ({1.0, std::abs (y.a1), std::abs (y.a2)});
        for (auto [u, v, scale] : {std::tuple{x.b0, y.b0, bScale}, std::tuple{x.b1, y.b1, bScale},
                                   std::tuple{x.b2, y.b2, bScale}, std::tuple{x.a1, y.a1, aScale},
                                   std::tuple{x.a2, y.a2, aScale}})
            worst = std::max (worst, difference (u, v, scale));
    }
    return worst;
}

// The loops a design runs: AVX-512 where the CPU has it, AVX2, portable.
struct Loops
{
    const char* name;
    bool wide, wider;
};
constexpr Loops everyLoop[] = {
    {"AVX-512", true, true}, {"AVX2", true, false}, {"portable", false, false}};

// Runs f with the AVX-512 loops allowed or not, and allows them again.
template <typename F>
void withLoops (const Loops& loops, F&& f)
{
    allowWiderVectors (loops.wider);
    f();
    allowWiderVectors (true);
}

std::vector<NaturalDesignSpec> specTable()
{
    std::vector<NaturalDesignSpec> specs;
    const double freqs[] = {10.0,   20.0,    63.0,    250.0,   1000.0,  3150.0,
                            8000.0, 12500.0, 16000.0, 20000.0, 22000.0, 40000.0};
    // the usual design rates, whose points are built once, and two that are not
    const double rates[] = {64000.0,  88200.0,  96000.0,  128000.0, 176400.0,
                            192000.0, 384000.0, 768000.0, 100000.0, 61234.5};
    for (double fs : rates)
        for (double f : freqs)
        {
            for (int type : {bellType, lowShelfType, highShelfType, notchType})
                for (double q : {0.1, 0.707, 2.5, 18.0})
                    for (double gain : {-30.0, -6.0, -0.5, 0.0, 3.0, 30.0})
                        specs.push_back (naturalSpecForBand (type, 12, f, q, gain, fs));
            for (int type : {highCutType, lowCutType})
                for (int slope : {6, 12, 18, 24, 30, 36, 48, 60, 72, 84, 96})
                    for (double q : {0.1, 0.707, 5.0, 18.0})
                        specs.push_back (naturalSpecForBand (type, slope, f, q, 0.0, fs));
        }
    return specs;
}
} // namespace

// The poles within a few units in the last place of the library's exponential and cosine.
double worstPoleUlps (const BiquadCascade& got, const BiquadCascade& library)
{
    double worst = 0.0;
    for (int i = 0; i < got.count; ++i)
        for (auto [u, v] : {std::pair{got.sections[i].a1, library.sections[i].a1},
                            std::pair{got.sections[i].a2, library.sections[i].a2}})
            if (u != v)
                worst =
                    std::max (worst, std::abs (u - v) / (std::max (1.0, std::abs (v)) *
                                                         std::numeric_limits<double>::epsilon()));
    return worst;
}

// The zeros from the poles the design found: where the poles' sums with 1 nearly cancel (low
// frequencies at high rates), the zeros follow the poles' last bits, the plain evaluation's
// own as much as any other.
TEST (MatchedDesignEquality, QuickDesignsEqualThePointByPointEvaluation)
{
    for (const auto& spec : specTable())
    {
        const auto library = reference::designNaturalQuick (spec);
        const auto trace = [&spec] (const Loops& loops)
        {
            return testing::Message()
                   << "type " << spec.type << " slope " << spec.slopeDbPerOct << " f "
                   << spec.freqHz << " q " << spec.q << " gain " << spec.gainDb << " fs "
                   << spec.sampleRate << " " << loops.name;
        };
        for (int quality : {1, 2})
            for (const auto& loops : everyLoop)
                withLoops (loops,
                           [&]
                           {
                               const auto got =
                                   designNatural (spec, false, quality, {}, loops.wide);
                               ASSERT_EQ (got.count, library.count);
                               EXPECT_LE (worstPoleUlps (got, library), 4.0) << trace (loops);
                               const auto want = reference::designNaturalQuick (spec, &got);
                               EXPECT_LE (worstDifference (got, want), 1e-9) << trace (loops);
                           });

        // designMatchedSection on its own builds the same grid
        const auto p =
            makeAnalogBand (spec.type, spec.freqHz, spec.q, spec.gainDb, spec.slopeDbPerOct);
        BiquadCascade single;
        single.count = p.count;
        for (int i = 0; i < p.count; ++i)
            single.sections[i] = designMatchedSection (p.sections[i], spec.sampleRate);
        EXPECT_LE (worstDifference (single, reference::designNaturalQuick (spec, &single)), 1e-9);
    }
}

// Sections whose analog divisor vanishes at a sample point, or with a NaN or a huge
// coefficient, take the plain division's special cases and must still get the same design.
TEST (MatchedDesignEquality, SpecialDivisionsMatch)
{
    // at 96 kHz and 100 kHz this pole frequency lands exactly on the fit's centre point
    const double w = 1007.0;
    AnalogSection undamped;
    undamped.num[0] = 1.0;
    undamped.num[1] = 0.5 * w;
    undamped.num[2] = w * w;
    undamped.den[0] = 1.0;
    undamped.den[1] = 0.0;
    undamped.den[2] = w * w;
    AnalogSection integrator = undamped; // pole pair at s = 0: the divisor is 0 at theta = 0
    integrator.den[2] = 0.0;
    AnalogSection notANumber = undamped;
    notANumber.num[1] = std::nan ("");
    AnalogSection huge = undamped;
    huge.den[1] = 1e-3 * w;
    huge.den[2] = 1e151;
    for (const auto& s : {undamped, integrator, notANumber, huge})
        for (double fs : {96000.0, 100000.0})
        {
            BiquadCascade got, want;
            got.count = want.count = 1;
            got.sections[0] = designMatchedSection (s, fs);
            want.sections[0] = reference::designMatchedSection (s, fs, &got.sections[0]);
            EXPECT_LE (worstDifference (got, want), 1e-9) << fs;
        }
}

// The designs' form of |1 + a1 z^-1 + a2 z^-2|^2: the complex product where that is well
// conditioned, and its own steps in extended precision everywhere. With poles near z = 1 at low
// angles the value is tiny, and the form must keep its relative precision there (the double
// complex product keeps only its absolute precision, about 1e-7 relative at worst here).
TEST (MatchedDesignEquality, PoleNormKeepsItsPrecisionNearZEqualsOne)
{
    if (std::numeric_limits<long double>::digits <= std::numeric_limits<double>::digits)
        GTEST_SKIP() << "no extended precision here";
    using X = long double;
    double worstIdentity = 0.0, worstPrecision = 0.0;
    for (double fs : {64000.0, 192000.0, 768000.0})
        for (double f : {10.0, 20.0, 250.0, 4000.0, 20000.0})
            for (double q : {0.5, 0.707, 5.1, 18.0})
            {
                const auto p = makeAnalogBand (bellType, f, q, 6.0, 12);
                const auto b = designMatchedSection (p.sections[0], fs);
                const X a1 = b.a1, a2 = b.a2;
                const double thetaP = 2.0 * std::numbers::pi * f / fs;
                for (double r = 0.01; r < 100.0; r *= 1.07)
                {
                    const double theta = std::min (thetaP * r, 3.1);
                    const double got = reference::poleNorm (b.a1, b.a2, theta);

                    const std::complex<X> z = std::polar ((X) 1, -(X) theta);
                    const X product = std::norm ((X) 1 + a1 * z + a2 * z * z);
                    if (product > 1e-6L)
                        worstIdentity =
                            std::max (worstIdentity, (double) (std::abs (got - product) / product));

                    const X sn = std::sin ((X) theta / 2), phi = sn * sn, psi = 4 * phi * (1 - phi);
                    const X re = (1 + a1 + a2) - 2 * (a1 * phi + a2 * psi);
                    const X t = (a1 + 2 * a2) - 4 * a2 * phi;
                    const X form = re * re + psi * t * t;
                    worstPrecision =
                        std::max (worstPrecision, (double) (std::abs (got - form) / form));
                }
            }
    EXPECT_LE (worstIdentity, 1e-13);
    EXPECT_LE (worstPrecision, 1e-13);
}
