#pragma once

// The matched stage of the Natural design, shared by the quick design and the refinement that
// starts from it. Internal to the design library.

#include "BandDesign.h"
#include "Fft.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

namespace oveq
{

// Fixed ratios of the sample grids, the same for every design.
struct GridRatios
{
    double matchLog[48];  // 0.001^(1 - (i + 0.5) / 48)
    double refineLog[40]; // 0.001^(1 - (i + 0.5) / 40)
    double octave[25];    // 2^(i / 8), i = -12..12
};

const GridRatios& gridRatios() noexcept;

// One matched biquad per section of the prototype, at fs. wide: the fit's loop with AVX2 and
// fused multiply-adds where the CPU has them (the portable loop rounds differently).
BiquadCascade matchedCascade (const AnalogSections& prototype, double sampleRate,
                              bool wide) noexcept;

/** The complex pole pairs of n sections, a1 = -2 e^(-f1 T / 2) cos (angle) and
    a2 = e^(-f1 T), two or four at a time, each within a couple of units in the last place of
    what the library's exponential and cosine give. */
void complexPoles (const double* f1, const double* angle, double T, int n, double* a1, double* a2,
                   bool wide) noexcept;

#if OVEQ_WIDE
OVEQ_WIDE_TARGET inline __m256d polynomial (__m256d z, const double* c, int n) noexcept
{
    __m256d p = _mm256_set1_pd (c[n - 1]);
    for (int i = n - 2; i >= 0; --i)
        p = _mm256_fmadd_pd (p, z, _mm256_set1_pd (c[i]));
    return p;
}

/** Stereo's sinCosQuarter on four values, with fused multiply-adds. */
OVEQ_WIDE_TARGET inline void sinCosQuarter4 (__m256d r, __m256d& sine, __m256d& cosine) noexcept
{
    static constexpr double sinTerms[] = {8.33333333332248946124e-03, -1.98412698298579493134e-04,
                                          2.75573137070700676789e-06, -2.50507602534068634195e-08,
                                          1.58969099521155010221e-10};
    static constexpr double cosTerms[] = {4.16666666666666019037e-02, -1.38888888888741095749e-03,
                                          2.48015872894767294178e-05, -2.75573143513906633035e-07,
                                          2.08757232129817482790e-09, -1.13596475577881948265e-11};
    const __m256d z = _mm256_mul_pd (r, r);
    sine = _mm256_fmadd_pd (_mm256_mul_pd (z, r),
                            _mm256_fmadd_pd (z, polynomial (z, sinTerms, 5),
                                             _mm256_set1_pd (-1.66666666666666324348e-01)),
                            r);
    cosine = _mm256_sub_pd (
        _mm256_set1_pd (1.0),
        _mm256_fmsub_pd (_mm256_set1_pd (0.5), z,
                         _mm256_mul_pd (z, _mm256_mul_pd (z, polynomial (z, cosTerms, 6)))));
}
#endif

} // namespace oveq
