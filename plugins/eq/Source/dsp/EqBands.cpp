// The bands at the base rate: their control ticks (with the quiet bands' ticks skipped), the
// smoothing, and the band chain of the Live and Minimum paths in stretches between ticks, both
// channels together.

#include "EqEngine.h"

#include "design/Stereo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace oveq
{

namespace
{
constexpr int controlInterval = 16;

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// 10^(dB / 20) through the natural exponential.
constexpr double dbToNeper = 0.11512925464970229;
} // namespace

//==============================================================================
double dynamicGainStepDb (DynamicDetector& d, double x, double thresholdDb, double rangeDb) noexcept
{
    const double a = std::abs (x);
    const double c = d.envelope < a ? d.attackCoeff : d.releaseCoeff;
    d.envelope = (1.0 - c) * a + c * d.envelope;
    if (thresholdDb != d.cachedThresholdDb)
    {
        d.cachedThresholdDb = thresholdDb;
        d.thresholdLinear = std::exp (thresholdDb * 0.11512925464970229);
    }
    if (d.envelope < d.thresholdLinear * (1.0 - 1.0e-12))
        return d.dynamicGainDb = 0.0; // below the threshold the band stays at its static gain
    // 20 log10 (e) through the natural logarithm.
    const double level = 8.685889638065036 * std::log (std::max (1.0e-9, d.envelope));
    return d.dynamicGainDb = rangeDb * std::min (1.0, std::max (0.0, level - thresholdDb) / 24.0);
}

double dynamicGain (DynamicDetector& d, double x, double thresholdDb, double rangeDb) noexcept
{
    return std::exp (dynamicGainStepDb (d, x, thresholdDb, rangeDb) * 0.11512925464970229);
}

//==============================================================================
bool EqEngine::smoothingStill (const BandState& b) const noexcept
{
    // One smoothing step leaves a value where it is: then every later one does too.
    const double c = smoothingCoeff, k = 1.0 - c;
    const float target = (b.active && !b.fadingOut) ? 1.0f : 0.0f;
    return b.mix == target && b.freqHz * k + b.smoothFreq * c == b.smoothFreq &&
           b.q * k + b.smoothQ * c == b.smoothQ && b.gainDb * k + b.smoothGain * c == b.smoothGain &&
           b.thresholdDb * k + b.smoothThreshold * c == b.smoothThreshold &&
           b.rangeDb * k + b.smoothRange * c == b.smoothRange;
}

void EqEngine::forgetQuiet() noexcept
{
    quietSteps = -1;
    std::fill (std::begin (bandQuiet), std::end (bandQuiet), false);
    std::fill (std::begin (naturalQuiet), std::end (naturalQuiet), false);
}

bool EqEngine::allBandsQuiet() const noexcept
{
    // One word for the eight flags (a bool is stored as 0 or 1).
    static_assert (sizeof (bandQuiet) == sizeof (std::uint64_t));
    std::uint64_t flags;
    std::memcpy (&flags, bandQuiet, sizeof (flags));
    return flags == 0x0101010101010101ull;
}

bool EqEngine::allBandsSilent() const noexcept
{
    for (const auto& b : bands)
        if (!(b.mix <= 0.0f))
            return false;
    return true;
}

void EqEngine::tickBands() noexcept
{
    quietSteps = -1; // a tick may change what a band's loop is
    constexpr size_t controlBytes = offsetof (BandState, run);
    for (int i = 0; i < 8; ++i)
    {
        if (bandQuiet[i])
            continue;
        auto& b = bands[i];
        // Only a tick that finds the band settled can leave it as it was.
        const bool candidate = running && !snapPending && !b.inHandOver() && smoothingStill (b);
        if (candidate)
            std::memcpy (controlSnapshot, &b, controlBytes);
        updateBand (b, settings.bands[i], false);
        bandQuiet[i] = candidate && std::memcmp (controlSnapshot, &b, controlBytes) == 0;
    }
    running = true;
}

void EqEngine::trackBands (int len, bool atTick) noexcept
{
    quietSteps = -1;
    const bool snap = snapPending;
    snapPending = false;
    const double c = smoothingCoeff;
    for (int i = 0; i < 8; ++i)
    {
        auto& b = bands[i];
        auto& t = tracks[i];
        t.still = !snap && (bandQuiet[i] || smoothingStill (b));
        if (atTick)
            t.handingOver = b.inHandOver();
        if (t.still)
        {
            if (atTick)
                t.fullMix = b.mix >= 1.0f;
            continue;
        }
        const float target = (b.active && !b.fadingOut) ? 1.0f : 0.0f;
        for (int j = 0; j < len; ++j)
        {
            if (snap && j == 0)
            {
                b.smoothFreq = b.freqHz;
                b.smoothQ = b.q;
                b.smoothGain = b.gainDb;
                b.smoothThreshold = b.thresholdDb;
                b.smoothRange = b.rangeDb;
                b.mix = target;
            }
            else
            {
                b.smoothFreq = b.freqHz * (1.0 - c) + b.smoothFreq * c;
                b.smoothQ = b.q * (1.0 - c) + b.smoothQ * c;
                b.smoothGain = b.gainDb * (1.0 - c) + b.smoothGain * c;
                b.smoothThreshold = b.thresholdDb * (1.0 - c) + b.smoothThreshold * c;
                b.smoothRange = b.rangeDb * (1.0 - c) + b.smoothRange * c;
                if (b.mix < target)
                    b.mix = std::min (target, b.mix + mixStep);
                else if (b.mix > target)
                    b.mix = std::max (target, b.mix - mixStep);
            }
            t.mix[j] = b.mix;
            t.gainDb[j] = b.smoothGain;
            t.thresholdDb[j] = b.smoothThreshold;
            t.rangeDb[j] = b.smoothRange;
        }
        // The mix moves one way between ticks: full on the first sample, full on every one.
        if (atTick)
            t.fullMix = t.mix[0] >= 1.0f;
    }
}

namespace
{
// Filters that ring down in silence end in subnormal numbers (and can cycle there for good),
// which cost many times a normal operation when the caller has not set flush-to-zero.
template <typename Running>
void flushTiny (Running& run) noexcept
{
    constexpr double floor = 1.0e-30;
    const auto flush = [] (double* v, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (std::abs (v[i]) < floor)
                v[i] = 0.0;
    };
    for (auto* states : {&run.current, &run.outgoing})
    {
        flush (&states->s1[0][0], 2 * CascadeStates::maxSections);
        flush (&states->s2[0][0], 2 * CascadeStates::maxSections);
    }
    flush (run.ic1eq, 2);
    flush (run.ic2eq, 2);
    flush (&run.detector.envelope, 1);
}
} // namespace

void EqEngine::flushTinyBandStates() noexcept
{
    handBackStaticStates();
    for (int i = 0; i < 8; ++i)
    {
        flushTiny (bands[i].run);
        flushTiny (naturalBands[i].run);
    }
}

int EqEngine::beginStretch (int remaining) noexcept
{
    const bool atTick = controlCounter == 0;
    if (atTick)
        tickBands();
    if (flushCounter == 0)
        flushTinyBandStates();
    int len = std::min (remaining, controlInterval - (int) controlCounter);
    // Quiet bands' ticks change nothing: one stretch to the end of the block, or to the next
    // flush.
    if (allBandsQuiet())
        len = std::min (remaining, flushInterval - (int) flushCounter);
    controlCounter = (controlCounter + (std::uint32_t) len) % controlInterval;
    flushCounter = (flushCounter + (std::uint32_t) len) % (std::uint32_t) flushInterval;
    trackBands (len, atTick);
    return len;
}

void EqEngine::advanceControl (int n) noexcept
{
    // The bands follow their settings while no path plays them.
    for (int i = 0; i < n;)
        i += beginStretch (n - i);
}

//==============================================================================
void EqEngine::processBandSample (BandState& b, const BandTrack& t, int j, float* const* main,
                                  int numMain, const float* const* key, int numKey, int i) noexcept
{
    const int nCh = std::min (numMain, 2);
    const bool transition = b.holdLeft > 0 || b.crossfadeLeft > 0;
    const double a =
        b.crossfadeLeft > 0 ? (double) b.crossfadeLeft / (double) crossfadeSamples : 0.0;

    // Runs a cascade on x; the value passed between sections is rounded to single precision.
    const auto runCascade = [] (const Biquad* sec, CascadeStates& st, int count, int ch,
                                float x) noexcept
    {
        float v = x;
        for (int s = 0; s < count; ++s)
        {
            const auto& q = sec[s];
            const double in = v;
            const double y = q.b0 * in + st.s1[s][ch];
            st.s1[s][ch] = q.b1 * in - q.a1 * y + st.s2[s][ch];
            st.s2[s][ch] = q.b2 * in - q.a2 * y;
            v = (float) y;
        }
        return v;
    };

    if (!b.svfCurrent && !(b.swapping && transition))
    {
        for (int ch = 0; ch < nCh; ++ch)
        {
            const float x = main[ch][i];
            const float cur = runCascade (b.current, b.run.current, b.currentCount, ch, x);
            float y = cur;
            if (transition)
            {
                const float out = runCascade (b.outgoing, b.run.outgoing, b.outgoingCount, ch, x);
                y = b.holdLeft > 0 ? out : (float) ((1.0 - a) * cur + a * out);
            }
            main[ch][i] = y;
        }
    }
    else
    {
        // The state-variable filter runs when the band is dynamic, or as the outgoing filter
        // of a change from dynamic to static.
        const bool svfIsCurrent = b.svfCurrent;
        auto& r = b.run;
        double bp0 = 0.0, lp0 = 0.0;
        const auto step = [&b, &r] (int ch, double x, double& bp, double& lp) noexcept
        {
            const double d = x - r.ic2eq[ch];
            bp = b.svfA1 * r.ic1eq[ch] + b.svfA2 * d;
            lp = r.ic2eq[ch] + b.svfA2 * r.ic1eq[ch] + b.svfA3 * d;
            r.ic1eq[ch] = 2.0 * bp - r.ic1eq[ch];
            r.ic2eq[ch] = 2.0 * lp - r.ic2eq[ch];
        };

        double detectorIn = 0.0;
        if (b.externalKey)
        {
            // Non-finite key samples count as zero here too.
            for (int k = 0; k < std::min (numKey, 2); ++k)
                if (key != nullptr && key[k] != nullptr)
                    detectorIn =
                        std::max (detectorIn, (double) std::abs (finiteOrZero (key[k][i])));
        }
        if (nCh > 0)
            step (0, main[0][i], bp0, lp0);
        if (!b.externalKey && nCh > 0)
        {
            const double x0 = main[0][i];
            detectorIn = b.svfType == 0 ? bp0 : (b.svfType == 1 ? lp0 : x0 - b.svfK * bp0 - lp0);
        }

        // 10^((dynamic + static dB) / 20) in one exponential; a leaving filter keeps its own.
        BandState::SvfGains gains = b.svfHeld;
        if (svfIsCurrent)
            gains = t.still ? b.svfFollowing()
                            : BandState::SvfGains{t.gainDb[j], t.thresholdDb[j], t.rangeDb[j]};
        const double g =
            std::exp ((dynamicGainStepDb (r.detector, detectorIn, gains.thresholdDb, gains.rangeDb) +
                       gains.gainDb) *
                      dbToNeper);

        for (int ch = 0; ch < nCh; ++ch)
        {
            const float x = main[ch][i];
            double bp = bp0, lp = lp0;
            if (ch > 0)
                step (ch, x, bp, lp);
            double svfOut;
            if (b.svfType == 0)
                svfOut = x + (g - 1.0) * b.svfK * bp;
            else if (b.svfType == 1)
                svfOut = x + (g - 1.0) * lp;
            else
                svfOut = x + (g - 1.0) * (x - b.svfK * bp - lp);

            double y = svfOut;
            if (transition)
            {
                const double cascade = runCascade (b.current, r.current, b.currentCount, ch, x);
                const double incoming = svfIsCurrent ? svfOut : cascade;
                const double leaving = svfIsCurrent ? cascade : svfOut;
                y = b.holdLeft > 0 ? leaving : (1.0 - a) * incoming + a * leaving;
            }
            main[ch][i] = (float) y;
        }
    }

    if (b.holdLeft >= 1)
    {
        --b.holdLeft;
        ++b.holdElapsed;
    }
    else if (b.crossfadeLeft > 0)
    {
        --b.crossfadeLeft;
    }
}

//==============================================================================
namespace
{
/** Up to eight sections of a chain over a stretch, both channels together, the signal in double
    from section to section (rounding it to float in between only added latency and noise). A
    fixed count keeps the states in registers and lets successive samples overlap in the
    pipeline. */
template <int N>
void runPass (ChainSection* sec, float* l, float* r, int len) noexcept
{
    Stereo s1[(size_t) N], s2[(size_t) N];
    for (int k = 0; k < N; ++k)
    {
        s1[k] = sec[k].s1;
        s2[k] = sec[k].s2;
    }
    for (int j = 0; j < len; ++j)
    {
        // The coefficients are read where they are on every sample: left to itself the compiler
        // copies all of them to the stack before the loop, which costs more than a short block.
        const ChainSection* coeffs = sec;
#if defined(__GNUC__)
        asm("" : "+r"(coeffs));
#endif
        Stereo x = loadFloats (l + j, r + j);
        for (int k = 0; k < N; ++k)
        {
            const auto& q = coeffs[k];
            const Stereo y = q.b0 * x + s1[k];
            s1[k] = (q.b1 * x - q.a1 * y) + s2[k];
            s2[k] = q.b2 * x - q.a2 * y;
            x = y;
        }
        storeFloats (x, l + j, r + j);
    }
    for (int k = 0; k < N; ++k)
    {
        sec[k].s1 = s1[k];
        sec[k].s2 = s2[k];
    }
}

/** The static cascades of consecutive bands as one chain, in passes of up to eight sections. */
void runChain (ChainSection* sec, int count, float* l, float* r, int len) noexcept
{
    using Pass = void (*) (ChainSection*, float*, float*, int) noexcept;
    static constexpr Pass passes[] = {runPass<1>, runPass<2>, runPass<3>, runPass<4>,
                                      runPass<5>, runPass<6>, runPass<7>, runPass<8>};
    for (int k = 0; k < count; k += 8)
        passes[std::min (count - k, 8) - 1](sec + k, l, r, len);
}
} // namespace

void EqEngine::handBackStaticStates() noexcept
{
    if (!staticChainHoldsStates)
        return;
    staticChainHoldsStates = false;
    int count = 0;
    for (int i = staticChainFirst; i < staticChainLast; ++i)
    {
        auto& b = bands[i];
        for (int s = 0; s < b.currentCount; ++s, ++count)
        {
            store (b.run.current.s1[s], staticChain[count].s1);
            store (b.run.current.s2[s], staticChain[count].s2);
        }
    }
}

void EqEngine::runStaticBands (int first, int last, float* l, float* r, int len) noexcept
{
    ChainSection* chain = staticChain;
    int count = 0;
    if (staticChainReady (first, last))
    {
        runChain (chain, staticChainCount, l, r, len);
        return;
    }
    if (!staticChainValid || first != staticChainFirst || last != staticChainLast)
    {
        handBackStaticStates();
        for (int i = first; i < last; ++i)
        {
            const auto& b = bands[i];
            for (int s = 0; s < b.currentCount; ++s)
            {
                const auto& c = b.current[s];
                chain[count++] = {broadcast (c.b0), broadcast (c.b1), broadcast (c.b2),
                                  broadcast (c.a1), broadcast (c.a2), zeroStereo(),
                                  zeroStereo()};
            }
        }
        staticChainFirst = first;
        staticChainLast = last;
        staticChainValid = true;
        staticChainCount = count;
    }
    if (!staticChainHoldsStates)
    {
        count = 0;
        for (int i = first; i < last; ++i)
        {
            const auto& b = bands[i];
            for (int s = 0; s < b.currentCount; ++s, ++count)
            {
                chain[count].s1 = load (b.run.current.s1[s]);
                chain[count].s2 = load (b.run.current.s2[s]);
            }
        }
        staticChainHoldsStates = true;
    }
    runChain (chain, staticChainCount, l, r, len);
}

int EqEngine::planBands (int len, BandStep* steps) const noexcept
{
    const auto kindOf = [this, len] (int i)
    {
        const auto& b = bands[i];
        const auto& t = tracks[i];
        bool off = true;
        if (t.still)
            off = b.mix <= 0.0f;
        else
            for (int j = 0; j < len; ++j)
                off = off && t.mix[j] <= 0.0f;
        if (off)
            return BandStep::silent;
        // Decided for the whole control interval: a ramp or hand-over ending inside it keeps
        // the band out of the fused chain up to the next tick in every split.
        if (!t.fullMix || t.handingOver)
            return BandStep::general;
        return b.svfCurrent ? BandStep::plainDynamic : BandStep::plainStatic;
    };

    int count = 0;
    for (int i = 0; i < 8;)
    {
        const auto kind = kindOf (i);
        int last = i + 1;
        if (kind == BandStep::plainStatic)
            while (last < 8 && kindOf (last) == BandStep::plainStatic)
                ++last;
#if OVEQ_WIDE
        else if (kind == BandStep::plainDynamic && wideGains && i + 1 < 8 &&
                 kindOf (i + 1) == BandStep::plainDynamic && !bands[i].externalKey &&
                 !bands[i + 1].externalKey)
        {
            steps[count++] = {BandStep::dynamicPair, (std::int8_t) i, (std::int8_t) (i + 2)};
            i += 2;
            continue;
        }
#endif
        if (kind != BandStep::silent)
            steps[count++] = {kind, (std::int8_t) i, (std::int8_t) last};
        i = last;
    }
    return count;
}

void EqEngine::renderBandStretch (const BandStep* steps, int numSteps, float* const* main,
                                  int numMain, const float* const* key, int numKey, int offset,
                                  int len) noexcept
{
    float* l = main[0] + offset;
    float* r = monoScratch.data();
    if (numMain > 1)
        r = main[1] + offset;
    else
        std::fill (monoScratch.begin(), monoScratch.begin() + len, 0.0f);

    for (int k = 0; k < numSteps; ++k)
    {
        const auto step = steps[k];
        const int i = step.first;
        if (step.kind == BandStep::plainStatic)
        {
            runStaticBands (i, step.last, l, r, len);
            continue;
        }
        if (i >= staticChainFirst && i < staticChainLast)
            handBackStaticStates();
#if OVEQ_WIDE
        if (step.kind == BandStep::dynamicPair)
        {
            runDynamicPair (i, l, r, len);
            continue;
        }
#endif
        auto& b = bands[i];
        const auto& t = tracks[i];
        if (step.kind == BandStep::plainDynamic)
        {
            runDynamicBand (b, t, stillGainLaws[i], l, r, key, numKey, offset, len);
            continue;
        }
        const int nCh = std::min (numMain, 2);
        for (int j = 0; j < len; ++j)
        {
            const float mix = t.still ? b.mix : t.mix[j];
            if (mix <= 0.0f)
                continue;
            const int at = offset + j;
            if (mix >= 1.0f)
            {
                processBandSample (b, t, j, main, numMain, key, numKey, at);
                continue;
            }
            float x[2] = {0.0f, 0.0f};
            for (int ch = 0; ch < nCh; ++ch)
                x[ch] = main[ch][at];
            processBandSample (b, t, j, main, numMain, key, numKey, at);
            for (int ch = 0; ch < nCh; ++ch)
                main[ch][at] = x[ch] + (main[ch][at] - x[ch]) * mix;
        }
    }
}

void EqEngine::renderBaseRate (float* const* main, int numMain, const float* const* key, int numKey,
                               int n) noexcept
{
    // Every band quiet: its ticks and tracks would change nothing, and the block is one stretch
    // but for the flushes of tiny filter memories, which fall on the same samples whatever the
    // block size.
    if (!snapPending && allBandsQuiet())
    {
        // Which loop plays each band stays as it is while every band stays quiet: worked out
        // once when every track stands still (the stretch's length then does not enter it).
        if (quietSteps < 0)
        {
            bool still = true;
            for (const auto& t : tracks)
                still = still && t.still;
            if (still)
            {
                quietSteps = planBands (0, quietPlan);
                quietStatic =
                    std::all_of (quietPlan, quietPlan + quietSteps,
                                 [] (BandStep st) { return st.kind == BandStep::plainStatic; });
            }
        }
        // No detector runs in a plan of static chains, so the bands' dynamic gains stay as
        // they were published.
        detectorsIdle = quietSteps >= 0 && quietStatic;
        for (int i = 0; i < n;)
        {
            if (flushCounter == 0)
                flushTinyBandStates();
            const int len = std::min (n - i, flushInterval - (int) flushCounter);
            controlCounter = (controlCounter + (std::uint32_t) len) % controlInterval;
            flushCounter = (flushCounter + (std::uint32_t) len) % (std::uint32_t) flushInterval;
            if (quietSteps == 1 && quietPlan[0].kind == BandStep::plainStatic && numMain > 1 &&
                staticChainReady (quietPlan[0].first, quietPlan[0].last))
                runChain (staticChain, staticChainCount, main[0] + i, main[1] + i, len);
            else if (quietSteps > 0)
                renderBandStretch (quietPlan, quietSteps, main, numMain, key, numKey, i, len);
            else if (quietSteps < 0 && !allBandsSilent())
            {
                BandStep steps[8];
                renderBandStretch (steps, planBands (len, steps), main, numMain, key, numKey, i,
                                   len);
            }
            i += len;
        }
        return;
    }
    BandStep steps[8];
    for (int i = 0; i < n;)
    {
        const int len = beginStretch (n - i);
        renderBandStretch (steps, planBands (len, steps), main, numMain, key, numKey, i, len);
        i += len;
    }
}

} // namespace oveq
