#pragma once

// Two doubles handled as one value: the left and right channel of a stage that runs the same
// arithmetic on both. SSE2 where the target has it (every x86-64), two plain doubles elsewhere;
// both give the same IEEE results as scalar code.

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OVT_PAIR_SSE2 1
#else
#define OVT_PAIR_SSE2 0
#endif

namespace ovt
{

#if OVT_PAIR_SSE2
struct DoublePair
{
    __m128d v;

    static DoublePair of (double left, double right) noexcept { return {_mm_set_pd (right, left)}; }
    static DoublePair both (double x) noexcept { return {_mm_set1_pd (x)}; }
    static DoublePair zero() noexcept { return {_mm_setzero_pd()}; }

    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept
    {
        return {_mm_add_pd (a.v, b.v)};
    }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept
    {
        return {_mm_sub_pd (a.v, b.v)};
    }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept
    {
        return {_mm_mul_pd (a.v, b.v)};
    }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept
    {
        return {_mm_div_pd (a.v, b.v)};
    }

    /** Lane-wise larger and smaller value (the second operand where either is NaN). */
    static DoublePair max (DoublePair a, DoublePair b) noexcept { return {_mm_max_pd (a.v, b.v)}; }
    static DoublePair min (DoublePair a, DoublePair b) noexcept { return {_mm_min_pd (a.v, b.v)}; }

    /** Per lane: a > b ? x : y. */
    static DoublePair selectGreater (DoublePair a, DoublePair b, DoublePair x,
                                     DoublePair y) noexcept
    {
        const __m128d mask = _mm_cmpgt_pd (a.v, b.v);
        return {_mm_or_pd (_mm_and_pd (mask, x.v), _mm_andnot_pd (mask, y.v))};
    }

    /** Each lane, or 0 where its magnitude is below floor. */
    DoublePair flushBelow (DoublePair floor) const noexcept
    {
        const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return {_mm_and_pd (v, _mm_cmpge_pd (magnitude, floor.v))};
    }

    /** Bit 0: the left lane's magnitude is below limit, bit 1: the right lane's. */
    int lanesBelow (DoublePair limit) const noexcept
    {
        const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return _mm_movemask_pd (_mm_cmplt_pd (magnitude, limit.v));
    }

    /** Bit 0 / bit 1: that lane is NaN or infinite. */
    int lanesNonFinite() const noexcept
    {
        const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return _mm_movemask_pd (_mm_cmpnle_pd (magnitude, _mm_set1_pd (1.7976931348623157e308)));
    }
};
#else
struct DoublePair
{
    double l, r;

    static DoublePair of (double left, double right) noexcept { return {left, right}; }
    static DoublePair both (double x) noexcept { return {x, x}; }
    static DoublePair zero() noexcept { return {0.0, 0.0}; }

    double left() const noexcept { return l; }
    double right() const noexcept { return r; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept
    {
        return {a.l + b.l, a.r + b.r};
    }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept
    {
        return {a.l - b.l, a.r - b.r};
    }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept
    {
        return {a.l * b.l, a.r * b.r};
    }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept
    {
        return {a.l / b.l, a.r / b.r};
    }

    static DoublePair max (DoublePair a, DoublePair b) noexcept
    {
        return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r};
    }
    static DoublePair min (DoublePair a, DoublePair b) noexcept
    {
        return {a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r};
    }

    static DoublePair selectGreater (DoublePair a, DoublePair b, DoublePair x,
                                     DoublePair y) noexcept
    {
        return {a.l > b.l ? x.l : y.l, a.r > b.r ? x.r : y.r};
    }

    DoublePair flushBelow (DoublePair floor) const noexcept
    {
        return {(l < floor.l && l > -floor.l) ? 0.0 : l, (r < floor.r && r > -floor.r) ? 0.0 : r};
    }

    int lanesBelow (DoublePair limit) const noexcept
    {
        return ((l < limit.l && l > -limit.l) ? 1 : 0) | ((r < limit.r && r > -limit.r) ? 2 : 0);
    }

    int lanesNonFinite() const noexcept
    {
        const auto bad = [] (double x)
        { return !(x <= 1.7976931348623157e308 && x >= -1.7976931348623157e308); };
        return (bad (l) ? 1 : 0) | (bad (r) ? 2 : 0);
    }
};
#endif

} // namespace ovt
