// The engine's per-sample work. A span (at most 16 samples, inside one coefficient update) runs
// with fixed slots, characters and colour quality, so the steady kernels are compiled per gain
// computer and quality and carry no per-sample branch on either; only the 15 ms crossfade runs
// the general kernel that dispatches both slots at run time. All channels of a sample are done
// together: the detector is joint, and every channel takes the same gain.

#include "CompressorEngine.h"

#include "CompressorSteps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovc
{
namespace
{
constexpr double kLn10Over20 = 0.11512925464970228420; // ln(10) / 20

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

void CompressorEngine::smoothControls (double target) noexcept
{
    const double a = smoothCoeff, b = 1.0 - smoothCoeff;
    threshold = b * settings.thresholdDb + a * threshold;
    ratio = b * settings.ratio + a * ratio;
    knee = b * settings.kneeDb + a * knee;
    makeup = b * settings.makeupDb + a * makeup;
    hpfBlend = b * (settings.hpfOn ? 1.0 : 0.0) + a * hpfBlend;

    const double c = colourAmountCoeff;
    colourAmount = (1.0 - c) * target + c * colourAmount;
    if (std::fabs (colourAmount - target) < 1e-9 * std::max (1.0, std::fabs (target)))
        colourAmount = target;
}

void CompressorEngine::smoothSlot (Slot& slot) noexcept
{
    const double a = smoothCoeff, b = 1.0 - smoothCoeff;
    slot.ratio = b * slot.targetRatio + a * slot.ratio;
    slot.knee = b * slot.targetKnee + a * slot.knee;
}

template <bool NeedPeak>
CompressorEngine::Detection CompressorEngine::detect (float* const* channels, int numChannels,
                                                      int n, float* inputs) noexcept
{
    const auto blend = static_cast<float> (hpfBlend);
    const float direct = 1.0f - blend;
    const float c = hpfCoeff;
    float peak = 0.0f, raw = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float x = channels[ch][n];
        if (!std::isfinite (x))
        {
            x = 0.0f;
            ++nonFiniteTotal;
        }
        inputs[ch] = x;
        // First-order high-pass: y = c (y' + x - x').
        const float y = c * (hpfOut[ch] + x - hpfIn[ch]);
        hpfIn[ch] = x;
        hpfOut[ch] = y;
        peak = std::max (peak, std::fabs (direct * x + blend * y));
        raw = std::max (raw, std::fabs (x));
    }

    const double p = peak;
    meanSquare = (1.0 - meanSquareCoeff) * p * p + meanSquareCoeff * meanSquare;
    if (meanSquare < 1e-30)
        meanSquare = 0.0;

    Detection d;
    d.rawPeak = raw;
    if constexpr (NeedPeak)
        d.peakDb = 20.0 * std::log10 (std::max (p, 1e-6));
    return d;
}

void CompressorEngine::updateMeanSquareDb() noexcept
{
    meanSquareDb =
        meanSquare > 0.0 ? std::max (10.0 * std::log10 (2.0 * meanSquare), -120.0) : -120.0;
}

void CompressorEngine::runCrest (const double* rawPeaks, int count) noexcept
{
    const double d = crestHoldCoeff, s = crestSmoothCoeff;
    for (int i = 0; i < count; ++i)
    {
        const double r = rawPeaks[i];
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
template <int K>
double CompressorEngine::gainStep (Slot& s, double peakDb) noexcept
{
    const double g = s.gainReduction;
    double result;
    if constexpr (K == kindModern)
    {
        const double target = softKneeGainReductionDb (peakDb, threshold, ratio, knee);
        const double c = target > g ? modernAttackCoeff : s.releaseCoeff;
        result = (1.0 - c) * target + c * g;
    }
    else if constexpr (K == kindVca)
    {
        const double target = softKneeGainReductionDb (peakDb, threshold, s.ratio, s.knee);
        const double c = target > g ? s.attackCoeff : s.releaseCoeff;
        result = (1.0 - c) * target + c * g;
        // Both envelopes follow, so switching auto release on starts them from here.
        s.fastEnv = s.slowEnv = limitEnvelope (result);
    }
    else if constexpr (K == kindVcaAuto)
    {
        const double target = softKneeGainReductionDb (peakDb, threshold, s.ratio, s.knee);
        const double cf = target > s.fastEnv ? s.attackCoeff : s.releaseCoeff;
        const double cs = target > s.slowEnv ? s.slowAttackCoeff : s.slowReleaseCoeff;
        s.fastEnv = limitEnvelope ((1.0 - cf) * target + cf * s.fastEnv);
        s.slowEnv = limitEnvelope ((1.0 - cs) * target + cs * s.slowEnv);
        result = std::max (s.fastEnv, s.slowEnv);
    }
    else if constexpr (K == kindFeedback || K == kindFeedbackLimit)
    {
        const double h = peakDb - g - threshold;
        const CurvePoint p =
            K == kindFeedbackLimit ? limit.at (h) : feedbackKnee (h, s.ratio, s.knee);
        const double c = g < p.gainReductionDb ? s.attackCoeff : s.releaseCoeff;
        // Linearised implicit step of the loop: the target moves by -slope per dB of reduction.
        const double k = (1.0 - c) * p.slope;
        result = ((c + k) * g + (1.0 - c) * p.gainReductionDb) / (1.0 + k);
    }
    else // Opto: feedback on the mean-square level, fast and slow envelopes mixed 0.55 / 0.45
    {
        const double h = meanSquareDb - g - threshold;
        const CurvePoint p = feedbackKnee (h, s.ratio, s.knee);
        const double t = p.gainReductionDb, sl = p.slope;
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

    result = limitGainReduction (result);
    s.gainReduction = result;
    if constexpr (K != kindModern)
    {
        const double c = colourGrCoeff;
        s.colourGainReduction = (1.0 - c) * result + c * s.colourGainReduction;
        if (s.colourGainReduction < 1e-9)
            s.colourGainReduction = 0.0;
    }
    return result;
}

double CompressorEngine::gainStepAny (Slot& slot, double peakDb) noexcept
{
    switch (kindOf (slot))
    {
        case kindVca:
            return gainStep<kindVca> (slot, peakDb);
        case kindVcaAuto:
            return gainStep<kindVcaAuto> (slot, peakDb);
        case kindFeedback:
            return gainStep<kindFeedback> (slot, peakDb);
        case kindFeedbackLimit:
            return gainStep<kindFeedbackLimit> (slot, peakDb);
        case kindOpto:
            return gainStep<kindOpto> (slot, peakDb);
        case kindModern:
        default:
            return gainStep<kindModern> (slot, peakDb);
    }
}

float CompressorEngine::pushGain (Slot& slot, double gainReductionDb, float& delayed) noexcept
{
    const auto g = static_cast<float> (std::exp ((makeup - gainReductionDb) * kLn10Over20));
    const auto i = static_cast<unsigned> (slot.gainIndex);
    slot.gainRing[i & 63u] = g;
    delayed = slot.gainRing[(i - kLatencySamples) & 63u];
    slot.gainIndex = static_cast<int> ((i + 1u) & 63u);
    return g;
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

void CompressorEngine::advanceQualityFade() noexcept
{
    if (qualityFadeState == 0)
        return;
    if (++qualityFadeCounter < qualityFadeLength)
        return;
    qualityFadeCounter = 0;
    if (qualityFadeState == 1)
    {
        // Silent now: switch the filters and fade the colour back in.
        activeQuality = fadeQuality;
        for (auto& slot : slots)
            clearColour (slot, true);
        qualityFadeState = 2;
    }
    else
    {
        qualityFadeState = 0;
    }
}

//==============================================================================
template <int K, int Q>
void CompressorEngine::runSteady (float* const* channels, int numChannels, int offset, int count,
                                  LevelRecord* records) noexcept
{
    Slot& s = slots[activeSlot];
    const double target = colourTargetNow();
    double rawPeaks[kUpdateInterval];
    float inputs[kMaxChannels] = {};

    for (int i = 0; i < count; ++i)
    {
        const int n = offset + i;
        smoothControls (target);
        if constexpr (K != kindModern)
            smoothSlot (s);

        const Detection d = detect<K != kindOpto> (channels, numChannels, n, inputs);
        rawPeaks[i] = d.rawPeak;
        if constexpr (K == kindOpto)
        {
            if (((sampleCounter + (std::uint64_t) i) & 3u) == 0 || optoFresh)
            {
                updateMeanSquareDb();
                optoFresh = false;
            }
        }

        const double gr = gainStep<K> (s, d.peakDb);
        float gDelayed;
        const float gNow = pushGain (s, gr, gDelayed);

        float colourScale = 0.0f;
        bool colourOn = false;
        if constexpr (K != kindModern)
        {
            colourOn = colourAmount > 0.0 && s.profile.active;
            if (colourOn && !s.colourWasActive)
                clearColour (s, false);
            s.colourWasActive = colourOn;
            colourScale = static_cast<float> (colourAmount * qualityFadeFactor());
        }

        const unsigned w = wetCounter++;
        LevelRecord& rec = records[i];
        rec = {0.0f, 0.0f, static_cast<float> (gr)};
        for (int ch = 0; ch < numChannels; ++ch)
        {
            wetRing[ch][w & 63u] = inputs[ch];
            const float xd = wetRing[ch][(w - kLatencySamples) & 63u];
            float y = xd * gDelayed;
            if constexpr (K != kindModern)
                if (colourOn)
                    y += colourTerm<Q> (s, ch, inputs[ch] * gNow, y) * colourScale;
            y = finiteOrZero (y);
            channels[ch][n] = y;
            if (ch == 0)
            {
                rec.input = xd;
                rec.output = y;
            }
        }

        blockMin = std::min (blockMin, gr);
        blockMax = std::max (blockMax, gr);
        lastReported = gr;
        advanceQualityFade();
    }

    sampleCounter += static_cast<std::uint64_t> (count);
    if (settings.autoTC)
        runCrest (rawPeaks, count);
}

template <int Q>
void CompressorEngine::runCrossfade (float* const* channels, int numChannels, int offset, int count,
                                     LevelRecord* records) noexcept
{
    Slot& a = slots[activeSlot];
    Slot& b = slots[1 - activeSlot];
    const double target = colourTargetNow();
    const bool needPeak = a.character != kOpto || b.character != kOpto;
    const bool needMeanSquare = a.character == kOpto || b.character == kOpto;
    double rawPeaks[kUpdateInterval];
    float inputs[kMaxChannels] = {};

    for (int i = 0; i < count; ++i)
    {
        const int n = offset + i;
        smoothControls (target);
        smoothSlot (a);
        smoothSlot (b);

        const Detection d = needPeak ? detect<true> (channels, numChannels, n, inputs)
                                     : detect<false> (channels, numChannels, n, inputs);
        rawPeaks[i] = d.rawPeak;
        if (needMeanSquare && ((((sampleCounter + (std::uint64_t) i) & 3u) == 0) || optoFresh))
        {
            updateMeanSquareDb();
            optoFresh = false;
        }

        const double grA = gainStepAny (a, d.peakDb);
        const double grB = gainStepAny (b, d.peakDb);
        float gDelayedA, gDelayedB;
        const float gNowA = pushGain (a, grA, gDelayedA);
        const float gNowB = pushGain (b, grB, gDelayedB);

        const double fade = qualityFadeFactor();
        const bool colourA = colourAmount > 0.0 && a.profile.active;
        const bool colourB = colourAmount > 0.0 && b.profile.active;
        if (colourA && !a.colourWasActive)
            clearColour (a, false);
        if (colourB && !b.colourWasActive)
            clearColour (b, false);
        a.colourWasActive = colourA;
        b.colourWasActive = colourB;
        const auto colourScale = static_cast<float> (colourAmount * fade);

        // Raised-cosine crossfade: m = 0.5 - 0.5 cos (pi (k + 1) / length).
        const double m =
            0.5 - 0.5 * std::cos (std::numbers::pi *
                                  std::min (1.0, (crossfadeCounter + 1.0) / crossfadeLength));
        const auto mf = static_cast<float> (m);
        const double gr = (1.0 - m) * grA + m * grB;

        const unsigned w = wetCounter++;
        LevelRecord& rec = records[i];
        rec = {0.0f, 0.0f, static_cast<float> (gr)};
        for (int ch = 0; ch < numChannels; ++ch)
        {
            wetRing[ch][w & 63u] = inputs[ch];
            const float xd = wetRing[ch][(w - kLatencySamples) & 63u];
            float ya = xd * gDelayedA;
            float yb = xd * gDelayedB;
            if (colourA)
                ya += colourTerm<Q> (a, ch, inputs[ch] * gNowA, ya) * colourScale;
            if (colourB)
                yb += colourTerm<Q> (b, ch, inputs[ch] * gNowB, yb) * colourScale;
            const float y = finiteOrZero ((1.0f - mf) * ya + mf * yb);
            channels[ch][n] = y;
            if (ch == 0)
            {
                rec.input = xd;
                rec.output = y;
            }
        }

        blockMin = std::min (blockMin, gr);
        blockMax = std::max (blockMax, gr);
        lastReported = gr;
        advanceQualityFade();

        if (crossfadeCounter + 1 >= crossfadeLength)
        {
            activeSlot = 1 - activeSlot; // the span ends here
            crossfadeCounter = -1;
        }
        else
        {
            ++crossfadeCounter;
        }
    }

    sampleCounter += static_cast<std::uint64_t> (count);
    if (settings.autoTC)
        runCrest (rawPeaks, count);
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
