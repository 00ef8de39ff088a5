// The designer on a machine with no idle time: every core busy with ordinary work while the EQ
// waits for its kernel. A designer in the idle class gets next to nothing there; at the lowest
// ordinary priority it still gets its share.

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <ov_juce_test_main.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
void setBandPlain (OrvaneEQAudioProcessor& p, const char* id, float v)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

/** Ordinary (nice 0) threads spinning on every core until destroyed. */
struct BusyCores
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    BusyCores()
    {
        const int n = (int) std::max (2u, std::thread::hardware_concurrency());
        for (int i = 0; i < 2 * n; ++i)
            threads.emplace_back (
                [this]
                {
                    volatile double x = 1.0;
                    while (!stop.load (std::memory_order_relaxed))
                        for (int k = 0; k < 10000; ++k)
                            x = x * 1.0000001 + 1.0e-9;
                });
    }
    ~BusyCores()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
};
} // namespace

TEST (EqDesignerLoad, KernelArrivesWhileEveryCoreIsBusy)
{
    OrvaneEQAudioProcessor p;
    p.phaseMode = 1;
    p.quality = 2;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    setBandPlain (p, "b1On", 1);
    setBandPlain (p, "b1Gain", 6);

    BusyCores busy;
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    buf.clear();
    p.processBlock (buf, midi); // posts the request
    ASSERT_GT (p.engine.getRequestsSent(), 0);

    // A bound only a starved or hung designer reaches; the kernel usually comes in well under a
    // second.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (p.engine.getRequestsDone() != p.engine.getRequestsSent() &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent()) << "no kernel in 60 s";
    EXPECT_FALSE (p.engine.hasDesignFailed());
    EXPECT_TRUE (p.getDesignerThread().hasLowestOrdinaryPriority());
    p.releaseResources();
}

// A designer starved in the middle of a design (held here past any timeout of a stop) is waited
// for, never killed: once prepareToPlay returns it has left, so nothing of the old design can land
// in the engine just prepared, beside the designer started then.
TEST (EqDesignerLoad, PrepareWaitsForAHeldDesignerInsteadOfKillingIt)
{
    OrvaneEQAudioProcessor p;
    p.phaseMode = 1;
    p.quality = 2;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);

    auto& designer = p.getDesignerThread();
    juce::WaitableEvent held;
    std::atomic<bool> holding{true}, exited{false};
    std::atomic<juce::Thread::ThreadID> heldThread{nullptr};
    designer.atStopCheck = [&]
    {
        if (!holding.exchange (false))
            return;
        heldThread = juce::Thread::getCurrentThreadId();
        held.signal();
        // Held past the stop request by 5 s (JUCE's stopThread gave up after 4 s), as a busy
        // machine can hold a thread of the lowest priority.
        while (!designer.threadShouldExit())
            juce::Thread::sleep (5);
        juce::Thread::sleep (5000);
    };
    designer.atExit = [&]
    {
        if (juce::Thread::getCurrentThreadId() == heldThread.load())
            exited = true;
    };

    p.prepareToPlay (48000.0, 512);
    setBandPlain (p, "b1On", 1);
    setBandPlain (p, "b1Gain", 6);
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    buf.clear();
    p.processBlock (buf, midi); // posts the request; the designer takes it and is held
    ASSERT_TRUE (held.wait (60000)) << "the designer never started its design";

    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (exited.load()) << "the held designer still runs after prepareToPlay";
    p.releaseResources();
    designer.atStopCheck = nullptr;
    designer.atExit = nullptr;
}
