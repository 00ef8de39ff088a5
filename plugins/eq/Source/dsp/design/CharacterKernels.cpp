/*
 * Filters, shapes and cleans blocks of stereo-interleaved doubles in place or into a caller's
 * buffer. Four entry points at the end choose between a portable loop and a fused-multiply-add
 * loop, and nothing here checks that the processor can run the latter, so the caller must.
 * Recursive loops copy the caller's states into locals, run the block and write them back in one
 * shared layout, so either version can continue where the other stopped. The FIR loops keep no
 * state: their past is the samples stored before the input pointer. Blocks that don't fill a
 * vector pass end in narrower loops.
 */
#include "CharacterKernels.h"

#include "Fft.h"
#include "Stereo.h"

#include <cmath>
#include <cstddef>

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
    // Each tap moves p one frame (two doubles) into the past, while p + 6 reaches the newest time
    // of the pass. With taps = 3 and t = 0, the first output reads times 0, -1 and -2, so x must
    // have two earlier frames.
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
    // Up to three times remain. They add the taps in the same order as the pass above.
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

void firSymmetricPortable (const double* x, const double* c, int taps, double* out, int n,
                           bool accumulate) noexcept
{
    // Only the first half of c, plus the centre tap when taps is odd, is read by the folded loop.
    // With 5 taps, times 0 and -4 share c[0], times -1 and -3 share c[1], and time -2 takes c[2]
    // alone.
    const int half = taps / 2;
    const bool middle = (taps & 1) != 0;
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        double* o = out + 2 * t;
        Stereo s0 = accumulate ? load (o) : zeroStereo();
        Stereo s1 = accumulate ? load (o + 2) : zeroStereo();
        Stereo s2 = accumulate ? load (o + 4) : zeroStereo();
        Stereo s3 = accumulate ? load (o + 6) : zeroStereo();
        const double* p = x + 2 * t;
        // q starts at the oldest sample, taps - 1 frames back, and walks forward while p walks
        // backward, so the two close in on the centre.
        const double* q = x + 2 * (t - taps + 1);
        for (int j = 0; j < half; ++j, p -= 2, q += 2)
        {
            const Stereo h = broadcast (c[j]);
            s0 = s0 + (load (p) + load (q)) * h;
            s1 = s1 + (load (p + 2) + load (q + 2)) * h;
            s2 = s2 + (load (p + 4) + load (q + 4)) * h;
            s3 = s3 + (load (p + 6) + load (q + 6)) * h;
        }
        // After half steps p already stands on the centre frame, which has no partner and must be
        // added once, not doubled.
        if (middle)
        {
            const Stereo h = broadcast (c[half]);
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
    // The last one to three times run unfolded, so c must hold the full mirrored table and not
    // just its first half.
    if (t < n)
        firPortable (x + 2 * t, c, taps, out + 2 * t, n - t, accumulate);
}

// count is in doubles, not frames: each value is shaped on its own, so the channels don't mix. For
// v = 4, u = 1 and y = 1 / sqrt (5), about 0.447, giving g of about 0.358 odd + 0.8 even.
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
        // g - g is 0 just for a finite g. Infinity and NaN both give NaN there, the comparison
        // fails, and the mask turns the lane into 0.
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

// With y = b0 x + s1 substituted, each state's update waits on one multiply-add of its own
// previous value: s1' = (b1 - a1 b0) x + s2 - a1 s1, s2' = (b2 - a2 b0) x - a2 s1.
struct SectionTerms
{
    double b0, c1, c2, a1, a2;
};

// Folding the output into the state terms leaves the states themselves unchanged, so they can be
// shared with code that uses the textbook update. With b0 = 1, b1 = 0.5, b2 = 0.25, a1 = -0.5 and
// a2 = 0.1, c1 is 1.0 and c2 is 0.15.
inline SectionTerms termsOf (const Biquad& b) noexcept
{
    return {b.b0, b.b1 - b.a1 * b.b0, b.b2 - b.a2 * b.b0, b.a1, b.a2};
}

// The section count is a template argument, so the inner loop has a fixed length. With 0 sections
// just the widening to double and the gain remain, and the caller's states are not touched.
template <int sections>
void tiltPortable (const BiquadSections& t, const float* left, const float* right, double* out,
                   int n, double (*st1)[2], double (*st2)[2]) noexcept
{
    Stereo b0[2], c1[2], c2[2], a1[2], a2[2], s1[2], s2[2];
    for (int k = 0; k < sections; ++k)
    {
        const auto e = termsOf (t.sections[k]);
        b0[k] = broadcast (e.b0);
        c1[k] = broadcast (e.c1);
        c2[k] = broadcast (e.c2);
        a1[k] = broadcast (e.a1);
        a2[k] = broadcast (e.a2);
        s1[k] = load (st1[k]);
        s2[k] = load (st2[k]);
    }
    const Stereo gain = broadcast (t.gain);
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are only read, so left and right may be the same pointer; mono then runs as
        // two equal channels.
        Stereo x = loadFloats (left + i, right + i);
        for (int k = 0; k < sections; ++k)
        {
            const Stereo y = b0[k] * x + s1[k];
            // Both state updates need the old s1, and this one also needs the old s2. Hence the
            // temporary: writing s1 before s2 is updated would feed the new value into the wrong
            // sample.
            const Stereo next1 = c1[k] * x + s2[k] - a1[k] * s1[k];
            s2[k] = c2[k] * x - a2[k] * s1[k];
            s1[k] = next1;
            x = y;
        }
        store (out + 2 * i, x * gain);
    }
    // The test runs once per block instead of once per sample. A state may fall below 1e-30 in
    // between, still far above the range where doubles become subnormal.
    const Stereo tiny = broadcast (1e-30);
    for (int k = 0; k < sections; ++k)
    {
        store (st1[k], notMask (lessThan (abs (s1[k]), tiny), s1[k]));
        store (st2[k], notMask (lessThan (abs (s2[k]), tiny), s2[k]));
    }
}

void dcBlockPortable (double* v, int n, const double* r, double* x1, double* y1) noexcept
{
    // last keeps the raw input of the newest frame for the settling test after the loop. Each
    // channel has its own r, previous input and previous output.
    Stereo px = load (x1), py = load (y1), last = zeroStereo();
    const Stereo rr = load (r), zero = zeroStereo();
    for (int i = 0; i < n; ++i)
    {
        last = load (v + 2 * i);
        const Stereo xs = andMask (equalTo (last - last, zero), last);
        // A constant input dies away: from zero states, an input held at 1 with r = 0.9 gives 1,
        // 0.9, 0.81 and so on.
        py = xs - px + rr * py;
        px = xs;
        store (v + 2 * i, py);
    }
    // The raw input is tested, not the cleaned one, so a block ending in NaN does not count as
    // silence. The mask is per channel: one side can restart while the other keeps its states.
    const Stereo settled = maskAnd (equalTo (last, zero), lessThan (abs (py), broadcast (1e-30)));
    store (x1, notMask (settled, px));
    store (y1, notMask (settled, py));
}

#if OVEQ_WIDE
// Same recursion as tiltPortable with fused steps, so the last bits can differ. It stays at one
// frame per step because each output depends on the state left by the frame before.
template <int sections>
OVEQ_WIDE_TARGET void tiltWide (const BiquadSections& t, const float* left, const float* right,
                                double* out, int n, double (*st1)[2], double (*st2)[2]) noexcept
{
    __m128d b0[2], c1[2], c2[2], a1[2], a2[2], s1[2], s2[2];
    for (int k = 0; k < sections; ++k)
    {
        const auto e = termsOf (t.sections[k]);
        b0[k] = _mm_set1_pd (e.b0);
        c1[k] = _mm_set1_pd (e.c1);
        c2[k] = _mm_set1_pd (e.c2);
        a1[k] = _mm_set1_pd (e.a1);
        a2[k] = _mm_set1_pd (e.a2);
        s1[k] = _mm_loadu_pd (st1[k]);
        s2[k] = _mm_loadu_pd (st2[k]);
    }
    const __m128d gain = _mm_set1_pd (t.gain);
    for (int i = 0; i < n; ++i)
    {
        // The scalar loads take exactly one float per channel, so nothing beyond the last sample
        // is read and no alignment is needed.
        __m128d x =
            _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        for (int k = 0; k < sections; ++k)
        {
            const __m128d y = _mm_fmadd_pd (b0[k], x, s1[k]);
            const __m128d next1 = _mm_fnmadd_pd (a1[k], s1[k], _mm_fmadd_pd (c1[k], x, s2[k]));
            // This must come before s1 is overwritten, since it needs the state from the previous
            // frame.
            s2[k] = _mm_fnmadd_pd (a2[k], s1[k], _mm_mul_pd (c2[k], x));
            s1[k] = next1;
            x = y;
        }
        _mm_storeu_pd (out + 2 * i, _mm_mul_pd (x, gain));
    }
    // -0.0 has only the sign bit set, so the first and-not yields the magnitude; the second clears
    // the lanes whose magnitude is below the limit.
    const __m128d tiny = _mm_set1_pd (1e-30), sign = _mm_set1_pd (-0.0);
    for (int k = 0; k < sections; ++k)
    {
        _mm_storeu_pd (st1[k],
                       _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (sign, s1[k]), tiny), s1[k]));
        _mm_storeu_pd (st2[k],
                       _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (sign, s2[k]), tiny), s2[k]));
    }
}

OVEQ_WIDE_TARGET void dcBlockWide (double* v, int n, const double* r, double* x1,
                                   double* y1) noexcept
{
    __m128d px = _mm_loadu_pd (x1), py = _mm_loadu_pd (y1), last = _mm_setzero_pd();
    const __m128d rr = _mm_loadu_pd (r), zero = _mm_setzero_pd();
    for (int i = 0; i < n; ++i)
    {
        last = _mm_loadu_pd (v + 2 * i);
        // Subtracting a non-finite value from itself gives NaN, which fails the comparison, so the
        // mask feeds 0 into the recursion instead of poisoning py.
        const __m128d xs = _mm_and_pd (_mm_cmpeq_pd (_mm_sub_pd (last, last), zero), last);
        py = _mm_fmadd_pd (rr, py, _mm_sub_pd (xs, px));
        px = xs;
        _mm_storeu_pd (v + 2 * i, py);
    }
    const __m128d small =
        _mm_cmplt_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), py), _mm_set1_pd (1e-30));
    const __m128d settled = _mm_and_pd (_mm_cmpeq_pd (last, zero), small);
    _mm_storeu_pd (x1, _mm_andnot_pd (settled, px));
    _mm_storeu_pd (y1, _mm_andnot_pd (settled, py));
}

// Two output times (both channels) in one register, sixteen times per pass: eight independent
// sums keep both FMA pipes busy through their latency.
OVEQ_WIDE_TARGET void firWide (const double* x, const double* c, int taps, double* out, int n,
                               bool accumulate) noexcept
{
    // s[k] collects times t + 2k and t + 2k + 1. For n = 39, two passes here cover 32 times, one
    // pass of four reaches 36, and three single times finish the block.
    int t = 0;
    for (; t + 16 <= n; t += 16)
    {
        double* o = out + 2 * t;
        __m256d s[8];
        for (int k = 0; k < 8; ++k)
            s[k] = accumulate ? _mm256_loadu_pd (o + 4 * k) : _mm256_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
        {
            const __m256d h = _mm256_broadcast_sd (c + j);
            for (int k = 0; k < 8; ++k)
                s[k] = _mm256_fmadd_pd (_mm256_loadu_pd (p + 4 * k), h, s[k]);
        }
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_pd (o + 4 * k, s[k]);
    }
    // At most 15 times are left, so this loop runs up to three passes with two sums each.
    for (; t + 4 <= n; t += 4)
    {
        double* o = out + 2 * t;
        __m256d s0 = accumulate ? _mm256_loadu_pd (o) : _mm256_setzero_pd();
        __m256d s1 = accumulate ? _mm256_loadu_pd (o + 4) : _mm256_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
        {
            const __m256d h = _mm256_broadcast_sd (c + j);
            s0 = _mm256_fmadd_pd (_mm256_loadu_pd (p), h, s0);
            s1 = _mm256_fmadd_pd (_mm256_loadu_pd (p + 4), h, s1);
        }
        _mm256_storeu_pd (o, s0);
        _mm256_storeu_pd (o + 4, s1);
    }
    for (; t < n; ++t)
    {
        double* o = out + 2 * t;
        __m128d s0 = accumulate ? _mm_loadu_pd (o) : _mm_setzero_pd();
        const double* p = x + 2 * t;
        for (int j = 0; j < taps; ++j, p -= 2)
            s0 = _mm_fmadd_pd (_mm_loadu_pd (p), _mm_set1_pd (c[j]), s0);
        _mm_storeu_pd (o, s0);
    }
}

// Folded: x[t - j] + x[t - (taps - 1) + j] times c[j], 2 pairs output times per pass, from t
// while they fit; returns where it stopped. Taps of one parity at a time, so that going from j
// to j + 2 shifts both sample windows by one register: two loads per tap, and the sums wait on
// one multiply-add per folded tap.
template <int pairs>
OVEQ_WIDE_TARGET int foldedPasses (const double* x, const double* c, int taps, double* out, int n,
                                   bool accumulate, int t) noexcept
{
    const int half = taps / 2;
    const int last = taps - 1;
    // One pass covers 2 pairs times, so five pairs give ten. The sums live in registers and out is
    // written once per pass.
    for (; t + 2 * pairs <= n; t += 2 * pairs)
    {
        double* o = out + 2 * t;
        __m256d s[(std::size_t) pairs];
        for (int k = 0; k < pairs; ++k)
            s[k] = accumulate ? _mm256_loadu_pd (o + 4 * k) : _mm256_setzero_pd();
        // The second test matters for short filters: with 2 or 3 taps half is 1 and only parity 0
        // runs, and with 1 tap neither runs and the centre tap does all the work.
        for (int parity = 0; parity < 2 && parity < half; ++parity)
        {
            // p[k]: times t + 2k - j and the next; q[k]: t + 2k - last + j and the next
            __m256d p[(std::size_t) pairs], q[(std::size_t) pairs];
            for (int k = 0; k < pairs; ++k)
            {
                p[k] = _mm256_loadu_pd (x + 2 * (t + 2 * k - parity));
                q[k] = _mm256_loadu_pd (x + 2 * (t + 2 * k - last + parity));
            }
            for (int j = parity; j < half; j += 2)
            {
                const __m256d h = _mm256_broadcast_sd (c + j);
                for (int k = 0; k < pairs; ++k)
                    s[k] = _mm256_fmadd_pd (_mm256_add_pd (p[k], q[k]), h, s[k]);
                // Copying from the top down keeps each window intact until it has moved up. With 7
                // taps, two pairs and t = 0, p starts at times 0 and 2 and q at -6 and -4; for j =
                // 2 they become -2 and 0, and -4 and -2, so one new load each is enough.
                for (int k = pairs - 1; k > 0; --k)
                    p[k] = p[k - 1];
                p[0] = _mm256_loadu_pd (x + 2 * (t - j - 2));
                for (int k = 0; k < pairs - 1; ++k)
                    q[k] = q[k + 1];
                q[pairs - 1] = _mm256_loadu_pd (x + 2 * (t + 2 * pairs - last + j));
            }
        }
        // An odd filter has a centre coefficient without a mirror image, so it multiplies a single
        // window, half frames back.
        if ((taps & 1) != 0)
        {
            const __m256d h = _mm256_broadcast_sd (c + half);
            for (int k = 0; k < pairs; ++k)
                s[k] = _mm256_fmadd_pd (_mm256_loadu_pd (x + 2 * (t + 2 * k - half)), h, s[k]);
        }
        for (int k = 0; k < pairs; ++k)
            _mm256_storeu_pd (o + 4 * k, s[k]);
    }
    return t;
}

// Five pairs per pass (registers: five sums and two windows of five), the rest in one pass.
OVEQ_WIDE_TARGET void firSymmetricWide (const double* x, const double* c, int taps, double* out,
                                        int n, bool accumulate) noexcept
{
    // Fewer than ten times remain after this call, so the switch sees 0 to 4 and one narrower pass
    // takes all whole pairs. For n = 29: 20 here, 8 in case 4, and the last one through firWide.
    int t = foldedPasses<5> (x, c, taps, out, n, accumulate, 0);
    switch ((n - t) / 2)
    {
        case 4:
            t = foldedPasses<4> (x, c, taps, out, n, accumulate, t);
            break;
        case 3:
            t = foldedPasses<3> (x, c, taps, out, n, accumulate, t);
            break;
        case 2:
            t = foldedPasses<2> (x, c, taps, out, n, accumulate, t);
            break;
        case 1:
            t = foldedPasses<1> (x, c, taps, out, n, accumulate, t);
            break;
        default:
            break;
    }
    if (t < n)
        firWide (x + 2 * t, c, taps, out + 2 * t, n - t, accumulate);
}

// Four doubles are two stereo frames. Up to three left over go to the portable loop, whose exact
// square root can differ from this one by the error of the estimate.
OVEQ_WIDE_TARGET void harmonicWide (double* v, int count, double oddCoef, double evenCoef) noexcept
{
    const __m256d quarter = _mm256_set1_pd (0.25), one = _mm256_set1_pd (1.0);
    const __m256d four = _mm256_set1_pd (4.0);
    const __m256d odd = _mm256_set1_pd (oddCoef), even = _mm256_set1_pd (evenCoef);
    const __m256d half = _mm256_set1_pd (0.5), threeHalves = _mm256_set1_pd (1.5);
    const __m256d lo = _mm256_set1_pd (-1e15), hi = _mm256_set1_pd (1e15);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Where 4 u^2 overflows, or v is not finite, the formula gives 0 or NaN, which the stage
        // counts as 0: so does this.
        // Beyond 1e15, y is +-0.5 to double precision; the clamp keeps d in float range.
        const __m256d raw = _mm256_mul_pd (_mm256_loadu_pd (v + i), quarter);
        const __m256d valid = _mm256_cmp_pd (_mm256_mul_pd (_mm256_mul_pd (four, raw), raw),
                                             _mm256_set1_pd (HUGE_VAL), _CMP_LT_OQ);
        // The clamp also replaces a NaN by a finite bound, because these instructions return their
        // second operand when one is NaN. The valid mask, taken from the unclamped value, still
        // zeroes that lane.
        const __m256d u = _mm256_min_pd (_mm256_max_pd (raw, lo), hi);
        // d lies between 1 and about 4e30, well inside the float range of about 3.4e38, so
        // narrowing it for the estimate cannot overflow.
        const __m256d d = _mm256_fmadd_pd (_mm256_mul_pd (four, u), u, one);
        // 1 / sqrt (d): the float estimate (12 bits), two Newton steps to about 1e-13
        const __m256d hd = _mm256_mul_pd (half, d);
        __m256d r = _mm256_cvtps_pd (_mm_rsqrt_ps (_mm256_cvtpd_ps (d)));
        // Each step computes r (1.5 - 0.5 d r^2), which roughly squares the relative error. For d
        // = 4 and a start of 0.49 it gives 0.499702, then about 0.4999997, against the exact 0.5.
        r = _mm256_mul_pd (r, _mm256_fnmadd_pd (hd, _mm256_mul_pd (r, r), threeHalves));
        r = _mm256_mul_pd (r, _mm256_fnmadd_pd (hd, _mm256_mul_pd (r, r), threeHalves));
        const __m256d y = _mm256_mul_pd (u, r);
        const __m256d y2 = _mm256_mul_pd (y, y);
        // 4 (odd y^3 + even y^2) = 4 y^2 (odd y + even)
        const __m256d g = _mm256_mul_pd (_mm256_mul_pd (four, y2), _mm256_fmadd_pd (odd, y, even));
        _mm256_storeu_pd (v + i, _mm256_and_pd (valid, g));
    }
    if (i < count)
        harmonicPortable (v + i, count - i, oddCoef, evenCoef);
}
#endif
} // namespace

// A count above 2 runs two sections, the size of the section and state arrays. Without OVEQ_WIDE
// the flag is ignored and the portable loop runs.
void tilt (const BiquadSections& t, const float* left, const float* right, double* out, int n,
           double (*s1)[2], double (*s2)[2], bool wide) noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        if (t.count >= 2)
            tiltWide<2> (t, left, right, out, n, s1, s2);
        else if (t.count == 1)
            tiltWide<1> (t, left, right, out, n, s1, s2);
        else
            tiltWide<0> (t, left, right, out, n, s1, s2);
        return;
    }
#endif
    (void) wide;
    if (t.count >= 2)
        tiltPortable<2> (t, left, right, out, n, s1, s2);
    else if (t.count == 1)
        tiltPortable<1> (t, left, right, out, n, s1, s2);
    else
        tiltPortable<0> (t, left, right, out, n, s1, s2);
}

// r, x1 and y1 each point at two doubles, left then right. They carry over from block to block, so
// blocks must arrive in time order.
void dcBlock (double* v, int n, const double* r, double* x1, double* y1, bool wide) noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        dcBlockWide (v, n, r, x1, y1);
        return;
    }
#endif
    (void) wide;
    dcBlockPortable (v, n, r, x1, y1);
}

// out must not overlap the samples x still has to supply: later times read frames that earlier
// passes would already have overwritten. symmetric is taken on trust, and a wrong true applies the
// first half of c to both ends.
void fir (const double* x, const double* c, int taps, double* out, int n, bool accumulate,
          bool symmetric, bool wide) noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        if (symmetric)
            firSymmetricWide (x, c, taps, out, n, accumulate);
        else
            firWide (x, c, taps, out, n, accumulate);
        return;
    }
#endif
    (void) wide;
    if (symmetric)
        firSymmetricPortable (x, c, taps, out, n, accumulate);
    else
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
