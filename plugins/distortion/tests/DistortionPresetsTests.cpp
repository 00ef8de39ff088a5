/*
 * Checks the factory presets, the preset options, and how loading a preset interacts with host
 * settings, undo and saved state. Most tests drive a whole DistortionProcessor: they load a preset
 * by name, then read the parameters back in plain units along with the preset manager's name and
 * edited flag. A preset holds six of the ten parameters, and the tests give the other four
 * distinct values to show that loading leaves them alone. The folder test changes the process's
 * environment and working directory, and has to put both back.
 */
#include "DistortionPresets.h"
#include "TestDistortion.h"

#include <ov_test_env.h>
#include <ov_test_home.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace ovx;
using ovx::testing::loadPreset;
using ovx::testing::plain;
using ovx::testing::setPlain;

TEST (DistortionPresets, ThirteenFactoryRecords)
{
    struct Row
    {
        const char* name;
        const char* category;
        // Gain is a percentage of the mode's 36 dB span, so one drive is stored differently per
        // mode: 22.2 % in PINK is 12 + 8 = 20 dB, and 16.7 % in GREEN is 6 dB.
        float mode, gain, tone, lowCut, mix;
    };
    // The stored gain is the drive converted with each row's mode.
    const Row rows[] = {
        {"Init", "", 0, 33.333332f, 50, 80, 100},
        {"Guitar Overdrive", "Guitar", 0, 33.333332f, 50, 80, 100},
        {"Guitar Metal Rhythm", "Guitar", 1, 33.333332f, 45, 120, 100},
        {"Guitar Thick Lead", "Guitar", 2, 33.333332f, 55, 80, 100},
        {"Guitar Bright Fuzz", "Guitar", 3, 22.222221f, 45, 100, 100},
        {"Vocal Subtle Grit", "Vocal", 2, 0, 65, 150, 10},
        {"Vocal Mid Presence", "Vocal", 0, 16.666666f, 45, 150, 15},
        {"Vocal Aggressive", "Vocal", 1, 0, 25, 180, 10},
        {"Vocal Fuzz", "Vocal", 3, 0, 25, 180, 8},
        {"Drum Bus Body", "Drums", 2, 16.666666f, 55, 100, 15},
        {"Snare Mid Bite", "Drums", 0, 33.333332f, 60, 150, 25},
        {"Parallel Crushed Drums", "Drums", 1, 16.666666f, 35, 180, 10},
        {"Hi-Hat / Room Fizz", "Drums", 3, 0, 35, 200, 8},
    };
    const auto presets = makeFactoryPresets();
    // Stops on a wrong count, since the loop reads rows at the same index.
    ASSERT_EQ (presets.size(), 13u);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        const auto& r = rows[i];
        EXPECT_EQ (p.name, r.name);
        EXPECT_EQ (p.category, r.category);
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "OVDistortion");
        EXPECT_EQ (p.stateVersion, 1);
        EXPECT_EQ (p.format, 1);
        EXPECT_EQ (p.bandAlloc, -1);
        EXPECT_EQ (p.source,
                   i == 0
                       ? "The defaults: GREEN, 12 dB, TONE 50%, LOW CUT 80 Hz, MIX 100%, LEVEL 0 dB"
                       : "Factory starting point");
        // Guards the indexing of values below.
        ASSERT_EQ (p.values.size(), 6u) << p.name;
        const char* order[] = {"mode", "gain", "tone", "lowCut", "mix", "level"};
        // Level has no column in the table because each factory preset stores 0 dB.
        const float values[] = {r.mode, r.gain, r.tone, r.lowCut, r.mix, 0.0f};
        for (size_t k = 0; k < 6; ++k)
        {
            EXPECT_EQ (p.values[k].id, order[k]) << p.name;
            // Allows a few units of float rounding, as the stored gains are computed from dB.
            EXPECT_FLOAT_EQ (p.values[k].value, values[k]) << p.name << " " << order[k];
        }
    }

    const auto again = makeFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (again[i].values[k].value, presets[i].values[k].value);
}

TEST (DistortionPresets, OptionsKeepTheHostSettingsOutOfPresets)
{
    const auto o = makePresetOptions();
    EXPECT_EQ (o.pluginId, "OVDistortion");
    EXPECT_EQ (o.stateVersion, 1);
    EXPECT_EQ (o.presetNameProperty.toString(), "ovPresetName");
    EXPECT_EQ (o.presetEditedProperty.toString(), "ovPresetEdited");
    // Compared as a vector, so the order counts as well. Taking these four from the ten parameters
    // leaves the six a preset stores.
    EXPECT_EQ (o.filter.excludedIds,
               (std::vector<std::string>{"bypass", "quality", "inputGain", "outputGain"}));
    // None of these hooks is set, so each one tests as false.
    EXPECT_FALSE (o.filter.shouldApply);
    EXPECT_FALSE (o.migratePreset);
    EXPECT_FALSE (o.beforeApply);
    EXPECT_EQ (o.presetFolder, juce::File (ov::testing::temporaryUserDataFolder())
                                   .getChildFile ("Orvane/Distortion/Presets"));
}

// Without an application-data folder there is no preset folder: nothing is ever written
// relative to the host's working directory.
TEST (DistortionPresets, NoApplicationDataMeansNoPresetFolder)
{
    // Where HOME does not decide the user folder, emptying it would take nothing away and the test
    // would prove nothing.
    if (! ov::testing::homeDecidesUserFolder)
        GTEST_SKIP() << "takes the per-user folder away through HOME";
    const auto home = juce::File (ov::testing::temporaryHome());
    const auto workingDir = home.getChildFile ("host-cwd");
    ASSERT_TRUE (workingDir.createDirectory());
    // The working directory belongs to the whole process, so it is kept here and restored before
    // the final checks. Until then the test uses EXPECT only: a failing ASSERT would return early
    // and leave later tests in the wrong directory.
    const auto previousDir = juce::File::getCurrentWorkingDirectory();
    workingDir.setAsCurrentWorkingDirectory();
    {
        // Declared before the processor, so HOME stays empty until the processor has been
        // destroyed, and anything its destructor wrote would be caught too.
        ov::testing::ScopedEnvironmentVariable noHome ("HOME", "");
        DistortionProcessor p;
        // A default-constructed File is JUCE's "no file", not a path relative to the working
        // directory.
        EXPECT_EQ (p.presetManager.options().presetFolder, juce::File());
        p.presetManager.ensureScanned();
        EXPECT_TRUE (loadPreset (p, "Vocal Fuzz")) << "factory presets still load";
        EXPECT_EQ (plain (p.parameters, ids::mix), 8.0f);
    }
    previousDir.setAsCurrentWorkingDirectory();
    EXPECT_EQ (workingDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Preset paths begin with "Orvane", so a folder of that name here would mean something was
    // written after all.
    EXPECT_FALSE (home.getChildFile ("Orvane").exists());
}

TEST (DistortionPresets, LoadSetsItsSixValuesAndKeepsTheHostSettings)
{
    DistortionProcessor p;
    // These values differ from the defaults, so a load that reset the host settings would show.
    // Level is moved as well, because the preset must bring it back to 0 even though 0 is its
    // default.
    setPlain (p.parameters, ids::quality, 0.0f);
    setPlain (p.parameters, ids::bypass, 1.0f);
    setPlain (p.parameters, ids::inputGain, -5.5f);
    setPlain (p.parameters, ids::outputGain, 7.0f);
    setPlain (p.parameters, ids::level, -3.0f);
    ASSERT_TRUE (loadPreset (p, "Vocal Fuzz"));

    EXPECT_EQ (plain (p.parameters, ids::mode), 3.0f);
    EXPECT_EQ (plain (p.parameters, ids::gain), 0.0f);
    EXPECT_EQ (plain (p.parameters, ids::tone), 25.0f);
    EXPECT_EQ (plain (p.parameters, ids::lowCut), 180.0f);
    EXPECT_EQ (plain (p.parameters, ids::mix), 8.0f);
    EXPECT_EQ (plain (p.parameters, ids::level), 0.0f);
    EXPECT_EQ (plain (p.parameters, ids::quality), 0.0f);
    EXPECT_EQ (plain (p.parameters, ids::bypass), 1.0f);
    EXPECT_FLOAT_EQ (plain (p.parameters, ids::inputGain), -5.5f);
    EXPECT_FLOAT_EQ (plain (p.parameters, ids::outputGain), 7.0f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Vocal Fuzz");
    EXPECT_EQ (p.readSettings().mode, pink);
    // The parameter holds 8 percent and the settings hold a fraction. The comparison is in double
    // precision: a float 0.08 is off by about 2e-9 and would fail.
    EXPECT_DOUBLE_EQ (p.readSettings().mix, 0.08);
}

// A preset load is one undo step, which brings back every value it changed and the name of the
// preset before it; redo loads it again.
TEST (DistortionPresets, LoadIsOneUndoStepThatRestoresTheName)
{
    DistortionProcessor p;
    auto& history = p.undoHistory;
    ASSERT_TRUE (loadPreset (p, "Guitar Metal Rhythm"));
    setPlain (p.parameters, ids::quality, 1.0f); // kept out of presets, and not part of the load
    // Counted after the quality change, so that the one extra step expected below is the load's
    // own.
    const auto before = history.undoStack.size();
    ASSERT_TRUE (loadPreset (p, "Drum Bus Body"));
    ASSERT_EQ (history.undoStack.size(), before + 1);
    // Five and not six: level is 0 dB in both presets, and a value that does not change is not
    // recorded.
    EXPECT_EQ (history.undoStack.back().changes.size(), 5u) << "mode, gain, tone, lowCut, mix";
    EXPECT_TRUE (history.undoStack.back().hasState);

    // Undo moves a step from the undo stack to the redo stack; redo, further down, swaps the two
    // stacks and passes true.
    ASSERT_TRUE (history.transferStep (history.undoStack, history.redoStack, false));
    EXPECT_EQ (plain (p.parameters, ids::mode), 1.0f);
    EXPECT_FLOAT_EQ (plain (p.parameters, ids::gain), 100.0f / 3.0f);
    EXPECT_EQ (plain (p.parameters, ids::tone), 45.0f);
    EXPECT_EQ (plain (p.parameters, ids::lowCut), 120.0f);
    EXPECT_EQ (plain (p.parameters, ids::mix), 100.0f);
    // The quality set between the two loads survives the undo, because the step holds only what
    // the load changed.
    EXPECT_EQ (plain (p.parameters, ids::quality), 1.0f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Guitar Metal Rhythm");
    // The restored values match the restored preset again, so undo must not leave it marked as
    // edited.
    EXPECT_FALSE (p.presetManager.isEdited());

    ASSERT_TRUE (history.transferStep (history.redoStack, history.undoStack, true));
    EXPECT_EQ (plain (p.parameters, ids::mode), 2.0f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Drum Bus Body");
}

// A project saved after a preset load and an edit comes back with that name and edited flag,
// and with an empty undo history: no step from before the load can be undone.
TEST (DistortionPresets, StateKeepsTheSelectionAndClearsTheHistory)
{
    // Outlives the block below, so only these bytes pass from the first processor to the second.
    juce::MemoryBlock saved;
    {
        DistortionProcessor p;
        ASSERT_TRUE (loadPreset (p, "Snare Mid Bite"));
        setPlain (p.parameters, ids::tone, 71.0f);
        // Compares the values with the preset now, so the edited flag is up to date before the
        // state is written.
        p.presetManager.checkEdited();
        ASSERT_TRUE (p.presetManager.isEdited());
        p.getStateInformation (saved);
    }

    DistortionProcessor q;
    q.presetManager.ensureScanned();
    ASSERT_TRUE (loadPreset (q, "Vocal Fuzz"));
    // Makes sure there is a step to lose; otherwise the empty stacks below would prove nothing.
    ASSERT_FALSE (q.undoHistory.undoStack.empty());
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    // Brings in changes still waiting to be recorded, so a step caused by the restore itself would
    // show up in the check.
    q.undoHistory.syncPending();
    EXPECT_TRUE (q.undoHistory.undoStack.empty());
    EXPECT_TRUE (q.undoHistory.redoStack.empty());
    EXPECT_EQ (q.presetManager.getCurrentPresetName(), "Snare Mid Bite");
    EXPECT_TRUE (q.presetManager.isEdited());
    // 71 is the edit, not the 60 that "Snare Mid Bite" stores: restoring brings back the saved
    // values and does not reload the preset.
    EXPECT_EQ (plain (q.parameters, ids::tone), 71.0f);
    EXPECT_EQ (plain (q.parameters, ids::mix), 25.0f);

    // A blob that is not ours changes nothing.
    juce::MemoryBlock foreign;
    // Properly framed JUCE state whose XML parses, so only its root tag can give it away. The junk
    // text after it lacks even the frame.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OVEQ"), foreign);
    q.setStateInformation (foreign.getData(), (int) foreign.getSize());
    const char junk[] = "not a state";
    q.setStateInformation (junk, (int) sizeof (junk));
    juce::MemoryBlock other;
    {
        DistortionProcessor r;
        ASSERT_TRUE (loadPreset (r, "Vocal Fuzz"));
        r.getStateInformation (other);
    }
    // The bytes come from "Vocal Fuzz", so a partly applied state would show as tone 25 or mix 8.
    // Losing the last 40 bytes leaves the XML unfinished, and it has to be rejected whole.
    q.setStateInformation (other.getData(), (int) other.getSize() - 40); // cut short
    EXPECT_EQ (plain (q.parameters, ids::tone), 71.0f);
    EXPECT_EQ (plain (q.parameters, ids::mix), 25.0f);
    EXPECT_EQ (q.presetManager.getCurrentPresetName(), "Snare Mid Bite");
}
} // namespace
