/*
 * Saves and restores the whole processor as its host would, and checks that parameters, band mask,
 * phase, quality, latency and preset selection come back together. The helpers turn XML text or
 * fixture files into the binary block that setStateInformation() takes, and read or set parameters
 * in plain units. Round trips compare saved blocks byte for byte, so a value that is lost or
 * changed in a restore shows in the second save. Two further tests cover the phase and quality
 * rules and the read-outs after audio has run.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{

float plain (OrvaneEQAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// setValueNotifyingHost() expects a normalised value, hence the conversion.
void setPlain (OrvaneEQAudioProcessor& p, const juce::String& id, float v)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

float defaultOf (OrvaneEQAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// Wraps the text in JUCE's binary form, as a host would have stored it. Text that does not parse
// is reported and gives an empty block.
juce::MemoryBlock blockFromXmlText (const juce::String& text)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (text);
    EXPECT_NE (xml, nullptr);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock fixture (const char* name)
{
    const auto file = juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/fixtures").getChildFile (name);
    EXPECT_TRUE (file.existsAsFile()) << name;
    return blockFromXmlText (file.loadFileAsString());
}

void restore (OrvaneEQAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock save (OrvaneEQAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

} // namespace

// Older states must come back with the current slope list, defaults for what they lack, the
// band mask they imply and an effective phase.
TEST (EqProcessorState, OlderStatesRestoreToCurrentValues)
{
    struct Case
    {
        const char* fixture;
        // Listing just the differences makes the test also catch a parameter that should have been
        // reset.
        std::map<juce::String, float> values; // every other parameter must be at its default
        int mask, phase, quality, latency;
    };
    // In the second case the mask 0xdf lacks bit 5 alone, which is band 6. In the third, band 4
    // has a gain of 3 but is neither on nor in the mask, so 0x02 holds band 2 alone.
    const Case cases[] = {
        { "state-v1-unversioned.xml",
          { { "kpEnabled", 1 }, { "kpFreqHz", 90 }, { "kpQ", 1.5f }, { "kpDepthDb", -6 },
            { "kpThresholdDb", -30 }, { "kpAttackMs", 5 }, { "kpRecoveryMs", 200 }, { "kpKneeDb", 3 },
            { "inGainDb", -2 }, { "outGainDb", 1.5f }, { "b1On", 1 }, { "b1Type", 3 }, { "b1Freq", 40 },
            { "b1Slope", 3 }, { "b2On", 1 }, { "b2Gain", 3 }, { "b2Slope", 0 } },
          0x03, 0, 0, 0 },
        { "state-v3-slopes.xml",
          { { "b1Slope", 0 }, { "b2Slope", 3 }, { "b3Slope", 5 }, { "b4Slope", 1 }, { "b5Slope", 5 },
            { "b6Slope", 1 }, { "b7Slope", 0 }, { "b8Slope", 5 }, { "b4Gain", 3 }, { "outGainDb", -3 } },
          // no stored mask: bands whose settings left the defaults (b4 by its gain; b1..b3, b5, b7, b8 by slope)
          0xdf, 2, 1, 128 },
        { "state-v4-current.xml",
          { { "b2On", 1 }, { "b2Gain", -2 }, { "b2Slope", 2 }, { "b4Gain", 3 }, { "eqCharacter", 3 } },
          0x02, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each fixture, so the leftovers are the same each time.
        OrvaneEQAudioProcessor p;
        // Leftovers a restore must clear.
        setPlain (p, "scHpfOn", 1);
        setPlain (p, "kpKey", 0);
        setPlain (p, "b8Key", 4);
        setPlain (p, "eqBypass", 1);
        // This pair gives a latency of 4096 + 256 samples, so a restore that forgets to update the
        // latency misses the expected 0 or 128.
        p.setPhaseAndQuality (1, 2);
        p.bandAllocMask = 0xff;

        restore (p, fixture (c.fixture));

        for (auto* param : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            const auto it = c.values.find (id);
            // A parameter missing from the map has to be at its default, including the four set
            // above.
            const float expected = it != c.values.end() ? it->second : defaultOf (p, id);
            EXPECT_NEAR (plain (p, id), expected, 1.0e-4f * std::max (1.0f, std::abs (expected)))
                << c.fixture << ": " << id;
        }
        EXPECT_EQ (p.bandAllocMask.load(), c.mask) << c.fixture;
        EXPECT_EQ (p.phaseMode.load(), c.phase) << c.fixture;
        EXPECT_EQ (p.quality.load(), c.quality) << c.fixture;
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.fixture;
    }
}

TEST (EqProcessorState, StoredMaskDecidesForChangedBandsButNotForBandsThatAreOn)
{
    struct Case { const char* attrs; int mask; };
    // Band 2 is on (0x02) and band 4 merely changed (0x08). With no stored mask both count, giving
    // 0x0a. A stored 0 leaves the band that is on, and a stored 65, which is 0x41, gains its bit
    // and becomes 0x43.
    const Case cases[] = { { "", 0x0a }, { R"(oveqBandAlloc="0")", 0x02 }, { R"(oveqBandAlloc="65")", 0x43 } };
    for (const auto& c : cases)
    {
        OrvaneEQAudioProcessor p;
        restore (p, blockFromXmlText (juce::String ("<OVEQ oveqStateVersion=\"4\" ") + c.attrs
                                      + R"(><PARAM id="b2On" value="1"/><PARAM id="b4Gain" value="3"/></OVEQ>)"));
        EXPECT_EQ (p.bandAllocMask.load(), c.mask) << c.attrs;
    }
}

TEST (EqProcessorState, UnusableBlocksChangeNothing)
{
    // Well-formed and with a known parameter, but under a root other than OVEQ, so it has to be
    // refused by its tag name.
    const juce::MemoryBlock foreign = blockFromXmlText (R"(<PARAMS oveqStateVersion="4"><PARAM id="b1On" value="1"/></PARAMS>)");
    // Begins like a block from copyXmlToBinary(), with marker and length, so the refusal has to
    // come from the text that is not XML.
    const char garbage[] = "VC2!\x10\x00\x00\x00not xml at all";
    struct Case { const char* what; const void* data; int size; };
    const Case cases[] = {
        { "null", nullptr, 100 }, { "empty", garbage, 0 }, { "negative size", garbage, -4 },
        { "garbage", garbage, (int) sizeof (garbage) }, { "foreign root", foreign.getData(), (int) foreign.getSize() },
    };
    for (const auto& c : cases)
    {
        OrvaneEQAudioProcessor p;
        // The state is moved off its defaults first; otherwise a restore that resets everything
        // would look like one that changes nothing.
        setPlain (p, "b3Gain", 5);
        setPlain (p, "scHpfOn", 1);
        p.bandAllocMask = 0x21;
        p.setPhaseAndQuality (2, 1);
        // The saved block covers the full state at once; the single checks below tell which part
        // moved.
        const auto before = save (p);
        const float gainBefore = plain (p, "b3Gain");

        p.setStateInformation (c.data, c.size);

        EXPECT_EQ (save (p), before) << c.what;
        EXPECT_EQ (plain (p, "b3Gain"), gainBefore) << c.what;
        EXPECT_EQ (p.bandAllocMask.load(), 0x21) << c.what;
        EXPECT_EQ (p.phaseMode.load(), 2) << c.what;
    }
}

TEST (EqProcessorState, RoundTripIsByteIdentical)
{
    OrvaneEQAudioProcessor a;
    setPlain (a, "b1On", 1);
    setPlain (a, "b1Freq", 123.456f);
    // The last index of the slope list, so the upper end of the range makes the trip too.
    setPlain (a, "b3Slope", 7);
    setPlain (a, "kpKey", 0);
    setPlain (a, "scHpfHz", 150);
    setPlain (a, "inGainDb", -7.25f);
    setPlain (a, "eqCharacter", 4);
    // Bits 0, 2 and 7. Band 1 is on and already in the mask, so saving adds no bit.
    a.bandAllocMask = 0x85;
    a.setPhaseAndQuality (1, 2);
    const auto first = save (a);

    OrvaneEQAudioProcessor b;
    restore (b, first);
    EXPECT_EQ (save (b), first);
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        // Exact equality: even an uneven frequency such as 123.456 must not drift through saving
        // and restoring.
        EXPECT_EQ (plain (b, id), plain (a, id)) << id;
    }
    EXPECT_EQ (b.bandAllocMask.load(), 0x85);
    EXPECT_EQ (b.phaseMode.load(), 1);
    EXPECT_EQ (b.quality.load(), 2);
    EXPECT_EQ (b.getLatencySamples(), a.getLatencySamples());

    // Reads the block as XML to pin the root tag and attribute names, which a round trip alone
    // would not notice if both directions changed together.
    auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OVEQ");
    EXPECT_EQ (xml->getIntAttribute ("oveqStateVersion"), 4);
    EXPECT_EQ (xml->getIntAttribute ("oveqBandAlloc"), 0x85);
    EXPECT_EQ (xml->getIntAttribute ("oveqPhase"), 1);
    EXPECT_EQ (xml->getIntAttribute ("oveqQuality"), 2);
}

// A band switched on by automation without being allocated: the saved mask must already hold it,
// so save, restore and save again give the same bytes and no allocated band goes missing.
TEST (EqProcessorState, BandSwitchedOnOutsideTheMaskSurvivesTwoRoundTrips)
{
    OrvaneEQAudioProcessor a;
    // Bits 0 and 4, bands 1 and 5. Switching on band 2 adds 0x02, so the saved mask is 0x13.
    a.bandAllocMask = 0x11;
    setPlain (a, "b2On", 1);
    const auto first = save (a);
    auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("oveqBandAlloc"), 0x13);

    OrvaneEQAudioProcessor b;
    restore (b, first);
    EXPECT_EQ (b.bandAllocMask.load(), 0x13);
    EXPECT_EQ (save (b), first);
}

TEST (EqProcessorState, PhaseAndQualityCommand)
{
    struct Case { int phase, quality, storedPhase, storedQuality, latency; };
    // Both inputs are limited to 0 to 2, so 5, 7 is stored as 2, 2. Quality 0 forces phase 0 with
    // no latency. Phase 1 is kept with quality 2 and becomes phase 2 at quality 1. Latency is 4096
    // + 256 for phase 1 at quality 2 and 128 for the other pairs here with a quality above 0.
    const Case cases[] = {
        { 1, 1, 2, 1, 128 }, { 2, 0, 0, 0, 0 }, { 5, 7, 2, 2, 128 }, { -1, 2, 0, 2, 128 },
        { 0, 1, 0, 1, 128 }, { 1, 2, 1, 2, 4096 + 256 }, { 1, -1, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        OrvaneEQAudioProcessor p; // not prepared: latency at 48 kHz
        p.setPhaseAndQuality (c.phase, c.quality);
        EXPECT_EQ (p.phaseMode.load(), c.storedPhase) << c.phase << "," << c.quality;
        EXPECT_EQ (p.quality.load(), c.storedQuality) << c.phase << "," << c.quality;
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.phase << "," << c.quality;
    }
}

// The engine keeps its last published values; the read-outs must not show them once the band
// or KickPocket no longer runs.
TEST (EqProcessorState, ReadOutsFollowTheParametersNotTheEnginesLastValue)
{
    OrvaneEQAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    setPlain (p, "kpEnabled", 1);
    setPlain (p, "kpKey", 0); // Internal: the main signal keys it
    setPlain (p, "b3On", 1);
    setPlain (p, "b3Freq", 60);
    // Dynamics with a threshold of -40 and a range of -12, centred on the 60 Hz tone below, so the
    // loud signal drives the band's gain down.
    setPlain (p, "b3Dyn", 1);
    setPlain (p, "b3Thresh", -40);
    setPlain (p, "b3Range", -12);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // t runs on across the blocks, which keeps the sine continuous. The buffer is filled anew each
    // time because processBlock() works in place.
    for (int block = 0, t = 0; block < 60; ++block)
    {
        for (int i = 0; i < 512; ++i, ++t)
            buffer.setSample (0, i, 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t / 48000.0));
        buffer.copyFrom (1, 0, buffer, 0, 0, 512);
        p.processBlock (buffer, midi);
    }
    // The engine must hold a clear reduction first; otherwise the zeros expected later would prove
    // nothing. Band index 2 is band 3.
    ASSERT_LT (p.engine.getBandDynamicGainDb (2), -0.5f);
    EXPECT_EQ (p.getBandDynamicGainDb (2), p.engine.getBandDynamicGainDb (2));
    // No block is processed after this, so the engine's value stands still and the total is the
    // new static gain of 2 plus that reduction.
    setPlain (p, "b3Gain", 2.0f);
    const auto pair = p.getBandDynamicGains (2);
    EXPECT_EQ (pair.dynamicGainDb, p.engine.getBandDynamicGainDb (2));
    EXPECT_NEAR (pair.totalGainDb, 2.0f + pair.dynamicGainDb, 1.0e-5f);
    setPlain (p, "b3Dyn", 0);
    EXPECT_EQ (p.getBandDynamicGainDb (2), 0.0f);
    EXPECT_EQ (p.getBandDynamicGains (2).dynamicGainDb, 0.0f);
    // With dynamics off the total reads 0 as well, although the static gain is still 2.
    EXPECT_EQ (p.getBandDynamicGains (2).totalGainDb, 0.0f);

    ASSERT_LT (p.engine.getKickPocketDuckingDb(), -0.5f);
    EXPECT_EQ (p.getKickPocketDuckingDb(), p.engine.getKickPocketDuckingDb());
    // KickPocket keyed "Off" is not enabled, so its ducking reads 0 whatever the engine holds.
    setPlain (p, "kpKey", 1);
    EXPECT_EQ (p.getKickPocketDuckingDb(), 0.0f);
    // One below and one above the valid band indices 0 to 7; both have to read 0.
    for (int i : { -1, 8 })
    {
        EXPECT_EQ (p.getBandDynamicGainDb (i), 0.0f) << i;
        EXPECT_EQ (p.getBandDynamicGains (i).totalGainDb, 0.0f) << i;
    }

    // The editor's views read the same words the processor and the engine publish.
    EXPECT_EQ (&p.transportLocked, &p.latencyLocked);
    EXPECT_EQ (p.analyserRing.samples, p.analysisRing);
    EXPECT_EQ (p.analyserRing.completed.load(), p.analysisWritten.load());
    EXPECT_EQ (p.analyserRing.pending.load(), p.analysisPending.load());
    // 60 blocks of 512 samples, 30720 in total, each sample counted once and not per channel.
    EXPECT_EQ (p.analyserRing.completed.load(), 60u * 512u);
    EXPECT_EQ (p.engineStatus.mode(), 0);
    EXPECT_TRUE (p.engineStatus.dynamicActive()); // KickPocket ran in the last block
    EXPECT_FALSE (p.engineStatus.naturalInPlaceOfLinear());
    p.releaseResources();
}

TEST (EqProcessorState, PresetSelectionTravelsWithTheState)
{
    struct Case { bool edit; bool onHostThread; };
    // Covers an untouched and an edited preset, each restored on the test's own thread and on
    // another one.
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        OrvaneEQAudioProcessor a;
        a.presetManager->ensureScanned();
        ASSERT_TRUE (a.presetManager->loadPreset (a.presetManager->library().indexOf ("Bass DI")));
        if (c.edit)
        {
            // Bass DI sets this gain to -1.5, so -4 is a real edit. checkEdited() is called
            // directly so that the flag is up to date before the state is saved.
            setPlain (a, "b2Gain", -4.0f);
            a.presetManager->checkEdited();
        }
        const auto block = save (a);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        EXPECT_EQ (xml->getStringAttribute ("oveqPresetName"), "Bass DI");
        EXPECT_EQ (xml->getBoolAttribute ("oveqPresetEdited"), c.edit);

        OrvaneEQAudioProcessor b;
        if (c.onHostThread)
        {
            // Joined at once, so the checks do not run alongside the restore.
            std::thread host ([&] { restore (b, block); });
            host.join();
            EXPECT_EQ (b.presetManager->getCurrentPresetName(), "Bass DI") << "reported before the handover";
            // Runs the update left pending by the other thread, as the test has no message loop to
            // deliver it. The edited flag is checked after this.
            b.presetManager->handleUpdateNowIfNeeded();
        }
        else
        {
            restore (b, block);
        }
        EXPECT_EQ (b.presetManager->getCurrentPresetName(), "Bass DI");
        EXPECT_EQ (b.presetManager->isEdited(), c.edit) << "edit " << c.edit << " thread " << c.onHostThread;
        EXPECT_NEAR (plain (b, "b2Gain"), plain (a, "b2Gain"), 1.0e-5f);
        // The selection is part of the block, so saving again must give the same bytes on both
        // paths.
        EXPECT_EQ (save (b), block);
    }
}
