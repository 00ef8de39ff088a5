#pragma once

// Half-band FIR cascades that take the shapers to 2 ... 128 times the host rate and back. Both
// directions delay by exactly `budget` (48) base-rate samples at every factor: the top-rate stage
// makes up what the cascade lacks with an offset and a swapped output order, so a change of factor
// never moves the signal in time.

#include "Pair.h"

#include <array>
#include <vector>

namespace ovx
{

constexpr int maxStages = 7;       // up to 128x
constexpr int delayBudget = 48;    // base-rate samples per direction
constexpr int primingWindows = 24; // history windows replayed when a new slot starts

/** One half-band stage: h[2v] (the centre) and the odd taps of the first half; the other even
    taps are zero and the odd ones symmetric. */
struct HalfbandStage
{
    static constexpr int maxHalfLength = 42;

    int halfLength = 1; // v: 4v + 1 taps
    double centre = 0.5;
    std::array<double, maxHalfLength> taps{}; // taps[i] = h[2i + 1], i < v
};

/** Half-length and Kaiser beta of stage k (1-based) of every cascade. */
int stageHalfLength (int stage) noexcept;
double stageBeta (int stage) noexcept;

/** Modified Bessel function of order 0, by its power series to m = 49. */
double besselI0 (double x) noexcept;

/** Kaiser-windowed half-band of 4v + 1 taps, normalised to unit gain at 0 Hz. */
HalfbandStage designHalfbandStage (int halfLength, double beta);

//==============================================================================
/** A ring of pairs that writes each pair twice, so that the `length` newest are always one
    contiguous window, newest first: window()[r] is the pair r pushes back. */
class HistoryRing
{
public:
    /** Sizes the storage (2 * length pairs, zero) and rewinds; message thread only. */
    void allocate (int length);
    void clear() noexcept;

    void push (Pair p) noexcept
    {
        position = (position > 0 ? position : ringLength) - 1;
        data[position] = p;
        data[position + ringLength] = p;
    }
    const Pair* window() const noexcept { return data + position; }

    int length() const noexcept { return ringLength; }
    int writePosition() const noexcept { return position; }
    /** Takes another ring's contents and position; both must have the same length. */
    void copyFrom (const HistoryRing& other) noexcept;

private:
    std::vector<Pair> storage;
    Pair* data = nullptr;
    int ringLength = 0;
    int position = 0;
};

//==============================================================================
/** Runs `count` inputs: input q (0 oldest) reads the window at newest + (count - 1 - q) and
    writes out[2q] and out[2q + 1]. */
using InterpolateKernel = void (*) (const HalfbandStage&, const Pair* newest, int count, int offset,
                                    Pair* out);
/** Runs `couples` input couples in time order (in[2q], in[2q + 1]) through the stage's rings A
    and B, one output pair per couple; `out` may be `in`. */
using DecimateKernel = void (*) (const HalfbandStage&, HistoryRing& a, HistoryRing& b,
                                 const Pair* in, int couples, int offset, Pair* out);

/** Stage kernels, v fixed at compile time (4, 5, 8) or read from the stage (0). `Top` is the
    top-rate stage of a plan, which adds the plan's offset and swaps its output order. All
    variants sum in the same order, so they agree bit for bit. */
template <int V, bool Top>
void interpolateStage (const HalfbandStage& stage, const Pair* newest, int count, int offset,
                       Pair* out) noexcept;
template <int V, bool Top>
void decimateStage (const HalfbandStage& stage, HistoryRing& a, HistoryRing& b, const Pair* in,
                    int couples, int offset, Pair* out) noexcept;

/** The kernels a stage of half-length v runs: the fixed-length one where there is one. */
InterpolateKernel interpolateKernelFor (int halfLength, bool top) noexcept;
DecimateKernel decimateKernelFor (int halfLength, bool top) noexcept;

//==============================================================================
struct OversamplingPlan
{
    int factor = 1; // 2^stageCount
    int stageCount = 0;
    int budget = delayBudget;
    int residual = delayBudget; // top-rate samples the cascade lacks of budget * factor
    int offset = 0;             // (residual - 1) / 2
    std::array<HalfbandStage, maxStages> stages{};
    std::array<InterpolateKernel, maxStages> interpolate{};
    std::array<DecimateKernel, maxStages> decimate{};
};

/** Index s holds the plan of factor 2^s. */
using PlanTable = std::array<OversamplingPlan, maxStages + 1>;

/** The plan for a factor: the smallest 2^S >= factor, S at most 7. */
OversamplingPlan designPlan (int factor);

/** The plan of factor 1 (a pure delay), before any design. */
const OversamplingPlan& factorOnePlan() noexcept;

/** Largest power of two not above maxFactor, within 1 ... 128. */
int plannedMaxFactor (int maxFactor) noexcept;

/** Designs the plans of factors 1, 2, 4 ... maxFactor; the others keep their undesigned form. */
void designOversamplingPlans (PlanTable& plans, int maxFactor);

/** Ring lengths one mode slot needs for the plans up to maxFactor. */
struct RingLengths
{
    int history = 0;                               // base-rate history of the interpolator
    std::array<int, maxStages + 1> interpolator{}; // index j: stage j's ring (j = 2 ... 7)
    std::array<int, maxStages + 1> decimatorA{};   // index i: stage i (i = 1 ... 7)
    std::array<int, maxStages + 1> decimatorB{};
    int factorOne = 0; // the decimator's pure delay
};

RingLengths ringLengthsFor (const PlanTable& plans, int maxFactor);

//==============================================================================
/** One base-rate pair to `factor` pairs. The caller pushes each input into `history` and runs
    the interpolator over its window. */
class HalfbandInterpolator
{
public:
    void allocate (const RingLengths& lengths);
    void setPlan (const OversamplingPlan& p) noexcept { plan = &p; }
    const OversamplingPlan& getPlan() const noexcept { return *plan; }

    /** Empties the per-stage rings (not the history). */
    void clearStages() noexcept;

    /** `window` is a base-rate history, newest first; writes `factor` pairs in time order. */
    void run (const Pair* window, Pair* out) noexcept;

    HistoryRing history;

private:
    const OversamplingPlan* plan = &factorOnePlan();
    std::array<HistoryRing, maxStages + 1> stageRings; // index j: stage j (2 ... 7)
};

/** `factor` pairs back to one base-rate pair. */
class HalfbandDecimator
{
public:
    void allocate (const RingLengths& lengths);
    void setPlan (const OversamplingPlan& p) noexcept { plan = &p; }
    const OversamplingPlan& getPlan() const noexcept { return *plan; }

    void clear() noexcept;

    /** `block`: `factor` pairs in time order. */
    Pair run (const Pair* block) noexcept;

private:
    const OversamplingPlan* plan = &factorOnePlan();
    std::array<HistoryRing, maxStages + 1> ringA, ringB; // index i: stage i (1 ... 7)
    HistoryRing factorOne;
    std::array<Pair, (1 << maxStages) / 2> scratch{};
};

} // namespace ovx
