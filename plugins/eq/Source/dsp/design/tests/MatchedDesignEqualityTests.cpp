// The shared point grid of the quick design must not change what it designs: every coefficient
// against a straightforward evaluation of the same formulas, point by point.

#include "ReferenceMatchedDesign.h"
#include "design/NaturalDesignSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace oveq;

namespace
{
double relativeDifference (double a, double b)
{
    if (a == b || (std::isnan (a) && std::isnan (b)))
        return 0.0;
    return std::abs (a - b) / std::max (std::abs (a), std::abs (b));
}

double worstDifference (const BiquadCascade& a, const BiquadCascade& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.count; ++i)
    {
        const auto &x = a.sections[i], &y = b.sections[i];
        for (auto [u, v] : {std::pair{x.b0, y.b0}, std::pair{x.b1, y.b1}, std::pair{x.b2, y.b2},
                            std::pair{x.a1, y.a1}, std::pair{x.a2, y.a2}})
            worst = std::max (worst, relativeDifference (u, v));
    }
    return worst;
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

TEST (MatchedDesignEquality, QuickDesignsEqualThePointByPointEvaluation)
{
    for (const auto& spec : specTable())
    {
        const auto want = reference::designNaturalQuick (spec);
        for (int quality : {1, 2})
        {
            const auto got = designNatural (spec, false, quality);
            ASSERT_EQ (got.count, want.count);
            const double d = worstDifference (got, want);
            EXPECT_LE (d, 1e-9) << "type " << spec.type << " slope " << spec.slopeDbPerOct << " f "
                                << spec.freqHz << " q " << spec.q << " gain " << spec.gainDb
                                << " fs " << spec.sampleRate;
        }

        // designMatchedSection on its own builds the same grid
        const auto p =
            makeAnalogBand (spec.type, spec.freqHz, spec.q, spec.gainDb, spec.slopeDbPerOct);
        BiquadCascade single;
        single.count = p.count;
        for (int i = 0; i < p.count; ++i)
            single.sections[i] = designMatchedSection (p.sections[i], spec.sampleRate);
        EXPECT_LE (worstDifference (single, want), 1e-9);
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
            want.sections[0] = reference::designMatchedSection (s, fs);
            EXPECT_LE (worstDifference (got, want), 1e-9) << fs;
        }
}
