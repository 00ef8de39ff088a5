#pragma once

// Two channels' values side by side (one SSE2 register), and a tanh that works on one value or
// on both lanes at once with the same operations, so the two give identical results. It is
// within a few ulp of std::tanh and several times faster.

#include <climits>
#include <cstdint>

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
    return __builtin_bit_cast (uint64_t, v);
}
inline double fromBits (uint64_t b) noexcept
{
    return __builtin_bit_cast (double, b);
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
    return __builtin_convertvector (k, StereoBits);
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

// tanh(x) = sign(x) E / (E + 2) with E = expm1(2|x|): 2|x| = k ln2 + f, |f| <= ln2 / 2,
// expm1 = 2^k expm1(f) + (2^k - 1), expm1(f) by its Taylor series to f^14 (error < 1e-17).
// |x| is limited to 20, where tanh is 1 in double precision; NaN stays NaN.
template <class V>
inline V fastTanh (V x) noexcept
{
    using namespace detail;
    const auto signBit = signMask (x);
    const auto bits = bitsOf (x);
    V a = fromBits (bits & ~signBit);
    const V limit = constant (20.0, x);
    a = choose (a > limit, limit, a);

    const V r = a + a;
    constexpr double magic = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    const V k = (r * 1.4426950408889634 + magic) - magic;
    const V f = (r - k * 0.693147180369123816490) - k * 1.90821492927058770002e-10;

    // q = sum_j f^j / (j + 2)!, j = 0..12, in Estrin's order (short dependency chains).
    const V f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
    const V p01 = 0.5 + f * (1.0 / 6.0), p23 = 1.0 / 24.0 + f * (1.0 / 120.0);
    const V p45 = 1.0 / 720.0 + f * (1.0 / 5040.0), p67 = 1.0 / 40320.0 + f * (1.0 / 362880.0);
    const V p89 = 1.0 / 3628800.0 + f * (1.0 / 39916800.0);
    const V p1011 = 1.0 / 479001600.0 + f * (1.0 / 6227020800.0);
    const V p03 = p01 + p23 * f2, p47 = p45 + p67 * f2, p811 = p89 + p1011 * f2;
    const V q = (p03 + p47 * f4) + (p811 + (1.0 / 87178291200.0) * f4) * f8;
    const V em = f + f * f * q;

    const V scale = fromBits ((toInteger (k) + 1023) << 52);
    const V e = scale * em + (scale - 1.0);
    const V t = e / (e + 2.0);
    return fromBits (bitsOf (t) | (bits & signBit));
}

} // namespace ovsat
