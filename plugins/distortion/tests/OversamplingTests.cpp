/*
 * Checks the half-band up and down sampling: plan tables, ring sizes, filter design, the
 * fixed-length kernels and the total delay. UpDown joins one interpolator and one decimator over
 * the same plan: a base-rate pair enters the history, becomes factor pairs in block, and the
 * decimator turns these back into one pair. One output is read for each input, so an output index
 * in the impulse test is the delay itself. The design and kernel tests call the functions
 * directly, without a slot.
 */
#include "dsp/Oversampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace ovx;

using std::numbers::pi;

// The smallest s with 2^s at or above f, which is the plan's index in the table: 1 gives 0, 3
// gives 2 and 32 gives 5.
int log2Of (int f)
{
    int s = 0;
    while ((1 << s) < f)
        ++s;
    return s;
}

/** Both directions of one slot, planned up to maxFactor, run at `factor`. */
struct UpDown
{
    PlanTable plans;
    HalfbandInterpolator up;
    HalfbandDecimator down;
    std::vector<Pair> block;

    explicit UpDown (int factor, int maxFactor = 32)
    {
        designOversamplingPlans (plans, maxFactor);
        // Ring lengths follow maxFactor, not the factor run, and the rings are allocated before a
        // plan is set.
        const auto lengths = ringLengthsFor (plans, maxFactor);
        up.allocate (lengths);
        down.allocate (lengths);
        up.setPlan (plans[(size_t) log2Of (factor)]);
        down.setPlan (plans[(size_t) log2Of (factor)]);
        block.resize ((size_t) factor);
    }

    /** The top-rate pairs of one input. */
    const std::vector<Pair>& upOnly (Pair x)
    {
        // The input goes in first so that it is the newest pair in the window. The returned
        // reference is to block, which the next call overwrites.
        up.history.push (x);
        up.run (up.history.window(), block.data());
        return block;
    }

    Pair both (Pair x)
    {
        upOnly (x);
        return down.run (block.data());
    }
};

/** |H(f)| of a half-band stage, f in cycles per sample of its upper rate. */
double stageMagnitude (const HalfbandStage& s, double f)
{
    // The taps run from the outermost inwards and each counts twice, by symmetry. Their distances
    // from the centre are odd, so at f = 0.25 the cosines vanish and the centre tap alone remains.
    double h = s.centre;
    for (int i = 0; i < s.halfLength; ++i)
        h += 2.0 * s.taps[(size_t) i] * std::cos (2.0 * pi * f * (2 * s.halfLength - (2 * i + 1)));
    return std::abs (h);
}

// The factor rule's plans: any other residual or offset would move the signal when the factor
// changes.
TEST (Oversampling, PlansMatchTheTable)
{
    struct Row
    {
        int factor, stages, residual, offset;
    };
    // The budget of 48 is half the 96-sample round trip. At factor 1, with no stages, the residual
    // is all of it. Above that the offset is half the residual rounded down: 27 gives 13.
    const Row rows[] = {{1, 0, 48, 0}, {2, 1, 13, 6},  {4, 2, 11, 5},
                        {8, 3, 13, 6}, {16, 4, 17, 8}, {32, 5, 27, 13}};
    for (const auto& r : rows)
    {
        const auto plan = designPlan (r.factor);
        EXPECT_EQ (plan.factor, r.factor);
        EXPECT_EQ (plan.stageCount, r.stages) << "factor " << r.factor;
        EXPECT_EQ (plan.budget, 48);
        EXPECT_EQ (plan.residual, r.residual) << "factor " << r.factor;
        EXPECT_EQ (plan.offset, r.offset) << "factor " << r.factor;
    }
    // Between powers of two the next one up; never beyond 128x.
    EXPECT_EQ (designPlan (3).factor, 4);
    EXPECT_EQ (designPlan (0).factor, 1);
    EXPECT_EQ (designPlan (1000).factor, 128);
    EXPECT_EQ (designPlan (1000).stageCount, 7);

    PlanTable plans;
    designOversamplingPlans (plans, 32);
    // Indexes are base-2 logarithms, so entry 5 is 32x and entry 6 would be 64x.
    EXPECT_EQ (plans[5].factor, 32);
    EXPECT_EQ (plans[6].stageCount, 0) << "plans above maxFactor stay undesigned";
}

TEST (Oversampling, RingLengthsForMaxFactor32)
{
    PlanTable plans;
    designOversamplingPlans (plans, 32);
    const auto r = ringLengthsFor (plans, 32);
    EXPECT_EQ (r.history, 114);
    // Exact lengths, so a changed tap count or offset shows up here. Stages 6 and 7 belong to 64x
    // and 128x, which this table leaves undesigned, and stay at one or two entries.
    const int interp[] = {23, 20, 26, 37, 1, 1}; // stages 2 ... 7
    const int a[] = {84, 16, 12, 14, 18, 2, 2};  // stages 1 ... 7
    const int b[] = {90, 21, 16, 18, 21, 1, 1};
    for (int j = 2; j <= 7; ++j)
        EXPECT_EQ (r.interpolator[(size_t) j], interp[j - 2]) << "interpolator stage " << j;
    for (int i = 1; i <= 7; ++i)
    {
        EXPECT_EQ (r.decimatorA[(size_t) i], a[i - 1]) << "decimator A stage " << i;
        EXPECT_EQ (r.decimatorB[(size_t) i], b[i - 1]) << "decimator B stage " << i;
    }
    // Room for the current pair and the 48 before it, the factor-1 residual.
    EXPECT_EQ (r.factorOne, 49);
}

// Each stage against Kaiser's design rule: attenuation A = beta / 0.1102 + 8.7 dB outside a
// transition band of width (A - 7.95) / (2.285 (N - 1)) around a quarter of its rate, the same
// ripple inside (the rule is empirical: within 8 dB), unit gain at DC, a centre tap near 1/2.
TEST (Oversampling, StagesMeetTheKaiserDesign)
{
    const auto first = designHalfbandStage (stageHalfLength (1), stageBeta (1));
    EXPECT_EQ (4 * first.halfLength + 1, 169);

    for (int k = 1; k <= maxStages; ++k)
    {
        const auto s = designHalfbandStage (stageHalfLength (k), stageBeta (k));
        double sum = s.centre;
        for (int i = 0; i < s.halfLength; ++i)
            sum += 2.0 * s.taps[(size_t) i];
        EXPECT_NEAR (sum, 1.0, 1.0e-14) << "stage " << k;
        EXPECT_NEAR (s.centre, 0.5, 1.0e-3) << "stage " << k;

        const double attenuation = stageBeta (k) / 0.1102 + 8.7;
        // N - 1 is 4 * halfLength, and the division by 2 pi turns radians per sample into the
        // cycles used by stageMagnitude.
        const double width = (attenuation - 7.95) / (2.285 * 4 * s.halfLength) / (2.0 * pi);
        // Allows 8 dB less than the rule promises. A beta of 11, for example, means 108.5 dB and a
        // ripple limit of 9.4e-6.
        const double ripple = std::pow (10.0, -(attenuation - 8.0) / 20.0);
        double worstStop = 0.0, worstPass = 0.0;
        for (int i = 0; i <= 2000; ++i)
        {
            const double f = 0.5 * i / 2000.0;
            const double m = stageMagnitude (s, f);
            // The band edge lies half a width from 0.25; 0.6 leaves a tenth of the width as slack.
            if (f >= 0.25 + 0.6 * width)
                worstStop = std::max (worstStop, m);
            if (f <= 0.25 - 0.6 * width)
                worstPass = std::max (worstPass, std::abs (m - 1.0));
        }
        EXPECT_LT (worstStop, ripple) << "stage " << k << " stop band";
        EXPECT_LT (worstPass, ripple) << "stage " << k << " pass band";
    }
}

// The fixed-length kernels must be drop-in replacements for the generic one.
TEST (Oversampling, FixedKernelsEqualTheGenericOneBitForBit)
{
    std::mt19937 rng (29);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const auto randomPair = [&] { return Pair::of (uniform (rng), uniform (rng)); };
    // Comparison with == takes 0.0 and -0.0 as equal, so the sign bit of the left lane is compared
    // too.
    const auto same = [] (const Pair& a, const Pair& b)
    {
        return a.left() == b.left() && a.right() == b.right() &&
               std::signbit (a.left()) == std::signbit (b.left());
    };

    struct Variant
    {
        int v;
        // Index 0 holds the kernel run without an offset and index 1 the top-stage one. A template
        // length of 0 selects the generic kernel, which has to take its length from the stage.
        InterpolateKernel upFixed[2], upGeneric[2];
        DecimateKernel downFixed[2], downGeneric[2];
    };
    const Variant variants[] = {
        {4,
         {&interpolateStage<4, false>, &interpolateStage<4, true>},
         {&interpolateStage<0, false>, &interpolateStage<0, true>},
         {&decimateStage<4, false>, &decimateStage<4, true>},
         {&decimateStage<0, false>, &decimateStage<0, true>}},
        {5,
         {&interpolateStage<5, false>, &interpolateStage<5, true>},
         {&interpolateStage<0, false>, &interpolateStage<0, true>},
         {&decimateStage<5, false>, &decimateStage<5, true>},
         {&decimateStage<0, false>, &decimateStage<0, true>}},
        {8,
         {&interpolateStage<8, false>, &interpolateStage<8, true>},
         {&interpolateStage<0, false>, &interpolateStage<0, true>},
         {&decimateStage<8, false>, &decimateStage<8, true>},
         {&decimateStage<0, false>, &decimateStage<0, true>}},
    };

    for (const auto& variant : variants)
        for (int top = 0; top < 2; ++top)
        {
            auto stage = designHalfbandStage (variant.v, 11.0);
            for (int i = 0; i < variant.v; ++i)
                stage.taps[(size_t) i] *= 1.0 + 0.1 * uniform (rng); // any taps, not just these
            // Only the top-stage kernels get an offset; 13 is the one in the 32x plan.
            const int offset = top ? 13 : 0;
            const int count = 16;

            std::vector<Pair> window ((size_t) (count + offset + 2 * variant.v + 1));
            for (auto& p : window)
                p = randomPair();
            std::vector<Pair> fixed ((size_t) (2 * count)), generic ((size_t) (2 * count));
            variant.upFixed[top](stage, window.data(), count, offset, fixed.data());
            variant.upGeneric[top](stage, window.data(), count, offset, generic.data());
            for (size_t i = 0; i < fixed.size(); ++i)
                ASSERT_TRUE (same (fixed[i], generic[i]))
                    << "interpolate v " << variant.v << " top " << top << " output " << i;

            // Each kernel gets its own pair of rings with the same contents, so neither run can
            // disturb the other.
            HistoryRing a1, b1, a2, b2;
            const int length = 2 * variant.v + offset + 1;
            for (auto* ring : {&a1, &b1, &a2, &b2})
                ring->allocate (length);
            // Fills the rings completely, so the first outputs mix random history instead of
            // zeros.
            for (int i = 0; i < length; ++i)
            {
                const Pair pa = randomPair(), pb = randomPair();
                a1.push (pa);
                a2.push (pa);
                b1.push (pb);
                b2.push (pb);
            }
            std::vector<Pair> in ((size_t) (2 * count));
            for (auto& p : in)
                p = randomPair();
            std::vector<Pair> outFixed ((size_t) count), outGeneric ((size_t) count);
            variant.downFixed[top](stage, a1, b1, in.data(), count, offset, outFixed.data());
            variant.downGeneric[top](stage, a2, b2, in.data(), count, offset, outGeneric.data());
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE (same (outFixed[(size_t) i], outGeneric[(size_t) i]))
                    << "decimate v " << variant.v << " top " << top << " output " << i;
        }
}

// Up and down together delay by exactly 96 base samples at every factor, at unit gain; the
// interpolator alone reconstructs the band-limited signal 48 base samples late at its top rate.
TEST (Oversampling, EveryFactorDelaysByExactly96)
{
    constexpr double rate = 48000.0;
    for (int factor : {1, 2, 4, 8, 16, 32})
    {
        SCOPED_TRACE ("factor " + std::to_string (factor));

        // An impulse: a pure delay at factor 1, else a linear-phase response centred on 96.
        {
            UpDown path (factor);
            std::vector<double> left (400), right (400);
            for (int n = 0; n < 400; ++n)
            {
                const auto y = path.both (n == 0 ? Pair::of (1.0, -0.5) : Pair::zero());
                left[(size_t) n] = y.left();
                right[(size_t) n] = y.right();
            }
            int peak = 0;
            for (int n = 0; n < 400; ++n)
                if (std::abs (left[(size_t) n]) > std::abs (left[(size_t) peak]))
                    peak = n;
            EXPECT_EQ (peak, 96);
            if (factor == 1)
            {
                // With no filter stages the samples are only delayed, so the comparison is exact.
                for (int n = 0; n < 400; ++n)
                {
                    ASSERT_EQ (left[(size_t) n], n == 96 ? 1.0 : 0.0) << "sample " << n;
                    ASSERT_EQ (right[(size_t) n], n == 96 ? -0.5 : 0.0) << "sample " << n;
                }
            }
            else
            {
                for (int k = 1; k <= 96; ++k)
                    ASSERT_NEAR (left[(size_t) (96 + k)], left[(size_t) (96 - k)], 1.0e-12)
                        << "asymmetric at " << k;
                for (int n = 0; n < 400; ++n)
                    ASSERT_NEAR (right[(size_t) n], -0.5 * left[(size_t) n], 1.0e-15);
            }
        }

        // DC and band-limited sines (1 and 18 kHz at 48 kHz).
        for (double freq : {0.0, 1000.0, 18000.0})
        {
            UpDown path (factor);
            const double w = 2.0 * pi * freq / rate;
            // Takes fractional n, so the top-rate outputs can be compared between base samples. DC
            // uses a constant 0.7.
            const auto input = [w] (double n) { return w == 0.0 ? 0.7 : std::sin (w * n + 0.3); };
            double worstBoth = 0.0, worstUp = 0.0;
            for (int n = 0; n < 3000; ++n)
            {
                const double x = input (n);
                const auto& top = path.upOnly (Pair::of (x, -x));
                // Waits 400 samples for the rings to fill. Output j of a block sits j / factor
                // after the base sample: at factor 4, j = 1 belongs to n - 47.75.
                if (n >= 400)
                    for (int j = 0; j < factor; ++j)
                        worstUp =
                            std::max (worstUp, std::abs (top[(size_t) j].left() -
                                                         input (n - 48 + (double) j / factor)));
                // Continues from the block upOnly just filled; calling both() would push x a
                // second time.
                const auto y = path.down.run (path.block.data());
                if (n >= 400)
                {
                    worstBoth = std::max (worstBoth, std::abs (y.left() - input (n - 96)));
                    ASSERT_EQ (y.right(), -y.left());
                }
            }
            EXPECT_LT (worstBoth, 1.0e-4) << freq << " Hz up and down";
            EXPECT_LT (worstUp, 1.0e-4) << freq << " Hz up";
        }
    }
}

// A slot sized for 32x runs any smaller plan in the same rings, and a factor-1 slot never reads
// the rings of the stages it does not use.
TEST (Oversampling, SmallerPlansRunInRingsSizedForTheLargest)
{
    // Same plan, different ring sizes. The outputs must be equal, so a ring's length may affect
    // where pairs are stored but not which ones are read.
    UpDown path (4, 32);
    UpDown alone (4, 4);
    // 500 inputs run well past the longest ring of 114, so old entries are overwritten several
    // times along the way.
    for (int n = 0; n < 500; ++n)
    {
        const auto x = Pair::all (std::sin (0.01 * n));
        const auto a = path.both (x), b = alone.both (x);
        ASSERT_EQ (a.left(), b.left()) << n;
    }
}
} // namespace
