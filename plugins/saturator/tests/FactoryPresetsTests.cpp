/*
 * Checks the saturator's factory presets in two ways: as the plain data that makeFactoryPresets()
 * returns, and as what a processor holds after its preset manager has loaded them. Both are
 * measured against one hand-written table, so an intended change to a preset has to be made in the
 * table as well as in the factory list. The loading tests first push the parameters off their
 * defaults, so a value the load skips stays visibly wrong. The last test pins the manager's
 * options and the state a new instance starts in.
 */
#include "FactoryPresets.h"
#include "SaturatorTestSupport.h"

#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ovsat::testing;

namespace
{
// The factory list as it is published, in words.
struct Expected
{
    // Also the key that loadByName looks up, so it must match the listed name exactly.
    const char* name;
    const char* category;
    // Character, flavour and oversampling are written as words and turned into choice indices by
    // the table test.
    const char* character;
    const char* flavour;
    // Plain parameter values, not normalised ones: a fully wet mix is 100, not 1.
    float drive, dynamics, tone, mix;
    const char* oversample;
    // Compared with the preset's source field.
    const char* description;
};

// Row order counts: row i is compared with preset i of the factory list.
const Expected expectedPresets[] = {
    {"Init", "", "Modern", "Warm", 0, 0, 20000, 100, "2x", "Saturator defaults"},
    {"Quiet Glue", "Bus & Master", "Modern", "Subtle", -8, 0, 20000, 20, "4x",
     "Subtle Modern density for buses"},
    {"Soft Valve Bus", "Bus & Master", "Tube", "Subtle", 4, -0.05f, 18000, 25, "4x",
     "Low-drive Tube body"},
    {"Tape Finish", "Bus & Master", "Tape", "Subtle", 3, 0, 19000, 25, "4x", "Gentle Tape texture"},
    {"Fine Grain", "Bus & Master", "Transistor", "Subtle", 3, 0, 20000, 20, "4x",
     "Subtle Transistor edge"},
    {"Shell Weight", "Drums", "Modern", "Warm", -8, -0.1f, 16000, 10, "4x",
     "Warm Modern sustain density"},
    {"Snare Glow", "Drums", "Tube", "Warm", 6, 0.1f, 15000, 16, "4x", "Warm Tube snare texture"},
    {"Room Edge", "Drums", "Transistor", "Warm", 8, -0.15f, 13000, 13, "4x",
     "Warm Transistor room bite"},
    {"Parallel Crunch", "Drums", "Polynomial", "Hot", 9, -0.2f, 12000, 12.5f, "4x",
     "Hot Polynomial aggressive drum parallel"},
    {"Taped Kit", "Drums", "Tape", "Warm", 6, 0, 15000, 10, "4x", "Warm Tape kit rounding"},
    {"Valve Fundamentals", "Bass", "Tube", "Hot", 9, -0.1f, 6000, 14, "4x",
     "Hot Tube low-mid density"},
    {"Pick Definition", "Bass", "Transistor", "Hot", 8, 0.1f, 9000, 14, "4x",
     "Hot Transistor bass articulation"},
    {"Harmonic Anchor", "Bass", "Polynomial", "Warm", 6, 0, 8000, 15.5f, "4x",
     "Warm Polynomial harmonic bass support"},
    {"Tape Low End", "Bass", "Tape", "Hot", 8, -0.15f, 7000, 10, "4x", "Hot Tape bass sustain"},
    {"Modern Ember", "Guitar", "Modern", "Hot", -8, -0.1f, 10000, 10, "4x",
     "Hot Modern guitar texture"},
    {"Frayed Valve", "Guitar", "Tube", "Broken", 8, 0, 9000, 15, "4x",
     "Broken Tube edge in parallel"},
    {"Sputter Trace", "Guitar", "Transistor", "Broken", 7, 0, 10000, 10, "4x",
     "Broken Transistor parallel detail"},
    {"Bent Harmonics", "Guitar", "Polynomial", "Broken", 2, 0, 11000, 10, "4x",
     "Broken Polynomial texture"},
    {"Soft Chords", "Keys", "Polynomial", "Subtle", 2, 0, 15000, 10, "4x",
     "Subtle Polynomial keyboard density"},
    {"Worn Reels", "Keys", "Tape", "Broken", 5, 0, 10000, 10, "4x",
     "Broken Tape imperfect keys texture"},
    {"Fractured Tines", "Keys", "Modern", "Broken", -8, 0.1f, 12000, 10, "4x",
     "Broken Modern keyboard attack texture"},
    {"Vocal Body", "Vocals", "Tube", "Subtle", 5, 0, 14000, 10, "4x",
     "Subtle Tube voice-like harmonic body"},
    {"Tape Air Softener", "Vocals", "Tape", "Warm", 4, 0, 11000, 10, "4x",
     "Warm Tape soft top on voice-like material"},
    {"Forward Grain", "Vocals", "Transistor", "Subtle", 5, 0.05f, 15000, 13, "4x",
     "Subtle Transistor voice presence"},
    {"Parallel Spark", "Utility", "Modern", "Warm", -8, 0, 20000, 10, "4x",
     "Warm Modern general harmonic parallel"},
    {"Gentle Edge", "Utility", "Polynomial", "Subtle", 3, 0, 20000, 10, "4x",
     "Subtle Polynomial gentle general texture"},
};

// The order must match both the preset's own value list and the values array built in the table
// test, which are walked with one index.
const char* const presetIds[] = {"character", "flavor", "drive",     "dynamics",
                                 "toneHz",    "mix",    "oversample"};

// Every parameter away from its default, so a load that forgets one shows.
void moveEverythingAwayFromDefaults (OrvaneSaturatorProcessor& p)
{
    // Works on normalised values: a default below 0.5 goes to 0.8, any other to 0.2, so the
    // requested value is at least 0.3 from the default. A default of exactly 0.5 goes to 0.2. The
    // trims and bypass move too.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
}

// EXPECT_GE records a missing name but does not stop, so the index is tested again before loading;
// the false result lets the caller's ASSERT_TRUE end the test.
bool loadByName (OrvaneSaturatorProcessor& p, const std::string& name)
{
    p.presetManager.ensureScanned();
    const int index = p.presetManager.library().indexOf (name);
    EXPECT_GE (index, 0) << name << " is not listed";
    return index >= 0 && p.presetManager.loadPreset (index);
}
} // namespace

TEST (SaturatorFactoryPresets, MatchThePublishedTable)
{
    const auto presets = ovsat::makeFactoryPresets();
    // Must be fatal: the loop runs to presets.size() and would read past the table if the factory
    // list were longer.
    ASSERT_EQ (presets.size(), std::size (expectedPresets));
    const juce::StringArray factors{"2x", "4x", "8x"};

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        const auto& e = expectedPresets[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.category, e.category);
        EXPECT_EQ (p.source, e.description);
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "Saturator");
        EXPECT_EQ (p.format, 1);
        EXPECT_EQ (p.stateVersion, 0);
        EXPECT_EQ (p.bandAlloc, -1);

        // Same order as presetIds, with choices as their index. The Init row becomes 0, 1, 0, 0,
        // 20000, 100, 0: Modern is index 0, Warm 1 and "2x" 0.
        const float values[] = {(float) ovsat::characterNames().indexOf (e.character),
                                (float) ovsat::flavourNames().indexOf (e.flavour),
                                e.drive,
                                e.dynamics,
                                e.tone,
                                e.mix,
                                (float) factors.indexOf (e.oversample)};
        ASSERT_EQ (p.values.size(), std::size (presetIds));
        for (size_t k = 0; k < p.values.size(); ++k)
        {
            EXPECT_EQ (p.values[k].id, presetIds[k]);
            EXPECT_EQ (p.values[k].value, values[k]) << presetIds[k];
        }
    }
}

// Every factory preset sets exactly its seven values, leaves the trims and bypass alone, and
// Transistor, Tape and Broken presets run at no less than 4x.
TEST (SaturatorFactoryPresets, LoadThroughThePresetManager)
{
    // One processor serves every row, so each pass starts by moving the parameters off whatever
    // the previous preset left.
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;

    for (const auto& e : expectedPresets)
    {
        SCOPED_TRACE (e.name);
        moveEverythingAwayFromDefaults (*p);
        // Index 0 is 2x, while every row but Init asks for 4x, so for those rows the factor seen
        // later must come from the load.
        setPlain (*p, "oversample", 0);
        const float in = plain (*p, "inputGain"), out = plain (*p, "outputGain"),
                    bypass = plain (*p, "bypass");
        ASSERT_TRUE (loadByName (*p, e.name));

        // Uses the library's index on a fresh factory list, which holds only while the library
        // lists the factory presets first and in this order.
        const auto preset =
            ovsat::makeFactoryPresets()[(size_t) p->presetManager.library().indexOf (e.name)];
        // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.0001 for a
        // dynamics of -0.05, but 2 Hz for a tone of 20000.
        for (const auto& v : preset.values)
            EXPECT_NEAR (plain (*p, v.id.c_str()), v.value,
                         1.0e-4f * std::max (1.0f, std::abs (v.value)))
                << v.id;
        EXPECT_EQ (plain (*p, "inputGain"), in);
        EXPECT_EQ (plain (*p, "outputGain"), out);
        EXPECT_EQ (plain (*p, "bypass"), bypass);
        EXPECT_EQ (p->presetManager.getCurrentPresetName(), juce::String (e.name));
        EXPECT_FALSE (p->presetManager.isEdited());

        // A silent block is processed first, so the effective factor is read after the audio
        // callback has run with the new settings.
        audio.clear();
        p->processBlock (audio, midi);
        const bool needsFour = juce::String (e.character) == "Transistor" ||
                               juce::String (e.character) == "Tape" ||
                               juce::String (e.flavour) == "Broken";
        // Two outcomes are enough because the table holds only 2x and 4x; an 8x row would need its
        // own case. Init expects 2, and Tape Finish expects 4 both by its row and by the Tape
        // minimum.
        const int factor = juce::String (e.oversample) == "2x" ? 2 : 4;
        EXPECT_EQ (p->getEffectiveOversampling(), needsFour ? 4 : factor);
    }
}

// "Init" is the plug-in's defaults: loading it after edits gives every preset parameter back its
// default, and the trims and bypass keep what the user set.
TEST (SaturatorFactoryPresets, InitRestoresDefaultsAndKeepsTrims)
{
    auto p = makeProcessor();
    moveEverythingAwayFromDefaults (*p);
    // Set after the general move, so these three hold known values that the load must leave alone.
    setPlain (*p, "inputGain", 4.5f);
    setPlain (*p, "outputGain", -7);
    setPlain (*p, "bypass", 1);
    ASSERT_TRUE (loadByName (*p, "Init"));

    for (const char* id : presetIds)
        EXPECT_EQ (plain (*p, id), defaultOf (*p, id)) << id;
    // The loop above only compares with the current defaults; these literals also catch a default
    // and the Init preset changing together.
    EXPECT_EQ (plain (*p, "character"), 0.0f);
    EXPECT_EQ (plain (*p, "flavor"), 1.0f);
    EXPECT_EQ (plain (*p, "toneHz"), 20000.0f);
    EXPECT_EQ (plain (*p, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (plain (*p, "inputGain"), 4.5f);
    EXPECT_FLOAT_EQ (plain (*p, "outputGain"), -7.0f);
    EXPECT_EQ (plain (*p, "bypass"), 1.0f);
}

// The manager is configured for the saturator's own folder and state keys, and a new instance
// starts on "Init", not edited.
TEST (SaturatorFactoryPresets, ManagerConfiguration)
{
    auto p = makeProcessor();
    const auto& o = p->presetManager.options();
    EXPECT_EQ (o.pluginId, "Saturator");
    const auto appData = ov::platform::userDataFolder();
    EXPECT_EQ (o.presetFolder, appData.getChildFile ("Orvane Audio/Saturator/Presets"));
    // The manager's state version, separate from the stateVersion of 0 that each factory preset
    // carries.
    EXPECT_EQ (o.stateVersion, 13);
    EXPECT_EQ (o.presetNameProperty.toString(), "ovPresetName");
    EXPECT_EQ (o.presetEditedProperty.toString(), "ovPresetEdited");
    EXPECT_EQ (o.filter.excludedIds,
               (std::vector<std::string>{"inputGain", "outputGain", "bypass"}));
    EXPECT_FALSE (o.filter.shouldApply);
    EXPECT_FALSE (o.migratePreset);
    EXPECT_FALSE (o.beforeApply);
    EXPECT_EQ (o.factoryPresets.size(), std::size (expectedPresets));

    // Checked on both sides of the scan: the name must be right before the library is scanned, and
    // scanning must not change it.
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Init");
    p->presetManager.ensureScanned();
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Init");
    EXPECT_FALSE (p->presetManager.isEdited());
    EXPECT_TRUE (o.presetFolder.isDirectory());
}
