/*
 * Compares the factory preset table with a literal copy, then writes presets into a parameter tree
 * and checks what changed. PresetTreeHost counts the begin and end of change gestures per id, so
 * the tests can tell which parameters a preset wrote as well as the values they ended on. Before a
 * preset is applied the tree is filled with a known value, which makes an untouched parameter
 * recognisable. The last tests write a user preset record into the tree, capture it again, and
 * check that captured values are snapped to their parameters.
 */
#include "PresetTestSupport.h"

#include "ParameterIds.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetParameters.h"
#include "presets/PresetValues.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using ovc::testing::PresetTreeHost;

namespace
{
// Searches in table order and returns the first match. An unknown name records a failure without
// stopping the test, so 0 is returned to give the caller a valid index to go on with.
int rowNamed (const std::string& name)
{
    for (int i = 0; i < ovc::kNumFactoryPresets; ++i)
        if (name == ovc::factoryPresets[(size_t) i].name)
            return i;
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}
} // namespace

TEST (CompressorFactoryPresets, TableAndCategoryGroups)
{
    // The sizes are asserted before anything is indexed, here and for the category names below.
    ASSERT_EQ (ovc::factoryPresets.size(), 30u);
    const std::vector<std::string> categories{"Bus & Master", "Drums",  "Bass",   "Guitar",
                                              "Keys",         "Vocals", "Utility"};
    ASSERT_EQ (ovc::factoryCategoryNames.size(), categories.size());
    for (size_t i = 0; i < categories.size(); ++i)
        EXPECT_EQ (categories[i], ovc::factoryCategoryNames[i]);

    // The menu's groups, in table order within each.
    const std::map<std::string, std::vector<std::string>> expected{
        {"Bus & Master",
         {"Drum Bus Punch", "Drum Bus Glue", "Mix Bus Glue", "Mix Bus Round", "Parallel Density",
          "Parallel Bus Sustain", "Master Gentle", "Master Clean Control"}},
        {"Drums", {"Kick Punch", "Snare Crack", "Bus Smash", "Bus Opto", "Room Smashed"}},
        {"Bass", {"Bass Modern", "Bass Opto"}},
        {"Guitar", {"Rhythm Crush", "Rhythm Glue", "Lead Sit", "DI Tight"}},
        {"Keys",
         {"Piano Natural", "Piano Pop Forward", "Electric Piano Round", "Organ Level",
          "Synth Pluck Body", "Pad Slow Level", "Keys Bus Glue", "Synth Bass Even"}},
        {"Vocals", {"Vocal Level", "Vocal Opto"}},
        {"Utility", {"Init / Gentle"}},
    };
    // The map sorts its categories by name, so their own order is checked by the loop above.
    // Inside each category the names keep the order in which they were pushed, which is the
    // table's.
    std::map<std::string, std::vector<std::string>> grouped;
    for (int i = 0; i < ovc::kNumFactoryPresets; ++i)
    {
        const int c = ovc::factoryPresetCategory[(size_t) i];
        // The category index must be in bounds before it is used to look up a name on the next
        // line.
        ASSERT_GE (c, 0);
        ASSERT_LT (c, ovc::kNumFactoryCategories);
        grouped[ovc::factoryCategoryNames[(size_t) c]].push_back (
            ovc::factoryPresets[(size_t) i].name);
    }
    EXPECT_EQ (grouped, expected);
    // Grouping does not fix positions across categories, so two rows are pinned by index; 29 is
    // the last of the 30.
    EXPECT_EQ (rowNamed ("Room Smashed"), 13);
    EXPECT_EQ (rowNamed ("Synth Bass Even"), 29);
}

// Every number of every row, in index order: a slipped digit or a swapped column changes what a
// preset sounds like without failing any range check.
TEST (CompressorFactoryPresets, EveryRowHoldsItsValues)
{
    // Short names for the two flags keep the table's columns narrow and readable.
    constexpr bool on = true;
    constexpr bool off = false;
    struct Row
    {
        const char* name;
        const char* category;
        // Index into the character names: 0 Modern, 1 VCA / Bus, 2 FET, 3 Opto, 4 Tube.
        int charMode;
        float colour, threshold, ratio, attack, release, knee, makeup;
        bool hpfOn;
        float hpfHz;
        bool autoTC;
        // The drum-sub code is not the index of the "drumSub" choice: -1 means the row names no
        // drum, 0 and 1 are used as they are, and 2 ends up as choice 5. Bus Smash holds 2 here
        // and sets "drumSub" to 5 when applied.
        int instrument, drumSubCode;
        float mix;
    };
    // clang-format off
    // name, category, character, colour %, threshold dB, ratio, attack ms, release ms, knee dB,
    // makeup dB, hpf, hpf Hz, auto TC, instrument, drum-sub code, mix %
    const std::vector<Row> expected{
        {"Rhythm Crush",         "Guitar",       0,  0.0f, -22.0f,  4.0f, 10.0f,   80.0f,  3.0f, 4.0f,  on, 120.0f, off, 0, -1,  100.0f},
        {"Rhythm Glue",          "Guitar",       3,  0.0f, -22.0f,  3.0f, 25.0f,  120.0f,  6.0f, 2.0f,  on, 100.0f,  on, 0, -1,  100.0f},
        {"Lead Sit",             "Guitar",       0,  0.0f, -22.0f,  3.0f, 15.0f,  100.0f,  4.0f, 2.0f,  on, 150.0f, off, 0, -1,  100.0f},
        {"DI Tight",             "Guitar",       0,  0.0f, -22.0f,  6.0f,  5.0f,   60.0f,  2.0f, 6.0f,  on,  80.0f, off, 0, -1,  100.0f},
        {"Bass Modern",          "Bass",         0,  0.0f, -22.0f,  4.0f, 20.0f,  150.0f,  4.0f, 3.0f,  on,  40.0f, off, 1, -1,  100.0f},
        {"Bass Opto",            "Bass",         3,  0.0f, -22.0f,  3.0f, 30.0f,  200.0f,  6.0f, 2.0f,  on,  30.0f,  on, 1, -1,  100.0f},
        {"Kick Punch",           "Drums",        0,  0.0f, -22.0f,  5.0f,  3.0f,   80.0f,  2.0f, 4.0f,  on,  50.0f, off, 2,  0,  100.0f},
        {"Snare Crack",          "Drums",        0,  0.0f, -22.0f,  4.0f,  2.0f,  100.0f,  3.0f, 3.0f,  on, 150.0f, off, 2,  1,  100.0f},
        {"Bus Smash",            "Drums",        0,  0.0f, -22.0f,  8.0f,  1.0f,   50.0f,  1.0f, 6.0f,  on,  80.0f, off, 2,  2,  100.0f},
        {"Bus Opto",             "Drums",        3,  0.0f, -22.0f,  2.5f, 20.0f,  180.0f,  8.0f, 1.0f,  on,  60.0f,  on, 2,  2,  100.0f},
        {"Vocal Level",          "Vocals",       0,  0.0f, -22.0f,  3.0f, 12.0f,   90.0f,  4.0f, 2.0f,  on, 100.0f,  on, 3, -1,  100.0f},
        {"Vocal Opto",           "Vocals",       3,  0.0f, -22.0f,  2.0f, 25.0f,  150.0f,  6.0f, 1.0f,  on,  80.0f,  on, 3, -1,  100.0f},
        {"Init / Gentle",        "Utility",      0,  0.0f, -22.0f,  2.0f, 10.0f,  100.0f,  0.0f, 0.0f, off,  80.0f, off, 0, -1,  100.0f},
        {"Room Smashed",         "Drums",        0,  0.0f, -22.0f, 10.0f,  1.0f,   40.0f,  0.0f, 8.0f,  on, 100.0f, off, 2,  2,  100.0f},
        {"Drum Bus Punch",       "Bus & Master", 1, 50.0f, -15.5f,  4.0f, 30.0f,  100.0f,  3.0f, 2.5f, off,  80.0f, off, 2, -1,  100.0f},
        {"Drum Bus Glue",        "Bus & Master", 1, 50.0f, -18.3f,  2.0f, 10.0f,  600.0f,  6.0f, 2.0f,  on,  60.0f,  on, 2, -1,  100.0f},
        {"Mix Bus Glue",         "Bus & Master", 1, 50.0f, -19.8f,  2.0f, 30.0f,  600.0f,  6.0f, 1.0f,  on,  90.0f,  on, 0, -1,  100.0f},
        {"Mix Bus Round",        "Bus & Master", 4, 50.0f, -20.6f,  1.5f, 50.0f,  600.0f, 12.0f, 1.5f,  on, 100.0f, off, 0, -1,  100.0f},
        {"Parallel Density",     "Bus & Master", 2, 50.0f, -19.4f,  8.0f,  0.8f,   50.0f,  2.0f, 8.0f, off,  80.0f, off, 2, -1,   25.0f},
        {"Parallel Bus Sustain", "Bus & Master", 1, 50.0f, -17.9f, 10.0f,  3.0f,  100.0f,  1.0f, 6.5f, off,  80.0f, off, 2, -1,   30.0f},
        {"Master Gentle",        "Bus & Master", 4, 50.0f, -16.4f,  1.5f, 70.0f, 4000.0f, 12.0f, 1.0f,  on, 100.0f, off, 0, -1,  100.0f},
        {"Master Clean Control", "Bus & Master", 0,  0.0f, -17.9f,  1.5f, 30.0f,  200.0f,  6.0f, 1.0f,  on,  80.0f, off, 0, -1,  100.0f},
        {"Piano Natural",        "Keys",         1, 50.0f, -17.0f,  2.0f, 30.0f,  300.0f,  6.0f, 2.0f, off,  80.0f, off, 0, -1,  100.0f},
        {"Piano Pop Forward",    "Keys",         2, 50.0f, -17.4f,  4.0f,  0.8f,  100.0f,  3.0f, 4.0f, off,  80.0f, off, 0, -1,   65.0f},
        {"Electric Piano Round", "Keys",         3, 50.0f, -15.4f,  3.0f, 10.0f,  100.0f, 10.0f, 3.0f, off,  80.0f, off, 0, -1,  100.0f},
        {"Organ Level",          "Keys",         3, 50.0f, -15.4f,  3.0f, 10.0f,  100.0f, 10.0f, 3.0f, off,  80.0f, off, 0, -1,  100.0f},
        {"Synth Pluck Body",     "Keys",         1, 50.0f, -18.5f,  4.0f, 10.0f,  100.0f,  3.0f, 4.0f, off,  80.0f, off, 0, -1,   70.0f},
        {"Pad Slow Level",       "Keys",         4, 50.0f, -18.1f,  1.5f, 70.0f, 4000.0f, 12.0f, 2.0f, off,  80.0f, off, 0, -1,  100.0f},
        {"Keys Bus Glue",        "Keys",         1, 50.0f, -16.6f,  2.0f, 30.0f,  600.0f,  6.0f, 1.5f, off,  80.0f,  on, 0, -1,  100.0f},
        {"Synth Bass Even",      "Keys",         0,  0.0f, -19.4f,  3.0f, 20.0f,  150.0f,  6.0f, 4.0f, off,  80.0f, off, 1, -1,  100.0f},
    };
    // clang-format on

    ASSERT_EQ (expected.size(), ovc::factoryPresets.size());
    // Rows are compared by position, so inserting a preset in the middle shifts every later one
    // and fails here. The trace names the index and the expected preset.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& row = ovc::factoryPresets[i];
        SCOPED_TRACE (std::to_string (i) + " " + e.name);
        EXPECT_EQ (std::string (row.name), e.name);
        EXPECT_EQ (std::string (ovc::factoryCategoryNames[(size_t) ovc::factoryPresetCategory[i]]),
                   e.category);
        EXPECT_EQ (row.charMode, e.charMode);
        // Floats are compared exactly, because nothing has been converted yet: both sides are
        // table values as written.
        EXPECT_EQ (row.colour, e.colour);
        EXPECT_EQ (row.threshold, e.threshold);
        EXPECT_EQ (row.ratio, e.ratio);
        EXPECT_EQ (row.attack, e.attack);
        EXPECT_EQ (row.release, e.release);
        EXPECT_EQ (row.knee, e.knee);
        EXPECT_EQ (row.makeup, e.makeup);
        EXPECT_EQ (row.hpfOn, e.hpfOn);
        EXPECT_EQ (row.hpfHz, e.hpfHz);
        EXPECT_EQ (row.autoTC, e.autoTC);
        EXPECT_EQ (row.instrument, e.instrument);
        EXPECT_EQ (row.drumSubCode, e.drumSubCode);
        EXPECT_EQ (row.mix, e.mix);
        // These four are the same for every row, so they are checked against constants instead of
        // having columns in the table.
        EXPECT_EQ (row.inputGain, 0.0f);
        EXPECT_EQ (row.outputGain, 0.0f);
        EXPECT_FALSE (row.bypass);
        EXPECT_FALSE (row.autoThreshold);
    }
}

// A typo in a row would be snapped away silently by the parameter; every row must already lie
// inside the ranges it is written into, and never carry I/O gains, bypass or Auto Threshold.
// (Modern-style timing is written only from Modern rows; the others' is a derivation base, and
// the Tube rows' 4000 ms release lies beyond Modern's range on purpose.)
TEST (CompressorFactoryPresets, EveryRowFitsTheParameters)
{
    PresetTreeHost host;
    // The limits come from the live parameter, so a changed range is picked up without editing
    // this test. Both ends count as inside, which rows need: a colour of 0 and a mix of 100 sit
    // exactly on a limit. Interval steps are not considered.
    auto inRange = [&host] (const char* id, float v)
    {
        const auto& r = host.param (id).getNormalisableRange();
        return v >= r.start && v <= r.end;
    };
    for (const auto& row : ovc::factoryPresets)
    {
        SCOPED_TRACE (row.name);
        EXPECT_GE (row.charMode, 0);
        EXPECT_LE (row.charMode, 4);
        EXPECT_TRUE (inRange (ovc::ids::colour, row.colour));
        EXPECT_TRUE (inRange (ovc::ids::threshold, row.threshold));
        if (row.charMode == 0)
        {
            EXPECT_TRUE (inRange (ovc::ids::ratio, row.ratio));
            EXPECT_TRUE (inRange (ovc::ids::attack, row.attack));
            EXPECT_TRUE (inRange (ovc::ids::release, row.release));
            EXPECT_TRUE (inRange (ovc::ids::knee, row.knee));
        }
        // Applies to every character. The derived controls pick the nearest step on a log scale,
        // and a time of zero has no finite logarithm.
        EXPECT_TRUE (row.ratio >= 1.0f && row.attack > 0.0f && row.release > 0.0f);
        EXPECT_TRUE (inRange (ovc::ids::makeup, row.makeup));
        EXPECT_TRUE (inRange (ovc::ids::hpfHz, row.hpfHz));
        EXPECT_TRUE (inRange (ovc::ids::mix, row.mix));
        EXPECT_TRUE (row.instrument >= 0 && row.instrument <= 3);
        // The codes a row may carry: -1 for no drum, then 0 to 2.
        EXPECT_TRUE (row.drumSubCode >= -1 && row.drumSubCode <= 2);
        EXPECT_EQ (row.inputGain, 0.0f);
        EXPECT_EQ (row.outputGain, 0.0f);
        EXPECT_FALSE (row.bypass);
        EXPECT_FALSE (row.autoThreshold);
    }
}

// Which parameters a row writes, and with what: a Modern row writes Modern's controls, the
// others only the derived controls of their own character (values derived by hand from the
// step tables: nearest step on a log scale, times limited to the control's range).
TEST (CompressorFactoryPresets, ApplyRulesPerCharacter)
{
    // Written whatever the character is. An Opto row writes nothing beyond these, and "drumSub"
    // joins them when the row names a drum.
    const std::set<std::string> common{"instrument", "charMode", "colour", "autoThreshold", "mix",
                                       "threshold",  "makeup",   "hpfOn",  "hpfHz"};
    struct Case
    {
        const char* row;
        // Expected plain values, with choices as step indices and switches as 0 or 1.
        std::map<std::string, float> writes; // besides the common ones
    };
    // Worked from the step lists: Drum Bus Punch has a 30 ms attack, index 5 of 0.1, 0.3, 1, 3,
    // 10, 30; a 100 ms release, index 0; and ratio 4, index 1 of 2, 4, 10. Master Gentle's 4000 ms
    // is index 3 of the tube recovery steps 200 ms, 400 ms, 600 ms, 4 s, 8 s.
    const std::vector<Case> cases{
        {"Rhythm Crush", // Modern
         {{"ratio", 4}, {"attack", 10}, {"release", 80}, {"knee", 3}, {"autoTC", 0}}},
        {"Vocal Level",
         {{"ratio", 3}, {"attack", 12}, {"release", 90}, {"knee", 4}, {"autoTC", 1}}},
        {"Drum Bus Punch", // VCA / Bus: attack 30 ms, release 100 ms, ratio 4, auto TC off
         {{"vcaAttack", 5}, {"vcaRelease", 0}, {"vcaAuto", 0}, {"vcaRatio", 1}}},
        {"Keys Bus Glue", // attack 30, release 600, ratio 2, auto TC on
         {{"vcaAttack", 5}, {"vcaRelease", 2}, {"vcaAuto", 1}, {"vcaRatio", 0}}},
        {"Parallel Density", // FET: attack 0.8 ms, release 50 ms, ratio 8
         {{"fetAttack", 0.8f}, {"fetRelease", 50}, {"fetRatio", 1}}},
        {"Piano Pop Forward", // attack 0.8, release 100, ratio 4
         {{"fetAttack", 0.8f}, {"fetRelease", 100}, {"fetRatio", 0}}},
        {"Master Gentle", // Tube: attack 70 ms, release 4000 ms, ratio 1.5 (nearer 1.5 than 4)
         {{"vmAttack", 70}, {"vmRecovery", 3}, {"vmMode", 0}}},
        {"Mix Bus Round", {{"vmAttack", 50}, {"vmRecovery", 2}, {"vmMode", 0}}},
        {"Rhythm Glue", {}}, // Opto: nothing of its own
        {"Kick Punch",
         {{"ratio", 5},
          {"attack", 3},
          {"release", 80},
          {"knee", 2},
          {"autoTC", 0},
          {"drumSub", 0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        const auto& row = ovc::factoryPresets[(size_t) rowNamed (c.row)];
        // A fresh host for each case keeps gesture counts and values from carrying over to the
        // next.
        PresetTreeHost host;
        host.setAllTo (0.37f);
        // The snapshot is taken after the fill, so it holds the values as the parameters store
        // them, snapped where they have steps, and can be compared exactly later.
        std::map<std::string, float> before;
        for (const char* id : ovc::ids::all)
            before[id] = host.param (id).getValue();

        ovc::applyFactoryPreset (host.tree, row);

        std::set<std::string> expectedWrites = common;
        for (const auto& [id, v] : c.writes)
            expectedWrites.insert (id);
        // Compared as whole sets, so one parameter too many fails just like one too few.
        EXPECT_EQ (host.gestured(), expectedWrites);
        for (const auto& id : expectedWrites)
        {
            // Exactly one begin and one end per parameter: a host treats a begun gesture as a
            // control still being held until its end arrives.
            EXPECT_EQ (host.begun[id], 1) << id;
            EXPECT_EQ (host.ended[id], 1) << id;
        }
        for (const char* id : ovc::ids::all)
        {
            // The gesture set would not show a value changed without a gesture, so the remaining
            // parameters are compared with the snapshot too.
            if (expectedWrites.count (id) == 0)
            {
                EXPECT_EQ (host.param (id).getValue(), before[id]) << id << " was touched";
            }
        }

        EXPECT_EQ (host.plain ("charMode"), (float) row.charMode);
        EXPECT_EQ (host.plain ("instrument"), (float) row.instrument);
        EXPECT_NEAR (host.plain ("colour"), row.colour, 1e-4);
        EXPECT_NEAR (host.plain ("threshold"), row.threshold, 1e-4);
        EXPECT_NEAR (host.plain ("makeup"), row.makeup, 1e-4);
        EXPECT_NEAR (host.plain ("mix"), row.mix, 1e-4);
        // The tolerance is wider than for the linear controls above, because this range is skewed
        // and its numbers are larger.
        EXPECT_NEAR (host.plain ("hpfHz"), row.hpfHz, 1e-3);
        EXPECT_EQ (host.plain ("hpfOn"), row.hpfOn ? 1.0f : 0.0f);
        EXPECT_EQ (host.plain ("autoThreshold"), 0.0f);
        for (const auto& [id, v] : c.writes)
            EXPECT_NEAR (host.plain (id.c_str()), v, 1e-4) << id;
    }
}

// Every row switches Auto Threshold off, keeps I/O gains and bypass, and writes "drumSub" only
// where it names a drum: Kick, Snare, or Bus (the sixth choice).
TEST (CompressorFactoryPresets, EveryRowKeepsGainsAndSetsDrumSubByCode)
{
    // Expected "drumSub" choice for the rows that write it; a row missing from this map must leave
    // the parameter alone. The three bus rows carry code 2 in the table and land on choice 5.
    const std::map<std::string, float> drumSubs{{"Kick Punch", 0},
                                                {"Snare Crack", 1},
                                                {"Bus Smash", 5},
                                                {"Bus Opto", 5},
                                                {"Room Smashed", 5}};
    for (const auto& row : ovc::factoryPresets)
    {
        SCOPED_TRACE (row.name);
        PresetTreeHost host;
        // At 0.62 of its travel "drumSub" sits at 3.1, which snaps to 3. None of the expected
        // results is 3, so a row that failed to write it would show.
        host.setAllTo (0.62f); // Auto Threshold and bypass on, gains off centre
        const float inGain = host.param ("inputGain").getValue();
        const float outGain = host.param ("outputGain").getValue();
        const float drumSub = host.param ("drumSub").getValue();

        ovc::applyFactoryPreset (host.tree, row);

        // The fill had switched this on, so reading 0 proves that the preset wrote it.
        EXPECT_EQ (host.plain ("autoThreshold"), 0.0f);
        EXPECT_EQ (host.param ("inputGain").getValue(), inGain);
        EXPECT_EQ (host.param ("outputGain").getValue(), outGain);
        // Bypass was switched on by the fill and must still be on: loading a preset may not bring
        // a bypassed compressor back in.
        EXPECT_EQ (host.plain ("bypass"), 1.0f);
        // Looks the id up with count, since indexing the map would insert an entry for it. The two
        // legacy switches are covered here along with the gains and bypass.
        for (const char* untouched : {"inputGain", "outputGain", "bypass", "opto", "character"})
            EXPECT_EQ (host.begun.count (untouched), 0u) << untouched;

        if (const auto it = drumSubs.find (row.name); it != drumSubs.end())
            EXPECT_EQ (host.plain ("drumSub"), it->second);
        else
        {
            // Both checks are needed: the first rules out a gesture, the second a silent change of
            // value.
            EXPECT_EQ (host.begun.count ("drumSub"), 0u);
            EXPECT_EQ (host.param ("drumSub").getValue(), drumSub);
        }
    }
}

// A user preset written into the tree and captured again is the same record: every saved value
// lands in its own parameter (mix as percent), and the unsaved ones are not touched.
TEST (CompressorUserPresetValues, ApplyThenCaptureGivesTheRecordBack)
{
    const auto v = ovc::testing::fullRecord();

    PresetTreeHost host;
    // Puts every control at the start of its range, so bypass is off and the input gain is at -24
    // dB before the record is applied.
    host.setAllTo (0.0f);
    const float inGain = host.plain ("inputGain");
    v.applyTo (host.tree);

    // Parameters that applying a record leaves alone. Every other id must get exactly one complete
    // gesture, so a new parameter has to be either written by applyTo or listed here.
    const std::set<std::string> skipped{"bypass",     "autoThreshold", "inputGain",
                                        "outputGain", "opto",          "character"};
    for (const char* id : ovc::ids::all)
    {
        if (skipped.count (id) != 0)
            EXPECT_EQ (host.begun.count (id), 0u) << id;
        else
        {
            EXPECT_EQ (host.begun[id], 1) << id;
            EXPECT_EQ (host.ended[id], 1) << id;
        }
    }
    // 37.5 percent on a range of 0 to 100 is 0.375 normalised. Had the mix been written as a
    // fraction, the parameter would stand at 0.00375.
    EXPECT_NEAR (host.param ("mix").getValue(), 0.375f, 1e-6);
    EXPECT_EQ (host.plain ("bypass"), 0.0f);
    EXPECT_EQ (host.plain ("inputGain"), inGain);

    const auto captured = ovc::capturePresetValues (host.tree, false);
    // Applying skips bypass and the I/O gains, so a capture sees the tree's own settings for them.
    // The expected record takes those over before the comparison.
    auto expected = v;
    expected.bypass = false;
    expected.inputGain = host.plain ("inputGain");
    expected.outputGain = host.plain ("outputGain");
    EXPECT_EQ (captured.charMode, expected.charMode);
    // Walks the preset tag table instead of naming each field, so an entry added there is compared
    // as well; the message gives the parameter's name.
    for (int index : ovc::presetTagTable)
        EXPECT_NEAR (captured.valueAt (index), expected.valueAt (index), 1e-4)
            << ovc::presetParamName (index);
    // This flag follows the second argument of the capture, not a value in the tree: the same tree
    // gives false and then true.
    EXPECT_FALSE (captured.optoLearn);
    EXPECT_TRUE (ovc::capturePresetValues (host.tree, true).optoLearn);
}

// The tree's current values are captured snapped to their parameters, so what is saved is what
// a later load can write back exactly.
TEST (CompressorUserPresetValues, CaptureSnapsToTheParameters)
{
    PresetTreeHost host;
    // 0.61 of 0 to 5 is 3.05, which snaps to 3. In the same way 0.99 gives 4.95 and snaps to 5,
    // and 0.51 lies just past the middle, so the switch reads as on.
    host.param ("vcaAttack").setValueNotifyingHost (0.61f); // between steps 3 and 4 of 0..5
    host.param ("drumSub").setValueNotifyingHost (0.99f);
    host.param ("hpfOn").setValueNotifyingHost (0.51f);
    const auto v = ovc::capturePresetValues (host.tree, true);
    EXPECT_EQ (v.vcaAttack, 3);
    EXPECT_EQ (v.drumSub, 5);
    EXPECT_TRUE (v.hpfOn);
    // Not set in this test, so it is captured at its default, off.
    EXPECT_FALSE (v.autoThreshold);
}
