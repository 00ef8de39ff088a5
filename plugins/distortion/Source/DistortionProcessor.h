#pragma once

#include "DisplayState.h"
#include "DistortionParameters.h"
#include "dsp/DistortionEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>
#include <ov_presets/PresetManager.h>
#include <ov_undo/UndoHistory.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ovx
{

/** Linear gain of a dB value; silence at -100 dB and below, never a denormal gain. */
float gainForDb (float dB) noexcept;

/**
    The distortion as the host sees it: parameters, state, presets and undo around
    ovx::DistortionEngine, framed by input and output gain ramps, a bypass that crossfades to the
    input delayed by the engine's latency, an output peak and a display FIFO for the editor.
*/
class DistortionProcessor : public juce::AudioProcessor
{
public:
    static constexpr int latencySamples = DistortionEngine::latencySamples;
    static constexpr int displayFifoSize = 32768;
    static constexpr int minimumSubBlock = 256;

    DistortionProcessor();
    ~DistortionProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane Distortion"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    /** The engine, the bypass delay, the gains and the bypass as prepared, at the next block. */
    void reset() override { pendingReset.request(); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Strict VST3 validation refuses a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // For the editor (message thread).

    /** Copies up to maxCount waiting samples of both display streams (the input before the
        input gain and the final output, each averaged over the channels), oldest first, and
        frees them. The editor's timer is the only reader. */
    int readDisplaySamples (float* input, float* output, int maxCount) noexcept;

    /** The largest output sample since the last call. */
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

    /** The engine's settings as the parameters stand now (any thread). */
    DistortionEngine::Settings readSettings() const noexcept;

    //==============================================================================
    /** What an undo step keeps beside the parameter values: the preset name and edited flag. */
    class UndoState : public ov::undo::Target
    {
    public:
        explicit UndoState (ov::presets::PresetManager& manager)
            : presets (&manager)
        {
        }
        juce::ValueTree captureState() override;
        void restoreState (const juce::ValueTree& state,
                           const std::function<void()>& applyParameterValues) override;

    private:
        ov::presets::PresetManager* presets;
    };

    std::shared_ptr<DisplayState> displayState;
    juce::AudioProcessorValueTreeState parameters;
    DistortionEngine engine;
    ov::presets::PresetManager presetManager;
    UndoState undoState;
    ov::undo::UndoHistory undoHistory;

    std::atomic<float> outputPeak{0.0f};

    /** Tests: runs inside prepareToPlay while the engine is being prepared. */
    std::function<void()> whilePreparing;

private:
    void prepareProcessing (double sampleRate, int samplesPerBlock);
    void processSubBlock (float* left, float* right, int channels, int count,
                          bool bypassed) noexcept;

    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* toneValue = nullptr;
    std::atomic<float>* lowCutValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* levelValue = nullptr;
    std::atomic<float>* qualityValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    // A block reads its settings again only when a parameter moved since the last one.
    ov::params::ParameterChanges parameterChanges{*this, [] (juce::AudioProcessorParameter&)
                                                  { return 1u; }};
    bool bypassRequested = false;

    /** A gain parameter's factor, worked out again only when its value moves. */
    struct CachedGain
    {
        float db = 0.0f, linear = 1.0f;
        float forDb (float value) noexcept
        {
            if (!(value == db))
            {
                db = value;
                linear = gainForDb (value);
            }
            return linear;
        }
    };
    CachedGain inputGain, outputGain;

    std::vector<float> bypassDelayLeft, bypassDelayRight;
    int bypassDelayPosition = 0;
    ov::params::PendingReset pendingReset;
    void restart() noexcept;
    int bypassDelayLength = 0;

    std::vector<float> dryLeft, dryRight;
    int subBlockSize = 0;

    double bypassMix = 0.0, bypassStep = 1.0;
    juce::SmoothedValue<float> inputGainSmoother{1.0f}, outputGainSmoother{1.0f};

    juce::AbstractFifo displayFifo{displayFifoSize};
    std::vector<float> displayInput, displayOutput;

    std::uint64_t loadTransactionToken = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionProcessor)
};

} // namespace ovx
