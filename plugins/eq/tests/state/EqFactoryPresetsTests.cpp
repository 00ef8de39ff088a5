/*
 * Pins the built-in preset list to literal tables, so a changed value, name, position or text
 * fails here. makeFactoryPresets() returns Init at index 0, the 28 band curves at 1 to 28 and five
 * KickPocket entries at 29 to 33, while makeCategoryPresets() returns the 28 curves alone. The
 * first tests check the record fields and compare the values with the ranges of the live
 * parameters in a TestEqHost. The later ones compare ids, values and their order, band masks and
 * descriptions with what is typed in below.
 */
#include "TestEqHost.h"
#include "EqFactoryPresets.h"

#include <ovpreset/PresetNames.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

// Returns a reference into the given list, so the list must outlive the result. A missing name is
// reported with ADD_FAILURE, which does not leave the function, as a fatal assertion cannot be
// used in a function that returns a value.
const ovpreset::Preset& byName (const std::vector<ovpreset::Preset>& list, const std::string& name)
{
    for (const auto& p : list)
        if (p.name == name)
            return p;
    // Static because it is returned by reference; a plain local would be gone when the caller
    // reads it.
    static const ovpreset::Preset none;
    ADD_FAILURE() << "no preset " << name;
    return none;
}

} // namespace

// Index 1 and index 28 are the first and last band curve, index 29 the first KickPocket preset, so
// the three groups cannot shift against each other unnoticed.
TEST (EqFactoryPresets, ListShapeAndRecordFields)
{
    const auto list = oveq::makeFactoryPresets();
    // Fatal, because the fixed indices below would read past the end of a shorter list.
    ASSERT_EQ (list.size(), 34u);
    EXPECT_EQ (list.front().name, "Init");
    EXPECT_EQ (list.front().category, "");
    EXPECT_EQ (list[1].name, "Gentle Master Polish");
    EXPECT_EQ (list[28].name, "Air");
    EXPECT_EQ (list[29].name, "KickPocket Tight");
    EXPECT_EQ (list.back().name, "KickPocket Key Listen");

    std::set<std::string> names;
    // The empty category belongs to Init, which sits outside the named groups.
    const std::set<std::string> categories { "", "Bus & Master", "Drums", "Bass", "Guitar", "Keys",
                                             "Vocals", "Utility", "KickPocket" };
    for (const auto& p : list)
    {
        // insert() gives false in second when the name is already in the set. Names must be unique
        // because presets are looked up by name.
        EXPECT_TRUE (names.insert (p.name).second) << "duplicate " << p.name;
        EXPECT_EQ (ovpreset::validatePresetName (p.name, {}), ovpreset::NameError::accepted) << p.name;
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "OVEQ");
        EXPECT_EQ (p.format, 1);
        // Has to match the current state version: a lower number would mark the slope indices as
        // belonging to the older list, where index 2 stands for what is now index 3.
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
            // getParameter() returns null for an unknown id, so the fatal check below has to come
            // before the range is read.
            auto* param = host.tree.getParameter (v.id);
            ASSERT_NE (param, nullptr) << p.name << ": " << v.id;
            // Presets store plain values such as 280 for a frequency, not the normalised 0 to 1
            // form, so the comparison uses the start and end of the plain range. Both ends are
            // legal.
            const auto& range = param->getNormalisableRange();
            EXPECT_GE (v.value, range.start) << p.name << ": " << v.id;
            EXPECT_LE (v.value, range.end) << p.name << ": " << v.id;
        }
    }
}

// The whole curve table, typed from the product's preset list: a slip in any band value, order,
// name, category or mask shows here.
TEST (EqFactoryPresets, CategoryPresetsHoldExactlyTheirBandsInOrder)
{
    // The order is the stored type value: bell 0, ls 1, hs 2, lc 3, hc 4. Reordering the
    // enumerators changes what the test expects.
    enum { bell, ls, hs, lc, hc };
    // The slope is written here as an entry of slopeList; the preset itself stores the position of
    // that entry.
    struct Band { int type; float freq, gain, q; int slope; };
    // row counts from 1. alloc is a bit mask with bit 0 for band 1, so three bands give 7 and five
    // give 31.
    struct Row { int row; const char* name; const char* category; int alloc; std::vector<Band> bands; };
    // A band counts in the mask even when its gain is 0: the fifth band of Lead Vocal Male is a
    // bell at 0 dB, and its mask is still 31.
    const Row rows[] = {
        { 1, "Gentle Master Polish", "Bus & Master", 3, { { bell, 280, -0.5f, 0.7f, 12 }, { hs, 11000, 0.7f, 0.707f, 12 } } },
        { 2, "Mix-bus Tilt", "Bus & Master", 3, { { ls, 180, -0.7f, 0.707f, 12 }, { hs, 4500, 0.7f, 0.707f, 12 } } },
        { 3, "Low-end Tidy", "Bus & Master", 3, { { lc, 25, 0, 0.707f, 12 }, { ls, 95, -0.8f, 0.707f, 12 } } },
        { 4, "Kick Punch", "Drums", 7, { { lc, 25, 0, 0.707f, 12 }, { bell, 80, 2, 0.9f, 12 }, { bell, 320, -2, 1.1f, 12 } } },
        { 5, "Kick Sub", "Drums", 7, { { lc, 20, 0, 0.707f, 12 }, { bell, 50, 2, 0.9f, 12 }, { bell, 200, -1.5f, 1, 12 } } },
        { 6, "Kick Beater Click", "Drums", 7, { { lc, 25, 0, 0.707f, 12 }, { bell, 300, -1.5f, 1, 12 }, { bell, 3500, 2, 1, 12 } } },
        { 7, "Snare Body", "Drums", 7, { { lc, 65, 0, 0.707f, 12 }, { bell, 180, 1.5f, 0.9f, 12 }, { bell, 650, -1.5f, 1.1f, 12 } } },
        { 8, "Snare Crack", "Drums", 7, { { lc, 65, 0, 0.707f, 12 }, { bell, 550, -1, 1, 12 }, { bell, 2500, 1.8f, 0.9f, 12 } } },
        { 9, "Toms", "Drums", 15, { { lc, 40, 0, 0.707f, 12 }, { bell, 110, 1.5f, 0.9f, 12 }, { bell, 420, -2, 1.1f, 12 }, { bell, 4000, 1, 0.9f, 12 } } },
        { 10, "Overheads", "Drums", 7, { { lc, 60, 0, 0.707f, 12 }, { bell, 6500, -1, 1.5f, 12 }, { hs, 11000, 0.5f, 0.707f, 12 } } },
        { 11, "Drum Room", "Drums", 7, { { lc, 45, 0, 0.707f, 12 }, { bell, 350, -1, 0.9f, 12 }, { hs, 7500, -1, 0.707f, 12 } } },
        { 12, "Bass DI", "Bass", 7, { { lc, 25, 0, 0.707f, 12 }, { bell, 250, -1.5f, 1, 12 }, { bell, 900, 1.2f, 0.9f, 12 } } },
        { 13, "Bass Amp", "Bass", 7, { { lc, 30, 0, 0.707f, 12 }, { bell, 180, -1.2f, 1, 12 }, { bell, 1200, 1.2f, 0.9f, 12 } } },
        { 14, "Synth Bass", "Bass", 7, { { lc, 20, 0, 0.707f, 12 }, { bell, 220, -1.5f, 0.8f, 12 }, { bell, 1600, 0.8f, 0.8f, 12 } } },
        { 15, "Electric Rhythm", "Guitar", 7, { { lc, 75, 0, 0.707f, 12 }, { bell, 300, -1.5f, 1, 12 }, { hs, 6500, -1, 0.707f, 12 } } },
        { 16, "Electric Lead", "Guitar", 7, { { lc, 65, 0, 0.707f, 12 }, { bell, 350, -1, 1, 12 }, { bell, 1600, 1.5f, 0.9f, 12 } } },
        { 17, "Acoustic Guitar", "Guitar", 15, { { lc, 60, 0, 0.707f, 12 }, { bell, 220, -1.5f, 1, 12 }, { bell, 3500, 1, 0.8f, 12 }, { hs, 10000, 0.7f, 0.707f, 12 } } },
        { 18, "Piano", "Keys", 7, { { lc, 25, 0, 0.707f, 12 }, { bell, 300, -1.2f, 0.8f, 12 }, { bell, 2800, 0.8f, 0.7f, 12 } } },
        { 19, "Synth Pad", "Keys", 7, { { lc, 65, 0, 0.707f, 12 }, { bell, 350, -1, 0.7f, 12 }, { bell, 2500, -1, 0.8f, 12 } } },
        { 20, "Organ", "Keys", 7, { { lc, 40, 0, 0.707f, 12 }, { bell, 280, -1.5f, 0.9f, 12 }, { bell, 2400, 0.8f, 0.8f, 12 } } },
        { 21, "Lead Vocal Male", "Vocals", 31, { { lc, 70, 0, 0.707f, 12 }, { bell, 300, -1.5f, 1, 12 }, { bell, 3000, 1.2f, 0.9f, 12 }, { hs, 11000, 0.7f, 0.707f, 12 }, { bell, 6500, 0, 2, 12 } } },
        { 22, "Lead Vocal Female", "Vocals", 31, { { lc, 90, 0, 0.707f, 12 }, { bell, 400, -1.2f, 1, 12 }, { bell, 3800, 1, 0.9f, 12 }, { hs, 12000, 0.5f, 0.707f, 12 }, { bell, 7500, 0, 2, 12 } } },
        { 23, "Backing Vocals", "Vocals", 15, { { lc, 95, 0, 0.707f, 12 }, { bell, 350, -1.2f, 0.9f, 12 }, { bell, 3000, -0.7f, 0.9f, 12 }, { hs, 10000, 0.5f, 0.707f, 12 } } },
        { 24, "Podcast Spoken", "Vocals", 7, { { lc, 65, 0, 0.707f, 12 }, { bell, 220, -1.5f, 0.9f, 12 }, { bell, 2800, 1, 0.8f, 12 } } },
        { 25, "Clean-up HPF", "Utility", 1, { { lc, 30, 0, 0.707f, 12 } } },
        { 26, "De-mud", "Utility", 1, { { bell, 300, -2, 1, 12 } } },
        { 27, "Telephone Lo-fi", "Utility", 7, { { lc, 300, 0, 0.707f, 24 }, { hc, 3400, 0, 0.707f, 24 }, { bell, 1500, 1, 0.9f, 12 } } },
        { 28, "Air", "Utility", 1, { { hs, 12000, 1.2f, 0.707f, 12 } } },
    };
    // A slope is stored as its position here: 12 becomes 1, 24 becomes 3 and 96 becomes 7.
    const int slopeList[] = { 6, 12, 18, 24, 36, 48, 72, 96 };

    const auto presets = oveq::makeCategoryPresets();
    const auto all = oveq::makeFactoryPresets();
    // Fatal, because the rows index this list directly.
    ASSERT_EQ (presets.size(), 28u);
    for (const auto& r : rows)
    {
        // Row 1 is index 0 in the category list but index 1 in the full list, where Init comes
        // first. Counted from 1, as in a menu, that is position 2.
        const auto& p = presets[(size_t) r.row - 1];
        EXPECT_EQ (p.name, r.name);
        EXPECT_EQ (all[(size_t) r.row].name, r.name) << "menu position " << r.row + 1;
        EXPECT_EQ (p.category, r.category) << r.name;
        EXPECT_EQ (p.bandAlloc, r.alloc) << r.name;
        const std::string tail = ": a starting curve, not listening-approved. Static EQ; dynamics and KickPocket off.";
        // The size test comes first because the subtraction is unsigned and would wrap on a
        // shorter text. It is strict, so some text must stand before the common ending.
        EXPECT_TRUE (p.source.size() > tail.size() &&
                     p.source.compare (p.source.size() - tail.size(), tail.size(), tail) == 0)
            << r.name << ": " << p.source;

        std::vector<std::pair<std::string, float>> expected;
        for (size_t i = 0; i < r.bands.size(); ++i)
        {
            const auto& b = r.bands[i];
            // The two cut types are the ones whose slope is looked up and whose expected gain is
            // fixed at 0.
            const bool cut = b.type == lc || b.type == hc;
            // Index 1, meaning 12, stays in place for bells and shelves whatever the row says.
            int slopeIndex = 1;
            for (int k = 0; k < 8; ++k)
                if (cut && slopeList[k] == b.slope)
                    slopeIndex = k;
            // One band gives seven values in the order on, type, frequency, gain, Q, slope index,
            // dynamics. The first band of Telephone Lo-fi becomes 1, 3, 300, 0, 0.707, 3, 0.
            const float v[] = { 1.0f, (float) b.type, b.freq, cut ? 0.0f : b.gain, b.q, (float) slopeIndex, 0.0f };
            // bandParamId() takes the band counted from 1 but the field counted from 0.
            for (int f = 0; f < 7; ++f)
                expected.emplace_back (oveq::bandParamId ((int) i + 1, f), v[f]); // On .. Dyn
        }
        // These two close each curve, so a preset with n bands holds 7n + 2 values: 9 for Air, 37
        // for Lead Vocal Male. As outGainDb is present, loading a curve sets the output gain to 0
        // instead of keeping the user's.
        expected.emplace_back ("kpEnabled", 0.0f);
        expected.emplace_back ("outGainDb", 0.0f);

        // Fatal, so that the loop below cannot index past the end of the preset's values.
        ASSERT_EQ (p.values.size(), expected.size()) << r.name;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (p.values[i].id, expected[i].first) << r.name;
            // Compared without tolerance, since the stored numbers are plain values that have not
            // been through a normalised range.
            EXPECT_EQ (p.values[i].value, expected[i].second) << r.name << " " << expected[i].first;
        }
    }
}

// These presets carry neither band values nor outGainDb. Loading one therefore puts the bands at
// their defaults and leaves the output gain where it was.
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
    // The order counts, because values are compared by position. kpBypass has no column in the
    // cases; its expected value is the literal 0 in the ninth place below.
    const char* ids[] = { "kpEnabled", "kpFreqHz", "kpQ", "kpDepthDb", "kpThresholdDb",
                          "kpAttackMs", "kpRecoveryMs", "kpKneeDb", "kpBypass", "kpAudition" };
    const auto list = oveq::makeFactoryPresets();
    for (const auto& c : cases)
    {
        const auto& p = byName (list, c.name);
        const float expected[] = { c.en, c.freq, c.q, c.depth, c.thr, c.att, c.rec, c.knee, 0.0f, c.aud };
        ASSERT_EQ (p.values.size(), 10u) << c.name;
        for (size_t i = 0; i < 10; ++i)
        {
            EXPECT_EQ (p.values[i].id, ids[i]) << c.name;
            EXPECT_EQ (p.values[i].value, expected[i]) << c.name << " " << ids[i];
        }
        // -1 means that no band mask is stored, so on load the mask is worked out from the
        // parameters.
        EXPECT_EQ (p.bandAlloc, -1) << c.name;
        EXPECT_EQ (p.category, std::string (c.name) == "Init" ? "" : "KickPocket");
    }
}

// Description texts as the product quotes them; only the bracketed references are free.
TEST (EqFactoryPresets, KickPocketAndInitDescriptions)
{
    // Shared ending of the three guided mode texts, which differ in the mode name before it.
    const std::string guided = " verbatim via oveq::applyGuidedMode(). Threshold/knee left at defaults. "
                               "Needs an external kick on the Sidechain bus.";
    // head and tail are the fixed ends of the text, with the free part between them. An empty one
    // is matched trivially and handled separately at the end of the loop.
    struct Case { const char* name; std::string head, tail; };
    const Case cases[] = {
        { "Init", "OVEQ parameter defaults (", "). KickPocket off: bit-exact passthrough." },
        { "KickPocket Tight", "", " guided mode Tight/Fast," + guided },
        { "KickPocket Balanced", "", " guided mode Balanced," + guided },
        { "KickPocket Deep", "", " guided mode Deep/Smooth," + guided },
        { "KickPocket Gentle",
          "Derived from the Balanced guided mode: depth -2 dB, knee 8 dB, threshold -28 dBFS for a softer, "
          "earlier-engaging duck. Editable starting point, not a listening-approved value set.", "" },
        { "KickPocket Key Listen", "Balanced guided mode with Audition = Listen, as a sidechain routing check (",
          "). Monitors the filtered key: silence means no kick is reaching the Sidechain bus." },
    };
    const auto list = oveq::makeFactoryPresets();
    for (const auto& c : cases)
    {
        const auto& s = byName (list, c.name).source;
        // Makes sure that head and tail do not overlap in a short text, and keeps the unsigned
        // subtraction below from wrapping.
        ASSERT_GE (s.size(), c.head.size() + c.tail.size()) << c.name;
        EXPECT_EQ (s.substr (0, c.head.size()), c.head) << c.name;
        EXPECT_EQ (s.substr (s.size() - c.tail.size()), c.tail) << c.name;
        if (c.head.empty()) // a reference tag, then a blank
        {
            // With no head to match, the text must still hold something before the tail.
            EXPECT_GT (s.size(), c.tail.size()) << c.name;
        }
        if (c.tail.empty())
        {
            // With no tail there is no free part, so the whole text has to equal the head.
            EXPECT_EQ (s, c.head);
        }
    }
}
