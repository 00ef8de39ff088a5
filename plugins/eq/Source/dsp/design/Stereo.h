#pragma once

// Two doubles processed together: lane 0 is channel 0, lane 1 channel 1. On x86-64 one SSE2
// register, elsewhere two plain doubles; every operation rounds as the same scalar operation
// would, so a stereo loop gives each channel the bits a per-channel loop gives it.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #define OVEQ_STEREO_SSE2 1
    #include <emmintrin.h>
#else
    #define OVEQ_STEREO_SSE2 0
    #include <cmath>
#endif

namespace oveq
{

#if OVEQ_STEREO_SSE2
struct Stereo
{
    __m128d v;
};

inline Stereo stereo (double a, double b) noexcept { return {_mm_set_pd (b, a)}; }
inline Stereo broadcast (double a) noexcept { return {_mm_set1_pd (a)}; }
inline Stereo zeroStereo() noexcept { return {_mm_setzero_pd()}; }
inline Stereo load (const double* p) noexcept { return {_mm_loadu_pd (p)}; }
inline void store (double* p, Stereo a) noexcept { _mm_storeu_pd (p, a.v); }
inline double lane0 (Stereo a) noexcept { return _mm_cvtsd_f64 (a.v); }
inline double lane1 (Stereo a) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }

inline Stereo operator+ (Stereo a, Stereo b) noexcept { return {_mm_add_pd (a.v, b.v)}; }
inline Stereo operator- (Stereo a, Stereo b) noexcept { return {_mm_sub_pd (a.v, b.v)}; }
inline Stereo operator* (Stereo a, Stereo b) noexcept { return {_mm_mul_pd (a.v, b.v)}; }
inline Stereo operator/ (Stereo a, Stereo b) noexcept { return {_mm_div_pd (a.v, b.v)}; }
inline Stereo sqrt (Stereo a) noexcept { return {_mm_sqrt_pd (a.v)}; }
inline Stereo min (Stereo a, Stereo b) noexcept { return {_mm_min_pd (a.v, b.v)}; }
inline Stereo max (Stereo a, Stereo b) noexcept { return {_mm_max_pd (a.v, b.v)}; }
inline Stereo abs (Stereo a) noexcept { return {_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)}; }
inline Stereo swapLanes (Stereo a) noexcept
{
    return {_mm_shuffle_pd (a.v, a.v, 1)};
}

/** Both lanes rounded to single precision and back (what passing a float between stages does). */
inline Stereo roundToFloat (Stereo a) noexcept { return {_mm_cvtps_pd (_mm_cvtpd_ps (a.v))}; }

/** Lane by lane: a < b, as a mask for select. */
inline Stereo lessThan (Stereo a, Stereo b) noexcept { return {_mm_cmplt_pd (a.v, b.v)}; }
inline Stereo equalTo (Stereo a, Stereo b) noexcept { return {_mm_cmpeq_pd (a.v, b.v)}; }
/** mask ? a : b, lane by lane. */
inline Stereo select (Stereo mask, Stereo a, Stereo b) noexcept
{
    return {_mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v))};
}
inline Stereo andMask (Stereo mask, Stereo a) noexcept { return {_mm_and_pd (mask.v, a.v)}; }
inline Stereo notMask (Stereo mask, Stereo a) noexcept { return {_mm_andnot_pd (mask.v, a.v)}; }
inline Stereo maskAnd (Stereo a, Stereo b) noexcept { return {_mm_and_pd (a.v, b.v)}; }
/** Bit 0 set when lane 0's mask is set, bit 1 for lane 1. */
inline int maskBits (Stereo mask) noexcept { return _mm_movemask_pd (mask.v); }

inline Stereo loadFloats (const float* a, const float* b) noexcept
{
    return {_mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b)))};
}
inline void storeFloats (Stereo x, float* a, float* b) noexcept
{
    const __m128 f = _mm_cvtpd_ps (x.v);
    _mm_store_ss (a, f);
    _mm_store_ss (b, _mm_shuffle_ps (f, f, 1));
}
#else
struct Stereo
{
    double v[2];
};

inline Stereo stereo (double a, double b) noexcept { return {{a, b}}; }
inline Stereo broadcast (double a) noexcept { return {{a, a}}; }
inline Stereo zeroStereo() noexcept { return {{0.0, 0.0}}; }
inline Stereo load (const double* p) noexcept { return {{p[0], p[1]}}; }
inline void store (double* p, Stereo a) noexcept
{
    p[0] = a.v[0];
    p[1] = a.v[1];
}
inline double lane0 (Stereo a) noexcept { return a.v[0]; }
inline Stereo swapLanes (Stereo a) noexcept
{
    return {{a.v[1], a.v[0]}};
}
inline double lane1 (Stereo a) noexcept { return a.v[1]; }

inline Stereo operator+ (Stereo a, Stereo b) noexcept { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Stereo operator- (Stereo a, Stereo b) noexcept { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Stereo operator* (Stereo a, Stereo b) noexcept { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Stereo operator/ (Stereo a, Stereo b) noexcept { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline Stereo sqrt (Stereo a) noexcept { return {{std::sqrt (a.v[0]), std::sqrt (a.v[1])}}; }
// min and max as SSE2 does them: the second operand when either is NaN
inline Stereo min (Stereo a, Stereo b) noexcept
{
    return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]}};
}
inline Stereo max (Stereo a, Stereo b) noexcept
{
    return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}};
}
inline Stereo abs (Stereo a) noexcept { return {{std::fabs (a.v[0]), std::fabs (a.v[1])}}; }
inline Stereo roundToFloat (Stereo a) noexcept
{
    return {{(double) (float) a.v[0], (double) (float) a.v[1]}};
}

namespace detail
{
inline double maskOf (bool b) noexcept
{
    const std::uint64_t bits = b ? ~std::uint64_t{0} : 0;
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}
inline std::uint64_t bitsOf (double d) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &d, sizeof d);
    return bits;
}
inline double fromBits (std::uint64_t bits) noexcept
{
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}
} // namespace detail

inline Stereo lessThan (Stereo a, Stereo b) noexcept
{
    return {{detail::maskOf (a.v[0] < b.v[0]), detail::maskOf (a.v[1] < b.v[1])}};
}
inline Stereo equalTo (Stereo a, Stereo b) noexcept
{
    return {{detail::maskOf (a.v[0] == b.v[0]), detail::maskOf (a.v[1] == b.v[1])}};
}
inline Stereo andMask (Stereo m, Stereo a) noexcept
{
    return {{detail::fromBits (detail::bitsOf (m.v[0]) & detail::bitsOf (a.v[0])),
             detail::fromBits (detail::bitsOf (m.v[1]) & detail::bitsOf (a.v[1]))}};
}
inline Stereo notMask (Stereo m, Stereo a) noexcept
{
    return {{detail::fromBits (~detail::bitsOf (m.v[0]) & detail::bitsOf (a.v[0])),
             detail::fromBits (~detail::bitsOf (m.v[1]) & detail::bitsOf (a.v[1]))}};
}
inline Stereo maskAnd (Stereo a, Stereo b) noexcept { return andMask (a, b); }
inline Stereo select (Stereo m, Stereo a, Stereo b) noexcept
{
    const Stereo x = andMask (m, a), y = notMask (m, b);
    return {{detail::fromBits (detail::bitsOf (x.v[0]) | detail::bitsOf (y.v[0])),
             detail::fromBits (detail::bitsOf (x.v[1]) | detail::bitsOf (y.v[1]))}};
}
inline int maskBits (Stereo m) noexcept
{
    return (int) (detail::bitsOf (m.v[0]) >> 63) | (int) ((detail::bitsOf (m.v[1]) >> 63) << 1);
}
inline Stereo loadFloats (const float* a, const float* b) noexcept { return {{*a, *b}}; }
inline void storeFloats (Stereo x, float* a, float* b) noexcept
{
    *a = (float) x.v[0];
    *b = (float) x.v[1];
}
#endif

inline Stereo& operator+= (Stereo& a, Stereo b) noexcept { return a = a + b; }

//==============================================================================
/** e^x for |x| up to about 700, within two units in the last place of std::exp; for gains
    computed per sample, where the library call would cost more than the filter around it. */
Stereo expStereo (Stereo x) noexcept;

/** ln x for finite x > 0, within two units in the last place of std::log. */
Stereo logStereo (Stereo x) noexcept;

/** e^x of n values (out may be in), as expStereo; with wide (AVX2 and FMA present) four at a
    time. */
void expMany (const double* in, double* out, int n, bool wide) noexcept;

/** sin y and cos y for |y| <= pi / 4, within about a unit in the last place of the library's
    (the minimax kernels' polynomials). */
void sinCosQuarter (Stereo y, Stereo& sine, Stereo& cosine) noexcept;

/** cos x for 0 <= x < 1e5, within a unit in the last place of std::cos: x - k pi / 2 in two
    parts, then the kernels by k's quadrant. */
Stereo cosStereo (Stereo x) noexcept;

inline double fastExp (double x) noexcept { return lane0 (expStereo (broadcast (x))); }
inline double fastLog (double x) noexcept { return lane0 (logStereo (broadcast (x))); }

} // namespace oveq
