// Where the keyboard goes in a real window: the preset dialogs opened from the preset menu,
// closing each overlay, and values typed into the value boxes. Keys and clicks arrive through the
// window as a user's do.

#include "EditorTestSupport.h"
#include "KeyboardHelpers.h"

namespace
{
using namespace ovx::testing;
using namespace ov::ui::test;

std::string distortionState (EditorFixture& f)
{
    return parameterState (f.processor) + "|" +
           f.editor->presetHeader.nameButton.getButtonText().toStdString();
}

//==============================================================================
TEST (DistortionEditorKeyboard, PresetMenuDialogsTakeTheKeyboard)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& manager = f.processor.presetManager;
    manager.loadPreset (0);
    ASSERT_TRUE (f.show());
    auto& box = e.presetHeader;
    auto& d = box.dialog;
    const auto shown = [&] { return d.isVisible(); };

    // Save As...: the name field has the keyboard with its text selected; typing replaces it.
    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (box.nameButton); }, "Save As...", shown))
        << "the menu never stayed open";
    settleFocus (e);
    ASSERT_TRUE (d.isVisible());
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
    EXPECT_EQ (d.nameEditor.getHighlightedRegion(),
               juce::Range<int> (0, d.nameEditor.getTotalNumChars()));
    typeText (e, "Keys Crunch");
    EXPECT_EQ (d.nameEditor.getText(), "Keys Crunch");
    pressKey (e, juce::KeyPress::returnKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_EQ (manager.getCurrentPresetName(), "Keys Crunch");
    // After saving, Return reaches no button.
    const auto saved = distortionState (f);
    pressKey (e, juce::KeyPress::returnKey);
    ov::testing::pumpMessages (50);
    EXPECT_EQ (distortionState (f), saved) << focusOwner();

    // Save...: Escape cancels.
    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (box.nameButton); }, "Save...", shown));
    settleFocus (e);
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
    typeText (e, "Never Saved");
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_EQ (manager.getCurrentPresetName(), "Keys Crunch");

    // Delete: Return right away cancels; Right arrow then Return deletes.
    const juce::String deleteItem = "Delete \"Keys Crunch\"...";
    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (box.nameButton); }, deleteItem, shown));
    settleFocus (e);
    EXPECT_TRUE (d.hasKeyboardFocus (false)) << focusOwner();
    pressKey (e, juce::KeyPress::returnKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_TRUE (manager.isUserPreset ("Keys Crunch"));
    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (box.nameButton); }, deleteItem, shown));
    settleFocus (e);
    pressKey (e, juce::KeyPress::rightKey);
    pressKey (e, juce::KeyPress::returnKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_FALSE (manager.isUserPreset ("Keys Crunch"));
}

//==============================================================================
// The window system answers the window's request for the focus back late (long after the menu
// closed: once the result waited 0.4 s at most and then ran anyway, so the name field lost the
// keyboard to the menu's opener when the answer came). Keys the window got before the answer,
// and those that came with it, all end up in the name.
TEST (DistortionEditorKeyboard, SaveKeepsTheNameTypedBeforeTheFocusCameBack)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& manager = f.processor.presetManager;
    manager.loadPreset (0);
    ASSERT_TRUE (f.show());
    auto& box = e.presetHeader;
    auto& d = box.dialog;
    for (const juce::String item : {"Save As...", "Save..."})
    {
        SCOPED_TRACE (item);
        ASSERT_TRUE (chooseWithFocusHeldBack (
            e, [&] { click (box.nameButton); }, item))
            << "the menu never stayed open";
        typeText (e, "Late ");
        ov::testing::pumpMessages (600); // longer than any wait for the window system once was
        e.getPeer()->handleFocusGain();
        typeInOneGo (e, "Crunch");
        settleFocus (e);
        ASSERT_TRUE (d.isVisible());
        EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
        EXPECT_EQ (d.nameEditor.getText(), "Late Crunch");
        typeText (e, " " + item.substring (0, 4));
        pressKey (e, juce::KeyPress::returnKey);
        EXPECT_FALSE (d.isVisible());
        EXPECT_EQ (manager.getCurrentPresetName(), "Late Crunch " + item.substring (0, 4));
    }
}

//==============================================================================
// The window system never gives the window its focus back after the menu (a host that keeps the
// keyboard), or gives it only after the dialog showed: the choice still runs once the wait's
// bound is up, and what the user typed before the dialog showed and after it reaches the name
// once each, in order.
TEST (DistortionEditorKeyboard, SaveShowsItsDialogWhenTheFocusDoesNotComeBack)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& manager = f.processor.presetManager;
    manager.loadPreset (0);
    ASSERT_TRUE (f.show());
    auto& box = e.presetHeader;
    auto& d = box.dialog;
    struct Case
    {
        const char* item;
        bool focusComesBack;
        const char* name;
    };
    for (const Case c :
         {Case{"Save...", false, "Held Crunch"}, Case{"Save As...", false, "Kept Crunch"},
          Case{"Save As...", true, "Late Crunch"}})
    {
        SCOPED_TRACE (std::string (c.item) + (c.focusComesBack ? ", focus back late" : ""));
        HeldMenuResults held;
        // Here the window system's focus never leaves the window, so the editor would take the
        // keyboard back as soon as JUCE dropped it for the menu, as if the focus had come back.
        const bool editorWantsKeyboard = e.getWantsKeyboardFocus();
        e.setWantsKeyboardFocus (false);
        ASSERT_TRUE (chooseWithFocusHeldBack (
            e, [&] { click (box.nameButton); }, c.item))
            << "the menu never stayed open";
        const juce::String name (c.name);
        typeText (e, name.substring (0, 5));
        ov::testing::pumpMessages (100);
        EXPECT_FALSE (d.isVisible()) << "the result did not wait";
        held.release();
        ASSERT_TRUE (ov::testing::pumpUntil ([&] { return d.isVisible(); }))
            << "the choice never ran";
        e.setWantsKeyboardFocus (editorWantsKeyboard);
        EXPECT_EQ (d.nameEditor.getText(), name.substring (0, 5));
        typeText (e, name.substring (5, 7));
        if (c.focusComesBack)
            e.getPeer()->handleFocusGain();
        typeInOneGo (e, name.substring (7));
        ov::testing::pumpMessages (50);
        deliverQueued();
        EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
        EXPECT_EQ (d.nameEditor.getText(), name);
        pressKey (e, juce::KeyPress::returnKey);
        EXPECT_FALSE (d.isVisible());
        EXPECT_EQ (manager.getCurrentPresetName(), name);
    }
}

//==============================================================================
// Save... and Save As... clicked with the mouse and a name typed at once, then Return, all
// through the window system on a busy machine: the preset saved is the name typed, every time.
TEST (DistortionEditorKeyboard, SaveTakesEveryKeyTypedRightAfterTheClick)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& manager = f.processor.presetManager;
    manager.loadPreset (0);
    ASSERT_TRUE (f.show());
    auto& box = e.presetHeader;
    auto& d = box.dialog;
    for (const juce::String item : {"Save...", "Save As..."})
    {
        SCOPED_TRACE (item);
        expectNamesTypedWithTheClickArrive (
            e, [&] { ov::testing::click (ov::testing::shownArea (box.nameButton).getCentre()); },
            item, 14,
            [&] (int i) { return "Kick " + item.removeCharacters (". ") + " " + juce::String (i); },
            true,
            [&]
            {
                return d.isVisible() ? "dialog open with " + d.nameEditor.getText()
                                     : manager.getCurrentPresetName();
            },
            [&]
            {
                if (d.isVisible())
                    pressKey (e, juce::KeyPress::escapeKey);
            });
    }
    ov::testing::parkPointer();
}

//==============================================================================
TEST (DistortionEditorKeyboard, ReturnAfterClosingAnOverlayLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    f.processor.presetManager.loadPreset (1);
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    auto cases = headerOverlayCases (e, e.presetHeader);
    cases.push_back (ioOverlayCase (e, e.ioButton, e.ioPopup));
    expectReturnAfterClosingChangesNothing (e, cases, [&] { return distortionState (f); });
}

//==============================================================================
TEST (DistortionEditorKeyboard, ReturnAfterUndoWithTheMouseLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    f.processor.presetManager.loadPreset (1);
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    expectReturnAfterUndoClicksChangesNothing (
        e, e.undoButtons.undoButton, 2,
        [&] (int i)
        {
            auto& slider = e.knobs[(size_t) i]->slider;
            dragBy (slider, slider.getLocalBounds().getCentre(), {0, -30});
        },
        [&] { return distortionState (f); });
}

//==============================================================================
TEST (DistortionEditorKeyboard, EscapeAfterATypedValueClosesTheOverlay)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));

    click (e.ioButton);
    ASSERT_TRUE (e.ioPopup.isVisible());
    auto& box = e.ioPopup.rows[0]->valueLabel;
    typeIntoValueBox (e, box, "3");
    EXPECT_NEAR (f.get (ovx::ids::inputGain), 3.0f, 0.05f);
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_FALSE (e.ioPopup.isVisible()) << focusOwner();
}

//==============================================================================
TEST (DistortionEditorKeyboard, OnlyTheValueBoxWithTheKeyboardIsOutlined)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    std::vector<juce::Label*> boxes;
    for (auto& knob : e.knobs)
    {
        dragBy (knob->slider, knob->slider.getLocalBounds().getCentre(), {0, -20});
        boxes.push_back (&knob->valueLabel);
    }
    expectOnlyFocusedBoxOutlined (e, boxes, e.lookAndFeel.accentColour);
}
} // namespace
