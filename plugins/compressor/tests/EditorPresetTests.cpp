// The preset bar: stepping, the preset menu, loading, saving under a name and deleting, with
// the store on the test's own preset folder and trash, and the message boxes caught.

#include "PresetBarTestSupport.h"

#include "presets/PresetParameters.h"

#include <ov_platform/RecycleBin.h>
#include <ov_test_files.h>

#include <optional>

namespace
{
/** The texts name the system's bin ("trash", "Recycle Bin"; ov_platform's tests pin both). */
juce::String editorBin (const char* before, const char* after = "")
{
    return before + ov::platform::recycleBinName() + after;
}

using namespace ovc::testing;
namespace ids = ovc::ids;

juce::String factoryId (int i)
{
    return juce::String (ovc::factoryPresetId (i));
}

//==============================================================================
TEST (CompressorEditorPresetBar, StepsThroughFactoryThenUserPresets)
{
    // users: the files in the folder; current: the id before the step.
    const struct
    {
        std::vector<std::string> users;
        const char* current;
        int delta;
        const char* expected;
    } cases[] = {
        {{}, "", +1, "F:0"},
        {{}, "", -1, "F:29"},
        {{}, "F:29", +1, "F:0"},
        {{}, "F:0", -1, "F:29"},
        {{}, "F:5", +1, "F:6"},
        {{"A", "B"}, "U:A", -1, "F:29"},
        {{"A", "B"}, "U:A", +1, "U:B"},
        {{"A", "B"}, "U:B", +1, "F:0"},
        {{"A", "B"}, "", -1, "U:B"},
        {{"A", "B"}, "F:29", +1, "U:A"},
        // The current user preset's file was removed outside: it counts as position 30.
        {{"A", "B"}, "U:Gone", -1, "F:29"},
        {{"A", "B"}, "U:Gone", +1, "U:B"},
        // An id that is neither counts as no preset.
        {{"A"}, "U:a/b", +1, "F:0"},
    };
    for (const auto& c : cases)
    {
        PresetFixture f;
        for (const auto& name : c.users)
            f.writePreset (name);
        f.processor->setCurrentPreset (c.current, true);
        f.editor->stepPreset (c.delta);

        const auto what = juce::String (c.current) + (c.delta > 0 ? " next" : " previous");
        EXPECT_EQ (f.currentId(), juce::String (c.expected)) << what;
        EXPECT_FALSE (f.processorEdited()) << what;
        EXPECT_TRUE (f.boxes.empty()) << what;
    }

    // The buttons step.
    PresetFixture f;
    click (*f.editor->nextPresetButton);
    EXPECT_EQ (f.currentId(), "F:0");
    EXPECT_EQ (f.presetLabel(), juce::String::fromUTF8 (ovc::factoryPresets[0].name));
    click (*f.editor->prevPresetButton);
    EXPECT_EQ (f.currentId(), "F:29");
}

//==============================================================================
/** One line per item: "id text [e][t]", sub-menus indented under their entry. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "--");
        else if (item.isSectionHeader)
            lines.add (indent + "# " + item.text);
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text +
                       (item.isEnabled ? " e" : "") + (item.isTicked ? " t" : ""));
        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }
    return lines;
}

TEST (CompressorEditorPresetMenu, ItemsCategoriesAndFlags)
{
    PresetFixture f;
    auto& e = *f.editor;

    // The factory part, built from the table: each category's rows in table order.
    auto factoryLines = [] (int current)
    {
        juce::StringArray lines;
        for (int c = 0; c < ovc::kNumFactoryCategories; ++c)
        {
            juce::StringArray rows;
            bool holds = false;
            for (int j = 0; j < ovc::kNumFactoryPresets; ++j)
                if (ovc::factoryPresetCategory[(size_t) j] == c)
                {
                    rows.add ("  " + juce::String (100 + j) + " " +
                              juce::String::fromUTF8 (ovc::factoryPresets[(size_t) j].name) + " e" +
                              (j == current ? " t" : ""));
                    holds = holds || j == current;
                }
            lines.add ("0 " + juce::String (ovc::factoryCategoryNames[(size_t) c]) +
                       (rows.isEmpty() ? "" : " e") + (holds ? " t" : ""));
            lines.addArray (rows);
        }
        return lines;
    };
    auto expected = [&] (const char* save, const char* del, int factory, juce::StringArray user)
    {
        juce::StringArray lines{juce::String ("1 Save...") + save, juce::String ("3 Delete") + del,
                                "--", "# FACTORY"};
        lines.addArray (factoryLines (factory));
        lines.addArray ({"--", "# USER"});
        lines.addArray (user);
        return lines;
    };

    f.processor->setCurrentPreset ("U:B", false);
    EXPECT_EQ (describe (e.makePresetMenu ({"A", "B"})),
               expected (" e", " e", -1, {"200 A e", "201 B e t"}));

    f.processor->setCurrentPreset ("F:12", true);
    EXPECT_EQ (describe (e.makePresetMenu ({})), expected (" e", "", 12, {}));

    f.processor->setCurrentPreset ("", false);
    EXPECT_EQ (describe (e.makePresetMenu ({"B"})), expected (" e", "", -1, {"200 B e"}));

    // The sub-menus are all filled, and every factory preset is in one of them exactly once.
    int rows = 0;
    for (const auto& line : factoryLines (-1))
        rows += line.startsWith ("  ") ? 1 : 0;
    EXPECT_EQ (rows, ovc::kNumFactoryPresets);

    // Without a preset folder nothing can be saved or deleted (the bar says why).
    e.presetStore.reset();
    f.processor->setCurrentPreset ("U:B", false);
    EXPECT_EQ (describe (e.makePresetMenu ({})), expected ("", "", -1, {}));
}

TEST (CompressorEditorPresetMenu, ResultsRunWithTheNamesTheMenuWasBuiltWith)
{
    PresetFixture f;
    auto& e = *f.editor;
    f.writePreset ("Later", {});
    const std::vector<std::string> listed{"Gone", "Later"};

    e.handlePresetMenuResult (105, listed);
    EXPECT_EQ (f.currentId(), "F:5");
    e.handlePresetMenuResult (201, listed);
    EXPECT_EQ (f.currentId(), "U:Later");

    // Ids outside the menu, and a dismissed menu, do nothing.
    for (int id : {0, 2, 99, 130, 199, 202, 1000})
        e.handlePresetMenuResult (id, listed);
    EXPECT_EQ (f.currentId(), "U:Later");
    EXPECT_TRUE (f.boxes.empty());

    // A listed preset that left the folder since: the load says so.
    e.handlePresetMenuResult (200, listed);
    ASSERT_EQ (f.boxes.size(), 1u);
    EXPECT_EQ (f.boxes[0].message, "Preset file is missing");

    e.handlePresetMenuResult (1, listed);
    EXPECT_TRUE (e.saveAsDialog.isVisible());
    e.saveAsDialog.cancel();
    e.handlePresetMenuResult (3, listed);
    EXPECT_EQ (f.boxes.back().title, "Delete preset");
}

//==============================================================================
TEST (CompressorEditorPresetLoad, UserPresetsRestoreTheLearnMethodAndKeepTheTrims)
{
    PresetFixture f;
    const auto record = fullRecord(); // optoLearn off, gains and bypass set
    f.writePreset ("Full", record);

    f.set (ids::inputGain, -7.0f);
    f.set (ids::outputGain, 4.0f);
    f.set (ids::autoThreshold, 1.0f);
    f.processor->optoLearn = true;
    const auto counter = f.processor->changeCounter.load();

    f.editor->loadUserPreset ("Full");
    ASSERT_TRUE (f.boxes.empty()) << f.boxes[0].message;

    // Everything the file carries, and Auto Threshold off; the trims and bypass stay.
    auto expected = record;
    expected.bypass = false;
    expected.autoThreshold = false;
    expected.inputGain = -7.0f;
    expected.outputGain = 4.0f;
    const auto loaded = f.editor->captureUserPresetValues();
    for (int i = 0; i < ovc::kNumPresetValues; ++i)
        EXPECT_NEAR (loaded.valueAt (i), expected.valueAt (i),
                     1e-5 * std::max (1.0, std::abs (expected.valueAt (i))))
            << ovc::presetParamName (i); // a log range's round trip moves the last bits
    EXPECT_FALSE (f.processor->optoLearn.load());
    EXPECT_EQ (f.editor->learnButton.getButtonText(), "LEARN: PEAK");

    // One settings publication for the whole load, and the preset starts clean.
    EXPECT_EQ (f.processor->changeCounter.load(), counter + 2);
    EXPECT_EQ (f.currentId(), "U:Full");
    f.tick (2);
    EXPECT_EQ (f.presetLabel(), "Full");
    EXPECT_FALSE (f.processorEdited());
}

TEST (CompressorEditorPresetLoad, FactoryPresetsKeepTheLearnMethodAndTheTrims)
{
    PresetFixture f;
    f.set (ids::inputGain, 3.0f);
    f.set (ids::outputGain, -2.0f);
    f.set (ids::autoThreshold, 1.0f);
    for (bool opto : {false, true})
    {
        f.processor->optoLearn = opto;
        f.editor->syncLearnButton();
        f.editor->loadFactoryPreset (opto ? 3 : 20);
        EXPECT_EQ (f.processor->optoLearn.load(), opto);
        EXPECT_EQ (plain (*f.processor, ids::inputGain), 3.0f);
        EXPECT_EQ (plain (*f.processor, ids::outputGain), -2.0f);
        EXPECT_EQ (plain (*f.processor, ids::autoThreshold), 0.0f);
        EXPECT_EQ (f.currentId(), factoryId (opto ? 3 : 20));
    }

    // Out of the table: nothing.
    for (int index : {-1, 30})
        f.editor->loadFactoryPreset (index);
    EXPECT_EQ (f.currentId(), "F:3");
}

TEST (CompressorEditorPresetLoad, AFailedLoadChangesNothing)
{
    PresetFixture f;
    auto corrupt = ovc::presetToXml ({});
    corrupt.erase (corrupt.find ("</mix>"), 6);
    writeAll (f.fileOf ("Corrupt"), corrupt);
    writeAll (f.fileOf ("Foreign"), "<SOMETHING_ELSE/>");
    f.loadFactory (7);
    f.set (ids::threshold, -40.0f);
    f.tick();
    ASSERT_TRUE (f.processorEdited());
    const auto before = f.allValues();
    const auto counter = f.processor->changeCounter.load();

    const struct
    {
        const char* name;
        bool withStore;
        const char* message;
    } cases[] = {
        {"Missing", true, "Preset file is missing"},
        {"Corrupt", true, "corrupt preset"},
        {"Foreign", true, "foreign or corrupt preset"},
        {"Corrupt", false, "Could not load that preset"},
    };
    for (const auto& c : cases)
    {
        if (!c.withStore)
            f.editor->presetStore.reset();
        f.boxes.clear();
        f.editor->loadUserPreset (c.name);
        ASSERT_EQ (f.boxes.size(), 1u) << c.name;
        EXPECT_EQ (f.boxes[0].title, "Preset");
        EXPECT_EQ (f.boxes[0].message, c.message) << c.name;
        EXPECT_EQ (f.boxes[0].buttons.size(), 1);
        EXPECT_EQ (f.allValues(), before) << c.name;
        EXPECT_EQ (f.processor->changeCounter.load(), counter) << c.name;
        EXPECT_EQ (f.currentId(), "F:7");
        EXPECT_TRUE (f.processorEdited());
    }
}

//==============================================================================
TEST (CompressorEditorPresetSave, TypedNamesAreCheckedBeforeTheStore)
{
    PresetFixture f;
    f.loadFactory (2);
    const juce::String factoryName = juce::String::fromUTF8 (ovc::factoryPresets[9].name);
    const struct
    {
        juce::String typed;
        const char* error;
    } cases[] = {
        {"", "Name is blank"},
        {" \t ", "Name is blank"},
        {"a/b", "That name has illegal characters"},
        {"what?", "That name has illegal characters"},
        {juce::String::repeatedString ("x", 65), "That name has illegal characters"},
        {factoryName.toLowerCase(), "Factory presets can't be overwritten; choose another name"},
        {"  " + factoryName.toUpperCase() + " ",
         "Factory presets can't be overwritten; choose another name"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (f.editor->savePresetAs (c.typed), c.error) << c.typed;
        EXPECT_TRUE (entriesOf (ovc::userPresetFolder()).empty()) << c.typed;
        EXPECT_EQ (f.currentId(), "F:2");
    }

    f.editor->presetStore.reset();
    EXPECT_EQ (f.editor->savePresetAs ("Fine"), "The preset folder is not available");
    f.editor->openSaveAsDialog();
    EXPECT_FALSE (f.editor->saveAsDialog.isVisible());
}

TEST (CompressorEditorPresetSave, SavingOverAUserPresetTrashesTheOldFileWithoutAsking)
{
    PresetFixture f;
    f.processor->optoLearn = false;
    f.set (ids::threshold, -25.0f);
    f.set (ids::inputGain, 6.0f);
    EXPECT_EQ (f.editor->savePresetAs ("  Mine "), "");
    EXPECT_EQ (f.currentId(), "U:Mine");
    EXPECT_EQ (f.presetLabel(), "Mine");
    const auto first = readAll (f.fileOf ("Mine"));
    auto values = ovc::PresetValues();
    std::string error;
    ASSERT_TRUE (ovc::presetFromXml (first, values, error)) << error;
    EXPECT_EQ (values.threshold, -25.0f);
    EXPECT_FALSE (values.optoLearn);

    // An edit marks it; saving over it asks nothing, trashes the old file and clears the mark.
    f.set (ids::threshold, -12.0f);
    f.tick();
    EXPECT_EQ (f.presetLabel(), "Mine *");
    EXPECT_EQ (f.editor->savePresetAs ("Mine"), "");
    EXPECT_TRUE (f.boxes.empty());
    if (ov::testing::freedesktopTrash)
    {
        EXPECT_EQ (readAll (f.trashFiles / "Mine.ovpreset"), first);
    }
    ASSERT_TRUE (ovc::presetFromXml (readAll (f.fileOf ("Mine")), values, error)) << error;
    EXPECT_EQ (values.threshold, -12.0f);
    EXPECT_EQ (f.presetLabel(), "Mine");
    EXPECT_FALSE (f.processorEdited());
}

TEST (CompressorEditorPresetSave, StoreErrorsAreShownAsTheStoreWordsThem)
{
    PresetFixture f;
    f.writePreset ("Kept", {});
    const auto kept = readAll (f.fileOf ("Kept"));
    f.loadFactory (1);
    f.set (ids::threshold, -33.0f);
    f.tick();

    // A trash that refuses: the old file cannot leave, so nothing is written.
    f.editor->presetStore = std::make_unique<ovc::PresetStore> (
        ovc::userPresetFolder(), [] (const fs::path&) { return false; });
    EXPECT_EQ (f.editor->savePresetAs ("Kept"),
               editorBin ("Could not move the old preset to the ", "; nothing was changed"));
    EXPECT_EQ (readAll (f.fileOf ("Kept")), kept);

    // A folder that cannot be written (a file stands where the preset folder should be).
    writeAll (f.dataHome.path / "blocked" / "sub", "not a folder");
    f.editor->presetStore = std::make_unique<ovc::PresetStore> (f.dataHome.path / "blocked" / "sub",
                                                                ovc::moveFileToRecycleBin);
    EXPECT_EQ (f.editor->savePresetAs ("New"), "Could not write the preset file");

    // Neither touched the current preset or its mark.
    EXPECT_EQ (f.currentId(), "F:1");
    EXPECT_TRUE (f.processorEdited());
}

TEST (CompressorEditorPresetSave, TheDialogStaysOpenUntilANameIsTaken)
{
    PresetFixture f;
    auto& d = f.editor->saveAsDialog;
    f.loadFactory (4);
    f.editor->openSaveAsDialog();
    ASSERT_TRUE (d.isVisible());
    EXPECT_EQ (d.getBounds(), f.editor->getLocalBounds());
    EXPECT_EQ (d.nameEditor.getText().toStdString(), f.editor->presetStore->suggestedName ("F:4"));
    EXPECT_TRUE (d.errorText.isEmpty());

    // Return with a refused name: the error shows and the dialog stays; typing clears it.
    d.nameEditor.setText ("", false);
    d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (d.isVisible());
    EXPECT_EQ (d.errorText, "Name is blank");
    d.nameEditor.insertTextAtCaret ("Snare");
    deliverMessages(); // the field reports changes through the message queue
    EXPECT_TRUE (d.errorText.isEmpty());

    // Escape and CANCEL close without saving; every key is the dialog's.
    EXPECT_TRUE (d.keyPressed (juce::KeyPress ('z')));
    d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (d.isVisible());
    f.editor->openSaveAsDialog();
    d.nameEditor.setText ("Snare", false);
    click (d.cancelButton);
    EXPECT_FALSE (d.isVisible());
    EXPECT_TRUE (entriesOf (ovc::userPresetFolder()).empty());

    // A hidden dialog submits nothing; OK with a free name saves and closes.
    d.submit();
    EXPECT_TRUE (entriesOf (ovc::userPresetFolder()).empty());
    f.editor->openSaveAsDialog();
    d.nameEditor.setText ("Snare", false);
    click (d.okButton);
    EXPECT_FALSE (d.isVisible());
    EXPECT_TRUE (fs::exists (f.fileOf ("Snare")));
    EXPECT_EQ (f.currentId(), "U:Snare");

    // A user preset suggests its own name.
    f.editor->openSaveAsDialog();
    EXPECT_EQ (d.nameEditor.getText(), "Snare");
    d.cancel();
}

//==============================================================================
TEST (CompressorEditorPresetDelete, ConfirmsThenTrashesAndClearsTheBar)
{
    PresetFixture f;
    f.writePreset ("Mine", {});
    const auto text = readAll (f.fileOf ("Mine"));
    f.editor->loadUserPreset ("Mine");
    f.set (ids::makeup, 5.0f);
    f.tick();
    ASSERT_EQ (f.presetLabel(), "Mine *");

    f.editor->confirmDeletePreset();
    ASSERT_EQ (f.boxes.size(), 1u);
    EXPECT_EQ (f.boxes[0].title, "Delete preset");
    EXPECT_EQ (f.boxes[0].message, editorBin ("Delete \"Mine\"? It is moved to the ", "."));
    EXPECT_EQ (f.boxes[0].buttons, juce::StringArray ({"Delete", "Cancel"}));

    f.boxes[0].done (0); // Cancel
    EXPECT_TRUE (fs::exists (f.fileOf ("Mine")));
    EXPECT_EQ (f.currentId(), "U:Mine");

    f.boxes[0].done (1); // Delete
    EXPECT_FALSE (fs::exists (f.fileOf ("Mine")));
    if (ov::testing::freedesktopTrash)
    {
        EXPECT_EQ (readAll (f.trashFiles / "Mine.ovpreset"), text);
    }
    EXPECT_EQ (f.currentId(), "");
    EXPECT_FALSE (f.processorEdited());
    EXPECT_EQ (f.presetLabel(), "PRESETS");
    EXPECT_EQ (f.boxes.size(), 1u);
}

// JUCE's own message box starts its icon a tenth of its size outside the box, so the red "!" of
// the delete confirmation was cut off at the top-left edge. Painted as JUCE makes the box the
// editor asks for (its look-and-feel's createAlertWindow): the icon lies whole inside it, left
// of the text, with its "!" cut out.
TEST (CompressorEditorPresetDelete, TheConfirmationDrawsItsIconWhole)
{
    PresetFixture f;
    auto& e = *f.editor;
    f.writePreset ("Kick In", {});
    e.loadUserPreset ("Kick In");
    std::optional<juce::MessageBoxOptions> asked;
    e.showMessageBox = [&] (const juce::MessageBoxOptions& o, std::function<void (int)>)
    { asked = o; };
    e.confirmDeletePreset();
    ASSERT_TRUE (asked.has_value());
    ASSERT_EQ (asked->getIconType(), juce::MessageBoxIconType::WarningIcon);
    auto& lookAndFeel = asked->getAssociatedComponent()->getLookAndFeel();
    ASSERT_EQ (&lookAndFeel, &e.lookAndFeel);
    std::unique_ptr<juce::AlertWindow> box (lookAndFeel.createAlertWindow (
        asked->getTitle(), asked->getMessage(), asked->getButtonText (0), asked->getButtonText (1),
        {}, asked->getIconType(), asked->getNumButtons(), asked->getAssociatedComponent()));
    ASSERT_NE (box, nullptr);
    const auto shot = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
    ov::testing::saveScreenshot (shot, "compressor-delete-preset-box");

    // The icon's pixels: red over the box's background.
    const auto reddish = [] (juce::Colour c)
    { return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40; };
    juce::Rectangle<int> icon;
    int count = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (reddish (shot.getPixelAt (x, y)))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                icon = count++ == 0 ? pixel : icon.getUnion (pixel);
            }
    const auto expected =
        OrvaneLookAndFeel::AlertBoxLookAndFeel::iconArea (box->getLocalBounds().reduced (1));
    ASSERT_GT (count, expected.getWidth() * expected.getHeight() / 4);
    EXPECT_GE (icon.getX(), 8) << "the icon touches the box's left edge";
    EXPECT_GE (icon.getY(), 8) << "the icon touches the box's top edge";
    EXPECT_LE (icon.getRight(), 80) << "the icon reaches into the text";
    EXPECT_NEAR (icon.getWidth(), expected.getWidth(), 3);
    EXPECT_NEAR (icon.getHeight(), expected.getHeight(), 3);
    // The "!" is a hole in the triangle, down its middle.
    int hole = 0;
    for (int y = icon.getY() + icon.getHeight() / 2; y < icon.getBottom() - 2; ++y)
        hole += reddish (shot.getPixelAt (icon.getCentreX(), y)) ? 0 : 1;
    EXPECT_GE (hole, icon.getHeight() / 4);
}

TEST (CompressorEditorPresetDelete, RefusalsAndFailuresSayWhy)
{
    PresetFixture f;
    f.loadFactory (6);
    f.editor->confirmDeletePreset();
    ASSERT_EQ (f.boxes.size(), 1u);
    EXPECT_EQ (f.boxes[0].title, "Preset");
    EXPECT_EQ (f.boxes[0].message, "Factory presets can't be deleted.");

    // The file went meanwhile; then a trash that refuses.
    f.writePreset ("Mine", {});
    f.editor->loadUserPreset ("Mine");
    f.editor->confirmDeletePreset();
    fs::remove (f.fileOf ("Mine"));
    f.boxes.back().done (1);
    EXPECT_EQ (f.boxes.back().title, "Preset");
    EXPECT_EQ (f.boxes.back().message, "Preset file is missing");
    EXPECT_EQ (f.currentId(), "U:Mine");

    f.writePreset ("Mine", {});
    f.editor->presetStore = std::make_unique<ovc::PresetStore> (
        ovc::userPresetFolder(), [] (const fs::path&) { return false; });
    f.editor->deleteUserPreset ("Mine");
    EXPECT_EQ (f.boxes.back().message, editorBin ("Could not move the preset to the "));
    EXPECT_TRUE (fs::exists (f.fileOf ("Mine")));
    EXPECT_EQ (f.currentId(), "U:Mine");

    // A confirmation answered after the editor closed does nothing.
    f.editor->confirmDeletePreset();
    auto done = f.boxes.back().done;
    f.editor.reset();
    done (1);
    EXPECT_TRUE (fs::exists (f.fileOf ("Mine")));
}
} // namespace
