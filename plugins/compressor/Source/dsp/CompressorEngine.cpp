// Engine set-up and control rate: settings, preparation, reset, the coefficient update every 16
// samples, slot loading and the character crossfade, and the block loop. The per-sample kernels
// are in CompressorKernels.cpp.

#include "CompressorEngine.h"

#include "Characters.h"
#include "CompressorSteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovc
{
namespace
{
// Must run before std::clamp in setSettings: a NaN compares false with both bounds and would pass
// through the clamp unchanged. An infinity also becomes the fallback, not the nearer bound.
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

double msToSeconds (double ms) noexcept
{
    return ms * 0.001;
}
} // namespace

CompressorEngine::CompressorEngine() noexcept
{
    // Gives every coefficient, table and slot a valid state, so the engine can be used before the
    // host announces its own rate.
    prepare (48000.0);
}

//==============================================================================
void CompressorEngine::setSettings (const EngineSettings& in) noexcept
{
    // The processor hands its record over every block; the same one again sanitises the same.
    if (haveRequest && in == lastRequest)
        return;
    // Keeps the raw request, not the sanitised result, because the test above compares it with the
    // next raw record.
    lastRequest = in;
    haveRequest = true;

    EngineSettings s = in;
    // An index outside 0 to 4 falls back to 0 instead of the nearest end, since neighbouring
    // numbers do not mean similar characters.
    if (s.character < 0 || s.character > 4)
        s.character = 0;
    if (s.legacySource < 0 || s.legacySource > 4)
        s.legacySource = 0;
    s.thresholdDb = std::clamp (finiteOr (s.thresholdDb, -18.0f), -60.0f, 0.0f);
    s.ratio = std::clamp (finiteOr (s.ratio, 4.0f), 1.0f, 100.0f);
    s.attackMs = std::clamp (finiteOr (s.attackMs, 10.0f), 0.02f, 200.0f);
    s.releaseMs = std::clamp (finiteOr (s.releaseMs, 100.0f), 5.0f, 2000.0f);
    s.kneeDb = std::clamp (finiteOr (s.kneeDb, 6.0f), 0.0f, 24.0f);
    s.makeupDb = std::clamp (finiteOr (s.makeupDb, 0.0f), -12.0f, 24.0f);
    s.hpfHz = std::clamp (finiteOr (s.hpfHz, 80.0f), 20.0f, 300.0f);
    s.colour = std::clamp (finiteOr (s.colour, 0.0f), 0.0f, 1.0f);
    // The processor's own fields stay as they were.
    s.mix = settings.mix;
    s.inputGainDb = settings.inputGainDb;
    s.outputGainDb = settings.outputGainDb;
    s.bypass = settings.bypass;
    // Nothing is recalculated here. The next updateCoefficients picks the values up, including a
    // changed character, and reset() reads them directly.
    settings = s;
}

//==============================================================================
void CompressorEngine::prepare (double sampleRate) noexcept
{
    // Has to come first: the coefficients, fade lengths and tables below are all derived from fs.
    fs = engineSampleRate (sampleRate);

    smoothCoeff = timeCoefficient (fs, 0.010);
    // One step with the 16th power equals 16 single-sample steps towards a constant target, so
    // controls moved once per update keep the same 10 ms time constant.
    smoothCoeff16 = std::pow (smoothCoeff, 16.0);
    crestHoldCoeff = timeCoefficient (fs, 0.050);
    crestSmoothCoeff = timeCoefficient (fs, 0.200);
    meanSquareCoeff = timeCoefficient (fs, 0.005);
    colourGrCoeff = timeCoefficient (fs, 0.020);
    optoAttackCoeff = timeCoefficient (fs, 0.010);
    vcaFastReleaseCoeff = timeCoefficient (fs, 0.100);
    vcaSlowReleaseCoeff = timeCoefficient (fs, 1.2);
    // The Opto memory moves once per coefficient update.
    optoChargeCoeff = timeCoefficient (fs / kUpdateInterval, 0.5);
    // The rate passed in is updates per second, 3000 at 48 kHz, which keeps the 5 s in real time.
    optoDischargeCoeff = timeCoefficient (fs / kUpdateInterval, 5.0);
    colourAmountCoeff = timeCoefficient (fs, 0.010);
    for (int i = 0; i < kUpdateInterval; ++i)
    {
        // Entry i holds power i + 1, so the last entry, smoothPowers[15], equals smoothCoeff16.
        smoothPowers[i] = std::pow (smoothCoeff, i + 1.0);
        colourPowers[i] = std::pow (colourAmountCoeff, i + 1.0);
    }

    // The tables and the colour calibration must exist before the closing reset(), because
    // initSlot reads optoTables and updateColourCoefficients reads colourEven and colourOdd.
    limit.build();
    optoTables.build (fs);
    calibrateColour();

    // 720 samples at 48 kHz. The minimum of 1 matters because process limits a span to the samples
    // left in the fade, and a zero length would ask for an empty span.
    crossfadeLength = std::max (1, static_cast<int> (std::lround (0.015 * fs)));
    qualityFadeLength = std::max (1, static_cast<int> (std::lround (0.01 * fs)));
    qualityFadeState = 0;
    qualityFadeCounter = 0;

    design2.design();
    design4.design();
    dcCoeff = static_cast<float> (std::exp (-2.0 * std::numbers::pi * 5.0 / fs));
    // Empties the filters of both oversampled qualities. The clearing inside initSlot covers just
    // the active one.
    for (auto& slot : slots)
        clearColour (slot, true);

    reset();
}

void CompressorEngine::reset() noexcept
{
    std::fill (std::begin (hpfIn), std::end (hpfIn), 0.0f);
    std::fill (std::begin (hpfOut), std::end (hpfOut), 0.0f);
    meanSquare = 0.0;
    meanSquareDb = -120.0;
    crestHold = crestMeanSquare = 0.0;
    crestDb = 9.0;
    releaseScale = 1.0;

    lastGainReduction.store (0.0f, relaxed);
    blockMaxGainReduction.store (0.0f, relaxed);
    publishedReleaseScale.store (1.0f, relaxed);
    nonFiniteTotal = 0;
    nonFiniteCount.store (0, relaxed);
    gainReductionPair.store (kGainReductionSentinel.pack(), std::memory_order_release);

    for (auto& ring : wetRing)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    for (auto& ring : dryRing)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    wetCounter = dryCounter = 0;

    // -1 means no crossfade is running; from 0 upwards the counter is the position within the
    // fade.
    crossfadeCounter = -1;
    activeSlot = 0;
    initSlot (slots[0], settings.character);
    initSlot (slots[1], settings.character);

    activeQuality = requestedQuality;
    qualityFadeState = 0;
    qualityFadeCounter = 0;

    // The amount starts at its target, so colour is at full strength at once after a reset. The
    // smoothed controls below likewise jump to their settings instead of gliding from old values.
    colourTarget = slots[0].profile.active ? settings.colour : 0.0;
    colourAmount = colourTarget;
    threshold = settings.thresholdDb;
    ratio = settings.ratio;
    knee = settings.kneeDb;
    makeup = settings.makeupDb;
    hpfBlend = settings.hpfOn ? 1.0 : 0.0;
    firstSample = true;
    optoFresh = true;

    // The initSlot calls above ran with the modernAttackCoeff, lnRelease and threshold from before
    // the reset. This forced pass recomputes the active slot from the current ones, so it has to
    // stay last.
    updateCoefficients (true);
}

//==============================================================================
void CompressorEngine::calibrateColour() noexcept
{
    constexpr double twoDb = 6.020599913;  // 20 log10 2
    constexpr double fourDb = 12.04119983; // 20 log10 4
    // The FET's colour is driven by its threshold: the reference timing of the calibration.
    CharacterTiming fetTiming;
    fetTiming.attackMs = 0.8;
    fetTiming.releaseMs = 100.0;
    fetTiming.ratio = 4.0;
    fetTiming.kneeDb = 3.0;

    // kModern needs no row of its own: updateSlotCoefficients returns before the colour stage for
    // that character.
    for (int j = kVcaBus; j <= kTube; ++j)
    {
        const CharacterProfile p = characterProfile (j);
        for (int k = 0; k < 4; ++k)
        {
            const double c = calibrationOffsetsDb[(size_t) k];
            // The level of a -18 dB signal after c dB of gain reduction; with c = 6 it is -24 dB.
            double level = -18.0 - c;
            if (j == kFet)
            {
                // The threshold that compresses -18 dB by c.
                double lo = -78.0, hi = -16.5, g = 0.5 * (lo + hi);
                // Bisection that relies on the gain reduction falling as the threshold rises: too
                // much reduction means g is too low, so lo moves up. It starts at -47.25 dB, and
                // 60 halvings of the 61.5 dB range exhaust the precision of a double.
                for (int i = 0; i < 60; ++i)
                {
                    g = 0.5 * (lo + hi);
                    if (c < staticGainReductionDb (kFet, fetTiming, -18.0, g))
                        lo = g;
                    else
                        hi = g;
                }
                // The first bracket is the drive that updateColourCoefficients applies for this
                // threshold, the second the compressed level. With g = -30 and c = 6 the colour
                // stage sees 12 - 24 = -12 dB.
                level = (-18.0 - g) + (-18.0 - c);
            }
            // A squared sine of amplitude A has a second harmonic A/2 relative to the fundamental,
            // a cubed one a third harmonic of A²/4. Adding 6.02 dB less the level, or 12.04 dB
            // less twice the level, undoes that. A -60 dB even target at -24 dB gives -60 + 6.02 +
            // 24 = -29.98 dB.
            colourEven[j][k] = p.evenDb[k] + p.evenTrimDb[k] + twoDb - level;
            colourOdd[j][k] = p.oddDb[k] + p.oddTrimDb[k] + fourDb - 2.0 * level;
        }
    }
}

void CompressorEngine::clearColour (Slot& slot, bool allQualities) noexcept
{
    for (int c = 0; c < kMaxChannels; ++c)
    {
        // At quality 0 with allQualities false neither filter is touched, and just the dcIn and
        // dcOut state is cleared.
        if (allQualities || activeQuality == 1)
            slot.fir2[c].clear();
        if (allQualities || activeQuality == 2)
            slot.fir4[c].clear();
        slot.dcIn[c] = slot.dcOut[c] = 0.0f;
    }
}

//==============================================================================
void CompressorEngine::updateCoefficients (bool forced) noexcept
{
    // Times are smoothed as logarithms so that a change glides by equal ratios: halfway from 1 ms
    // to 100 ms is 10 ms. The logarithm needs positive times, which the lower clamps in
    // setSettings provide.
    const double lnA = std::log (static_cast<double> (settings.attackMs));
    const double lnR = std::log (static_cast<double> (settings.releaseMs));
    if (forced)
    {
        lnAttack = lnA;
        lnRelease = lnR;
        hpfFreq = settings.hpfHz;
    }
    else
    {
        const double a = smoothCoeff16, b = 1.0 - smoothCoeff16;
        lnAttack = a * lnAttack + b * lnA;
        lnRelease = a * lnRelease + b * lnR;
        hpfFreq = a * hpfFreq + b * settings.hpfHz;
    }
    hpfCoeff = static_cast<float> (std::exp (-2.0 * std::numbers::pi * hpfFreq / fs));
    // This and releaseScale must be current before the slots are updated below, since a kModern
    // slot reads both.
    modernAttackCoeff = timeCoefficient (fs, msToSeconds (std::exp (lnAttack)));
    releaseScale = settings.autoTC ? autoReleaseScale (crestDb) : 1.0;

    // Remembers a slot that was loaded in this pass. Loading already runs its forced update, and a
    // second one would, for kOpto, advance the memory an extra step.
    const Slot* loaded = nullptr;
    // A character chosen while a crossfade is running waits: the test fails until crossfadeCounter
    // is negative again, and a later update then compares the settings with the slot active by
    // that time.
    if (settings.character != slots[activeSlot].character && crossfadeCounter < 0)
    {
        if (forced)
        {
            initSlot (slots[activeSlot], settings.character);
            loaded = &slots[activeSlot];
        }
        else
        {
            startCrossfade (settings.character);
            // startCrossfade leaves activeSlot alone, so the incoming character sits in the other
            // slot for the length of the fade.
            loaded = &slots[1 - activeSlot];
        }
    }

    if (loaded != &slots[activeSlot])
        updateSlotCoefficients (slots[activeSlot], forced);
    if (crossfadeCounter >= 0 && loaded != &slots[1 - activeSlot])
        updateSlotCoefficients (slots[1 - activeSlot], forced);
}

void CompressorEngine::updateSlotCoefficients (Slot& slot, bool forced) noexcept
{
    if (slot.character == kModern)
    {
        slot.attackCoeff = modernAttackCoeff;
        // The scale multiplies the time after the glide, so it acts without the 10 ms smoothing:
        // 100 ms at a scale of 0.5 is 50 ms straight away.
        slot.releaseCoeff = timeCoefficient (fs, msToSeconds (std::exp (lnRelease)) * releaseScale);
        slot.targetRatio = settings.ratio;
        slot.targetKnee = settings.kneeDb;
        slot.autoRelease = settings.autoTC;
        slot.limitCurve = false;
        return;
    }

    const CharacterTiming t = characterTiming (slot.character, settings);
    slot.targetRatio = t.ratio;
    slot.targetKnee = t.kneeDb;
    slot.autoRelease = t.autoRelease;
    slot.limitCurve = t.limitCurve;

    // The floor of 0.001 ms keeps the logarithm finite. A time of 0 would give minus infinity, and
    // the glide below could never leave it.
    const double lnA = std::log (std::max (t.attackMs, 0.001));
    const double lnR = std::log (std::max (t.releaseMs, 0.001));
    // A freshly loaded slot takes its times directly, because gliding would start from those of
    // the character that used the slot before.
    if (forced || !slot.timesSet)
    {
        slot.lnAttack = lnA;
        slot.lnRelease = lnR;
        slot.timesSet = true;
    }
    else
    {
        const double a = smoothCoeff16, b = 1.0 - smoothCoeff16;
        slot.lnAttack = a * slot.lnAttack + b * lnA;
        slot.lnRelease = a * slot.lnRelease + b * lnR;
    }
    const double attack = msToSeconds (std::exp (slot.lnAttack));
    const double release = msToSeconds (std::exp (slot.lnRelease));

    switch (slot.character)
    {
        case kVcaBus:
            slot.attackCoeff = timeCoefficient (fs, attack);
            if (slot.autoRelease)
            {
                // With auto release the release setting has no influence here: the fast envelope
                // uses 100 ms and the slow one 1.2 s. The slow attack is at least 0.5 s, as attack
                // is in seconds at this point.
                slot.releaseCoeff = vcaFastReleaseCoeff;
                slot.slowAttackCoeff = timeCoefficient (fs, std::max (attack, 0.5));
                slot.slowReleaseCoeff = vcaSlowReleaseCoeff;
            }
            else
            {
                slot.releaseCoeff = timeCoefficient (fs, release);
            }
            break;
        case kFet:
            // The attack is never shorter than one sample period. At 48 kHz that is about 0.0208
            // ms, so an attack of 0.02 ms is raised to it.
            slot.attackCoeff = timeCoefficient (fs, std::max (attack, 1.0 / fs));
            slot.releaseCoeff = timeCoefficient (fs, release);
            break;
        case kOpto:
            // The attack is a fixed 10 ms. A forced pass leaves the release pair as the loading
            // code set it, from entry 0 of the tables, and does not move the memory.
            slot.attackCoeff = optoAttackCoeff;
            if (!forced)
                updateOptoRelease (slot);
            break;
        default:
            slot.attackCoeff = timeCoefficient (fs, attack);
            slot.releaseCoeff = timeCoefficient (fs, release);
            break;
    }

    if (slot.profile.active)
        updateColourCoefficients (slot);
}

void CompressorEngine::updateOptoRelease (Slot& slot) noexcept
{
    // Memory: charges towards the gain reduction (full at 10 dB) in 0.5 s, discharges in 5 s.
    const double target = std::min (std::max (slot.lastTarget, 0.0) / 10.0, 1.0);
    // The direction picks the speed: 6 dB of reduction is a target of 0.6, so a memory of 0.2
    // rises at the 0.5 s rate while one of 0.8 sinks at the 5 s rate.
    const double r = slot.optoMemory < target ? optoChargeCoeff : optoDischargeCoeff;
    slot.optoMemory = (1.0 - r) * target + r * slot.optoMemory;
    // Ends the exponential decay at exactly zero, before it can reach denormal numbers.
    if (slot.optoMemory < 1e-12)
        slot.optoMemory = 0.0;

    // The release times are chosen once, where the target starts to fall (0.1 dB hysteresis).
    const double l = slot.lastTarget;
    if (!slot.optoReleasing)
    {
        // Follows the highest target until it drops by more than 0.1 dB. From a peak of 6 dB, 5.95
        // changes nothing, while 5.85 starts a release and reads both coefficients for the memory
        // as updated just above. They then hold until another release begins.
        slot.optoPeak = std::max (slot.optoPeak, l);
        if (l < slot.optoPeak - 0.1)
        {
            slot.optoReleasing = true;
            slot.optoValley = l;
            const auto c = optoTables.at (slot.optoMemory);
            slot.releaseCoeff = c.fast;
            slot.slowReleaseCoeff = c.slow;
        }
    }
    else
    {
        slot.optoValley = std::min (slot.optoValley, l);
        if (l > slot.optoValley + 0.1)
        {
            slot.optoReleasing = false;
            // The peak restarts at the present target. If the old peak of 6 dB were kept, a rise
            // from 3 to 3.15 dB would count as a new release at the next update.
            slot.optoPeak = l;
        }
    }
}

void CompressorEngine::updateColourCoefficients (Slot& slot) noexcept
{
    static constexpr double points[4] = {0.0, 3.0, 6.0, 10.0};
    const double g = std::clamp (slot.colourGainReduction, 0.0, 20.0);
    const int seg = g < 3.0 ? 0 : (g < 6.0 ? 1 : 2); // the last segment extends to 20 dB
    // Position within the segment, interpolated in dB: 8 dB gives segment 2 and f = 0.5. Beyond 10
    // dB f exceeds 1 and the last slope continues, up to f = 3.5 at 20 dB.
    const double f = (g - points[seg]) / (points[seg + 1] - points[seg]);
    const double* even = colourEven[slot.character];
    const double* odd = colourOdd[slot.character];
    const double evenDb = even[seg] + f * (even[seg + 1] - even[seg]);
    const double oddDb = odd[seg] + f * (odd[seg + 1] - odd[seg]);
    slot.even = static_cast<float> (2.0 * std::pow (10.0, evenDb / 20.0));
    slot.odd = static_cast<float> (2.0 * std::pow (10.0, oddDb / 20.0));
    // The FET's threshold drives a fixed colour stage, compensated after it.
    const double drive = slot.character == kFet ? std::pow (10.0, (-18.0 - threshold) / 20.0) : 1.0;
    // With the smoothed threshold at -30 dB the drive is 12 dB, a factor of about 3.98, and the
    // inverse about 0.251. The -18 dB reference is shared with calibrateColour, so the two have to
    // change together.
    slot.drive = static_cast<float> (drive);
    slot.inverseDrive = static_cast<float> (1.0 / drive);
}

// Loads a character with no history, for reset() and forced updates. A change during playback goes
// through startCrossfade, which carries the gain state over.
void CompressorEngine::initSlot (Slot& slot, int character) noexcept
{
    slot.character = character;
    slot.profile = characterProfile (character);
    slot.gainReduction = slot.fastEnv = slot.slowEnv = slot.lastTarget = 0.0;
    slot.optoMemory = slot.optoPeak = slot.optoValley = 0.0;
    slot.optoReleasing = false;
    slot.colourGainReduction = 0.0;
    slot.timesSet = false;
    // Set before the forced update below, which overwrites these for other characters as needed
    // but leaves them in place for kOpto.
    slot.releaseCoeff = optoTables.fast[0];
    slot.slowReleaseCoeff = optoTables.slow[0];
    updateSlotCoefficients (slot, true);
    // Valid just after updateSlotCoefficients, which fills in the targets; copying them skips the
    // glide.
    slot.ratio = slot.targetRatio;
    slot.knee = slot.targetKnee;

    // Unity here means no gain reduction, not a factor of 1: the delayed gains start at the makeup
    // gain, about 1.995 for 6 dB.
    const auto unity = static_cast<float> (std::pow (10.0, settings.makeupDb / 20.0));
    std::fill (std::begin (slot.gainRing), std::end (slot.gainRing), unity);
    slot.gainIndex = 0;
    slot.colourWasActive = false;
    clearColour (slot, false);
    if (character == kOpto)
        optoFresh = true;
}

void CompressorEngine::startCrossfade (int character) noexcept
{
    const Slot& from = slots[activeSlot];
    Slot& to = slots[1 - activeSlot];

    to.character = character;
    to.profile = characterProfile (character);
    // The incoming slot starts where the active one is, so the gain does not jump.
    to.gainReduction = to.fastEnv = to.slowEnv = to.lastTarget = from.gainReduction;
    to.colourGainReduction = from.colourGainReduction;
    // The gains still in the delay belong to audio not yet output, so the new slot needs them too.
    // The index must be copied with the ring, or the gains would come out at the wrong samples.
    std::copy (std::begin (from.gainRing), std::end (from.gainRing), std::begin (to.gainRing));
    to.gainIndex = from.gainIndex;
    to.releaseCoeff = from.releaseCoeff;
    to.optoMemory = to.optoPeak = to.optoValley = 0.0;
    to.optoReleasing = false;

    to.timesSet = false;
    if (character == kOpto)
    {
        to.releaseCoeff = optoTables.fast[0];
        to.slowReleaseCoeff = optoTables.slow[0];
        optoFresh = true;
    }
    to.colourWasActive = false;
    clearColour (to, false);
    updateSlotCoefficients (to, true);
    to.ratio = to.targetRatio;
    to.knee = to.targetKnee;

    // From here on updateCoefficients keeps both slots up to date and process cuts its spans at
    // the end of the fade.
    crossfadeCounter = 0;
}

//==============================================================================
void CompressorEngine::delayDry (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const int nch = std::clamp (numChannels, 0, kMaxChannels);
    for (int c = 0; c < nch; ++c)
    {
        float* x = channels[c];
        float* ring = dryRing[c];
        std::uint32_t w = dryCounter;
        for (int i = 0; i < numSamples; ++i, ++w)
        {
            // Stores the new sample before overwriting it in place with the one from 32 samples
            // earlier. The counter may overflow freely, because 64 divides 2^32 and the masked
            // index stays continuous.
            ring[w & 63u] = x[i];
            x[i] = ring[(w - kLatencySamples) & 63u];
        }
    }
    // Advanced once, after all channels have started from the same position. splitInput uses the
    // same ring and counter, so a block may go through just one of the two.
    dryCounter += static_cast<std::uint32_t> (numSamples);
}

float CompressorEngine::splitInput (float* const* channels, float* const* dry, int numChannels,
                                    int numSamples, float gain) noexcept
{
    if (numSamples <= 0)
        return 0.0f;
    const int nch = std::clamp (numChannels, 0, kMaxChannels);
    // Written as a negated comparison so that a NaN gain counts as gained and is multiplied in,
    // not treated as unity.
    const bool gained = !(std::fabs (gain - 1.0f) < 1e-6f);
    float peak = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    const __m128 g = _mm_set1_ps (gain);
    __m128 peaks = _mm_setzero_ps();
#endif

    // In runs that neither ring index wraps inside, all channels in each run, so a run's split is
    // worked out once; the two indices are 32 apart, so a run is at most 32 long and its read and
    // written parts never overlap.
    std::uint32_t w = dryCounter;
    for (int i = 0; i < numSamples;)
    {
        const auto at = static_cast<int> (w & 63u);
        const auto from = static_cast<int> ((w - kLatencySamples) & 63u);
        // With the write index at 40 the read index is 8, so the run ends after 24 samples, where
        // the write index wraps. At 0 and 32 it can be the full 32.
        const int run = std::min (numSamples - i, 64 - std::max (at, from));
        for (int c = 0; c < nch; ++c)
        {
            float* in = dryRing[c] + at;
            const float* out = dryRing[c] + from;
            float* xr = channels[c] + i;
            float* dr = dry[c] + i;
            int k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= run; k += 4)
            {
                const __m128 v = _mm_loadu_ps (xr + k);
                // max (|x|, peak) is peak when |x| is NaN.
                peaks = _mm_max_ps (_mm_and_ps (v, magnitude), peaks);
                // Exponent bits all set: infinity or NaN, delayed as 0.
                const __m128i e = _mm_and_si128 (_mm_castps_si128 (v), exponent);
                const __m128 bad = _mm_castsi128_ps (_mm_cmpeq_epi32 (e, exponent));
                _mm_storeu_ps (dr + k, _mm_loadu_ps (out + k));
                // Stores the sample as it was before the gain, with non-finite lanes cleared. The
                // in-place signal is not cleared and carries such a sample on.
                _mm_storeu_ps (in + k, _mm_andnot_ps (bad, v));
                if (gained)
                    _mm_storeu_ps (xr + k, _mm_mul_ps (v, g));
            }
#endif
            // Takes the one to three samples left over from the vector loop, or the whole run
            // without SSE2, by the same rules: a NaN fails the comparison and leaves the peak
            // alone.
            for (; k < run; ++k)
            {
                const float v = xr[k];
                const float m = std::fabs (v);
                peak = peak < m ? m : peak;
                const bool bad = (std::bit_cast<std::uint32_t> (v) & 0x7f800000u) == 0x7f800000u;
                dr[k] = out[k];
                in[k] = bad ? 0.0f : v;
                if (gained)
                    xr[k] = v * gain;
            }
        }
        i += run;
        w += static_cast<std::uint32_t> (run);
    }
    dryCounter += static_cast<std::uint32_t> (numSamples);
#if defined(__SSE2__)
    // The lanes' largest in two steps; no lane is NaN, so the order does not matter.
    peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
    peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, 1));
    const float l = _mm_cvtss_f32 (peaks);
    peak = peak < l ? l : peak;
#endif
    return peak;
}

void CompressorEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const int nch = std::clamp (numChannels, 0, kMaxChannels);

    // A fade in progress is not restarted. fadeQuality holds the request it began with, and a
    // different one made meanwhile is picked up by a later block once the state is back at 0.
    if (requestedQuality != activeQuality && qualityFadeState == 0)
    {
        qualityFadeState = 1;
        qualityFadeCounter = 0;
        fadeQuality = requestedQuality;
    }

    // Opposite extremes, so that the first value replaces both. The early return for empty blocks
    // keeps them from being published.
    blockMin = 1e300;
    blockMax = -1e300;
    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min (kChunkSamples, numSamples - done);
        for (int i = 0; i < chunk;)
        {
            // The phase continues across blocks, so updates stay 16 samples apart whatever the
            // block size: after a first block of 100 samples the next one starts at phase 4 with a
            // span of at most 12.
            const int phase = static_cast<int> (sampleCounter % kUpdateInterval);
            if (phase == 0)
                updateCoefficients (false);

            // A span keeps the slots, the character kernels and the quality fixed.
            int count = std::min (chunk - i, kUpdateInterval - phase);
            // At 44.1 kHz the crossfade lasts 662 samples, which is 41 full intervals and a final
            // span of 6.
            if (crossfadeCounter >= 0)
                count = std::min (count, crossfadeLength - crossfadeCounter);
            // Just the fade-out is cut to its exact end, because the quality may change there and
            // has to be constant within a span.
            if (qualityFadeState == 1)
                count = std::min (count, qualityFadeLength - qualityFadeCounter);

            runSpan (channels, nch, done + i, count, chunkRecords + i);
            i += count;
        }
        // Records are gathered over the spans of a chunk and pushed together; a chunk is at most
        // 128 samples, the size of chunkRecords.
        if (levelRing != nullptr)
            levelRing->push (chunkRecords, static_cast<std::uint64_t> (chunk));
        done += chunk;
    }

    lastGainReduction.store (static_cast<float> (lastReported), relaxed);
    blockMaxGainReduction.store (static_cast<float> (blockMax), relaxed);
    publishedReleaseScale.store (static_cast<float> (releaseScale), relaxed);
    nonFiniteCount.store (nonFiniteTotal, relaxed);

    const GainReductionPair block{static_cast<float> (blockMin), static_cast<float> (blockMax)};
    auto current = gainReductionPair.load (relaxed);
    // Widens the waiting range by this block's: 1 to 4 dB merged with 2 to 6 dB becomes 1 to 6 dB.
    // A failed exchange reloads current, so the next attempt merges with what is there now, such
    // as the sentinel after a take.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto seen = GainReductionPair::unpack (current);
        const GainReductionPair merged{std::min (seen.minimumDb, block.minimumDb),
                                       std::max (seen.maximumDb, block.maximumDb)};
        // Already inside the range waiting for the editor (a taker meanwhile took a range that
        // holds this block's too): no locked write.
        if (merged.pack() == current)
            return;
        if (gainReductionPair.compare_exchange_weak (current, merged.pack(),
                                                     std::memory_order_release, relaxed))
            return;
    }
    // After four failed attempts this block's range replaces whatever is waiting, which bounds the
    // work on the audio thread.
    gainReductionPair.store (block.pack(), std::memory_order_release);
}
} // namespace ovc
