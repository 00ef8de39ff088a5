/*
 * Exercises the preset record, and the functions that copy values between it and a parameter host,
 * against the in-memory FakeHost. That host logs the id of each set call next to the stored
 * values, so a test can tell a parameter that was left alone from one rewritten with the value it
 * already had. Applying covers the host's parameters, not just the ids in the preset: an id the
 * preset lacks goes back to its default unless the filter holds it.
 */
#include "TestSupport.h"

#include <ovpreset/Preset.h>

using namespace ovpreset;
using ovpreset::test::FakeHost;

TEST (PresetRecord, DefaultsAndSetValue)
{
    Preset p;
    EXPECT_EQ (p.format, 1);
    EXPECT_EQ (p.stateVersion, 0);
    EXPECT_EQ (p.bandAlloc, -1);
    EXPECT_FALSE (p.factory);

    p.setValue ("a", 1.0f);
    p.setValue ("b", 2.0f);
    p.setValue ("a", 3.0f); // replaces in place
    // ASSERT rather than EXPECT, because the lines below index into the vector and must not run if
    // the count is wrong.
    ASSERT_EQ (p.values.size(), 2u);
    EXPECT_EQ (p.values[0].id, "a");
    EXPECT_EQ (p.values[0].value, 3.0f);
    EXPECT_EQ (p.values[1].id, "b");
    EXPECT_TRUE (p.hasValue ("b"));
    EXPECT_FALSE (p.hasValue ("A")); // ids are case-sensitive
    EXPECT_EQ (p.findValue ("c"), nullptr);
}

TEST (PresetRecord, ApplyPresetValues)
{
    // id, current, default
    FakeHost host{{"listed", 0.0f, 5.0f},        {"unlisted", 1.0f, 7.0f},
                  {"excluded", 2.0f, 9.0f},      {"heldBack", 3.0f, 11.0f},
                  {"heldUnlisted", 4.0f, 13.0f}, {"Case", 6.0f, 15.0f}};

    Preset p;
    p.factory = true;
    p.setValue ("listed", 42.0f);
    p.setValue ("excluded", 43.0f);
    p.setValue ("heldBack", 44.0f);
    p.setValue ("case", 45.0f);     // differs only in case: never reaches "Case"
    p.setValue ("notAHost", 46.0f); // ignored

    ParameterFilter filter;
    filter.excludedIds = {"excluded"};
    bool sawFactoryFlag = false;
    filter.shouldApply = [&] (const std::string& id, bool isFactory)
    {
        sawFactoryFlag = isFactory;
        return id != "heldBack" && id != "heldUnlisted";
    };

    applyPresetValues (p, host, filter);

    const std::vector<std::pair<std::string, float>> expected{
        {"listed", 42.0f},  {"unlisted", 7.0f},     {"excluded", 2.0f},
        {"heldBack", 3.0f}, {"heldUnlisted", 4.0f}, {"Case", 15.0f}};
    for (const auto& [id, value] : expected)
        EXPECT_EQ (host.values[id], value) << id;

    EXPECT_TRUE (sawFactoryFlag);
    // Parameters the filter holds get no call at all, and calls come in host order. FakeHost logs
    // an id before it checks that it knows it, so a call for "notAHost" would show up here.
    EXPECT_EQ (host.setCalls, (std::vector<std::string>{"listed", "unlisted", "Case"}));
}

TEST (PresetRecord, EmptyPresetResetsToDefaults)
{
    FakeHost host{{"a", 1.0f, 0.5f}, {"b", 2.0f, -1.0f}};
    applyPresetValues (Preset{}, host, {});
    EXPECT_EQ (host.values["a"], 0.5f);
    EXPECT_EQ (host.values["b"], -1.0f);
}

TEST (PresetRecord, CaptureFromHost)
{
    FakeHost host{{"a", 1.5f, 0.0f}, {"gain", 2.0f, 0.0f}, {"c", -3.0f, 0.0f}};
    // "gain" is excluded, so the captured list closes up and "c" lands at index 1.
    const auto p = captureFromHost (host, "Mine", "OVEQ", 4, {"gain"});
    EXPECT_EQ (p.name, "Mine");
    EXPECT_EQ (p.plugin, "OVEQ");
    EXPECT_EQ (p.stateVersion, 4);
    EXPECT_EQ (p.format, 1);
    EXPECT_FALSE (p.factory);
    EXPECT_EQ (p.bandAlloc, -1);
    ASSERT_EQ (p.values.size(), 2u);
    EXPECT_EQ (p.values[0].id, "a");
    EXPECT_EQ (p.values[0].value, 1.5f);
    EXPECT_EQ (p.values[1].id, "c");
    EXPECT_EQ (p.values[1].value, -3.0f);
}

TEST (PresetRecord, NameFromFileName)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Bass.ovpreset", "Bass"},
        {"Bass.OVPRESET", "Bass"},
        {"x.OvPreset", "x"},
        {".ovpreset", ".ovpreset"}, // the extension alone
        {"Bass.xml", "Bass.xml"},
        {"Bass", "Bass"},
        {"a.ovpreset.ovpreset", "a.ovpreset"},
    };
    // One extension is stripped, in whatever letter case, and only if something is left in front
    // of it.
    for (const auto& [file, name] : cases)
        EXPECT_EQ (presetNameFromFileName (file), name) << file;
}
