/*
 * Designs Kaiser-windowed half-band FIR stages, chains them into plans for factors 1 to 128, and
 * runs a stereo signal up or down the chain one base-rate sample per call. Plans come first,
 * because ring lengths are worked out from their offsets; then the rings are allocated, and after
 * that the run methods may be called. Going up, stage 1 reads a history the caller fills and later
 * stages read their own rings; going down, stages run in reverse order on two rings apiece. The
 * rings carry state between calls, and setting another plan leaves their contents alone.
 */
#include "Oversampling.h"

#include <algorithm>
#include <cmath>

namespace ovx
{

namespace
{
// Stage k (1-based): half-length and Kaiser beta. Stage 1 takes most of the delay budget.
constexpr int halfLengths[maxStages] = {delayBudget - 6, 8, 5, 5, 4, 4, 4};
constexpr double betas[maxStages] = {11.5, 11.5, 11.0, 11.0, 11.5, 11.5, 11.5};

constexpr double pi = 3.14159265358979323846;

// Rounds up between powers: 5 gives 3, while 1 or less gives 0.
int log2Of (int powerOfTwo) noexcept
{
    int s = 0;
    while ((1 << s) < powerOfTwo)
        ++s;
    return s;
}

/** sum of h_i (r[i] + r[2v - 1 - i]), two taps per turn in two accumulators. The generic
    and the fixed-length forms run this same code, so they round alike. */
template <int V>
inline Pair symmetricSum (const double* h, const Pair* r, int halfLength) noexcept
{
    const int v = V > 0 ? V : halfLength;
    const int last = 2 * v - 1;
    Pair a0 = Pair::zero(), a1 = Pair::zero();
    int i = 0;
    for (; i + 1 < v; i += 2)
    {
        a0 += h[i] * (r[i] + r[last - i]);
        a1 += h[i + 1] * (r[i + 1] + r[last - i - 1]);
    }
    // An odd v leaves one tap over: with v = 5 the loop handles taps 0 to 3 and tap 4 lands here.
    if (i < v)
        a0 += h[i] * (r[i] + r[last - i]);
    return a0 + a1;
}
} // namespace

int stageHalfLength (int stage) noexcept
{
    return halfLengths[std::clamp (stage, 1, maxStages) - 1];
}

double stageBeta (int stage) noexcept
{
    return betas[std::clamp (stage, 1, maxStages) - 1];
}

// The number of terms is fixed, with no convergence test. At x = 11.5, the largest beta in the
// table, the last term is 5.75^49 / 49!, about 3e-26 before squaring, so nothing visible is cut
// off; a much larger x would need more terms.
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int m = 1; m <= 49; ++m)
    {
        term *= (x * 0.5) / (double) m; // (x/2)^m / m!
        sum += term * term;
    }
    return sum;
}

HalfbandStage designHalfbandStage (int halfLength, double beta)
{
    HalfbandStage stage;
    // The clamp must not bite for the stage table, since designPlan sums delays and ringLengthsFor
    // sizes rings from stageHalfLength, not from this value. Stage 1 has 48 - 6 = 42, exactly the
    // limit.
    const int v = std::clamp (halfLength, 1, HalfbandStage::maxHalfLength);
    const int n = 4 * v + 1;
    std::array<double, 4 * HalfbandStage::maxHalfLength + 1> h{};

    const double i0Beta = besselI0 (beta);
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const double d = (double) (j - 2 * v);
        // The centre is the limit of the sinc, set by hand to avoid 0 / 0. At other even distances
        // the sine is a multiple of pi, so those taps vanish apart from rounding.
        const double ideal = j == 2 * v ? 0.5 : std::sin (d * pi / 2.0) / (d * pi);
        const double ratio = d / (2.0 * v);
        const double window =
            besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / i0Beta;
        h[(size_t) j] = ideal * window;
        sum += h[(size_t) j];
    }

    stage.halfLength = v;
    // Dividing by the sum makes centre + 2 * (sum of taps) equal 1. The end taps h[0] and h[4v]
    // sit at even distances and are dropped too, which is why a stage delays by 2v - 1 samples and
    // not 2v.
    stage.centre = h[(size_t) (2 * v)] / sum;
    for (int i = 0; i < v; ++i)
        stage.taps[(size_t) i] = h[(size_t) (2 * i + 1)] / sum;
    return stage;
}

//==============================================================================
void HistoryRing::allocate (int length)
{
    ringLength = std::max (0, length);
    // Two copies of the ring, because push writes at position and at position + ringLength; any
    // window start from 0 to ringLength - 1 then has ringLength pairs ahead of it.
    storage.assign ((size_t) (2 * ringLength), Pair::zero());
    data = storage.data();
    position = 0;
}

void HistoryRing::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), Pair::zero());
    position = 0;
}

void HistoryRing::copyFrom (const HistoryRing& other) noexcept
{
    // A length mismatch leaves this ring unchanged, with no signal to the caller. Copying elements
    // in place allocates nothing and keeps data pointing into this ring's own storage.
    if (other.ringLength != ringLength)
        return;
    std::copy (other.storage.begin(), other.storage.end(), storage.begin());
    position = other.position;
}

//==============================================================================
template <int V, bool Top>
void interpolateStage (const HalfbandStage& stage, const Pair* newest, int count, int offset,
                       Pair* out) noexcept
{
    const int v = V > 0 ? V : stage.halfLength;
    const double* h = stage.taps.data();
    // Doubled: half the samples of the zero-stuffed signal are zero.
    const Pair centre = Pair::all (2.0 * stage.centre);
    for (int q = 0; q < count; ++q)
    {
        // Larger q means a newer input, so the window start moves towards index 0. The deepest
        // read is count - 1 + offset + 2v - 1, which the ring must cover.
        const Pair* r = newest + (count - 1 - q);
        if constexpr (Top)
        {
            // Moving back by offset input samples adds 2 * offset output samples of delay, and
            // swapping the two outputs adds one more: together the plan's residual. The centre tap
            // shows it: r[v - 1] at the odd output is 2v - 1 late, r[offset + v] at the even one
            // 2v + 2 * offset.
            r += offset;
            out[2 * q] = centre * r[v];
            out[2 * q + 1] = 2.0 * symmetricSum<V> (h, r, v);
        }
        else
        {
            out[2 * q] = 2.0 * symmetricSum<V> (h, r, v);
            out[2 * q + 1] = centre * r[v - 1];
        }
    }
}

template <int V, bool Top>
void decimateStage (const HalfbandStage& stage, HistoryRing& a, HistoryRing& b, const Pair* in,
                    int couples, int offset, Pair* out) noexcept
{
    const int v = V > 0 ? V : stage.halfLength;
    const double* h = stage.taps.data();
    const Pair centre = Pair::all (stage.centre);
    for (int q = 0; q < couples; ++q)
    {
        // Both inputs are copied before out[q] is written, and q never passes 2q, so the kernel
        // can work in place.
        const Pair first = in[2 * q], second = in[2 * q + 1];
        a.push (first);
        Pair y;
        if constexpr (Top)
            y = symmetricSum<V> (h, b.window() + offset, v) + centre * a.window()[offset + v];
        else
            y = symmetricSum<V> (h, a.window(), v) + centre * b.window()[v - 1];
        // Pushed after the sum on purpose: y belongs to the time of the first input, so ring B
        // must still start at the previous couple. Pushing earlier would shift B's part by two
        // input samples against A's.
        b.push (second);
        out[q] = y;
    }
}

#define OVX_STAGE_KERNELS(V)                                                                       \
    template void interpolateStage<V, false> (const HalfbandStage&, const Pair*, int, int,         \
                                              Pair*) noexcept;                                     \
    template void interpolateStage<V, true> (const HalfbandStage&, const Pair*, int, int,          \
                                             Pair*) noexcept;                                      \
    template void decimateStage<V, false> (const HalfbandStage&, HistoryRing&, HistoryRing&,       \
                                           const Pair*, int, int, Pair*) noexcept;                 \
    template void decimateStage<V, true> (const HalfbandStage&, HistoryRing&, HistoryRing&,        \
                                          const Pair*, int, int, Pair*) noexcept;
// The header only declares these templates, so code elsewhere can link to just these four values
// of V.
OVX_STAGE_KERNELS (0)
OVX_STAGE_KERNELS (4)
OVX_STAGE_KERNELS (5)
OVX_STAGE_KERNELS (8)
#undef OVX_STAGE_KERNELS

InterpolateKernel interpolateKernelFor (int halfLength, bool top) noexcept
{
    // In the stage table only stage 1, with v = 42, takes the generic form.
    switch (halfLength)
    {
        case 4:
            return top ? &interpolateStage<4, true> : &interpolateStage<4, false>;
        case 5:
            return top ? &interpolateStage<5, true> : &interpolateStage<5, false>;
        case 8:
            return top ? &interpolateStage<8, true> : &interpolateStage<8, false>;
        default:
            return top ? &interpolateStage<0, true> : &interpolateStage<0, false>;
    }
}

DecimateKernel decimateKernelFor (int halfLength, bool top) noexcept
{
    switch (halfLength)
    {
        case 4:
            return top ? &decimateStage<4, true> : &decimateStage<4, false>;
        case 5:
            return top ? &decimateStage<5, true> : &decimateStage<5, false>;
        case 8:
            return top ? &decimateStage<8, true> : &decimateStage<8, false>;
        default:
            return top ? &decimateStage<0, true> : &decimateStage<0, false>;
    }
}

//==============================================================================
const OversamplingPlan& factorOnePlan() noexcept
{
    // A static, so the address stays valid for runners that point here from construction until
    // setPlan is called.
    static const OversamplingPlan plan;
    return plan;
}

OversamplingPlan designPlan (int factor)
{
    OversamplingPlan plan;
    int s = 0;
    while (s < maxStages && (1 << s) < factor)
        ++s;

    plan.factor = 1 << s;
    plan.stageCount = s;
    plan.budget = delayBudget;
    // The kernel pointers stay null here; both run methods must test for stage count 0 before
    // using them.
    if (s == 0)
        return plan;

    // Stage k delays by 2 v_k - 1 samples of its upper rate, (2 v_k - 1) 2^(S - k) at the top.
    int cascade = 0;
    for (int k = 1; k <= s; ++k)
        cascade += (2 * stageHalfLength (k) - 1) << (s - k);
    // For factor 4: 83 * 2 + 15 = 181 samples of cascade against 48 * 4 = 192, so residual 11 and
    // offset 5. The residual is odd for s >= 1, as only the last stage adds an odd term, so the
    // halving below is exact.
    plan.residual = plan.budget * plan.factor - cascade;
    plan.offset = (plan.residual - 1) / 2;

    for (int k = 1; k <= s; ++k)
    {
        const auto idx = (size_t) (k - 1);
        plan.stages[idx] = designHalfbandStage (stageHalfLength (k), stageBeta (k));
        plan.interpolate[idx] = interpolateKernelFor (plan.stages[idx].halfLength, k == s);
        plan.decimate[idx] = decimateKernelFor (plan.stages[idx].halfLength, k == s);
    }
    return plan;
}

// Rounds down, where designPlan rounds up: 100 gives 64 here but 128 there.
int plannedMaxFactor (int maxFactor) noexcept
{
    int f = 1;
    while (f < (1 << maxStages) && f * 2 <= maxFactor)
        f *= 2;
    return f;
}

void designOversamplingPlans (PlanTable& plans, int maxFactor)
{
    const int top = log2Of (plannedMaxFactor (maxFactor));
    for (int s = 0; s <= top; ++s)
        plans[(size_t) s] = designPlan (1 << s);
}

// The plans up to maxFactor must already be designed; undesigned ones have offset 0 and would give
// rings too short for the top stage.
RingLengths ringLengthsFor (const PlanTable& plans, int maxFactor)
{
    RingLengths r;
    const int top = log2Of (plannedMaxFactor (maxFactor));
    const int budget = delayBudget;

    int history = budget + 1;
    if (top >= 1)
        history = std::max (history, 2 * stageHalfLength (1) + plans[1].offset);
    // The extra pairs let a window start up to 24 samples back and still be complete.
    r.history = history + primingWindows;

    // Stage j uses an offset only as the top stage, which happens in plan j, so that plan's offset
    // is the worst case. Stage 7 needs 64 + 43 + 8 = 115.
    for (int j = 2; j <= maxStages; ++j)
        r.interpolator[(size_t) j] =
            j <= top ? (1 << (j - 1)) + plans[(size_t) j].offset + 2 * stageHalfLength (j) : 1;

    for (int i = 1; i <= maxStages; ++i)
    {
        const int v = stageHalfLength (i);
        const int offset = i <= top ? plans[(size_t) i].offset : 0;
        // The first value of each max is the need as an inner stage, the second as the top stage,
        // where the rings swap roles. Stage 1: A = max(84, 49), B = max(42, 90).
        r.decimatorA[(size_t) i] = i <= top ? std::max (2 * v, v + 1 + offset) : 2;
        r.decimatorB[(size_t) i] = i <= top ? std::max (v, 2 * v + offset) : 1;
    }
    r.factorOne = budget + 1;
    return r;
}

//==============================================================================
void HalfbandInterpolator::allocate (const RingLengths& lengths)
{
    history.allocate (lengths.history);
    for (int j = 2; j <= maxStages; ++j)
        stageRings[(size_t) j].allocate (lengths.interpolator[(size_t) j]);
}

void HalfbandInterpolator::clearStages() noexcept
{
    for (auto& ring : stageRings)
        ring.clear();
}

void HalfbandInterpolator::run (const Pair* window, Pair* out) noexcept
{
    const auto& p = *plan;
    const int s = p.stageCount;
    if (s == 0)
    {
        out[0] = window[p.budget];
        return;
    }
    if (s == 1)
    {
        p.interpolate[0](p.stages[0], window, 1, p.offset, out);
        return;
    }

    p.interpolate[0](p.stages[0], window, 1, 0, out);
    for (int j = 2; j <= s; ++j)
    {
        // The inputs go into the ring before the kernel runs, because it overwrites the same out
        // buffer with twice as many pairs.
        auto& ring = stageRings[(size_t) j];
        const int inputs = 1 << (j - 1);
        for (int q = 0; q < inputs; ++q)
            ring.push (out[q]);
        p.interpolate[(size_t) (j - 1)](p.stages[(size_t) (j - 1)], ring.window(), inputs,
                                        j == s ? p.offset : 0, out);
    }
}

//==============================================================================
void HalfbandDecimator::allocate (const RingLengths& lengths)
{
    for (int i = 1; i <= maxStages; ++i)
    {
        ringA[(size_t) i].allocate (lengths.decimatorA[(size_t) i]);
        ringB[(size_t) i].allocate (lengths.decimatorB[(size_t) i]);
    }
    factorOne.allocate (lengths.factorOne);
}

void HalfbandDecimator::clear() noexcept
{
    for (int i = 0; i <= maxStages; ++i)
    {
        ringA[(size_t) i].clear();
        ringB[(size_t) i].clear();
    }
    factorOne.clear();
}

Pair HalfbandDecimator::run (const Pair* block) noexcept
{
    const auto& p = *plan;
    const int s = p.stageCount;
    if (s == 0)
    {
        // The new pair is at index 0 after the push, so index 48 is exactly 48 samples old.
        factorOne.push (block[0]);
        return factorOne.window()[p.budget];
    }

    // The caller's block is only read; from the second stage on, scratch is both input and output.
    // Factor 4 goes 4 pairs, 2, then 1, left in scratch[0].
    const Pair* in = block;
    int pairs = p.factor;
    for (int i = s; i >= 1; --i)
    {
        const auto idx = (size_t) (i - 1);
        p.decimate[idx](p.stages[idx], ringA[(size_t) i], ringB[(size_t) i], in, pairs / 2,
                        i == s ? p.offset : 0, scratch.data());
        in = scratch.data();
        pairs /= 2;
    }
    return scratch[0];
}

} // namespace ovx
