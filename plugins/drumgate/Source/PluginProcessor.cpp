/*
 * Runs the drum gate's audio block and its host-side lifecycle: construction, preparation, reset
 * and saved state. A block first picks up parameter changes, a waiting reset and any Auto Learn
 * request, in that order, then makes one pass over the samples and ends by raising the meters and
 * publishing the learn. The threads meet through atomics and posted requests, so the audio side
 * never waits for the editor or the timer. The gate engine, the bypass mix and the learner carry
 * their state from block to block, and prepareToPlay sets them up while holding the callback lock.
 */
#include "PluginProcessor.h"

#include "GatePresets.h"
#include "editor/PluginEditor.h"

#include <ov_params/NoDenormals.h>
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
    // The constructor fills values[] in the order of ovdg::parameterIds, so reordering one list
    // without the other makes readGateParams and processBlock read the wrong parameter.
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

// Raises a meter to `value`; never lowers it (only the editor resets it). Most blocks raise
// none, so the compare-and-swap loop is out of line.
[[gnu::noinline]] void raiseFrom (std::atomic<float>& meter, float current, float value) noexcept
{
    // A failed exchange reloads current, so the test runs against what the meter holds now. With
    // the meter at 0.5 and value 0.8, an editor that takes the 0.5 in between leaves 0, and the
    // retry still stores 0.8.
    while (value > current &&
           !meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

inline void raise (std::atomic<float>& meter, float value) noexcept
{
    const float current = meter.load (std::memory_order_relaxed);
    if (value > current)
        raiseFrom (meter, current, value);
}

// Infinite and NaN samples (all exponent bits set) become 0.
inline float sanitised (float x) noexcept
{
    // The test is on the bits, so it doesn't depend on how the compiler treats NaN comparisons.
    // The largest finite float, 0x7f7fffff, still passes through.
    return (std::bit_cast<std::uint32_t> (x) & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

} // namespace

//==============================================================================
OrvaneDrumGateAudioProcessor::OrvaneDrumGateAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", ovdg::createParameterLayout())
{
    // The hook cancels a running learn before a preset loads, so a late result can't overwrite the
    // preset's settings.
    presetManager = std::make_unique<ov::presets::PresetManager> (
        *this, parameters, ovdg::makePresetOptions ([this] { cancelAutoLearn(); }));

    // The atomics belong to the parameter tree. Looking them up once here spares the audio thread
    // the search by id.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameters.getRawParameterValue (ovdg::parameterIds[i]);
    bypassParameter =
        dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ovdg::ids::bypass));

    // The timer belongs to the processor and not the editor, so a learn is applied even with the
    // window closed.
    startTimerHz (30);

    parameters.state.setProperty ("presetName", "Default", nullptr);
    presetManager->readState (parameters.state);
}

OrvaneDrumGateAudioProcessor::~OrvaneDrumGateAudioProcessor()
{
    // The callback uses members that are destroyed before the Timer base class, so it has to stop
    // here first.
    stopTimer();
}

//==============================================================================
bool OrvaneDrumGateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Mono to mono or stereo to stereo only: the block is processed in place, with no channel
    // conversion.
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
    // The loads are separate, so the set isn't a snapshot. I/O gain and bypass are left out
    // because processBlock reads them itself.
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
    // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the callback
    // lock around every block, so no block meets the engine half prepared.
    const juce::ScopedLock noBlocks (getCallbackLock());
    // takeLearnRequest starts the learner at this rate.
    preparedRate = sampleRate;
    engine.params = readGateParams();
    engine.prepare (sampleRate);
    pendingReset.cancel();

    // The audio side of Auto Learn stops; the timer then shows a learn it dropped as cancelled.
    learner.stop();
    // A finished result that was not yet published is dropped. A start request not yet taken
    // survives, since lastSeenRequest is left alone, and begins with the next block at the new
    // rate.
    learnResultPending = false;
    learnProgress.store (0.0f, std::memory_order_relaxed);
    learnListening.store (false, std::memory_order_release);

    // Each output sample depends on no later input, so there is no delay to report.
    setLatencySamples (0);

    // A full crossfade takes 10 ms: at 48 kHz that is 480 samples and a step of 1/480. The lower
    // bound of 1 avoids dividing by zero and limits the step to 1.
    bypassStep = (float) (1.0 / std::max (1.0, sampleRate * 0.01));
    // The mix starts at its target, so playback doesn't open with a crossfade.
    bypassMix = ovdg::isOn (values[pBypass]->load (std::memory_order_relaxed)) ? 1.0f : 0.0f;
}

void OrvaneDrumGateAudioProcessor::reset()
{
    // Only a request is posted; processBlock carries it out before its first sample, so the engine
    // isn't changed in the middle of a block.
    pendingReset.request();
}

void OrvaneDrumGateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer&)
{
    ov::params::ScopedNoDenormals noDenormals;

    // Any parameter counts as a change, even one the engine doesn't use.
    if (parameterChanges.take() != 0)
    {
        engine.params = readGateParams();
        engine.updateCoefficients();
    }
    if (pendingReset.take())
    {
        engine.reset();
        bypassMix = ovdg::isOn (values[pBypass]->load (std::memory_order_relaxed)) ? 1.0f : 0.0f;
    }

    // Taken before learner.active is read, so a new learn hears this block from its first sample.
    takeLearnRequest();
    const bool learning = learner.active;

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1)
    {
        // Even without channels the learn's result and progress must go out, or the timer would
        // keep waiting.
        publishLearn();
        return;
    }
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;

    const float ioDb = values[pIoGain]->load (std::memory_order_relaxed);
    // The power is computed only when the value moves: 6 dB gives about 1.995, and 0 dB gives
    // exactly 1.
    if (!(ioDb == ioGainDb))
    {
        ioGainDb = ioDb;
        ioGainLinear = ioDb == 0.0f ? 1.0f : (float) std::pow (10.0, ioDb / 20.0);
    }
    const float ioGain = ioGainLinear;
    const float target =
        ovdg::isOn (values[pBypass]->load (std::memory_order_relaxed)) ? 1.0f : 0.0f;

    // One pass per sample: sanitise, detect, gate, write and take the meter maxima. Only a
    // listening Auto Learn needs the envelopes kept, a chunk at a time.
    Maxima maxima;
    const Pass pass{ioGain, target};
    if (learning)
        maxima = runLearning (left, right, numSamples, pass);
    else
        runPass<false> (left, right, numSamples, pass, maxima);

    // The pass gathers its maxima in locals, so the shared atomics are touched once per block and
    // not per sample.
    raise (inputPeak, maxima.input);
    raise (outputPeak, maxima.output);
    raise (detectorPeak, maxima.detector);
    if (maxima.active)
        gateActive.store (true, std::memory_order_relaxed);

    publishLearn();
}

OrvaneDrumGateAudioProcessor::Maxima
OrvaneDrumGateAudioProcessor::runLearning (float* left, float* right, int numSamples,
                                           const Pass& pass) noexcept
{
    Maxima maxima;
    // The envelope buffer holds one chunk. If chunkSize were 256, a block of 600 samples would go
    // as 256, 256 and 88.
    for (int done = 0; done < numSamples; done += ovdg::GateEngine::chunkSize)
    {
        const int n = std::min (ovdg::GateEngine::chunkSize, numSamples - done);
        runPass<true> (left + done, right != nullptr ? right + done : nullptr, n, pass, maxima);
        // Asked again for each chunk: once the learner is inactive, the rest of the block is still
        // gated but no longer fed.
        if (learner.active)
        {
            learner.feed (envelopes.data(), n);
            if (learner.finished)
                learnResultPending = true;
        }
    }
    return maxima;
}

// Picks the loop variant once per call, so the sample loop doesn't test channels or bypass.
// Comparing the mix exactly with the target works because the fade clamps onto it. A fade that
// ends midway keeps the fading variant until the next call.
template <bool keepEnvelopes>
void OrvaneDrumGateAudioProcessor::runPass (float* left, float* right, int n, const Pass& pass,
                                            Maxima& maxima) noexcept
{
    // The crossfade only while the mix moves; otherwise the output is the gate's or the dry.
    const auto mode = bypassMix != pass.target ? Output::fading
                      : bypassMix >= 1.0f      ? Output::dry
                                               : Output::gated;
    if (right != nullptr)
    {
        if (mode == Output::gated)
            runPass<keepEnvelopes, true, Output::gated> (left, right, n, pass, maxima);
        else if (mode == Output::dry)
            runPass<keepEnvelopes, true, Output::dry> (left, right, n, pass, maxima);
        else
            runPass<keepEnvelopes, true, Output::fading> (left, right, n, pass, maxima);
    }
    else
    {
        if (mode == Output::gated)
            runPass<keepEnvelopes, false, Output::gated> (left, right, n, pass, maxima);
        else if (mode == Output::dry)
            runPass<keepEnvelopes, false, Output::dry> (left, right, n, pass, maxima);
        else
            runPass<keepEnvelopes, false, Output::fading> (left, right, n, pass, maxima);
    }
}

template <bool keepEnvelopes, bool stereo, OrvaneDrumGateAudioProcessor::Output mode>
void OrvaneDrumGateAudioProcessor::runPass (float* left, float* right, int n, const Pass& pass,
                                            Maxima& maxima) noexcept
{
    ovdg::GateEngine::Runner gate (engine);
    const float ioGain = pass.ioGain, target = pass.target, step = bypassStep;
    float mix = bypassMix;
    // Starts from the maxima so far, so the chunks of a learning block add up to one reading.
    float inputMax = maxima.input, outputMax = maxima.output, detectorMax = maxima.detector;
    bool active = false;

    for (int i = 0; i < n; ++i)
    {
        const float dryL = sanitised (left[i]);
        const float dryR = stereo ? sanitised (right[i]) : 0.0f;
        // The louder channel drives one gain for both, which keeps the stereo balance. It is
        // measured before the I/O gain, so that gain doesn't shift the effective threshold.
        const float peak = stereo ? std::max (std::abs (dryL), std::abs (dryR)) : std::abs (dryL);

        // The gate steps even while bypassed, so the detector, meters and Auto Learn stay current
        // and leaving bypass fades into a gate that has followed the signal.
        const auto g = (float) gate.step (peak);
        const float env = gate.envelope();
        active |= gate.active();
        if constexpr (keepEnvelopes)
            envelopes[(size_t) i] = env;

        // Crossfade: the mix moves toward the bypass target by one step per sample and stops
        // there; bypassed, the output is the sanitised dry signal.
        if constexpr (mode == Output::fading)
            if (mix != target)
                mix = target > mix ? std::min (mix + step, target) : std::max (mix - step, target);
        // With g 0.1, a dry sample of 0.8, unity I/O gain and mix 0.25, processed is 0.08 and the
        // output 0.08 + 0.72 * 0.25 = 0.26. The ends return dry or processed directly, free of
        // rounding.
        const auto out = [&] (float dry)
        {
            if constexpr (mode == Output::dry)
                return dry;
            const float processed = (g * dry) * ioGain;
            if constexpr (mode == Output::fading)
                return mix >= 1.0f  ? dry
                       : mix > 0.0f ? processed + (dry - processed) * mix
                                    : processed;
            return processed;
        };
        const float outL = out (dryL);
        left[i] = outL;
        float outLevel = std::abs (outL);
        if constexpr (stereo)
        {
            const float outR = out (dryR);
            right[i] = outR;
            outLevel = std::max (outLevel, std::abs (outR));
        }

        inputMax = std::max (inputMax, peak);
        detectorMax = std::max (detectorMax, env);
        outputMax = std::max (outputMax, outLevel);
    }

    gate.finish();
    // Written back so the next chunk or block continues the fade where this one stopped.
    bypassMix = mix;
    maxima.input = inputMax;
    maxima.output = outputMax;
    maxima.detector = detectorMax;
    maxima.active |= active;
}

//==============================================================================
void OrvaneDrumGateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The preset data goes into a copy, so saving leaves the live tree as it is.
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
    auto xml =
        ov::presets::readHostStateXml (data, sizeInBytes, parameters.state.getType().toString());
    if (xml == nullptr)
        return;
    auto restored = juce::ValueTree::fromXml (*xml);
    // Has to come before replaceState, while no parameter has taken a value from the restored
    // tree.
    ov::params::sanitiseStateValues (restored, parameters);
    parameters.replaceState (restored);
    // Comes last because the manager reads the live tree, which holds the restored session only
    // after replaceState.
    presetManager->readState (parameters.state);
}
