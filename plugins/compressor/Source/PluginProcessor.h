#pragma once

#include "CompressorParameters.h"
#include "PresetSnapshot.h"
#include "dsp/CompressorEngine.h"
#include "dsp/LevelRing.h"
#include "dsp/SettingsHandoff.h"
#include "dsp/ThresholdLearner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

/**
    The compressor as the host sees it: buses, parameters, a constant 32-sample latency and the
    host state, and the audio frame around the engine (input and output gain, dry/wet mix on the
    latency-aligned dry copy, bypass crossfade, input metering, the auto-threshold learner's
    feed). A change of many parameters at once (a preset, a restored state, a learned threshold)
    reaches the audio thread whole, through a settings update.

    Allocated with plain new and freed through the base class: the members that need their own
    cache lines say so with alignas, and the language's aligned new honours it.
*/
class OrvaneCompressorProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    static constexpr int kLatencySamples = ovc::CompressorEngine::kLatencySamples;
    static constexpr int kMaxChannels = ovc::CompressorEngine::kMaxChannels;

    /** An open settings update: holds the writers' lock from beginSettingsUpdate until it is
        published, or until it goes out of scope, which publishes it too. So an early return
        between the two can neither leave the lock held nor the audio thread waiting on an update
        that never closes. Message thread (or the thread restoring a host state). */
    class [[nodiscard]] SettingsUpdate
    {
    public:
        SettingsUpdate (SettingsUpdate&& other) noexcept;
        SettingsUpdate& operator= (SettingsUpdate&&) = delete;
        ~SettingsUpdate();

        void publish();
        bool isOpen() const noexcept { return owner != nullptr; }

    private:
        friend class OrvaneCompressorProcessor;
        explicit SettingsUpdate (OrvaneCompressorProcessor& processor);

        OrvaneCompressorProcessor* owner;
        std::unique_lock<std::recursive_mutex> lock;
    };

    OrvaneCompressorProcessor();
    ~OrvaneCompressorProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane Compressor"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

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

    /** Every 33 ms on the message thread: the legacy character's "charMode" catch-up, a deferred
        Auto Threshold switch-off, and the learner's analysis and result. */
    void timerCallback() override;

    //==============================================================================
    // Settings hand-off and presets (message thread).

    /** Opens an update: until it is published the audio thread keeps the settings it had, however
        many parameters change meanwhile. Cancels a running learn. */
    SettingsUpdate beginSettingsUpdate();

    /** Publishes the parameters as one record (the next block takes it whole) and the preset
        snapshot the editor compares against; closes the update. A learn that was armed when the
        update began ends with "autoThreshold" off. Does nothing for an update already closed. */
    void publishSettings (SettingsUpdate& update);

    /** The normalised values of the tracked preset ids (count 24). */
    void snapshotPresetValues (ovc::PresetSnapshot& snapshot) const;

    /** "F:<index>", "U:<name>" or empty, and whether it was edited since it was loaded or saved. */
    void setCurrentPreset (const juce::String& id, bool edited);
    std::pair<juce::String, bool> getCurrentPreset() const;

    /** Marks the current preset edited when there is one and it is not marked yet; true when it
        did. One step under the lock, so a state restored meanwhile on a host thread keeps its
        own preset. */
    bool markCurrentPresetEdited();

    /** The snapshot of the last publication, with the change counter it belongs to. */
    ovc::PresetSnapshot getPublishedSnapshot() const;

    /** The engine's settings for a character from the current parameter values; any thread. */
    ovc::EngineSettings resolveSettings (int character) const noexcept;

    //==============================================================================
    // For the editor's graphs and meters.
    ovc::CompressorEngine& getEngine() noexcept { return engine; }
    ovc::ThresholdLearner& getLearner() noexcept { return learner; }
    ovc::LevelRing& getLevelRing() noexcept { return levelRing; }

    juce::AudioProcessorValueTreeState parameters;

    // Written by the editor and by a state restore, read once per block (relaxed).
    std::atomic<int> quality{0}; // 0..2: colour at 1x, 2x, 4x
    std::atomic<bool> renderUltra{false};
    std::atomic<bool> optoLearn{true};

    // Written by the audio thread every block.
    alignas (64) std::atomic<bool> transportActive{false}; // offline render, or the host plays
    std::atomic<float> inputLevelDb{-120.0f};              // block peak after input gain

    /** Odd while a settings update is open; the editor takes a published snapshot only at an
        even count equal to the snapshot's own. */
    alignas (64) std::atomic<std::int32_t> changeCounter{0};

private:
    void prepareProcessing (double newSampleRate, int maximumBlockSize);
    struct EmbeddedPreset
    {
        juce::String name;
        juce::ValueTree tree;
    };

    float raw (int index) const noexcept
    {
        return rawValues[(size_t) index]->load (std::memory_order_relaxed);
    }
    int currentCharacter() const noexcept;
    /** currentCharacter on the audio thread, rounded again only when "charMode" moved. */
    int blockCharacter() noexcept;
    void followLegacyCharacter (int& character) noexcept;
    void controlLearner (bool bypass, const ovc::LearnContext& context, bool& feedLearner) noexcept;
    /** Returns the largest |x| of the sub-block's input. Inlined: a host block is nearly always
        one sub-block, and the call's frame costs more than some of its steps. */
    [[gnu::always_inline]] inline float processSubBlock (float mix, bool bypass, int offset, int length, int numChannels,
                           float inputGain, float outputGain, bool feedLearner,
                           juce::AudioBuffer<float>& buffer) noexcept;
    void runLearnerStep();
    void setParameterAsGesture (const char* id, float plainValue);
    void switchAutoThresholdOff();

    //==============================================================================
    std::array<std::atomic<float>*, ovc::ids::all.size()> rawValues{};
    std::array<juce::RangedAudioParameter*, ovc::trackedPresetIds.size()> trackedParameters{};
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    // The live parameters' record, resolved again only when a parameter or the character moved.
    ov::params::ParameterChanges parameterChanges;
    ov::params::PendingReset pendingReset; // the engine's reset, at the next block
    ovc::EngineSettings resolved;
    int resolvedCharacter = -1;
    float charModeSeen = std::numeric_limits<float>::quiet_NaN(); // never equal: the first reads
    int charModeIndex = 0;
    bool engineSettingsStale = true; // the engine's record may differ from the hand-off's

    /** A gain's factor, worked out again only when its value moves. */
    struct CachedGain
    {
        float lastDb = 0.0f, linear = 1.0f;
        bool unity = true; // within 1e-6 of 1: the frame skips the multiplication
        float forDb (float db) noexcept;
    };
    CachedGain inputGainFactor, outputGainFactor;

    // Signal path (audio thread, and prepareToPlay).
    ovc::CompressorEngine engine;
    ovc::LevelRing levelRing;
    juce::AudioBuffer<float> dryBuffer;
    float* wetPointers[kMaxChannels] = {};
    float* dryPointers[kMaxChannels] = {}; // into dryBuffer, set in prepareToPlay
    float bypassRamp = 0.0f; // 1 = fully bypassed
    float bypassRampStep = 1.0f / 960.0f;
    std::atomic<bool> hostBypass{false};
    double sampleRate = 48000.0;

    // Settings hand-off: writers hold settingsMutex from beginSettingsUpdate to publishSettings.
    std::recursive_mutex settingsMutex;
    ovc::SettingsHandoff handoff;

    // Guards the three members below; never taken on the audio thread.
    juce::CriticalSection presetLock;
    ovc::PresetSnapshot publishedSnapshot;
    juce::String currentPresetId;
    bool currentPresetEdited = false;

    // Carried for the host state only; get and setStateInformation may run on any host thread.
    juce::CriticalSection stateLock;
    std::vector<EmbeddedPreset> embeddedUserPresets;
    juce::NamedValueSet unknownStateProperties;

    // Legacy-character follower (audio thread, except the two words).
    float legacyCharacter = 0.0f, legacyOpto = 0.0f;
    int pendingCharacter = -1;
    std::atomic<bool> legacyResync{true};
    std::atomic<int> charModeRequest{-1};

    // Learner control.
    ovc::ThresholdLearner learner;
    std::atomic<bool> learnArmed{false}, learnInterrupted{false}, learnApplying{false},
        learnArmedAtUpdate{false};
    float learnStartThreshold = -18.0f;
    ovc::LearnContext learnContext; // the block's, while a learn may start, run or end
    // A switch-off of "autoThreshold" asked for off the message thread, applied by the timer.
    std::atomic<bool> autoThresholdOffPending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneCompressorProcessor)
};
