#include "CharacterKernels.h"

#include "Fft.h"
#include "Stereo.h"

#include <cmath>

#if OVEQ_WIDE
#include <immintrin.h>
#endif

namespace oveq::character
{

namespace
{
// Four output times per pass share each coefficient's broadcast; their sums are independent.
void firPortable (const double* x, const double* c, int taps, double* out, int n,
                  bool accumulate) noexcept
{
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        double* o = out + 2 * t;
        Stereo s0 = accumulate ? load (o) : zeroStereo();
        Stereo s1 = accumulate ? load (o + 2) : zeroStereo();
        Stereo s2 = accumulate ? load (o + 4) : zeroStereo();
        Stereo s3 = accumulate ? load (o + 6) : zeroStereo();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
        {
            const Stereo h = broadcast (c[j]);
            s0 = s0 + load (p) * h;
            s1 = s1 + load (p + 2) * h;
            s2 = s2 + load (p + 4) * h;
            s3 = s3 + load (p + 6) * h;
        }
        store (o, s0);
        store (o + 2, s1);
        store (o + 4, s2);
        store (o + 6, s3);
    }
    for (; t < n; ++t)
    {
        double* o = out + 2 * t;
        Stereo s = accumulate ? load (o) : zeroStereo();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
            s = s + load (p) * broadcast (c[j]);
        store (o, s);
    }
}

void harmonicPortable (double* v, int count, double oddCoef, double evenCoef) noexcept
{
    const Stereo quarter = broadcast (0.25), one = broadcast (1.0), four = broadcast (4.0);
    const Stereo odd = broadcast (oddCoef), even = broadcast (evenCoef), zero = zeroStereo();
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const Stereo u = load (v + i) * quarter;
        const Stereo y = u / sqrt (one + four * u * u);
        const Stereo y2 = y * y;
        const Stereo g = four * (odd * y2 * y + even * y2);
        store (v + i, andMask (equalTo (g - g, zero), g));
    }
    for (; i < count; ++i)
    {
        const double u = v[i] * 0.25;
        const double y = u / std::sqrt (1.0 + 4.0 * u * u);
        const double g = 4.0 * (oddCoef * y * y * y + evenCoef * y * y);
        v[i] = g - g == 0.0 ? g : 0.0;
    }
}

#if OVEQ_WIDE
// Two output times (both channels) in one register, eight times per pass.
OVEQ_WIDE_TARGET void firWide (const double* x, const double* c, int taps, double* out, int n,
                               bool accumulate) noexcept
{
    int t = 0;
    for (; t + 8 <= n; t += 8)
    {
        double* o = out + 2 * t;
        __m256d s0 = accumulate ? _mm256_loadu_pd (o) : _mm256_setzero_pd();
        __m256d s1 = accumulate ? _mm256_loadu_pd (o + 4) : _mm256_setzero_pd();
        __m256d s2 = accumulate ? _mm256_loadu_pd (o + 8) : _mm256_setzero_pd();
        __m256d s3 = accumulate ? _mm256_loadu_pd (o + 12) : _mm256_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
        {
            const __m256d h = _mm256_broadcast_sd (c + j);
            s0 = _mm256_fmadd_pd (_mm256_loadu_pd (p), h, s0);
            s1 = _mm256_fmadd_pd (_mm256_loadu_pd (p + 4), h, s1);
            s2 = _mm256_fmadd_pd (_mm256_loadu_pd (p + 8), h, s2);
            s3 = _mm256_fmadd_pd (_mm256_loadu_pd (p + 12), h, s3);
        }
        _mm256_storeu_pd (o, s0);
        _mm256_storeu_pd (o + 4, s1);
        _mm256_storeu_pd (o + 8, s2);
        _mm256_storeu_pd (o + 12, s3);
    }
    for (; t + 2 <= n; t += 2)
    {
        double* o = out + 2 * t;
        __m256d s = accumulate ? _mm256_loadu_pd (o) : _mm256_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
            s = _mm256_fmadd_pd (_mm256_loadu_pd (p), _mm256_broadcast_sd (c + j), s);
        _mm256_storeu_pd (o, s);
    }
    for (; t < n; ++t)
    {
        double* o = out + 2 * t;
        __m128d s = accumulate ? _mm_loadu_pd (o) : _mm_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
            s = _mm_fmadd_pd (_mm_loadu_pd (p), _mm_set1_pd (c[j]), s);
        _mm_storeu_pd (o, s);
    }
}

OVEQ_WIDE_TARGET void harmonicWide (double* v, int count, double oddCoef, double evenCoef) noexcept
{
    const __m256d quarter = _mm256_set1_pd (0.25), one = _mm256_set1_pd (1.0);
    const __m256d four = _mm256_set1_pd (4.0), zero = _mm256_setzero_pd();
    const __m256d odd = _mm256_set1_pd (oddCoef), even = _mm256_set1_pd (evenCoef);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d u = _mm256_mul_pd (_mm256_loadu_pd (v + i), quarter);
        const __m256d d = _mm256_fmadd_pd (_mm256_mul_pd (four, u), u, one);
        const __m256d y = _mm256_div_pd (u, _mm256_sqrt_pd (d));
        const __m256d y2 = _mm256_mul_pd (y, y);
        // 4 (odd y^3 + even y^2) = 4 y^2 (odd y + even)
        const __m256d g = _mm256_mul_pd (_mm256_mul_pd (four, y2), _mm256_fmadd_pd (odd, y, even));
        const __m256d finite = _mm256_cmp_pd (_mm256_sub_pd (g, g), zero, _CMP_EQ_OQ);
        _mm256_storeu_pd (v + i, _mm256_and_pd (finite, g));
    }
    if (i < count)
        harmonicPortable (v + i, count - i, oddCoef, evenCoef);
}
#endif
} // namespace

void fir (const double* x, const double* c, int taps, double* out, int n, bool accumulate,
          bool wide) noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        firWide (x, c, taps, out, n, accumulate);
        return;
    }
#endif
    (void) wide;
    firPortable (x, c, taps, out, n, accumulate);
}

void harmonic (double* v, int count, double oddCoef, double evenCoef, bool wide) noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        harmonicWide (v, count, oddCoef, evenCoef);
        return;
    }
#endif
    (void) wide;
    harmonicPortable (v, count, oddCoef, evenCoef);
}

} // namespace oveq::character
