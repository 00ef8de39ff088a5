#include "SectionChain.h"

#include "Fft.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

#include <algorithm>

namespace oveq
{

namespace
{
/** Up to eight sections over a stretch, in place; a fixed count keeps the states in registers. */
template <int N>
void runPass (ChainSection* sec, double* x2, int len) noexcept
{
    Stereo s1[(size_t) N], s2[(size_t) N];
    for (int k = 0; k < N; ++k)
    {
        s1[k] = sec[k].s1;
        s2[k] = sec[k].s2;
    }
    for (int j = 0; j < len; ++j)
    {
        Stereo x = load (x2 + 2 * j);
        for (int k = 0; k < N; ++k)
        {
            const auto& q = sec[k];
            const Stereo y = q.b0 * x + s1[k];
            s1[k] = (q.b1 * x - q.a1 * y) + s2[k];
            s2[k] = q.b2 * x - q.a2 * y;
            x = y;
        }
        store (x2 + 2 * j, x);
    }
    for (int k = 0; k < N; ++k)
    {
        sec[k].s1 = s1[k];
        sec[k].s2 = s2[k];
    }
}

#if OVEQ_WIDE
OVEQ_WIDE_TARGET inline __m256d joinPairs (Stereo lo, Stereo hi) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo.v), hi.v, 1);
}

/** 2 S sections as a wavefront: at step j, section c works on sample j - c, two sections per
    register (2 k in the low pair, 2 k + 1 in the high pair), so the S registers of one step
    depend only on the step before and run side by side. The first and last 2 S - 1 steps, where
    some sections have no sample, leave those sections' states as they were. */
template <int S>
OVEQ_WIDE_TARGET void runWave (ChainSection* sec, double* x2, int len) noexcept
{
    constexpr int C = 2 * S;
    __m256d b0[(size_t) S], b1[(size_t) S], b2[(size_t) S], a1[(size_t) S], a2[(size_t) S],
        s1[(size_t) S], s2[(size_t) S], out[(size_t) S];
    for (int k = 0; k < S; ++k)
    {
        const auto &p = sec[2 * k], &q = sec[2 * k + 1];
        b0[k] = joinPairs (p.b0, q.b0);
        b1[k] = joinPairs (p.b1, q.b1);
        b2[k] = joinPairs (p.b2, q.b2);
        a1[k] = joinPairs (p.a1, q.a1);
        a2[k] = joinPairs (p.a2, q.a2);
        s1[k] = joinPairs (p.s1, q.s1);
        s2[k] = joinPairs (p.s2, q.s2);
        out[k] = _mm256_setzero_pd();
    }

    // y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y
    const auto step = [&] (int k, __m256d x) OVEQ_WIDE_TARGET
    {
        const __m256d y = _mm256_fmadd_pd (b0[k], x, s1[k]);
        s1[k] = _mm256_fnmadd_pd (a1[k], y, _mm256_fmadd_pd (b1[k], x, s2[k]));
        s2[k] = _mm256_fnmadd_pd (a2[k], y, _mm256_mul_pd (b2[k], x));
        out[k] = y;
    };
    // The input of step k: section 2 k takes section 2 k - 1's last output (or a new sample),
    // section 2 k + 1 takes section 2 k's.
    const auto input = [&] (int k, int j) OVEQ_WIDE_TARGET
    {
        const __m128d first = k > 0 ? _mm256_extractf128_pd (out[k - 1], 1)
                                    : (j < len ? _mm_loadu_pd (x2 + 2 * j) : _mm_setzero_pd());
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (first),
                                     _mm256_castpd256_pd128 (out[k]), 1);
    };
    const auto edgeStep = [&] (int j) OVEQ_WIDE_TARGET
    {
        for (int k = S - 1; k >= 0; --k)
        {
            const bool low = j - 2 * k >= 0 && j - 2 * k < len;
            const bool high = j - 2 * k - 1 >= 0 && j - 2 * k - 1 < len;
            if (!low && !high)
                continue;
            const __m256d keep1 = s1[k], keep2 = s2[k];
            step (k, input (k, j));
            if (!low)
            {
                s1[k] = _mm256_blend_pd (s1[k], keep1, 0x3);
                s2[k] = _mm256_blend_pd (s2[k], keep2, 0x3);
            }
            if (!high)
            {
                s1[k] = _mm256_blend_pd (s1[k], keep1, 0xc);
                s2[k] = _mm256_blend_pd (s2[k], keep2, 0xc);
            }
        }
        if (j - (C - 1) >= 0 && j - (C - 1) < len)
            _mm_storeu_pd (x2 + 2 * (j - (C - 1)), _mm256_extractf128_pd (out[S - 1], 1));
    };

    const int total = len + C - 1;
    int j = 0;
    for (; j < std::min (C - 1, total); ++j)
        edgeStep (j);
    for (; j < len; ++j)
    {
        for (int k = S - 1; k > 0; --k)
            step (k, _mm256_permute2f128_pd (out[k - 1], out[k], 0x21));
        step (0, _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (x2 + 2 * j)),
                                       _mm256_castpd256_pd128 (out[0]), 1));
        _mm_storeu_pd (x2 + 2 * (j - (C - 1)), _mm256_extractf128_pd (out[S - 1], 1));
    }
    for (; j < total; ++j)
        edgeStep (j);

    for (int k = 0; k < S; ++k)
    {
        sec[2 * k].s1.v = _mm256_castpd256_pd128 (s1[k]);
        sec[2 * k].s2.v = _mm256_castpd256_pd128 (s2[k]);
        sec[2 * k + 1].s1.v = _mm256_extractf128_pd (s1[k], 1);
        sec[2 * k + 1].s2.v = _mm256_extractf128_pd (s2[k], 1);
    }
}

OVEQ_WIDER_TARGET inline __m512d joinFour (Stereo a, Stereo b, Stereo c, Stereo d) noexcept
{
    return _mm512_insertf64x4 (_mm512_castpd256_pd512 (joinPairs (a, b)), joinPairs (c, d), 1);
}

OVEQ_WIDER_TARGET inline __m128d pairOf (__m512d v, int pair) noexcept
{
    const __m256d half = pair < 2 ? _mm512_castpd512_pd256 (v) : _mm512_extractf64x4_pd (v, 1);
    return pair % 2 == 0 ? _mm256_castpd256_pd128 (half) : _mm256_extractf128_pd (half, 1);
}

/** runWave with four sections per register (4 k + q in pair q of register k): the same steps
    on each section, so the same bits, with half the registers' work. */
template <int S>
OVEQ_WIDER_TARGET void runWaveWider (ChainSection* sec, double* x2, int len) noexcept
{
    constexpr int C = 4 * S;
    __m512d b0[(size_t) S], b1[(size_t) S], b2[(size_t) S], a1[(size_t) S], a2[(size_t) S],
        s1[(size_t) S], s2[(size_t) S], out[(size_t) S];
    for (int k = 0; k < S; ++k)
    {
        const ChainSection* q = sec + 4 * k;
        b0[k] = joinFour (q[0].b0, q[1].b0, q[2].b0, q[3].b0);
        b1[k] = joinFour (q[0].b1, q[1].b1, q[2].b1, q[3].b1);
        b2[k] = joinFour (q[0].b2, q[1].b2, q[2].b2, q[3].b2);
        a1[k] = joinFour (q[0].a1, q[1].a1, q[2].a1, q[3].a1);
        a2[k] = joinFour (q[0].a2, q[1].a2, q[2].a2, q[3].a2);
        s1[k] = joinFour (q[0].s1, q[1].s1, q[2].s1, q[3].s1);
        s2[k] = joinFour (q[0].s2, q[1].s2, q[2].s2, q[3].s2);
        out[k] = _mm512_setzero_pd();
    }

    // y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y
    const auto step = [&] (int k, __m512d x) OVEQ_WIDER_TARGET
    {
        const __m512d y = _mm512_fmadd_pd (b0[k], x, s1[k]);
        s1[k] = _mm512_fnmadd_pd (a1[k], y, _mm512_fmadd_pd (b1[k], x, s2[k]));
        s2[k] = _mm512_fnmadd_pd (a2[k], y, _mm512_mul_pd (b2[k], x));
        out[k] = y;
    };
    // The input of register k: its pairs 1..3 take its own pairs 0..2, pair 0 the previous
    // register's pair 3 (or a new sample).
    const auto input = [&] (int k, int j) OVEQ_WIDER_TARGET
    {
        if (k > 0)
            return _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (out[k]),
                                                             _mm512_castpd_si512 (out[k - 1]), 6));
        const __m512d shifted = _mm512_castsi512_pd (
            _mm512_alignr_epi64 (_mm512_castpd_si512 (out[0]), _mm512_castpd_si512 (out[0]), 6));
        return j < len ? _mm512_mask_loadu_pd (shifted, 0x03, x2 + 2 * j)
                       : _mm512_mask_mov_pd (shifted, 0x03, _mm512_setzero_pd());
    };
    const auto edgeStep = [&] (int j) OVEQ_WIDER_TARGET
    {
        for (int k = S - 1; k >= 0; --k)
        {
            // the pairs q whose section has a sample at this step: 0 <= j - 4 k - q < len
            const int lo = std::max (0, j - 4 * k - len + 1), hi = std::min (3, j - 4 * k);
            if (lo > hi)
                continue;
            const auto active = (__mmask8) ((1 << (2 * hi + 2)) - (1 << (2 * lo)));
            const __m512d keep1 = s1[k], keep2 = s2[k];
            step (k, input (k, j));
            s1[k] = _mm512_mask_blend_pd (active, keep1, s1[k]);
            s2[k] = _mm512_mask_blend_pd (active, keep2, s2[k]);
        }
        if (j - (C - 1) >= 0 && j - (C - 1) < len)
            _mm_storeu_pd (x2 + 2 * (j - (C - 1)), pairOf (out[S - 1], 3));
    };

    const int total = len + C - 1;
    int j = 0;
    for (; j < std::min (C - 1, total); ++j)
        edgeStep (j);
    for (; j < len; ++j)
    {
        for (int k = S - 1; k >= 0; --k)
            step (k, input (k, j));
        _mm_storeu_pd (x2 + 2 * (j - (C - 1)), pairOf (out[S - 1], 3));
    }
    for (; j < total; ++j)
        edgeStep (j);

    for (int k = 0; k < S; ++k)
        for (int q = 0; q < 4; ++q)
        {
            sec[4 * k + q].s1.v = pairOf (s1[k], q);
            sec[4 * k + q].s2.v = pairOf (s2[k], q);
        }
}

/** The wide loop's wavefronts with four sections to a register and sixteen to a wavefront (a
    step's registers then fill the time its recurrence takes); each section takes the same
    steps as in runWave, so gives the same bits. */
OVEQ_WIDER_TARGET void runWider (ChainSection* sec, int count, double* x2, int len) noexcept
{
    for (int k = 0; k < count; k += 16)
    {
        const int c = std::min (count - k, 16);
        const int padded = (c + 3) / 4 * 4;
        ChainSection part[16];
        ChainSection* run = sec + k;
        if (padded != c)
        {
            // identities after the last
            std::copy (sec + k, sec + k + c, part);
            for (int i = c; i < padded; ++i)
                part[i] = {broadcast (1.0), zeroStereo(), zeroStereo(), zeroStereo(),
                           zeroStereo(),    zeroStereo(), zeroStereo()};
            run = part;
        }
        switch (padded / 4)
        {
            case 1:
                runWaveWider<1> (run, x2, len);
                break;
            case 2:
                runWaveWider<2> (run, x2, len);
                break;
            case 3:
                runWaveWider<3> (run, x2, len);
                break;
            default:
                runWaveWider<4> (run, x2, len);
                break;
        }
        if (run == part)
            std::copy (part, part + c, sec + k);
    }
}
#endif
} // namespace

void runSectionChain (ChainSection* sec, int count, double* x2, int len, bool wide) noexcept
{
    if (len <= 0)
        return;
    using Pass = void (*) (ChainSection*, double*, int) noexcept;
    static constexpr Pass passes[] = {runPass<1>, runPass<2>, runPass<3>, runPass<4>,
                                      runPass<5>, runPass<6>, runPass<7>, runPass<8>};
#if OVEQ_WIDE
    static constexpr Pass waves[] = {runWave<1>, runWave<2>, runWave<3>, runWave<4>};
    if (wide && widerVectors())
    {
        // A section the passes of eight below would leave alone at the end runs alone here too.
        const int waved = count % 8 == 1 ? count - 1 : count;
        runWider (sec, waved, x2, len);
        if (waved < count)
            passes[0](sec + waved, x2, len);
        return;
    }
    if (wide && wideVectors())
    {
        for (int k = 0; k < count; k += 8)
        {
            const int c = std::min (count - k, 8);
            // One section alone gains nothing from a wavefront of two.
            if (c <= 1)
            {
                passes[c - 1](sec + k, x2, len);
                continue;
            }
            const int steps = (c + 1) / 2;
            if (c == 2 * steps)
            {
                waves[steps - 1](sec + k, x2, len);
                continue;
            }
            // An odd count runs one identity section after the last.
            ChainSection part[8];
            std::copy (sec + k, sec + k + c, part);
            part[c] = {broadcast (1.0), zeroStereo(), zeroStereo(), zeroStereo(),
                       zeroStereo(),    zeroStereo(), zeroStereo()};
            waves[steps - 1](part, x2, len);
            std::copy (part, part + c, sec + k);
        }
        return;
    }
#else
    (void) wide;
#endif
    for (int k = 0; k < count; k += 8)
        passes[std::min (count - k, 8) - 1](sec + k, x2, len);
}

} // namespace oveq
