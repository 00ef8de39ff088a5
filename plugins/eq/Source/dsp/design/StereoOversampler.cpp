/*
 * Raises a stereo float stream to 2 or 4 times its rate and brings it back with a symmetric FIR
 * prototype, computing both channels side by side in one register. prepare folds the prototype
 * into half-length coefficient tables and must run first. upsample and downsample then append each
 * stretch to a history buffer and run kernels that combine the two samples sharing a coefficient
 * before multiplying. A prototype that cannot be folded goes sample by sample through the
 * per-channel objects in channels instead. The wide kernels for four, two and one samples round in
 * the same steps, so block length does not change the output.
 */
#include "Oversampler.h"

#include "Fft.h"
#include "Stereo.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
// Non-finite values become zero before they enter the history. One stored there would spoil each
// output whose taps still reach it, for up to 2 * half base-rate samples.
inline double finiteInput (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// Phases of the interpolator and taps of the decimator for one base-rate sample.
struct FoldedTables
{
    // One row of half entries per phase 1 .. F/2, row i starting at (i - 1) * half: half the sum
    // of tap j and tap m - 1 - j. upDiff has the same layout with half the difference.
    const double* upSum;
    const double* upDiff;
    // Rows of half entries for r = 1 .. F - 1, holding prototype taps F * q + r. These all lie
    // before the centre; symmetry supplies the rest.
    const double* downTaps;
    // The interpolator's centre tap carries the factor F, the decimator's does not.
    double center, downCenter;
    int half;
};

// Output n of the interpolator at x (the pair of sample n): phases 1 .. F/2 from the mirrored
// pairs, F - i as the difference of phase i's sums.
template <int F>
void upOne (const FoldedTables& t, const double* x, double* out) noexcept
{
    // m is the length of one phase. The m - 1 pairs before x must be valid history, since the
    // oldest load below is x - 2 * (m - 1).
    const int h = t.half, m = 2 * h;
    Stereo s1 = zeroStereo(), d1 = zeroStereo(), s2 = zeroStereo();
    for (int j = 0; j < h; ++j)
    {
        const Stereo a = load (x - 2 * j), b = load (x - 2 * (m - 1 - j));
        const Stereo sum = a + b;
        s1 += broadcast (t.upSum[j]) * sum;
        if constexpr (F == 4)
        {
            d1 += broadcast (t.upDiff[j]) * (a - b);
            s2 += broadcast (t.upSum[h + j]) * sum;
        }
    }
    // Phase 0 has only its centre tap, so this output is the input from half samples ago times
    // that tap.
    store (out, broadcast (t.center) * load (x - 2 * h));
    if constexpr (F == 4)
    {
        // Phase 3 is phase 1 reversed, so one pair of sums serves both. With taps 3 and 1 on
        // samples 5 and 7, sum is 2 * 12 = 24 and diff is 1 * -2 = -2: phase 1 gets 22 = 3 * 5 + 1
        // * 7, phase 3 gets 26 = 1 * 5 + 3 * 7.
        store (out + 2, s1 + d1);
        store (out + 4, s2);
        store (out + 6, s1 - d1);
    }
    else
    {
        store (out + 2, s1);
    }
}

// Output t of the decimator: planes[s] points at the pair of call t in plane s.
template <int F>
Stereo downOne (const FoldedTables& t, const double* const* planes) noexcept
{
    const int h = t.half, m = 2 * h;
    Stereo acc = broadcast (t.downCenter) * load (planes[0] - 2 * h);
    for (int r = 1; r < F; ++r)
    {
        // Tap F * q + r of output t falls on sub-sample F - r of call t - q - 1, its mirror on
        // sub-sample r of call t - m + q. With F = 4 and m = 4, tap 1 reads plane 3 one call back
        // and tap 15 reads plane 1 four calls back.
        const double* a = planes[F - r];
        const double* b = planes[r];
        const double* c = t.downTaps + (r - 1) * h;
        Stereo part = zeroStereo();
        for (int q = 0; q < h; ++q)
            part += broadcast (c[q]) * (load (a - 2 * (q + 1)) + load (b - 2 * (m - q)));
        acc += part;
    }
    return acc;
}

#if OVEQ_WIDE
// The same for samples n and n + 1 at once, one pair of pairs per register.
template <int F>
OVEQ_WIDE_TARGET void upTwo (const FoldedTables& t, const double* x, double* out) noexcept
{
    // The low half of each register is sample n, the high half n + 1, so the pair after x must
    // already be written.
    const int h = t.half, m = 2 * h;
    __m256d s1 = _mm256_setzero_pd(), d1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd();
    for (int j = 0; j < h; ++j)
    {
        const __m256d a = _mm256_loadu_pd (x - 2 * j), b = _mm256_loadu_pd (x - 2 * (m - 1 - j));
        const __m256d sum = _mm256_add_pd (a, b);
        s1 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upSum + j), sum, s1);
        if constexpr (F == 4)
        {
            d1 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upDiff + j), _mm256_sub_pd (a, b), d1);
            s2 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upSum + h + j), sum, s2);
        }
    }
    // Slots 1 and 3 are replaced below when F is 4. When F is 2 only slots 0 and 1 are stored, and
    // s1 is already the finished phase 1.
    __m256d v[4] = {_mm256_mul_pd (_mm256_set1_pd (t.center), _mm256_loadu_pd (x - 2 * h)), s1, s2,
                    s2};
    if constexpr (F == 4)
    {
        v[1] = _mm256_add_pd (s1, d1);
        v[3] = _mm256_sub_pd (s1, d1);
    }
    for (int s = 0; s < F; ++s)
    {
        // Each sample owns F consecutive pairs in out, so the high half goes F pairs further on.
        _mm_storeu_pd (out + 2 * s, _mm256_castpd256_pd128 (v[s]));
        _mm_storeu_pd (out + 2 * (F + s), _mm256_extractf128_pd (v[s], 1));
    }
}

// One sample in the steps upTwo takes for each of its two: an odd stretch's last sample gives
// what it would inside a longer stretch.
template <int F>
OVEQ_WIDE_TARGET void upOneWide (const FoldedTables& t, const double* x, double* out) noexcept
{
    const int h = t.half, m = 2 * h;
    __m128d s1 = _mm_setzero_pd(), d1 = _mm_setzero_pd(), s2 = _mm_setzero_pd();
    for (int j = 0; j < h; ++j)
    {
        const __m128d a = _mm_loadu_pd (x - 2 * j), b = _mm_loadu_pd (x - 2 * (m - 1 - j));
        const __m128d sum = _mm_add_pd (a, b);
        // A fused multiply-add rounds once where upOne's multiply and add may round twice. Ending
        // a wide stretch with upOne could therefore change the last bits with the block length.
        s1 = _mm_fmadd_pd (_mm_set1_pd (t.upSum[j]), sum, s1);
        if constexpr (F == 4)
        {
            d1 = _mm_fmadd_pd (_mm_set1_pd (t.upDiff[j]), _mm_sub_pd (a, b), d1);
            s2 = _mm_fmadd_pd (_mm_set1_pd (t.upSum[h + j]), sum, s2);
        }
    }
    _mm_storeu_pd (out, _mm_mul_pd (_mm_set1_pd (t.center), _mm_loadu_pd (x - 2 * h)));
    if constexpr (F == 4)
    {
        _mm_storeu_pd (out + 2, _mm_add_pd (s1, d1));
        _mm_storeu_pd (out + 4, s2);
        _mm_storeu_pd (out + 6, _mm_sub_pd (s1, d1));
    }
    else
    {
        _mm_storeu_pd (out + 2, s1);
    }
}

// One tap pair of the interpolator on two samples: the sums and difference of phases 1 .. F/2.
template <int F>
OVEQ_WIDE_TARGET inline void upTap (const FoldedTables& t, int j, __m256d a, __m256d b, __m256d& s1,
                                    __m256d& d1, __m256d& s2) noexcept
{
    const __m256d sum = _mm256_add_pd (a, b);
    s1 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upSum + j), sum, s1);
    if constexpr (F == 4)
    {
        d1 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upDiff + j), _mm256_sub_pd (a, b), d1);
        s2 = _mm256_fmadd_pd (_mm256_broadcast_sd (t.upSum + t.half + j), sum, s2);
    }
}

// Samples n .. n + 3: two registers per sum, so the chains of multiply-adds overlap and each
// coefficient is loaded once for four samples.
template <int F>
OVEQ_WIDE_TARGET void upFour (const FoldedTables& t, const double* x, double* out) noexcept
{
    const int h = t.half, m = 2 * h;
    const __m256d zero = _mm256_setzero_pd();
    __m256d s1a = zero, d1a = zero, s2a = zero, s1b = zero, d1b = zero, s2b = zero;
    // Samples n + 2 and n + 3 at tap j read what n and n + 1 read at taps j - 2 (the newer
    // side) and j + 2 (the older side): each load serves both registers (h is even).
    __m256d aOld2 = _mm256_loadu_pd (x + 4), aOld1 = _mm256_loadu_pd (x + 2);
    // The older side runs forward in time as j grows, so samples n and n + 1 start on fresh loads
    // here and later take over what n + 2 and n + 3 have just read.
    __m256d bNow0 = _mm256_loadu_pd (x - 2 * (m - 1)), bNow1 = _mm256_loadu_pd (x - 2 * (m - 2));
    for (int j = 0; j < h; j += 2)
    {
        const __m256d a0 = _mm256_loadu_pd (x - 2 * j), a1 = _mm256_loadu_pd (x - 2 * (j + 1));
        const __m256d b2 = _mm256_loadu_pd (x - 2 * (m - 3 - j));
        const __m256d b3 = _mm256_loadu_pd (x - 2 * (m - 4 - j));
        // Each sum takes its taps in the order j, j + 1, as in upTwo; accumulating them in another
        // order would round differently.
        upTap<F> (t, j, a0, bNow0, s1a, d1a, s2a);
        upTap<F> (t, j, aOld2, b2, s1b, d1b, s2b);
        upTap<F> (t, j + 1, a1, bNow1, s1a, d1a, s2a);
        upTap<F> (t, j + 1, aOld1, b3, s1b, d1b, s2b);
        // Hand the loads on for the next two taps: the newer side passes from n, n + 1 to n + 2, n
        // + 3, the older side the other way.
        aOld2 = a0;
        aOld1 = a1;
        bNow0 = b2;
        bNow1 = b3;
    }
    const __m256d c0 = _mm256_set1_pd (t.center);
    __m256d v[2][4] = {{_mm256_mul_pd (c0, _mm256_loadu_pd (x - 2 * h)), s1a, s2a, s2a},
                       {_mm256_mul_pd (c0, _mm256_loadu_pd (x - 2 * h + 4)), s1b, s2b, s2b}};
    if constexpr (F == 4)
    {
        v[0][1] = _mm256_add_pd (s1a, d1a);
        v[0][3] = _mm256_sub_pd (s1a, d1a);
        v[1][1] = _mm256_add_pd (s1b, d1b);
        v[1][3] = _mm256_sub_pd (s1b, d1b);
    }
    for (int g = 0; g < 2; ++g)
        for (int s = 0; s < F; ++s)
        {
            // Group g holds two samples of F pairs, which is 4 * F doubles: with F = 4, samples n
            // + 2 and n + 3 start at out + 16.
            double* o = out + 2 * F * 2 * g;
            _mm_storeu_pd (o + 2 * s, _mm256_castpd256_pd128 (v[g][s]));
            _mm_storeu_pd (o + 2 * (F + s), _mm256_extractf128_pd (v[g][s], 1));
        }
}

// Outputs t .. t + 3 of the decimator, already rounded to float. The planes must be filled up to
// call t + 2 before the call, because the newer side reads ahead of t for the last outputs.
template <int F>
OVEQ_WIDE_TARGET void downFour (const FoldedTables& t, const double* const* planes, float* l,
                                float* r) noexcept
{
    const int h = t.half, m = 2 * h;
    const __m256d c0 = _mm256_set1_pd (t.downCenter);
    __m256d acc0 = _mm256_mul_pd (c0, _mm256_loadu_pd (planes[0] - 2 * h));
    __m256d acc1 = _mm256_mul_pd (c0, _mm256_loadu_pd (planes[0] - 2 * h + 4));
    for (int k = 1; k < F; ++k)
    {
        const double* a = planes[F - k];
        const double* b = planes[k];
        const double* c = t.downTaps + (k - 1) * h;
        // p0 and p2 gather the even and odd taps of outputs t and t + 1, p1 and p3 those of t + 2
        // and t + 3. Separate chains let the multiply-adds overlap.
        __m256d p0 = _mm256_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;
        // Outputs t + 2 and t + 3 at tap q read what t and t + 1 read at taps q - 2 (plane a)
        // and q + 2 (plane b): each load serves both registers (h is even).
        __m256d aOld2 = _mm256_loadu_pd (a + 2), aOld1 = _mm256_loadu_pd (a);
        __m256d bNow0 = _mm256_loadu_pd (b - 2 * m), bNow1 = _mm256_loadu_pd (b - 2 * (m - 1));
        for (int q = 0; q < h; q += 2)
        {
            const __m256d a0 = _mm256_loadu_pd (a - 2 * (q + 1));
            const __m256d a1 = _mm256_loadu_pd (a - 2 * (q + 2));
            const __m256d b2 = _mm256_loadu_pd (b - 2 * (m - q - 2));
            const __m256d b3 = _mm256_loadu_pd (b - 2 * (m - q - 3));
            const __m256d c0q = _mm256_broadcast_sd (c + q), c1q = _mm256_broadcast_sd (c + q + 1);
            p0 = _mm256_fmadd_pd (c0q, _mm256_add_pd (a0, bNow0), p0);
            p1 = _mm256_fmadd_pd (c0q, _mm256_add_pd (aOld2, b2), p1);
            p2 = _mm256_fmadd_pd (c1q, _mm256_add_pd (a1, bNow1), p2);
            p3 = _mm256_fmadd_pd (c1q, _mm256_add_pd (aOld1, b3), p3);
            aOld2 = a0;
            aOld1 = a1;
            bNow0 = b2;
            bNow1 = b3;
        }
        // Even plus odd first, then onto the running total, matching downTwo's rounding order.
        acc0 = _mm256_add_pd (acc0, _mm256_add_pd (p0, p2));
        acc1 = _mm256_add_pd (acc1, _mm256_add_pd (p1, p3));
    }
    alignas (16) float f[8];
    // The four floats are left and right of one output, then left and right of the next, hence the
    // stride of two below.
    _mm_store_ps (f, _mm256_cvtpd_ps (acc0));
    _mm_store_ps (f + 4, _mm256_cvtpd_ps (acc1));
    for (int i = 0; i < 4; ++i)
        l[i] = f[2 * i];
    // A null r means no right output is wanted; its lane is computed but dropped.
    if (r != nullptr)
        for (int i = 0; i < 4; ++i)
            r[i] = f[2 * i + 1];
}

// One output in downTwo's steps, for the same reason as upOneWide.
template <int F>
OVEQ_WIDE_TARGET void downOneWide (const FoldedTables& t, const double* const* planes, float* l,
                                   float* r) noexcept
{
    const int h = t.half, m = 2 * h;
    __m128d acc = _mm_mul_pd (_mm_set1_pd (t.downCenter), _mm_loadu_pd (planes[0] - 2 * h));
    for (int k = 1; k < F; ++k)
    {
        const double* a = planes[F - k];
        const double* b = planes[k];
        const double* c = t.downTaps + (k - 1) * h;
        // Two partial sums, even taps in p0 and odd in p1. A single chain would be simpler but
        // would not round as the wider kernels do.
        __m128d p0 = _mm_setzero_pd(), p1 = _mm_setzero_pd();
        int q = 0;
        for (; q + 2 <= h; q += 2)
        {
            p0 = _mm_fmadd_pd (
                _mm_set1_pd (c[q]),
                _mm_add_pd (_mm_loadu_pd (a - 2 * (q + 1)), _mm_loadu_pd (b - 2 * (m - q))), p0);
            p1 = _mm_fmadd_pd (
                _mm_set1_pd (c[q + 1]),
                _mm_add_pd (_mm_loadu_pd (a - 2 * (q + 2)), _mm_loadu_pd (b - 2 * (m - q - 1))),
                p1);
        }
        for (; q < h; ++q)
            p0 = _mm_fmadd_pd (
                _mm_set1_pd (c[q]),
                _mm_add_pd (_mm_loadu_pd (a - 2 * (q + 1)), _mm_loadu_pd (b - 2 * (m - q))), p0);
        acc = _mm_add_pd (acc, _mm_add_pd (p0, p1));
    }
    alignas (16) float f[4];
    _mm_store_ps (f, _mm_cvtpd_ps (acc));
    l[0] = f[0];
    if (r != nullptr)
        r[0] = f[1];
}

// Outputs t and t + 1, one per register half. Splitting the taps into even and odd sums sets the
// order of additions that downFour and downOneWide share.
template <int F>
OVEQ_WIDE_TARGET void downTwo (const FoldedTables& t, const double* const* planes, float* l,
                               float* r) noexcept
{
    const int h = t.half, m = 2 * h;
    __m256d acc =
        _mm256_mul_pd (_mm256_set1_pd (t.downCenter), _mm256_loadu_pd (planes[0] - 2 * h));
    for (int k = 1; k < F; ++k)
    {
        const double* a = planes[F - k];
        const double* b = planes[k];
        const double* c = t.downTaps + (k - 1) * h;
        __m256d p0 = _mm256_setzero_pd(), p1 = _mm256_setzero_pd();
        int q = 0;
        for (; q + 2 <= h; q += 2)
        {
            p0 = _mm256_fmadd_pd (_mm256_broadcast_sd (c + q),
                                  _mm256_add_pd (_mm256_loadu_pd (a - 2 * (q + 1)),
                                                 _mm256_loadu_pd (b - 2 * (m - q))),
                                  p0);
            p1 = _mm256_fmadd_pd (_mm256_broadcast_sd (c + q + 1),
                                  _mm256_add_pd (_mm256_loadu_pd (a - 2 * (q + 2)),
                                                 _mm256_loadu_pd (b - 2 * (m - q - 1))),
                                  p1);
        }
        for (; q < h; ++q)
            p0 = _mm256_fmadd_pd (_mm256_broadcast_sd (c + q),
                                  _mm256_add_pd (_mm256_loadu_pd (a - 2 * (q + 1)),
                                                 _mm256_loadu_pd (b - 2 * (m - q))),
                                  p0);
        acc = _mm256_add_pd (acc, _mm256_add_pd (p0, p1));
    }
    alignas (16) float f[4];
    _mm_store_ps (f, _mm256_cvtpd_ps (acc));
    l[0] = f[0];
    l[1] = f[2];
    if (r != nullptr)
    {
        r[0] = f[1];
        r[1] = f[3];
    }
}
#endif
} // namespace

// Chooses the folded or the per-channel path and builds the tables for it. It allocates memory
// and, on the folded path, ends by clearing all history.
void StereoOversampler::prepare (int factorCode, int kind, bool wideAllowed)
{
    for (auto& c : channels)
        c.prepare (factorCode, kind);
    factor = channels[0].getFactor();
    const auto& h = channels[0].getPrototype();
    const int taps = (int) h.size();
    // Rounded down, so the length test below catches prototypes that do not fit. With factor 4, 65
    // taps give half 8 and 2 * 8 * 4 + 1 = 65 passes; 61 taps give half 7 and 57, which fails. The
    // max keeps a factor of 0 from dividing by zero.
    half = (taps - 1) / (2 * std::max (1, factor));

    // Folding needs a symmetric prototype of factor * 2 half + 1 taps whose phase 0 is its
    // centre alone (the plain path ignores that phase's rounding-sized taps the same way).
    folded =
        (factor == 2 || factor == 4) && taps == 2 * half * factor + 1 && half > 0 && half % 2 == 0;
    double largest = 0.0;
    for (double v : h)
        largest = std::max (largest, std::abs (v));
    // Mirror taps must match exactly, since folding uses one coefficient for both. Off-centre
    // phase 0 taps are dropped, so they may only be negligible beside the largest tap. The first
    // failure ends the loop.
    for (int i = 0; folded && i < taps; ++i)
        folded =
            h[(size_t) i] == h[(size_t) (taps - 1 - i)] &&
            (i % factor != 0 || i == half * factor || std::abs (h[(size_t) i]) <= 1e-13 * largest);
    wide = false;
#if OVEQ_WIDE
    // Needs both the caller's permission and wideVectors(), as the wide kernels use instructions
    // that not every processor has.
    wide = wideAllowed && wideVectors();
#else
    (void) wideAllowed;
#endif
    // The tables and history buffers are not touched here, because the per-channel path does not
    // use them.
    if (!folded)
        return;

    const int F = factor, m = 2 * half;
    // Tap j of phase i. The factor F makes up for the level lost by spreading each input sample
    // over F output samples.
    const auto phaseTap = [&h, F] (int i, int j) { return F * h[(size_t) (i + F * j)]; };
    upSum.assign ((size_t) (F / 2 * half), 0.0);
    upDiff.assign ((size_t) (F / 2 * half), 0.0);
    for (int i = 1; i <= F / 2; ++i)
        for (int j = 0; j < half; ++j)
        {
            const double a = phaseTap (i, j), b = phaseTap (i, m - 1 - j);
            // Phase F/2 is its own mirror, so a equals b: the plain tap is the sum coefficient and
            // no difference is needed.
            upSum[(size_t) ((i - 1) * half + j)] = i == F / 2 ? a : 0.5 * (a + b);
            upDiff[(size_t) ((i - 1) * half + j)] = i == F / 2 ? 0.0 : 0.5 * (a - b);
        }
    center = phaseTap (0, half);
    downCenter = h[(size_t) (F * half)];
    downTaps.assign ((size_t) ((F - 1) * half), 0.0);
    // With F = 4 and half = 2 the rows are h[1], h[5], then h[2], h[6], then h[3], h[7]; the
    // centre h[8] is kept apart.
    for (int r = 1; r < F; ++r)
        for (int q = 0; q < half; ++q)
            downTaps[(size_t) ((r - 1) * half + q)] = h[(size_t) (F * q + r)];

    // The longest stretch handled at once, in base-rate samples. Longer blocks are cut up, so any
    // length works without allocating.
    capacity = 1024;
    // Room for m pairs of history plus one full stretch, two doubles to a pair. downRing has one
    // such plane for each of the F sub-samples.
    upRing.assign ((size_t) (2 * (m + capacity)), 0.0);
    downRing.assign ((size_t) (2 * F * (m + capacity)), 0.0);
    reset();
}

// Silences both paths. Writing restarts after m zero pairs, so the first outputs read zeros as
// their past and not memory before the buffer.
void StereoOversampler::reset() noexcept
{
    for (auto& c : channels)
        c.reset();
    std::fill (upRing.begin(), upRing.end(), 0.0);
    std::fill (downRing.begin(), downRing.end(), 0.0);
    upPos = downPos = 2 * half;
}

// Makes room for len more pairs, where len must not exceed capacity. With m = 16 the buffer holds
// 1040 pairs: two blocks of 512 take upPos from 16 to 1040, and the third first moves pairs 1024
// .. 1039 to the front.
void StereoOversampler::slideUp (int len) noexcept
{
    const int m = 2 * half;
    if (upPos + len <= m + capacity)
        return;
    // Source and destination may overlap. The forward copy is still valid, because this point is
    // reached only with upPos above m, so the data moves towards the start.
    std::copy (upRing.begin() + 2 * (upPos - m), upRing.begin() + 2 * upPos, upRing.begin());
    upPos = m;
}

// As slideUp, but the last m pairs move within each plane separately; all planes share the one
// position downPos.
void StereoOversampler::slideDown (int len) noexcept
{
    const int m = 2 * half, size = m + capacity;
    if (downPos + len <= size)
        return;
    for (int s = 0; s < factor; ++s)
    {
        const auto plane = downRing.begin() + 2 * s * size;
        std::copy (plane + 2 * (downPos - m), plane + 2 * downPos, plane);
    }
    downPos = m;
}

// Writes len * factor interleaved pairs to out2. A null r feeds silence to lane 1, so out2 keeps
// its stereo layout.
void StereoOversampler::upsample (const float* l, const float* r, int len, double* out2) noexcept
{
    if (!folded)
    {
        double sub[8];
        for (int i = 0; i < len; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                channels[ch].upsample (
                    ch == 0 ? (double) l[i] : (r != nullptr ? (double) r[i] : 0.0), sub);
                // Sub-sample s of input i lands at pair i * factor + s: with factor 4, input 3,
                // sub-sample 1 on channel 1 is out2[27].
                for (int s = 0; s < factor; ++s)
                    out2[2 * (i * factor + s) + ch] = sub[s];
            }
        return;
    }

    for (int done = 0; done < len;)
    {
        const int n = std::min (len - done, capacity);
        slideUp (n);
        double* x = upRing.data() + 2 * upPos;
        // The whole stretch is stored before any kernel runs, since upFour and upTwo read samples
        // after the one x points at.
        for (int i = 0; i < n; ++i)
        {
            x[2 * i] = finiteInput ((double) l[done + i]);
            x[2 * i + 1] = r != nullptr ? finiteInput ((double) r[done + i]) : 0.0;
        }
        const FoldedTables t{upSum.data(), upDiff.data(), downTaps.data(),
                             center,       downCenter,    half};
        double* out = out2 + 2 * done * factor;
        int i = 0;
#if OVEQ_WIDE
        // Fours first, then at most one pair, then at most one single sample, with i carried
        // through. Each loop leaves a remainder the next one can take.
        if (wide)
            for (; i + 4 <= n; i += 4)
            {
                if (factor == 4)
                    upFour<4> (t, x + 2 * i, out + 2 * i * 4);
                else
                    upFour<2> (t, x + 2 * i, out + 2 * i * 2);
            }
        if (wide)
            for (; i + 2 <= n; i += 2)
            {
                if (factor == 4)
                    upTwo<4> (t, x + 2 * i, out + 2 * i * 4);
                else
                    upTwo<2> (t, x + 2 * i, out + 2 * i * 2);
            }
        if (wide)
            for (; i < n; ++i)
            {
                if (factor == 4)
                    upOneWide<4> (t, x + 2 * i, out + 2 * i * 4);
                else
                    upOneWide<2> (t, x + 2 * i, out + 2 * i * 2);
            }
#endif
        // Does all the work when wide is false; after the wide loops i already equals n.
        for (; i < n; ++i)
        {
            if (factor == 4)
                upOne<4> (t, x + 2 * i, out + 2 * i * 4);
            else
                upOne<2> (t, x + 2 * i, out + 2 * i * 2);
        }
        // Advance only after the kernels, which address their samples from the old position.
        upPos += n;
        done += n;
    }
}

// Takes len * factor interleaved pairs and writes len floats per channel. r may be null, but lane
// 1 of in2 is still read and kept in the history.
void StereoOversampler::downsample (const double* in2, int len, float* l, float* r) noexcept
{
    if (!folded)
    {
        double sub[8];
        for (int i = 0; i < len; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int s = 0; s < factor; ++s)
                    sub[s] = in2[2 * (i * factor + s) + ch];
                // Called for channel 1 even without an r, so both channels' filter states stay in
                // step.
                const float y = (float) channels[ch].downsample (sub);
                if (ch == 0)
                    l[i] = y;
                else if (r != nullptr)
                    r[i] = y;
            }
        return;
    }

    const int size = 2 * half + capacity;
    for (int done = 0; done < len;)
    {
        const int n = std::min (len - done, capacity);
        slideDown (n);
        // Every sub-sample of the stretch goes to its plane first: output t reads plane s >= 1
        // only up to call t - 1.
        const double* in = in2 + 2 * done * factor;
        double* planes[4];
        for (int s = 0; s < factor; ++s)
        {
            // Planes lie one after another, size pairs apart, and the new stretch begins at the
            // same offset in each.
            planes[s] = downRing.data() + 2 * (s * size + downPos);
            for (int i = 0; i < n; ++i)
            {
                planes[s][2 * i] = finiteInput (in[2 * (i * factor + s)]);
                planes[s][2 * i + 1] = finiteInput (in[2 * (i * factor + s) + 1]);
            }
        }
        const FoldedTables t{upSum.data(), upDiff.data(), downTaps.data(),
                             center,       downCenter,    half};
        int i = 0;
        // Points p at call k of the stretch in each plane, the position from which the kernels
        // step back through the history.
        const auto at = [&planes, this] (int k, const double** p) noexcept
        {
            for (int s = 0; s < factor; ++s)
                p[s] = planes[s] + 2 * k;
        };
#if OVEQ_WIDE
        if (wide)
            for (; i + 4 <= n; i += 4)
            {
                const double* p[4];
                at (i, p);
                // Offset r only when it exists, so that the kernels' null test still works.
                float* rr = r != nullptr ? r + done + i : nullptr;
                if (factor == 4)
                    downFour<4> (t, p, l + done + i, rr);
                else
                    downFour<2> (t, p, l + done + i, rr);
            }
        if (wide)
            for (; i + 2 <= n; i += 2)
            {
                const double* p[4];
                at (i, p);
                float* rr = r != nullptr ? r + done + i : nullptr;
                if (factor == 4)
                    downTwo<4> (t, p, l + done + i, rr);
                else
                    downTwo<2> (t, p, l + done + i, rr);
            }
        if (wide)
            for (; i < n; ++i)
            {
                const double* p[4];
                at (i, p);
                float* rr = r != nullptr ? r + done + i : nullptr;
                if (factor == 4)
                    downOneWide<4> (t, p, l + done + i, rr);
                else
                    downOneWide<2> (t, p, l + done + i, rr);
            }
#endif
        for (; i < n; ++i)
        {
            const double* p[4];
            at (i, p);
            const Stereo y = factor == 4 ? downOne<4> (t, p) : downOne<2> (t, p);
            // Rounding to float happens once, after the full double sum, as in the wide kernels.
            l[done + i] = (float) lane0 (y);
            if (r != nullptr)
                r[done + i] = (float) lane1 (y);
        }
        downPos += n;
        done += n;
    }
}

} // namespace oveq
