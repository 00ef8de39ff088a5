// The engine's per-sample work. A span (at most 16 samples, inside one coefficient update) runs
// with fixed slots, characters and colour quality, so the steady kernels are compiled per gain
// computer and quality and carry no per-sample branch on either; only the 15 ms crossfade runs
// the general kernel that dispatches both slots at run time. All channels of a sample are done
// together: the detector is joint, and every channel takes the same gain.

#include "CompressorEngine.h"

#include "CompressorSteps.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovc
{
namespace
{

// Gain reductions stay within 0..96 dB; tiny values (and NaN) become 0.
inline double limitGainReduction (double g) noexcept
{
    return g > 96.0 ? 96.0 : (g > 1e-9 ? g : 0.0);
}

inline double limitEnvelope (double e) noexcept
{
    return std::clamp (e, 0.0, 96.0);
}
} // namespace

CompressorEngine::Kind CompressorEngine::kindOf (const Slot& slot) noexcept
{
    switch (slot.character)
    {
        case kVcaBus:
            return slot.autoRelease ? kindVcaAuto : kindVca;
        case kFet:
            return kindFeedback;
        case kOpto:
            return kindOpto;
        case kTube:
            return slot.limitCurve ? kindFeedbackLimit : kindFeedback;
        default:
            return kindModern;
    }
}

//==============================================================================
double CompressorEngine::colourTargetNow() noexcept
{
    const bool coloured = slots[activeSlot].profile.active ||
                          (crossfadeCounter >= 0 && slots[1 - activeSlot].profile.active);
    const double t = coloured ? static_cast<double> (settings.colour) : 0.0;
    if (std::isfinite (t))
        colourTarget = t;
    return colourTarget;
}

// The span's control values and detector: smoothed settings, the joint high-passed peak, the
// mean square, and the quality-fade factor. Returns true when the fade-out of a quality change
// ends with the span (the switch happens after its output).
template <bool NeedPeak, bool NeedMeanSquare>
bool CompressorEngine::controlSpan (float* const* channels, int numChannels, int offset,
                                    int count) noexcept
{
    SpanScratch& sc = scratch;

    // One-pole smoothing, new = (1 - a) goal + a old, in closed form over the span:
    // value_i = goal + (old - goal) a^(i + 1).
    auto glide = [count] (double& value, double goal, const double* powers, double* out)
    {
        const double d = value - goal;
        for (int i = 0; i < count; ++i)
            out[i] = goal + d * powers[i];
        value = out[count - 1];
    };
    glide (threshold, settings.thresholdDb, smoothPowers, sc.threshold);
    glide (ratio, settings.ratio, smoothPowers, sc.ratio);
    glide (knee, settings.kneeDb, smoothPowers, sc.knee);
    glide (makeup, settings.makeupDb, smoothPowers, sc.makeup);
    glide (hpfBlend, settings.hpfOn ? 1.0 : 0.0, smoothPowers, sc.blend);
    const double goal = colourTargetNow();
    const double snap = 1e-9 * std::max (1.0, std::fabs (goal));
    glide (colourAmount, goal, colourPowers, sc.colourAmount);
    for (int i = 0; i < count; ++i) // once within reach the amount stays at its goal
        sc.colourAmount[i] =
            std::fabs (sc.colourAmount[i] - goal) < snap ? goal : sc.colourAmount[i];
    colourAmount = sc.colourAmount[count - 1];

    // Detector value |(1 - blend) x + blend y| per channel, y = c (y' + x - x') the first-order
    // high-pass; the peak is the largest over the channels. Channels go in pairs, so that the two
    // high-pass recurrences of a stereo signal overlap.
    std::fill (sc.peak, sc.peak + count, 0.0f);
    std::fill (sc.rawPeak, sc.rawPeak + count, 0.0f);
    const float c = hpfCoeff;
    std::uint64_t nonFinite = 0;
    auto detect = [&]<int N> (int first)
    {
        const float* src[(std::size_t) N];
        float xPrev[(std::size_t) N], yPrev[(std::size_t) N];
        for (int j = 0; j < N; ++j)
        {
            src[j] = channels[first + j] + offset;
            xPrev[j] = hpfIn[first + j];
            yPrev[j] = hpfOut[first + j];
        }
        for (int i = 0; i < count; ++i)
        {
            const auto fb = static_cast<float> (sc.blend[i]);
            float peak = sc.peak[i], raw = sc.rawPeak[i];
            for (int j = 0; j < N; ++j)
            {
                float x = src[j][i];
                const bool bad = !std::isfinite (x);
                nonFinite += bad ? 1u : 0u;
                x = bad ? 0.0f : x;
                sc.input[first + j][i] = x;
                const float y = c * (yPrev[j] + x - xPrev[j]);
                xPrev[j] = x;
                yPrev[j] = y;
                peak = std::max (peak, std::fabs ((1.0f - fb) * x + fb * y));
                raw = std::max (raw, std::fabs (x));
            }
            sc.peak[i] = peak;
            sc.rawPeak[i] = raw;
        }
        for (int j = 0; j < N; ++j)
        {
            hpfIn[first + j] = xPrev[j];
            hpfOut[first + j] = yPrev[j];
        }
    };
    int ch = 0;
    for (; ch + 1 < numChannels; ch += 2)
        detect.template operator()<2> (ch);
    if (ch < numChannels)
        detect.template operator()<1> (ch);
    nonFiniteTotal += nonFinite;

    double ms = meanSquare, msDb = meanSquareDb;
    const double k = meanSquareCoeff;
    for (int i = 0; i < count; ++i)
    {
        const double p = sc.peak[i];
        ms = (1.0 - k) * p * p + k * ms;
        ms = ms < 1e-30 ? 0.0 : ms;
        if constexpr (NeedMeanSquare)
        {
            // Every fourth sample, and at once when Opto has just come in.
            if (((sampleCounter + (std::uint64_t) i) & 3u) == 0 || optoFresh)
            {
                msDb = ms > 0.0 ? std::max (0.5 * fast::gainToDb (2.0 * ms), -120.0) : -120.0;
                optoFresh = false;
            }
            sc.meanSquareDb[i] = msDb;
        }
    }
    meanSquare = ms;
    meanSquareDb = msDb;

    if constexpr (NeedPeak)
        for (int i = 0; i < count; ++i)
            sc.levelDb[i] = fast::gainToDb (std::max (static_cast<double> (sc.peak[i]), 1e-6));

    bool qualitySwitch = false;
    if (qualityFadeState == 0)
    {
        std::fill (sc.fade, sc.fade + count, 1.0);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        sc.fade[i] = qualityFadeFactor();
        if (qualityFadeState != 0 && ++qualityFadeCounter >= qualityFadeLength)
        {
            qualityFadeCounter = 0;
            if (qualityFadeState == 1)
                qualitySwitch = true; // the span ends here
            else
                qualityFadeState = 0;
        }
    }
    return qualitySwitch;
}

void CompressorEngine::runCrest (int count) noexcept
{
    const double d = crestHoldCoeff, s = crestSmoothCoeff;
    for (int i = 0; i < count; ++i)
    {
        const double r = scratch.rawPeak[i];
        crestHold = std::max (crestHold * d, r);
        crestMeanSquare = (1.0 - d) * r * r + d * crestMeanSquare;
        if (crestHold < 1e-12)
            crestHold = 0.0;
        if (crestMeanSquare < 1e-24)
            crestMeanSquare = 0.0;
        if (crestHold > 1e-5 && crestMeanSquare > 1e-14)
        {
            const double c =
                std::clamp (20.0 * std::log10 (crestHold / std::sqrt (crestMeanSquare)), 0.0, 30.0);
            crestDb = (1.0 - s) * c + s * crestDb;
        }
    }
}

//==============================================================================
// One slot's gain computer over the span. What does not depend on the previous sample (the
// smoothed ratio and knee and the curves' constant factors) is computed first, in loops that
// vectorise; the recurrence then runs sample by sample.
template <int K>
void CompressorEngine::gainSpan (Slot& s, SlotSpan& out, int count) noexcept
{
    const SpanScratch& sc = scratch;
    double r[kSpan], kn[kSpan], slope[kSpan], halfKnee[kSpan], invKnee[kSpan];
    if constexpr (K == kindModern)
    {
        std::copy (sc.ratio, sc.ratio + count, r);
        std::copy (sc.knee, sc.knee + count, kn);
    }
    else
    {
        const double dr = s.ratio - s.targetRatio, dk = s.knee - s.targetKnee;
        for (int i = 0; i < count; ++i)
        {
            r[i] = s.targetRatio + dr * smoothPowers[i];
            kn[i] = s.targetKnee + dk * smoothPowers[i];
        }
        s.ratio = r[count - 1];
        s.knee = kn[count - 1];
    }
    // Feed-forward slope 1 - 1/ratio, feedback slope ratio - 1; a knee below 1e-6 is a corner.
    constexpr bool feedForward = K == kindModern || K == kindVca || K == kindVcaAuto;
    for (int i = 0; i < count; ++i)
    {
        slope[i] = feedForward ? 1.0 - 1.0 / r[i] : r[i] - 1.0;
        halfKnee[i] = kn[i] < 1e-6 ? 0.0 : 0.5 * kn[i];
        invKnee[i] = kn[i] < 1e-6 ? 0.0 : 0.5 / kn[i];
    }

    // Soft knee over x = level - threshold: 0 below -k/2, x slope above k/2, a quadratic between.
    auto softKnee = [&] (int i, double x)
    {
        const double q = x + halfKnee[i];
        return x > halfKnee[i] ? x * slope[i] : (q > 0.0 ? q * q * slope[i] * invKnee[i] : 0.0);
    };

    const double cc = colourGrCoeff;
    double g = s.gainReduction;
    for (int i = 0; i < count; ++i)
    {
        const double thr = sc.threshold[i];
        double result;
        if constexpr (K == kindModern)
        {
            const double target = softKnee (i, sc.levelDb[i] - thr);
            const double c = target > g ? modernAttackCoeff : s.releaseCoeff;
            result = (1.0 - c) * target + c * g;
        }
        else if constexpr (K == kindVca)
        {
            const double target = softKnee (i, sc.levelDb[i] - thr);
            const double c = target > g ? s.attackCoeff : s.releaseCoeff;
            result = (1.0 - c) * target + c * g;
            // Both envelopes follow, so switching auto release on starts them from here.
            s.fastEnv = s.slowEnv = limitEnvelope (result);
        }
        else if constexpr (K == kindVcaAuto)
        {
            const double target = softKnee (i, sc.levelDb[i] - thr);
            const double cf = target > s.fastEnv ? s.attackCoeff : s.releaseCoeff;
            const double cs = target > s.slowEnv ? s.slowAttackCoeff : s.slowReleaseCoeff;
            s.fastEnv = limitEnvelope ((1.0 - cf) * target + cf * s.fastEnv);
            s.slowEnv = limitEnvelope ((1.0 - cs) * target + cs * s.slowEnv);
            result = std::max (s.fastEnv, s.slowEnv);
        }
        else if constexpr (K == kindFeedbackLimit)
        {
            const CurvePoint p = limit.at (sc.levelDb[i] - g - thr);
            const double c = g < p.gainReductionDb ? s.attackCoeff : s.releaseCoeff;
            // Linearised implicit step of the loop: the target moves by -slope per dB of reduction.
            const double k = (1.0 - c) * p.slope;
            result = ((c + k) * g + (1.0 - c) * p.gainReductionDb) / (1.0 + k);
        }
        else if constexpr (K == kindFeedback)
        {
            // Feedback knee over the output overshoot h.
            const double h = sc.levelDb[i] - g - thr;
            const double q = h + halfKnee[i];
            const bool above = h > halfKnee[i], inside = q > 0.0;
            const double target =
                above ? h * slope[i] : (inside ? q * q * slope[i] * invKnee[i] : 0.0);
            const double dg = above ? slope[i] : (inside ? 2.0 * q * slope[i] * invKnee[i] : 0.0);
            const double c = g < target ? s.attackCoeff : s.releaseCoeff;
            const double k = (1.0 - c) * dg;
            result = ((c + k) * g + (1.0 - c) * target) / (1.0 + k);
        }
        else // Opto: feedback on the mean-square level, fast and slow envelopes mixed 0.55 / 0.45
        {
            const double h = sc.meanSquareDb[i] - g - thr;
            const double q = h + halfKnee[i];
            const bool above = h > halfKnee[i], inside = q > 0.0;
            const double t = above ? h * slope[i] : (inside ? q * q * slope[i] * invKnee[i] : 0.0);
            const double sl = above ? slope[i] : (inside ? 2.0 * q * slope[i] * invKnee[i] : 0.0);
            const double cf = t > s.fastEnv ? s.attackCoeff : s.releaseCoeff;
            const double cs = t > s.slowEnv ? s.attackCoeff : s.slowReleaseCoeff;
            const double u = 0.45 * (1.0 - cs) + 0.55 * (1.0 - cf);
            const double next =
                (0.55 * cf * s.fastEnv + 0.45 * cs * s.slowEnv + (g * sl + t) * u) / (u * sl + 1.0);
            const double corrected = std::max (t - (next - g) * sl, 0.0);
            s.lastTarget = corrected;
            s.fastEnv = limitEnvelope ((1.0 - cf) * corrected + cf * s.fastEnv);
            s.slowEnv = limitEnvelope ((1.0 - cs) * corrected + cs * s.slowEnv);
            result = 0.45 * s.slowEnv + 0.55 * s.fastEnv;
        }

        g = limitGainReduction (result);
        out.gainReduction[i] = g;
        if constexpr (K != kindModern)
        {
            s.colourGainReduction = (1.0 - cc) * g + cc * s.colourGainReduction;
            if (s.colourGainReduction < 1e-9)
                s.colourGainReduction = 0.0;
        }
    }
    s.gainReduction = g;
}

void CompressorEngine::gainSpanAny (Slot& slot, SlotSpan& out, int count) noexcept
{
    switch (kindOf (slot))
    {
        case kindVca:
            return gainSpan<kindVca> (slot, out, count);
        case kindVcaAuto:
            return gainSpan<kindVcaAuto> (slot, out, count);
        case kindFeedback:
            return gainSpan<kindFeedback> (slot, out, count);
        case kindFeedbackLimit:
            return gainSpan<kindFeedbackLimit> (slot, out, count);
        case kindOpto:
            return gainSpan<kindOpto> (slot, out, count);
        case kindModern:
        default:
            return gainSpan<kindModern> (slot, out, count);
    }
}

// Linear gains of the span (makeup included) into the slot's 32-sample gain delay, and where its
// colour runs.
void CompressorEngine::slotGains (Slot& slot, SlotSpan& out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out.gain[i] =
            static_cast<float> (fast::dbToGain (scratch.makeup[i] - out.gainReduction[i]));

    auto index = static_cast<unsigned> (slot.gainIndex);
    for (int i = 0; i < count; ++i, ++index)
    {
        slot.gainRing[index & 63u] = out.gain[i];
        out.delayedGain[i] = slot.gainRing[(index - kLatencySamples) & 63u];
    }
    slot.gainIndex = static_cast<int> (index & 63u);

    bool was = slot.colourWasActive, rises = false;
    if (!slot.profile.active)
    {
        std::fill (out.colourOn, out.colourOn + count, false);
        out.colourRises = false;
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const bool on = scratch.colourAmount[i] > 0.0;
        out.colourOn[i] = on;
        rises = rises || (on && !was);
        was = on;
    }
    slot.colourWasActive = was;
    // Within a span the colour target is fixed, so the colour can come on at most once, and
    // nothing touches the filters before it does: clearing them at the span start is the same.
    out.colourRises = rises;
    if (rises)
        clearColour (slot, false);
}

//==============================================================================
namespace
{
// Even and odd harmonics from a soft saturator: s = d x / sqrt(4 (d x)^2 + 1),
// c(x) = (odd s^3 + even s^2) / d.
struct Shaper
{
    float even, odd, drive, inverseDrive;

    float operator() (float x) const noexcept
    {
        const float dx = drive * x;
        const float s = dx / std::sqrt (4.0f * dx * dx + 1.0f);
        return (odd * s + even) * s * s * inverseDrive;
    }
};

inline float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

template <int Q>
float CompressorEngine::colourTerm (Slot& slot, int ch, float current, float delayed) noexcept
{
    const Shaper shape{slot.even, slot.odd, slot.drive, slot.inverseDrive};
    float v;
    if constexpr (Q == 0)
    {
        v = shape (delayed);
    }
    else
    {
        // The undelayed sample and gain through the filters, whose 16 + 16 samples of delay put
        // the result where the plain path's delayed sample is.
        constexpr int E = Q == 1 ? 2 : 4;
        auto& fir = [&]() -> PolyphaseFir<E>&
        {
            if constexpr (E == 2)
                return slot.fir2[ch];
            else
                return slot.fir4[ch];
        }();
        const auto& design = [&]() -> const PolyphaseDesign<E>&
        {
            if constexpr (E == 2)
                return design2;
            else
                return design4;
        }();
        float up[(std::size_t) E];
        fir.interpolate (design, current, up);
        for (int l = 0; l < E; ++l)
            up[l] = shape (finiteOrZero (up[l]));
        v = finiteOrZero (fir.decimate (design, up));
    }
    // DC blocker at 5 Hz: even harmonics bring a DC offset that follows the gain reduction.
    const float out = v - slot.dcIn[ch] + dcCoeff * slot.dcOut[ch];
    slot.dcIn[ch] = v;
    slot.dcOut[ch] = out;
    return out;
}

double CompressorEngine::qualityFadeFactor() const noexcept
{
    if (qualityFadeState == 0)
        return 1.0;
    const double x = std::min (1.0, (qualityFadeCounter + 1.0) / qualityFadeLength);
    const double w = 0.5 - 0.5 * std::cos (std::numbers::pi * x);
    return qualityFadeState == 1 ? 1.0 - w : w;
}

void CompressorEngine::finishSpan (const double* reported, int count, bool qualitySwitch,
                                   LevelRecord* records) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double gr = reported[i];
        records[i].gainReductionDb = static_cast<float> (gr);
        blockMin = std::min (blockMin, gr);
        blockMax = std::max (blockMax, gr);
    }
    lastReported = reported[count - 1];
    wetCounter += static_cast<unsigned> (count);
    sampleCounter += static_cast<std::uint64_t> (count);
    if (settings.autoTC)
        runCrest (count);

    if (qualitySwitch)
    {
        // Silent now: switch the filters and fade the colour back in.
        activeQuality = fadeQuality;
        for (auto& slot : slots)
            clearColour (slot, true);
        qualityFadeState = 2;
        qualityFadeCounter = 0;
    }
}

//==============================================================================
// The span's output, channel by channel: the input goes into the 32-sample delay and the
// kernel's sample (delayed input, channel, index, current input) replaces it; a non-finite result
// becomes 0. The first channel also fills the level records.
template <typename Sample>
void CompressorEngine::writeOutputs (float* const* channels, int numChannels, int offset, int count,
                                     LevelRecord* records, Sample&& sample) noexcept
{
    for (int i = 0; i < count; ++i)
        records[i].input = records[i].output = 0.0f;
    const unsigned w0 = wetCounter;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* dst = channels[ch] + offset;
        float* ring = wetRing[ch];
        const float* in = scratch.input[ch];
        for (int i = 0; i < count; ++i)
        {
            const unsigned w = w0 + static_cast<unsigned> (i);
            ring[w & 63u] = in[i];
            const float xd = ring[(w - kLatencySamples) & 63u];
            const float y = finiteOrZero (sample (ch, i, xd, in[i]));
            dst[i] = y;
            if (ch == 0)
            {
                records[i].input = xd;
                records[i].output = y;
            }
        }
    }
}

template <int K, int Q>
void CompressorEngine::runSteady (float* const* channels, int numChannels, int offset, int count,
                                  LevelRecord* records) noexcept
{
    Slot& s = slots[activeSlot];
    SpanScratch& sc = scratch;
    SlotSpan& out = sc.slot[0];
    const bool qualitySwitch =
        controlSpan<K != kindOpto, K == kindOpto> (channels, numChannels, offset, count);
    gainSpan<K> (s, out, count);
    slotGains (s, out, count);

    writeOutputs (channels, numChannels, offset, count, records,
                  [&] (int ch, int i, float xd, float in)
                  {
                      float y = xd * out.delayedGain[i];
                      if constexpr (K != kindModern)
                          if (out.colourOn[i])
                              y += colourTerm<Q> (s, ch, in * out.gain[i], y) *
                                   static_cast<float> (sc.colourAmount[i] * sc.fade[i]);
                      return y;
                  });
    finishSpan (out.gainReduction, count, qualitySwitch, records);
}

template <int Q>
void CompressorEngine::runCrossfade (float* const* channels, int numChannels, int offset, int count,
                                     LevelRecord* records) noexcept
{
    Slot& a = slots[activeSlot];
    Slot& b = slots[1 - activeSlot];
    SpanScratch& sc = scratch;
    SlotSpan& outA = sc.slot[0];
    SlotSpan& outB = sc.slot[1];

    const bool needMeanSquare = a.character == kOpto || b.character == kOpto;
    const bool needPeak = a.character != kOpto || b.character != kOpto;
    bool qualitySwitch;
    if (!needMeanSquare)
        qualitySwitch = controlSpan<true, false> (channels, numChannels, offset, count);
    else if (needPeak)
        qualitySwitch = controlSpan<true, true> (channels, numChannels, offset, count);
    else
        qualitySwitch = controlSpan<false, true> (channels, numChannels, offset, count);
    gainSpanAny (a, outA, count);
    gainSpanAny (b, outB, count);
    slotGains (a, outA, count);
    slotGains (b, outB, count);

    // Raised-cosine crossfade: m = 0.5 - 0.5 cos (pi (k + 1) / length).
    double mix[kSpan], reported[kSpan];
    for (int i = 0; i < count; ++i)
    {
        const double m =
            0.5 - 0.5 * std::cos (std::numbers::pi *
                                  std::min (1.0, (crossfadeCounter + i + 1.0) / crossfadeLength));
        mix[i] = m;
        reported[i] = (1.0 - m) * outA.gainReduction[i] + m * outB.gainReduction[i];
    }

    writeOutputs (channels, numChannels, offset, count, records,
                  [&] (int ch, int i, float xd, float in)
                  {
                      const auto colourScale = static_cast<float> (sc.colourAmount[i] * sc.fade[i]);
                      float ya = xd * outA.delayedGain[i];
                      float yb = xd * outB.delayedGain[i];
                      if (outA.colourOn[i])
                          ya += colourTerm<Q> (a, ch, in * outA.gain[i], ya) * colourScale;
                      if (outB.colourOn[i])
                          yb += colourTerm<Q> (b, ch, in * outB.gain[i], yb) * colourScale;
                      const auto m = static_cast<float> (mix[i]);
                      return (1.0f - m) * ya + m * yb;
                  });

    // The span ends where the crossfade does.
    if (crossfadeCounter + count >= crossfadeLength)
    {
        activeSlot = 1 - activeSlot;
        crossfadeCounter = -1;
    }
    else
    {
        crossfadeCounter += count;
    }
    finishSpan (reported, count, qualitySwitch, records);
}

void CompressorEngine::runSpan (float* const* channels, int numChannels, int offset, int count,
                                LevelRecord* records) noexcept
{
    if (firstSample)
    {
        // The first sample after a reset starts every smoothed value at its target.
        colourAmount = colourTargetNow();
        threshold = settings.thresholdDb;
        ratio = settings.ratio;
        knee = settings.kneeDb;
        makeup = settings.makeupDb;
        hpfBlend = settings.hpfOn ? 1.0 : 0.0;
        for (auto& slot : slots)
        {
            slot.ratio = slot.targetRatio;
            slot.knee = slot.targetKnee;
        }
        firstSample = false;
    }

    const int q = activeQuality;
    if (crossfadeCounter >= 0)
    {
        if (q == 0)
            runCrossfade<0> (channels, numChannels, offset, count, records);
        else if (q == 1)
            runCrossfade<1> (channels, numChannels, offset, count, records);
        else
            runCrossfade<2> (channels, numChannels, offset, count, records);
        return;
    }

    auto run = [&]<int K>()
    {
        if (q == 0)
            runSteady<K, 0> (channels, numChannels, offset, count, records);
        else if (q == 1)
            runSteady<K, 1> (channels, numChannels, offset, count, records);
        else
            runSteady<K, 2> (channels, numChannels, offset, count, records);
    };
    switch (kindOf (slots[activeSlot]))
    {
        case kindVca:
            run.template operator()<kindVca>();
            break;
        case kindVcaAuto:
            run.template operator()<kindVcaAuto>();
            break;
        case kindFeedback:
            run.template operator()<kindFeedback>();
            break;
        case kindFeedbackLimit:
            run.template operator()<kindFeedbackLimit>();
            break;
        case kindOpto:
            run.template operator()<kindOpto>();
            break;
        case kindModern:
        default:
            // Modern has no colour, so the quality does not matter.
            runSteady<kindModern, 0> (channels, numChannels, offset, count, records);
            break;
    }
}
} // namespace ovc
