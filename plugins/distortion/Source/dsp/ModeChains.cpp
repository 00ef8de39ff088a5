/*
 * Turns base-rate stereo pairs into distorted ones: processSlot interpolates each input into the
 * slot's block, runs the slot's chain over the whole block, then decimates back to one pair per
 * input. All of it works on one ModeSlot, which holds filter, shaper and gate states between
 * calls, so cutting a signal into chunks does not restart anything. The calls build on each other:
 * allocateSlot sizes the buffers, configureSlot picks plans, shapes and chain, and
 * updateCoefficients designs the filters for the mode and rate configureSlot stored, so it has to
 * follow it before processSlot runs. clearSlot wipes signal history but keeps the coefficients,
 * and flushDenormals keeps decaying states from lingering at tiny values.
 */
#include "ModeChains.h"

#include <algorithm>
#include <cmath>

namespace ovx
{

namespace
{
constexpr double pi = 3.14159265358979323846;
// Far above the range where doubles turn subnormal (about 2.2e-308), so a decaying state is zeroed
// long before arithmetic on it could become slow.
constexpr double tiny = 1.0e-30;

// The filters run on local copies of their coefficients and states, so a loop keeps them in
// registers; the states are written back when the copy goes.
struct SvfRun
{
    // Touched only at construction and destruction. Two runs alive on the same filter would each
    // step their own states, and the one destroyed last would overwrite the other's.
    StateVariable& filter;
    Pair k, a1, a2, a3, s1, s2;

    explicit SvfRun (StateVariable& f) noexcept
        : filter (f)
        , k (Pair::all (f.k))
        , a1 (Pair::all (f.a1))
        , a2 (Pair::all (f.a2))
        , a3 (Pair::all (f.a3))
        , s1 (f.s1)
        , s2 (f.s2)
    {
    }
    // The write-back happens at scope end, which is why the chains close a brace after their
    // pre-filter pass: the states are back in the slot before the next stage starts.
    ~SvfRun()
    {
        filter.s1 = s1;
        filter.s2 = s2;
    }
    // A copy would write its own, possibly stale, states back to the same filter.
    SvfRun (const SvfRun&) = delete;
    SvfRun& operator= (const SvfRun&) = delete;

    // t = u - s2, band = a1 s1 + a2 t, low = s2 + a2 s1 + a3 t, s1 = 2 band - s1,
    // s2 = 2 low - s2.
    void tick (Pair u, Pair& band, Pair& low) noexcept
    {
        const Pair t = u - s2;
        band = a1 * s1 + a2 * t;
        low = s2 + a2 * s1 + a3 * t;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
    }
    // The three outputs satisfy high + k band + low = u, so the high-pass is what remains of the
    // input. Each of highPass, lowPass and bandPass advances the states by one sample, so call
    // just one of them per input; use tick when several outputs are needed.
    Pair highPass (Pair u) noexcept
    {
        Pair band, low;
        tick (u, band, low);
        return u - k * band - low;
    }
    Pair lowPass (Pair u) noexcept
    {
        Pair band, low;
        tick (u, band, low);
        return low;
    }
    Pair bandPass (Pair u) noexcept
    {
        Pair band, low;
        tick (u, band, low);
        return band;
    }
};

struct OnePoleRun
{
    OnePole& filter;
    Pair G, s;

    explicit OnePoleRun (OnePole& f) noexcept
        : filter (f)
        , G (Pair::all (f.G))
        , s (f.s)
    {
    }
    ~OnePoleRun() { filter.s = s; }
    OnePoleRun (const OnePoleRun&) = delete;
    OnePoleRun& operator= (const OnePoleRun&) = delete;

    // d = G (u - s), low = s + d, s = low + d, high = u - low.
    Pair lowPass (Pair u) noexcept
    {
        // With G = 0.5 and s = 0, a step to u = 1 gives d = 0.5, low = 0.5 and s = 1; the next
        // sample then has d = 0 and low = 1.
        const Pair d = G * (u - s);
        const Pair low = s + d;
        s = low + d;
        return low;
    }
    Pair highPass (Pair u) noexcept { return u - lowPass (u); }
};

// Both lanes at once where the pair is one register: a lane below tiny becomes +0.
void flushTiny (Pair& p) noexcept
{
#if OVX_PAIR_SSE2
    // Clearing the sign bit gives the magnitude. The comparison below yields all ones in a lane
    // under the limit, and the and-not then wipes that lane. A NaN compares false and is kept, as
    // in the scalar branch.
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), p.v);
    p.v = _mm_andnot_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (tiny)), p.v);
#else
    const double l = std::fabs (p.left()) < tiny ? 0.0 : p.left();
    const double r = std::fabs (p.right()) < tiny ? 0.0 : p.right();
    p = Pair::of (l, r);
#endif
}

void flushTiny (double& x) noexcept
{
    if (std::fabs (x) < tiny)
        x = 0.0;
}

void clearChain (ModeSlot& slot) noexcept
{
    // The cast gives the list one element type, since mid is a derived filter. Only states are
    // cleared; coefficients stay valid.
    for (StateVariable* f : {&slot.lowCut, &slot.post, static_cast<StateVariable*> (&slot.mid)})
        f->s1 = f->s2 = Pair::zero();
    for (OnePole* f :
         {&slot.preA, &slot.preB, &slot.dcBlocker, static_cast<OnePole*> (&slot.shelf)})
        f->s = Pair::zero();
    // The shapers are not simply zeroed: their previous value has to be F(0), which is ln 2 for
    // the plain tanh.
    slot.s1.resetState();
    slot.s2.resetState();
    // Envelope and gain start at 0, so the gate begins closed and has to open on signal.
    slot.gate = {};
}

// The shapes of each mode; a stage a mode does not use keeps the plain tanh.
struct Shapes
{
    double k1, b1, k2, b2;
};
// Indexed by the Mode value, like the chains table below, so the rows of both have to stay in enum
// order.
constexpr Shapes modeShapes[4] = {
    {1.0, 0.0, 1.0, 0.0},  // GREEN: tanh(x)
    {1.0, 0.0, 3.0, 0.0},  // RED: tanh(3 tanh(x))
    {1.0, 0.15, 1.0, 0.0}, // BLACK: tanh(x + 0.15) - tanh(0.15)
    {1.0, 0.3, 4.0, 0.0},  // PINK: tanh(4 (tanh(x + 0.3) - tanh(0.3)))
};
constexpr ChainFunction chains[4] = {&processGreen, &processRed, &processBlack, &processPink};

// The post stage of every chain starts with the DC blocker after the fixed trim.
constexpr double trim = 0.25;
} // namespace

//==============================================================================
void AntiderivativeTanh::setShape (double slope, double bias) noexcept
{
    k = slope;
    b = bias;
    // Subtracting c makes zero input give zero output for a biased shape; for k = 1 and b = 0.3 it
    // is about 0.291.
    c = std::tanh (k * b);
    inverseK = 1.0 / k;
    // FPrev was computed with the old shape, and mixing it with values of the new one would
    // produce a false step in the first quotient.
    resetState();
}

void AntiderivativeTanh::resetState() noexcept
{
    xPrev = Pair::zero();
    // Keeps the rule FPrev = F(xPrev) that processBlock relies on. For the plain tanh, a first
    // input of 0.1 gives (0.69814 - 0.69315) / 0.1 = 0.05; with FPrev left at 0 it would give
    // about 7.
    FPrev = antiderivative (xPrev);
}

void AntiderivativeTanh::copyStateFrom (const AntiderivativeTanh& other) noexcept
{
    xPrev = other.xPrev;
    FPrev = antiderivative (xPrev);
}

void AntiderivativeTanh::flushDenormals() noexcept
{
    const Pair before = xPrev;
    flushTiny (xPrev);
    // Recomputed only when a lane was really flushed, so FPrev still belongs to xPrev and the
    // usual case costs no exponential.
    if (xPrev.left() != before.left() || xPrev.right() != before.right())
        FPrev = antiderivative (xPrev);
}

namespace
{
/** F of N pairs side by side: ln(2 cosh z) = |z| + ln(1 + e^(-2|z|)); e^-40 is below what
    the sum can resolve. Each element is computed alone, so any N gives the same bits. */
template <std::size_t N>
inline void antiderivatives (const Pair* x, Pair* F, Pair k, Pair b, Pair c, Pair inverseK) noexcept
{
    Pair a[N], e[N];
    for (std::size_t j = 0; j < N; ++j)
    {
        a[j] = abs (k * (x[j] + b));
        // e holds in turn the exponent, its exponential and the log term. For x = 1, k = 1, b = 0:
        // a = 1, the exponent is -2, the exponential 0.1353, the log term 0.1269, and F = 1.1269,
        // which is ln(2 cosh 1).
        e[j] = max (Pair::all (-2.0) * a[j], Pair::all (-40.0));
    }
    expNonPositive (e);
    log1pUnit (e);
    for (std::size_t j = 0; j < N; ++j)
        F[j] = (a[j] + e[j]) * inverseK - c * x[j];
}
} // namespace

Pair AntiderivativeTanh::antiderivative (Pair x) const noexcept
{
    Pair F;
    antiderivatives<1> (&x, &F, Pair::all (k), Pair::all (b), Pair::all (c), Pair::all (inverseK));
    return F;
}

void AntiderivativeTanh::processBlock (Pair* x, Pair* scratch, int count) noexcept
{
    const Pair kk = Pair::all (k), bb = Pair::all (b), cc = Pair::all (c),
               inv = Pair::all (inverseK);
    // F is computed for the whole block first, because the loop further down overwrites x in
    // place. Groups of four come first and single pairs finish the rest: 10 pairs run as 4 + 4 + 1
    // + 1.
    int first = 0;
    for (; first + 4 <= count; first += 4)
        antiderivatives<4> (x + first, scratch + first, kk, bb, cc, inv);
    for (; first < count; ++first)
        antiderivatives<1> (x + first, scratch + first, kk, bb, cc, inv);

    // F carries a rounding error near 1e-16, which a division by 1e-6 raises to about 1e-10.
    // Smaller steps would magnify it further, and a repeated input would divide 0 by 0.
    const Pair threshold = Pair::all (1.0e-6);
    Pair xp = xPrev, Fp = FPrev;
    for (int i = 0; i < count; ++i)
    {
        const Pair xi = x[i], Fi = scratch[i];
        const Pair d = xi - xp;
        const int wide = greaterMask (abs (d), threshold);
        Pair y;
        if (wide == 3)
        {
            // The quotient is the mean of the curve between two inputs. Going from 0 to 1 through
            // the plain tanh gives (1.1269 - 0.6931) / 1 = 0.434.
            y = (Fi - Fp) / d;
        }
        else
        {
            // Steps too small for the difference quotient: the curve at the midpoint.
            double lanes[2];
            for (int l = 0; l < 2; ++l)
                lanes[l] = (wide & (1 << l)) != 0
                               ? (Fi.lane (l) - Fp.lane (l)) / d.lane (l)
                               : std::tanh (k * ((xi.lane (l) + xp.lane (l)) * 0.5 + b)) - c;
            y = Pair::of (lanes[0], lanes[1]);
        }
        // Carries the raw input, not the shaped output that replaces it in x.
        xp = xi;
        Fp = Fi;
        x[i] = y;
    }
    // Saved so the first pair of the next block is differenced against the last input of this one.
    xPrev = xp;
    FPrev = Fp;
}

//==============================================================================
GateCoefficients GateCoefficients::forRate (double hostRate) noexcept
{
    const auto coefficient = [hostRate] (double seconds)
    { return 1.0 - std::exp (-1.0 / (seconds * hostRate)); };
    // Positional, in the order attack, release, open, close: 1, 40, 5 and 50 ms. At 48 kHz the
    // attack is 1 - e^(-1/48), about 0.021 per sample.
    return {coefficient (0.001), coefficient (0.040), coefficient (0.005), coefficient (0.050)};
}

void updatePinkGate (PinkGate& gate, double e, const GateCoefficients& c) noexcept
{
    gate.envelope += (e - gate.envelope) * (e > gate.envelope ? c.attack : c.release);
    // The floor avoids the logarithm of zero; anything at or below -66 dB gives the same target of
    // 0.
    const double level = gate.envelope > 1.0e-12 ? 20.0 * std::log10 (gate.envelope) : -240.0;
    const double t = std::clamp ((level + 66.0) / 12.0, 0.0, 1.0);
    // At -60 dB t is 0.5 and the target 0.5; at -63 dB t is 0.25 and the target about 0.16.
    const double target = (3.0 - 2.0 * t) * t * t;
    // Kept before the gain moves, so processPink can ramp from the old gain to the new one.
    gate.previousGain = gate.gain;
    gate.gain += (target - gate.gain) * (target > gate.gain ? c.open : c.close);
}

//==============================================================================
void allocateSlot (ModeSlot& slot, const PlanTable& plans, int maxFactor)
{
    const auto lengths = ringLengthsFor (plans, maxFactor);
    slot.interpolator.allocate (lengths);
    slot.decimator.allocate (lengths);
    // Sized for the largest planned factor, so a later configureSlot to another factor needs no
    // allocation.
    const auto pairs = (size_t) (maxChunk * plannedMaxFactor (maxFactor));
    slot.block.assign (pairs, Pair::zero());
    slot.scratch.assign (pairs, Pair::zero());
}

void configureSlot (ModeSlot& slot, int mode, int factor, double hostRate, const PlanTable& plans,
                    int maxFactor) noexcept
{
    const int top = plannedMaxFactor (maxFactor);
    // Finds the exponent of the smallest power of two not below the request: 6 gives s = 3, hence
    // factor 8, while 0 or less gives factor 1 and anything above top gives top.
    int s = 0;
    while ((1 << s) < std::min (std::max (factor, 1), top))
        ++s;
    const auto& plan = plans[(size_t) s];

    slot.mode = mode >= green && mode <= pink ? mode : green;
    slot.factor = plan.factor;
    slot.oversampledRate = plan.factor * hostRate;
    slot.interpolator.setPlan (plan);
    slot.decimator.setPlan (plan);
    slot.decimator.clear();

    const auto& shapes = modeShapes[slot.mode];
    // Filter and gate states and the filter coefficients are left alone here. The new rate or mode
    // no longer matches the cached ones, which makes the next updateCoefficients redesign.
    slot.s1.setShape (shapes.k1, shapes.b1);
    slot.s2.setShape (shapes.k2, shapes.b2);
    slot.chain = chains[slot.mode];
    // Factor 4 gives 0.25, 0.5, 0.75, 1: the last pair of a base sample reaches the new gain.
    for (int j = 0; j < plan.factor; ++j)
        slot.ramp[(size_t) j] = (double) (j + 1) / plan.factor;
}

void clearSlot (ModeSlot& slot) noexcept
{
    slot.interpolator.history.clear();
    slot.interpolator.clearStages();
    slot.decimator.clear();
    clearChain (slot);
}

void flushDenormals (ModeSlot& slot) noexcept
{
    for (StateVariable* f : {&slot.lowCut, &slot.post, static_cast<StateVariable*> (&slot.mid)})
    {
        flushTiny (f->s1);
        flushTiny (f->s2);
    }
    for (OnePole* f :
         {&slot.preA, &slot.preB, &slot.dcBlocker, static_cast<OnePole*> (&slot.shelf)})
        flushTiny (f->s);
    slot.s1.flushDenormals();
    slot.s2.flushDenormals();
    flushTiny (slot.gate.envelope);
    flushTiny (slot.gate.gain);
    flushTiny (slot.gate.previousGain);
}

//==============================================================================
double prewarp (double corner, double rate) noexcept
{
    // The tangent has its pole at half the rate; the limit keeps g at or below about 31.8 when a
    // corner lies near or beyond it.
    return std::tan (pi * std::min (corner, 0.49 * rate) / rate);
}

void designOnePole (OnePole& filter, double corner, double rate) noexcept
{
    const double g = prewarp (corner, rate);
    filter.G = g / (1.0 + g);
}

void designLowpass (StateVariable& filter, double corner, double rate) noexcept
{
    const double g = prewarp (corner, rate);
    filter.k = std::sqrt (2.0);
    filter.a1 = 1.0 / (1.0 + g * (g + filter.k));
    filter.a2 = g * filter.a1;
    filter.a3 = g * filter.a2;
}

void designHighShelf (ShelfFilter& shelf, double corner, double rate, double dB) noexcept
{
    shelf.highGain = std::pow (10.0, dB / 20.0);
    // Scaling the one-pole corner by the square root of the gain puts the half-way point in dB at
    // `corner` for boost and cut alike. At +6 dB and 4000 Hz the one-pole sits near 5650 Hz and
    // the gain at 4000 Hz is 3 dB.
    designOnePole (shelf, corner * std::sqrt (shelf.highGain), rate);
}

bool coefficientsCurrent (const ModeSlot& slot, double tone, double lowCut) noexcept
{
    // Exact comparison, so any movement of a smoothed value triggers a redesign. The initial
    // cached values of -1 lie outside the valid settings, so a new slot never counts as current.
    return tone == slot.cachedTone && lowCut == slot.cachedLowCut &&
           slot.oversampledRate == slot.cachedRate && slot.mode == slot.cachedMode;
}

void updateCoefficients (ModeSlot& slot, double tone, double lowCut, bool force) noexcept
{
    if (!force && coefficientsCurrent (slot, tone, lowCut))
        return;
    slot.cachedTone = tone;
    slot.cachedLowCut = lowCut;
    slot.cachedRate = slot.oversampledRate;
    slot.cachedMode = slot.mode;

    const double rate = slot.oversampledRate;
    designLowpass (slot.lowCut, lowCut, rate); // its high-pass output is used
    // A biased shaper clips its two halves unequally and so creates an offset that follows the
    // signal; this removes it.
    designOnePole (slot.dcBlocker, 10.0, rate);

    switch (slot.mode)
    {
        case red:
        {
            designOnePole (slot.preA, 180.0, rate);
            designOnePole (slot.preB, 8000.0, rate);
            designLowpass (slot.post, 10000.0, rate);
            // Bell of gain A^2 (0 to -18 dB) at 750 Hz, Q 0.7.
            const double A = std::pow (10.0, -18.0 * tone / 40.0);
            const double g = prewarp (750.0, rate);
            auto& m = slot.mid;
            // At the centre the band output is the input divided by k, so adding bell times band
            // gives 1 + (A^2 - 1) = A^2. For tone 1: A = 0.355, k = 4.03, bell = -3.52, gain 0.126
            // or -18 dB. For tone 0 the bell is 0 and the stage passes its input unchanged.
            m.k = 1.0 / (0.7 * A);
            m.a1 = 1.0 / (1.0 + g * (g + m.k));
            m.a2 = g * m.a1;
            m.a3 = g * m.a2;
            m.bell = (A * A - 1.0) * m.k;
            break;
        }
        case black:
            designOnePole (slot.preA, 2500.0, rate);
            // Tone 0, 0.5 and 1 give 1500, 3000 and 6000 Hz.
            designLowpass (slot.post, 1500.0 * std::pow (4.0, tone), rate);
            break;
        case pink:
            designOnePole (slot.preA, 350.0, rate);
            designLowpass (slot.post, 12000.0, rate);
            // Runs from -6 to +6 dB; at tone 0.5 the gain is 1 and the shelf returns its input.
            designHighShelf (slot.shelf, 4000.0, rate, (tone - 0.5) * 12.0);
            break;
        case green:
        default:
            designOnePole (slot.preA, 720.0, rate);
            designLowpass (slot.post, 6500.0, rate);
            designHighShelf (slot.shelf, 2400.0, rate, (tone - 0.5) * 12.0);
            break;
    }
}

//==============================================================================
// Each chain: pre-filters and drive in one pass, the shaper stage(s) over the whole block, then
// the trim, DC blocker and post filters in one pass. Fusing the filters of a pass changes no
// result (each sees the same inputs in the same order) and lets their recurrences overlap.

namespace
{
/** x[i] = drive of its base sample x pre(x[i], base sample s, oversampled index j). */
template <typename Pre>
inline void preAndDrive (ModeSlot& slot, const double* drives, int baseSamples, Pre&& pre) noexcept
{
    Pair* x = slot.block.data();
    for (int s = 0, i = 0; s < baseSamples; ++s)
    {
        // Drive is constant within a base sample and applied after the pre-filters, so a drive
        // change does not disturb their states.
        const Pair drive = Pair::all (drives[s]);
        for (int j = 0; j < slot.factor; ++j, ++i)
            x[i] = drive * pre (x[i], s, j);
    }
}

void shape (ModeSlot& slot, int pairs, bool both) noexcept
{
    // Both stages can share the scratch block, as each fills it afresh before reading it.
    slot.s1.processBlock (slot.block.data(), slot.scratch.data(), pairs);
    if (both)
        slot.s2.processBlock (slot.block.data(), slot.scratch.data(), pairs);
}

/** GREEN and PINK: low-pass, then the shelf y = s + H (l - s) over its one-pole s; `gate`
    scales what leaves the DC blocker. */
template <typename Gate>
inline void shelfPost (ModeSlot& slot, int baseSamples, Gate&& gate) noexcept
{
    Pair* x = slot.block.data();
    OnePoleRun dc (slot.dcBlocker), shelf (slot.shelf);
    SvfRun post (slot.post);
    const Pair high = Pair::all (slot.shelf.highGain);
    for (int s = 0, i = 0; s < baseSamples; ++s)
        for (int j = 0; j < slot.factor; ++j, ++i)
        {
            // The gate acts ahead of the post low-pass and the shelf, so these filters ring out
            // naturally when it closes.
            const Pair l = post.lowPass (gate (dc.highPass (trim * x[i]), s, j));
            const Pair sh = shelf.lowPass (l);
            x[i] = sh + high * (l - sh);
        }
}
} // namespace

void processGreen (ModeSlot& slot, const double* drives, int baseSamples,
                   const GateCoefficients&) noexcept
{
    {
        SvfRun lowCut (slot.lowCut);
        OnePoleRun preA (slot.preA);
        preAndDrive (slot, drives, baseSamples,
                     [&] (Pair u, int, int)
                     {
                         const Pair h = lowCut.highPass (u);
                         // Equals h - 0.8 low: content well below 720 Hz drops to 0.2 (-14 dB)
                         // before the shaper, while highs pass whole.
                         return 0.2 * h + 0.8 * (h - preA.lowPass (h));
                     });
    }
    shape (slot, slot.factor * baseSamples, false);
    shelfPost (slot, baseSamples, [] (Pair d, int, int) { return d; });
}

void processRed (ModeSlot& slot, const double* drives, int baseSamples,
                 const GateCoefficients&) noexcept
{
    {
        SvfRun lowCut (slot.lowCut);
        OnePoleRun preA (slot.preA), preB (slot.preB);
        preAndDrive (slot, drives, baseSamples,
                     [&] (Pair u, int, int)
                     {
                         const Pair h = lowCut.highPass (u);
                         // Leaves a band from about 180 Hz to 8 kHz to drive the two shapers.
                         return preB.lowPass (h - preA.lowPass (h));
                     });
    }
    const int n = slot.factor * baseSamples;
    shape (slot, n, true);

    Pair* x = slot.block.data();
    OnePoleRun dc (slot.dcBlocker);
    SvfRun post (slot.post), mid (slot.mid);
    const Pair bell = Pair::all (slot.mid.bell);
    for (int i = 0; i < n; ++i)
    {
        // The bell needs both the low-passed signal and its band output, so l is kept for the sum
        // below.
        const Pair l = post.lowPass (dc.highPass (trim * x[i]));
        x[i] = l + bell * mid.bandPass (l);
    }
}

void processBlack (ModeSlot& slot, const double* drives, int baseSamples,
                   const GateCoefficients&) noexcept
{
    {
        SvfRun lowCut (slot.lowCut);
        OnePoleRun preA (slot.preA);
        preAndDrive (slot, drives, baseSamples,
                     [&] (Pair u, int, int) { return preA.lowPass (lowCut.highPass (u)); });
    }
    const int n = slot.factor * baseSamples;
    shape (slot, n, false);

    Pair* x = slot.block.data();
    OnePoleRun dc (slot.dcBlocker);
    SvfRun post (slot.post);
    for (int i = 0; i < n; ++i)
        x[i] = post.lowPass (dc.highPass (trim * x[i]));
}

void processPink (ModeSlot& slot, const double* drives, int baseSamples,
                  const GateCoefficients& gateCoefficients) noexcept
{
    // The gate is stepped in the pre-filter pass but applied in the post pass, after the shapers,
    // so its gains are stored per base sample. This bounds baseSamples to maxChunk.
    double gainBefore[maxChunk], gainAfter[maxChunk];
    {
        SvfRun lowCut (slot.lowCut);
        OnePoleRun preA (slot.preA);
        preAndDrive (slot, drives, baseSamples,
                     [&] (Pair u, int s, int j)
                     {
                         const Pair h = lowCut.highPass (u);
                         const Pair p = h - preA.lowPass (h);
                         // One step per base sample, to match coefficients made for the host rate.
                         // The level is taken before drive, so the gain control does not shift the
                         // gate's thresholds.
                         if (j == 0)
                         {
                             // The gate follows the first pre-filtered pair of each base sample.
                             const Pair level = abs (p);
                             // The louder lane drives a single gain for both, which keeps the
                             // stereo balance while the gate moves.
                             updatePinkGate (slot.gate, std::max (level.left(), level.right()),
                                             gateCoefficients);
                             gainBefore[s] = slot.gate.previousGain;
                             gainAfter[s] = slot.gate.gain;
                         }
                         return p;
                     });
    }
    shape (slot, slot.factor * baseSamples, true);
    // The gain ramps from the previous gate gain to the new one over each base sample.
    shelfPost (
        slot, baseSamples,
        [&] (Pair d, int s, int j)
        { return d * (gainBefore[s] + slot.ramp[(size_t) j] * (gainAfter[s] - gainBefore[s])); });
}

//==============================================================================
void processSlot (ModeSlot& slot, const Pair* in, int count, const double* drives,
                  const GateCoefficients& gate, Pair* out) noexcept
{
    const int f = slot.factor;
    auto& history = slot.interpolator.history;
    // The whole block is interpolated before the chain runs, sample s filling pairs s * f to s * f
    // + f - 1. Every input is read before the first output is written.
    for (int s = 0; s < count; ++s)
    {
        history.push (in[s]);
        slot.interpolator.run (history.window(), slot.block.data() + s * f);
    }
    slot.chain (slot, drives, count, gate);
    for (int s = 0; s < count; ++s)
        out[s] = slot.decimator.run (slot.block.data() + s * f);
}

} // namespace ovx
