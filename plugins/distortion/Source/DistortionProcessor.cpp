/*
 * Cuts each host block into sub-blocks and runs them in place through input gain, engine and
 * output gain, then fades towards the delayed dry input when bypassed. The same loop that applies
 * the fade also takes the output peak and fills the display FIFO, which the editor drains from its
 * own thread. Parameters reach the audio thread as atomics and are read again at the start of a
 * block after a change. Preparing sizes every buffer the audio path uses, so blocks pass untouched
 * until it has run. Saved state and undo steps both carry the preset manager's state beside the
 * parameter values.
 */
#include "DistortionProcessor.h"

#include "DistortionPresets.h"
#include "editor/DistortionEditor.h"

#include <ov_params/NoDenormals.h>
#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ovx
{

float gainForDb (float dB) noexcept
{
    // Amplitude decibels: -20 dB gives 0.1, and 0 dB gives exactly 1, which applyGain can then
    // skip.
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB * 0.05f);
}

namespace
{

/** Ramps per sample while moving; once settled a constant gain, skipped when it is 1. */
void applyGain (juce::SmoothedValue<float>& gain, float* left, float* right, int count) noexcept
{
    if (gain.isSmoothing())
    {
        for (int i = 0; i < count; ++i)
        {
            // One step per sample, shared by both channels; a second call for the right channel
            // would run the ramp at double speed and set the channels apart.
            const float g = gain.getNextValue();
            left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
        return;
    }
    const float g = gain.getTargetValue();
    if (g == 1.0f)
        return;
    juce::FloatVectorOperations::multiply (left, g, count);
    if (right != nullptr)
        juce::FloatVectorOperations::multiply (right, g, count);
}
} // namespace

//==============================================================================
juce::ValueTree DistortionProcessor::UndoState::captureState()
{
    juce::ValueTree state ("UNDO");
    presets->writeState (state);
    return state;
}

void DistortionProcessor::UndoState::restoreState (
    const juce::ValueTree& state, const std::function<void()>& applyParameterValues)
{
    // Values first: whatever applying them does to the preset name or edited flag is then
    // overwritten by the stored state.
    if (applyParameterValues)
        applyParameterValues();
    presets->readState (state);
}

//==============================================================================
DistortionProcessor::DistortionProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , displayState (std::make_shared<DisplayState>())
    , parameters (*this, nullptr, "PARAMS", createParameterLayout (displayState))
    , presetManager (*this, parameters, makePresetOptions())
    , undoState (presetManager)
    , undoHistory (*this, &undoState)
{
    // Must list the members in the order of parameterIds, since the loop pairs them by index
    // alone.
    std::atomic<float>** const values[] = {
        &modeValue,  &gainValue,    &toneValue,   &lowCutValue,    &mixValue,
        &levelValue, &qualityValue, &bypassValue, &inputGainValue, &outputGainValue};
    for (size_t i = 0; i < parameterIds.size(); ++i)
        *values[i] = parameters.getRawParameterValue (parameterIds[i]);

    // The parameter layout took displayState before any parameter existed, so the mode can only be
    // connected here.
    displayState->mode = modeValue;
    bypassParameter = parameters.getParameter (ids::bypass);

    // A preset load is one undo step.
    presetManager.onLoadTransaction = [this] (bool begin)
    {
        if (begin)
            loadTransactionToken = undoHistory.beginExternalTransaction();
        else
            undoHistory.endExternalTransaction (std::exchange (loadTransactionToken, 0));
    };
}

DistortionProcessor::~DistortionProcessor()
{
    // The callback captures this and uses undoHistory, which is declared after presetManager and
    // so destroyed before it.
    presetManager.onLoadTransaction = nullptr;
}

//==============================================================================
DistortionEngine::Settings DistortionProcessor::readSettings() const noexcept
{
    // Percentages become fractions (50 % is 0.5), while low cut stays in Hz and level in dB. Mode
    // and quality are rounded and clamped to valid indices.
    DistortionEngine::Settings s;
    s.mode = std::clamp ((int) std::lround (modeValue->load()), 0, 3);
    s.gain = gainValue->load() * 0.01;
    s.tone = toneValue->load() * 0.01;
    s.lowCut = lowCutValue->load();
    s.mix = mixValue->load() * 0.01;
    s.level = levelValue->load();
    s.quality = std::clamp ((int) std::lround (qualityValue->load()), 0, 2);
    return s;
}

void DistortionProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    {
        // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the
        // callback lock around every block, so no block meets the engine half prepared.
        const juce::ScopedLock noBlocks (getCallbackLock());
        prepareProcessing (sampleRate, samplesPerBlock);
        if (whilePreparing)
            whilePreparing();
    }
    // Outside the lock: a host may answer a latency change from its audio thread.
    setLatencySamples (latencySamples);
}

// Called with the callback lock held, because it resizes vectors that processBlock reads and
// writes.
void DistortionProcessor::prepareProcessing (double sampleRate, int samplesPerBlock)
{
    displayState->sampleRate.exchange (sampleRate);
    // 32 is the highest factor oversamplingFactorFor returns, so a later mode or quality change
    // needs no new allocation.
    engine.prepare (sampleRate, 2, 32);
    // The first setSettings after prepare derives the engine's rate-dependent constants. The
    // second may start a mode crossfade, which the reset ends at once with all values on their
    // targets.
    engine.setSettings (engine.getSettings());
    engine.setSettings (readSettings());
    engine.reset();
    // A reset asked for earlier is already covered by this preparation.
    pendingReset.cancel();

    bypassDelayLength = latencySamples;
    bypassDelayLeft.assign ((size_t) bypassDelayLength, 0.0f);
    bypassDelayRight.assign ((size_t) bypassDelayLength, 0.0f);
    bypassDelayPosition = 0;

    // Larger host blocks are split to this size, so a host may exceed what it announced: with 512
    // announced, 1200 samples run as 512, 512 and 176.
    subBlockSize = std::max (samplesPerBlock, minimumSubBlock);
    dryLeft.assign ((size_t) subBlockSize, 0.0f);
    dryRight.assign ((size_t) subBlockSize, 0.0f);

    displayInput.assign ((size_t) displayFifoSize, 0.0f);
    displayOutput.assign ((size_t) displayFifoSize, 0.0f);
    displayFifo.reset();

    // A full bypass fade takes 20 ms, 960 samples at 48 kHz. The lower bound of 1 keeps the step
    // from exceeding a whole fade.
    bypassStep = 1.0 / std::max (0.02 * sampleRate, 1.0);
    bypassMix = bypassValue->load() >= 0.5f ? 1.0 : 0.0;

    for (auto [smoother, value] : {std::pair{&inputGainSmoother, inputGainValue},
                                   std::pair{&outputGainSmoother, outputGainValue}})
    {
        smoother->reset (sampleRate, 0.02);
        smoother->setCurrentAndTargetValue (gainForDb (value->load()));
    }
}

// Runs on the audio thread at the start of a block, so it refills the existing buffers instead of
// assigning new ones. The settings go in before the engine's reset, which snaps the smoothed
// values to their targets. The display FIFO is left alone, as the editor may be reading it.
void DistortionProcessor::restart() noexcept
{
    engine.setSettings (readSettings());
    engine.reset();
    std::fill (bypassDelayLeft.begin(), bypassDelayLeft.end(), 0.0f);
    std::fill (bypassDelayRight.begin(), bypassDelayRight.end(), 0.0f);
    bypassDelayPosition = 0;
    bypassRequested = bypassValue->load() >= 0.5f;
    bypassMix = bypassRequested ? 1.0 : 0.0;
    inputGainSmoother.setCurrentAndTargetValue (inputGain.forDb (inputGainValue->load()));
    outputGainSmoother.setCurrentAndTargetValue (outputGain.forDb (outputGainValue->load()));
}

bool DistortionProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet(), out = layouts.getMainOutputChannelSet();
    return in == out &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* DistortionProcessor::getBypassParameter() const
{
    // The VST3 wrapper asks on every block.
    return bypassParameter;
}

juce::AudioProcessorEditor* DistortionProcessor::createEditor()
{
    return new DistortionEditor (*this);
}

//==============================================================================
void DistortionProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    ov::params::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const int channels =
        std::min (buffer.getNumChannels(), std::min (getTotalNumOutputChannels(), 2));
    // subBlockSize is 0 until the first prepare; without this test the loop below would never
    // advance.
    if (channels == 0 || numSamples == 0 || subBlockSize == 0)
        return;

    // Taken before the values are read, so a change arriving during the reads is picked up by the
    // next block.
    if (parameterChanges.take() != 0)
    {
        engine.setSettings (readSettings());
        inputGainSmoother.setTargetValue (inputGain.forDb (inputGainValue->load()));
        outputGainSmoother.setTargetValue (outputGain.forDb (outputGainValue->load()));
        bypassRequested = bypassValue->load() >= 0.5f;
    }
    // Comes after the parameter update so that it has the last word: the ramps just started are
    // replaced by their end values.
    if (pendingReset.take())
        restart();
    const bool bypassed = bypassRequested;

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int count = std::min (subBlockSize, numSamples - start);
        float* left = buffer.getWritePointer (0, start);
        float* right = channels == 2 ? buffer.getWritePointer (1, start) : nullptr;
        processSubBlock (left, right, channels, count, bypassed);
    }
}

void DistortionProcessor::processSubBlock (float* left, float* right, int channels, int count,
                                           bool bypassed) noexcept
{
    // Copied before the input gain, as the engine works in place. Bypass therefore ignores both
    // gain parameters.
    std::copy_n (left, count, dryLeft.data());
    if (right != nullptr)
        std::copy_n (right, count, dryRight.data());

    applyGain (inputGainSmoother, left, right, count);
    float* const chans[2] = {left, right};
    engine.process (chans, channels, count);
    applyGain (outputGainSmoother, left, right, count);

    // Bypass: the unprocessed input, as late as the processed one. The engine keeps running, so
    // leaving bypass is seamless. The same pass takes the output peak and writes the display
    // streams into the regions the FIFO grants; what does not fit is dropped, the audio thread
    // never waits for the editor.
    int start1, size1, start2, size2;
    // Two regions are granted when the write wraps: 256 samples from index 32700 split into 68 and
    // 188, if there is room.
    displayFifo.prepareToWrite (count, start1, size1, start2, size2);
    const double target = bypassed ? 1.0 : 0.0;
    // In mono the left input also feeds the right delay line, which keeps both lines filled.
    const float* dryR = right != nullptr ? dryRight.data() : dryLeft.data();
    float peak = 0.0f;
    const auto pass = [&] (int from, int to, float* shownInput, float* shownOutput)
    {
        for (int i = from; i < to; ++i)
        {
            // Each slot is read before it is overwritten, so a sample comes back exactly
            // bypassDelayLength samples later.
            const auto at = (size_t) bypassDelayPosition;
            const float delayedLeft = bypassDelayLeft[at], delayedRight = bypassDelayRight[at];
            bypassDelayLeft[at] = dryLeft[(size_t) i];
            bypassDelayRight[at] = dryR[i];
            bypassDelayPosition =
                bypassDelayPosition + 1 == bypassDelayLength ? 0 : bypassDelayPosition + 1;

            // Clamping to the target makes the mix land on exactly 1 or 0, which the comparisons
            // below depend on. At 1 the delayed input is copied unaltered; at 0 the processed
            // signal stays as it is.
            bypassMix = bypassed ? std::min (target, bypassMix + bypassStep)
                                 : std::max (target, bypassMix - bypassStep);
            if (bypassMix == 1.0)
            {
                left[i] = delayedLeft;
                if (right != nullptr)
                    right[i] = delayedRight;
            }
            else if (bypassMix > 0.0)
            {
                left[i] = (float) (left[i] + (delayedLeft - left[i]) * bypassMix);
                if (right != nullptr)
                    right[i] = (float) (right[i] + (delayedRight - right[i]) * bypassMix);
            }

            // Measured after the crossfade, so the meter follows what is heard in bypass too.
            peak = std::max (peak, std::abs (left[i]));
            if (right != nullptr)
                peak = std::max (peak, std::abs (right[i]));
            if (shownInput != nullptr)
            {
                const int k = i - from;
                // The undelayed input is shown, so it runs ahead of the shown output by
                // latencySamples.
                shownInput[k] =
                    right != nullptr ? (dryLeft[(size_t) i] + dryR[i]) * 0.5f : dryLeft[(size_t) i];
                shownOutput[k] = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            }
        }
    };
    // The three ranges cover each sample once and in order, which the delay position and bypass
    // mix rely on. Samples without FIFO room still get their audio and peak in the last pass.
    pass (0, size1, displayInput.data() + start1, displayOutput.data() + start1);
    pass (size1, size1 + size2, displayInput.data() + start2, displayOutput.data() + start2);
    pass (size1 + size2, count, nullptr, nullptr);
    // Only now can the reader see the samples, after both streams are written.
    displayFifo.finishedWrite (size1 + size2);

    // A reader's exchange between the load and the store loses nothing: the larger peak is still
    // stored, and a smaller one was covered by the value taken.
    if (peak > outputPeak.load())
        outputPeak.store (peak);
}

// Both destinations need room for maxCount samples. A wrapped read is joined into one run, and a
// negative maxCount reads nothing.
int DistortionProcessor::readDisplaySamples (float* input, float* output, int maxCount) noexcept
{
    int start1, size1, start2, size2;
    displayFifo.prepareToRead (std::max (maxCount, 0), start1, size1, start2, size2);
    int done = 0;
    for (auto [start, size] : {std::pair{start1, size1}, std::pair{start2, size2}})
    {
        std::copy_n (displayInput.data() + start, size, input + done);
        std::copy_n (displayOutput.data() + start, size, output + done);
        done += size;
    }
    displayFifo.finishedRead (done);
    return done;
}

//==============================================================================
void DistortionProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The preset fields are added to this copy, not to the live parameter tree.
    auto state = parameters.copyState();
    presetManager.writeState (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DistortionProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Only a whole, well-formed state of ours; anything else leaves the current state alone.
    auto xml =
        ov::presets::readHostStateXml (data, sizeInBytes, parameters.state.getType().toString());
    if (xml == nullptr)
        return;
    auto restored = juce::ValueTree::fromXml (*xml);
    // Sanitised before replaceState, so the parameters never see the raw values. The preset state
    // follows once the values are in place, the same order as in an undo.
    ov::params::sanitiseStateValues (restored, parameters);
    parameters.replaceState (restored);
    presetManager.readState (restored);
    // No step from before the load can be undone.
    undoHistory.requestReset();
}

} // namespace ovx
