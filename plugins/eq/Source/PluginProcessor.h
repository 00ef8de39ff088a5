#pragma once

#include "EqParameters.h"
#include "dsp/EqEngine.h"
#include "EqEditorReadouts.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ov_params/ParameterChanges.h>
#include <ov_params/PendingReset.h>
#include <ov_presets/PresetManager.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    The equaliser as the host sees it: buses, parameters, latency, state, the designer thread,
    and the key conditioning and read-outs around oveq::EqEngine.
*/
class OrvaneEQAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int analysisRingSize = 16384;

    OrvaneEQAudioProcessor();
    ~OrvaneEQAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane EQ"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Clears the audio (filters, delays, convolution, envelopes) at the next block; the
        designs stay. */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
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
    // Editor-facing operations (defined with the control API).
    int computeBandAllocMask (int current) const;
    bool anyBandInUse() const;
    void clearAllBands();
    void setPhaseAndQuality (int phase, int quality);
    std::vector<int> getDynamicBandNumbers() const;
    bool isKickPocketEnabled() const;
    void makeAllBandsStatic();
    float getKickPocketDuckingDb() const;
    float getBandDynamicGainDb (int index) const;

    /** Phase actually run for the stored phase and quality. */
    int getEffectivePhaseMode() const noexcept;
    /** Latency for the stored pair at the engine's working rate. */
    int computeLatency() const noexcept;

    /** Copies the newest `count` samples of the analysis ring (ending before the last written
        one) into dest; false when the writer overwrote part of them while copying. */
    bool readAnalysis (float* dest, int count) const noexcept;

    /** Largest absolute output sample since the last call. */
    float takeOutputPeak() noexcept
    {
        return outputPeak.exchange (0.0f, std::memory_order_relaxed);
    }

    //==============================================================================
    /** Builds linear-phase and Natural designs off the audio thread. */
    class DesignerThread : public juce::Thread
    {
    public:
        explicit DesignerThread (oveq::EqEngine* e)
            : juce::Thread ("Orvane EQ designer")
            , engine (e)
        {
        }
        void run() override;

        /** Stops the thread and waits for it: never killed. A design checks for the request
            between bands and passes; a thread killed mid-design (JUCE's stopThread after its
            timeout cancels it, which takes effect only at a system call that allows it) would
            run on into the engine prepared next, beside the designer started then. */
        void stop();

        /** An offline render (audio thread): serves every pending request on the calling
            thread, so each block plays the designs of its own settings whatever the load. A job
            the thread took before the render went offline is finished first, never run beside;
            while offline the thread leaves the requests to the render. */
        void serveOffline() noexcept;

        /** Audio thread, every block: whether the host renders offline. */
        void setOffline (bool isOffline) noexcept
        {
            offline.store (isOffline, std::memory_order_seq_cst);
        }

        /** Tests: called at each stop check of a design, and when the thread's loop ends. */
        std::function<void()> atStopCheck, atExit;

        /** Offline blocks that had to wait for a job the thread was running (tests). */
        int offlineWaits() const noexcept { return waits.load (std::memory_order_relaxed); }

        /** Whether the running designer got the ordinary priority of the host's threads (false
            before it starts, or where the system refused it). */
        bool hasOrdinaryPriority() const noexcept
        {
            return ordinary.load (std::memory_order_acquire);
        }

    private:
        /** One job, unless the other side is designing. */
        bool tryDesignJob (oveq::StopCheck stop) noexcept;

        oveq::EqEngine* engine;
        std::atomic<bool> ordinary{false};
        std::atomic<bool> offline{false};
        // Held by whichever side runs a design job: the engine's designer side has one user at a
        // time.
        std::atomic<bool> designing{false};
        std::atomic<int> waits{0};
    };

    /** Tests: runs inside prepareToPlay while the engine is being prepared. */
    std::function<void()> whilePreparing;
    /** Tests: runs while the phase and quality are being stored, between the two stores. */
    std::function<void()> betweenModeStores;

    /** The designer, for its priority and the tests' hooks. */
    DesignerThread& getDesignerThread() noexcept { return designerThread; }

    //==============================================================================
    // Published for the editor. Ring counters are unsigned, so they wrap without overflow.
    float analysisRing[analysisRingSize]{};
    std::atomic<std::uint32_t> analysisWritten{0};
    std::atomic<std::uint32_t> analysisPending{0};
    std::atomic<int> bandAllocMask{0};
    std::atomic<float> outputPeak{0.0f};

    oveq::EqEngine engine;
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<ov::presets::PresetManager> presetManager;

    // The stored pair. They change together (storeModePair), and whatever needs both reads
    // them as one pair (readModePair): a block that ran the phase of one pair with the quality
    // of another would switch the engine into a mode neither asked for.
    std::atomic<int> phaseMode{0}; // stored: 0 Minimum, 1 Linear, 2 Natural
    std::atomic<int> quality{0};   // stored: 0 Live, 1 Standard, 2 Premium
    std::atomic<bool> latencyLocked{false};
    std::atomic<bool> keySignalPresent{false};

    //==============================================================================
    // The editor's names for read-outs above, and the two-value dynamic gain
    // (EqProcessorControl.cpp).
    std::atomic<bool>& transportLocked = latencyLocked;
    const oveq::AnalyserRingView analyserRing{analysisRing, analysisPending, analysisWritten};
    const oveq::EngineStatusView engineStatus{engine};
    oveq::BandDynamicGain getBandDynamicGains (int index) const;

private:
    /** Stores both as one change (writers on any thread, one at a time). */
    void storeModePair (int phase, int newQuality) noexcept;
    /** Both from the same change; false while a writer is between its stores (audio thread). */
    bool tryReadModePair (int& phase, int& pairQuality) const noexcept;
    /** The same, waiting out a writer between its stores (never the audio thread). */
    void readModePair (int& phase, int& pairQuality) const noexcept;

    // Odd while a writer stores the pair.
    std::atomic<std::uint32_t> modeWrites{0};
    // Odd while a state restore sets the parameters and the pair one by one: blocks keep the
    // settings they have until it ends, then take the whole state it restored.
    std::atomic<std::uint32_t> restoreWrites{0};

    void prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock);
    void clearKeyState() noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer);
    void updateSettings() noexcept;
    void filterKey (const float* const* key, int nKey, int n, double rate);

    // Key high-pass (second-order Butterworth), transposed direct form II per key channel.
    double designRate = 0.0, designFreqHz = 0.0;
    double hb0 = 1.0, hb1 = 0.0, hb2 = 0.0, ha1 = 0.0, ha2 = 0.0;
    double hs1[2]{}, hs2[2]{};
    juce::AudioBuffer<float> keyScratch;
    std::vector<float> monoScratch; // a chunk's mono mix on its way into the analysis ring
    std::atomic<float>* keyHpfOnValue = nullptr;
    std::atomic<float>* keyHpfHzValue = nullptr;
    int keySilentSamples = 1 << 30;
    int preparedBlockSize = 0;
    double preparedRate = 0.0;

    /** The host's rate, or the one of the last prepare when the host has not set it. */
    double currentRate() const noexcept
    {
        return getSampleRate() > 0.0 ? getSampleRate() : preparedRate;
    }

    DesignerThread designerThread;
    ov::params::PendingReset pendingReset;

    // The block's settings: raw values kept from construction, and the parts of the snapshot
    // whose parameters changed re-read; the engine takes it only when something changed.
    const oveq::ParameterValues parameterValues{parameters};
    ov::params::ParameterChanges parameterChanges;
    oveq::EqSettings settings;
    bool settingsPending = true;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    // A state restored while audio plays: the old state fades out whole, the engine starts
    // afresh with the new one, which fades in (raised cosine, 20 ms each way); after a silent
    // chunk it starts afresh at once. The engine's own glides and hand-overs are made for moving
    // a few parameters; between two whole states they pass settings neither has, far louder
    // than either.
    enum class RestoreFade
    {
        none,
        out,
        in
    };
    RestoreFade restoreFade = RestoreFade::none;
    int restoreFadeLength = 960, restoreFadePos = 960; // the gain is w (restoreFadePos)
    std::uint32_t restoresTaken = 0;
    bool playedSincePrepare = false, lastOutputSilent = false; // the last chunk's output
    void clearRestoreFade() noexcept;
    void restartForRestore() noexcept;
    void applyRestoreFade (float* const* channels, int numChannels, int n) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEQAudioProcessor)
};
