// The Natural path: the bands run oversampled (2x at Standard, 4x at Premium) as matched
// sections that follow the analog prototypes, with quick designs on the audio thread replaced
// by the designer's refined ones as they arrive. Also the designer's job.

#include "EqEngine.h"

#include "design/Fft.h"
#include "design/SectionChain.h"
#include "design/Stereo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oveq
{

namespace
{
inline double finiteOrZero (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// Snaps a smoothed value onto its target once it is within rounding of it, so a finished
// glide asks for exactly the design the designer was sent.
double settled (double smoothed, double target) noexcept
{
    return std::abs (smoothed - target) <= 1e-9 * std::max (1.0, std::abs (target)) ? target
                                                                                    : smoothed;
}

NaturalDesignSpec makeSpec (int type, int slope, double freq, double q, double gain,
                            double rate) noexcept
{
    return naturalSpecForBand (type, slope, freq, q, gain, rate);
}

// A chain section's states back into a band's; a single channel leaves the second channel's
// memories as they were.
inline void keepStates (const ChainSection& c, double* s1, double* s2, int nCh) noexcept
{
    if (nCh > 1)
    {
        store (s1, c.s1);
        store (s2, c.s2);
        return;
    }
    s1[0] = lane0 (c.s1);
    s2[0] = lane0 (c.s2);
}

void copyCoefficients (BiquadCascade& to, const BiquadCascade& from) noexcept
{
    to.count = from.count;
    for (int i = 0; i < BiquadCascade::maxSections; ++i)
        to.sections[i] = i < from.count ? from.sections[i] : Biquad{};
}
} // namespace

//==============================================================================
void NaturalBandState::clear() noexcept
{
    *this = NaturalBandState{};
    current.count = 1;
}

bool NaturalBandState::sameControl (const NaturalBandState& o) const noexcept
{
    const auto sameCascade = [] (const BiquadCascade& a, const BiquadCascade& b)
    {
        if (a.count != b.count)
            return false;
        for (int i = 0; i < a.count; ++i)
        {
            const auto &x = a.sections[i], &y = b.sections[i];
            if (x.b0 != y.b0 || x.b1 != y.b1 || x.b2 != y.b2 || x.a1 != y.a1 || x.a2 != y.a2)
                return false;
        }
        return true;
    };
    const auto sameSpec = [] (const NaturalDesignSpec& a, const NaturalDesignSpec& b)
    {
        return a.type == b.type && a.slopeDbPerOct == b.slopeDbPerOct && a.freqHz == b.freqHz &&
               a.q == b.q && a.gainDb == b.gainDb && a.sampleRate == b.sampleRate &&
               a.valid == b.valid;
    };
    return sameCascade (current, o.current) && sameSpec (spec, o.spec) &&
           hasDesign == o.hasDesign && refined == o.refined && sameCascade (outgoing, o.outgoing) &&
           sameSpec (outgoingSpec, o.outgoingSpec) && crossfadeLeft == o.crossfadeLeft &&
           outgoingRefined == o.outgoingRefined && svfG == o.svfG && svfK == o.svfK &&
           svfA1 == o.svfA1 && svfA2 == o.svfA2 && svfA3 == o.svfA3 && svfType == o.svfType &&
           inUse == o.inUse;
}

void NaturalBandState::install (const BiquadCascade& cascade, bool isRefined,
                                int crossfadeSamples) noexcept
{
    if (hasDesign && cascade.count == current.count && isRefined != refined)
    {
        // Quick <-> refined of the same shape: the old coefficients fade out (raised cosine).
        copyCoefficients (outgoing, current);
        run.outgoing = run.current;
        outgoingRefined = refined;
        crossfadeLeft = crossfadeSamples;
    }
    replace (cascade, isRefined);
}

void NaturalBandState::replace (const BiquadCascade& cascade, bool isRefined) noexcept
{
    if (cascade.count != current.count)
        run.current.clear();
    copyCoefficients (current, cascade);
    if (current.count < 1)
        current.count = 1; // an empty design is the identity
    refined = isRefined;
    hasDesign = true;
}

//==============================================================================
void EqEngine::resetNaturalStates (int factorIndex) noexcept
{
    naturalOversampling[factorIndex == 2 ? 1 : 0].reset();
    for (auto& nb : naturalBands)
        nb.clear();
    forgetQuiet();
    std::fill (std::begin (keyPeakRing), std::end (keyPeakRing), 0.0);
    keyPeakIndex = 0;

    // The Natural bands start in the bands' settings, with no hand-over running.
    for (auto& bs : bands)
        bs.endHandOver();
}

BiquadCascade EqEngine::designNaturalBand (int band, const NaturalDesignSpec& spec,
                                           bool& isRefined) const noexcept
{
    if (designSetInUse != nullptr && designSetInUse->designs[band].matches (spec))
    {
        isRefined = true;
        return designSetInUse->cascades[band];
    }
    isRefined = false;
    return designNatural (spec, false, spec.sampleRate > 3.0 * sampleRate ? 2 : 1, {}, wideLoops);
}

void EqEngine::updateNaturalBands (int factorIndex) noexcept
{
    const int factor = factorIndex == 2 ? 4 : 2;
    const double rate = factor * sampleRate;

    // A new design set, or the other rate, may change any band.
    if (bandDesignMailbox.take())
    {
        designSetInUse = &bandDesignSlots[bandDesignMailbox.readIndex()];
        std::fill (std::begin (naturalQuiet), std::end (naturalQuiet), false);
    }
    if (factorIndex != naturalQuietFactor)
    {
        std::fill (std::begin (naturalQuiet), std::end (naturalQuiet), false);
        naturalQuietFactor = factorIndex;
    }

    for (int b = 0; b < 8; ++b)
    {
        const auto& bs = bands[b];
        auto& nb = naturalBands[b];
        // A band whose base-rate tick was skipped, and whose last update here changed nothing,
        // would change nothing again.
        if (naturalQuiet[b] && bandQuiet[b])
            continue;
        const bool candidate = bandQuiet[b] && bs.events == 0 && nb.crossfadeLeft == 0;
        if (candidate)
            naturalSnapshot = nb;
        updateNaturalBand (b, rate);
        naturalQuiet[b] = candidate && nb.sameControl (naturalSnapshot);
    }
}

bool EqEngine::naturalTicksQuiet (int factorIndex) const noexcept
{
    if (snapPending || factorIndex != naturalQuietFactor || bandDesignMailbox.hasFresh() ||
        !allBandsQuiet())
        return false;
    for (bool q : naturalQuiet)
        if (!q)
            return false;
    return true;
}

void EqEngine::updateNaturalBand (int b, double rate) noexcept
{
    const auto& bs = bands[b];
    auto& nb = naturalBands[b];
    if (!bs.active)
    {
        nb.inUse = false;
        nb.spec.valid = false;
        return;
    }
    // A band switched off keeps its last filter while it fades out, as at the base rate.
    if (nb.inUse && bs.fadingOut)
        return;
    if (!nb.inUse)
        nb.clear();
    else
    {
        // What the base-rate band did at this tick, done to the oversampled filters.
        if (bs.events & BandState::handedOver)
        {
            copyCoefficients (nb.outgoing, nb.current);
            nb.run.outgoing = nb.run.current;
            nb.outgoingRefined = nb.refined;
            nb.outgoingSpec = nb.spec;
            nb.crossfadeLeft = 0;
        }
        if (bs.events & (BandState::handedOver | BandState::cascadeRestarted))
            nb.run.current.clear();
        if (bs.events & BandState::svfRestarted)
        {
            auto& r = nb.run;
            r.ic1eq[0] = r.ic1eq[1] = r.ic2eq[0] = r.ic2eq[1] = 0.0;
            r.detector.envelope = 0.0;
            r.detector.dynamicGainDb = 0.0;
            r.totalGain = 1.0;
        }
    }
    nb.inUse = true;
    // A hand-over cuts a quick <-> refined swap short (the two designs differ little).
    if (bs.holdLeft > 0 || bs.crossfadeLeft > 0)
        nb.crossfadeLeft = 0;

    setDetectorTimes (nb.run.detector, rate, bs.attackMs, bs.releaseMs);

    if (bs.svfCurrent)
    {
        // The cascade, idle or fading out, keeps its design.
        setSvfCoefficients (bs.svfFreq, bs.svfQ, rate, nb.svfG, nb.svfK, nb.svfA1, nb.svfA2,
                            nb.svfA3);
        nb.svfType = bs.type;
        return;
    }

    // The base-rate cascade's structure and values, as matched sections.
    const auto spec =
        makeSpec (bs.currentType, bs.currentSlope, settled (bs.currentFreq, bs.freqHz),
                  settled (bs.currentQ, bs.q), settled (bs.currentGain, bs.gainDb), rate);
    const bool handOver = bs.holdLeft > 0 || bs.crossfadeLeft > 0;

    // A quick outgoing design follows the base-rate outgoing cascade's values.
    if (handOver && !bs.swapping && !nb.outgoingRefined)
    {
        const auto outSpec = makeSpec (bs.outgoingType, bs.outgoingSlope, bs.outgoingFreq,
                                       bs.outgoingQ, bs.outgoingGain, rate);
        if (!outSpec.matches (nb.outgoingSpec))
        {
            const auto out = designNatural (outSpec, false, 1, {}, wideLoops);
            if (out.count == nb.outgoing.count)
                copyCoefficients (nb.outgoing, out);
            nb.outgoingSpec = outSpec;
        }
    }

    if (!nb.hasDesign || !spec.matches (nb.spec))
    {
        bool refinedDesign = false;
        const auto design = designNaturalBand (b, spec, refinedDesign);
        // While a crossfade runs the design follows in place: no second one starts.
        if (handOver || nb.crossfadeLeft > 0)
            nb.replace (design, refinedDesign);
        else
            nb.install (design, refinedDesign, crossfadeSamples);
        nb.spec = spec;
    }

    if (!nb.refined && designSetInUse != nullptr && designSetInUse->designs[b].matches (nb.spec) &&
        !handOver && nb.crossfadeLeft == 0 && designSetInUse->cascades[b].count == nb.current.count)
        nb.install (designSetInUse->cascades[b], true, crossfadeSamples);
}

//==============================================================================
void EqEngine::processNaturalBandSample (int band, double* sub, int nCh, float mixValue,
                                         const BandState::SvfGains& following,
                                         double keyPeak) noexcept
{
    const auto& bs = bands[band];
    auto& nb = naturalBands[band];
    double x[2] = {sub[0], nCh > 1 ? sub[1] : 0.0};
    double y[2] = {x[0], x[1]};

    const bool svfIsCurrent = bs.svfCurrent;
    const bool handOver = bs.holdLeft > 0 || bs.crossfadeLeft > 0;
    const bool swap = bs.swapping && handOver;
    const bool refinedFade = !handOver && nb.crossfadeLeft > 0;
    // The hand-over fades linearly, a quick <-> refined swap with a raised cosine.
    double a = 0.0;
    if (handOver)
        a = (double) bs.crossfadeLeft / (double) crossfadeSamples;
    else if (refinedFade)
        a = 0.5 - 0.5 * std::cos ((double) nb.crossfadeLeft / (double) crossfadeSamples *
                                  std::numbers::pi);

    double svfOut[2] = {}, cascadeOut[2] = {};

    if (svfIsCurrent || swap)
    {
        // The state-variable filter, on the sub-sample in single precision.
        double bp[2] = {}, lp[2] = {}, xf[2] = {};
        for (int ch = 0; ch < nCh; ++ch)
        {
            xf[ch] = (float) x[ch];
            const double d = xf[ch] - nb.run.ic2eq[ch];
            bp[ch] = nb.svfA1 * nb.run.ic1eq[ch] + nb.svfA2 * d;
            lp[ch] = nb.run.ic2eq[ch] + nb.svfA2 * nb.run.ic1eq[ch] + nb.svfA3 * d;
            nb.run.ic1eq[ch] = 2.0 * bp[ch] - nb.run.ic1eq[ch];
            nb.run.ic2eq[ch] = 2.0 * lp[ch] - nb.run.ic2eq[ch];
        }
        double in = keyPeak;
        if (!bs.externalKey)
            in = nb.svfType == 0 ? bp[0]
                                 : (nb.svfType == 1 ? lp[0] : xf[0] - nb.svfK * bp[0] - lp[0]);
        // 10^((dynamic + static dB) / 20) in one exponential; a leaving filter keeps its own.
        const auto& gains = svfIsCurrent ? following : bs.svfHeld;
        const double g = std::exp (
            (dynamicGainStepDb (nb.run.detector, in, gains.thresholdDb, gains.rangeDb) + gains.gainDb) *
            0.11512925464970229);
        nb.run.totalGain = g;
        for (int ch = 0; ch < nCh; ++ch)
        {
            double out;
            if (nb.svfType == 0)
                out = xf[ch] + (g - 1.0) * nb.svfK * bp[ch];
            else if (nb.svfType == 1)
                out = xf[ch] + (g - 1.0) * lp[ch];
            else
                out = xf[ch] + (g - 1.0) * (xf[ch] - nb.svfK * bp[ch] - lp[ch]);
            svfOut[ch] = (float) out;
        }
    }

    const auto runCascade = [] (const BiquadCascade& c, CascadeStates& st, int ch, double v) noexcept
    {
        for (int k = 0; k < c.count; ++k)
        {
            const auto& q = c.sections[k];
            const double out = q.b0 * v + st.s1[k][ch];
            st.s1[k][ch] = q.b1 * v - q.a1 * out + st.s2[k][ch];
            st.s2[k][ch] = q.b2 * v - q.a2 * out;
            v = out;
        }
        return v;
    };

    if (!svfIsCurrent || swap)
        for (int ch = 0; ch < nCh; ++ch)
            cascadeOut[ch] = runCascade (nb.current, nb.run.current, ch, x[ch]);

    for (int ch = 0; ch < nCh; ++ch)
    {
        if (swap)
        {
            const double incoming = svfIsCurrent ? svfOut[ch] : cascadeOut[ch];
            const double leaving = svfIsCurrent ? cascadeOut[ch] : svfOut[ch];
            y[ch] = bs.holdLeft > 0 ? leaving : (1.0 - a) * incoming + a * leaving;
        }
        else if (svfIsCurrent)
        {
            y[ch] = svfOut[ch];
        }
        else
        {
            y[ch] = cascadeOut[ch];
            if (handOver || refinedFade)
            {
                const double out = runCascade (nb.outgoing, nb.run.outgoing, ch, x[ch]);
                y[ch] = bs.holdLeft > 0 ? out : (1.0 - a) * cascadeOut[ch] + a * out;
            }
        }
    }

    const double mix = mixValue;
    for (int ch = 0; ch < nCh; ++ch)
        sub[ch] = mix >= 1.0 ? y[ch] : x[ch] + (y[ch] - x[ch]) * mix;
}

void EqEngine::runNaturalStatic (int first, int last, double* x2, int len, int nCh) noexcept
{
    ChainSection chain[8 * NaturalBandState::maxSections];
    int count = 0;
    for (int b = first; b < last; ++b)
    {
        const auto& nb = naturalBands[b];
        for (int s = 0; s < nb.current.count; ++s)
        {
            const auto& c = nb.current.sections[s];
            chain[count++] = {broadcast (c.b0),           broadcast (c.b1),
                              broadcast (c.b2),           broadcast (c.a1),
                              broadcast (c.a2),           load (nb.run.current.s1[s]),
                              load (nb.run.current.s2[s])};
        }
    }
    runSectionChain (chain, count, x2, len, wideLoops);
    count = 0;
    for (int b = first; b < last; ++b)
    {
        auto& nb = naturalBands[b];
        for (int s = 0; s < nb.current.count; ++s, ++count)
            keepStates (chain[count], nb.run.current.s1[s], nb.run.current.s2[s], nCh);
    }
}

void EqEngine::runNaturalSwap (int band, double* x2, int len, int factor, int nCh) noexcept
{
    // Both designs over the stretch as chains, then the raised-cosine weights of each base-rate
    // sample; the leaving design runs only while the fade does.
    auto& nb = naturalBands[band];
    const int m = len * factor;
    const int fading = std::min (len, nb.crossfadeLeft);
    alignas (16) double leaving[2 * naturalStretchMax * 4];
    std::copy (x2, x2 + 2 * fading * factor, leaving);
    const auto runCascade =
        [this, nCh] (const BiquadCascade& c, CascadeStates& st, double* v, int count) noexcept
    {
        ChainSection chain[BiquadCascade::maxSections];
        for (int s = 0; s < c.count; ++s)
        {
            const auto& q = c.sections[s];
            chain[s] = {broadcast (q.b0), broadcast (q.b1), broadcast (q.b2), broadcast (q.a1),
                        broadcast (q.a2), load (st.s1[s]),  load (st.s2[s])};
        }
        runSectionChain (chain, c.count, v, count, wideLoops);
        for (int s = 0; s < c.count; ++s)
            keepStates (chain[s], st.s1[s], st.s2[s], nCh);
    };
    runCascade (nb.current, nb.run.current, x2, m);
    if (fading > 0)
        runCascade (nb.outgoing, nb.run.outgoing, leaving, fading * factor);
    for (int j = 0; j < fading; ++j)
    {
        const double a = 0.5 - 0.5 * std::cos ((double) nb.crossfadeLeft /
                                               (double) crossfadeSamples * std::numbers::pi);
        for (int i = 2 * j * factor; i < 2 * (j + 1) * factor; ++i)
            x2[i] = (1.0 - a) * x2[i] + a * leaving[i];
        --nb.crossfadeLeft;
    }
}

void EqEngine::renderNaturalStretch (double* x2, int nCh, const double* keyPeaks, int len,
                                     int factor) noexcept
{
    // Bands are in series and each one reads only its own state, so each runs over the whole
    // stretch in turn; the plain static ones (full mix, nothing fading) as one chain. Mix and
    // hand-over count as the control tick found them for the interval up to the next one, so
    // a ramp or hand-over ending inside it changes the loop at the same sample in every split.
    const auto settled = [this] (int b)
    {
        const auto& t = tracks[b];
        return t.fullMix && !t.handingOver;
    };
    const auto plainStatic = [this, &settled] (int b)
    {
        return !bands[b].svfCurrent && naturalBands[b].crossfadeLeft <= 0 && settled (b);
    };

    // A dynamic band at full mix with nothing fading runs in passes too.
    const auto plainDynamic = [this, len, &settled] (int b)
    {
        return bands[b].svfCurrent && naturalBands[b].crossfadeLeft <= 0 && len >= 1 &&
               settled (b);
    };

    // A static band at full mix crossfading from a quick design to a refined one (or back).
    const auto refinedSwap = [this, &settled] (int b)
    {
        return !bands[b].svfCurrent && naturalBands[b].crossfadeLeft > 0 && settled (b);
    };

    for (int b = 0; b < 8;)
    {
        if (plainStatic (b))
        {
            int last = b + 1;
            while (last < 8 && plainStatic (last))
                ++last;
            runNaturalStatic (b, last, x2, len * factor, nCh);
            b = last;
            continue;
        }
        auto& bs = bands[b];
        auto& nb = naturalBands[b];
        const auto& t = tracks[b];
        if (plainDynamic (b))
        {
#if OVEQ_WIDE
            if (wideGains && b + 1 < 8 && plainDynamic (b + 1) && !bs.externalKey &&
                !bands[b + 1].externalKey)
            {
                runNaturalDynamicPair (b, x2, nCh, len, factor);
                b += 2;
                continue;
            }
#endif
            runNaturalDynamic (b, x2, nCh, keyPeaks, len, factor);
            ++b;
            continue;
        }
        if (refinedSwap (b))
        {
            runNaturalSwap (b, x2, len, factor, nCh);
            ++b;
            continue;
        }
        for (int j = 0; j < len; ++j)
        {
            const float mix = t.still ? bs.mix : t.mix[j];
            if (mix <= 0.0f)
                continue;
            const BandState::SvfGains following =
                t.still ? bs.svfFollowing()
                        : BandState::SvfGains{t.gainDb[j], t.thresholdDb[j], t.rangeDb[j]};
            for (int s = 0; s < factor; ++s)
                processNaturalBandSample (b, x2 + 2 * (j * factor + s), nCh, mix, following,
                                          keyPeaks[j]);

            // The hand-over counters are the base-rate band's: both paths hand over alike.
            if (bs.holdLeft > 0)
            {
                --bs.holdLeft;
                ++bs.holdElapsed;
            }
            else if (bs.crossfadeLeft > 0)
            {
                --bs.crossfadeLeft;
            }
            else if (nb.crossfadeLeft > 0)
            {
                --nb.crossfadeLeft;
            }
        }
        ++b;
    }
}

void EqEngine::renderOversampled (float* const* main, int numMain, const float* const* key,
                                  int numKey, int n, int factorIndex) noexcept
{
    constexpr int controlInterval = 16;
    const int factor = factorIndex == 2 ? 4 : 2;
    auto& os = naturalOversampling[factorIndex == 2 ? 1 : 0];
    // The oversampled signal lags the input by the interpolator's delay; the key peak waits as
    // long.
    const int keyDelay = factorIndex == 2 ? 44 : 36;
    const int nCh = std::min (numMain, 2);

    // A stretch between two control ticks (or over quiet ones), oversampled, both channels
    // interleaved.
    alignas (32) double x2[2 * naturalStretchMax * 4];
    double keyPeaks[naturalStretchMax];

    for (int i = 0; i < n;)
    {
        int len = std::min (n - i, controlInterval - (int) controlCounter);
        const bool atTick = controlCounter == 0;
        if (atTick)
        {
            tickBands();
            updateNaturalBands (factorIndex);
            // The ticks up to the end of a long stretch would change nothing.
            if (naturalTicksQuiet (factorIndex))
                len = std::min (n - i, naturalStretchMax);
        }
        if (flushCounter == 0)
            flushTinyBandStates();
        // A stretch ends at the next flush, so every block split flushes at the same samples.
        len = std::min (len, flushInterval - (int) flushCounter);
        controlCounter = (controlCounter + (std::uint32_t) len) % (std::uint32_t) controlInterval;
        flushCounter = (flushCounter + (std::uint32_t) len) % (std::uint32_t) flushInterval;
        trackBands (len, atTick);

        if (nCh > 0)
            os.upsample (main[0] + i, nCh > 1 ? main[1] + i : nullptr, len, x2);

        for (int j = 0; j < len; ++j)
        {
            double p = 0.0;
            for (int k = 0; k < numKey; ++k)
                p = std::max (p, std::abs (finiteOrZero ((double) key[k][i + j])));
            keyPeakRing[keyPeakIndex] = p;
            keyPeaks[j] = keyPeakRing[(keyPeakIndex + 64 - keyDelay) % 64];
            keyPeakIndex = (keyPeakIndex + 1) % 64;
        }

        if (nCh > 0)
            renderNaturalStretch (x2, nCh, keyPeaks, len, factor);

        for (int j = 0; j < len; ++j)
        {
            // During a Linear-to-Natural transition the transition stage plays, without
            // crossfade.
            const bool inTransition = transitionStage >= 0;
            const bool fading = !inTransition && characterStages.crossfadeRunning();
            const double g = fading ? characterStages.crossfadeWeight() : 0.0;
            auto& stage =
                inTransition ? characterStages.stages[transitionStage] : characterStages.active();
            auto& other = characterStages.other();
            if (!fading && !stage.isActive())
            {
                for (int s = 0; s < factor; ++s)
                    stage.advance();
                continue;
            }
            for (int s = 0; s < factor; ++s)
            {
                double* v2 = x2 + 2 * (j * factor + s);
                for (int ch = 0; ch < nCh; ++ch)
                {
                    const double v = v2[ch];
                    if (fading)
                    {
                        const double a = stage.isActive() ? stage.processSample (ch, v) : v;
                        const double o = other.isActive() ? other.processSample (ch, v) : v;
                        v2[ch] = (1.0 - g) * a + g * o;
                    }
                    else if (stage.isActive())
                    {
                        v2[ch] = stage.processSample (ch, v);
                    }
                }
                stage.advance();
                if (fading)
                    other.advance();
            }
            if (fading)
                characterStages.stepCrossfade();
        }

        if (nCh > 0)
            os.downsample (x2, len, main[0] + i, nCh > 1 ? main[1] + i : nullptr);
        i += len;
    }
}

//==============================================================================
bool runDesignJob (EqEngine& engine, StopCheck stop)
{
    if (!engine.requestMailbox.take())
        return false;
    const DesignRequest& r = engine.requestSlots[engine.requestMailbox.readIndex()];

    bool dynamic = r.kickPocketEnabled;
    for (const auto& b : r.bands)
        dynamic = dynamic || (b.active && b.dynamic);
    const bool linear = r.phaseMode == 1;
    const bool fallback = linear && dynamic; // served as Natural at Premium

    bool linearFailed = false;
    if (linear && !fallback)
    {
        auto& slot = engine.firSlots[engine.firMailbox.writeIndex()];
        const int character = std::clamp (r.character, 0, 4);
        const auto& tilt = engine.tiltTables.analog[character];
        const auto report = engine.linearDesigner.design (r.bands, 8, tilt, tilt.gain, slot, stop);
        if (report.stopped)
            return true;
        if (report.ok)
        {
            slot.sequence = r.sequence;
            engine.firMailbox.publish();
        }
        engine.designError.store (report.maxErrorDb, std::memory_order_relaxed);
        engine.designFailed.store (!report.ok, std::memory_order_relaxed);
        linearFailed = !report.ok;
    }

    if (linear && !fallback && !linearFailed)
    {
        engine.requestsDone.store (r.sequence, std::memory_order_release);
        return true;
    }

    const int quality = fallback || linear ? 2 : r.quality;
    const double rate = r.sampleRate * (quality == 2 ? 4.0 : 2.0);

    auto& set = engine.bandDesignSlots[engine.bandDesignMailbox.writeIndex()];
    set.sequence = r.sequence;
    if (!designNaturalSet (r.bands, 8, rate, quality, set, stop))
        return true; // interrupted: incomplete, never published
    engine.bandDesignMailbox.publish();
    engine.requestsDone.store (r.sequence, std::memory_order_release);
    return true;
}

} // namespace oveq
