#pragma once

// A stereo pair of doubles (left, right) that every filter, shaper and FIR stage treats as one
// value, so both channels run in one pass. On x86-64 it is one SSE2 register; elsewhere two
// plain doubles with the same arithmetic, lane by lane.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OVX_PAIR_SSE2 1
#else
#define OVX_PAIR_SSE2 0
#endif

namespace ovx
{

struct Pair
{
#if OVX_PAIR_SSE2
    __m128d v;

    static Pair of (double left, double right) noexcept
    {
        return {_mm_set_pd (right, left)};
    }
    static Pair all (double x) noexcept
    {
        return {_mm_set1_pd (x)};
    }
    static Pair zero() noexcept
    {
        return {_mm_setzero_pd()};
    }
    double left() const noexcept
    {
        return _mm_cvtsd_f64 (v);
    }
    double right() const noexcept
    {
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    }

    friend Pair operator+ (Pair a, Pair b) noexcept
    {
        return {_mm_add_pd (a.v, b.v)};
    }
    friend Pair operator- (Pair a, Pair b) noexcept
    {
        return {_mm_sub_pd (a.v, b.v)};
    }
    friend Pair operator* (Pair a, Pair b) noexcept
    {
        return {_mm_mul_pd (a.v, b.v)};
    }
    friend Pair operator/ (Pair a, Pair b) noexcept
    {
        return {_mm_div_pd (a.v, b.v)};
    }
#else
    double v[2];

    static Pair of (double left, double right) noexcept
    {
        return {{left, right}};
    }
    static Pair all (double x) noexcept
    {
        return {{x, x}};
    }
    static Pair zero() noexcept
    {
        return {{0.0, 0.0}};
    }
    double left() const noexcept
    {
        return v[0];
    }
    double right() const noexcept
    {
        return v[1];
    }

    friend Pair operator+ (Pair a, Pair b) noexcept
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}};
    }
    friend Pair operator- (Pair a, Pair b) noexcept
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}};
    }
    friend Pair operator* (Pair a, Pair b) noexcept
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}};
    }
    friend Pair operator/ (Pair a, Pair b) noexcept
    {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}};
    }
#endif

    double lane (int i) const noexcept
    {
        return i == 0 ? left() : right();
    }

    friend Pair operator* (double a, Pair b) noexcept
    {
        return all (a) * b;
    }
    friend Pair operator* (Pair a, double b) noexcept
    {
        return a * all (b);
    }
    Pair& operator+= (Pair b) noexcept
    {
        return *this = *this + b;
    }
    Pair& operator-= (Pair b) noexcept
    {
        return *this = *this - b;
    }
    Pair& operator*= (Pair b) noexcept
    {
        return *this = *this * b;
    }
};

//==============================================================================
#if OVX_PAIR_SSE2
inline Pair abs (Pair a) noexcept
{
    return {_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)};
}
inline Pair max (Pair a, Pair b) noexcept
{
    return {_mm_max_pd (a.v, b.v)};
}
/** Bit 0: left lane of a is greater than b; bit 1: right lane. */
inline int greaterMask (Pair a, Pair b) noexcept
{
    return _mm_movemask_pd (_mm_cmpgt_pd (a.v, b.v));
}
#else
inline Pair abs (Pair a) noexcept
{
    return {{std::fabs (a.v[0]), std::fabs (a.v[1])}};
}
inline Pair max (Pair a, Pair b) noexcept
{
    // Same operand order as maxpd: b when the comparison fails.
    return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}};
}
inline int greaterMask (Pair a, Pair b) noexcept
{
    return (a.v[0] > b.v[0] ? 1 : 0) | (a.v[1] > b.v[1] ? 2 : 0);
}
#endif

//==============================================================================
namespace detail
{
/** 2^n for whole n of -1022 ... 1023, where `t` is `magic + n` (so its low mantissa bits
    hold n) and `magicBits` the bit pattern of magic. */
#if OVX_PAIR_SSE2
inline Pair powerOfTwo (Pair t, std::int64_t magicBits) noexcept
{
    const __m128i n = _mm_sub_epi64 (_mm_castpd_si128 (t.v), _mm_set1_epi64x (magicBits));
    const __m128i e = _mm_slli_epi64 (_mm_add_epi64 (n, _mm_set1_epi64x (1023)), 52);
    return {_mm_castsi128_pd (e)};
}
#else
inline double powerOfTwoLane (double t, std::int64_t magicBits) noexcept
{
    std::int64_t bits;
    std::memcpy (&bits, &t, sizeof (bits));
    const auto e = (std::uint64_t) (bits - magicBits + 1023) << 52;
    double r;
    std::memcpy (&r, &e, sizeof (r));
    return r;
}
inline Pair powerOfTwo (Pair t, std::int64_t magicBits) noexcept
{
    return {{powerOfTwoLane (t.v[0], magicBits), powerOfTwoLane (t.v[1], magicBits)}};
}
#endif
} // namespace detail

/** e^x for x in [-40, 0], for N pairs in place (N independent evaluations side by side, so
    their latencies overlap), to within a few units in the last place. x = n ln2 + r with
    |r| <= ln2 / 2 (ln2 split in two so that n ln2 is exact), e^r by its Taylor series to r^12
    (the first term left out is below 2e-16 of the result, so the pieces meet at every n). */
template <std::size_t N>
inline void expNonPositive (Pair (&x)[N]) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // low 32 bits zero
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double magic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
    constexpr std::int64_t magicBits = 0x4338000000000000;
    // 1/k! for k = 12 down to 2.
    constexpr double c[] = {
        2.08767569878680989792e-09, 2.50521083854417187751e-08, 2.75573192239858906526e-07,
        2.75573192239858906526e-06, 2.48015873015873015873e-05, 1.98412698412698412698e-04,
        1.38888888888888888889e-03, 8.33333333333333333333e-03, 4.16666666666666666667e-02,
        1.66666666666666666667e-01, 5.00000000000000000000e-01};

    Pair t[N], r[N], p[N];
    for (std::size_t j = 0; j < N; ++j)
    {
        t[j] = x[j] * log2e + Pair::all (magic);
        const Pair n = t[j] - Pair::all (magic);
        r[j] = (x[j] - n * ln2Hi) - n * ln2Lo;
        p[j] = Pair::all (c[0]);
    }
    for (int i = 1; i < 11; ++i)
        for (std::size_t j = 0; j < N; ++j)
            p[j] = p[j] * r[j] + Pair::all (c[i]);
    for (std::size_t j = 0; j < N; ++j)
    {
        p[j] = (p[j] * r[j] + Pair::all (1.0)) * r[j] + Pair::all (1.0);
        x[j] = p[j] * detail::powerOfTwo (t[j], magicBits);
    }
}

/** ln(1 + t) for t in [0, 1], for N pairs in place: 2 atanh(s) with s = t / (2 + t) <= 1/3, by
    its odd series to s^31 (the first term left out is below 1e-17). */
template <std::size_t N>
inline void log1pUnit (Pair (&x)[N]) noexcept
{
    // 1/k for k = 31, 29 ... 3.
    constexpr double c[] = {1.0 / 31, 1.0 / 29, 1.0 / 27, 1.0 / 25, 1.0 / 23,
                            1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15, 1.0 / 13,
                            1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3};
    Pair s[N], s2[N], p[N];
    for (std::size_t j = 0; j < N; ++j)
    {
        s[j] = x[j] / (Pair::all (2.0) + x[j]);
        s2[j] = s[j] * s[j];
        p[j] = Pair::all (c[0]);
    }
    for (int i = 1; i < 15; ++i)
        for (std::size_t j = 0; j < N; ++j)
            p[j] = p[j] * s2[j] + Pair::all (c[i]);
    for (std::size_t j = 0; j < N; ++j)
        x[j] = Pair::all (2.0) * (s[j] + s[j] * (p[j] * s2[j]));
}

inline Pair expNonPositive (Pair x) noexcept
{
    Pair v[1] = {x};
    expNonPositive (v);
    return v[0];
}

inline Pair log1pUnit (Pair t) noexcept
{
    Pair v[1] = {t};
    log1pUnit (v);
    return v[0];
}

} // namespace ovx
