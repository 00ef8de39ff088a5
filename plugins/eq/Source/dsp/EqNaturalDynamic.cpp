// The Natural path's dynamic bands over a stretch at the oversampled rate: the state-variable
// filter and the envelope in one pass, the gains in a second, the output in a third. The
// dynamic settings are the base-rate sample's for all of its sub-samples.

#include "EqEngine.h"

#include "design/GainMath.h"
#include "design/Stereo.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
// 10^(dB / 20) through the natural exponential.
constexpr double dbToNeper = 0.11512925464970229;

/** The recursions over m sub-samples: the filter on both channels (the sub-sample rounded to
    single precision first), the part of the signal the gain scales, and the envelope of the
    detector's input (the key peak of the sub-sample's base-rate sample, or channel 0's part).
    The filter's states advance as ic' = M ic + v x, one multiply and two adds from one
    sub-sample to the next; the envelope steps both ways and keeps the one that applies (rising,
    the faster step lands higher), so noise costs no branch. */
template <int Type, bool Keyed>
void naturalRecursions (const NaturalBandState& nb, const double* x2, const double* keyPeaks, int m,
                        int factor, Stereo& ic1Io, Stereo& ic2Io, double& envelope, double (*xf)[2],
                        double (*part)[2], double* env) noexcept
{
    Stereo ic1 = ic1Io, ic2 = ic2Io;
    const Stereo a1 = broadcast (nb.svfA1), a2 = broadcast (nb.svfA2), a3 = broadcast (nb.svfA3),
                 k = broadcast (nb.svfK);
    const Stereo m11 = broadcast (2.0 * nb.svfA1 - 1.0), m12 = broadcast (-2.0 * nb.svfA2),
                 m21 = broadcast (2.0 * nb.svfA2), m22 = broadcast (1.0 - 2.0 * nb.svfA3),
                 v2 = broadcast (2.0 * nb.svfA3);
    const auto& det = nb.run.detector;
    const Stereo attack = broadcast (det.attackCoeff), release = broadcast (det.releaseCoeff),
                 attackIn = broadcast (1.0 - det.attackCoeff),
                 releaseIn = broadcast (1.0 - det.releaseCoeff);
    const bool attackFaster = det.attackCoeff <= det.releaseCoeff;
    Stereo e = broadcast (envelope);
    for (int i = 0; i < m; ++i)
    {
        const Stereo x = roundToFloat (load (x2 + 2 * i));
        const Stereo d = x - ic2;
        const Stereo bp = a1 * ic1 + a2 * d;
        const Stereo lp = (ic2 + a2 * ic1) + a3 * d;
        const Stereo next1 = (m21 * x + m11 * ic1) + m12 * ic2;
        ic2 = (v2 * x + m21 * ic1) + m22 * ic2;
        ic1 = next1;

        // Bell: bp (the output adds (G - 1) k bp); Low Shelf: lp; High Shelf: x - k bp - lp.
        Stereo scaled;
        if constexpr (Type == 0)
            scaled = bp;
        else if constexpr (Type == 1)
            scaled = lp;
        else
            scaled = (x - k * bp) - lp;
        store (xf[i], x);
        store (part[i], scaled);

        double in;
        if constexpr (Keyed)
            in = keyPeaks[i / factor];
        else
            in = lane0 (scaled);
        const Stereo a = broadcast (std::abs (in));
        const Stereo viaAttack = attackIn * a + attack * e,
                     viaRelease = releaseIn * a + release * e;
        e = attackFaster ? max (viaAttack, viaRelease) : min (viaAttack, viaRelease);
        env[i] = lane0 (e);
    }
    envelope = lane0 (e);
    ic1Io = ic1;
    ic2Io = ic2;
}

using Recursions = void (*) (const NaturalBandState&, const double*, const double*, int, int,
                             Stereo&, Stereo&, double&, double (*)[2], double (*)[2],
                             double*) noexcept;
constexpr Recursions recursionsFor[2][3] = {
    {naturalRecursions<0, false>, naturalRecursions<1, false>, naturalRecursions<2, false>},
    {naturalRecursions<0, true>, naturalRecursions<1, true>, naturalRecursions<2, true>}};

#if OVEQ_WIDE
/** The still band's gains four at a time (env and gain padded to a multiple of four). */
OVEQ_WIDE_TARGET void stillGainsWide (const double* env, double* gain, int m, double belowLimit,
                                      double staticGain, const ClampedPowerLaw& law) noexcept
{
    const __m256d below = _mm256_set1_pd (belowLimit), quiet = _mm256_set1_pd (staticGain);
    for (int j = 0; j < m; j += 4)
    {
        const __m256d e = _mm256_loadu_pd (env + j);
        if (_mm256_movemask_pd (_mm256_cmp_pd (e, below, _CMP_LT_OQ)) == 15)
        {
            _mm256_storeu_pd (gain + j, quiet);
            continue;
        }
        _mm256_storeu_pd (gain + j, clampedPower4 (law, e));
    }
}
#endif

/** The published dynamic gain in dB for one envelope value (0 below the threshold). */
double dynamicDb (double env, double thresholdDb, double rangeDb, bool below) noexcept
{
    if (below)
        return 0.0;
    const double level = 8.685889638065036 * std::log (std::max (1.0e-9, env));
    return rangeDb * std::min (1.0, std::max (0.0, level - thresholdDb) / 24.0);
}

/** A band's gains over a stretch: 10^((dynamic dB + static dB) / 20), the dynamic part 0 below
    the threshold. Standing still, the static gain below the threshold and the band's clamped
    power of the envelope over it above, no logarithm or exponential per sub-sample; moving, each
    base-rate sample's own law, with t = ln (envelope) clamped to [ln threshold, ln threshold
    + 24 dB], e^(slope t + offset). */
struct NaturalGains
{
    const BandState& bs;
    const BandTrack& t;
    DynamicDetector& det;
    ClampedPowerLaw& law;
    int factor;
    bool wide;
    double belowLimit = 0.0, staticGain = 1.0;

    NaturalGains (const BandState& b, const BandTrack& track, DynamicDetector& d,
                  ClampedPowerLaw& stillLaw, int f, bool w) noexcept
        : bs (b)
        , t (track)
        , det (d)
        , law (stillLaw)
        , factor (f)
        , wide (w)
    {
        if (!t.still)
            return;
        if (bs.smoothThreshold != det.cachedThresholdDb)
        {
            det.cachedThresholdDb = bs.smoothThreshold;
            det.thresholdLinear = std::exp (bs.smoothThreshold * dbToNeper);
        }
        belowLimit = det.thresholdLinear * (1.0 - 1.0e-12);
        staticGain = lane0 (expGain (broadcast (bs.smoothGain * dbToNeper)));
        law.make (det.thresholdLinear, bs.smoothRange / 24.0, staticGain);
    }

    /** Sub-samples first .. first + m - 1 of the stretch; env is padded here to a multiple of
        four. With last, the last one's dB is published (the one a stretch leaves). */
    void run (double* env, double* gain, int m, int first, bool last = true) const noexcept
    {
        env[m] = env[m + 1] = env[m + 2] = env[m - 1];
        if (t.still)
        {
#if OVEQ_WIDE
            if (wide)
                stillGainsWide (env, gain, m, belowLimit, staticGain, law);
            else
#endif
                for (int i = 0; i < m; i += 2)
                {
                    if (env[i] < belowLimit && env[i + 1] < belowLimit)
                        gain[i] = gain[i + 1] = staticGain;
                    else
                        store (gain + i, clampedPower (law, load (env + i)));
                }
            if (last)
                det.dynamicGainDb = dynamicDb (env[m - 1], bs.smoothThreshold, bs.smoothRange,
                                               env[m - 1] < belowLimit);
            return;
        }
        for (int i = 0; i < m; i += 2)
        {
            const int at0 = (first + i) / factor, at1 = (first + std::min (i + 1, m - 1)) / factor;
            const Stereo thr = stereo (t.thresholdDb[at0], t.thresholdDb[at1]);
            const Stereo low = thr * broadcast (dbToNeper);
            const Stereo high = (thr + broadcast (24.0)) * broadcast (dbToNeper);
            const Stereo slope = stereo (t.rangeDb[at0], t.rangeDb[at1]) * broadcast (1.0 / 24.0);
            const Stereo offset =
                stereo (t.gainDb[at0], t.gainDb[at1]) * broadcast (dbToNeper) - slope * low;
            const Stereo e = load (env + i);
            const Stereo lt = min (max (logGain (max (e, broadcast (1.0e-9))), low), high);
            store (gain + i, expGain (slope * lt + offset));
        }
        if (last)
        {
            const int at = (first + m - 1) / factor;
            det.dynamicGainDb = dynamicDb (env[m - 1], t.thresholdDb[at], t.rangeDb[at], false);
        }
    }
};
#if OVEQ_WIDE
OVEQ_WIDE_TARGET inline __m256d both (double a, double b) noexcept
{
    return _mm256_set_pd (b, b, a, a);
}

template <int Type>
OVEQ_WIDE_TARGET inline __m256d scaledPart (__m256d x, __m256d bp, __m256d lp, __m256d k) noexcept
{
    if constexpr (Type == 0)
        return bp;
    else if constexpr (Type == 1)
        return lp;
    else
        return _mm256_sub_pd (_mm256_fnmadd_pd (k, bp, x), lp);
}

/** What one band of a pair reads and writes over a piece. */
struct PairHalf
{
    double (*xf)[2];   // the sub-samples as the band filters them
    double (*part)[2]; // what its gain scales
    double* env;
};

/** The recursions of two dynamic bands in one loop of four lanes: band A in lanes 0 and 1 on
    the piece at xA, band B in 2 and 3 on the piece before, whose input is A's output there,
    x + gm part, made here from A's terms. The two bands' chains are independent, so their
    latencies overlap. A band with no piece (lengths 0) runs on silence and keeps its states. */
template <int TypeA, int TypeB>
OVEQ_WIDE_TARGET void pairRecursions (NaturalBandState& a, NaturalBandState& b, const double* xA,
                                      int ma, const double (*xfBefore)[2],
                                      const double (*partBefore)[2], const double* gmBefore, int mb,
                                      const PairHalf& ha, const PairHalf& hb) noexcept
{
    const auto& ra = a.run;
    const auto& rb = b.run;
    const __m256d a1 = both (a.svfA1, b.svfA1), a2 = both (a.svfA2, b.svfA2),
                  a3 = both (a.svfA3, b.svfA3), k = both (a.svfK, b.svfK);
    const __m256d m11 = both (2.0 * a.svfA1 - 1.0, 2.0 * b.svfA1 - 1.0),
                  m12 = both (-2.0 * a.svfA2, -2.0 * b.svfA2),
                  m21 = both (2.0 * a.svfA2, 2.0 * b.svfA2),
                  m22 = both (1.0 - 2.0 * a.svfA3, 1.0 - 2.0 * b.svfA3),
                  v2 = both (2.0 * a.svfA3, 2.0 * b.svfA3);
    // The envelope keeps the larger of its two steps, or the smaller where the attack is the
    // slower: that band's lanes carry -envelope, for which the larger is the one.
    const auto& da = ra.detector;
    const auto& db = rb.detector;
    const double sa = da.attackCoeff <= da.releaseCoeff ? 1.0 : -1.0,
                 sb = db.attackCoeff <= db.releaseCoeff ? 1.0 : -1.0;
    const __m256d attack = both (da.attackCoeff, db.attackCoeff),
                  release = both (da.releaseCoeff, db.releaseCoeff),
                  attackIn = both (sa * (1.0 - da.attackCoeff), sb * (1.0 - db.attackCoeff)),
                  releaseIn = both (sa * (1.0 - da.releaseCoeff), sb * (1.0 - db.releaseCoeff));
    const __m256d sign = _mm256_set1_pd (-0.0);
    const __m256d ic1Start = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (ra.ic1eq)),
                                                   _mm_loadu_pd (rb.ic1eq), 1),
                  ic2Start = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (ra.ic2eq)),
                                                   _mm_loadu_pd (rb.ic2eq), 1);
    const __m256d fStart = both (sa * da.envelope, sb * db.envelope);
    __m256d ic1 = ic1Start, ic2 = ic2Start, f = fStart;
    const int m = std::max (ma, mb);
    // The pointers in locals: the stores below could alias the halves.
    double (*xfA)[2] = ha.xf;
    double (*xfB)[2] = hb.xf;
    double (*partA)[2] = ha.part;
    double (*partB)[2] = hb.part;
    double* envA = ha.env;
    double* envB = hb.env;
    for (int j = 0; j < m; ++j)
    {
        const __m128d rawA = j < ma ? _mm_loadu_pd (xA + 2 * j) : _mm_setzero_pd();
        const __m128d xa = _mm_cvtps_pd (_mm_cvtpd_ps (rawA));
        const __m128d xb = j < mb ? _mm_cvtps_pd (_mm_cvtpd_ps (_mm_fmadd_pd (
                                        _mm_set1_pd (gmBefore[j]), _mm_loadu_pd (partBefore[j]),
                                        _mm_loadu_pd (xfBefore[j]))))
                                  : _mm_setzero_pd();
        const __m256d x = _mm256_insertf128_pd (_mm256_castpd128_pd256 (xa), xb, 1);

        const __m256d d = _mm256_sub_pd (x, ic2);
        const __m256d bp = _mm256_fmadd_pd (a1, ic1, _mm256_mul_pd (a2, d));
        __m256d lp = bp;
        if constexpr (TypeA != 0 || TypeB != 0)
            lp = _mm256_fmadd_pd (a3, d, _mm256_fmadd_pd (a2, ic1, ic2));
        const __m256d next1 = _mm256_add_pd (_mm256_mul_pd (m11, ic1),
                                             _mm256_fmadd_pd (m12, ic2, _mm256_mul_pd (m21, x)));
        ic2 = _mm256_add_pd (_mm256_mul_pd (m22, ic2),
                             _mm256_fmadd_pd (m21, ic1, _mm256_mul_pd (v2, x)));
        ic1 = next1;

        __m256d scaled = scaledPart<TypeA> (x, bp, lp, k);
        if constexpr (TypeA != TypeB)
            scaled = _mm256_blend_pd (scaled, scaledPart<TypeB> (x, bp, lp, k), 0b1100);
        _mm_storeu_pd (xfA[j], xa);
        _mm_storeu_pd (xfB[j], xb);
        _mm_storeu_pd (partA[j], _mm256_castpd256_pd128 (scaled));
        _mm_storeu_pd (partB[j], _mm256_extractf128_pd (scaled, 1));

        // each band's detector hears its channel 0
        const __m256d in = _mm256_andnot_pd (sign, _mm256_movedup_pd (scaled));
        f = _mm256_max_pd (_mm256_fmadd_pd (attack, f, _mm256_mul_pd (attackIn, in)),
                           _mm256_fmadd_pd (release, f, _mm256_mul_pd (releaseIn, in)));
        const __m256d e = _mm256_andnot_pd (sign, f);
        envA[j] = _mm256_cvtsd_f64 (e);
        envB[j] = _mm_cvtsd_f64 (_mm256_extractf128_pd (e, 1));
    }
    // A band with no piece keeps its states.
    if (ma == 0)
    {
        ic1 = _mm256_blend_pd (ic1, ic1Start, 0x3);
        ic2 = _mm256_blend_pd (ic2, ic2Start, 0x3);
        f = _mm256_blend_pd (f, fStart, 0x3);
    }
    if (mb == 0)
    {
        ic1 = _mm256_blend_pd (ic1, ic1Start, 0xc);
        ic2 = _mm256_blend_pd (ic2, ic2Start, 0xc);
        f = _mm256_blend_pd (f, fStart, 0xc);
    }
    _mm_storeu_pd (a.run.ic1eq, _mm256_castpd256_pd128 (ic1));
    _mm_storeu_pd (b.run.ic1eq, _mm256_extractf128_pd (ic1, 1));
    _mm_storeu_pd (a.run.ic2eq, _mm256_castpd256_pd128 (ic2));
    _mm_storeu_pd (b.run.ic2eq, _mm256_extractf128_pd (ic2, 1));
    const __m256d e = _mm256_andnot_pd (sign, f);
    a.run.detector.envelope = _mm256_cvtsd_f64 (e);
    b.run.detector.envelope = _mm_cvtsd_f64 (_mm256_extractf128_pd (e, 1));
}

using PairRecursions = void (*) (NaturalBandState&, NaturalBandState&, const double*, int,
                                 const double (*)[2], const double (*)[2], const double*, int,
                                 const PairHalf&, const PairHalf&) noexcept;
constexpr PairRecursions pairRecursionsFor[3][3] = {
    {pairRecursions<0, 0>, pairRecursions<0, 1>, pairRecursions<0, 2>},
    {pairRecursions<1, 0>, pairRecursions<1, 1>, pairRecursions<1, 2>},
    {pairRecursions<2, 0>, pairRecursions<2, 1>, pairRecursions<2, 2>}};

/** x + gm part into the sub-samples, rounded to single precision. */
OVEQ_WIDE_TARGET void pairOutput (double* x2, const double (*xf)[2], const double (*part)[2],
                                  const double* gm, int m) noexcept
{
    for (int j = 0; j < m; ++j)
        _mm_storeu_pd (x2 + 2 * j,
                       _mm_cvtps_pd (_mm_cvtpd_ps (_mm_fmadd_pd (
                           _mm_set1_pd (gm[j]), _mm_loadu_pd (part[j]), _mm_loadu_pd (xf[j])))));
}
#endif
} // namespace

void EqEngine::runNaturalDynamic (int band, double* x2, int nCh, const double* keyPeaks, int len,
                                  int factor) noexcept
{
    constexpr int maxSubSamples = naturalStretchMax * 4;
    const auto& bs = bands[band];
    const auto& t = tracks[band];
    auto& nb = naturalBands[band];
    auto& run = nb.run;
    auto& det = run.detector;
    const int m = len * factor;
    alignas (16) double xf[maxSubSamples][2], part[maxSubSamples][2];
    alignas (32) double env[maxSubSamples + 4], gain[maxSubSamples + 4];

    const double ic1Right = run.ic1eq[1], ic2Right = run.ic2eq[1];
    Stereo ic1 = load (run.ic1eq), ic2 = load (run.ic2eq);
    const int type = std::clamp (nb.svfType, 0, 2);
    recursionsFor[bs.externalKey ? 1 : 0][type](nb, x2, keyPeaks, m, factor, ic1, ic2, det.envelope,
                                                xf, part, env);
    store (run.ic1eq, ic1);
    store (run.ic2eq, ic2);
    if (nCh < 2)
    {
        run.ic1eq[1] = ic1Right;
        run.ic2eq[1] = ic2Right;
    }

    NaturalGains (bs, t, det, stillGainLaws[band], factor, wideGains).run (env, gain, m, 0);
    run.totalGain = gain[m - 1];

    const Stereo kk = broadcast (type == 0 ? nb.svfK : 1.0);
    for (int i = 0; i < m; ++i)
    {
        const Stereo gm = broadcast (gain[i] - 1.0) * kk;
        store (x2 + 2 * i, roundToFloat (load (xf[i]) + gm * load (part[i])));
    }
}

#if OVEQ_WIDE
void EqEngine::runNaturalDynamicPair (int first, double* x2, int nCh, int len, int factor) noexcept
{
    // Band B runs one piece behind band A, so that one loop steps both: B's piece is the one A
    // finished, gains and all, in the loop before.
    constexpr int piece = 16;
    constexpr int maxSubSamples = naturalStretchMax * 4;
    auto& na = naturalBands[first];
    auto& nb = naturalBands[first + 1];
    const int m = len * factor;
    const NaturalGains gainsA (bands[first], tracks[first], na.run.detector, stillGainLaws[first],
                               factor, true);
    const NaturalGains gainsB (bands[first + 1], tracks[first + 1], nb.run.detector,
                               stillGainLaws[first + 1], factor, true);
    const PairRecursions recursions =
        pairRecursionsFor[std::clamp (na.svfType, 0, 2)][std::clamp (nb.svfType, 0, 2)];
    const double kA = na.svfType == 0 ? na.svfK : 1.0, kB = nb.svfType == 0 ? nb.svfK : 1.0;

    alignas (16) double xfA[maxSubSamples][2], partA[maxSubSamples][2];
    alignas (16) double xfB[piece][2], partB[piece][2];
    alignas (32) double envA[piece + 4], gainA[piece + 4], gmA[maxSubSamples];
    alignas (32) double envB[piece + 4], gainB[piece + 4], gmB[piece];
    double spare[piece][2], spareEnv[piece];
    const double right[2][2] = {{na.run.ic1eq[1], na.run.ic2eq[1]},
                                {nb.run.ic1eq[1], nb.run.ic2eq[1]}};

    const int pieces = (m + piece - 1) / piece;
    for (int q = 0; q <= pieces; ++q)
    {
        const int pa = q * piece, pb = (q - 1) * piece;
        const int ma = q < pieces ? std::min (piece, m - pa) : 0;
        const int mb = q > 0 ? std::min (piece, m - pb) : 0;
        const PairHalf ha = {ma > 0 ? xfA + pa : spare, ma > 0 ? partA + pa : spare,
                             ma > 0 ? envA : spareEnv};
        const PairHalf hb = {mb > 0 ? xfB : spare, mb > 0 ? partB : spare,
                             mb > 0 ? envB : spareEnv};
        const int before = std::max (pb, 0);
        if (ma > 0 && mb > ma)
        {
            // A's last piece is the shorter: B goes on alone after it.
            recursions (na, nb, x2 + 2 * pa, ma, xfA + before, partA + before, gmA + before, ma, ha,
                        hb);
            const PairHalf idle = {spare, spare, spareEnv};
            const PairHalf rest = {xfB + ma, partB + ma, envB + ma};
            recursions (na, nb, x2, 0, xfA + before + ma, partA + before + ma, gmA + before + ma,
                        mb - ma, idle, rest);
        }
        else
        {
            recursions (na, nb, x2 + 2 * pa, ma, xfA + before, partA + before, gmA + before, mb, ha,
                        hb);
        }
        if (ma > 0)
        {
            gainsA.run (envA, gainA, ma, pa, pa + ma == m);
            for (int j = 0; j < ma; ++j)
                gmA[pa + j] = (gainA[j] - 1.0) * kA;
            na.run.totalGain = gainA[ma - 1];
        }
        if (mb > 0)
        {
            gainsB.run (envB, gainB, mb, pb, pb + mb == m);
            for (int j = 0; j < mb; ++j)
                gmB[j] = (gainB[j] - 1.0) * kB;
            nb.run.totalGain = gainB[mb - 1];
            pairOutput (x2 + 2 * pb, xfB, partB, gmB, mb);
        }
    }
    // A single channel leaves the second channel's memories as they were.
    if (nCh < 2)
    {
        na.run.ic1eq[1] = right[0][0];
        na.run.ic2eq[1] = right[0][1];
        nb.run.ic1eq[1] = right[1][0];
        nb.run.ic2eq[1] = right[1][1];
    }
}
#endif

} // namespace oveq
