// The bands' control at the base rate: a band's settings taken into its smoothed values and its
// filter designed again, with the hand-over of a change of type or slope.

#include "EqEngine.h"

#include "design/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oveq
{

namespace
{
inline bool isCut (int type) noexcept
{
    return type == 3 || type == 4;
}

BiquadCascade designStatic (int type, double freq, double fs, double q, double gainDb,
                            int slope) noexcept
{
    if (isCut (type))
        return designCut (type, freq, fs, q, slope);
    BiquadCascade c;
    c.count = 1;
    c.sections[0] = designBiquad (type, freq, fs, q, type <= 2 ? gainDb : 0.0);
    return c;
}

int holdCap (int type, int slope, double q, int shortCap, int longCap) noexcept
{
    return ((!isCut (type) || slope == 12) && q > 2.0) ? longCap : shortCap;
}

// Moves a cascade's design values toward the band's by one control interval of the
// smoothing; true, with the values exact, once they meet.
bool glideValues (double& freq, double& q, double& gain, double toFreq, double toQ, double toGain,
                  double c) noexcept
{
    freq = toFreq + (freq - toFreq) * c;
    q = toQ + (q - toQ) * c;
    gain = toGain + (gain - toGain) * c;
    const auto near = [] (double a, double b)
    { return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b)); };
    if (!near (freq, toFreq) || !near (q, toQ) || !near (gain, toGain))
        return false;
    freq = toFreq;
    q = toQ;
    gain = toGain;
    return true;
}

// Poles of the dynamic band's state-variable filter: those of a unity bell of the same Q.
int svfDecayLength (double freq, double fs, double q) noexcept
{
    BiquadCascade c;
    c.count = 1;
    c.sections[0] = designBiquad (0, std::min (freq, 0.499 * fs), fs, q, 0.0);
    return decayLength (c, 60.0);
}
} // namespace

void setSvfCoefficients (double freq, double q, double rate, double& g, double& k, double& a1,
                         double& a2, double& a3) noexcept
{
    g = std::tan (std::numbers::pi * std::min (0.499 * rate, freq) / rate);
    k = 1.0 / std::max (0.001, q);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void setDetectorTimes (DynamicDetector& d, double rate, double attackMs, double releaseMs) noexcept
{
    if (rate == d.timesRate && attackMs == d.timesAttackMs && releaseMs == d.timesReleaseMs)
        return;
    d.timesRate = rate;
    d.timesAttackMs = attackMs;
    d.timesReleaseMs = releaseMs;
    d.attackCoeff = (rate > 0.0 && attackMs > 0.0) ? std::exp (-1.0 / (rate * attackMs * 0.001)) : 0.0;
    d.releaseCoeff =
        (rate > 0.0 && releaseMs > 0.0) ? std::exp (-1.0 / (rate * releaseMs * 0.001)) : 0.0;
}

void CascadeStates::clearFrom (int first) noexcept
{
    for (int s = std::max (0, first); s < maxSections; ++s)
        s1[s][0] = s1[s][1] = s2[s][0] = s2[s][1] = 0.0;
}

void BandState::endHandOver() noexcept
{
    holdLeft = crossfadeLeft = holdElapsed = 0;
    swapping = false;
    svfCurrent = dynamic && type <= 2;
    svfLagging = false;
    currentType = type;
    currentSlope = slope;
    currentFreq = smoothFreq;
    currentQ = smoothQ;
    currentGain = type <= 2 ? smoothGain : 0.0;
    currentLagging = false;
    events = 0;
}

void BandState::clearFilterStates() noexcept
{
    run.current.clear();
    run.outgoing.clear();
    run.ic1eq[0] = run.ic1eq[1] = run.ic2eq[0] = run.ic2eq[1] = 0.0;
}

//==============================================================================
void EqEngine::updateBands (BandState* states, const BandParams* params, int count,
                            bool force) noexcept
{
    for (int i = 0; i < count; ++i)
        updateBand (states[i], params[i], force);
}

void EqEngine::updateBand (BandState& b, const BandParams& p, bool force) noexcept
{
    handBackStaticStates(); // it may copy, clear or resize the band's states
    const bool live = running && !force;
    const bool wasActive = b.active;
    const bool wasActiveStatic = wasActive && !b.svfCurrent;
    const bool wasActiveDynamic = wasActive && b.svfCurrent;
    b.events = 0;

    // A band switched off keeps its last filter while its mix ramps out.
    if (live && wasActive && !p.active && b.mix > 0.0f)
    {
        b.fadingOut = true;
        b.currentLagging = b.svfLagging = true;
        return;
    }
    b.fadingOut = false;

    if (live && !wasActive && p.active && b.mix <= 0.0f)
    {
        b.run.current.clear();
        b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        b.swapping = false;
        b.run.ic1eq[0] = b.run.ic1eq[1] = b.run.ic2eq[0] = b.run.ic2eq[1] = 0.0;
        b.currentLagging = false;
        b.events |= BandState::cascadeRestarted | BandState::svfRestarted;
    }

    b.active = p.active;
    b.type = p.filterType;
    b.freqHz = p.freqHz;
    b.q = p.q;
    b.gainDb = p.gainDb;
    b.slope = p.slopeDbPerOct;
    b.dynamic = p.dynamic;
    b.thresholdDb = p.thresholdDb;
    b.rangeDb = p.rangeDb;
    b.attackMs = p.attackMs;
    b.releaseMs = p.releaseMs;
    b.externalKey = p.externalKey != 0;

    if (force || !running)
    {
        b.smoothFreq = b.freqHz;
        b.smoothQ = b.q;
        b.smoothGain = b.gainDb;
        b.smoothThreshold = b.thresholdDb;
        b.smoothRange = b.rangeDb;
        snapPending = true;
    }

    const double fs = b.sampleRate;
    setDetectorTimes (b.run.detector, fs, b.attackMs, b.releaseMs);

    const bool inProgress = b.holdLeft > 0 || b.crossfadeLeft > 0;
    if (!inProgress)
        b.swapping = false;

    // Static <-> dynamic on a band that keeps playing is a change of structure: the filter that
    // was playing keeps running beside the new one, which takes over after a hold and a linear
    // crossfade. Switching back while that runs reverses the crossfade in flight; a switch to
    // dynamic waits for a change of type or slope still running, as a second such change does.
    const bool wantsDynamic = p.dynamic && p.filterType <= 2;
    const bool typeChangeRuns = inProgress && !b.swapping;
    const bool swapToDynamic =
        live && wasActiveStatic && p.active && wantsDynamic && !typeChangeRuns;
    const bool swapToStatic = live && wasActiveDynamic && p.active && !wantsDynamic;
    bool reversed = false;
    if ((swapToDynamic || swapToStatic) && b.swapping && inProgress)
    {
        if (b.holdLeft > 0)
        {
            b.holdLeft = b.crossfadeLeft = b.holdElapsed = 0;
            b.swapping = false;
        }
        else
        {
            b.crossfadeLeft = crossfadeSamples - b.crossfadeLeft;
        }
        reversed = true;
    }
    const bool stillInProgress = b.holdLeft > 0 || b.crossfadeLeft > 0;

    b.svfCurrent = wantsDynamic && !(live && wasActiveStatic && typeChangeRuns);
    if (b.svfCurrent)
    {
        const bool restart = !wasActiveDynamic && !reversed;
        if (restart)
        {
            b.run.ic1eq[0] = b.run.ic1eq[1] = b.run.ic2eq[0] = b.run.ic2eq[1] = 0.0;
            b.run.detector.envelope = 0.0;
            b.run.detector.dynamicGainDb = 0.0;
            b.events |= BandState::svfRestarted;
        }
        // As for the cascade: a filter that resumes with its states glides back to the values.
        double unusedGain = 0.0;
        if (!live || restart || !b.svfLagging)
        {
            b.svfFreq = b.smoothFreq;
            b.svfQ = b.smoothQ;
            b.svfLagging = false;
        }
        else
        {
            b.svfLagging = !glideValues (b.svfFreq, b.svfQ, unusedGain, b.smoothFreq, b.smoothQ,
                                         0.0, tickSmoothingCoeff);
        }
        setSvfCoefficients (b.svfFreq, b.svfQ, fs, b.svfG, b.svfK, b.svfA1, b.svfA2, b.svfA3);
        b.svfType = b.type;

        if (swapToDynamic && !reversed)
        {
            // The static cascade keeps running (frozen) as the outgoing filter.
            b.swapping = true;
            b.crossfadeLeft = crossfadeSamples;
            b.holdElapsed = 0;
            const int cap = holdCap (b.type, b.slope, b.smoothQ, shortHoldCap, longHoldCap);
            b.holdLeft = std::min (cap, svfDecayLength (b.smoothFreq, fs, b.smoothQ));
        }
        else if (!b.swapping)
        {
            b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        }
        b.currentLagging = true; // the cascade is not designed while the band is dynamic
        return;
    }

    // A band that is off and silent needs no filter until it is switched on again, and the
    // tick that switches it on designs it before it is heard.
    if (!b.active && b.mix <= 0.0f && !force)
    {
        b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        b.swapping = false;
        return;
    }

    b.svfLagging = true; // the state-variable filter is not designed while the band is static

    // Static band: which structure to design. A running hand-over keeps the cascade's own,
    // also when it resumes from a dynamic filter that was switched back; only a change from
    // the dynamic filter starts the cascade afresh in the new structure.
    const bool fromDynamic = swapToStatic && !reversed;
    int dType = b.type, dSlope = b.slope;
    const bool structuralInProgress = stillInProgress && !b.swapping;
    if (!live || !stillInProgress || fromDynamic)
    {
        if (!b.swapping)
            b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
    }
    else
    {
        dType = b.currentType;
        dSlope = b.currentSlope;
    }

    // A change of type or cut slope on a cascade that plays alone hands over to a new one: the
    // old cascade, with its states and values, becomes the outgoing one.
    const bool cascadePlays = wasActiveStatic || (reversed && swapToStatic);
    const bool handOver =
        live && cascadePlays && !stillInProgress && !fromDynamic &&
        (b.type != b.currentType || (isCut (b.type) && b.slope != b.currentSlope));
    if (handOver)
    {
        std::copy (std::begin (b.current), std::end (b.current), std::begin (b.outgoing));
        b.run.outgoing = b.run.current;
        b.outgoingCount = b.currentCount;
        b.outgoingSlope = b.currentSlope;
        b.outgoingType = b.currentType;
        b.outgoingFreq = b.currentFreq;
        b.outgoingQ = b.currentQ;
        b.outgoingGain = b.currentGain;
        b.events |= BandState::handedOver;
    }

    // The values to design from: the smoothed ones, but a cascade that kept its states through
    // ticks without a design glides back to them. A cascade whose structure the settings no
    // longer describe keeps its own: the band's Q and gain mean something else for another
    // type (a 12 dB/oct cut given a Bell's Q of 18 would resonate by 25 dB).
    const double gainTarget = dType <= 2 ? b.smoothGain : 0.0;
    if (!b.describes (dType, dSlope))
    {
        b.currentLagging = true;
    }
    else if (!live || handOver || fromDynamic || !b.currentLagging)
    {
        b.currentFreq = b.smoothFreq;
        b.currentQ = b.smoothQ;
        b.currentGain = gainTarget;
        b.currentLagging = false;
    }
    else
    {
        b.currentLagging = !glideValues (b.currentFreq, b.currentQ, b.currentGain, b.smoothFreq,
                                         b.smoothQ, gainTarget, tickSmoothingCoeff);
    }

    const BiquadCascade design =
        designStatic (dType, b.currentFreq, fs, b.currentQ, b.currentGain, dSlope);
    const int cap = holdCap (dType, dSlope, b.currentQ, shortHoldCap, longHoldCap);

    const bool structural = handOver || fromDynamic;
    if (fromDynamic)
        b.svfHeld = b.svfFollowing();
    if (structural)
    {
        // The old filter (the cascade, or the dynamic one frozen) plays for the hold while the
        // new cascade builds up from cleared states.
        b.run.current.clear();
        b.swapping = fromDynamic;
        b.crossfadeLeft = crossfadeSamples;
        b.holdElapsed = 0;
        b.holdLeft = std::min (cap, decayLength (design, 60.0));
        if (fromDynamic)
            b.events |= BandState::cascadeRestarted;
    }
    else
    {
        // An outgoing cascade whose structure the settings describe again follows them,
        // gliding from its own values.
        if (structuralInProgress && b.describes (b.outgoingType, b.outgoingSlope))
        {
            glideValues (b.outgoingFreq, b.outgoingQ, b.outgoingGain, b.smoothFreq, b.smoothQ,
                         b.outgoingType <= 2 ? b.smoothGain : 0.0, tickSmoothingCoeff);
            const BiquadCascade out = designStatic (b.outgoingType, b.outgoingFreq, fs, b.outgoingQ,
                                                    b.outgoingGain, b.outgoingSlope);
            if (out.count == b.outgoingCount)
                std::copy (out.sections, out.sections + out.count, b.outgoing);
        }

        if (b.holdLeft > 0 && design.count == b.currentCount)
        {
            bool changed = false;
            for (int s = 0; s < design.count && !changed; ++s)
            {
                const auto& d = design.sections[s];
                const auto& c = b.current[s];
                changed = std::abs (d.b0 - c.b0) > 1e-9 || std::abs (d.b1 - c.b1) > 1e-9 ||
                          std::abs (d.b2 - c.b2) > 1e-9 || std::abs (d.a1 - c.a1) > 1e-9 ||
                          std::abs (d.a2 - c.a2) > 1e-9;
            }
            // The new filter's states need time to settle after a change, but the whole hold
            // never outlasts one cap from the start of the change.
            if (changed)
                b.holdLeft = std::max (b.holdLeft,
                                       std::min (cap - b.holdElapsed, decayLength (design, 60.0)));
        }
    }

    b.currentType = dType;
    b.currentSlope = dSlope;
    staticChainValid = false;
    const int newCount = std::clamp (design.count, 1, BandState::maxSections);
    std::copy (design.sections, design.sections + newCount, b.current);
    if (design.count < 1)
        b.current[0] = Biquad{};
    if (newCount != b.currentCount && !structural)
        b.run.current.clearFrom (1);
    b.currentCount = newCount;
}

} // namespace oveq
