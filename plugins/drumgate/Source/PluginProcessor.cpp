#include "PluginProcessor.h"

#include "GatePresets.h"
#include "editor/PluginEditor.h"

#include <ov_params/BlockPeak.h>
#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Positions in ovdg::parameterIds.
enum ParameterIndex
{
    pThreshold,
    pHysteresis,
    pAttack,
    pHold,
    pRelease,
    pRange,
    pRangeInf,
    pIoGain,
    pBypass
};

// Raises a meter to `value`; never lowers it (only the editor resets it).
void raise (std::atomic<float>& meter, float value) noexcept
{
    float current = meter.load (std::memory_order_relaxed);
    while (value > current &&
           !meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// Infinite and NaN samples (all exponent bits set) become 0.
void sanitise (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto bits = std::bit_cast<std::uint32_t> (x[i]);
        x[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x[i];
    }
}

} // namespace

//==============================================================================
OrvaneDrumGateAudioProcessor::OrvaneDrumGateAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", ovdg::createParameterLayout())
{
    presetManager = std::make_unique<ov::presets::PresetManager> (
        *this, parameters, ovdg::makePresetOptions ([this] { cancelAutoLearn(); }));

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameters.getRawParameterValue (ovdg::parameterIds[i]);
    bypassParameter =
        dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ovdg::ids::bypass));

    startTimerHz (30);

    parameters.state.setProperty ("presetName", "Default", nullptr);
    presetManager->readState (parameters.state);
}

OrvaneDrumGateAudioProcessor::~OrvaneDrumGateAudioProcessor()
{
    stopTimer();
}

//==============================================================================
bool OrvaneDrumGateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* OrvaneDrumGateAudioProcessor::createEditor()
{
    return new OrvaneDrumGateAudioProcessorEditor (*this);
}

ovdg::GateParams OrvaneDrumGateAudioProcessor::readGateParams() const noexcept
{
    const auto v = [this] (int i) { return values[(size_t) i]->load (std::memory_order_relaxed); };
    ovdg::GateParams p;
    p.threshold = v (pThreshold);
    p.hysteresis = v (pHysteresis);
    p.attack = v (pAttack);
    p.hold = v (pHold);
    p.release = v (pRelease);
    p.range = v (pRange);
    p.rangeInf = ovdg::isOn (v (pRangeInf));
    return p;
}

//==============================================================================
void OrvaneDrumGateAudioProcessor::prepareToPlay (double sampleRate, int)
{
    preparedRate = sampleRate;
    engine.params = readGateParams();
    engine.prepare (sampleRate);

    // The audio side of Auto Learn stops; the timer then shows a learn it dropped as cancelled.
    learner.stop();
    learnResultPending = false;
    learnProgress.store (0.0f, std::memory_order_relaxed);
    learnListening.store (false, std::memory_order_release);

    setLatencySamples (0);

    bypassStep = (float) (1.0 / std::max (1.0, sampleRate * 0.01));
    bypassMix = ovdg::isOn (values[pBypass]->load (std::memory_order_relaxed)) ? 1.0f : 0.0f;
}

void OrvaneDrumGateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (parameterChanges.take() != 0)
    {
        engine.params = readGateParams();
        engine.updateCoefficients();
    }

    takeLearnRequest();
    const bool learning = learner.active;

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1)
    {
        publishLearn();
        return;
    }
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;

    const float ioDb = values[pIoGain]->load (std::memory_order_relaxed);
    if (!(ioDb == ioGainDb))
    {
        ioGainDb = ioDb;
        ioGainLinear = ioDb == 0.0f ? 1.0f : (float) std::pow (10.0, ioDb / 20.0);
    }
    const float ioGain = ioGainLinear;
    const float target =
        ovdg::isOn (values[pBypass]->load (std::memory_order_relaxed)) ? 1.0f : 0.0f;

    float inputMax = 0.0f, outputMax = 0.0f, detectorMax = 0.0f;
    bool active = false;

    for (int done = 0; done < numSamples; done += ovdg::GateEngine::chunkSize)
    {
        const int n = std::min (ovdg::GateEngine::chunkSize, numSamples - done);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;

        // The buffer holds the sanitised dry signal from here on.
        sanitise (l, n);
        if (r != nullptr)
        {
            sanitise (r, n);
            for (int i = 0; i < n; ++i)
                peaks[(size_t) i] = std::max (std::abs (l[i]), std::abs (r[i]));
        }
        else
        {
            for (int i = 0; i < n; ++i)
                peaks[(size_t) i] = std::abs (l[i]);
        }

        active |= engine.process (peaks.data(), gains.data(), envelopes.data(), n);

        if (learning && learner.active)
        {
            learner.feed (envelopes.data(), n);
            if (learner.finished)
                learnResultPending = true;
        }

        writeOutput (l, r, n, ioGain, target);

        // Peaks and envelopes are magnitudes already.
        inputMax = std::max (inputMax, ov::params::largestMagnitude (peaks.data(), n));
        detectorMax = std::max (detectorMax, ov::params::largestMagnitude (envelopes.data(), n));
        outputMax = std::max (outputMax, ov::params::largestMagnitude (l, n));
        if (r != nullptr)
            outputMax = std::max (outputMax, ov::params::largestMagnitude (r, n));
    }

    raise (inputPeak, inputMax);
    raise (outputPeak, outputMax);
    raise (detectorPeak, detectorMax);
    if (active)
        gateActive.store (true, std::memory_order_relaxed);

    publishLearn();
}

void OrvaneDrumGateAudioProcessor::writeOutput (float* left, float* right, int n, float ioGain,
                                                float target) noexcept
{
    const float* g = gains.data();
    const float step = bypassStep;

    // Crossfade: the mix moves toward the bypass target by one step per sample and stops there.
    const auto fade = [&] (float* x, float mix)
    {
        int i = 0;
        for (; i < n && mix != target; ++i)
        {
            mix = target > mix ? std::min (mix + step, target) : std::max (mix - step, target);
            const float dry = x[i];
            const float processed = (g[i] * dry) * ioGain;
            x[i] = mix >= 1.0f ? dry : mix > 0.0f ? processed + (dry - processed) * mix : processed;
        }
        return std::pair{i, mix};
    };

    int i = 0;
    if (bypassMix != target)
    {
        const auto [faded, mix] = fade (left, bypassMix);
        if (right != nullptr)
            fade (right, bypassMix);
        i = faded;
        bypassMix = mix;
    }

    // Bypassed, the buffer already holds the dry signal.
    if (bypassMix >= 1.0f)
        return;

    for (int k = i; k < n; ++k)
        left[k] = (g[k] * left[k]) * ioGain;
    if (right != nullptr)
        for (int k = i; k < n; ++k)
            right[k] = (g[k] * right[k]) * ioGain;
}

//==============================================================================
void OrvaneDrumGateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    presetManager->writeState (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaneDrumGateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The learn belongs to the message thread: a restore only posts its cancel, which the
    // timer folds in (at once when this is the message thread).
    restoreCancels.fetch_add (1, std::memory_order_acq_rel);
    if (juce::MessageManager::existsAndIsCurrentThread())
        foldRestoreCancels();

    // A blob cut short, not UTF-8 or under another root changes nothing else.
    auto xml = ov::presets::readHostStateXml (data, sizeInBytes,
                                              parameters.state.getType().toString());
    if (xml == nullptr)
        return;
    auto restored = juce::ValueTree::fromXml (*xml);
    ov::params::sanitiseStateValues (restored, parameters);
    parameters.replaceState (restored);
    presetManager->readState (parameters.state);
}
