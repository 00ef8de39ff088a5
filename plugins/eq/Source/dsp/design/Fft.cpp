/*
 * Computes complex discrete Fourier transforms on split real and imaginary arrays, for
 * power-of-two lengths. The free functions work in place and derive their twiddles as they go,
 * while FftPlan reads tables built by prepare, which must therefore run before any transform. A
 * planned transform permutes and does the first two stages in one pass, then takes stages two at a
 * time, with a single stage at the end when one is left over. Each planned pass has a portable
 * form and a four-lane form, chosen from the CPU check and the caller's permission. The in-place
 * inverse divides by n; the planned one leaves that factor in the result.
 */
#include "Fft.h"

#include <algorithm>
#include <atomic>
#if OVEQ_WIDE
    #include <immintrin.h>
#endif
#include <cmath>
#include <utility>

namespace oveq
{

// The length comes from re alone, so im must hold at least as many values.
void fft (std::vector<double>& re, std::vector<double>& im, bool inverse) noexcept
{
    fft (re.data(), im.data(), (int) re.size(), inverse);
}

// Needs n to be a power of two: the reversed counter and the doubling stages both rely on it.
// Lengths 0 and 1 are left as they are, since a single value is its own transform.
void fft (double* re, double* im, int n, bool inverse) noexcept
{
    if (n < 2)
        return;

    // bit reversal with an incrementally advanced reversed counter
    for (int i = 1, j = 0; i < n; ++i)
    {
        // Adds one to j from the top bit down: set bits are cleared as the carry moves right, then
        // the first clear bit is set. For n = 8, j runs 4, 2, 6, 1, 5, 3, 7. The carry loop ends
        // because j still has a clear bit whenever i < n.
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        // Swapping only when i is the smaller index handles each pair once; a second swap would
        // undo the first.
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    constexpr double pi = 3.14159265358979323846;
    for (int m = 2; m <= n; m <<= 1)
    {
        // The sign of the angle is the only difference between the directions before the final
        // scaling.
        const double theta = (inverse ? 2.0 : -2.0) * pi / m;
        const double stepR = std::cos (theta), stepI = std::sin (theta);
        const int half = m / 2;
        for (int group = 0; group < n; group += m)
        {
            double wr = 1.0, wi = 0.0;
            for (int k = group; k < group + half; ++k)
            {
                // the twiddle recurrence, re-seeded exactly every 64 steps so the rounding
                // error does not grow with the size
                if (((k - group) & 63) == 0 && k != group)
                {
                    wr = std::cos (theta * (k - group));
                    wi = std::sin (theta * (k - group));
                }
                // The twiddled upper value is held in temporaries, and the upper output is written
                // before re[k] and im[k] change, because both outputs need the old lower value.
                const double tr = wr * re[k + half] - wi * im[k + half];
                const double ti = wr * im[k + half] + wi * re[k + half];
                re[k + half] = re[k] - tr;
                im[k + half] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
                // wi still needs the old wr, so the new real part waits in nwr.
                const double nwr = wr * stepR - wi * stepI;
                wi = wr * stepI + wi * stepR;
                wr = nwr;
            }
        }
    }

    if (inverse)
    {
        // With this factor a forward transform followed by an inverse gives back the input, up to
        // rounding.
        const double scale = 1.0 / n;
        for (int i = 0; i < n; ++i)
        {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

//==============================================================================
void FftPlan::prepare (int size, bool wideAllowed)
{
    n = size;
    // The caller can refuse the four-lane passes but cannot force them on a CPU that lacks the
    // instructions.
    wide = wideAllowed && wideVectors();
    // The first pass reads each group of four from its bit-reversed places: for group 4 m
    // they are r, r + n/2, r + n/4, r + 3n/4 with r the reversal of 4 m.
    int bits = 0;
    // Ends with bits = log2 n, the width of the index reversal: 4 for n = 16.
    while ((1 << bits) < n)
        ++bits;
    groupBase.assign ((size_t) std::max (n / 4, 1), 0u);
    for (int m = 0; m < n / 4; ++m)
    {
        std::uint32_t r = 0;
        for (int bit = 0; bit < bits; ++bit)
            if (((4 * m) >> bit) & 1)
                r |= 1u << (bits - 1 - bit);
        // The two low bits of 4 m are zero, so r stays below n / 4 and can index groupAt. For n =
        // 16 the bases are 0, 2, 1, 3.
        groupBase[(size_t) m] = r;
    }
    // The inverse mapping, from a base position in the input to the group it feeds. The wide first
    // pass walks the input in order and needs it to find where its results go.
    groupAt.assign (groupBase.size(), 0u);
    for (int m = 0; m < n / 4; ++m)
        groupAt[groupBase[(size_t) m]] = (std::uint32_t) m;
    // The tables for h = 1, 2, 4 and so on lie end to end. The one for h has h entries and starts
    // at h - 1, the sum of the sizes before it, so all of them fill n - 1 places; h = 4 takes
    // indices 3 to 6.
    twRe.assign ((size_t) std::max (n - 1, 1), 0.0);
    twIm.assign ((size_t) std::max (n - 1, 1), 0.0);
    twImConj.assign ((size_t) std::max (n - 1, 1), 0.0);
    constexpr double pi = 3.14159265358979323846;
    for (int h = 1; h < n; h <<= 1)
        for (int k = 0; k < h; ++k)
        {
            // A butterfly of half size h spans 2 h points, so its angle 2 pi k / (2 h) reduces to
            // pi k / h.
            twRe[(size_t) (h - 1 + k)] = std::cos (pi * k / h);
            twIm[(size_t) (h - 1 + k)] = -std::sin (pi * k / h);
            twImConj[(size_t) (h - 1 + k)] = std::sin (pi * k / h);
        }
}

namespace
{
// One pass of two radix-2 stages, butterflies h and 2h apart (radix 2 squared: half the loads
// and stores of a stage at a time). w1 and w2 are the two stages' twiddles (conjugated for the
// inverse), rot = 1 forward, -1 inverse: the second pair's twiddle is the first's times -j rot.
void twoStages (double* re, double* im, int n, int h, const double* w1r, const double* w1i,
                const double* w2r, const double* w2i, double rot) noexcept
{
    // Each block of 4 h values splits into quarters a, b, c, d. The first stage pairs a with b and
    // c with d, the second a with c and b with d. The restrict pointers require that re and im do
    // not overlap.
    for (int g = 0; g < n; g += 4 * h)
    {
        double* __restrict ar = re + g;
        double* __restrict br = re + g + h;
        double* __restrict cr = re + g + 2 * h;
        double* __restrict dr = re + g + 3 * h;
        double* __restrict ai = im + g;
        double* __restrict bi = im + g + h;
        double* __restrict ci = im + g + 2 * h;
        double* __restrict di = im + g + 3 * h;
        for (int k = 0; k < h; ++k)
        {
            // b and d sit at the same offset k within their own butterflies, so one twiddle serves
            // both.
            const double tbr = w1r[k] * br[k] - w1i[k] * bi[k];
            const double tbi = w1r[k] * bi[k] + w1i[k] * br[k];
            const double tdr = w1r[k] * dr[k] - w1i[k] * di[k];
            const double tdi = w1r[k] * di[k] + w1i[k] * dr[k];
            const double a1r = ar[k] + tbr, a1i = ai[k] + tbi;
            const double b1r = ar[k] - tbr, b1i = ai[k] - tbi;
            const double e1r = cr[k] + tdr, e1i = ci[k] + tdi;
            const double d1r = cr[k] - tdr, d1i = ci[k] - tdi;
            // Only the first h of the second table's 2 h entries are read; the entries for b and d
            // lie a quarter turn further on and come from the rotation below.
            const double tcr = w2r[k] * e1r - w2i[k] * e1i, tci = w2r[k] * e1i + w2i[k] * e1r;
            const double ter = w2r[k] * d1r - w2i[k] * d1i, tei = w2r[k] * d1i + w2i[k] * d1r;
            // Multiplies by -j for rot = 1 and by +j for rot = -1 without a complex product:
            // forward, 3 + 5j becomes 5 - 3j.
            const double ur = rot * tei, ui = -rot * ter;
            ar[k] = a1r + tcr;
            ai[k] = a1i + tci;
            cr[k] = a1r - tcr;
            ci[k] = a1i - tci;
            br[k] = b1r + ur;
            bi[k] = b1i + ui;
            dr[k] = b1r - ur;
            di[k] = b1i - ui;
        }
    }
}

// The last stage alone, butterflies h = n / 2 apart.
void lastStage (double* re, double* im, int h, const double* wr, const double* wi) noexcept
{
    double* __restrict ar = re;
    double* __restrict br = re + h;
    double* __restrict ai = im;
    double* __restrict bi = im + h;
    for (int k = 0; k < h; ++k)
    {
        // As in the other butterflies, the upper half is written first because it needs ar and ai
        // before they are updated.
        const double tr = wr[k] * br[k] - wi[k] * bi[k], ti = wr[k] * bi[k] + wi[k] * br[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

#if OVEQ_WIDE
// The same two passes four butterflies at a time (h is 4 or more here).
OVEQ_WIDE_TARGET
void twoStagesWide (double* re, double* im, int n, int h, const double* w1r, const double* w1i,
                    const double* w2r, const double* w2i, double rot) noexcept
{
    // Same arithmetic as twoStages, but the fused operations round once where a separate multiply
    // and add round twice, so the last bits can differ between the two forms.
    const __m256d vrot = _mm256_set1_pd (rot);
    const __m256d zero = _mm256_setzero_pd();
    for (int g = 0; g < n; g += 4 * h)
    {
        double* ar = re + g;
        double* br = re + g + h;
        double* cr = re + g + 2 * h;
        double* dr = re + g + 3 * h;
        double* ai = im + g;
        double* bi = im + g + h;
        double* ci = im + g + 2 * h;
        double* di = im + g + 3 * h;
        for (int k = 0; k < h; k += 4)
        {
            // Unaligned loads are needed at least for the tables, since the one for h starts at
            // the odd index h - 1.
            const __m256d c1 = _mm256_loadu_pd (w1r + k), s1 = _mm256_loadu_pd (w1i + k);
            const __m256d vbr = _mm256_loadu_pd (br + k), vbi = _mm256_loadu_pd (bi + k);
            const __m256d vdr = _mm256_loadu_pd (dr + k), vdi = _mm256_loadu_pd (di + k);
            const __m256d tbr = _mm256_fmsub_pd (c1, vbr, _mm256_mul_pd (s1, vbi));
            const __m256d tbi = _mm256_fmadd_pd (c1, vbi, _mm256_mul_pd (s1, vbr));
            const __m256d tdr = _mm256_fmsub_pd (c1, vdr, _mm256_mul_pd (s1, vdi));
            const __m256d tdi = _mm256_fmadd_pd (c1, vdi, _mm256_mul_pd (s1, vdr));
            const __m256d var = _mm256_loadu_pd (ar + k), vai = _mm256_loadu_pd (ai + k);
            const __m256d vcr = _mm256_loadu_pd (cr + k), vci = _mm256_loadu_pd (ci + k);
            const __m256d a1r = _mm256_add_pd (var, tbr), a1i = _mm256_add_pd (vai, tbi);
            const __m256d b1r = _mm256_sub_pd (var, tbr), b1i = _mm256_sub_pd (vai, tbi);
            const __m256d e1r = _mm256_add_pd (vcr, tdr), e1i = _mm256_add_pd (vci, tdi);
            const __m256d d1r = _mm256_sub_pd (vcr, tdr), d1i = _mm256_sub_pd (vci, tdi);
            const __m256d c2 = _mm256_loadu_pd (w2r + k), s2 = _mm256_loadu_pd (w2i + k);
            const __m256d tcr = _mm256_fmsub_pd (c2, e1r, _mm256_mul_pd (s2, e1i));
            const __m256d tci = _mm256_fmadd_pd (c2, e1i, _mm256_mul_pd (s2, e1r));
            const __m256d ter = _mm256_fmsub_pd (c2, d1r, _mm256_mul_pd (s2, d1i));
            const __m256d tei = _mm256_fmadd_pd (c2, d1i, _mm256_mul_pd (s2, d1r));
            const __m256d ur = _mm256_mul_pd (vrot, tei);
            const __m256d ui = _mm256_sub_pd (zero, _mm256_mul_pd (vrot, ter));
            _mm256_storeu_pd (ar + k, _mm256_add_pd (a1r, tcr));
            _mm256_storeu_pd (ai + k, _mm256_add_pd (a1i, tci));
            _mm256_storeu_pd (cr + k, _mm256_sub_pd (a1r, tcr));
            _mm256_storeu_pd (ci + k, _mm256_sub_pd (a1i, tci));
            _mm256_storeu_pd (br + k, _mm256_add_pd (b1r, ur));
            _mm256_storeu_pd (bi + k, _mm256_add_pd (b1i, ui));
            _mm256_storeu_pd (dr + k, _mm256_sub_pd (b1r, ur));
            _mm256_storeu_pd (di + k, _mm256_sub_pd (b1i, ui));
        }
    }
}

// Both halves are loaded before either is stored, so the update works in place. h must be a
// multiple of 4, as there is no scalar remainder loop.
OVEQ_WIDE_TARGET
void lastStageWide (double* re, double* im, int h, const double* wr, const double* wi) noexcept
{
    for (int k = 0; k < h; k += 4)
    {
        const __m256d c = _mm256_loadu_pd (wr + k), s = _mm256_loadu_pd (wi + k);
        const __m256d xr = _mm256_loadu_pd (re + h + k), xi = _mm256_loadu_pd (im + h + k);
        const __m256d tr = _mm256_fmsub_pd (c, xr, _mm256_mul_pd (s, xi));
        const __m256d ti = _mm256_fmadd_pd (c, xi, _mm256_mul_pd (s, xr));
        const __m256d yr = _mm256_loadu_pd (re + k), yi = _mm256_loadu_pd (im + k);
        _mm256_storeu_pd (re + h + k, _mm256_sub_pd (yr, tr));
        _mm256_storeu_pd (im + h + k, _mm256_sub_pd (yi, ti));
        _mm256_storeu_pd (re + k, _mm256_add_pd (yr, tr));
        _mm256_storeu_pd (im + k, _mm256_add_pd (yi, ti));
    }
}

// Lanes t of a, b, c, d are the four outputs of the group that starts at 4 at[t].
OVEQ_WIDE_TARGET
inline void transposeStore (double* out, const std::uint32_t* at, __m256d a, __m256d b,
                            __m256d c, __m256d d) noexcept
{
    // The unpacks pair lanes within each 128-bit half: t0 is a0 b0 a2 b2 and t2 is c0 d0 c2 d2.
    // Selector 0x20 then joins the low halves into a0 b0 c0 d0, and 0x31 the high halves into a2
    // b2 c2 d2.
    const __m256d t0 = _mm256_unpacklo_pd (a, b), t1 = _mm256_unpackhi_pd (a, b);
    const __m256d t2 = _mm256_unpacklo_pd (c, d), t3 = _mm256_unpackhi_pd (c, d);
    _mm256_storeu_pd (out + 4 * at[0], _mm256_permute2f128_pd (t0, t2, 0x20));
    _mm256_storeu_pd (out + 4 * at[1], _mm256_permute2f128_pd (t1, t3, 0x20));
    _mm256_storeu_pd (out + 4 * at[2], _mm256_permute2f128_pd (t0, t2, 0x31));
    _mm256_storeu_pd (out + 4 * at[3], _mm256_permute2f128_pd (t1, t3, 0x31));
}

// The permutation and the first two stages for four groups at a time (n 16 or more): groups
// whose inputs lie side by side are loaded together, and each group's four outputs are
// transposed into its place.
OVEQ_WIDE_TARGET
void firstPassWide (const double* inRe, const double* inIm, double* re, double* im, int n,
                    const std::uint32_t* groupAt, bool inverse) noexcept
{
    // r walks base positions in the input, not groups. q is a multiple of 4 from n = 16 on, so the
    // steps of four cover it exactly.
    const int q = n / 4;
    const __m256d zero = _mm256_setzero_pd();
    for (int r = 0; r < q; r += 4)
    {
        const __m256d x0r = _mm256_loadu_pd (inRe + r), x0i = _mm256_loadu_pd (inIm + r);
        // The middle two inputs are crossed, x1 at n / 2 and x2 at n / 4, because that is their
        // bit-reversed order.
        const __m256d x1r = _mm256_loadu_pd (inRe + r + 2 * q), x1i = _mm256_loadu_pd (inIm + r + 2 * q);
        const __m256d x2r = _mm256_loadu_pd (inRe + r + q), x2i = _mm256_loadu_pd (inIm + r + q);
        const __m256d x3r = _mm256_loadu_pd (inRe + r + 3 * q), x3i = _mm256_loadu_pd (inIm + r + 3 * q);
        const __m256d s0r = _mm256_add_pd (x0r, x1r), s0i = _mm256_add_pd (x0i, x1i);
        const __m256d s1r = _mm256_sub_pd (x0r, x1r), s1i = _mm256_sub_pd (x0i, x1i);
        const __m256d s2r = _mm256_add_pd (x2r, x3r), s2i = _mm256_add_pd (x2i, x3i);
        const __m256d s3r = _mm256_sub_pd (x2r, x3r), s3i = _mm256_sub_pd (x2i, x3i);
        // s3 times -j forward, or +j for the inverse: the one twiddle in the first two stages that
        // is not 1.
        const __m256d tr = inverse ? _mm256_sub_pd (zero, s3i) : s3i;
        const __m256d ti = inverse ? s3r : _mm256_sub_pd (zero, s3r);
        // Lane t holds the group with base r + t. For n = 16, lane 1 reads inputs 1, 9, 5, 13 and
        // at[1] = 2 sends its results to outputs 8 to 11.
        const std::uint32_t* at = groupAt + r;
        transposeStore (re, at, _mm256_add_pd (s0r, s2r), _mm256_add_pd (s1r, tr),
                        _mm256_sub_pd (s0r, s2r), _mm256_sub_pd (s1r, tr));
        transposeStore (im, at, _mm256_add_pd (s0i, s2i), _mm256_add_pd (s1i, ti),
                        _mm256_sub_pd (s0i, s2i), _mm256_sub_pd (s1i, ti));
    }
}
#endif
} // namespace

bool wideVectors() noexcept
{
#if OVEQ_WIDE
    // Both features are required because the wide passes use fused multiply-adds as well as
    // 256-bit vectors. The static keeps the answer of the first call.
    static const bool available = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return available;
#else
    return false;
#endif
}

namespace
{
// One switch for the whole process, on by default.
std::atomic<bool> widerAllowed{true};
}

bool widerVectors() noexcept
{
#if OVEQ_WIDE
    static const bool available = wideVectors() && __builtin_cpu_supports ("avx512f");
    // The CPU answer is cached but the switch is read on every call, so a change shows up later
    // without a restart. Relaxed order is enough because the flag publishes no other data.
    return available && widerAllowed.load (std::memory_order_relaxed);
#else
    return false;
#endif
}

void allowWiderVectors (bool allowed) noexcept
{
    // Allowing cannot turn on what the CPU lacks, since widerVectors requires both conditions.
    widerAllowed.store (allowed, std::memory_order_relaxed);
}

// Only reads the plan's tables, so transforms with separate output buffers can share a prepared
// plan. Input and output must not overlap: the first pass writes groups while inputs at scattered
// positions are still to be read.
template <bool inverse>
void FftPlan::run (const double* inRe, const double* inIm, double* re, double* im) const noexcept
{
    // The bit-reversal permutation and the first two stages at once: their twiddles are 1 and
    // -j (+j for the inverse).
    const int q = n / 4;
#if OVEQ_WIDE
    // Below 16 points q is less than 4 and cannot fill a vector of groups, so the scalar loop does
    // the first pass even when wide is set.
    const bool widePass = wide && n >= 16;
    if (widePass)
        firstPassWide (inRe, inIm, re, im, n, groupAt.data(), inverse);
    // After a wide first pass m starts at q and this loop does nothing.
    for (int m = widePass ? q : 0; m < q; ++m)
#else
    for (int m = 0; m < q; ++m)
#endif
    {
        // For n = 16 and m = 1, r is 2: inputs 2, 10, 6, 14 become outputs 4 to 7.
        const int g = 4 * m, r = (int) groupBase[(size_t) m];
        const double x0r = inRe[r], x0i = inIm[r];
        const double x1r = inRe[r + 2 * q], x1i = inIm[r + 2 * q];
        const double x2r = inRe[r + q], x2i = inIm[r + q];
        const double x3r = inRe[r + 3 * q], x3i = inIm[r + 3 * q];
        const double s0r = x0r + x1r, s0i = x0i + x1i;
        const double s1r = x0r - x1r, s1i = x0i - x1i;
        const double s2r = x2r + x3r, s2i = x2i + x3i;
        const double s3r = x2r - x3r, s3i = x2i - x3i;
        const double tr = inverse ? -s3i : s3i, ti = inverse ? s3r : -s3r;
        re[g] = s0r + s2r;
        im[g] = s0i + s2i;
        re[g + 2] = s0r - s2r;
        im[g + 2] = s0i - s2i;
        re[g + 1] = s1r + tr;
        im[g + 1] = s1i + ti;
        re[g + 3] = s1r - tr;
        im[g + 3] = s1i - ti;
    }

    // The cosine is the same for both directions, so only the imaginary table is switched.
    const double* wi = inverse ? twImConj.data() : twIm.data();
    int h = 4;
    const double rot = inverse ? -1.0 : 1.0;
#if OVEQ_WIDE
    if (wide)
    {
        // Each pass completes two stages, so h grows fourfold. At h = 4 the two tables start at
        // indices 3 and 7. For n = 64 the passes run at h = 4 and 16 and nothing is left over.
        for (; 4 * h <= n; h *= 4)
            twoStagesWide (re, im, n, h, twRe.data() + (h - 1), wi + (h - 1),
                           twRe.data() + (2 * h - 1), wi + (2 * h - 1), rot);
        // One stage remains when log2 n is odd: for n = 32 the pass at h = 4 leaves h = 16, which
        // is n / 2.
        if (h < n)
            lastStageWide (re, im, h, twRe.data() + (h - 1), wi + (h - 1));
        return;
    }
#endif
    for (; 4 * h <= n; h *= 4)
        twoStages (re, im, n, h, twRe.data() + (h - 1), wi + (h - 1), twRe.data() + (2 * h - 1),
                   wi + (2 * h - 1), rot);
    if (h < n)
        lastStage (re, im, h, twRe.data() + (h - 1), wi + (h - 1));
}

void FftPlan::forward (const double* inRe, const double* inIm, double* outRe,
                       double* outIm) const noexcept
{
    run<false> (inRe, inIm, outRe, outIm);
}

void FftPlan::inverseUnscaled (const double* inRe, const double* inIm, double* outRe,
                               double* outIm) const noexcept
{
    // Without the 1 / n factor, a forward and inverse round trip returns n times the input: with n
    // = 16 a value of 1 comes back as 16.
    run<true> (inRe, inIm, outRe, outIm);
}

} // namespace oveq
