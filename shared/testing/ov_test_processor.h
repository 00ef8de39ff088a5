#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <thread>

namespace ov::testing
{
/** An AudioProcessor that answers every pure virtual trivially, for tests that need only a
    parameter tree or a bus shape. */
struct StubProcessor : juce::AudioProcessor
{
    using juce::AudioProcessor::AudioProcessor;
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Whether another thread could take the processor's callback lock now, as a host's audio thread
    does around each block (JUCE's wrappers call processBlock under it). */
inline bool callbackLockFreeForAnotherThread (juce::AudioProcessor& p)
{
    bool free = false;
    std::thread host (
        [&]
        {
            free = p.getCallbackLock().tryEnter();
            if (free)
                p.getCallbackLock().exit();
        });
    host.join();
    return free;
}
} // namespace ov::testing
