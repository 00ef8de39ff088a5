/*
 * Follows the factory presets from their records, through loading into a processor, to the files
 * in the user's folder. The tests that load one first have the manager scan, then find the preset
 * by name in its library and pass that index on. Results are read back in plain units, and the
 * undo test also looks into the history's stacks to see how a load was recorded. The names and
 * values in the table of the first test are the ones the later tests rely on, so a changed preset
 * usually means changing both.
 */
#include "FactoryPresets.h"
#include "TransientTestProcessor.h"

#include <ov_platform/UserData.h>
#include <ov_test_env.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovt;
using namespace ovt::testing;

TEST (TransientPresets, SevenFactoryRecords)
{
    // Output has no column because it is the same in all seven records; it is added when the value
    // list is built below.
    const struct
    {
        const char* name;
        const char* category;
        const char* source;
        float attack, sustain, timing, mix, hpf, smooth;
    } expected[] = {
        {"Init", "", "The defaults: every amount at 0", 0, 0, 1.0f, 100, 0, 5},
        {"Kick", "Drums", "Factory starting point", 4, -3, 1.2f, 100, 0, 8},
        {"Snare", "Drums", "Factory starting point", 4, -2, 0.8f, 100, 80, 5},
        {"Toms", "Drums", "Factory starting point", 3, -2, 1.2f, 100, 0, 8},
        {"Overheads", "Drums", "Factory starting point", -2, 0, 0.7f, 50, 120, 5},
        {"Room (tighter)", "Drums", "Factory starting point", 0, -4, 1.5f, 60, 80, 8},
        {"Room (longer)", "Drums", "Factory starting point", -1, 3, 1.5f, 50, 80, 8},
    };
    const auto presets = factoryPresets();
    // Rows are matched by position, so the order of the presets is fixed too, and the sizes must
    // agree before expected is indexed.
    ASSERT_EQ (presets.size(), std::size (expected));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.category, e.category);
        EXPECT_EQ (p.source, e.source);
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "OVTransient");
        EXPECT_EQ (p.stateVersion, 1);
        EXPECT_EQ (p.format, 1);
        EXPECT_EQ (p.bandAlloc, -1);
        // Seven values in this order; output always 0 dB, bypass never stored.
        const std::vector<ovpreset::ParameterValue> values{
            {"attack", e.attack}, {"sustain", e.sustain}, {"timing", e.timing},    {"output", 0.0f},
            {"mix", e.mix},       {"detectHpf", e.hpf},   {"gainSmooth", e.smooth}};
        ASSERT_EQ (p.values.size(), values.size());
        for (size_t k = 0; k < values.size(); ++k)
        {
            EXPECT_EQ (p.values[k].id, values[k].id);
            EXPECT_EQ (p.values[k].value, values[k].value) << values[k].id;
        }
    }
}

TEST (TransientPresets, LoadSetsTheValuesAndLeavesBypassAlone)
{
    auto p = makeProcessor();
    p->presetManager.ensureScanned();
    // Output and gainSmooth are moved away from what the preset holds, 0 dB and 5 ms, so that the
    // checks below fail if the load skips either. Bypass is switched on to show that a load does
    // not reset it.
    setPlain (*p, "output", -5.0f);
    setPlain (*p, "bypass", 1.0f);
    setPlain (*p, "gainSmooth", 12.0f);

    ASSERT_TRUE (p->presetManager.loadPreset (p->presetManager.library().indexOf ("Overheads")));
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Overheads");
    EXPECT_FLOAT_EQ (plain (*p, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (plain (*p, "detectHpf"), 120.0f);
    EXPECT_FLOAT_EQ (plain (*p, "attack"), -2.0f);
    EXPECT_FLOAT_EQ (plain (*p, "timing"), 0.7f);
    EXPECT_FLOAT_EQ (plain (*p, "gainSmooth"), 5.0f);
    EXPECT_FLOAT_EQ (plain (*p, "output"), 0.0f);
    EXPECT_FLOAT_EQ (plain (*p, "bypass"), 1.0f);
    // Bypass is still on here, so it must not count as an edit of the preset.
    EXPECT_FALSE (p->presetManager.isEdited());
}

// The whole load, every parameter it changed and the preset name, undoes as one step.
TEST (TransientPresets, ALoadIsOneUndoStep)
{
    auto p = makeProcessor();
    p->presetManager.ensureScanned();
    ASSERT_TRUE (p->presetManager.loadPreset (p->presetManager.library().indexOf ("Kick")));
    // Anything still pending from loading Kick is settled before the count is taken; otherwise it
    // could add to the steps counted after the move.
    p->undoHistory.syncPending();
    const auto stepsBefore = p->undoHistory.undoStack.size();
    // Gives output a value other than the 0 dB both presets hold, so the next load has to change
    // it and the undo has something to restore.
    movePlain (*p, "output", -3.0f);
    ASSERT_EQ (p->undoHistory.undoStack.size(), stepsBefore + 1);

    ASSERT_TRUE (
        p->presetManager.loadPreset (p->presetManager.library().indexOf ("Room (longer)")));
    ASSERT_EQ (p->undoHistory.undoStack.size(), stepsBefore + 2);
    const auto& step = p->undoHistory.undoStack.back();
    // attack, sustain, timing, output, mix and detectHpf change; gainSmooth stays at 8 ms.
    EXPECT_EQ (step.changes.size(), 6u);
    // Parameter changes alone would not bring the preset name back; the step has to carry state
    // besides them.
    EXPECT_TRUE (step.hasState);

    auto& h = p->undoHistory;
    // Undo moves the step from the undo stack to the redo stack. Output must return to -3 dB, not
    // to Kick's 0 dB, since only the load is undone and the move before it stays.
    ASSERT_TRUE (h.transferStep (h.undoStack, h.redoStack, false));
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Kick");
    EXPECT_FLOAT_EQ (plain (*p, "attack"), 4.0f);
    EXPECT_FLOAT_EQ (plain (*p, "output"), -3.0f);
    EXPECT_FLOAT_EQ (plain (*p, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (plain (*p, "timing"), 1.2f);

    // Redo is the same call with the stacks swapped and the flag set to true.
    ASSERT_TRUE (h.transferStep (h.redoStack, h.undoStack, true));
    EXPECT_EQ (p->presetManager.getCurrentPresetName(), "Room (longer)");
    EXPECT_FLOAT_EQ (plain (*p, "sustain"), 3.0f);
    EXPECT_FLOAT_EQ (plain (*p, "output"), 0.0f);
}

TEST (TransientPresets, FolderUnderTheUsersApplicationData)
{
    const auto folder = TransientProcessor::makePresetOptions().presetFolder;
    EXPECT_EQ (folder, ov::platform::userDataFolder()
                           .getChildFile ("Orvane")
                           .getChildFile ("Transient Shaper")
                           .getChildFile ("Presets"));

    auto p = makeProcessor();
    p->presetManager.ensureScanned();
    // After the scan the folder holds one file per factory record. The search is not recursive but
    // matches any file name, so a stray file left directly in this folder would break the count.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 7);
    EXPECT_GE (p->presetManager.library().indexOf ("Room (tighter)"), 0);

    // Without a usable home there is no preset folder, never one relative to the working
    // directory.
    if (ov::testing::homeDecidesUserFolder)
    {
        // Declared outside the inner block so that the variable's scope has ended before the
        // result is checked.
        juce::File none;
        {
            ov::testing::ScopedEnvironmentVariable rootHome ("HOME", "/");
            none = TransientProcessor::makePresetOptions().presetFolder;
        }
        EXPECT_EQ (none, juce::File());
    }
}
