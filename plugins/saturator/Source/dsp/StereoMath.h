#pragma once

// Two channels' values side by side (one SSE2 register), and the few functions the engine needs
// per sample, written once for one value or both lanes at once with the same operations (so a
// lane gives the same result either way), within a few ulp of the standard library's and
// several times faster.

#include <climits>
#include <cstdint>
#include <type_traits>

namespace ovsat
{

using Stereo = double __attribute__ ((vector_size (16)));
using StereoBits = int64_t __attribute__ ((vector_size (16)));

inline Stereo splat (double v) noexcept
{
    return Stereo{v, v};
}

namespace detail
{
inline uint64_t bitsOf (double v) noexcept
{
    return __builtin_bit_cast(uint64_t, v);
}
inline double fromBits (uint64_t b) noexcept
{
    return __builtin_bit_cast(double, b);
}
inline StereoBits bitsOf (Stereo v) noexcept
{
    return (StereoBits) v;
}
inline Stereo fromBits (StereoBits b) noexcept
{
    return (Stereo) b;
}
inline double choose (bool m, double a, double b) noexcept
{
    return m ? a : b;
}
inline Stereo choose (StereoBits m, Stereo a, Stereo b) noexcept
{
    return m ? a : b;
}
inline uint64_t toInteger (double k) noexcept
{
    return (uint64_t) (int64_t) k;
}
inline StereoBits toInteger (Stereo k) noexcept
{
    return __builtin_convertvector(k, StereoBits);
}
inline uint64_t signMask (double) noexcept
{
    return 0x8000000000000000ull;
}
inline StereoBits signMask (Stereo) noexcept
{
    return StereoBits{INT64_MIN, INT64_MIN};
}
inline double constant (double v, double) noexcept
{
    return v;
}
inline Stereo constant (double v, Stereo) noexcept
{
    return splat (v);
}
} // namespace detail

inline double absolute (double v) noexcept
{
    return detail::fromBits (detail::bitsOf (v) & ~detail::signMask (v));
}
inline Stereo absolute (Stereo v) noexcept
{
    return detail::fromBits (detail::bitsOf (v) & ~detail::signMask (v));
}

namespace detail
{
// expm1(f) for |f| <= ln2 / 2: its Taylor series to f^14 (error < 1e-17), in Estrin's order
// (short dependency chains).
template <class V>
inline V expm1Reduced (V f) noexcept
{
    const V f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
    const V p01 = 0.5 + f * (1.0 / 6.0), p23 = 1.0 / 24.0 + f * (1.0 / 120.0);
    const V p45 = 1.0 / 720.0 + f * (1.0 / 5040.0), p67 = 1.0 / 40320.0 + f * (1.0 / 362880.0);
    const V p89 = 1.0 / 3628800.0 + f * (1.0 / 39916800.0);
    const V p1011 = 1.0 / 479001600.0 + f * (1.0 / 6227020800.0);
    const V p03 = p01 + p23 * f2, p47 = p45 + p67 * f2, p811 = p89 + p1011 * f2;
    const V q = (p03 + p47 * f4) + (p811 + (1.0 / 87178291200.0) * f4) * f8;
    return f + f2 * q;
}

constexpr double ln2Hi = 0.693147180369123816490, ln2Lo = 1.90821492927058770002e-10;
constexpr double roundMagic = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

// x = k ln2 + f with |f| <= ln2 / 2; returns k (a whole number) and f.
template <class V>
inline V reduce (V x, V& f) noexcept
{
    const V k = (x * 1.4426950408889634 + roundMagic) - roundMagic;
    f = (x - k * ln2Hi) - k * ln2Lo;
    return k;
}

// 2^k for whole k in -1022 .. 1023.
template <class V>
inline V powerOfTwo (V k) noexcept
{
    return fromBits ((toInteger (k) + 1023) << 52);
}
} // namespace detail

// tanh(x) = sign(x) E / (E + 2) with E = expm1(2|x|) = 2^k expm1(f) + (2^k - 1).
// |x| is limited to 20, where tanh is 1 in double precision; NaN stays NaN. Within 4 ulp.
template <class V>
inline V fastTanh (V x) noexcept
{
    using namespace detail;
    const auto signBit = signMask (x);
    const auto bits = bitsOf (x);
    V a = fromBits (bits & ~signBit);
    const V limit = constant (20.0, x);
    a = choose (a > limit, limit, a);

    V f;
    const V k = reduce (a + a, f);
    const V scale = powerOfTwo (k);
    const V e = scale * expm1Reduced (f) + (scale - 1.0);
    const V t = e / (e + 2.0);
    return fromBits (bitsOf (t) | (bits & signBit));
}

// e^x for x in -700 .. 700 (the callers stay far inside), within a few ulp.
template <class V>
inline V fastExp (V x) noexcept
{
    using namespace detail;
    V f;
    const V k = reduce (x, f);
    return powerOfTwo (k) * (1.0 + expm1Reduced (f));
}

// 10^(dB / 20).
template <class V>
inline V fastDbToGain (V db) noexcept
{
    return fastExp (db * 0.11512925464970228); // ln 10 / 20
}

// ln x for positive normal x, within a few ulp: x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716, by its series to s^25.
template <class V>
inline V fastLog (V x) noexcept
{
    using namespace detail;
    const auto bits = bitsOf (x);
    const auto exponentBits = (bits >> 52) & 0x7ff;
    V m = fromBits ((bits & 0x000fffffffffffffll) | 0x3ff0000000000000ll);
    V e;
    if constexpr (std::is_same_v<V, double>)
        e = (double) ((int64_t) exponentBits - 1023);
    else
        e = __builtin_convertvector(exponentBits - 1023, Stereo);
    const auto big = m > 1.4142135623730951;
    m = choose (big, m * 0.5, m);
    e = choose (big, e + 1.0, e);

    const V s = (m - 1.0) / (m + 1.0);
    const V z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    // sum_j z^j / (2j + 1), j = 0..12
    const V p01 = 1.0 + z * (1.0 / 3.0), p23 = 1.0 / 5.0 + z * (1.0 / 7.0);
    const V p45 = 1.0 / 9.0 + z * (1.0 / 11.0), p67 = 1.0 / 13.0 + z * (1.0 / 15.0);
    const V p89 = 1.0 / 17.0 + z * (1.0 / 19.0), p1011 = 1.0 / 21.0 + z * (1.0 / 23.0);
    const V p03 = p01 + p23 * z2, p47 = p45 + p67 * z2, p811 = p89 + p1011 * z2;
    const V series = (p03 + p47 * z4) + (p811 + (1.0 / 25.0) * z4) * z8;
    return e * ln2Hi + (e * ln2Lo + 2.0 * s * series);
}

// 20 log10(x) for positive normal x.
template <class V>
inline V fastGainToDb (V x) noexcept
{
    return 8.685889638065037 * fastLog (x); // 20 / ln 10
}

// ln cosh(u) = |u| + ln(1 + e^(-2|u|)) - ln 2 (the tail is below double precision past 350).
template <class V>
inline V fastLogCosh (V u) noexcept
{
    using namespace detail;
    const V a = absolute (u);
    const V limit = constant (350.0, u);
    const V tail = fastExp (-2.0 * choose (a > limit, limit, a));
    return a + (fastLog (1.0 + tail) - 0.69314718055994530942);
}

} // namespace ovsat
