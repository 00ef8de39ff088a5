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
} // namespace

namespace
{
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

} // namespace oveq
