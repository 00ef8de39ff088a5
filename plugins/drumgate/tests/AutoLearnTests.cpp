// Auto Learn through the processor: rendered tracks through processBlock, the request word, the
// mailbox and the timer (driven directly here, as the message thread would run it).

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using ovdg::LearnStatus;

namespace
{
constexpr double learnRate = 48000.0;

std::function<float (int)> clicksEvery (double ms)
{
    const int period = (int) std::lround (learnRate * ms / 1000.0);
    return [period] (int i) { return i % period == 0 ? 0.9f : 0.0f; };
}

// A sine at a quarter of the rate: its samples are 0, a, 0, -a, so its detector level is a.
std::function<float (int)> quarterRateTone (float a)
{
    return [a] (int i) { return (i % 2 == 0) ? 0.0f : ((i / 2) % 2 == 0 ? a : -a); };
}

// Settings away from what any learn gives, so a change shows.
void presetUserSettings (TestGate& g)
{
    g.set ("threshold", -33.0f);
    g.set ("hold", 44.0f);
    g.set ("release", 55.0f);
}

void play (TestGate& g, const std::function<float (int)>& signal, double seconds)
{
    auto audio = render (2, learnRate, seconds, signal);
    g.run (audio, 512);
}

// The parameter value a plain value lands on.
float snapped (TestGate& g, const char* id, float plain)
{
    auto* p = g.parameters.getParameter (id);
    return p->convertFrom0to1 (p->convertTo0to1 (plain));
}

struct LearnCase
{
    const char* name;
    std::function<float (int)> signal;
    LearnStatus status;
    float threshold, hold, release; // NaN threshold: as the learn measured it
};
} // namespace

TEST (AutoLearn, LearnsFromRenderedTracks)
{
    const float measured = std::numeric_limits<float>::quiet_NaN();
    // Bursts of a -6 dB tone with short gaps: clear hits, but under 10 dB between the 5th and
    // 95th percentiles, so the threshold goes 6 dB under the top (bin centre -6.375 dB).
    const auto lowSpread = [tone = quarterRateTone (0.5f)] (int i)
    { return (i % 12000) < 11520 ? tone (i) : 0.0f; };

    const LearnCase cases[] = {
        {"Silence", [] (int) { return 0.0f; }, LearnStatus::TooQuiet, -33.0f, 44.0f, 55.0f},
        // One onset and no interval: the default times; the threshold 6 dB under the tone's bin
        // centre of -19.875 dB.
        {"SteadyTone", quarterRateTone (0.1f), LearnStatus::NoClearHits, -25.875f, 10.0f, 30.0f},
        {"Clicks100ms", clicksEvery (100.0), LearnStatus::Learned, measured, 10.0f, 25.0f},
        {"Clicks250ms", clicksEvery (250.0), LearnStatus::Learned, measured, 25.0f, 62.5f},
        {"Clicks2000ms", clicksEvery (2000.0), LearnStatus::Learned, measured, 30.0f, 100.0f},
        {"LowSpread", lowSpread, LearnStatus::LowConfidence, -12.375f, 25.0f, 62.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestGate g;
        g.prepareToPlay (learnRate, 512);
        presetUserSettings (g);
        g.startAutoLearn();
        EXPECT_EQ (g.learnStatus, LearnStatus::Listening);

        play (g, c.signal, 4.9);
        g.timerCallback();
        EXPECT_EQ (g.learnStatus, LearnStatus::Listening) << "nothing before five seconds";
        EXPECT_NEAR (g.learnProgress.load(), 4.9 / 5.0, 0.01);
        play (g, c.signal, 0.2);
        g.timerCallback();

        EXPECT_EQ (g.learnStatus, c.status);
        const auto& r = g.lastLearnResult;
        EXPECT_EQ (r.tooQuiet, c.status == LearnStatus::TooQuiet);
        const float threshold = std::isnan (c.threshold) ? r.threshold : c.threshold;
        EXPECT_EQ (g.get ("threshold"), snapped (g, "threshold", threshold));
        EXPECT_EQ (g.get ("hold"), snapped (g, "hold", c.hold));
        EXPECT_EQ (g.get ("release"), snapped (g, "release", c.release));
        if (c.status == LearnStatus::Learned)
        {
            EXPECT_GT (threshold, -70.0f);
        }
        EXPECT_EQ (g.learnProgress.load(), 0.0f);
    }
}

// Start and cancel are only taken on the message thread; a cancelled learn applies nothing,
// even when its result was already on its way.
TEST (AutoLearn, CancelAppliesNothing)
{
    TestGate g;
    g.prepareToPlay (learnRate, 512);
    presetUserSettings (g);

    g.startAutoLearn();
    play (g, clicksEvery (250.0), 1.0);
    g.cancelAutoLearn();
    EXPECT_EQ (g.learnStatus, LearnStatus::Cancelled);
    play (g, clicksEvery (250.0), 5.0);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Cancelled);
    EXPECT_FALSE (g.learnMailbox.ready.load());

    g.startAutoLearn();
    play (g, clicksEvery (250.0), 5.1); // finished and published
    ASSERT_TRUE (g.learnMailbox.ready.load());
    g.cancelAutoLearn();
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Cancelled);
    EXPECT_FALSE (g.learnMailbox.ready.load()) << "the stale result is dropped";
    EXPECT_EQ (g.get ("hold"), 44.0f);
    EXPECT_EQ (g.get ("release"), 55.0f);

    // From another thread, neither start nor cancel does anything.
    const auto counter = g.learnRequestCounter;
    std::thread (
        [&g]
        {
            g.startAutoLearn();
            g.cancelAutoLearn();
        })
        .join();
    EXPECT_EQ (g.learnRequestCounter, counter);
}

TEST (AutoLearn, OnlyTheLastStartIsApplied)
{
    TestGate g;
    g.prepareToPlay (learnRate, 512);
    presetUserSettings (g);

    // The first learn finished and published, then a new press outdates it.
    g.startAutoLearn();
    play (g, clicksEvery (100.0), 5.1);
    ASSERT_TRUE (g.learnMailbox.ready.load());
    g.startAutoLearn();
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Listening);
    EXPECT_EQ (g.get ("hold"), 44.0f);
    play (g, clicksEvery (250.0), 5.1);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Learned);
    EXPECT_EQ (g.get ("hold"), 25.0f);

    // Two presses between blocks are one learn, the second.
    g.startAutoLearn();
    g.startAutoLearn();
    play (g, clicksEvery (100.0), 5.1);
    EXPECT_EQ (g.learnAckId.load(), g.learnId);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Learned);
    EXPECT_EQ (g.get ("hold"), 10.0f);
}

// A sample-rate change ends a learn the audio side had begun; a press it has not seen yet
// survives and starts at the next block.
TEST (AutoLearn, PrepareToPlayEndsARunningLearn)
{
    TestGate g;
    g.prepareToPlay (learnRate, 512);
    presetUserSettings (g);
    g.startAutoLearn();
    play (g, clicksEvery (250.0), 1.0);
    g.prepareToPlay (learnRate, 512);
    EXPECT_EQ (g.learnProgress.load(), 0.0f);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Cancelled);
    play (g, clicksEvery (250.0), 5.1);
    g.timerCallback();
    EXPECT_EQ (g.get ("hold"), 44.0f);

    g.startAutoLearn();
    g.prepareToPlay (learnRate, 512);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Listening);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    g.processBlock (empty, midi); // a block of no samples still takes the request
    EXPECT_EQ (g.learnAckId.load(), g.learnId);
    play (g, clicksEvery (250.0), 5.1);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Learned);
    EXPECT_EQ (g.get ("hold"), 25.0f);
}

// A restored session replaces what the learn would set: the learn ends silently (Ready), on the
// message thread at once, from any other thread at the next tick. Preset loads cancel visibly.
TEST (AutoLearn, StateRestoreAndPresetLoadEndTheLearn)
{
    TestGate source;
    juce::MemoryBlock state;
    source.getStateInformation (state);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING"), foreign);

    for (const auto* blob : {&state, &foreign})
    {
        TestGate g;
        g.prepareToPlay (learnRate, 512);
        g.startAutoLearn();
        play (g, clicksEvery (250.0), 1.0);
        g.setStateInformation (blob->getData(), (int) blob->getSize());
        EXPECT_EQ (g.learnStatus, LearnStatus::Ready);
        g.set ("hold", 44.0f);
        play (g, clicksEvery (250.0), 5.0);
        g.timerCallback();
        EXPECT_EQ (g.learnStatus, LearnStatus::Ready);
        EXPECT_EQ (g.get ("hold"), 44.0f);
    }

    TestGate g;
    g.prepareToPlay (learnRate, 512);
    g.startAutoLearn();
    play (g, clicksEvery (250.0), 5.1); // a result is waiting for the timer
    std::thread ([&] { g.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    EXPECT_EQ (g.learnStatus, LearnStatus::Listening) << "message-thread fields left alone";
    g.set ("hold", 44.0f);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Ready);
    EXPECT_EQ (g.get ("hold"), 44.0f);

    // A press after an off-thread restore is a new learn the restore does not end.
    std::thread ([&] { g.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    g.startAutoLearn();
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Listening);
    play (g, clicksEvery (250.0), 5.1);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Learned);

    g.startAutoLearn();
    g.presetManager->ensureScanned();
    ASSERT_TRUE (g.presetManager->loadPreset (0));
    EXPECT_EQ (g.learnStatus, LearnStatus::Cancelled);
}

// The request word holds the whole 32-bit counter: a word of 32 bits would lose its top two
// bits from the 2^30th request on, and every later result would be dropped as outdated.
TEST (AutoLearn, RequestIdsKeepTheCounterTopBits)
{
    TestGate g;
    g.prepareToPlay (learnRate, 512);
    g.learnRequestCounter = (1u << 30) - 1u;
    g.startAutoLearn();
    EXPECT_EQ (g.learnRequest.load(), ((std::uint64_t) 1 << 32) | 1u);
    play (g, clicksEvery (250.0), 5.1);
    EXPECT_EQ (g.learnAckId.load(), 1u << 30);
    g.timerCallback();
    EXPECT_EQ (g.learnStatus, LearnStatus::Learned);
    EXPECT_EQ (g.get ("hold"), 25.0f);
}

// The audio thread and the timer at full speed on their own threads: every learn ends with its
// result applied, none is taken for a dropped one.
TEST (AutoLearn, LearnsWhileTheAudioThreadRuns)
{
    constexpr double fastRate = 8000.0; // 40000 samples per learn
    constexpr int learns = 25;
    TestGate g;
    g.prepareToPlay (fastRate, 256);
    // Clicks 250 ms apart, in a loop of whole blocks.
    auto track = render (2, fastRate, 4.0, [] (int i) { return i % 2000 == 0 ? 0.9f : 0.0f; });

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            auto block = track;
            while (!stop.load())
            {
                block.makeCopyOf (track, true);
                for (int done = 0; done < block.getNumSamples() && !stop.load(); done += 256)
                {
                    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, done, 256);
                    g.processBlock (view, midi);
                    blocks.fetch_add (1);
                }
            }
        });

    int learned = 0, other = 0;
    g.startAutoLearn();
    // Far more blocks than the learns need: only a stuck hand-over gets there.
    const int blockLimit = learns * 200 * 40000 / 256;
    while (learned + other < learns && blocks.load() < blockLimit)
    {
        g.timerCallback();
        if (g.learnStatus != LearnStatus::Listening)
        {
            (g.learnStatus == LearnStatus::Learned ? learned : other) += 1;
            g.startAutoLearn();
        }
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_EQ (learned, learns);
    EXPECT_EQ (other, 0);
    EXPECT_EQ (g.get ("hold"), 25.0f);
}
