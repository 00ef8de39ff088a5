#pragma once

#include "GateParameters.h"
#include "dsp/AutoLearner.h"
#include "dsp/GateEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>
#include <ov_presets/PresetManager.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/**
    The drum gate as the host sees it: buses, parameters, presets, state, the block loop around
    ovdg::GateEngine (I/O gain, bypass crossfade, meters) and Auto Learn, whose results the
    processor's own 30 Hz timer applies.
*/
class OrvaneDrumGateAudioProcessor : public juce::AudioProcessor, public juce::Timer
{
public:
    OrvaneDrumGateAudioProcessor();
    ~OrvaneDrumGateAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane DrumGate"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** The gate closed with a cleared detector at the next block, as prepared; a running Auto
        Learn goes on. */
    void reset() override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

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

    //==============================================================================
    // Auto Learn, message thread (calls from other threads are ignored).
    void startAutoLearn();
    void cancelAutoLearn();

    /** 30 Hz: applies a finished learn and notices one the audio side dropped. */
    void timerCallback() override;

    //==============================================================================
    // Published for the editor: the audio thread only raises these, the editor takes each by
    // exchange with 0 or false.
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<float> detectorPeak{0.0f};
    std::atomic<bool> gateActive{false};

    // Message thread: what the editor shows of Auto Learn. learnProgress is 0..1, written by the
    // audio thread.
    ovdg::LearnStatus learnStatus = ovdg::LearnStatus::Ready;
    ovdg::AutoLearnResult lastLearnResult;
    std::atomic<float> learnProgress{0.0f};

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<ov::presets::PresetManager> presetManager;

    //==============================================================================
    // Auto Learn hand-over. The request word is counter << 2 | command (1 start, 2 cancel).
    struct LearnMailbox
    {
        std::atomic<bool> ready{false};
        ovdg::AutoLearnResult result;
        std::uint32_t id = 0;
    };

    static constexpr std::uint64_t startCommand = 1, cancelCommand = 2;

    // Audio thread.
    ovdg::AutoLearner learner;
    std::uint32_t learnResultId = 0;
    bool learnResultPending = false;
    std::uint64_t lastSeenRequest = 0;

    // Crossings.
    std::atomic<std::uint64_t> learnRequest{0};
    std::atomic<std::uint32_t> learnAckId{0};
    LearnMailbox learnMailbox;
    std::atomic<bool> learnListening{false};
    // Raised by every state restore, on whatever thread; the timer cancels a learn started before.
    std::atomic<std::uint32_t> restoreCancels{0};

    // Message thread.
    std::uint32_t learnRequestCounter = 0;
    std::uint32_t learnId = 0;
    bool learnWanted = false;

private:
    ovdg::GateParams readGateParams() const noexcept;

    // What a block's pass reads and what it leaves: the meter maxima and whether the gate was
    // other than closed.
    struct Pass
    {
        float ioGain, target;
    };
    struct Maxima
    {
        float input = 0.0f, output = 0.0f, detector = 0.0f;
        bool active = false;
    };
    enum class Output
    {
        gated,  // the gate's output
        dry,    // bypassed
        fading, // crossfading between the two
    };
    // Out of line: the block without a learn stays lean.
    [[gnu::noinline]] Maxima runLearning (float* left, float* right, int n, const Pass&) noexcept;
    template <bool keepEnvelopes>
    [[gnu::always_inline]] inline void runPass (float* left, float* right, int n, const Pass&,
                                                Maxima&) noexcept;
    template <bool keepEnvelopes, bool stereo, Output mode>
    void runPass (float* left, float* right, int n, const Pass&, Maxima&) noexcept;

    void postLearnRequest (std::uint64_t command);
    void cancelLearnFromMessageThread (ovdg::LearnStatus listeningBecomes);
    void foldRestoreCancels();
    void setParameterPlain (const char* id, float plainValue);
    void applyLearnResult (const ovdg::AutoLearnResult& result);
    void takeLearnRequest() noexcept;
    void publishLearn() noexcept;

    juce::AudioParameterBool* bypassParameter = nullptr;
    std::array<std::atomic<float>*, ovdg::parameterIds.size()> values{};
    // A block reads the gate's settings again only when a parameter moved since the last one.
    ov::params::ParameterChanges parameterChanges{*this, [] (juce::AudioProcessorParameter&)
                                                  { return 1u; }};

    ovdg::GateEngine engine;
    ov::params::PendingReset pendingReset;
    double preparedRate = 0.0; // the host's rate; none before the first prepareToPlay
    float bypassMix = 0.0f;
    float bypassStep = 1.0f;
    float ioGainDb = 0.0f, ioGainLinear = 1.0f; // the I/O gain's last value and its factor

    // The envelopes of a chunk, for a listening Auto Learn.
    std::array<float, ovdg::GateEngine::chunkSize> envelopes{};

    std::uint32_t restoreCancelsFolded = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDrumGateAudioProcessor)
};
