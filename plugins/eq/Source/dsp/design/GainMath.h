#pragma once

// e^x and ln x for gain laws evaluated every sample. A small table takes the argument close to
// a point where the function is known, so the polynomial left is short: inlined, successive
// calls overlap in the pipeline, where expStereo's long series waits on itself.

#include "Fft.h"
#include "Stereo.h"

#include <algorithm>
#include <cmath>

#if OVEQ_WIDE
#include <immintrin.h>
#endif

namespace oveq
{

namespace gainmath
{
constexpr int expSteps = 32; // e^x = 2^(k / 32) e^r, |r| <= ln 2 / 64
constexpr int logSteps = 64; // x = 2^e c (1 + r), c the centre of m's 1/64 step, |r| < 1/128

struct Tables
{
    Tables() noexcept;
    double exp2[expSteps];                                                 // 2^(j / 32)
    double centre[logSteps], logCentre[logSteps], inverseCentre[logSteps]; // c, ln c, 1 / c
};
extern const Tables tables;

// ln 2 / 32 split so that k times the high part is exact for |k| < 2^20.
constexpr double ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;
} // namespace gainmath

/** g = c min (max (x / x0, 1), 10^1.2)^p: a gain that follows its input over 24 dB above x0
    (x0 > 0, |p| <= 1), as one table look-up and a short series instead of a logarithm and an
    exponential. With u = x / x0 = 2^e m and c_j the centre of m's 1/64 step, u^p = (2^e c_j)^p
    (1 + r)^p, r = u / (2^e c_j) - 1, |r| <= 1/128; the series to r^5 leaves under 3e-13. */
struct ClampedPowerLaw
{
    static constexpr int octaves = 4; // 10^1.2 < 16

    struct Entry
    {
        double value, inverse; // c (2^e c_j)^p, 1 / (2^e c_j): one load holds both
    };
    alignas (16) Entry entries[octaves * gainmath::logSteps]{};
    double inverseThreshold = 1.0, top = 15.848931924611133; // 10^1.2
    double series[5]{}; // binomial coefficients of (1 + r)^p, r^1 to r^5
    double madeX0 = -1.0, madeP = 0.0, madeC = 0.0;

    /** Fills the table for these values unless it holds them already: 256 exponentials, so
        only when the values change. */
    void make (double x0, double p, double c) noexcept;
};

#if OVEQ_STEREO_SSE2
/** e^x lane by lane for |x| <= 700 (clamped there), within two units in the last place. */
inline Stereo expGain (Stereo in) noexcept
{
    using namespace gainmath;
    const __m128d x = _mm_min_pd (_mm_max_pd (in.v, _mm_set1_pd (-700.0)), _mm_set1_pd (700.0));
    const __m128d magic = _mm_set1_pd (6755399441055744.0); // 1.5 * 2^52: rounds to an integer
    const __m128d shifted =
        _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (expSteps / 0.69314718055994530942)), magic);
    const __m128d kf = _mm_sub_pd (shifted, magic);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (kf, _mm_set1_pd (ln2High / expSteps))),
                                  _mm_mul_pd (kf, _mm_set1_pd (ln2Low / expSteps)));

    // k sits in the low mantissa bits of `shifted`; k + 32 * 1023 > 0 over the clamped range.
    const __m128i k = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (magic));
    const __m128i biased = _mm_add_epi64 (k, _mm_set1_epi64x (expSteps * 1023));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_srli_epi64 (biased, 5), 52));
    const int j0 = _mm_cvtsi128_si32 (k) & (expSteps - 1);
    const int j1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (k, k)) & (expSteps - 1);
    const __m128d t = _mm_set_pd (tables.exp2[j1], tables.exp2[j0]);

    // e^r to r^6: the remainder is below 4e-18.
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d hi = _mm_add_pd (_mm_add_pd (c (1.0 / 24.0), _mm_mul_pd (r, c (1.0 / 120.0))),
                                   _mm_mul_pd (r2, c (1.0 / 720.0)));
    const __m128d mid =
        _mm_add_pd (_mm_add_pd (c (0.5), _mm_mul_pd (r, c (1.0 / 6.0))), _mm_mul_pd (r2, hi));
    const __m128d p = _mm_add_pd (_mm_add_pd (c (1.0), r), _mm_mul_pd (r2, mid));
    return {_mm_mul_pd (_mm_mul_pd (t, p), scale)};
}

/** ln x lane by lane for normal x > 0, within 1e-15 absolute plus two units in the last place. */
inline Stereo logGain (Stereo in) noexcept
{
    using namespace gainmath;
    const __m128i bits = _mm_castpd_si128 (in.v);
    const __m128d m = _mm_castsi128_pd (
        _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                      _mm_set1_epi64x (0x3ff0000000000000LL)));
    // the biased exponent as a double, through the 2^52 trick
    const __m128d e =
        _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52),
                                                    _mm_set1_epi64x (0x4330000000000000LL))),
                    _mm_set1_pd (4503599627371519.0)); // 2^52 + 1023
    const __m128i top = _mm_srli_epi64 (bits, 46);
    const int j0 = _mm_cvtsi128_si32 (top) & (logSteps - 1);
    const int j1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (top, top)) & (logSteps - 1);
    // m - c is exact: both lie in [1, 2) within 1/128 of each other.
    const __m128d centre = _mm_set_pd (tables.centre[j1], tables.centre[j0]);
    const __m128d r = _mm_mul_pd (_mm_sub_pd (m, centre),
                                  _mm_set_pd (tables.inverseCentre[j1], tables.inverseCentre[j0]));

    // ln (1 + r) to r^7: the remainder is below 3e-18.
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    const __m128d r2 = _mm_mul_pd (r, r), r4 = _mm_mul_pd (r2, r2);
    const __m128d low =
        _mm_add_pd (r, _mm_mul_pd (r2, _mm_add_pd (c (-0.5), _mm_mul_pd (r, c (1.0 / 3.0)))));
    const __m128d high =
        _mm_add_pd (_mm_add_pd (c (-0.25), _mm_mul_pd (r, c (0.2))),
                    _mm_mul_pd (r2, _mm_add_pd (c (-1.0 / 6.0), _mm_mul_pd (r, c (1.0 / 7.0)))));
    const __m128d p = _mm_add_pd (low, _mm_mul_pd (r4, high));

    const __m128d head = _mm_add_pd (_mm_mul_pd (e, c (ln2High)),
                                     _mm_set_pd (tables.logCentre[j1], tables.logCentre[j0]));
    return {_mm_add_pd (head, _mm_add_pd (p, _mm_mul_pd (e, c (ln2Low))))};
}

/** The clamped power law on two values; NaN counts as the lower clamp. */
inline Stereo clampedPower (const ClampedPowerLaw& law, Stereo x) noexcept
{
    // max and min return their second operand for NaN
    const __m128d u = _mm_min_pd (
        _mm_max_pd (_mm_mul_pd (x.v, _mm_set1_pd (law.inverseThreshold)), _mm_set1_pd (1.0)),
        _mm_set1_pd (law.top));
    // exponent and the mantissa's top six bits: e * 64 + j, as u lies in [1, 16)
    const __m128i at = _mm_sub_epi64 (_mm_srli_epi64 (_mm_castpd_si128 (u), 46),
                                      _mm_set1_epi64x (1023 * gainmath::logSteps));
    const int i0 = _mm_cvtsi128_si32 (at), i1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (at, at));
    const __m128d a = _mm_load_pd (&law.entries[i0].value),
                  b = _mm_load_pd (&law.entries[i1].value);
    const __m128d r = _mm_sub_pd (_mm_mul_pd (u, _mm_unpackhi_pd (a, b)), _mm_set1_pd (1.0));
    __m128d s = _mm_set1_pd (law.series[4]);
    for (int k = 3; k >= 0; --k)
        s = _mm_add_pd (_mm_mul_pd (s, r), _mm_set1_pd (law.series[k]));
    const __m128d value = _mm_unpacklo_pd (a, b);
    // at and below x0 exactly c, however a caller groups its samples
    const __m128d atFloor = _mm_cmple_pd (u, _mm_set1_pd (1.0));
    const __m128d g = _mm_add_pd (value, _mm_mul_pd (value, _mm_mul_pd (r, s)));
    return {_mm_or_pd (_mm_and_pd (atFloor, _mm_set1_pd (law.madeC)), _mm_andnot_pd (atFloor, g))};
}
#endif

#if OVEQ_WIDE
namespace gainmath
{
/** Four table entries by 64-bit index: plain loads, which beat the gather instruction here. */
OVEQ_WIDE_TARGET inline __m256d lookup4 (const double* table, __m256i j) noexcept
{
    const __m128i lo = _mm256_castsi256_si128 (j), hi = _mm256_extracti128_si256 (j, 1);
    return _mm256_set_pd (table[_mm_extract_epi64 (hi, 1)], table[_mm_cvtsi128_si64 (hi)],
                          table[_mm_extract_epi64 (lo, 1)], table[_mm_cvtsi128_si64 (lo)]);
}
} // namespace gainmath

/** expGain on four values, for AVX2 and FMA code (callers check wideVectors()). */
OVEQ_WIDE_TARGET inline __m256d expGain4 (__m256d in) noexcept
{
    using namespace gainmath;
    const __m256d x =
        _mm256_min_pd (_mm256_max_pd (in, _mm256_set1_pd (-700.0)), _mm256_set1_pd (700.0));
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);
    const __m256d shifted =
        _mm256_fmadd_pd (x, _mm256_set1_pd (expSteps / 0.69314718055994530942), magic);
    const __m256d kf = _mm256_sub_pd (shifted, magic);
    const __m256d r =
        _mm256_fnmadd_pd (kf, _mm256_set1_pd (ln2Low / expSteps),
                          _mm256_fnmadd_pd (kf, _mm256_set1_pd (ln2High / expSteps), x));
    const __m256i k = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (magic));
    const __m256i biased = _mm256_add_epi64 (k, _mm256_set1_epi64x (expSteps * 1023));
    const __m256d scale =
        _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_srli_epi64 (biased, 5), 52));
    const __m256i j = _mm256_and_si256 (k, _mm256_set1_epi64x (expSteps - 1));
    const __m256d t = lookup4 (tables.exp2, j);

    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d hi = _mm256_fmadd_pd (
        r2, _mm256_set1_pd (1.0 / 720.0),
        _mm256_fmadd_pd (r, _mm256_set1_pd (1.0 / 120.0), _mm256_set1_pd (1.0 / 24.0)));
    const __m256d mid = _mm256_fmadd_pd (
        r2, hi, _mm256_fmadd_pd (r, _mm256_set1_pd (1.0 / 6.0), _mm256_set1_pd (0.5)));
    const __m256d p = _mm256_fmadd_pd (r2, mid, _mm256_add_pd (_mm256_set1_pd (1.0), r));
    return _mm256_mul_pd (_mm256_mul_pd (t, p), scale);
}

/** logGain on four values, for AVX2 and FMA code. */
OVEQ_WIDE_TARGET inline __m256d logGain4 (__m256d in) noexcept
{
    using namespace gainmath;
    const __m256i bits = _mm256_castpd_si256 (in);
    const __m256i mBits =
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)),
                         _mm256_set1_epi64x (0x3ff0000000000000LL));
    const __m256d m = _mm256_castsi256_pd (mBits);
    const __m256d e = _mm256_sub_pd (
        _mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52),
                                              _mm256_set1_epi64x (0x4330000000000000LL))),
        _mm256_set1_pd (4503599627371519.0));
    const __m256i j =
        _mm256_and_si256 (_mm256_srli_epi64 (bits, 46), _mm256_set1_epi64x (logSteps - 1));
    // the centre of m's step: its top six mantissa bits, then a one
    const __m256d centre = _mm256_castsi256_pd (
        _mm256_or_si256 (_mm256_and_si256 (mBits, _mm256_set1_epi64x (~((1LL << 46) - 1))),
                         _mm256_set1_epi64x (1LL << 45)));
    const __m256d r = _mm256_mul_pd (_mm256_sub_pd (m, centre), lookup4 (tables.inverseCentre, j));

    const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2);
    const __m256d low = _mm256_fmadd_pd (
        r2, _mm256_fmadd_pd (r, _mm256_set1_pd (1.0 / 3.0), _mm256_set1_pd (-0.5)), r);
    const __m256d high = _mm256_fmadd_pd (
        r2, _mm256_fmadd_pd (r, _mm256_set1_pd (1.0 / 7.0), _mm256_set1_pd (-1.0 / 6.0)),
        _mm256_fmadd_pd (r, _mm256_set1_pd (0.2), _mm256_set1_pd (-0.25)));
    const __m256d p = _mm256_fmadd_pd (r4, high, low);
    const __m256d head =
        _mm256_fmadd_pd (e, _mm256_set1_pd (ln2High), lookup4 (tables.logCentre, j));
    return _mm256_add_pd (head, _mm256_fmadd_pd (e, _mm256_set1_pd (ln2Low), p));
}

/** clampedPower on four values, for AVX2 and FMA code. */
OVEQ_WIDE_TARGET inline __m256d clampedPower4 (const ClampedPowerLaw& law, __m256d x) noexcept
{
    const __m256d u =
        _mm256_min_pd (_mm256_max_pd (_mm256_mul_pd (x, _mm256_set1_pd (law.inverseThreshold)),
                                      _mm256_set1_pd (1.0)),
                       _mm256_set1_pd (law.top));
    const __m256i at = _mm256_sub_epi64 (_mm256_srli_epi64 (_mm256_castpd_si256 (u), 46),
                                         _mm256_set1_epi64x (1023 * gainmath::logSteps));
    const __m128i lo = _mm256_castsi256_si128 (at), hi = _mm256_extracti128_si256 (at, 1);
    const auto entry = [&law] (long long i) { return _mm_load_pd (&law.entries[i].value); };
    // lanes 0 and 2 in one register, 1 and 3 in the other: the unpacks then keep the order
    const __m256d e02 = _mm256_insertf128_pd (
        _mm256_castpd128_pd256 (entry (_mm_cvtsi128_si64 (lo))), entry (_mm_cvtsi128_si64 (hi)), 1);
    const __m256d e13 =
        _mm256_insertf128_pd (_mm256_castpd128_pd256 (entry (_mm_extract_epi64 (lo, 1))),
                              entry (_mm_extract_epi64 (hi, 1)), 1);
    const __m256d value = _mm256_unpacklo_pd (e02, e13), inverse = _mm256_unpackhi_pd (e02, e13);
    const __m256d r = _mm256_fmsub_pd (u, inverse, _mm256_set1_pd (1.0));
    __m256d s = _mm256_set1_pd (law.series[4]);
    for (int k = 3; k >= 0; --k)
        s = _mm256_fmadd_pd (s, r, _mm256_set1_pd (law.series[k]));
    return _mm256_blendv_pd (_mm256_fmadd_pd (value, _mm256_mul_pd (r, s), value),
                             _mm256_set1_pd (law.madeC),
                             _mm256_cmp_pd (u, _mm256_set1_pd (1.0), _CMP_LE_OQ));
}
#endif

#if !OVEQ_STEREO_SSE2
inline Stereo expGain (Stereo x) noexcept
{
    const auto one = [] (double v)
    { return std::exp (v < -700.0 ? -700.0 : (v > 700.0 ? 700.0 : v)); };
    return {{one (x.v[0]), one (x.v[1])}};
}

inline Stereo logGain (Stereo x) noexcept
{
    return {{std::log (x.v[0]), std::log (x.v[1])}};
}

inline Stereo clampedPower (const ClampedPowerLaw& law, Stereo x) noexcept
{
    const auto one = [&law] (double v)
    {
        const double u = std::min (std::max (v * law.inverseThreshold, 1.0), law.top);
        if (!(u > 1.0))
            return law.madeC;
        return law.madeC * std::exp (law.madeP * std::log (u));
    };
    return {{one (x.v[0]), one (x.v[1])}};
}
#endif

} // namespace oveq
