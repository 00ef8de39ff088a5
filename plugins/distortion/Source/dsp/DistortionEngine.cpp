#include "DistortionEngine.h"

#include <algorithm>
#include <cmath>

namespace ovx
{

double driveDbForGain (int mode, double gain) noexcept
{
    const double g = std::clamp (gain, 0.0, 1.0);
    switch (mode)
    {
        case black:
            return 6.0 + 36.0 * g;
        case red:
        case pink:
            return 12.0 + 36.0 * g;
        default:
            return 36.0 * g;
    }
}

int oversamplingFactorFor (int mode, int quality, double sampleRate) noexcept
{
    const int q = std::clamp (quality, 0, 2);
    int f = (mode == black ? 2 : 4) << q;
    if (q == 2 && (mode == green || mode == black))
        f = mode == green ? 32 : 16;
    if (sampleRate > 100000.0)
        f /= 4;
    else if (sampleRate > 50000.0)
        f /= 2;
    if (q == 2 && mode == pink && f * sampleRate < 767999.0)
        f *= 2;
    return std::max (f, 1);
}

//==============================================================================
DistortionEngine::DistortionEngine()
{
    prepare (sampleRate, maxChannels, maxFactor);
}

void DistortionEngine::prepare (double rate, int channels, int factor)
{
    sampleRate = rate;
    maxChannels = std::max (1, channels);
    maxFactor = std::clamp (factor, 1, 1 << maxStages);
    designOversamplingPlans (plans, maxFactor);
    for (auto& slot : slots)
        allocateSlot (slot, plans, maxFactor);
    dry.assign ((size_t) latencySamples, Pair::zero());
    dryPosition = 0;
    prepared = false;
}

void DistortionEngine::setSettings (const Settings& in) noexcept
{
    // The processor hands its settings over every block; a mode change already runs or is not due.
    if (prepared && in == lastRequest)
        return;
    lastRequest = in;

    const Settings defaults;
    const auto sane = [] (double v, double fallback, double lo, double hi)
    { return std::clamp (std::isfinite (v) ? v : fallback, lo, hi); };

    settings.mode = in.mode >= green && in.mode <= pink ? in.mode : green;
    settings.gain = sane (in.gain, defaults.gain, 0.0, 1.0);
    settings.tone = sane (in.tone, defaults.tone, 0.0, 1.0);
    settings.lowCut = sane (in.lowCut, defaults.lowCut, 80.0, 200.0);
    settings.mix = sane (in.mix, defaults.mix, 0.0, 1.0);
    settings.level = sane (in.level, defaults.level, -24.0, 12.0);
    settings.quality = std::clamp (in.quality, 0, 2);

    gain.target = settings.gain;
    tone.target = settings.tone;
    lowCut.target = settings.lowCut;
    mix.target = settings.mix;
    level.target = settings.level;

    if (!prepared)
    {
        smoothing = 1.0 - std::exp (-1.0 / (0.02 * sampleRate));
        crossfadeLength = std::max (1, (int) std::lround (0.02 * sampleRate));
        gate = GateCoefficients::forRate (sampleRate);
        prepared = true;
        reset();
        return;
    }
    startModeChange();
}

void DistortionEngine::configure (ModeSlot& slot, int mode, int factor) noexcept
{
    configureSlot (slot, mode, factor, sampleRate, plans, maxFactor);
}

int DistortionEngine::targetFactor() const noexcept
{
    return std::min (oversamplingFactorFor (settings.mode, settings.quality, sampleRate),
                     maxFactor);
}

void DistortionEngine::reset() noexcept
{
    crossfading = false;
    countdown = 0;
    position = 0;
    active = 0;
    touched = {true, true};
    configure (slots[0], settings.mode, targetFactor());
    clearSlot (slots[0]);
    std::fill (dry.begin(), dry.end(), Pair::zero());
    dryPosition = 0;
    for (auto* s : {&gain, &tone, &lowCut, &mix, &level})
        s->value = s->target;
    updateCoefficients (slots[0], tone.value, lowCut.value, false);
}

void DistortionEngine::startModeChange() noexcept
{
    const int factor = targetFactor();
    auto& from = slots[(size_t) active];
    auto& to = slots[(size_t) (1 - active)];
    if (crossfading)
    {
        // Once mixing, a change waits for the swap. During the pre-roll a new request is worked
        // out afresh, but the one already running is left alone: the processor hands the same
        // settings over every block, and blocks shorter than the pre-roll must not restart it.
        if (countdown == 0 || (settings.mode == to.mode && factor == to.factor))
            return;
        crossfading = false;
        countdown = 0;
    }

    if (settings.mode == from.mode && factor == from.factor)
        return;

    const bool sameMode = settings.mode == from.mode;
    touched[(size_t) (1 - active)] = true;
    if (!sameMode)
        clearSlot (to);
    configure (to, settings.mode, factor);

    // Same input history; the new slot's stage rings are refilled from its newest windows.
    to.interpolator.history.copyFrom (from.interpolator.history);
    to.interpolator.clearStages();
    for (int k = primingWindows - 1; k >= 0; --k)
        to.interpolator.run (to.interpolator.history.window() + k, to.block.data());

    to.lowCut.s1 = from.lowCut.s1;
    to.lowCut.s2 = from.lowCut.s2;
    if (sameMode)
    {
        // Only the factor moves: both chains then carry nearly the same signal.
        to.post.s1 = from.post.s1;
        to.post.s2 = from.post.s2;
        to.mid.s1 = from.mid.s1;
        to.mid.s2 = from.mid.s2;
        to.preA.s = from.preA.s;
        to.preB.s = from.preB.s;
        to.dcBlocker.s = from.dcBlocker.s;
        to.shelf.s = from.shelf.s;
        to.s1.copyStateFrom (from.s1);
        to.s2.copyStateFrom (from.s2);
        to.gate = from.gate;
    }

    updateCoefficients (to, tone.value, lowCut.value, true);
    crossfading = true;
    countdown = preRollSamples;
    position = 0;
}

//==============================================================================
void DistortionEngine::setDrives (ModeSlot& slot, const double* gains, int count,
                                  double* drives) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const double dB = driveDbForGain (slot.mode, gains[j]);
        if (dB != slot.driveDb)
        {
            slot.driveDb = dB;
            slot.drive = std::pow (10.0, dB / 20.0);
        }
        drives[j] = slot.drive;
    }
}

void DistortionEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (!prepared || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    const bool stereo = std::min (numChannels, maxChannels) >= 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;

    // Runs of samples that share one coefficient tick: a run starts at a tick (or where the last
    // one left off) and stops before the next one, and at the end of a crossfade. With tone and
    // low cut settled and the coefficients made for them, every tick of this call would leave
    // them as they are: the runs then follow the block (a block of 8 k samples is k runs, not
    // k + 1) and the counter only keeps its phase for the next glide.
    const bool ticksIdle = !crossfading && tone.value == tone.target &&
                           lowCut.value == lowCut.target &&
                           coefficientsCurrent (slots[(size_t) active], tone.value, lowCut.value);
    for (int done = 0; done < numSamples;)
    {
        bool update = false;
        int count = std::min (numSamples - done, maxChunk);
        if (ticksIdle)
        {
            updateCounter = (updateCounter + count) % maxChunk;
        }
        else
        {
            int counter = updateCounter + 1;
            update = counter == maxChunk;
            if (update)
                counter = 0;
            count = std::min (count, maxChunk - counter);
            if (crossfading)
                count = std::min (count, countdown + crossfadeLength - position);
            updateCounter = counter + count - 1;
        }

        // Smoothed values: 20 ms one-poles, snapped to their targets once within 1e-12.
        double gains[maxChunk], mixes[maxChunk], levels[maxChunk];
        double toneNow = 0.0, lowCutNow = 0.0;
        for (int j = 0; j < count; ++j)
        {
            for (auto* s : {&gain, &tone, &lowCut, &mix, &level})
            {
                s->value += (s->target - s->value) * smoothing;
                if (std::abs (s->target - s->value) < 1.0e-12)
                    s->value = s->target;
            }
            gains[j] = gain.value;
            mixes[j] = mix.value;
            levels[j] = level.value;
            if (j == 0)
            {
                toneNow = tone.value;
                lowCutNow = lowCut.value;
            }
        }
        if (update)
        {
            updateCoefficients (slots[(size_t) active], toneNow, lowCutNow, false);
            if (crossfading)
                updateCoefficients (slots[(size_t) (1 - active)], toneNow, lowCutNow, false);
        }

        runChunk (left + done, right != nullptr ? right + done : nullptr, count, gains, mixes,
                  levels);
        done += count;
    }

    for (size_t i = 0; i < slots.size(); ++i)
        if (touched[i])
        {
            flushDenormals (slots[i]);
            touched[i] = false;
        }
}

void DistortionEngine::runChunk (float* left, float* right, int count, const double* gains,
                                 const double* mixes, const double* levels) noexcept
{
    Pair in[maxChunk], delayed[maxChunk], wet[maxChunk];
    for (int j = 0; j < count; ++j)
    {
        const double l = std::isfinite (left[j]) ? (double) left[j] : 0.0;
        const double r =
            right == nullptr ? l : (std::isfinite (right[j]) ? (double) right[j] : 0.0);
        in[j] = Pair::of (l, r);
        delayed[j] = dry[(size_t) dryPosition];
        dry[(size_t) dryPosition] = in[j];
        dryPosition = dryPosition + 1 == latencySamples ? 0 : dryPosition + 1;
    }

    double drives[maxChunk];
    auto& from = slots[(size_t) active];
    touched[(size_t) active] = true;
    setDrives (from, gains, count, drives);
    processSlot (from, in, count, drives, gate, wet);

    bool swap = false;
    if (crossfading)
    {
        auto& to = slots[(size_t) (1 - active)];
        touched[(size_t) (1 - active)] = true;
        Pair wet2[maxChunk];
        setDrives (to, gains, count, drives);
        processSlot (to, in, count, drives, gate, wet2);
        for (int j = 0; j < count; ++j)
        {
            if (countdown > 0)
            {
                --countdown; // the new slot runs unheard
                continue;
            }
            ++position;
            const double a = (double) position / crossfadeLength;
            const double weight = a >= 1.0 ? 1.0 : (3.0 - 2.0 * a) * a * a;
            wet[j] = wet[j] + (wet2[j] - wet[j]) * weight;
            swap = position == crossfadeLength;
        }
    }

    for (int j = 0; j < count; ++j)
    {
        if (levels[j] != levelDb)
        {
            levelDb = levels[j];
            levelGain = std::pow (10.0, levelDb / 20.0);
        }
        const Pair out = levelGain * (mixes[j] * wet[j] + (1.0 - mixes[j]) * delayed[j]);
        left[j] = (float) out.left();
        if (right != nullptr)
            right[j] = (float) out.right();
    }

    if (swap)
    {
        crossfading = false;
        active = 1 - active;
        startModeChange(); // picks up a change that came while mixing
    }
}

} // namespace ovx
