#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <ov_params/NoDenormals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

namespace
{
// Integer part of a raw choice value; a value outside the int range (or NaN) counts as INT_MIN.
int integerPart (float raw) noexcept
{
    if (!(raw > (float) INT_MIN && raw < (float) INT_MAX))
        return INT_MIN;
    return (int) raw;
}

float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// 10^(dB/20); -100 dB or below (and NaN) is silence.
float gainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

// Zeroes a ring except `keep` slots from `keepStart` on.
template <typename T>
void clearRingExcept (std::vector<T>& ring, int mask, int keepStart, int keep) noexcept
{
    const int size = mask + 1;
    for (int k = keep; k < size; ++k)
        ring[(size_t) ((keepStart + k) & mask)] = T{};
}

// Raises a peak word to `candidate`; only ever increases it, the editor takes it by exchange.
void raisePeak (std::atomic<float>& peak, float candidate) noexcept
{
    float current = peak.load (std::memory_order_relaxed);
    while (candidate > current &&
           !peak.compare_exchange_weak (current, candidate, std::memory_order_relaxed))
    {
    }
}

} // namespace

//==============================================================================
OrvaneSaturatorProcessor::OrvaneSaturatorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMS", ovsat::createParameterLayout())
    , presetManager (*this, parameters, makePresetOptions())
{
    namespace ids = ovsat::ids;
    characterValue = parameters.getRawParameterValue (ids::character);
    driveValue = parameters.getRawParameterValue (ids::drive);
    dynamicsValue = parameters.getRawParameterValue (ids::dynamics);
    toneValue = parameters.getRawParameterValue (ids::toneHz);
    mixValue = parameters.getRawParameterValue (ids::mix);
    oversampleValue = parameters.getRawParameterValue (ids::oversample);
    inputGainValue = parameters.getRawParameterValue (ids::inputGain);
    outputGainValue = parameters.getRawParameterValue (ids::outputGain);
    bypassValue = parameters.getRawParameterValue (ids::bypass);
    flavorValue = parameters.getRawParameterValue (ids::flavor);
    bypassParameter =
        dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ids::bypass));
    jassert (bypassParameter != nullptr);
    studioLatency.store (engine.tapeDelaySamples() + SaturationEngine::studioPathLatency);

    // A new instance starts on the factory preset "Init", not edited.
    juce::ValueTree initial (parameters.state.getType());
    initial.setProperty (presetManager.options().presetNameProperty, "Init", nullptr);
    presetManager.readState (initial);
}

OrvaneSaturatorProcessor::~OrvaneSaturatorProcessor()
{
    cancelPendingUpdate();
}

juce::AudioProcessorEditor* OrvaneSaturatorProcessor::createEditor()
{
    return new OrvaneSaturatorEditor (*this);
}

bool OrvaneSaturatorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet() == out &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
ovsat::SaturatorSettings OrvaneSaturatorProcessor::readSettings() const noexcept
{
    SaturatorSettings s;
    s.character = std::clamp (integerPart (load (characterValue)), 0, 4);
    s.driveDb = load (driveValue);
    s.bypass = load (bypassValue) >= 0.5f;
    s.mixPercent = s.bypass ? 0.0f : load (mixValue);
    s.toneHz = load (toneValue);
    s.dynamics = load (dynamicsValue);
    const int choice = integerPart (load (oversampleValue));
    s.oversampling = choice < 1 ? 2 : (choice == 1 ? 4 : 8);
    s.flavour = std::clamp (integerPart (load (flavorValue)), 0, 3);
    s.live = liveMode.load (std::memory_order_relaxed);
    return s;
}

void OrvaneSaturatorProcessor::pushSettings (SaturatorSettings settings) noexcept
{
    lastPushed = settings;
    pushedValid = true;
    settings.sanitise();
    engine.setSettings (settings);
    effectiveOversampling.store (
        ovsat::effectiveFactor (settings.oversampling, settings.character, settings.flavour),
        std::memory_order_relaxed);
}

int OrvaneSaturatorProcessor::latencyFor (bool live) const noexcept
{
    return live ? SaturationEngine::livePathLatency
                : studioLatency.load (std::memory_order_relaxed);
}

//==============================================================================
void OrvaneSaturatorProcessor::GainGlide::snap (float gain) noexcept
{
    value = target = gain;
    left = 0;
}

void OrvaneSaturatorProcessor::GainGlide::aim (float gain, int steps) noexcept
{
    if (gain == target)
        return;
    target = gain;
    // From where the glide is now, so a move during a move has no step either.
    geometric = value > 0.0 && gain > 0.0f;
    if (geometric)
        ratio = std::pow ((double) gain / value, 1.0 / steps);
    else
        step = ((double) gain - value) / steps;
    left = steps;
}

void OrvaneSaturatorProcessor::GainGlide::fill (float* ring, int mask, int start, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if (left > 0)
        {
            --left;
            value = left == 0 ? (double) target : (geometric ? value * ratio : value + step);
        }
        ring[(start + i) & mask] = (float) value;
    }
}

void OrvaneSaturatorProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    int latency = 0;
    {
        // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the
        // callback lock around every block, so no block meets the engine half prepared.
        const juce::ScopedLock noBlocks (getCallbackLock());
        latency = prepareProcessing (sampleRate, samplesPerBlock);
    }
    // Outside the lock: a host may answer a latency change from its audio thread.
    setLatencySamples (latency);
}

int OrvaneSaturatorProcessor::prepareProcessing (double sampleRate, int samplesPerBlock)
{
    auto first = readSettings();
    first.sanitise();
    engine.setSettings (first);

    preparedBlockSize = std::max (1, samplesPerBlock);
    engine.prepare (sampleRate, preparedBlockSize);
    pendingReset.cancel();
    studioLatency.store (engine.tapeDelaySamples() + SaturationEngine::studioPathLatency);
    analysisInput.assign ((size_t) preparedBlockSize, 0.0f);

    const auto settings = readSettings();
    pushSettings (settings);

    const int latency = latencyFor (settings.live);
    reportedLatency.store (latency, std::memory_order_relaxed);

    gainGlideSamples = std::max (1, (int) std::lround (gainGlideSeconds * sampleRate));
    inputGlide.snap (gainFromDb (load (inputGainValue)));
    outputGlide.snap (gainFromDb (load (outputGainValue)));

    int ringSize = 1;
    while (ringSize <=
           preparedBlockSize + std::max (SaturationEngine::livePathLatency, latencyFor (false)))
        ringSize <<= 1;
    ringMask = ringSize - 1;
    inputGainRing.assign ((size_t) ringSize, inputGlide.target);
    outputGainRing.assign ((size_t) ringSize, outputGlide.target);
    for (auto& ring : dryRing)
        ring.assign ((size_t) ringSize, 0.0f);
    writePosition = 0;

    bypassTarget = bypassMix = settings.bypass ? 1.0 : 0.0;
    bypassRing.assign ((size_t) ringSize, bypassTarget);
    quietSamples = settings.bypass ? 0 : ringSize;
    bypassSmoothing = engine.smoothingCoefficient();

    prepared.store (true);
    return latency;
}

bool OrvaneSaturatorProcessor::sameSettings (const SaturatorSettings& a,
                                             const SaturatorSettings& b) noexcept
{
    // A NaN never equals itself, so such a snapshot is pushed again, as it always was.
    return a.character == b.character && a.driveDb == b.driveDb && a.mixPercent == b.mixPercent &&
           a.toneHz == b.toneHz && a.dynamics == b.dynamics && a.oversampling == b.oversampling &&
           a.flavour == b.flavour && a.bypass == b.bypass && a.live == b.live;
}

float OrvaneSaturatorProcessor::CachedGain::forDb (float db) noexcept
{
    if (!(db == lastDb))
    {
        lastDb = db;
        linear = gainFromDb (db);
    }
    return linear;
}

void OrvaneSaturatorProcessor::releaseResources()
{
    const juce::ScopedLock noBlocks (getCallbackLock());
    clearFrame();
}

void OrvaneSaturatorProcessor::reset()
{
    pendingReset.request();
}

void OrvaneSaturatorProcessor::restart() noexcept
{
    // As a preparation leaves the frame, at the values of now: nothing glides in from before.
    parameterSettings = readSettings();
    auto settings = parameterSettings;
    settings.live = liveMode.load (std::memory_order_relaxed);
    pushSettings (settings);
    bypassTarget = settings.bypass ? 1.0 : 0.0;
    clearFrame();

    inputGlide.snap (gainFromDb (load (inputGainValue)));
    outputGlide.snap (gainFromDb (load (outputGainValue)));
    std::fill (inputGainRing.begin(), inputGainRing.end(), inputGlide.target);
    std::fill (outputGainRing.begin(), outputGainRing.end(), outputGlide.target);
    writePosition = 0;
}

void OrvaneSaturatorProcessor::clearFrame() noexcept
{
    // Hosts may release before they ever prepare: nothing is sized yet.
    if (!prepared.load())
        return;
    engine.reset();
    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    bypassMix = bypassTarget;
    std::fill (bypassRing.begin(), bypassRing.end(), bypassTarget);
    quietSamples = bypassTarget == 0.0 ? (int) bypassRing.size() : 0;
}

//==============================================================================
void OrvaneSaturatorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    ov::params::ScopedNoDenormals noDenormals;

    const int total = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, total);

    const int numChannels = std::min ({2, buffer.getNumChannels(), getTotalNumInputChannels()});
    if (numChannels <= 0 || total <= 0 || preparedBlockSize <= 0)
        return;
    if (pendingReset.take())
        restart();

    bool locked = isNonRealtime();
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            locked = locked || position->getIsPlaying();
    transportLocked.store (locked, std::memory_order_relaxed);

    float* channels[2] = {nullptr, nullptr};
    for (int done = 0; done < total; done += preparedBlockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c, done);
        processChunk (channels, numChannels, std::min (preparedBlockSize, total - done));
    }
}

void OrvaneSaturatorProcessor::processChunk (float* const* ch, int nc, int n) noexcept
{
    const int mask = ringMask;
    const int wp = writePosition;

    const bool moved = parameterChanges.take() != 0;
    if (moved)
        parameterSettings = readSettings();
    const bool live = liveMode.load (std::memory_order_relaxed);
    bypassTarget = parameterSettings.bypass ? 1.0 : 0.0;
    // The same snapshot again would leave the engine as it is; with no parameter moved and the
    // same mode it is the one pushed last.
    if (moved || !pushedValid || live != lastPushed.live)
    {
        auto settings = parameterSettings;
        settings.live = live;
        if (!pushedValid || !sameSettings (settings, lastPushed))
            pushSettings (settings);
    }

    const float gI = inputGain.forDb (load (inputGainValue));
    const float gO = outputGain.forDb (load (outputGainValue));

    // Engine delay (E, where its mix sits) and total latency (L) of the mode before the call.
    const int e0 = engine.isLive() ? 0 : engine.tapeDelaySamples();
    const int l0 = engine.latencySamples();

    inputGlide.aim (gI, gainGlideSamples);
    outputGlide.aim (gO, gainGlideSamples);
    const bool inputMoving = inputGlide.moving();
    inputGlide.fill (inputGainRing.data(), mask, wp, n);
    outputGlide.fill (outputGainRing.data(), mask, wp, n);

    // One pass over the raw input: its peak, the dry path, the input gain (on the same ramp the
    // dry path will cancel) and the analysis input of the gained channels.
    const int analysed = std::min (n, preparedBlockSize);
    float inPeak = 0.0f;
    {
        const bool scale = inputMoving || gI != 1.0f;
        const float* ring = inputGainRing.data();
        float* analysis = analysisInput.data();
        float* const dry[2] = {dryRing[0].data(), dryRing[1].data()};
        const auto pass = [&] (auto channelCount)
        {
            constexpr int C = decltype (channelCount)::value;
            for (int i = 0; i < n; ++i)
            {
                const int at = (wp + i) & mask;
                const float g = inputMoving ? ring[at] : gI;
                float y[2] = {};
                for (int c = 0; c < C; ++c)
                {
                    const float x = ch[c][i];
                    const float a = std::abs (x);
                    if (a > inPeak)
                        inPeak = a;
                    dry[c][at] = std::isfinite (x) ? x : 0.0f;
                    y[c] = scale ? x * g : x;
                    ch[c][i] = y[c];
                }
                if (i < analysed)
                {
                    const float m = C > 1 ? (y[0] + y[1]) * 0.5f : y[0];
                    analysis[i] = std::isfinite (m) ? m : 0.0f;
                }
            }
        };
        if (nc > 1)
            pass (std::integral_constant<int, 2>{});
        else
            pass (std::integral_constant<int, 1>{});
    }

    engine.process (ch, nc, n);

    const int s = engine.liveSwitchSampleIndex();
    const int e1 = engine.isLive() ? 0 : engine.tapeDelaySamples();
    const int l1 = engine.latencySamples();
    const double* fade = engine.liveSwitchWasActive() ? engine.liveFadeGains() : nullptr;

    // Before a switch inside this chunk the old mode's delays hold, from it on the new ones.
    const auto switched = [s] (int i) { return s >= 0 && i >= s; };
    const int ringSize = mask + 1;

    float finalGain = 1.0f;
    if (bypassMix == 0.0 && bypassTarget == 0.0 && quietSamples >= std::max (e0, e1))
    {
        // Fully processed: no dry term, only the output gain, aligned with the audio it meets.
        for (int i = 0; i < n; ++i)
            bypassRing[(size_t) ((wp + i) & mask)] = 0.0;
        quietSamples = std::min (ringSize, quietSamples + n);
        if (s >= 0)
            for (auto& ring : dryRing)
                clearRingExcept (ring, mask, wp + s, n - s);

        bool constant = true;
        const float first = outputGainRing[(size_t) ((wp - (switched (0) ? l1 : l0)) & mask)];
        for (int i = 1; i < n && constant; ++i)
            constant =
                outputGainRing[(size_t) ((wp + i - (switched (i) ? l1 : l0)) & mask)] == first;

        if (constant)
            finalGain = first; // applied in the pass that reads the output anyway
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float g =
                    outputGainRing[(size_t) ((wp + i - (switched (i) ? l1 : l0)) & mask)];
                for (int c = 0; c < nc; ++c)
                    ch[c][i] *= g;
            }
        }
    }
    else
    {
        int lastMoving = -1;
        for (int i = 0; i < n; ++i)
        {
            if (i == s)
            {
                // The new mode's engine starts from silence: drop the old dry history and the
                // crossfade in progress.
                for (int k = 1; k <= e1; ++k)
                    bypassRing[(size_t) ((wp + i - k) & mask)] = bypassTarget;
                for (auto& ring : dryRing)
                    clearRingExcept (ring, mask, wp + i, n - i);
                bypassMix = bypassTarget;
            }
            if (bypassMix != bypassTarget)
            {
                bypassMix = (1.0 - bypassSmoothing) * bypassTarget + bypassSmoothing * bypassMix;
                if (std::abs (bypassMix - bypassTarget) < 1.0e-9)
                    bypassMix = bypassTarget;
            }
            bypassRing[(size_t) ((wp + i) & mask)] = bypassMix;
            if (bypassMix != 0.0)
                lastMoving = i;

            const int e = switched (i) ? e1 : e0;
            const int l = switched (i) ? l1 : l0;
            const double b = bypassRing[(size_t) ((wp + i - e) & mask)];
            const float gIn = inputGainRing[(size_t) ((wp + i - l) & mask)];
            const float gOut = outputGainRing[(size_t) ((wp + i - l) & mask)];
            const double f = fade != nullptr ? fade[i] : 1.0;

            if (gIn == 1.0f && gOut == 1.0f)
                continue;
            const int dryAt = (wp + i - l) & mask;
            if (b == 1.0 && f == 1.0)
            {
                for (int c = 0; c < nc; ++c)
                    ch[c][i] = dryRing[c][(size_t) dryAt];
            }
            else
            {
                // The engine's dry share carries both gains; this term makes it unity again.
                // Without a dry share the sample is the engine's times the output gain, as on
                // the fully processed path (adding a zero dry term could flip a zero's sign,
                // and which path a sample takes depends on where chunks start).
                const double g = (1.0 - (double) gIn * (double) gOut) * f * b;
                for (int c = 0; c < nc; ++c)
                    ch[c][i] =
                        g == 0.0
                            ? ch[c][i] * gOut
                            : (float) (g * dryRing[c][(size_t) dryAt] + (double) gOut * ch[c][i]);
            }
        }

        quietSamples = lastMoving >= 0 ? n - 1 - lastMoving : std::min (ringSize, quietSamples + n);
        if (s == n)
        {
            bypassMix = bypassTarget;
            for (int k = 1; k <= e1; ++k)
                bypassRing[(size_t) ((wp + n - k) & mask)] = bypassTarget;
            quietSamples = bypassTarget == 0.0 ? e1 : 0;
            for (auto& ring : dryRing)
                std::fill (ring.begin(), ring.end(), 0.0f);
        }
    }

    writePosition = (wp + n) & mask;

    // One pass over the output: the constant output gain, the output peak and the analysis
    // frames, written straight into the regions the queue grants (what does not fit is dropped).
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    analysisFifo.prepareToWrite (analysed, start1, size1, start2, size2);
    float outPeak = 0.0f;
    {
        const bool scale = finalGain != 1.0f;
        const float* analysis = analysisInput.data();
        const auto pass = [&] (auto channelCount, int from, int to, AnalysisFrame* frames)
        {
            constexpr int C = decltype (channelCount)::value;
            for (int i = from; i < to; ++i)
            {
                float y[2] = {};
                for (int c = 0; c < C; ++c)
                {
                    y[c] = ch[c][i];
                    if (scale)
                    {
                        y[c] *= finalGain;
                        ch[c][i] = y[c];
                    }
                    const float a = std::abs (y[c]);
                    if (a > outPeak)
                        outPeak = a;
                }
                if (frames != nullptr)
                {
                    const float m = C > 1 ? (y[0] + y[1]) * 0.5f : y[0];
                    frames[i - from] = {analysis[i], std::isfinite (m) ? m : 0.0f};
                }
            }
        };
        const auto passes = [&] (auto channelCount)
        {
            pass (channelCount, 0, size1, analysisBuffer.data() + start1);
            pass (channelCount, size1, size1 + size2, analysisBuffer.data() + start2);
            pass (channelCount, size1 + size2, n, nullptr);
        };
        if (nc > 1)
            passes (std::integral_constant<int, 2>{});
        else
            passes (std::integral_constant<int, 1>{});
    }
    raisePeak (inputPeak, inPeak);
    raisePeak (outputPeak, outPeak);
    analysisFifo.finishedWrite (size1 + size2);
}
