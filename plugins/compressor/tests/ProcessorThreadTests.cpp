// The threads meeting in the processor: a writer publishing settings updates and a host restoring
// and saving states while the audio thread renders. Also run under ThreadSanitizer.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ovc::testing;
namespace ids = ovc::ids;

namespace
{
// A record whose processing fields all encode the same number j (0..199) on the parameters'
// grids; a record mixed from two updates decodes to two numbers.
struct Encoded
{
    const char* id;
    float base, step;
    float (*field) (const ovc::EngineSettings&);
};

const Encoded encoded[] = {
    {ids::threshold, -1.0f, -0.1f, [] (const ovc::EngineSettings& s) { return s.thresholdDb; }},
    {ids::knee, 0.0f, 0.1f, [] (const ovc::EngineSettings& s) { return s.kneeDb; }},
    {ids::makeup, -12.0f, 0.1f, [] (const ovc::EngineSettings& s) { return s.makeupDb; }},
    {ids::ratio, 1.0f, 0.01f, [] (const ovc::EngineSettings& s) { return s.ratio; }},
    {ids::attack, 0.02f, 0.01f, [] (const ovc::EngineSettings& s) { return s.attackMs; }},
    {ids::release, 5.0f, 0.1f, [] (const ovc::EngineSettings& s) { return s.releaseMs; }},
    {ids::hpfHz, 20.0f, 0.1f, [] (const ovc::EngineSettings& s) { return s.hpfHz; }},
    {ids::colour, 0.0f, 0.001f, [] (const ovc::EngineSettings& s) { return s.colour; }},
};

void writeEncoded (OrvaneCompressorProcessor& p, int j, int from, int to)
{
    for (int k = from; k < to; ++k)
    {
        const auto& e = encoded[k];
        // colour is a percentage; the record holds it as 0..1
        const float value = e.base + e.step * (float) j * (e.id == ids::colour ? 100.0f : 1.0f);
        setPlain (p, e.id, value);
        std::this_thread::yield();
    }
}

// -1 when the fields disagree.
int decode (const ovc::EngineSettings& s)
{
    int j = -2;
    for (const auto& e : encoded)
    {
        const int k = (int) std::lround ((e.field (s) - e.base) / e.step);
        if (j == -2)
            j = k;
        else if (k != j)
            return -1;
    }
    return j;
}

constexpr int kEncodedCount = (int) std::size (encoded);

// Waits for a condition that only a hang could keep false for a minute.
template <typename Condition>
bool eventually (Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace

// A writer publishes updates one parameter at a time while the audio thread renders: every block
// runs on one whole record. Every fifth update stays open while the audio thread renders on, which
// it does without waiting for the writer.
TEST (CompressorThreads, AudioThreadNeverSeesAMixedRecordNorWaits)
{
    auto p = makeProcessor();
    {
        auto update = p->beginSettingsUpdate();
        writeEncoded (*p, 0, 0, kEncodedCount);
    }
    p->prepareToPlay (48000.0, 64);

    std::atomic<bool> writing{true};
    std::atomic<int> blocks{0}, mixed{0}, changes{0}, lastSeen{0};
    std::thread audio (
        [&]
        {
            const auto source = noise (2, 64);
            auto buffer = source;
            juce::MidiBuffer midi;
            int previous = 0;
            while (writing.load())
            {
                buffer.makeCopyOf (source, true);
                p->processBlock (buffer, midi);
                const int j = decode (p->getEngine().getSettings());
                if (j < 0)
                    ++mixed;
                else if (j != previous)
                {
                    ++changes;
                    previous = j;
                }
                lastSeen = j;
                ++blocks;
            }
        });

    bool waited = true;
    for (int update = 1; update <= 200 && waited; ++update)
    {
        const int j = update % 200;
        auto guard = p->beginSettingsUpdate();
        writeEncoded (*p, j, 0, kEncodedCount / 2);
        if (update % 5 == 0)
        {
            const int until = blocks.load() + 20;
            waited = eventually ([&] { return blocks.load() >= until; });
        }
        writeEncoded (*p, j, kEncodedCount / 2, kEncodedCount);
        guard.publish();
        // Each update reaches the audio before the next one starts.
        const int until = blocks.load() + 2;
        waited = waited && eventually ([&] { return blocks.load() >= until; });
        EXPECT_EQ (lastSeen.load(), j);
    }
    writing = false;
    audio.join();

    EXPECT_TRUE (waited) << "the audio thread stopped rendering";
    EXPECT_EQ (mixed.load(), 0);
    EXPECT_GE (changes.load(), 200);
}

// A host saving and restoring states on two threads while the audio renders: nothing is torn
// (the embedded presets and unknown attributes are copied under a lock).
TEST (CompressorThreads, StatesSavedAndRestoredOnTwoThreads)
{
    const auto variant = [] (int n)
    {
        auto source = makeProcessor();
        auto xml = stateXml (saveState (*source));
        xml->setAttribute ("hostNote", "variant " + juce::String (n));
        auto* presets = xml->getChildByName ("USER_PRESETS");
        for (int i = 0; i <= n; ++i)
        {
            auto* preset = presets->createNewChildElement ("PRESET");
            preset->setAttribute ("presetName", "Preset " + juce::String (i));
            preset->setAttribute ("threshold", -10 * i);
        }
        xml->getChildByAttribute ("id", "threshold")->setAttribute ("value", -10 - n);
        return blobOf (*xml);
    };
    const juce::MemoryBlock blobs[] = {variant (0), variant (1), variant (2)};

    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 64);
    std::atomic<bool> running{true};
    std::atomic<int> torn{0};

    std::thread audio (
        [&]
        {
            auto buffer = noise (2, 64);
            juce::MidiBuffer midi;
            while (running.load())
                p->processBlock (buffer, midi);
        });
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < 150; ++i)
                restore (*p, blobs[i % 3]);
        });
    std::thread saver (
        [&]
        {
            for (int i = 0; i < 150; ++i)
            {
                const auto xml = stateXml (saveState (*p));
                if (xml == nullptr || xml->getChildByName ("USER_PRESETS") == nullptr)
                {
                    ++torn;
                    continue;
                }
                const int presets = xml->getChildByName ("USER_PRESETS")->getNumChildElements();
                const auto note = xml->getStringAttribute ("hostNote");
                if (presets > 3 || (note.isNotEmpty() && !note.startsWith ("variant ")))
                    ++torn;
            }
        });
    restorer.join();
    saver.join();
    running = false;
    audio.join();
    EXPECT_EQ (torn.load(), 0);

    // Settled, the last restore is what the state holds.
    const auto xml = stateXml (saveState (*p));
    EXPECT_EQ (xml->getStringAttribute ("hostNote"), "variant 2");
    EXPECT_EQ (xml->getChildByName ("USER_PRESETS")->getNumChildElements(), 3);
}
