/*
 * Shapes a mono or stereo signal by a gain that follows its onsets and decays. Each sample goes
 * through an optional high-pass and a Hilbert pair to give a power, then through an envelope and
 * four followers to a smoothed gain in dB, which is applied to the unfiltered audio. prepare sets
 * all that depends on the rate, and setParameters cleans a request and sends the ramps towards it.
 * processRun does the sample work in variants for moving settings, fixed settings and listening
 * without output. Its state carries over between runs, so consecutive stretches of audio must be
 * passed in order.
 */
#include "TransientEngine.h"

#include <algorithm>
#include <cmath>

namespace ovt
{

// The per-sample steps below are lambdas over the loop's locals; they must inline, or every
// sample pays a call and the locals live in memory.
#if defined(__GNUC__)
#define OVT_INLINE __attribute__ ((always_inline))
#else
#define OVT_INLINE
#endif

namespace
{
constexpr double ln10Over20 = 2.302585092994045684 / 20.0;
// Values under these floors become exact zeros, which keeps decaying state out of the denormal
// range. powerFloor is followerFloor squared, because the followers track the square root of the
// power.
constexpr double followerFloor = 1.0e-15;
constexpr double powerFloor = 1.0e-30;
constexpr double settleFloor = 1.0e-12;
// Silence gate on F4: fully open above -120 dBFS, shut below -140 dBFS.
constexpr double gateOpen = 1.0001e-6;
// Both gate limits lie just outside the exact levels, so the early returns in silenceGate meet its
// curve where the clamp has already reached 1 or 0.
constexpr double gateShut = 9.999e-8;

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// A NaN or infinity let into the recursive filters would stay in their state, so it becomes
// silence first.
double sanitisedSample (float x) noexcept
{
    return std::isfinite (x) ? (double) x : 0.0;
}

// Zero dB gives exactly 1 and skips the exp, so a settled gain leaves the sample unscaled.
double decibelsToGain (double db) noexcept
{
    return db == 0.0 ? 1.0 : std::exp (db * ln10Over20);
}

// Maps the level in dB to 0..1 and smooths it with 3n^2 - 2n^3, which is flat at both ends. At
// -130 dBFS n is 0.5 and the gate is 0.5. The early returns also keep log10 away from zero.
double silenceGate (double f4) noexcept
{
    if (f4 > gateOpen)
        return 1.0;
    if (f4 < gateShut)
        return 0.0;
    const double n = std::clamp ((20.0 * std::log10 (f4) + 140.0) / 20.0, 0.0, 1.0);
    return (3.0 - 2.0 * n) * n * n;
}
} // namespace

TransientEngine::TransientEngine() = default;

// The share of the old value a smoother keeps per sample, so that a step's remaining distance
// shrinks to 1/e after ms milliseconds. For 5 ms at 48 kHz that is exp (-1/240), about 0.9958. ms
// must be positive.
double TransientEngine::onePole (double ms) const noexcept
{
    return std::exp (-1.0 / (ms * sampleRate * 0.001));
}

// A zero, negative or non-finite rate falls back to defaultSampleRate. The rate has to be set
// first, since every coefficient below is computed from it.
void TransientEngine::prepare (double newSampleRate)
{
    sampleRate =
        (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : defaultSampleRate;

    const double rampLength = std::clamp (std::round (rampSeconds * sampleRate), 1.0, 1.0e9);
    for (auto* ramp : {&attackRamp, &sustainRamp, &outputRamp, &mixRamp, &timingRamp, &onAmountRamp,
                       &cutoffRamp})
    {
        // A new length alone could leave position short of steps and set a resting ramp moving
        // again, so each ramp is snapped to its target as well.
        ramp->steps = (int) rampLength;
        ramp->snapTo (ramp->target);
    }

    envelopeCoeff = std::exp (-1.0 / (0.001 * sampleRate));
    hilbert = designHilbertPair (sampleRate);
    for (int k = 0; k < maxHilbertCoefficients; ++k)
        hilbertCoeffs[k] = DoublePair::both (hilbert.coefficients[k]);

    // Event timings in samples: 15 ms rounded up and 2 ms rounded to nearest. At 44.1 kHz they are
    // 662 and 88.
    events.attackHoldOff = (std::int64_t) std::ceil (0.015 * sampleRate);
    events.sustainRunNeeded = (int) std::clamp (std::round (0.002 * sampleRate), 1.0, 1.0e9);

    // Set before setParameters, which keeps resetPending raised while prepared is false.
    prepared = true;
    reset();
    setParameters (stored);
}

// Clears the detector, gain and event history but keeps the stored settings. resetPending then
// lets the next request take effect at once instead of gliding from settings no audio was heard
// with.
void TransientEngine::reset()
{
    envelopePower = 0.0;
    std::fill (std::begin (followers), std::end (followers), 0.0);
    smoothedGainDb = 0.0;
    events.reset();

    highPassS1 = highPassS2 = DoublePair::zero();
    highPassSilent[0] = highPassSilent[1] = 0;
    for (auto& s : stages)
        s = {DoublePair::zero(), DoublePair::zero(), DoublePair::zero(), DoublePair::zero()};
    delayedOdd = DoublePair::zero();

    snapToTargets();
    resetPending = true;
}

void TransientEngine::setParameters (const Parameters& p)
{
    // The same request again changes nothing once the ramps aim at it.
    if (!needsParameters() && p == lastRequest)
        return;
    lastRequest = p;

    // Finiteness is checked before each clamp because std::clamp passes a NaN through. s holds the
    // cleaned values, while lastRequest keeps the raw ones for the comparison above.
    Parameters s;
    s.attackDb = std::clamp (finiteOr (p.attackDb, 0.0f), -18.0f, 18.0f);
    s.sustainDb = std::clamp (finiteOr (p.sustainDb, 0.0f), -12.0f, 12.0f);
    s.timing = std::clamp (finiteOr (p.timing, 1.0f), 0.5f, 2.0f);
    s.outputDb = std::clamp (finiteOr (p.outputDb, 0.0f), -24.0f, 12.0f);
    s.mix = std::clamp (finiteOr (p.mix, 1.0f), 0.0f, 1.0f);
    s.gainSmoothMs = std::clamp (finiteOr (p.gainSmoothMs, 5.0f), 2.0f, 15.0f);
    // A cutoff that is not finite or lies below the minimum means off and is stored as 0; one
    // above the maximum is limited to it.
    const float hz = p.detectHpfHz;
    s.detectHpfHz = (std::isfinite (hz) && hz >= (float) minDetectHpfHz)
                        ? std::min (hz, (float) maxDetectHpfHz)
                        : 0.0f;

    // Read before stored is overwritten, for the comparison further down. settingsChanges counts
    // changes of the cleaned values only: attackDb going from 20 to 30 is 18 both times and does
    // not count.
    const float previousSmoothMs = stored.gainSmoothMs;
    if (s.attackDb != stored.attackDb || s.sustainDb != stored.sustainDb ||
        s.timing != stored.timing || s.outputDb != stored.outputDb || s.mix != stored.mix ||
        s.detectHpfHz != stored.detectHpfHz || s.gainSmoothMs != stored.gainSmoothMs)
        ++settingsChanges;
    stored = s;

    // With no running audio to protect from a jump, the settings are taken at once. Before prepare
    // the flag stays raised, so later requests snap too.
    if (resetPending || !prepared)
    {
        snapToTargets();
        resetPending = !prepared;
    }
    else
    {
        // Only a new target restarts a ramp; repeating the same one would stretch the glide with
        // each call. moveTo starts from the current value, so a change in mid-glide does not jump.
        const auto retarget = [] (LinearRamp& ramp, double target)
        {
            if (target != ramp.target)
                ramp.moveTo (target);
        };
        retarget (attackRamp, s.attackDb);
        retarget (sustainRamp, s.sustainDb);
        retarget (outputRamp, s.outputDb);
        retarget (mixRamp, s.mix);
        retarget (timingRamp, s.timing);
        const bool filterOn = s.detectHpfHz >= minDetectHpfHz;
        retarget (onAmountRamp, filterOn ? 1.0 : 0.0);
        // Switching off leaves the cutoff, so the filter fades out at its old frequency.
        if (filterOn)
            retarget (cutoffRamp, std::log2 ((double) s.detectHpfHz));
        // Taken after all retargeting, so that it covers the longest glide now under way.
        rampCountdown = rampSamplesLeft();
        // The rate changes only in prepare, whose reset snaps this too.
        if (stored.gainSmoothMs != previousSmoothMs)
            gainSmoothCoeff = onePole (stored.gainSmoothMs);
    }
}

// Puts the ramps at rest on the stored settings and recomputes the values derived from them. That
// must happen here, because advanceRamps refreshes derived values only for a ramp that moves.
void TransientEngine::snapToTargets()
{
    attackRamp.snapTo (stored.attackDb);
    sustainRamp.snapTo (stored.sustainDb);
    outputRamp.snapTo (stored.outputDb);
    mixRamp.snapTo (stored.mix);
    timingRamp.snapTo (stored.timing);

    const bool filterOn = stored.detectHpfHz >= minDetectHpfHz;
    onAmountRamp.snapTo (filterOn ? 1.0 : 0.0);
    // With the filter off the old cutoff stays, ready for a later fade-in. A value not above 0,
    // such as an unused ramp's, is replaced by the minimum so that the design has a usable
    // frequency.
    double cutoff = cutoffRamp.current;
    if (filterOn)
        cutoff = std::log2 ((double) stored.detectHpfHz);
    else if (!(cutoff > 0.0))
        cutoff = std::log2 (minDetectHpfHz);
    cutoffRamp.snapTo (cutoff);
    rampCountdown = 0;

    setTiming (stored.timing);
    setDetectorCutoff (cutoff);
    outputGain = std::pow (10.0, (double) stored.outputDb / 20.0);
    gainSmoothCoeff = onePole (stored.gainSmoothMs);
}

// timing multiplies every follower time, so 2 doubles them all and slows the followers' response.
void TransientEngine::setTiming (double timing)
{
    // Five distinct times among the eight coefficients: while timing glides this runs every
    // sample, so each exp is taken once.
    static_assert (followerRiseMs[0] == followerRiseMs[2] &&
                   followerRiseMs[0] == followerRiseMs[3] &&
                   followerFallMs[0] == followerRiseMs[1]);
    const double fastRise = onePole (followerRiseMs[0] * timing);
    const double shortFall = onePole (followerFallMs[0] * timing);
    riseCoeff[0] = riseCoeff[2] = riseCoeff[3] = fastRise;
    riseCoeff[1] = fallCoeff[0] = shortFall;
    for (int f = 1; f < 4; ++f)
        fallCoeff[f] = onePole (followerFallMs[f] * timing);
}

// Replaces the coefficients and leaves the filter state alone, so a gliding cutoff does not
// interrupt the signal.
void TransientEngine::setDetectorCutoff (double log2Hz)
{
    highPass = designDetectorHighPass (log2Hz, sampleRate);
}

// Moves every ramp by one sample and returns whether any moved. The |= form calls each advance
// regardless of the earlier results; a short-circuiting || would hold back the remaining ramps.
// Output gain, follower times and cutoff are costly to derive, so they are recomputed only when
// their own ramp has moved.
bool TransientEngine::advanceRamps() noexcept
{
    bool moved = attackRamp.advance();
    moved |= sustainRamp.advance();
    moved |= mixRamp.advance();
    moved |= onAmountRamp.advance();
    if (outputRamp.advance())
    {
        outputGain = std::pow (10.0, outputRamp.current / 20.0);
        moved = true;
    }
    if (timingRamp.advance())
    {
        setTiming (timingRamp.current);
        moved = true;
    }
    if (cutoffRamp.advance())
    {
        setDetectorCutoff (cutoffRamp.current);
        moved = true;
    }
    return moved;
}

// Ramps can be retargeted at different moments and so end at different times; the longest one
// decides.
int TransientEngine::rampSamplesLeft() const noexcept
{
    return std::max ({attackRamp.remaining(), sustainRamp.remaining(), outputRamp.remaining(),
                      mixRamp.remaining(), timingRamp.remaining(), onAmountRamp.remaining(),
                      cutoffRamp.remaining()});
}

// Keeps the filters, envelope and followers up to date with audio that is not being shaped. Ramps,
// smoothed gain, events and the sink stay as they are. A null right pointer selects mono, and the
// call does nothing before prepare.
void TransientEngine::listen (const float* left, const float* right, int numSamples)
{
    if (left == nullptr || numSamples <= 0 || !prepared)
        return;
    // Listening reads the audio and never writes it.
    SampleSink none;
    if (right != nullptr)
        processRun<true, Run::listening> (const_cast<float*> (left), const_cast<float*> (right), 0,
                                          numSamples, none);
    else
        processRun<false, Run::listening> (const_cast<float*> (left), nullptr, 0, numSamples, none);
}

// Handles samples from up to but not including to, in place. Every variant except ramping loads
// the settings once, so the ramps must not need to move during the run. steady ignores mix and
// therefore fits only a mix of 1. A stereo run needs a valid right pointer, and unless listening,
// sink.infos needs room for to - from entries starting at sink.index.
template <bool stereo, TransientEngine::Run run>
void TransientEngine::processRun (float* left, float* right, int from, int to, SampleSink& sink)
{
    constexpr bool ramping = run == Run::ramping;
    constexpr bool listening = run == Run::listening;
    const DoublePair allpassFloorPair = DoublePair::both (allpassFloor);
    const DoublePair silencePair = DoublePair::both (highPassSilence);

    const DoublePair* coeffs = hilbertCoeffs;
    const int evenStages = hilbert.evenCount();
    const int oddStages = hilbert.oddCount();

    // Settings that only a moving ramp changes; reloaded per sample while ramping. The followers
    // go in pairs, (F1, F2) and (F3, F4).
    DoublePair b0, b1, b2, a1, a2;
    DoublePair riseFast, fallFast, riseSlow, fallSlow;
    double gainOut = 0.0, attackDb = 0.0, sustainDb = 0.0, outputDb = 0.0, mix = 1.0,
           onAmount = 0.0;
    const auto loadSettings = [&]
    {
        b0 = DoublePair::both (highPass.b0);
        b1 = DoublePair::both (highPass.b1);
        b2 = DoublePair::both (highPass.b2);
        a1 = DoublePair::both (highPass.a1);
        a2 = DoublePair::both (highPass.a2);
        riseFast = DoublePair::of (riseCoeff[0], riseCoeff[1]);
        fallFast = DoublePair::of (fallCoeff[0], fallCoeff[1]);
        riseSlow = DoublePair::of (riseCoeff[2], riseCoeff[3]);
        fallSlow = DoublePair::of (fallCoeff[2], fallCoeff[3]);
        gainOut = outputGain;
        attackDb = attackRamp.current;
        sustainDb = sustainRamp.current;
        outputDb = outputRamp.current;
        mix = mixRamp.current;
        onAmount = onAmountRamp.current;
    };
    if constexpr (!ramping)
        loadSettings();
    // A rise coefficient of 0 keeps nothing of the old value, so a follower below the envelope
    // jumps straight to it.
    if constexpr (listening)
        riseFast = riseSlow = DoublePair::zero(); // a rise is taken at once
    // Exact comparison works because a ramp at rest sits on its target, here 0 or 1. Only the
    // variants with fixed settings use this flag.
    const bool filtered = onAmount == 1.0;

    const double envCoeff = envelopeCoeff;
    // The two weights of each smoother add up to 1, so a constant input is reproduced at its own
    // level.
    const double envInput = 1.0 - envCoeff;
    const double smoothCoeff = gainSmoothCoeff;
    const double smoothInput = 1.0 - smoothCoeff;

    // Working copies of the members, written back at the end of the run. The allpass stages,
    // silence counters and events are updated in place instead.
    DoublePair s1 = highPassS1, s2 = highPassS2, odd1 = delayedOdd;
    double power = envelopePower;
    double gainDb = smoothedGainDb;

    // Detector front end, first the high-pass and its blend: the detector signal of a sample.
    const auto filter = [&] (double x, double y) OVT_INLINE
    {
        // The high-pass runs even when it is switched off, so its state already follows the signal
        // when a fade-in begins.
        const DoublePair in = DoublePair::of (x, y);

        // Transposed direct form II, both channels at once.
        DoublePair hp = b0 * in + s1;
        s1 = b1 * in - a1 * hp + s2;
        s2 = b2 * in - a2 * hp;
        // The common case, both lanes finite and neither quiet, needs only the counter reset.
        // Anything else is sorted out per channel below, in the same steps as
        // DetectorHighPassFilter.
        const int nonFinite = hp.lanesNonFinite();
        const int quiet = in.lanesBelow (silencePair) & hp.lanesBelow (silencePair);
        if ((nonFinite | quiet) == 0)
        {
            highPassSilent[0] = highPassSilent[1] = 0;
        }
        else
        {
            double h[2] = {hp.left(), hp.right()};
            double t1[2] = {s1.left(), s1.right()};
            double t2[2] = {s2.left(), s2.right()};
            for (int c = 0; c < 2; ++c)
            {
                // Only the affected channel is cleared, so the other one keeps its filter state.
                if ((nonFinite >> c) & 1)
                    h[c] = t1[c] = t2[c] = 0.0;
                const double inC = c == 0 ? x : y;
                if (std::abs (inC) < highPassSilence && std::abs (h[c]) < highPassSilence)
                {
                    // The second quiet sample in a row wipes what is left of the state, which
                    // would otherwise decay through ever smaller numbers.
                    if (++highPassSilent[c] >= 2)
                        t1[c] = t2[c] = 0.0;
                }
                else
                {
                    highPassSilent[c] = 0;
                }
            }
            hp = DoublePair::of (h[0], h[1]);
            s1 = DoublePair::of (t1[0], t1[1]);
            s2 = DoublePair::of (t2[0], t2[1]);
        }

        if constexpr (ramping)
        {
            // Both ends of the blend skip the arithmetic, since in + (hp - in) can round to
            // something other than hp. The last ramping sample thus matches the steady variants.
            if (onAmount == 1.0)
                return hp;
            if (onAmount > 0.0)
                return in + (hp - in) * DoublePair::both (onAmount);
            return in;
        }
        else
        {
            return filtered ? hp : in;
        }
    };

    // The analytic signal's power, the louder channel's in stereo.
    const auto powerOf = [] (DoublePair previousOdd, DoublePair even) OVT_INLINE
    {
        // The odd chain's output is taken one sample late, which completes the 90 degree relation.
        // In mono both lanes carry the same signal, so the left one is enough.
        const DoublePair pairPower = previousOdd * previousOdd + even * even;
        return stereo ? std::max (pairPower.left(), pairPower.right()) : pairPower.left();
    };
    const auto allpass = [&] (StagePair& st, DoublePair c, DoublePair in) OVT_INLINE
    {
        const DoublePair out = (c * (in + st.y2) - st.x2).flushBelow (allpassFloorPair);
        st.x2 = st.x1;
        st.x1 = in;
        st.y2 = st.y1;
        st.y1 = out;
        return out;
    };

    // One sample through the Hilbert pair, the two chains interleaved so their stages overlap.
    const auto detect = [&] (DoublePair d) OVT_INLINE
    {
        // There are as many even stages as odd ones, or one more. Nine coefficients make five and
        // four, so the last pass has no odd stage.
        DoublePair even = d, odd = d;
        for (int j = 0; j < evenStages; ++j)
        {
            even = allpass (stages[2 * j], coeffs[2 * j], even);
            if (j < oddStages)
                odd = allpass (stages[2 * j + 1], coeffs[2 * j + 1], odd);
        }
        // The power must be taken before odd1 is replaced, because it needs the previous sample's
        // odd output.
        const double p = powerOf (odd1, even);
        odd1 = odd;
        return p;
    };

    // Two samples at once: the stages work in z^-2, so sample n + 1 does not wait for sample n
    // (y[n+1] = c (x[n+1] + y[n-1]) - x[n-1]) and each stage is one step per pair.
    const auto allpassTwo = [&] (StagePair& st, DoublePair c, DoublePair& a, DoublePair& b)
                                OVT_INLINE
    {
        // a pairs with the values two samples back in x2 and y2, b with those in x1 and y1. The
        // inputs are stored before a and b are overwritten, and the state ends up as after two
        // allpass calls.
        const DoublePair outA = (c * (a + st.y2) - st.x2).flushBelow (allpassFloorPair);
        const DoublePair outB = (c * (b + st.y1) - st.x1).flushBelow (allpassFloorPair);
        st.x2 = a;
        st.x1 = b;
        st.y2 = outA;
        st.y1 = outB;
        a = outA;
        b = outB;
    };
    const auto detectTwo = [&] (DoublePair dA, DoublePair dB, double& pA, double& pB) OVT_INLINE
    {
        DoublePair evenA = dA, evenB = dB, oddA = dA, oddB = dB;
        for (int j = 0; j < evenStages; ++j)
        {
            allpassTwo (stages[2 * j], coeffs[2 * j], evenA, evenB);
            if (j < oddStages)
                allpassTwo (stages[2 * j + 1], coeffs[2 * j + 1], oddA, oddB);
        }
        // Each power uses the odd output one sample earlier: odd1 from before the pair for A, oddA
        // for B. oddB is carried into the next call.
        pA = powerOf (odd1, evenA);
        pB = powerOf (oddA, evenB);
        odd1 = oddB;
    };

    // Envelope, followers, gain law and events for one sample: the smoothed gain in dB.
    const DoublePair one = DoublePair::both (1.0);
    const DoublePair followerFloorPair = DoublePair::both (followerFloor);
    const DoublePair ratioFloor = DoublePair::both (1.0e-12);
    const DoublePair ratioScale = DoublePair::both (0.6);
    DoublePair fast = DoublePair::of (followers[0], followers[1]);
    DoublePair slow = DoublePair::of (followers[2], followers[3]);

    // Takes the power of sample i and must be called in sample order, because each step builds on
    // the previous one. i itself only locates the event position and the info entry.
    const auto law = [&] (int i, double p) OVT_INLINE
    {
        // 1 ms envelope on the power.
        power = envCoeff * power + envInput * p;
        if (power < powerFloor)
            power = 0.0;
        const double h = std::sqrt (power);

        // Peak followers: rise or fall coefficient by whether the envelope is above them.
        const DoublePair hh = DoublePair::both (h);
        // The comparison uses each follower's old value, so the direction is settled per lane
        // before the update.
        const DoublePair cFast = DoublePair::selectGreater (hh, fast, riseFast, fallFast);
        const DoublePair cSlow = DoublePair::selectGreater (hh, slow, riseSlow, fallSlow);
        fast = ((one - cFast) * hh + cFast * fast).flushBelow (followerFloorPair);
        slow = ((one - cSlow) * hh + cSlow * slow).flushBelow (followerFloorPair);
        // Listening needs the followers only; gain, events and infos stay untouched.
        if constexpr (listening)
            return 0.0;
        // F3 and F4 share one rise coefficient, so a gap between them opens while the level falls,
        // which is what sustainness measures. The ratio floor below turns silence into 0 instead
        // of 0 / 0.
        const double f1 = fast.left(), f2 = fast.right(), f3 = slow.left(), f4 = slow.right();

        // Attackness (F1 over F2) and sustainness (F4 over F3) in one division, each scaled so
        // that a 60 % difference is full.
        const DoublePair ratios =
            DoublePair::of (f1 - f2, f4 - f3) /
            (DoublePair::max (DoublePair::of (f1, f4), ratioFloor) * ratioScale);
        // With f1 = 1 and f2 = 0.7, attackness is 0.3 / 0.6 = 0.5. If the F4 ratio is also 0.5,
        // sustainness is (1 - 0.5) * 0.5 = 0.25, as an attack takes precedence over sustain.
        const double attackness = std::clamp (ratios.left(), 0.0, 1.0);
        const double sustainness = (1.0 - attackness) * std::clamp (ratios.right(), 0.0, 1.0);

        // Continuing that example with the gate open, attackDb 6 and sustainDb 4 give 3 + 1 = 4
        // dB. The gate fades the target to 0 near silence, so background noise is not raised or
        // lowered.
        const double target =
            std::clamp (silenceGate (f4) * (attackness * attackDb + sustainness * sustainDb),
                        -maxGainDb, maxGainDb);
        // Smoothing in dB only approaches a zero target, so a tiny remainder is dropped to let the
        // gain reach exactly 1.
        gainDb = smoothCoeff * gainDb + smoothInput * target;
        if (target == 0.0 && std::abs (gainDb) < settleFloor)
            gainDb = 0.0;

        // sink.index advances only at the end of the run, so the offset i - from completes the
        // absolute sample position.
        const auto e = events.step (attackness, sustainness, h,
                                    sink.base + sink.index + (std::uint64_t) (i - from));
        // Fills all of the entry that comes from the detector; apply adds gainDb to the same entry
        // later.
        auto& info = sink.infos[sink.index + (std::uint64_t) (i - from)];
        info.attack = e.attack;
        info.attackLevelDb = (float) e.attackLevelDb;
        info.sustainStart = e.sustainStart;
        info.sustainLevelDb = (float) e.sustainLevelDb;
        info.sustainSample = e.sustainSample;
        return gainDb;
    };

    // The gain on the audio: mix in the gain domain, then the output gain. The unfiltered,
    // sanitised input is what is heard.
    const auto apply = [&] (int i, double smoothedDb) OVT_INLINE
    {
        // g is the linear gain and reportedDb the figure for the display data. They part ways as
        // soon as mix is involved.
        double g = decibelsToGain (smoothedDb);
        double reportedDb = smoothedDb;
        if constexpr (run == Run::steadyMixed)
        {
            // Blending the gain equals blending dry and shaped audio: g = 2 at mix 0.5 gives 1.5,
            // reported as about 3.5 dB. g stays above 0 because mix is at most 1, so the logarithm
            // is finite.
            g = 1.0 + (g - 1.0) * mix;
            reportedDb = 20.0 * std::log10 (g);
        }
        else if constexpr (ramping)
        {
            if (mix != 1.0)
            {
                g = 1.0 + (g - 1.0) * mix;
                reportedDb = 20.0 * std::log10 (g);
            }
        }
        // Overwrites the input, so the detector must have read this sample before. The output gain
        // comes after the mix and scales the dry share too.
        left[i] = (float) (sanitisedSample (left[i]) * g * gainOut);
        if constexpr (stereo)
            right[i] = (float) (sanitisedSample (right[i]) * g * gainOut);
        sink.infos[sink.index + (std::uint64_t) (i - from)].gainDb =
            (float) (reportedDb + outputDb);
    };

    if constexpr (ramping)
    {
        // The ramps move before the sample is computed, so the first sample of a glide is already
        // one step on.
        for (int i = from; i < to; ++i)
        {
            advanceRamps();
            loadSettings();
            const double x = sanitisedSample (left[i]);
            apply (i, law (i, detect (filter (x, stereo ? sanitisedSample (right[i]) : x))));
        }
    }
    else
    {
        // With settings fixed, each stage runs over a short stretch before the next: the
        // detector front end, the gain law, then the gain on the audio. The long per-sample
        // chains (allpass cascade, followers and smoothing, exp) then overlap across samples
        // instead of waiting on each other.
        constexpr int stretch = 64;
        // Holds the detector powers first and the smoothed gains in dB after the law has run.
        double values[stretch];
        for (int at = from; at < to; at += stretch)
        {
            // The last stretch may be shorter: 130 samples are handled as 64, 64 and 2.
            const int n = std::min (stretch, to - at);
            const auto detectorInput = [&] (int j) OVT_INLINE
            {
                const double x = sanitisedSample (left[at + j]);
                return filter (x, stereo ? sanitisedSample (right[at + j]) : x);
            };
            // Samples go through the Hilbert pair two at a time. The inputs are computed one after
            // the other, since the high-pass needs its previous state.
            int k = 0;
            for (; k + 1 < n; k += 2)
            {
                const DoublePair dA = detectorInput (k);
                const DoublePair dB = detectorInput (k + 1);
                detectTwo (dA, dB, values[k], values[k + 1]);
            }
            // An odd sample left over takes the single-sample path, which leaves the stages in the
            // same form for the next pair.
            if (k < n)
                values[k] = detect (detectorInput (k));
            // Each power is read before its slot receives the gain, so one buffer serves both.
            for (int j = 0; j < n; ++j)
                values[j] = law (at + j, values[j]);
            if constexpr (!listening)
                for (int j = 0; j < n; ++j)
                    apply (at + j, values[j]);
        }
    }
    // Moves the sink on only now, because law and apply address entries relative to from. The next
    // run continues right behind this one.
    if constexpr (!listening)
        sink.index += (std::uint64_t) (to - from);

    // Hands the working copies back to the members, so the next run of whichever variant continues
    // from this point.
    highPassS1 = s1;
    highPassS2 = s2;
    delayedOdd = odd1;
    envelopePower = power;
    followers[0] = fast.left();
    followers[1] = fast.right();
    followers[2] = slow.left();
    followers[3] = slow.right();
    smoothedGainDb = gainDb;
}

// process is inline in the header, so that the processor's block does not pay a call for it.
template void TransientEngine::processRun<true, TransientEngine::Run::ramping> (float*, float*, int,
                                                                                int, SampleSink&);
// The template body is in this source file, so callers elsewhere link against the instantiations
// listed here. A new Run value needs both its stereo and its mono entry.
template void TransientEngine::processRun<false, TransientEngine::Run::ramping> (float*, float*,
                                                                                 int, int,
                                                                                 SampleSink&);
template void TransientEngine::processRun<true, TransientEngine::Run::steady> (float*, float*, int,
                                                                               int, SampleSink&);
template void TransientEngine::processRun<false, TransientEngine::Run::steady> (float*, float*, int,
                                                                                int, SampleSink&);
template void TransientEngine::processRun<true, TransientEngine::Run::steadyMixed> (float*, float*,
                                                                                    int, int,
                                                                                    SampleSink&);
template void TransientEngine::processRun<false, TransientEngine::Run::steadyMixed> (float*, float*,
                                                                                     int, int,
                                                                                     SampleSink&);
template void TransientEngine::processRun<true, TransientEngine::Run::listening> (float*, float*,
                                                                                  int, int,
                                                                                  SampleSink&);
template void TransientEngine::processRun<false, TransientEngine::Run::listening> (float*, float*,
                                                                                   int, int,
                                                                                   SampleSink&);

} // namespace ovt
