/*
 * Checks the equaliser's factory presets from three sides: the list as a whole (count, order,
 * record fields), every value against the range of its parameter in a real tree, and selected rows
 * against tables of expected numbers. Each test builds its own list, so no state passes between
 * tests and they may run in any order. The table tests look entries up through byName and valueOf,
 * which record a failure and return a fallback, so one missing entry does not stop the remaining
 * rows from being checked.
 */
#include "TestEqHost.h"
#include "state/EqFactoryPresets.h"

#include <ovpreset/PresetNames.h>

#include <gtest/gtest.h>

#include <set>

namespace
{

// The result refers into list, so the caller must keep the list in a named variable for as long as
// it uses the preset. The first match wins, which is enough because names are checked to be unique
// below.
const ovpreset::Preset& byName (const std::vector<ovpreset::Preset>& list, const std::string& name)
{
    for (const auto& p : list)
        if (p.name == name)
            return p;
    // Static, so that the reference stays valid after the return.
    static const ovpreset::Preset none;
    ADD_FAILURE() << "no preset " << name;
    return none;
}

// A missing id fails here without ending the test, hence the second null check before the
// dereference. The fallback number matches no expected value in the tables, so the caller's
// comparison fails as well.
float valueOf (const ovpreset::Preset& p, const char* id)
{
    const auto* v = p.findValue (id);
    EXPECT_NE (v, nullptr) << p.name << " lacks " << id;
    return v != nullptr ? v->value : -12345.0f;
}

} // namespace

TEST (EqFactoryPresets, ListShapeAndRecordFields)
{
    const auto list = oveq::makeFactoryPresets();
    // Fatal, because the fixed indices below would read past the end of a shorter list. Init sits
    // at 0, the 28 category rows at 1 to 28 and the five KickPocket presets at 29 to 33.
    ASSERT_EQ (list.size(), 34u);
    EXPECT_EQ (list.front().name, "Init");
    EXPECT_EQ (list.front().category, "");
    EXPECT_EQ (list[1].name, "Gentle Master Polish");
    EXPECT_EQ (list[28].name, "Air");
    EXPECT_EQ (list[29].name, "KickPocket Tight");
    EXPECT_EQ (list.back().name, "KickPocket Key Listen");

    std::set<std::string> names;
    const std::set<std::string> categories { "", "Bus & Master", "Drums", "Bass", "Guitar", "Keys",
                                             "Vocals", "Utility", "KickPocket" };
    for (const auto& p : list)
    {
        // insert returns false in second when the name is already in the set.
        EXPECT_TRUE (names.insert (p.name).second) << "duplicate " << p.name;
        EXPECT_EQ (ovpreset::validatePresetName (p.name, {}), ovpreset::NameError::accepted) << p.name;
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "OVEQ");
        EXPECT_EQ (p.format, 1);
        EXPECT_EQ (p.stateVersion, 4);
        EXPECT_TRUE (p.fileName.empty());
        EXPECT_TRUE (p.shipped.empty());
        EXPECT_FALSE (p.source.empty()) << p.name;
        EXPECT_EQ (categories.count (p.category), 1u) << p.name << ": " << p.category;
    }
}

// A misspelt id or a value outside its range would be dropped or clamped silently on load.
TEST (EqFactoryPresets, EveryValueIsALegalParameterValue)
{
    TestEqHost host;
    for (const auto& p : oveq::makeFactoryPresets())
    {
        for (const auto& v : p.values)
        {
            auto* param = host.tree.getParameter (v.id);
            // Fatal, because an unknown id gives a null parameter and the range is read through it
            // next.
            ASSERT_NE (param, nullptr) << p.name << ": " << v.id;
            const auto& range = param->getNormalisableRange();
            // Both ends count as legal, and values are compared in plain units, not 0 to 1. Only
            // the ends are checked: a value between two steps of the range passes.
            EXPECT_GE (v.value, range.start) << p.name << ": " << v.id;
            EXPECT_LE (v.value, range.end) << p.name << ": " << v.id;
        }
    }
}

TEST (EqFactoryPresets, CategoryPresetsHoldSevenValuesPerBandAndTheirMask)
{
    struct Case { const char* name; const char* category; int bands; };
    const Case cases[] = {
        { "Gentle Master Polish", "Bus & Master", 2 }, { "Low-end Tidy", "Bus & Master", 2 },
        { "Toms", "Drums", 4 }, { "Bass Amp", "Bass", 3 }, { "Acoustic Guitar", "Guitar", 4 },
        { "Organ", "Keys", 3 }, { "Lead Vocal Male", "Vocals", 5 }, { "Lead Vocal Female", "Vocals", 5 },
        { "Backing Vocals", "Vocals", 4 }, { "Clean-up HPF", "Utility", 1 }, { "Air", "Utility", 1 },
    };
    const auto rows = oveq::makeCategoryPresets();
    ASSERT_EQ (rows.size(), 28u);
    for (const auto& c : cases)
    {
        const auto& p = byName (rows, c.name);
        EXPECT_EQ (p.category, c.category);
        // The two values beyond the bands' own are looked up below. Toms, with 4 bands, holds 7 *
        // 4 + 2 = 30.
        EXPECT_EQ ((int) p.values.size(), 7 * c.bands + 2) << c.name;
        // One bit per band from the lowest up: 4 bands give 15, a single band gives 1.
        EXPECT_EQ (p.bandAlloc, (1 << c.bands) - 1) << c.name;
        EXPECT_EQ (valueOf (p, "kpEnabled"), 0.0f);
        EXPECT_EQ (valueOf (p, "outGainDb"), 0.0f);
        for (int n = 1; n <= c.bands; ++n)
        {
            EXPECT_EQ (valueOf (p, oveq::bandParamId (n, oveq::kFieldOn)), 1.0f);
            EXPECT_EQ (valueOf (p, oveq::bandParamId (n, oveq::kFieldDyn)), 0.0f);
        }
        if (c.bands < 8)
        {
            // The band after the last one must have no entry at all, not merely be switched off.
            EXPECT_FALSE (p.hasValue (oveq::bandParamId (c.bands + 1, oveq::kFieldOn))) << c.name;
        }
    }
}

TEST (EqFactoryPresets, BandValuesOfSelectedRows)
{
    struct Case { const char* preset; const char* id; float value; };
    const Case cases[] = {
        { "Telephone Lo-fi", "b1Type", 3.0f }, { "Telephone Lo-fi", "b1Slope", 3.0f },
        { "Telephone Lo-fi", "b2Type", 4.0f }, { "Telephone Lo-fi", "b2Slope", 3.0f },
        { "Telephone Lo-fi", "b3Slope", 1.0f }, { "Telephone Lo-fi", "b1Gain", 0.0f },
        { "Telephone Lo-fi", "b2Gain", 0.0f }, { "Telephone Lo-fi", "b2Freq", 3400.0f },
        { "Telephone Lo-fi", "b3Gain", 1.0f },
        { "Gentle Master Polish", "b1Q", 0.7f }, { "Gentle Master Polish", "b2Q", 0.707f },
        { "Gentle Master Polish", "b2Type", 2.0f }, { "Gentle Master Polish", "b1Gain", -0.5f },
        { "Mix-bus Tilt", "b1Type", 1.0f }, { "Mix-bus Tilt", "b2Freq", 4500.0f },
        { "Snare Crack", "b3Gain", 1.8f }, { "Overheads", "b2Q", 1.5f },
        { "Lead Vocal Male", "b5Type", 0.0f }, { "Lead Vocal Male", "b5Gain", 0.0f },
        { "Lead Vocal Male", "b5Q", 2.0f }, { "Lead Vocal Female", "b5Freq", 7500.0f },
        { "De-mud", "b1Gain", -2.0f }, { "Air", "b1Freq", 12000.0f },
    };
    const auto list = oveq::makeFactoryPresets();
    // Exact comparison is meant: 0.7 and 0.707 must stay distinct, and both sides are floats.
    for (const auto& c : cases)
        EXPECT_EQ (valueOf (byName (list, c.preset), c.id), c.value) << c.preset << " " << c.id;
}

TEST (EqFactoryPresets, KickPocketPresetsHoldOnlyTheirTenValues)
{
    struct Case { const char* name; float en, freq, q, depth, thr, att, rec, knee, aud; };
    const Case cases[] = {
        { "Init", 0, 70, 1, -4, -24, 3, 120, 6, 0 },
        { "KickPocket Tight", 1, 75, 1.4f, -3, -24, 1, 70, 6, 0 },
        { "KickPocket Balanced", 1, 70, 1, -4, -24, 3, 120, 6, 0 },
        { "KickPocket Deep", 1, 55, 0.7f, -5, -24, 8, 220, 6, 0 },
        { "KickPocket Gentle", 1, 70, 1, -2, -28, 3, 120, 8, 0 },
        { "KickPocket Key Listen", 1, 70, 1, -4, -24, 3, 120, 6, 1 },
    };
    const char* ids[] = { "kpEnabled", "kpFreqHz", "kpQ", "kpDepthDb", "kpThresholdDb",
                          "kpAttackMs", "kpRecoveryMs", "kpKneeDb", "kpBypass", "kpAudition" };
    const auto list = oveq::makeFactoryPresets();
    for (const auto& c : cases)
    {
        const auto& p = byName (list, c.name);
        // Same order as ids. Case has no field for kpBypass, so its constant 0 goes in at index 8,
        // before the audition value.
        const float expected[] = { c.en, c.freq, c.q, c.depth, c.thr, c.att, c.rec, c.knee, 0.0f, c.aud };
        // Fatal, since the loop indexes ten values; it also rules out extra ones such as band
        // settings.
        ASSERT_EQ (p.values.size(), 10u) << c.name;
        for (size_t i = 0; i < 10; ++i)
        {
            EXPECT_EQ (p.values[i].id, ids[i]) << c.name;
            EXPECT_EQ (p.values[i].value, expected[i]) << c.name << " " << ids[i];
        }
        // These presets carry -1 here instead of a band mask.
        EXPECT_EQ (p.bandAlloc, -1) << c.name;
        // The std::string makes this compare text; two char pointers would compare addresses.
        EXPECT_EQ (p.category, std::string (c.name) == "Init" ? "" : "KickPocket");
    }
}
