/*
 * Loads presets through a real manager bound to a host's parameters and to a band mask, then reads
 * both back. BoundHost joins the three, and its load() goes from name to index to loadPreset().
 * The tests first move parameters or mask away from the expected result, so that a load which
 * leaves something untouched is noticed. The last test writes preset files to the user folder and
 * has them found by the scan.
 */
#include "TestEqHost.h"
#include "EqFactoryPresets.h"
#include "EqPresetBinding.h"

#include <ovpreset/PresetFormat.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The mask is declared before the manager because the manager is built with it and writes to it on
// load; members are created in this order and destroyed in reverse.
struct BoundHost : TestEqHost
{
    std::atomic<int> bandAllocMask { 0 };
    std::unique_ptr<ov::presets::PresetManager> manager = oveq::makeEqPresetManager (*this, tree, bandAllocMask);

    // Scans first, so that the library is filled before the name is looked up. A missing name
    // gives a negative index and a non-fatal failure, as this function has to return a value.
    bool load (const std::string& name)
    {
        manager->ensureScanned();
        const int index = manager->library().indexOf (name);
        EXPECT_GE (index, 0) << name << " not listed";
        return manager->loadPreset (index);
    }

    // getDefaultValue() is normalised, so it is converted to the plain units that the presets use.
    float defaultOf (const juce::String& id) const
    {
        auto* p = tree.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }
};

// Every parameter but the excluded ones away from its default, so a load that forgets to reset one shows.
void moveEverythingAwayFromDefaults (BoundHost& host)
{
    // Works on normalised values: a default below 0.5 goes to 0.8, another to 0.2, which is at
    // least 0.3 away in either case. The input gain and bypass are moved as well, so callers read
    // them afterwards.
    for (auto* p : host.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
}

} // namespace

// Each factory preset sets exactly its values, every other applied parameter its default; the
// input gain and bypass never change, the output gain only when the preset carries one.
TEST (EqPresetBinding, EveryFactoryPresetLoadsExactlyItsValues)
{
    BoundHost host;
    for (const auto& preset : oveq::makeFactoryPresets())
    {
        moveEverythingAwayFromDefaults (host);
        // Read after the move and before the load, because these are the values that the load has
        // to leave alone.
        const float inGain = host.plain ("inGainDb"), bypass = host.plain ("eqBypass"),
                    outGain = host.plain ("outGainDb");
        ASSERT_TRUE (host.load (preset.name));

        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            const float actual = host.plain (id.toRawUTF8());
            // The order of the branches is the rule under test: excluded ids keep their value
            // whatever the preset holds, then the preset's own value counts, then an absent output
            // gain is kept, and the rest falls back to its default.
            float expected;
            if (id == "inGainDb")
                expected = inGain;
            else if (id == "eqBypass")
                expected = bypass;
            else if (const auto* v = preset.findValue (id.toStdString()))
                expected = v->value;
            else if (id == "outGainDb")
                expected = outGain;
            else
                expected = host.defaultOf (id);
            // The tolerance grows with the value, as the trip through the normalised range costs
            // precision: 11 for a frequency of 11000, 0.001 for values up to 1.
            EXPECT_NEAR (actual, expected, 1.0e-3f * std::max (1.0f, std::abs (expected)))
                << preset.name << ": " << id;
        }
        EXPECT_EQ (host.manager->getCurrentPresetName(), juce::String (preset.name));
    }
}

TEST (EqPresetBinding, BandAllocationFollowsThePreset)
{
    BoundHost host;
    struct Case { const char* name; int expectedMask; };
    // Init and KickPocket Deep store no mask. All bands are at their defaults after loading them,
    // so the computed mask is 0.
    const Case cases[] = {
        { "Telephone Lo-fi", 0x07 }, { "Lead Vocal Male", 0x1f }, { "Air", 0x01 },
        { "Init", 0x00 }, { "KickPocket Deep", 0x00 }, { "Toms", 0x0f },
    };
    for (const auto& c : cases)
    {
        // Starts with all eight bits set, so a bit that the load fails to clear shows.
        host.bandAllocMask = 0xff;
        ASSERT_TRUE (host.load (c.name));
        EXPECT_EQ (host.bandAllocMask.load(), c.expectedMask) << c.name;
    }

    // Without a stored allocation the parameters decide: on bands, and bands changed from defaults.
    BoundHost fresh;
    // Band 3 is merely changed, which is bit 2 or 0x04; band 6 is switched on, which is bit 5 or
    // 0x20.
    fresh.setPlain ("b3Gain", 4.0f);
    fresh.setPlain ("b6On", 1.0f);
    fresh.manager->onBandAllocLoaded (-1);
    EXPECT_EQ (fresh.bandAllocMask.load(), 0x04 | 0x20);
    // A stored 0 is a real answer, unlike -1: the changed band 3 drops out, but band 6 stays
    // because it is on.
    fresh.manager->onBandAllocLoaded (0);
    EXPECT_EQ (fresh.bandAllocMask.load(), 0x20);
}

TEST (EqPresetBinding, SavedPresetCarriesVersionMaskAndNoExcludedIds)
{
    BoundHost host;
    // Bit 8 lies beyond the eight bands and must not reach the preset: 0x1a5 is captured as 0xa5.
    host.bandAllocMask = 0x1a5;
    const auto p = host.manager->capturePreset ("My Mix");
    EXPECT_EQ (p.stateVersion, 4);
    EXPECT_EQ (p.bandAlloc, 0xa5);
    EXPECT_EQ (p.plugin, "OVEQ");
    EXPECT_FALSE (p.hasValue ("inGainDb"));
    EXPECT_FALSE (p.hasValue ("eqBypass"));
    EXPECT_TRUE (p.hasValue ("outGainDb"));
    // The two missing values are the excluded ids checked above.
    EXPECT_EQ (p.values.size(), (size_t) oveq::kNumParameters - 2);
}

// A user preset file from before the current slope list: its slopes are converted on load, the
// same value in a current file is taken as it is.
TEST (EqPresetBinding, UserPresetFilesOfOlderVersionsAreMigratedOnLoad)
{
    struct Case { const char* name; int stateVersion; float b1Slope; float expected; };
    const Case cases[] = { { "Old Curve", 3, 2.0f, 3.0f }, { "New Curve", 4, 2.0f, 2.0f } };

    // Both files are written before a BoundHost exists, so its scan finds them.
    const auto folder = oveq::makePresetManagerOptions (std::make_shared<oveq::OutputTrimRule>()).presetFolder;
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& c : cases)
    {
        ovpreset::Preset p;
        p.name = c.name;
        p.plugin = "OVEQ";
        p.stateVersion = c.stateVersion;
        p.setValue ("b1On", 1.0f);
        p.setValue ("b1Type", 3.0f);
        p.setValue ("b1Slope", c.b1Slope);
        p.setValue ("outGainDb", -3.0f);
        ASSERT_TRUE (folder.getChildFile (juce::String (c.name) + ".ovpreset")
                         .replaceWithText (juce::String::fromUTF8 (ovpreset::serialisePreset (p, {}).c_str())));
    }

    for (const auto& c : cases)
    {
        BoundHost host;
        // Differs from the -3 in the files, so the check below proves that the file's output gain
        // was applied.
        host.setPlain ("outGainDb", 6.0f);
        ASSERT_TRUE (host.load (c.name));
        EXPECT_EQ (host.plain ("b1Slope"), c.expected) << c.name;
        EXPECT_NEAR (host.plain ("outGainDb"), -3.0f, 1.0e-4f) << c.name;
        // The files store no mask; band 1 is on, which gives bit 0.
        EXPECT_EQ (host.bandAllocMask.load(), 0x01) << c.name;
    }
}
