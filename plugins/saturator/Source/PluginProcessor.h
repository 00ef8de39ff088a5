#pragma once

#include "SaturatorParameters.h"
#include "dsp/SaturationEngine.h"
#include "dsp/SaturatorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>
#include <ov_presets/PresetManager.h>

#include <array>
#include <atomic>
#include <vector>

/**
    The saturator as the host sees it: buses, parameters, presets, latency and state, and the
    audio frame around the saturation engine (chunking, gain ramps, the latency-aligned dry path
    of the bypass crossfade, peaks and the analysis queue).
*/
class OrvaneSaturatorProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
public:
    using SaturationEngine = ovsat::SaturationEngine;
    using SaturatorSettings = ovsat::SaturatorSettings;

    /** One {input, output} pair of mono samples for the editor's analysis. */
    struct AnalysisFrame
    {
        float input = 0.0f;
        float output = 0.0f;
    };

    static constexpr int analysisCapacity = 32768;

    OrvaneSaturatorProcessor();
    ~OrvaneSaturatorProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane Saturator"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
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

    //==============================================================================
    /** Studio (false) or Live (true); message thread. The latency changes at once, the audio
        through the engine's faded switch. */
    void setLiveMode (bool live);

    /** The preset manager's configuration. */
    static ov::presets::PresetManager::Options makePresetOptions();

    /** The engine's snapshot of the raw parameter values and the Studio/Live flag (not yet
        sanitised); any thread. */
    SaturatorSettings readSettings() const noexcept;

    /** Latency of a mode at the engine's prepared rate. */
    int latencyFor (bool live) const noexcept;

    /** Oversampling factor in force for the last chunk (2, 4 or 8). */
    int getEffectiveOversampling() const noexcept
    {
        return effectiveOversampling.load (std::memory_order_relaxed);
    }

    //==============================================================================
    // Read by the editor.
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float> inputPeak{0.0f}, outputPeak{0.0f};
    juce::AbstractFifo analysisFifo{analysisCapacity};
    alignas (32) std::array<AnalysisFrame, analysisCapacity> analysisBuffer{};
    ov::presets::PresetManager presetManager;
    std::atomic<int> reportedLatency{0}; // last given to setLatencySamples
    std::atomic<bool> liveMode{false};   // Live requested; read once per chunk
    // The host renders offline or its transport plays; set every block.
    std::atomic<bool> transportLocked{false};

private:
    /** Sizes and settles everything for prepareToPlay; returns the latency to report. */
    int prepareProcessing (double sampleRate, int samplesPerBlock);
    SaturationEngine engine;

    void pushSettings (SaturatorSettings settings) noexcept;
    static bool sameSettings (const SaturatorSettings& a, const SaturatorSettings& b) noexcept;
    void processChunk (float* const* channels, int numChannels, int n) noexcept;
    void clearFrame() noexcept;
    void restart() noexcept;
    void reportLatency();
    void handleAsyncUpdate() override;

    std::atomic<float>* characterValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* dynamicsValue = nullptr;
    std::atomic<float>* toneValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* oversampleValue = nullptr;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* flavorValue = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;

    /** A gain's glide to its target over a fixed time, carried across chunks so that its
        length does not depend on the host's block size. Geometric, the last sample exactly at
        the target; linear where it starts or ends at silence. */
    struct GainGlide
    {
        double value = 1.0, ratio = 1.0, step = 0.0;
        float target = 1.0f;
        int left = 0;
        bool geometric = true;

        void snap (float gain) noexcept;
        void aim (float gain, int steps) noexcept;
        bool moving() const noexcept { return left > 0; }
        void fill (float* ring, int mask, int start, int n) noexcept;
    };
    // 10.7 ms: 512 samples at 48 kHz, a usual host block.
    static constexpr double gainGlideSeconds = 512.0 / 48000.0;
    GainGlide inputGlide, outputGlide;
    int gainGlideSamples = 1;

    // The last snapshot handed to the engine, and each gain's factor for its last value.
    SaturatorSettings lastPushed;
    bool pushedValid = false;
    struct CachedGain
    {
        float lastDb = 0.0f, linear = 1.0f;
        float forDb (float db) noexcept;
    };
    CachedGain inputGain, outputGain;

    // A chunk reads its settings from the parameters again only when one moved since the last;
    // the live mode, no parameter, is read every time.
    ov::params::ParameterChanges parameterChanges{*this, [] (juce::AudioProcessorParameter&)
                                                  { return 1u; }};
    SaturatorSettings parameterSettings;
    ov::params::PendingReset pendingReset;

    // Rings of R samples (a power of two), indexed by the write position masked with R - 1.
    std::vector<float> inputGainRing, outputGainRing;
    std::vector<float> dryRing[2];
    int ringMask = 0;
    int writePosition = 0;
    int preparedBlockSize = 0;

    double bypassMix = 0.0, bypassTarget = 0.0;
    std::vector<double> bypassRing;
    int quietSamples = 0; // most recent samples whose bypass mix was 0, at most R
    double bypassSmoothing = 0.0;

    std::vector<float> analysisInput; // the gained input's mono samples of the chunk
    std::atomic<int> effectiveOversampling{2};

    std::atomic<bool> prepared{false};
    std::atomic<int> studioLatency{0}; // at the prepared rate, for the message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneSaturatorProcessor)
};
