/*
 * Computes exponentials, logarithms, sines and cosines on two doubles at a time, and exponentials
 * over whole arrays. Each vector function first reduces its argument to a small range, evaluates a
 * polynomial there, then undoes the reduction through the exponent bits or a quadrant choice.
 * expMany sends an array through four-lane code when asked, and otherwise goes pair by pair
 * through expStereo. The functions keep no state between calls, so their order does not matter.
 */
#include "Stereo.h"

#include "Fft.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace oveq
{

#if OVEQ_STEREO_SSE2
namespace
{
// Both casts keep the 64 bits of each lane as they are; no number is converted.
inline __m128i bitsOf (__m128d x) noexcept { return _mm_castpd_si128 (x); }
inline __m128d fromBits (__m128i x) noexcept { return _mm_castsi128_pd (x); }
inline __m128i constant64 (long long v) noexcept { return _mm_set1_epi64x (v); }
} // namespace

// For x = 1, n = 1 and r = 0.3069, so the result is 2 * 1.3591 = 2.7183. The clamp keeps n within
// -1021 .. 1023, so the biased exponent built below stays within 2 .. 2046, the range of normal
// finite numbers. A NaN lane leaves the max as -708, since that instruction returns its second
// operand.
Stereo expStereo (Stereo in) noexcept
{
    // x = n ln 2 + r with |r| <= ln 2 / 2; e^x = 2^n e^r.
    const __m128d x = _mm_min_pd (_mm_max_pd (in.v, _mm_set1_pd (-708.0)), _mm_set1_pd (709.0));
    const __m128d magic = _mm_set1_pd (6755399441055744.0); // 1.5 * 2^52: rounds to an integer
    // At this size a double has no fraction bits, so the addition itself rounds x / ln 2 to the
    // nearest integer. This needs the default rounding mode and the add and subtract kept as
    // separate steps.
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.4426950408889634)), magic);
    const __m128d n = _mm_sub_pd (shifted, magic);
    // ln 2 is split in two: the high part ends in zero bits, so n times it is exact, and the low
    // part then restores the digits it lacks.
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, _mm_set1_pd (6.93147180369123816490e-01))),
                                  _mm_mul_pd (n, _mm_set1_pd (1.90821492927058770002e-10)));

    // Taylor series to r^13: the remainder is below 1e-17 on |r| <= 0.35.
    static constexpr double c[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                   1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                   1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                   1.0 / 24.0,         1.0 / 6.0,         0.5,
                                   1.0,                1.0};
    // Horner's scheme from the 1/13! term down to the constant 1.
    __m128d p = _mm_set1_pd (c[0]);
    for (int i = 1; i < 14; ++i)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (c[i]));

    // 2^n: the integer sits in the low mantissa bits of `shifted`.
    const __m128i k = _mm_sub_epi64 (bitsOf (shifted), constant64 (0x4338000000000000LL));
    // Example: n = 3 gives 1026 in the exponent field, which reads as 8.0.
    const __m128i scale = _mm_slli_epi64 (_mm_add_epi64 (k, constant64 (1023)), 52);
    return {_mm_mul_pd (p, fromBits (scale))};
}

// Expects positive normal numbers. Zero has exponent field 0 and mantissa 1, so it gives -1023 ln
// 2, about -709.09, instead of minus infinity.
Stereo logStereo (Stereo in) noexcept
{
    // x = 2^k m with m in [sqrt(1/2), sqrt(2)); ln m from s = f / (2 + f), f = m - 1 (fdlibm).
    const __m128i bits = bitsOf (in.v);
    const __m128i exponentBits = _mm_srli_epi64 (bits, 52);
    const __m128d mantissa =
        fromBits (_mm_or_si128 (_mm_and_si128 (bits, constant64 (0x000fffffffffffffLL)),
                                constant64 (0x3ff0000000000000LL)));
    // the exponent as a double, through the 2^52 trick
    __m128d k = _mm_sub_pd (fromBits (_mm_or_si128 (exponentBits, constant64 (0x4330000000000000LL))),
                            _mm_set1_pd (4503599627371519.0)); // 2^52 + 1023
    // Halving mantissas above sqrt (2) centres m on 1. Example: 1.5 becomes m = 0.75 with k = 1,
    // and 0.6931 - 0.2877 = 0.4055. Inputs just below 1 get k = 0, so no large terms cancel there.
    const __m128d big = _mm_cmpgt_pd (mantissa, _mm_set1_pd (1.4142135623730951));
    const __m128d m = _mm_or_pd (_mm_and_pd (big, _mm_mul_pd (mantissa, _mm_set1_pd (0.5))),
                                 _mm_andnot_pd (big, mantissa));
    // The mask is all ones or all zeros, so this adds exactly 1 or 0.
    k = _mm_add_pd (k, _mm_and_pd (big, _mm_set1_pd (1.0)));

    const __m128d f = _mm_sub_pd (m, _mm_set1_pd (1.0));
    const __m128d s = _mm_div_pd (f, _mm_add_pd (_mm_set1_pd (2.0), f));
    const __m128d z = _mm_mul_pd (s, s);
    const __m128d w = _mm_mul_pd (z, z);
    const auto c = [] (double v) { return _mm_set1_pd (v); };
    // The series in z is split into even powers here and odd powers in t2, two shorter chains that
    // do not wait for each other.
    const __m128d t1 = _mm_mul_pd (
        w, _mm_add_pd (c (3.999999999940941908e-01),
                       _mm_mul_pd (w, _mm_add_pd (c (2.222219843214978396e-01),
                                                  _mm_mul_pd (w, c (1.531383769920937332e-01))))));
    const __m128d t2 = _mm_mul_pd (
        z, _mm_add_pd (
               c (6.666666666666735130e-01),
               _mm_mul_pd (w, _mm_add_pd (c (2.857142874366239149e-01),
                                          _mm_mul_pd (w, _mm_add_pd (c (1.818357216161805012e-01),
                                                                     _mm_mul_pd (w, c (1.479819860511658591e-01))))))));
    const __m128d R = _mm_add_pd (t2, t1);
    const __m128d hfsq = _mm_mul_pd (_mm_mul_pd (c (0.5), f), f);
    // k ln2_hi - ((hfsq - (s (hfsq + R) + k ln2_lo)) - f)
    const __m128d inner = _mm_add_pd (_mm_mul_pd (s, _mm_add_pd (hfsq, R)),
                                      _mm_mul_pd (k, c (1.90821492927058770002e-10)));
    // The small terms are summed first and the large k ln2_hi comes last, so their low bits are
    // not lost early.
    return {_mm_sub_pd (_mm_mul_pd (k, c (6.93147180369123816490e-01)),
                        _mm_sub_pd (_mm_sub_pd (hfsq, inner), f))};
}
#else
Stereo expStereo (Stereo x) noexcept
{
    // The same limits as in the SSE2 version, so the extremes saturate alike.
    return {{std::exp (std::clamp (x.v[0], -708.0, 709.0)),
             std::exp (std::clamp (x.v[1], -708.0, 709.0))}};
}

Stereo logStereo (Stereo x) noexcept { return {{std::log (x.v[0]), std::log (x.v[1])}}; }
#endif

namespace
{
#if OVEQ_WIDE
// expStereo's steps on four lanes, with fused multiply-adds.
OVEQ_WIDE_TARGET inline __m256d expFour (__m256d in) noexcept
{
    const __m256d x =
        _mm256_min_pd (_mm256_max_pd (in, _mm256_set1_pd (-708.0)), _mm256_set1_pd (709.0));
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);
    // A fused step rounds once where expStereo rounds twice, so the last bits may differ between
    // the two.
    const __m256d shifted = _mm256_fmadd_pd (x, _mm256_set1_pd (1.4426950408889634), magic);
    const __m256d n = _mm256_sub_pd (shifted, magic);
    const __m256d r =
        _mm256_fnmadd_pd (n, _mm256_set1_pd (1.90821492927058770002e-10),
                          _mm256_fnmadd_pd (n, _mm256_set1_pd (6.93147180369123816490e-01), x));
    static constexpr double c[] = {1.0 / 6227020800.0,
                                   1.0 / 479001600.0,
                                   1.0 / 39916800.0,
                                   1.0 / 3628800.0,
                                   1.0 / 362880.0,
                                   1.0 / 40320.0,
                                   1.0 / 5040.0,
                                   1.0 / 720.0,
                                   1.0 / 120.0,
                                   1.0 / 24.0,
                                   1.0 / 6.0,
                                   0.5,
                                   1.0,
                                   1.0};
    __m256d p = _mm256_set1_pd (c[0]);
    for (int i = 1; i < 14; ++i)
        p = _mm256_fmadd_pd (p, r, _mm256_set1_pd (c[i]));
    const __m256i k =
        _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (0x4338000000000000LL));
    const __m256i scale = _mm256_slli_epi64 (_mm256_add_epi64 (k, _mm256_set1_epi64x (1023)), 52);
    return _mm256_mul_pd (p, _mm256_castsi256_pd (scale));
}

// Returns how many values it wrote, which is n in the end. Example: n = 15 runs as 8, then 4, then
// 3 padded to 4.
OVEQ_WIDE_TARGET int expManyWide (const double* in, double* out, int n) noexcept
{
    int i = 0;
    // Two independent groups per step, so their polynomial chains overlap.
    for (; i + 8 <= n; i += 8)
    {
        // Both groups are computed before either is stored, so out may be the same array as in.
        const __m256d a = expFour (_mm256_loadu_pd (in + i));
        const __m256d b = expFour (_mm256_loadu_pd (in + i + 4));
        _mm256_storeu_pd (out + i, a);
        _mm256_storeu_pd (out + i + 4, b);
    }
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, expFour (_mm256_loadu_pd (in + i)));
    // The rest through the same steps: a sample's gain must not depend on where a block ends.
    if (i < n)
    {
        // The padding keeps loads and stores inside the arrays; the unused lanes compute e^0 and
        // are dropped.
        double t[4] = {};
        std::copy (in + i, in + n, t);
        _mm256_storeu_pd (t, expFour (_mm256_loadu_pd (t)));
        std::copy (t, t + (n - i), out + i);
        i = n;
    }
    return i;
}
#endif
} // namespace

// Valid for |y| up to about pi / 4, which the caller must ensure.
void sinCosQuarter (Stereo y, Stereo& sine, Stereo& cosine) noexcept
{
    const auto c = [] (double v) { return broadcast (v); };
    const Stereo z = y * y;
    const Stereo rs =
        c (8.33333333332248946124e-03) +
        z * (c (-1.98412698298579493134e-04) +
             z * (c (2.75573137070700676789e-06) +
                  z * (c (-2.50507602534068634195e-08) + z * c (1.58969099521155010221e-10))));
    // y is added last, so a small y keeps its full precision.
    sine = y + (z * y) * (c (-1.66666666666666324348e-01) + z * rs);
    const Stereo rc = z * (c (4.16666666666666019037e-02) +
                           z * (c (-1.38888888888741095749e-03) +
                                z * (c (2.48015872894767294178e-05) +
                                     z * (c (-2.75573143513906633035e-07) +
                                          z * (c (2.08757232129817482790e-09) +
                                               z * c (-1.13596475577881948265e-11))))));
    cosine = c (1.0) - (c (0.5) * z - z * rc);
}

// Writes x as k pi / 2 + r and picks plus or minus sine or cosine of r by k modulo 4. Precision
// falls as |x| grows, and k must fit an int.
Stereo cosStereo (Stereo x) noexcept
{
    const Stereo magic = broadcast (6755399441055744.0); // 1.5 * 2^52: rounds to an integer
    const Stereo k = (x * broadcast (0.63661977236758134308) + magic) - magic;
    const Stereo r = (x - k * broadcast (1.57079632673412561417e+00)) -
                     k * broadcast (6.07710050650619224932e-11);
    Stereo sine, cosine;
    sinCosQuarter (r, sine, cosine);
    const auto quadrant = [] (double kv, double sv, double cv)
    {
        // The mask also works for negative k. Example: x = -2 gives k = -1, r = -0.4292 and q = 3,
        // so the result is sin (r) = -0.4161.
        const int q = (int) kv & 3;
        return q == 0 ? cv : (q == 1 ? -sv : (q == 2 ? -cv : sv));
    };
    return stereo (quadrant (lane0 (k), lane0 (sine), lane0 (cosine)),
                   quadrant (lane1 (k), lane1 (sine), lane1 (cosine)));
}

// wide may be true only on a CPU with AVX2 and FMA, as nothing here checks for them.
void expMany (const double* in, double* out, int n, bool wide) noexcept
{
    int i = 0;
#if OVEQ_WIDE
    if (wide)
        i = expManyWide (in, out, n);
#else
    (void) wide;
#endif
    // After the wide path i equals n, so this loop and the single value below do nothing.
    for (; i + 2 <= n; i += 2)
        store (out + i, expStereo (load (in + i)));
    // An odd last value goes alone, because loading a pair would read past the end.
    if (i < n)
        out[i] = fastExp (in[i]);
}

} // namespace oveq
