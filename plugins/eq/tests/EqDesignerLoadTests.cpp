// The designer on a machine with no idle time: every core busy with ordinary work while the EQ
// waits for its kernel. A designer in the idle class, or at the lowest ordinary priority, gets
// next to nothing there; at the host's ordinary priority it gets its share.

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <ov_juce_test_main.h>
#include <ov_test_busy.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

using ov::testing::BusyCores;

constexpr int loadBlock = 512;

/** Prepared at Premium quality with that phase (1 Linear, 2 Natural), in real time or offline. */
void preparePremium (OrvaneEQAudioProcessor& p, int phase, double rate, bool offline = false)
{
    p.phaseMode = phase;
    p.quality = 2;
    p.setNonRealtime (offline);
    p.setPlayConfigDetails (2, 2, rate, loadBlock);
    p.prepareToPlay (rate, loadBlock);
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start)
        .count();
}

// Only a hung block takes this long; whether a block waited for the designer thread is counted.
constexpr double blockHangGuardMs = 60000.0;

struct OfflineRender
{
    std::vector<float> out; // both channels, block after block
    double longestBlockMs = 0.0;
    int designerWaits = 0; // blocks that waited for the designer thread's design
};

/** A bounce of noise at 96 kHz, Premium, with band 1's gain and band 2's frequency moved every
    block, as automation does: every block asks for a design of its own. Stops at a block that
    takes longer than the hang guard. */
OfflineRender renderAutomatedOffline (int phase)
{
    constexpr double rate = 96000.0;
    constexpr int block = loadBlock, blocks = 12;
    OrvaneEQAudioProcessor p;
    preparePremium (p, phase, rate, true);
    setBandPlain (p, "b1On", 1);
    setBandPlain (p, "b1Freq", 800);
    setBandPlain (p, "b2On", 1);
    setBandPlain (p, "b2Type", 1); // Low Shelf
    setBandPlain (p, "b2Gain", -4);

    OfflineRender r;
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    juce::Random noise (78);
    for (int b = 0; b < blocks && r.longestBlockMs <= blockHangGuardMs; ++b)
    {
        setBandPlain (p, "b1Gain", -6.0f + 1.25f * (float) b);
        setBandPlain (p, "b2Freq", 120.0f + 15.0f * (float) b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buf.setSample (ch, i, noise.nextFloat() - 0.5f);
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buf, midi);
        r.longestBlockMs = std::max (r.longestBlockMs, msSince (start));
        for (int ch = 0; ch < 2; ++ch)
            r.out.insert (r.out.end(), buf.getReadPointer (ch), buf.getReadPointer (ch) + block);
    }
    r.designerWaits = p.getDesignerThread().offlineWaits();
    p.releaseResources();
    return r;
}
} // namespace

// A bounce must not depend on what else the machine does: with every core busy it comes out bit
// for bit as on a quiet machine, and no block waits for a designer thread the load starves.
TEST (EqDesignerLoad, OfflineRenderIsTheSameAtAnyLoad)
{
    for (int phase : {1, 2}) // Linear, Natural
    {
        SCOPED_TRACE (phase == 1 ? "Linear" : "Natural");
        const auto quiet = renderAutomatedOffline (phase);
        OfflineRender loaded;
        {
            BusyCores busy (4);
            loaded = renderAutomatedOffline (phase);
        }
        EXPECT_LE (quiet.longestBlockMs, blockHangGuardMs);
        EXPECT_LE (loaded.longestBlockMs, blockHangGuardMs);
        EXPECT_EQ (quiet.designerWaits, 0);
        EXPECT_EQ (loaded.designerWaits, 0) << "a block waited for the designer";
        EXPECT_TRUE (loaded.out.size() == quiet.out.size() &&
                     std::memcmp (loaded.out.data(), quiet.out.data(),
                                  quiet.out.size() * sizeof (float)) == 0)
            << "the loaded render differs";
    }
}

// In real time each change's kernel comes while every core is busy with ordinary work, from a
// designer at the host's ordinary priority (one at the lowest took 8 s a kernel here, where this
// one takes a few tenths). The wait is a hang guard only: load and Wine move the time.
TEST (EqDesignerLoad, KernelArrivesForEachChangeWhileEveryCoreIsBusy)
{
    OrvaneEQAudioProcessor p;
    preparePremium (p, 1, 192000.0);
    setBandPlain (p, "b1On", 1);

    BusyCores busy (4);
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    for (float gain : {6.0f, -3.0f})
    {
        setBandPlain (p, "b1Gain", gain);
        buf.clear();
        p.processBlock (buf, midi); // posts the request
        const auto start = std::chrono::steady_clock::now();
        while (p.engine.getRequestsDone() != p.engine.getRequestsSent() && msSince (start) < 60000.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_EQ (p.engine.getRequestsDone(), p.engine.getRequestsSent())
            << "no kernel in 60 s at " << gain << " dB";
    }
    EXPECT_TRUE (p.getDesignerThread().hasOrdinaryPriority());
    p.releaseResources();
}

TEST (EqDesignerLoad, KernelArrivesWhileEveryCoreIsBusy)
{
    OrvaneEQAudioProcessor p;
    preparePremium (p, 1, 48000.0);
    setBandPlain (p, "b1On", 1);
    setBandPlain (p, "b1Gain", 6);

    BusyCores busy (2);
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
    EXPECT_TRUE (p.getDesignerThread().hasOrdinaryPriority());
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
        // machine can hold a thread.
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
