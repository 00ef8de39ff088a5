// Poles by the matched z-transform: a1 = -2 e^(-f1 T / 2) cos (sqrt (-h) T), a2 = e^(-f1 T),
// h = f1^2 / 4 - e. A cascade's complex pairs run two or four at a time, with the gain tables'
// exponential and a reduced cosine, each within a couple of units in the last place of the
// library's (a real pair, h >= 0, takes the library's cosh: see matchedCascade).

#include "MatchedDesign.h"

#include "GainMath.h"
#include "Stereo.h"

#include <algorithm>

namespace oveq
{

namespace
{
#if OVEQ_WIDE
/** cosStereo on four values, with fused multiply-adds. */
OVEQ_WIDE_TARGET __m256d cosReduced4 (__m256d x) noexcept
{
    const __m256d magic = _mm256_set1_pd (6755399441055744.0);
    const __m256d shifted = _mm256_fmadd_pd (x, _mm256_set1_pd (0.63661977236758134308), magic);
    const __m256d k = _mm256_sub_pd (shifted, magic);
    const __m256d r =
        _mm256_fnmadd_pd (k, _mm256_set1_pd (6.07710050650619224932e-11),
                          _mm256_fnmadd_pd (k, _mm256_set1_pd (1.57079632673412561417e+00), x));
    __m256d sine, cosine;
    sinCosQuarter4 (r, sine, cosine);
    // quadrant k mod 4: cos, -sin, -cos, sin
    const __m256i q = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (magic));
    const __m256i one = _mm256_set1_epi64x (1), two = _mm256_set1_epi64x (2);
    const __m256d odd = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (q, one), one));
    const __m256d half = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (q, two), two));
    const __m256d picked = _mm256_blendv_pd (cosine, sine, odd);
    const __m256d negate = _mm256_castsi256_pd (
        _mm256_slli_epi64 (_mm256_castpd_si256 (_mm256_xor_pd (odd, half)), 63));
    return _mm256_xor_pd (picked, negate);
}

OVEQ_WIDE_TARGET int complexPolesWide (const double* f1, const double* angle, double T, int n,
                                       double* a1, double* a2) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d decay = _mm256_mul_pd (_mm256_loadu_pd (f1 + i), _mm256_set1_pd (T));
        const __m256d e = expGain4 (_mm256_mul_pd (decay, _mm256_set1_pd (-0.5)));
        _mm256_storeu_pd (a1 + i, _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (-2.0), e),
                                                 cosReduced4 (_mm256_loadu_pd (angle + i))));
        _mm256_storeu_pd (a2 + i, expGain4 (_mm256_sub_pd (_mm256_setzero_pd(), decay)));
    }
    return i;
}
#endif

} // namespace

void complexPoles (const double* f1, const double* angle, double T, int n, double* a1, double* a2,
                   bool wide) noexcept
{
    int i = 0;
#if OVEQ_WIDE
    if (wide && wideVectors())
        i = complexPolesWide (f1, angle, T, n, a1, a2);
#else
    (void) wide;
#endif
    for (; i < n; i += 2)
    {
        const int i1 = std::min (i + 1, n - 1);
        const Stereo decay = stereo (f1[i], f1[i1]) * broadcast (T);
        const Stereo a = broadcast (-2.0) * expGain (decay * broadcast (-0.5)) *
                         cosStereo (stereo (angle[i], angle[i1]));
        const Stereo b = expGain (broadcast (0.0) - decay);
        a1[i] = lane0 (a);
        a2[i] = lane0 (b);
        a1[i1] = lane1 (a);
        a2[i1] = lane1 (b);
    }
}

} // namespace oveq
