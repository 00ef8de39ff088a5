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
    their latencies overlap), within about one unit in the last place. x = n ln2 + r with
    |r| <= ln2 / 2 (ln2 split in two so that n ln2 is exact), then e^r = 1 + 2r / (2 - c) with
    c = r - r^2 R(r^2) and R a degree-4 fit (tools/fit_vector_math.py). */
template <std::size_t N>
inline void expNonPositive (Pair (&x)[N]) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // low 32 bits zero
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double magic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
    constexpr std::int64_t magicBits = 0x4338000000000000;
    constexpr double c[] = {4.14377256535820176086e-8, -1.65340601659726357982e-6,
                            6.61375647170787329e-5, -2.77777777775645716727e-3,
                            1.66666666666666615452e-1};

    Pair t[N], r[N], r2[N], p[N];
    for (std::size_t j = 0; j < N; ++j)
    {
        t[j] = x[j] * log2e + Pair::all (magic);
        const Pair n = t[j] - Pair::all (magic);
        r[j] = (x[j] - n * ln2Hi) - n * ln2Lo;
        r2[j] = r[j] * r[j];
        p[j] = Pair::all (c[0]);
    }
    for (int i = 1; i < 5; ++i)
        for (std::size_t j = 0; j < N; ++j)
            p[j] = p[j] * r2[j] + Pair::all (c[i]);
    for (std::size_t j = 0; j < N; ++j)
    {
        const Pair cr = r[j] - r2[j] * p[j];
        const Pair er = Pair::all (1.0) + (r[j] + (r[j] * cr) / (Pair::all (2.0) - cr));
        x[j] = er * detail::powerOfTwo (t[j], magicBits);
    }
}

/** ln(1 + t) for t in [0, 1], for N pairs in place, within a few units in the last place:
    2 atanh(s) = 2s + 2s z Q(z) with s = t / (2 + t) <= 1/3, z = s^2 and Q a degree-9 fit
    (tools/fit_vector_math.py; it leaves out less than 1e-17). */
template <std::size_t N>
inline void log1pUnit (Pair (&x)[N]) noexcept
{
    constexpr double c[] = {0.0808202280597176611047, 0.0440036924307233694111,
                            0.0600053640479535626761, 0.0665707210482746807515,
                            0.076927850324793115517,  0.0909089471806642908464,
                            0.111111113587139314946,  0.14285714283554378581,
                            0.200000000000072913366,  0.333333333333333292805};
    Pair s[N], z[N], p[N];
    for (std::size_t j = 0; j < N; ++j)
    {
        s[j] = x[j] / (Pair::all (2.0) + x[j]);
        z[j] = s[j] * s[j];
        p[j] = Pair::all (c[0]);
    }
    for (int i = 1; i < 10; ++i)
        for (std::size_t j = 0; j < N; ++j)
            p[j] = p[j] * z[j] + Pair::all (c[i]);
    for (std::size_t j = 0; j < N; ++j)
        x[j] = Pair::all (2.0) * (s[j] + s[j] * (z[j] * p[j]));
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
