#include "SaturatorTestSupport.h"

#include <ov_juce_test_main.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ovsat::testing;

namespace
{
// Counts what the parameters tell their listeners, and on which thread.
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    explicit NotificationCounter (OrvaneSaturatorProcessor& p)
        : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~NotificationCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float) override
    {
        ++changes;
        lastChanged = index;
    }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    OrvaneSaturatorProcessor& processor;
    std::atomic<int> changes{0}, gestures{0}, lastChanged{-1};
};

int indexOf (OrvaneSaturatorProcessor& p, const char* id)
{
    return param (p, id).getParameterIndex();
}

std::unique_ptr<juce::XmlElement> fixture (const char* name)
{
    return juce::parseXML (
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/fixtures").getChildFile (name));
}

// An instance away from every default, in Live mode, on an edited factory preset.
std::unique_ptr<OrvaneSaturatorProcessor> makeConfigured()
{
    auto p = makeProcessor();
    p->presetManager.ensureScanned();
    EXPECT_TRUE (p->presetManager.loadPreset (p->presetManager.library().indexOf ("Tape Finish")));
    setPlain (*p, "drive", 12.3f);
    setPlain (*p, "inputGain", -4.2f);
    setPlain (*p, "outputGain", 2.5f);
    setPlain (*p, "bypass", 1);
    p->presetManager.checkEdited();
    p->setLiveMode (true);
    return p;
}
} // namespace

TEST (SaturatorState, RoundTripKeepsValuesModeAndPreset)
{
    auto first = makeConfigured();
    const auto saved = saveState (*first);

    auto xml = stateXml (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("coreVersion"), "13");
    EXPECT_EQ (xml->getStringAttribute ("liveMode"), "1");
    EXPECT_EQ (xml->getStringAttribute ("ovPresetName"), "Tape Finish");
    EXPECT_EQ (xml->getStringAttribute ("ovPresetEdited"), "1");
    EXPECT_EQ (xml->getNumChildElements(), ovsat::numParameters);

    auto second = makeProcessor();
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (second->liveMode.load());
    EXPECT_EQ (second->presetManager.getCurrentPresetName(), "Tape Finish");
    EXPECT_TRUE (second->presetManager.isEdited());
    for (int i = 0; i < ovsat::numParameters; ++i)
        EXPECT_EQ (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue())
            << second->getParameters()[i]->getName (64);

    const auto again = saveState (*second);
    EXPECT_EQ (again, saved) << stateXml (again)->toString();

    // A Studio state after a Live one brings Studio back.
    auto studio = makeProcessor();
    second->setStateInformation (saveState (*studio).getData(),
                                 (int) saveState (*studio).getSize());
    EXPECT_FALSE (second->liveMode.load());
    EXPECT_EQ (second->presetManager.getCurrentPresetName(), "Init");
}

// A state from before the flavour existed restores its values and Warm, whatever the instance
// had; missing parameters take their defaults in the restore itself, with no gesture.
TEST (SaturatorState, OlderStateWithoutFlavourGetsWarm)
{
    auto old = fixture ("state-before-flavor.xml");
    ASSERT_NE (old, nullptr);

    auto p = makeProcessor();
    setPlain (*p, "flavor", 3);
    setPlain (*p, "drive", 20);
    p->setLiveMode (true);
    NotificationCounter counter (*p);
    restore (*p, *old);

    EXPECT_EQ (plain (*p, "flavor"), 1.0f);
    EXPECT_EQ (plain (*p, "character"), 1.0f);
    EXPECT_FLOAT_EQ (plain (*p, "drive"), 9.5f);
    EXPECT_FLOAT_EQ (plain (*p, "mix"), 35.0f);
    EXPECT_FLOAT_EQ (plain (*p, "toneHz"), 8000.0f);
    EXPECT_FLOAT_EQ (plain (*p, "outputGain"), 1.5f);
    EXPECT_FALSE (p->liveMode.load()); // no "liveMode": Studio
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "");
    EXPECT_EQ (counter.gestures.load(), 0);

    // Nothing changes when the defaults already hold: no notification at all.
    auto fresh = makeProcessor();
    auto defaults = stateXml (saveState (*fresh));
    defaults->removeChildElement (defaults->getChildByAttribute ("id", "flavor"), true);
    defaults->removeChildElement (defaults->getChildByAttribute ("id", "mix"), true);
    NotificationCounter quiet (*fresh);
    restore (*fresh, *defaults);
    EXPECT_EQ (quiet.changes.load(), 0);
    EXPECT_EQ (quiet.gestures.load(), 0);

    // One missing parameter moved away from its default comes back to it.
    setPlain (*fresh, "mix", 12);
    restore (*fresh, *defaults);
    EXPECT_EQ (plain (*fresh, "mix"), 100.0f);
    EXPECT_EQ (quiet.lastChanged.load(), indexOf (*fresh, "mix"));
}

// Blobs that are not this plug-in's state leave everything as it was, and never assert.
TEST (SaturatorState, ForeignOrBrokenStateChangesNothing)
{
    auto p = makeConfigured();
    const auto before = saveState (*p);
    auto own = stateXml (before);

    std::vector<juce::MemoryBlock> blobs;
    const auto binaryOf = [] (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };
    for (const char* tag : {"PARAMETERS", "params", "Params", "OVEQ", "PARAMSX"})
    {
        juce::XmlElement renamed (*own);
        renamed.setTagName (tag);
        renamed.setAttribute ("liveMode", 0);
        for (auto* child : renamed.getChildIterator())
            child->setAttribute ("value", 0.0);
        blobs.push_back (binaryOf (renamed));
    }
    blobs.push_back (juce::MemoryBlock ("VC2!", 4));
    blobs.push_back (juce::MemoryBlock ("VC2!\xff\xff\xff\x7f<PARAMS", 15));
    blobs.push_back (juce::MemoryBlock ("not a state at all", 18));
    // Cut short, as a partly written session file is; and cut with its length field rewritten
    // to match (JUCE's own reader takes a root tag cut short for a state of defaults).
    for (size_t cut : {(size_t) 9, (size_t) 40, (size_t) 200, before.getSize() - 12})
    {
        juce::MemoryBlock cutShort (before.getData(), cut);
        blobs.push_back (cutShort);
        cutShort.append ("", 1);
        static_cast<juce::uint32*> (cutShort.getData())[1] = (juce::uint32) (cut - 8);
        blobs.push_back (cutShort);
    }
    // Not UTF-8 (JUCE's reader asserts on it).
    blobs.push_back (juce::MemoryBlock ("VC2!\x06\0\0\0\xc3\x28<a/>\0", 15));

    for (size_t i = 0; i < blobs.size(); ++i)
    {
        const int assertions = ov::testing::juceAssertionCount();
        p->setStateInformation (blobs[i].getData(), (int) blobs[i].getSize());
        EXPECT_EQ (ov::testing::juceAssertionCount(), assertions) << "blob " << i;
        EXPECT_EQ (saveState (*p), before) << "blob " << i;
    }
    p->setStateInformation (nullptr, 100);
    p->setStateInformation (before.getData(), 0);
    EXPECT_EQ (saveState (*p), before);
    EXPECT_TRUE (p->liveMode.load());
}

// The latency follows a restored mode at once on the message thread; before the first prepare
// only the flag changes.
TEST (SaturatorState, RestoredLiveModeSetsTheLatency)
{
    auto live = saveState (*makeConfigured());
    auto studio = saveState (*makeProcessor());

    auto p = makeProcessor();
    p->setStateInformation (live.getData(), (int) live.getSize());
    EXPECT_TRUE (p->liveMode.load());
    EXPECT_EQ (p->getLatencySamples(), 0);

    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 32);
    p->setStateInformation (studio.getData(), (int) studio.getSize());
    EXPECT_EQ (p->getLatencySamples(), 258);
    EXPECT_EQ (p->reportedLatency.load(), 258);
    p->setStateInformation (live.getData(), (int) live.getSize());
    EXPECT_EQ (p->getLatencySamples(), 32);
    EXPECT_EQ (p->reportedLatency.load(), 32);
}

// A host may restore on any thread: the values and the mode flag change there, the latency
// report and the preset selection reach the host from the message thread.
TEST (SaturatorState, RestoreOffTheMessageThreadDefersTheLatencyReport)
{
    auto source = makeConfigured();
    const auto live = saveState (*source);

    auto p = makeProcessor();
    p->prepareToPlay (96000.0, 512);
    ASSERT_EQ (p->getLatencySamples(), 384);

    std::thread host ([&] { p->setStateInformation (live.getData(), (int) live.getSize()); });
    host.join();
    EXPECT_TRUE (p->liveMode.load());
    EXPECT_FLOAT_EQ (plain (*p, "drive"), 12.3f);
    EXPECT_EQ (p->getLatencySamples(), 384);

    runPendingMessages();
    EXPECT_EQ (p->getLatencySamples(), 32);
    EXPECT_EQ (p->reportedLatency.load(), 32);
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Tape Finish");
    EXPECT_EQ (saveState (*p), live);
}

// Audio running while a host thread restores states and the editor flips the mode: every value
// crosses through atomics (run under ThreadSanitizer).
TEST (SaturatorState, RestoresWhileProcessing)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    const auto live = saveState (*makeConfigured());
    const auto studio = saveState (*makeProcessor());

    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 400 || !done.load(); ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i,
                                          0.25f * std::sin (0.01f * (float) (block * 256 + i)));
                p->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
            }
        });
    std::thread host (
        [&]
        {
            for (int k = 0; k < 40; ++k)
            {
                const auto& state = k % 2 == 0 ? live : studio;
                p->setStateInformation (state.getData(), (int) state.getSize());
            }
        });
    for (int k = 0; k < 40; ++k)
    {
        p->setLiveMode (k % 2 == 0);
        runPendingMessages();
    }
    host.join();
    done = true;
    audio.join();
    runPendingMessages();
    EXPECT_EQ (p->getLatencySamples(), p->latencyFor (p->liveMode.load()));
}
