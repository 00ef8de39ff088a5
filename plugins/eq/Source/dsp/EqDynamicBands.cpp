// The dynamic bands of the Live and Minimum paths over a stretch: the state-variable filter and
// the envelope in one pass, the gains in a second, the output in a third, piece by piece.

#include "EqEngine.h"

#include "design/GainMath.h"
#include "design/Stereo.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
// 10^(dB / 20) through the natural exponential.
constexpr double dbToNeper = 0.11512925464970229;

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** The recursions of a dynamic band over a piece: its state-variable filter on both channels,
    the part of the signal its gain scales, and the detector's envelope. */
template <int Type, bool Keyed>
void dynamicRecursions (const float* l, const float* r, const float* const* key, int keys, int m,
                        const BandState& b, DynamicDetector& det, Stereo& ic1Io, Stereo& ic2Io,
                        double (*part)[2], double* env) noexcept
{
    // Local copies stay in registers: the stores below could alias the references.
    Stereo ic1 = ic1Io, ic2 = ic2Io;
    // The outputs from the states as the filter defines them; the states' own update expanded
    // to ic' = M ic + v x (ic1' = 2 bp - ic1, ic2' = 2 lp - ic2), so that from one sample's
    // states to the next is one multiply and two adds.
    const Stereo a1 = broadcast (b.svfA1), a2 = broadcast (b.svfA2), a3 = broadcast (b.svfA3),
                 k = broadcast (b.svfK);
    const Stereo m11 = broadcast (2.0 * b.svfA1 - 1.0), m12 = broadcast (-2.0 * b.svfA2),
                 m21 = broadcast (2.0 * b.svfA2), m22 = broadcast (1.0 - 2.0 * b.svfA3),
                 v1 = broadcast (2.0 * b.svfA2), v2 = broadcast (2.0 * b.svfA3);
    // The envelope steps both ways and keeps the one that applies: noise makes a branch on
    // attack or release a coin toss.
    const Stereo attack = broadcast (det.attackCoeff), release = broadcast (det.releaseCoeff),
                 attackIn = broadcast (1.0 - det.attackCoeff),
                 releaseIn = broadcast (1.0 - det.releaseCoeff);
    const bool attackFaster = det.attackCoeff <= det.releaseCoeff;
    Stereo e = broadcast (det.envelope);
    for (int j = 0; j < m; ++j)
    {
        const Stereo x = loadFloats (l + j, r + j);
        const Stereo d = x - ic2;
        const Stereo bp = a1 * ic1 + a2 * d;
        const Stereo lp = (ic2 + a2 * ic1) + a3 * d;
        const Stereo next1 = (v1 * x + m11 * ic1) + m12 * ic2;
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
        store (part[j], scaled);

        double in = 0.0;
        if constexpr (Keyed)
        {
            for (int c = 0; c < keys; ++c)
                if (key[c] != nullptr)
                    in = std::max (in, (double) std::abs (finiteOrZero (key[c][j])));
        }
        else
            in = lane0 (scaled);
        const Stereo a = broadcast (std::abs (in));
        // Rising (e < a), the faster step lands higher: with attack at least as fast as
        // release the step that applies is the larger one, else the smaller one.
        const Stereo viaAttack = attackIn * a + attack * e,
                     viaRelease = releaseIn * a + release * e;
        e = attackFaster ? max (viaAttack, viaRelease) : min (viaAttack, viaRelease);
        env[j] = lane0 (e);
    }
    det.envelope = lane0 (e);
    ic1Io = ic1;
    ic2Io = ic2;
}

using Recursions = void (*) (const float*, const float*, const float* const*, int, int,
                             const BandState&, DynamicDetector&, Stereo&, Stereo&, double (*)[2],
                             double*) noexcept;
constexpr Recursions recursionsFor[2][3] = {
    {dynamicRecursions<0, false>, dynamicRecursions<1, false>, dynamicRecursions<2, false>},
    {dynamicRecursions<0, true>, dynamicRecursions<1, true>, dynamicRecursions<2, true>}};

/** The gain law of a dynamic band in the natural-log domain: with t = ln (envelope) clamped to
    [ln threshold, ln threshold + 24 dB], 10^((static dB + range (level - threshold) / 24) / 20)
    = e^(slope t + offset). */
struct GainLaw
{
    Stereo low, high, slope, offset;

    static GainLaw of (Stereo thresholdDb, Stereo rangeDb, Stereo staticDb) noexcept
    {
        const Stereo neper = broadcast (dbToNeper);
        GainLaw g;
        g.low = thresholdDb * neper;
        g.high = (thresholdDb + broadcast (24.0)) * neper;
        g.slope = rangeDb * broadcast (1.0 / 24.0);
        g.offset = staticDb * neper - g.slope * g.low;
        return g;
    }

    Stereo gain (Stereo env) const noexcept
    {
        const Stereo t = min (max (logGain (max (env, broadcast (1.0e-9))), low), high);
        return expGain (slope * t + offset);
    }
};

/** The still band's gains four at a time (env and gain padded to a multiple of four). */
#if OVEQ_WIDE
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
/** A band's gain settings for a stretch: the still law made (when the values stand still),
    the level below which a still band keeps its static gain. */
struct StretchGains
{
    double belowLimit = 0.0, staticGain = 1.0;
};

StretchGains prepareGains (const BandState& b, DynamicDetector& det, const BandTrack& t,
                           ClampedPowerLaw& stillLaw) noexcept
{
    // Standing still, the values are the band's own and the gain below the threshold is one
    // constant: samples that stay below it need no law at all.
    const double stillThreshold = b.smoothThreshold;
    if (t.still && stillThreshold != det.cachedThresholdDb)
    {
        det.cachedThresholdDb = stillThreshold;
        det.thresholdLinear = std::exp (stillThreshold * dbToNeper);
    }
    StretchGains g;
    g.belowLimit = det.thresholdLinear * (1.0 - 1.0e-12);
    g.staticGain = lane0 (expGain (broadcast (b.smoothGain * dbToNeper)));
    // The same law as GainLaw's, as the band's power of the envelope over the threshold.
    if (t.still)
        stillLaw.make (det.thresholdLinear, b.smoothRange / 24.0, g.staticGain);
    return g;
}

/** The gains of one piece from its envelope (padded here to a multiple of four), and the
    published dynamic gain of its last sample. */
void pieceGains (const BandState& b, DynamicDetector& det, const BandTrack& t,
                 const ClampedPowerLaw& stillLaw, const StretchGains& g, bool wide, double* env,
                 double* gain, int m, int p0) noexcept
{
    env[m] = env[m + 1] = env[m + 2] = env[m - 1];
    const double belowLimit = g.belowLimit;
#if OVEQ_WIDE
    if (t.still && wide)
    {
        stillGainsWide (env, gain, m, belowLimit, g.staticGain, stillLaw);
        det.dynamicGainDb =
            dynamicDb (env[m - 1], b.smoothThreshold, b.smoothRange, env[m - 1] < belowLimit);
        return;
    }
#else
    (void) wide;
#endif
    if (t.still)
    {
        for (int j = 0; j < m; j += 2)
        {
            if (env[j] < belowLimit && env[j + 1] < belowLimit)
                gain[j] = gain[j + 1] = g.staticGain;
            else
                store (gain + j, clampedPower (stillLaw, load (env + j)));
        }
        det.dynamicGainDb =
            dynamicDb (env[m - 1], b.smoothThreshold, b.smoothRange, env[m - 1] < belowLimit);
        return;
    }
    // Below the threshold the law itself gives the static gain.
    for (int j = 0; j < m; j += 2)
    {
        const int j1 = std::min (j + 1, m - 1);
        const GainLaw law = GainLaw::of (stereo (t.thresholdDb[p0 + j], t.thresholdDb[p0 + j1]),
                                         stereo (t.rangeDb[p0 + j], t.rangeDb[p0 + j1]),
                                         stereo (t.gainDb[p0 + j], t.gainDb[p0 + j1]));
        store (gain + j, law.gain (load (env + j)));
    }
    const int last = p0 + m - 1;
    det.dynamicGainDb = dynamicDb (env[m - 1], t.thresholdDb[last], t.rangeDb[last], false);
}

constexpr int piece = 64;

#if OVEQ_WIDE
/** gm = (gain - 1) k: what scales a band's part in its output (k the Bell's 1 / Q, else 1). */
void outputTerms (const double* gain, double k, double* gm, int m) noexcept
{
    for (int j = 0; j < m; ++j)
        gm[j] = (gain[j] - 1.0) * k;
}

/** One half of the pair loop: a band's samples, its buffers and its states. */
struct PairHalf
{
    const float* l;
    const float* r;
    float* outL; // half B: where its input goes (l and r, or spare room for an idle half)
    float* outR;
    const double* gmBefore;        // half B: band A's output terms on the same samples
    const double (*partBefore)[2]; // and the parts they scale
    double (*part)[2];
    double* env;
    double* ic1; // two values each
    double* ic2;
    double* envelope;

    PairHalf from (int j) const noexcept
    {
        return {l + j,    r + j,   outL + j, outR + j, gmBefore + j, partBefore + j,
                part + j, env + j, ic1,      ic2,      envelope};
    }
};

OVEQ_WIDE_TARGET inline __m256d both (double a, double b) noexcept
{
    return _mm256_set_pd (b, b, a, a);
}

OVEQ_WIDE_TARGET inline __m256d halves (const double* a, const double* b) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a)), _mm_loadu_pd (b), 1);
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

/** The recursions of two dynamic bands in one loop of four lanes: band A in lanes 0 and 1, band
    B in 2 and 3, on the samples before A's. B's input is A's output there, x + gm part, made
    here from A's terms and stored back as B's input. The two chains are independent, so their
    latencies overlap. */
template <int TypeA, int TypeB>
OVEQ_WIDE_TARGET void pairRecursions (const BandState& a, const BandState& b, const PairHalf& ha,
                                      const PairHalf& hb, int m) noexcept
{
    // As in dynamicRecursions: bp and lp from the states, the states' update as ic' = M ic + v x
    // (v1 = m21).
    const __m256d a1 = both (a.svfA1, b.svfA1), a2 = both (a.svfA2, b.svfA2),
                  a3 = both (a.svfA3, b.svfA3), k = both (a.svfK, b.svfK);
    const __m256d m11 = both (2.0 * a.svfA1 - 1.0, 2.0 * b.svfA1 - 1.0),
                  m12 = both (-2.0 * a.svfA2, -2.0 * b.svfA2),
                  m21 = both (2.0 * a.svfA2, 2.0 * b.svfA2),
                  m22 = both (1.0 - 2.0 * a.svfA3, 1.0 - 2.0 * b.svfA3),
                  v2 = both (2.0 * a.svfA3, 2.0 * b.svfA3);
    // The envelope keeps the larger of its two steps, or the smaller where the attack is the
    // slower: that band's lanes carry -envelope, for which the larger is the one.
    const auto& da = a.run.detector;
    const auto& db = b.run.detector;
    const double sa = da.attackCoeff <= da.releaseCoeff ? 1.0 : -1.0,
                 sb = db.attackCoeff <= db.releaseCoeff ? 1.0 : -1.0;
    const __m256d attack = both (da.attackCoeff, db.attackCoeff),
                  release = both (da.releaseCoeff, db.releaseCoeff),
                  attackIn = both (sa * (1.0 - da.attackCoeff), sb * (1.0 - db.attackCoeff)),
                  releaseIn = both (sa * (1.0 - da.releaseCoeff), sb * (1.0 - db.releaseCoeff));
    const __m256d sign = _mm256_set1_pd (-0.0);
    __m256d ic1 = halves (ha.ic1, hb.ic1), ic2 = halves (ha.ic2, hb.ic2);
    __m256d f = both (sa * *ha.envelope, sb * *hb.envelope);
    // The pointers in locals: the stores below could alias the halves.
    const float *la = ha.l, *ra = ha.r;
    const float *lb = hb.l, *rb = hb.r;
    float *outL = hb.outL, *outR = hb.outR;
    const double* gmBefore = hb.gmBefore;
    const double (*partBefore)[2] = hb.partBefore;
    double (*partA)[2] = ha.part;
    double (*partB)[2] = hb.part;
    double *envA = ha.env, *envB = hb.env;
    for (int j = 0; j < m; ++j)
    {
        const __m128 xa = _mm_unpacklo_ps (_mm_load_ss (la + j), _mm_load_ss (ra + j));
        const __m128d before =
            _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (lb + j), _mm_load_ss (rb + j)));
        const __m128 xb = _mm_cvtpd_ps (
            _mm_fmadd_pd (_mm_set1_pd (gmBefore[j]), _mm_loadu_pd (partBefore[j]), before));
        _mm_store_ss (outL + j, xb);
        _mm_store_ss (outR + j, _mm_shuffle_ps (xb, xb, 1));
        const __m256d x = _mm256_cvtps_pd (_mm_movelh_ps (xa, xb));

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
        _mm_storeu_pd (partA[j], _mm256_castpd256_pd128 (scaled));
        _mm_storeu_pd (partB[j], _mm256_extractf128_pd (scaled, 1));

        // each band's detector hears its channel 0
        const __m256d in = _mm256_andnot_pd (sign, _mm256_movedup_pd (scaled));
        f = _mm256_max_pd (_mm256_fmadd_pd (attack, f, _mm256_mul_pd (attackIn, in)),
                           _mm256_fmadd_pd (release, f, _mm256_mul_pd (releaseIn, in)));
        const __m256d e = _mm256_andnot_pd (sign, f);
        _mm_store_sd (envA + j, _mm256_castpd256_pd128 (e));
        _mm_store_sd (envB + j, _mm256_extractf128_pd (e, 1));
    }
    _mm_storeu_pd (ha.ic1, _mm256_castpd256_pd128 (ic1));
    _mm_storeu_pd (hb.ic1, _mm256_extractf128_pd (ic1, 1));
    _mm_storeu_pd (ha.ic2, _mm256_castpd256_pd128 (ic2));
    _mm_storeu_pd (hb.ic2, _mm256_extractf128_pd (ic2, 1));
    const __m256d e = _mm256_andnot_pd (sign, f);
    *ha.envelope = _mm256_cvtsd_f64 (e);
    *hb.envelope = _mm_cvtsd_f64 (_mm256_extractf128_pd (e, 1));
}

using PairRecursions = void (*) (const BandState&, const BandState&, const PairHalf&,
                                 const PairHalf&, int) noexcept;
constexpr PairRecursions pairRecursionsFor[3][3] = {
    {pairRecursions<0, 0>, pairRecursions<0, 1>, pairRecursions<0, 2>},
    {pairRecursions<1, 0>, pairRecursions<1, 1>, pairRecursions<1, 2>},
    {pairRecursions<2, 0>, pairRecursions<2, 1>, pairRecursions<2, 2>}};

/** x + gm part into the samples, both channels. */
OVEQ_WIDE_TARGET void outputWide (float* l, float* r, const double* gm, const double (*part)[2],
                                  int m) noexcept
{
    for (int j = 0; j < m; ++j)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l + j), _mm_load_ss (r + j)));
        const __m128 y =
            _mm_cvtpd_ps (_mm_fmadd_pd (_mm_set1_pd (gm[j]), _mm_loadu_pd (part[j]), x));
        _mm_store_ss (l + j, y);
        _mm_store_ss (r + j, _mm_shuffle_ps (y, y, 1));
    }
}
#endif
} // namespace

void EqEngine::runDynamicBand (BandState& b, const BandTrack& t, ClampedPowerLaw& stillLaw,
                               float* l, float* r, const float* const* key, int numKey, int offset,
                               int len) noexcept
{
    // Three passes per piece: the recursions (filter and envelope), then the gains, then the
    // output.
    alignas (16) double part[piece][2], env[piece + 3], gain[piece + 3];
    auto& run = b.run;
    auto& det = run.detector;
    Stereo ic1 = load (run.ic1eq), ic2 = load (run.ic2eq);
    const int type = std::clamp (b.svfType, 0, 2);
    const Recursions recursions = recursionsFor[b.externalKey ? 1 : 0][type];
    const int keys = key != nullptr ? std::min (numKey, 2) : 0;
    const Stereo kk = broadcast (b.svfK);
    const StretchGains g = prepareGains (b, det, t, stillLaw);

    for (int p0 = 0; p0 < len; p0 += piece)
    {
        const int m = std::min (piece, len - p0);
        const float* keyAt[2] = {nullptr, nullptr};
        for (int c = 0; c < keys; ++c)
            keyAt[c] = key[c] != nullptr ? key[c] + offset + p0 : nullptr;
        recursions (l + p0, r + p0, keyAt, keys, m, b, det, ic1, ic2, part, env);
        pieceGains (b, det, t, stillLaw, g, wideGains, env, gain, m, p0);

        for (int j = 0; j < m; ++j)
        {
            const Stereo x = loadFloats (l + p0 + j, r + p0 + j);
            Stereo gm1 = broadcast (gain[j] - 1.0);
            if (type == 0)
                gm1 = gm1 * kk;
            storeFloats (x + gm1 * load (part[j]), l + p0 + j, r + p0 + j);
        }
    }
    store (run.ic1eq, ic1);
    store (run.ic2eq, ic2);
}

#if OVEQ_WIDE
void EqEngine::runDynamicPair (int first, float* l, float* r, int len) noexcept
{
    // Band B runs one piece behind band A, so that one loop steps both: B's piece is the one A
    // finished, gains and all, in the loop before.
    BandState& a = bands[first];
    BandState& b = bands[first + 1];
    const BandTrack& ta = tracks[first];
    const BandTrack& tb = tracks[first + 1];
    const StretchGains ga = prepareGains (a, a.run.detector, ta, stillGainLaws[first]);
    const StretchGains gb = prepareGains (b, b.run.detector, tb, stillGainLaws[first + 1]);
    const int typeA = std::clamp (a.svfType, 0, 2), typeB = std::clamp (b.svfType, 0, 2);
    const PairRecursions recursions = pairRecursionsFor[typeA][typeB];
    const double kA = typeA == 0 ? a.svfK : 1.0, kB = typeB == 0 ? b.svfK : 1.0;

    alignas (32) double partA[2][piece][2], gmA[2][piece], envA[piece + 3], gainA[piece + 3];
    alignas (32) double partB[piece][2], gmB[piece], envB[piece + 3], gainB[piece + 3];
    // A half with nothing to do runs on silence into buffers of its own.
    static constexpr float silence[piece]{};
    static constexpr double silentTerms[piece]{}, silentParts[piece][2]{};
    float spareL[piece], spareR[piece];
    double spareParts[piece][2], spareEnv[piece], spareStates[5]{};
    const PairHalf idle = {silence,     silence,         spareL,         spareR,
                           silentTerms, silentParts,     spareParts,     spareEnv,
                           spareStates, spareStates + 2, spareStates + 4};

    const int pieces = (len + piece - 1) / piece;
    for (int q = 0; q <= pieces; ++q)
    {
        const int pa = q * piece, pb = (q - 1) * piece;
        const int ma = q < pieces ? std::min (piece, len - pa) : 0;
        const int mb = q > 0 ? std::min (piece, len - pb) : 0; // at least ma while A runs
        const PairHalf ha = {l + pa,
                             r + pa,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             partA[q & 1],
                             envA,
                             a.run.ic1eq,
                             a.run.ic2eq,
                             &a.run.detector.envelope};
        const PairHalf hb = {
            l + pb, r + pb, l + pb,      r + pb,      gmA[(q + 1) & 1],        partA[(q + 1) & 1],
            partB,  envB,   b.run.ic1eq, b.run.ic2eq, &b.run.detector.envelope};
        if (ma > 0 && mb > 0)
        {
            recursions (a, b, ha, hb, ma);
            if (mb > ma)
                recursions (a, b, idle, hb.from (ma), mb - ma);
        }
        else if (ma > 0)
            recursions (a, b, ha, idle, ma);
        else
            recursions (a, b, idle, hb, mb);

        if (ma > 0)
        {
            pieceGains (a, a.run.detector, ta, stillGainLaws[first], ga, true, envA, gainA, ma, pa);
            outputTerms (gainA, kA, gmA[q & 1], ma);
        }
        if (mb > 0)
        {
            pieceGains (b, b.run.detector, tb, stillGainLaws[first + 1], gb, true, envB, gainB, mb,
                        pb);
            outputTerms (gainB, kB, gmB, mb);
            outputWide (l + pb, r + pb, gmB, partB, mb);
        }
    }
}
#endif

} // namespace oveq
