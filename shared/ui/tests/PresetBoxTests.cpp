/*
 * Drives the preset box, its dialog and a real preset manager against a test processor, with real
 * preset files in the user's data folder. The fixture wires these together and offers helpers that
 * save through the dialog, move a parameter and flatten a menu into text lines. Changes made
 * directly on the manager or a parameter reach the box only after a refresh, and the edited mark
 * also needs the manager's check before it. Failures are staged in the file system, with a folder
 * where a preset file should go or a blocked trash, and are read back from the dialog's message.
 * Parts that need a display, a certain trash or Linux run only there.
 */
#include "TestHelpers.h"
#include "ov_ui/PresetBox.h"

#include <ov_platform/RecycleBin.h>
#include <ov_platform/UserData.h>
#include <ov_test_files.h>

#include <cstdlib>

using namespace ov::ui;
using namespace ov::ui::test;
using ov::presets::PresetHeader;
using ov::presets::PresetManager;
using ovpreset::DeleteResult;
using ovpreset::NameError;
using ovpreset::SaveResult;

namespace
{
// The only stored value is inGainDb, so a test can make a loaded preset count as edited by moving
// that one parameter away from inGain.
ovpreset::Preset factoryPreset (const char* name, const char* category, float inGain)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    p.category = category;
    p.plugin = "uitest";
    p.stateVersion = 1;
    p.values = {{"inGainDb", inGain}};
    return p;
}

/** The texts name the system's own bin ("trash", "Recycle Bin"; ov_platform's tests pin both). */
juce::String binWord()
{
    return ov::platform::recycleBinName();
}

juce::File presetFolder()
{
    return ov::platform::userDataFolder()
        .getChildFile ("Orvane Audio")
        .getChildFile ("UiTest")
        .getChildFile ("Presets");
}

// A plain file where the trash folder should be makes every move to the trash fail (also as root).
void blockTrash (bool block)
{
    // An unset or empty XDG_DATA_HOME falls back to ~/.local/share, as the freedesktop.org rules
    // have it, so the folder blocked here is the one a move to the trash will use.
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    const auto base = dataHome != nullptr && *dataHome != 0
                          ? juce::File (juce::String::fromUTF8 (dataHome))
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                .getChildFile (".local/share");
    const auto trash = base.getChildFile ("Trash");
    // Everything in the trash is deleted for good, whether blocking or unblocking, so this may run
    // only where the data folder belongs to the tests. A test that blocks the trash has to unblock
    // it again, or later moves to it keep failing.
    trash.deleteRecursively();
    if (block)
        trash.replaceWithText ("not a folder");
    else
        trash.getChildFile ("files").createDirectory();
}

struct PresetBoxFixture
{
    // Starts from an empty preset folder, so presets left by an earlier run can't shift the menu
    // numbers or turn a first save into an overwrite.
    PresetBoxFixture()
    {
        presetFolder().getParentDirectory().deleteRecursively();
        juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".local/share/Trash/files")
            .createDirectory();

        PresetManager::Options options;
        options.pluginId = "uitest";
        options.presetFolder = presetFolder();
        // The order matters: tests load these by index (0 Init, 1 Bright, 2 Dark), and the menu
        // numbers follow it. Init has no category, so it is listed outside any submenu.
        options.factoryPresets = {factoryPreset ("Init", "", 0.0f),
                                  factoryPreset ("Bright", "Mix", 3.0f),
                                  factoryPreset ("Dark", "Mix", -3.0f)};
        options.filter.excludedIds = {"bypass"};
        options.stateVersion = 1;
        // The manager comes first because the box is built on a reference to it.
        manager = std::make_unique<PresetManager> (processor, processor.state, std::move (options));
        box = std::make_unique<PresetHeader> (*manager, lf);
        editor.setSize (900, 500);
        // The dialog is a child of the editor, not of the box, and is added without being made
        // visible: it must stay hidden until a save or delete opens it.
        editor.addChildComponent (box->dialog);
        editor.addAndMakeVisible (*box);
        box->setBounds (200, 10, 380, 30);
        // Replaces the default opener, so the menu's folder command is recorded in `opened` and no
        // file manager starts during the test.
        box->openFolder = [this] (const juce::File& f) { opened.push_back (f); };
    }

    ~PresetBoxFixture()
    {
        // The box goes before the manager it refers to, and both go before the folder they work on
        // is deleted.
        box.reset();
        manager.reset();
        presetFolder().getParentDirectory().deleteRecursively();
    }

    // Takes the user's route through the dialog rather than calling the manager. A refused save
    // leaves the dialog open with its message, so the caller has to cancel it before going on.
    void save (const juce::String& typed)
    {
        box->startSave (false);
        box->dialog.nameEditor.setText (typed, false);
        box->dialog.accept();
    }

    void setParameter (const char* id, float plain)
    {
        // Hosts deal in values from 0 to 1, so the plain value (decibels for inGainDb) is
        // converted first. This alone doesn't update the edited mark; call the manager's
        // checkEdited() and then the box's refresh().
        auto* p = processor.state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Flattens a menu into one line per item, so tests can compare plain strings. A submenu's
    // items follow their parent, indented by two more spaces for each level: a ticked item 102
    // inside "Mix" becomes "  102 Dark (tick)". The parent line shows 0, the ID of an item that
    // can't be chosen itself.
    juce::StringArray menuLines (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        juce::StringArray lines;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            juce::String line = indent;
            // Headers and separators are tested first because they carry no useful ID; a header is
            // put in brackets to tell it from an item with the same text.
            if (item.isSectionHeader)
                line << "[" << item.text << "]";
            else if (item.isSeparator)
                line << "---";
            else
                line << item.itemID << " " << item.text << (item.isEnabled ? "" : " (off)")
                     << (item.isTicked ? " (tick)" : "");
            lines.add (line);
            if (item.subMenu != nullptr)
                lines.addArray (menuLines (*item.subMenu, indent + "  "));
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the processor and the look-and-feel, declared
    // first, outlive the components and the manager that use them.
    TestProcessor processor;
    OrvaneLookAndFeel lf;
    juce::Component editor;
    std::unique_ptr<PresetManager> manager;
    std::unique_ptr<PresetHeader> box;
    std::vector<juce::File> opened;
};
} // namespace

TEST (PresetBox, EveryResultHasItsSentence)
{
    struct Case
    {
        SaveResult result;
        NameError error;
        const char* text;
    };
    // The name error changes the sentence only for invalidName; with `accepted` there is no reason
    // to give, so the general refusal is expected. The casts of 42 stand for values outside the
    // enums, which must still give a readable sentence.
    const Case cases[] = {
        // A refused save is never worded as success.
        {SaveResult::invalidName, NameError::accepted, "The preset could not be saved"},
        {SaveResult::invalidName, NameError::blank, "Enter a preset name"},
        {SaveResult::invalidName, NameError::tooLong,
         "That name is too long (64 characters maximum)"},
        {SaveResult::invalidName, NameError::forbiddenCharacter,
         "A preset name cannot contain \\ / : * ? \" < > |"},
        {SaveResult::invalidName, NameError::controlCharacter,
         "That name contains a character we cannot store"},
        {SaveResult::invalidName, NameError::edgeSpace,
         "A preset name cannot start or end with a space"},
        {SaveResult::invalidName, NameError::trailingFullStop,
         "A preset name cannot end with a full stop"},
        {SaveResult::invalidName, NameError::reservedName, "That name is reserved by Windows"},
        {SaveResult::invalidName, NameError::factoryName, "That name belongs to a factory preset"},
        {SaveResult::invalidName, (NameError) 42, "Unknown preset name error"},
        {SaveResult::factoryName, NameError::accepted,
         "Factory presets can't be changed \xe2\x80\x94 pick a new name"},
        {SaveResult::alreadyExists, NameError::accepted, "A preset with that name already exists"},
        {SaveResult::notFound, NameError::accepted, "There is no preset with that name"},
        {SaveResult::factoryReadOnly, NameError::accepted, "Factory presets cannot be overwritten"},
        {SaveResult::writeFailed, NameError::accepted, "The preset could not be written"},
        {(SaveResult) 42, NameError::accepted, "Unknown preset save error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetHeader::saveResultText (c.result, c.error),
                   juce::String::fromUTF8 (c.text));
    EXPECT_EQ (PresetHeader::saveResultText (SaveResult::recycleFailed, NameError::accepted),
               "The old version could not be moved to the " + binWord() +
                   ", so it was not overwritten");

    EXPECT_EQ (PresetHeader::deleteResultText (DeleteResult::notFound),
               "There is no preset with that name");
    EXPECT_EQ (PresetHeader::deleteResultText (DeleteResult::factoryPreset),
               "Factory presets cannot be deleted");
    EXPECT_EQ (PresetHeader::deleteResultText (DeleteResult::removeFailed),
               "The preset could not be deleted");
    EXPECT_EQ (PresetHeader::deleteResultText ((DeleteResult) 42), "Unknown preset delete error");

    // True on this build, as the help documents are: replaced and deleted presets go to this
    // system's bin, and no other platform's places are named.
    juce::StringArray texts;
    // Walks the results by number, and the + 1 takes in the sentence for an unknown value as well.
    // recycleFailed and removeFailed serve as the upper bounds, so a result added after either of
    // them has to become the new bound to stay covered.
    for (int r = 0; r <= (int) SaveResult::recycleFailed + 1; ++r)
        texts.add (PresetHeader::saveResultText ((SaveResult) r, NameError::accepted));
    for (int r = 0; r <= (int) DeleteResult::removeFailed + 1; ++r)
        texts.add (PresetHeader::deleteResultText ((DeleteResult) r));
    for (const auto& text : texts)
#if JUCE_WINDOWS
        for (const char* elsewhere : {"trash", "~/", ".local", ".config"})
#else
        for (const char* elsewhere : {"Recycle Bin", "Program Files", "C:\\", "%APPDATA%"})
#endif
            EXPECT_FALSE (text.containsIgnoreCase (elsewhere)) << text;
}

TEST (PresetBox, ShowsTheLoadedPresetAndTheEditedMark)
{
    PresetBoxFixture f;
    EXPECT_EQ (f.box->getDisplayText(), "NO PRESET");
    EXPECT_EQ (f.box->nameButton.getButtonText(), "NO PRESET");
    EXPECT_FALSE (f.box->isEdited());
    f.setParameter ("inGainDb", 5.0f);
    f.box->refresh();
    EXPECT_FALSE (f.box->isEdited()); // no preset: never edited

    // Index 0 is Init, which stores a gain of 0 dB; the 2 dB set below therefore differs from it
    // and counts as an edit.
    f.manager->loadPreset (0);
    f.box->refresh();
    EXPECT_EQ (f.box->getDisplayText(), juce::String::fromUTF8 ("FACTORY \xc2\xb7 Init"));
    EXPECT_EQ (f.box->nameButton.getTooltip(), "Click for presets: load, save, delete.");

    f.setParameter ("inGainDb", 2.0f);
    f.manager->checkEdited();
    f.box->refresh();
    EXPECT_TRUE (f.box->isEdited());
    EXPECT_TRUE (
        f.box->nameButton.getTooltip().startsWith ("Edited since this preset was loaded."));

    // The next arrow steps on and clears the mark.
    f.box->nextButton.onClick();
    // No refresh() is called here: the arrow's own handler must update the box. It steps from
    // index 0 to index 1, and loading Bright sets the gain to its stored 3 dB, so nothing is left
    // to mark as edited.
    EXPECT_EQ (f.box->getDisplayText(), juce::String::fromUTF8 ("FACTORY \xc2\xb7 Bright"));
    EXPECT_FALSE (f.box->isEdited());
}

TEST (PresetBox, NarrowBoxShowsOnlyTheName)
{
    PresetBoxFixture f;
    f.save ("A long preset name");
    // At 150 px the "USER" prefix no longer fits on the button and moves to the start of the
    // tooltip; at 380 px it comes back.
    f.box->setBounds (200, 10, 150, 30);
    EXPECT_TRUE (f.box->isNameOnly());
    EXPECT_EQ (f.box->nameButton.getButtonText(), "A long preset name");
    EXPECT_TRUE (f.box->nameButton.getTooltip().startsWith (
        juce::String::fromUTF8 ("USER \xc2\xb7 A long preset name. ")));
    f.box->setBounds (200, 10, 380, 30);
    EXPECT_FALSE (f.box->isNameOnly());
}

TEST (PresetBox, MenuListsFactoryCategoriesUserAndSkippedFiles)
{
    PresetBoxFixture f;
    // The unreadable files are written after this call, yet the menu built below must already list
    // them.
    f.manager->ensureScanned();
    presetFolder().getChildFile ("broken one.ovpreset").replaceWithText ("not a preset");
    presetFolder().getChildFile ("broken two.ovpreset").replaceWithText ("<nope");

    // A preset's menu ID is 100 plus its index, so Dark at index 2 is 102, and the first user
    // preset, after three factory ones, is 103. Small numbers such as 3, 4 and 5 belong to the
    // other items.
    const juce::StringArray noUser{
        "[FACTORY]",
        "100 Init",
        "0 Mix",
        "  101 Bright",
        "  102 Dark",
        "[USER]",
        "5 No user presets yet (off)",
    };
    auto lines = f.menuLines (f.box->buildPresetMenu());
    // Only the first seven lines are compared by position; the rest are looked up by content, so
    // their order is left open.
    for (int i = 0; i < noUser.size(); ++i)
        EXPECT_EQ (lines[i], noUser[i]) << i;
    EXPECT_TRUE (lines.contains ("0 Skipped files (2)"));
    // Skipped files have negative IDs, so their lines start with the indent and a minus sign.
    // Asking for " (off)" as well keeps an indented separator, "  ---", from being counted.
    int skippedItems = 0;
    for (const auto& l : lines)
        if (l.startsWith ("  -") && l.endsWith (" (off)"))
            ++skippedItems;
    EXPECT_EQ (skippedItems, 2);
    EXPECT_TRUE (lines.contains ("3 Delete... (off)"));
    EXPECT_TRUE (lines.contains ("4 Open Presets Folder"));

    f.manager->loadPreset (2);
    lines = f.menuLines (f.box->buildPresetMenu());
    // The tick must appear on the category as well as on the preset, so the loaded one can be
    // found without opening each submenu.
    EXPECT_TRUE (lines.contains ("0 Mix (tick)"));
    EXPECT_TRUE (lines.contains ("  102 Dark (tick)"));

    // Saving also makes the new preset the current one, which is why it is ticked below and the
    // delete item names it.
    f.save ("Mine");
    lines = f.menuLines (f.box->buildPresetMenu());
    EXPECT_FALSE (lines.contains ("5 No user presets yet (off)"));
    EXPECT_TRUE (lines.contains ("103 Mine (tick)"));
    EXPECT_TRUE (lines.contains ("3 Delete \"Mine\"..."));

    // The IDs read from the menu above go straight into the handler, which ties the numbers shown
    // to the actions they trigger.
    f.box->handleMenuResult (4);
    ASSERT_EQ (f.opened.size(), 1u);
    EXPECT_EQ (f.opened[0], presetFolder());
    f.box->handleMenuResult (100);
    EXPECT_EQ (f.manager->getCurrentPresetName(), "Init");
}

TEST (PresetBox, SaveRefusalsAreShownAndTheDialogStaysOpen)
{
    PresetBoxFixture f;
    f.manager->ensureScanned();
    f.box->startSave (false);
    EXPECT_EQ (f.box->dialog.getMessageText(), "Name this preset. Saving over one of your presets "
                                               "replaces it; the old version goes to the " +
                                                   binWord() + ".");
    f.box->dialog.cancel();
    struct Case
    {
        juce::String typed;
        const char* shown;
    };
    // The long name has 65 characters, one over the limit. "Init" is refused by the save result
    // rather than by a name error, hence the longer sentence with its advice. Names with outer
    // spaces are missing here because they are trimmed, not refused.
    const Case cases[] = {
        {"", "Enter a preset name"},
        {juce::String::repeatedString ("x", 65), "That name is too long (64 characters maximum)"},
        {"a/b", "A preset name cannot contain \\ / : * ? \" < > |"},
        {juce::String ("a") + juce::String::charToString (1) + "b",
         "That name contains a character we cannot store"},
        {"Ends.", "A preset name cannot end with a full stop"},
        {"CON", "That name is reserved by Windows"},
        {"Init", "Factory presets can't be changed \xe2\x80\x94 pick a new name"},
    };
    for (const auto& c : cases)
    {
        f.save (c.typed);
        EXPECT_TRUE (f.box->dialog.isVisible()) << c.typed;
        EXPECT_EQ (f.box->dialog.check.message, juce::String::fromUTF8 (c.shown)) << c.typed;
        EXPECT_TRUE (f.box->dialog.check.warning);
        // Closes the dialog so the next case starts afresh and can't pass on a message left from
        // this one.
        f.box->dialog.cancel();
        EXPECT_FALSE (f.box->dialog.isVisible());
    }
}

TEST (PresetBox, SaveWriteAndRecycleFailuresAndSuccess)
{
    PresetBoxFixture f;
    f.save ("Warm");
    EXPECT_FALSE (f.box->dialog.isVisible());
    EXPECT_EQ (f.box->getDisplayText(), juce::String::fromUTF8 ("USER \xc2\xb7 Warm"));

    // A folder in the way of the new file makes the final rename fail.
    presetFolder().getChildFile ("Cold.ovpreset").createDirectory();
    f.save ("Cold");
    EXPECT_EQ (f.box->dialog.check.message, "The preset could not be written");
    f.box->dialog.cancel();
    presetFolder().getChildFile ("Cold.ovpreset").deleteRecursively();

    // The trash is blocked through its folder, which only the freedesktop.org trash has.
    if (ov::testing::freedesktopTrash)
    {
        blockTrash (true);
        // "Warm" already exists, so its old version has to reach the trash before the new one may
        // replace it. With the trash blocked, the save must stop there.
        f.save ("Warm");
        EXPECT_EQ (f.box->dialog.check.message,
                   "The old version could not be moved to the " + binWord() +
                       ", so it was not overwritten");
        f.box->dialog.cancel();
        blockTrash (false);
    }

    // Save As over an existing user preset replaces it and closes the dialog.
    f.save ("Warm");
    EXPECT_FALSE (f.box->dialog.isVisible()) << f.box->dialog.check.message;

    // The manager trims the typed name, so spaces around it are dropped rather than refused.
    f.save (" Spaced ");
    EXPECT_FALSE (f.box->dialog.isVisible());
    EXPECT_TRUE (f.manager->isUserPreset ("Spaced"));
    EXPECT_EQ (f.manager->getCurrentPresetName(), "Spaced");
}

TEST (PresetBox, ScreenshotsAndTheMenuOnScreen)
{
    PresetBoxFixture f;
    struct Background : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }
    } strip;
    strip.setLookAndFeel (&f.lf);
    strip.setSize (420, 50);
    // Adding the box to the strip also takes it out of the fixture's editor, since a component has
    // one parent at a time.
    strip.addAndMakeVisible (*f.box);
    f.box->setBounds (20, 10, 380, 30);
    writeScreenshot (snapshot (strip), "preset-box-none");
    f.manager->loadPreset (0);
    f.setParameter ("inGainDb", 4.0f);
    f.manager->checkEdited();
    f.box->refresh();
    writeScreenshot (snapshot (strip), "preset-box-factory-edited");

    // The snapshots above are drawn off screen and need no display; the menu opens a window of its
    // own and does.
    if (ov::testing::haveDisplay())
    {
        // On the real screen the menu is drawn by the box's look-and-feel, not JUCE's default.
        strip.setSize (420, 300);
        ov::testing::addToDesktopWithTitleBar (strip);
        waitUntilShown (strip);
        const auto menu = checkMenuOnScreen (
            strip, [&] { f.box->showPresetMenu(); }, "preset menu");
        if (menu.stayedOpen)
        {
            EXPECT_EQ (menu.lookAndFeel, &f.lf);
            writeScreenshot (grabWindow (strip, menu.bounds), "screen-preset-menu");
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        }
        // Lets the dismissed menu finish closing through the message loop while the window it was
        // opened from still exists.
        ov::testing::pumpMessages (100);
        strip.removeFromDesktop();
    }
    // The box and the look-and-feel belong to the fixture; the strip only points to them, so both
    // ties are undone before it goes.
    strip.removeChildComponent (f.box.get());
    strip.setLookAndFeel (nullptr);
}

// A long name's end or its ellipsis must not lie under the edited dot.
TEST (PresetBox, LongEditedNameEndsBeforeTheDot)
{
    PresetBoxFixture f;
    f.editor.setLookAndFeel (&f.lf);
    // The name has 62 characters, so it is within the limit of 64 and the save is accepted, but it
    // is far too long for the box.
    f.save ("Wide stereo drum bus, gentle air on top, a touch of glue, more");
    f.setParameter ("inGainDb", 5.0f);
    f.manager->checkEdited();
    f.box->setBounds (200, 10, 320, 30); // too narrow for the name: it ends in an ellipsis
    f.box->refresh();
    ASSERT_TRUE (f.box->isEdited());

    // The button alone, without the dot the box paints over it.
    const auto image = snapshot (f.box->nameButton);
    // Counts light pixels in a full-height strip given by two distances from the right edge, the
    // larger first: (37, 26) is the 11 px wide strip that starts 37 px from the edge.
    auto textPixels = [&] (int fromRight, int toRight)
    {
        // Letters are light on the dark field.
        return countPixels (
            image, {image.getWidth() - fromRight, 0, fromRight - toRight, image.getHeight()},
            [] (juce::Colour c) { return c.getBrightness() > 0.3f; });
    };
    // The dot covers 26.5 to 33.5 px from the button's right edge; the name ends a few px before.
    EXPECT_EQ (textPixels (37, 26), 0);
    // Without this check, a button that drew no text, or cut it far too early, would pass the one
    // above.
    EXPECT_GT (textPixels (60, 37), 0); // and still runs up to that gap

    if (ov::testing::haveDisplay())
    {
        struct Window : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (activePalette->background); }
        } window;
        window.setLookAndFeel (&f.lf);
        window.setSize (360, 50);
        // The same box, still marked as edited, is shown in a real window, so the picture includes
        // the dot that the snapshot of the button leaves out.
        f.editor.removeChildComponent (f.box.get());
        window.addAndMakeVisible (*f.box);
        f.box->setBounds (20, 10, 320, 30);
        ov::testing::addToDesktopWithTitleBar (window);
        waitUntilShown (window);
        writeScreenshot (grabWindow (window), "screen-preset-long-edited");
        window.removeChildComponent (f.box.get());
        window.setLookAndFeel (nullptr);
    }
    // The editor must let go of the look-and-feel before the fixture destroys it.
    f.editor.setLookAndFeel (nullptr);
}

TEST (PresetBox, DeleteConfirmationAndItsFailures)
{
    PresetBoxFixture f;
    f.save ("Gone");
    f.box->confirmDelete();
    EXPECT_TRUE (f.box->dialog.isVisible());
    EXPECT_EQ (f.box->dialog.getMessageText(),
               "Delete \"Gone\"? It goes to the " + binWord() +
                   ", so it can be restored from there.");
    f.box->dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // focus starts on Cancel
    EXPECT_FALSE (f.box->dialog.isVisible());
    EXPECT_TRUE (f.manager->isUserPreset ("Gone"));

    if (ov::testing::freedesktopTrash) // the trash is blocked through its folder
    {
        blockTrash (true);
        f.box->confirmDelete();
        // The right arrow moves the focus from Cancel to the delete button, and return then
        // presses it.
        f.box->dialog.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        f.box->dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // A failed delete keeps the dialog open to show its reason, whereas a successful one
        // closes it.
        EXPECT_TRUE (f.box->dialog.isVisible());
        EXPECT_EQ (f.box->dialog.check.message, "The preset could not be deleted");
        f.box->dialog.cancel();
        blockTrash (false);
    }

    f.box->confirmDelete();
    f.box->dialog.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    f.box->dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (f.box->dialog.isVisible());
    EXPECT_FALSE (f.manager->isUserPreset ("Gone"));
    // Deleting the current preset must also clear its name from the box, with no refresh() from
    // here.
    EXPECT_NE (f.box->getDisplayText(), juce::String::fromUTF8 ("USER \xc2\xb7 Gone"));

    // Called directly, because the confirmation doesn't lead to these two cases: "Gone" has just
    // been deleted, and a factory preset gets no delete dialog.
    f.box->finishDelete ("Gone");
    EXPECT_EQ (f.box->dialog.check.message, "There is no preset with that name");
    f.box->finishDelete ("Init");
    EXPECT_EQ (f.box->dialog.check.message, "Factory presets cannot be deleted");
    f.box->dialog.cancel();

    // Factory presets and no preset offer no delete flow at all.
    f.manager->loadPreset (0);
    f.box->confirmDelete();
    EXPECT_FALSE (f.box->dialog.isVisible());
}

#if JUCE_LINUX
// The folder path must reach the file manager as one argument, with no shell to interpret it, also
// through the menu of a box left with its default opener.
TEST (PresetBox, OpensTheFolderWithoutAShell)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto bin = home.getChildFile ("fake-bin");
    const auto record = home.getChildFile ("opened.txt");
    const auto witness = home.getChildFile ("pwned");
    bin.createDirectory();
    const auto script = bin.getChildFile ("xdg-open");
    // The stub stands in for the system's opener and records its argument count and first argument
    // as "count|argument". A path split at its spaces would give a count above 1. Line ends are
    // forced to "\n" because the interpreter line needs them.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" +
                                             record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // Putting the stub's folder first in PATH makes it win over an installed xdg-open; started
    // processes inherit this setting.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // The name holds spaces, a command substitution and backticks. If a shell read it, the touch
    // command would create the witness file. The slashes in the witness path make this a chain of
    // nested folders, which changes nothing for the test.
    const auto folder =
        home.getChildFile ("My Presets $(touch " + witness.getFullPathName() + ") `id`");
    ASSERT_TRUE (folder.createDirectory());

    TestProcessor processor;
    OrvaneLookAndFeel lf;
    PresetManager::Options options;
    options.pluginId = "uitest";
    options.presetFolder = folder;
    options.stateVersion = 1;
    PresetManager manager (processor, processor.state, std::move (options));
    // openFolder is left as built, unlike in the fixture, so the menu item goes through the
    // default opener.
    PresetHeader box (manager, lf);

    struct Way
    {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"direct", [&] { PresetHeader::openFolderInFileManager (folder); }},
        {"menu item", [&] { box.handleMenuResult (4); }},
    };
    for (const auto& way : ways)
    {
        // Without this, the record from the first way would satisfy the wait for the second.
        record.deleteFile();
        way.open();
        // The stub runs as a process of its own: wait for its whole line, up to a bound only a
        // hang reaches on a loaded machine.
        const auto expected = "1|" + folder.getFullPathName();
        // Compares the content rather than checking that the file exists, since it can be seen
        // before the stub has finished writing. The bound is 2000 waits of 10 ms, about 20
        // seconds.
        for (int i = 0; i < 2000 && record.loadFileAsString() != expected; ++i)
            juce::Thread::sleep (10);
        EXPECT_EQ (record.loadFileAsString(), expected) << way.name;
        EXPECT_FALSE (witness.exists()) << way.name;
    }

    // A folder that does not exist starts nothing.
    record.deleteFile();
    PresetHeader::openFolderInFileManager (home.getChildFile ("missing"));
    // Nothing signals that no process was started, so a stub started by mistake gets a short time
    // to leave its record.
    juce::Thread::sleep (100);
    EXPECT_FALSE (record.exists());
    // The environment is shared by the whole test process, so later tests need the old PATH back.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}
#endif
