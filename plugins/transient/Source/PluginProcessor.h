#pragma once

#include "TransientParameters.h"
#include "dsp/CaptureHistory.h"
#include "dsp/TransientEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>
#include <ov_presets/PresetManager.h>
#include <ov_undo/UndoHistory.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace ovt
{

/**
    The transient shaper as the host sees it: buses, parameters, presets, undo and state, and
    the audio frame around the engine: transport breaks in the captured stream, sub-blocks, the
    20 ms bypass crossfade, and every processed sample with its gain and events handed to the
    capture history the editor's graph reads.
*/
class TransientProcessor : public juce::AudioProcessor
{
public:
    TransientProcessor();
    ~TransientProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane Transient Shaper"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    /** The engine, the recent input and the bypass as prepared, at the next block. */
    void reset() override { pendingReset.request(); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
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

    /** How much of the input just before a resume from full bypass the reset engine listens to
        first. */
    static constexpr double resumeListenSeconds = 0.02;

    //==============================================================================
    /** The engine's settings from the raw parameter values (mix as 0..1); any thread. */
    TransientEngine::Parameters currentParameters() const noexcept;

    /** The preset manager's configuration. */
    static ov::presets::PresetManager::Options makePresetOptions();

    /** What each undo step keeps beside the parameter values: the preset name and edited flag. */
    class UndoState : public ov::undo::Target
    {
    public:
        explicit UndoState (ov::presets::PresetManager& manager)
            : presetManager (&manager)
        {
        }
        juce::ValueTree captureState() override;
        void restoreState (const juce::ValueTree& state,
                           const std::function<void()>& applyParameterValues) override;

    private:
        ov::presets::PresetManager* presetManager;
    };

    /** The engine, for reading its state; the audio thread owns it. */
    const TransientEngine& getEngine() const noexcept { return engine; }

    //==============================================================================
    // Reached by the editor. Transport: -1 none from the host (no position, or one that tells
    // nothing of a transport), 0 stopped, 1 playing; written by the audio thread once per block.
    juce::AudioProcessorValueTreeState parameters;

private:
    TransientEngine engine;

public:
    ov::presets::PresetManager presetManager;

private:
    UndoState undoState;

public:
    ov::undo::UndoHistory undoHistory;
    CaptureHistory capture;
    std::atomic<int> transportState{-1};

private:
    void startNewStream() noexcept;
    // Both inlined into processBlock, which then sets up one call frame per block.
    [[gnu::always_inline]] inline void updateTransport (int blockLength) noexcept;
    [[gnu::always_inline]] inline void processSubBlock (float* left, float* right, int n,
                                                        bool bypassed) noexcept;
    void handleLoadTransaction (bool beginning);
    void keepRecentInput (int n) noexcept;
    void listenToRecentInput (bool stereo) noexcept;

    std::atomic<float>* attackValue = nullptr;
    std::atomic<float>* sustainValue = nullptr;
    std::atomic<float>* timingValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* detectHpfValue = nullptr;
    std::atomic<float>* gainSmoothValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    // A block hands the engine its settings again only when one moved (bypass is read apart).
    ov::params::ParameterChanges parameterChanges{
        *this, [] (juce::AudioProcessorParameter& p)
        {
            const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&p);
            return withId != nullptr && withId->paramID == ids::bypass ? 0u : 1u;
        }};

    std::vector<float> dryLeft, dryRight;
    std::vector<double> bypassAmounts;
    // The last resumeListenSeconds of unprocessed input, a ring: what the engine listens to
    // when it is reset on leaving a full bypass.
    std::vector<float> recentLeft, recentRight;
    int recentWrite = 0;
    int recentFilled = 0;
    std::vector<TransientEngine::SampleInfo> sampleInfos;
    int subBlockSize = 0;

    double bypassMix = 0.0; // 0 processed .. 1 bypassed
    double bypassStep = 1.0;
    bool engineResetPending = false;
    ov::params::PendingReset pendingReset;
    /** The frame around the engine as a preparation leaves it (the engine just reset). */
    void startAfresh() noexcept;
    bool lastBypass = false;
    int bypassChanges = 0;

    std::int64_t lastTimeInSamples = -1;
    int lastBlockSize = 0;
    bool lastPlaying = false;
    bool transportPrimed = false; // a position was seen since the last prepare

    std::uint64_t loadTransactionToken = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientProcessor)
};

} // namespace ovt
