/*
 * Checks the options from which the preset manager is built: identity, folder, excluded ids,
 * filter and migration. The OutputTrimRule passed in is shared: migratePreset records in it
 * whether the preset lacks an output gain, and the filter then answers from it, so migration has
 * to run before the filter is asked.
 */
#include "TestEqHost.h"
#include "EqPresetBinding.h"

#include <ov_platform/UserData.h>
#include <ov_presets/JucePresetFileSystem.h>
#include <ov_platform/UserData.h>
#include <ov_test_env.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST (EqPresetBinding, ManagerOptions)
{
    auto o = oveq::makePresetManagerOptions (std::make_shared<oveq::OutputTrimRule>());
    EXPECT_EQ (o.pluginId, "OVEQ");
    EXPECT_EQ (o.presetFolder, ov::platform::userDataFolder()
                                   .getChildFile ("Orvane Audio/OVEQ/Presets"));
    EXPECT_EQ (o.presetFolder, ov::presets::userPresetFolder ("Orvane Audio", "OVEQ"));
    EXPECT_EQ (o.factoryPresets.size(), 34u);
    // outGainDb is missing here on purpose of the rule: whether it is applied is decided for each
    // preset, not once for all.
    EXPECT_EQ (o.filter.excludedIds, (std::vector<std::string> { "inGainDb", "eqBypass" }));
    EXPECT_EQ (o.stateVersion, 4);
    EXPECT_EQ (o.presetNameProperty.toString(), "oveqPresetName");
    EXPECT_EQ (o.presetEditedProperty.toString(), "oveqPresetEdited");
    EXPECT_TRUE (o.migratePreset != nullptr);
    EXPECT_TRUE (o.beforeApply == nullptr);
}

TEST (EqPresetBinding, MigrationConvertsOlderSlopesAndDecidesTheOutputGain)
{
    struct Case { int stateVersion; bool withOutGain; float slope; float expectedSlope; bool keepOut; };
    // Index 2 of an older preset becomes 3 and index 3 becomes 5, the places of 24 and 48 in the
    // current list; the uneven 1.4 ends as a whole 1. Version 4 slopes stay as they are.
    const Case cases[] = {
        { 3, false, 2.0f, 3.0f, true }, { 3, true, 3.0f, 5.0f, false }, { 0, true, 1.4f, 1.0f, false },
        { 4, false, 2.0f, 2.0f, true }, { 4, true, 6.0f, 6.0f, false },
    };
    for (const auto& c : cases)
    {
        // A fresh rule for each case, so no decision carries over from the one before.
        auto rule = std::make_shared<oveq::OutputTrimRule>();
        auto o = oveq::makePresetManagerOptions (rule);
        ovpreset::Preset p;
        p.stateVersion = c.stateVersion;
        p.setValue ("b8Slope", c.slope);
        p.setValue ("b8Type", 2.0f);
        if (c.withOutGain)
            p.setValue ("outGainDb", -3.0f);
        o.migratePreset (p);
        EXPECT_EQ (p.findValue ("b8Slope")->value, c.expectedSlope) << "version " << c.stateVersion;
        // The type holds the same 2 that an older slope would turn into 3, so a conversion that
        // hits the wrong id shows.
        EXPECT_EQ (p.findValue ("b8Type")->value, 2.0f);
        EXPECT_EQ (rule->keepOutputGain, c.keepOut);
        EXPECT_EQ (o.filter.shouldApply ("outGainDb", true), ! c.keepOut);
        EXPECT_TRUE (o.filter.shouldApply ("b1Gain", false));
    }
}


// Without a usable home there is no per-user folder: the presets must not land somewhere else.
TEST (EqPresetBinding, NoPresetFolderWithoutAHome)
{
    if (! ov::testing::homeDecidesUserFolder)
        GTEST_SKIP() << "takes the per-user folder away through HOME";
    // Declared outside the block so that the result outlives the changed HOME.
    juce::File folder;
    {
        ov::testing::ScopedEnvironmentVariable home ("HOME", "/nonexistent-orvane-home");
        folder = oveq::makePresetManagerOptions (std::make_shared<oveq::OutputTrimRule>()).presetFolder;
    }
    EXPECT_EQ (folder, juce::File());
}
