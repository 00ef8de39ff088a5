// Where the keyboard goes in a real window: the save dialog opened from the preset menu, closing
// each pop-up, and the value boxes' outlines. Keys and clicks arrive through the window as a
// user's do.

#include "KeyboardHelpers.h"
#include "PresetBarTestSupport.h"

namespace
{
using namespace ovc::testing;
using namespace ov::ui::test;

std::string compressorState (PresetFixture& f)
{
    return parameterState (*f.processor) + "|" + f.currentId().toStdString();
}

TEST (CompressorEditorKeyboard, SaveFromThePresetMenuTakesTheKeyboard)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    f.loadFactory (3);
    ASSERT_TRUE (f.show());
    e.grabKeyboardFocus();
    auto& d = e.saveAsDialog;
    const auto shown = [&] { return d.isVisible(); };

    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (*e.presetNameButton); }, "Save...", shown))
        << "the menu never stayed open";
    settleFocus (e);
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
    EXPECT_EQ (d.nameEditor.getHighlightedRegion(),
               juce::Range<int> (0, d.nameEditor.getTotalNumChars()));
    typeText (e, "Bus Glue");
    EXPECT_EQ (d.nameEditor.getText(), "Bus Glue");
    pressKey (e, juce::KeyPress::returnKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_EQ (f.currentId(), "U:Bus Glue");
    const auto saved = compressorState (f);
    pressKey (e, juce::KeyPress::returnKey);
    ov::testing::pumpMessages (50);
    EXPECT_EQ (compressorState (f), saved) << focusOwner();

    // Escape cancels.
    ASSERT_TRUE (openMenuAndChoose (
        e, [&] { click (*e.presetNameButton); }, "Save...", shown));
    settleFocus (e);
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
    typeText (e, "Never");
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_FALSE (fs::exists (f.fileOf ("Never")));
    EXPECT_EQ (f.currentId(), "U:Bus Glue");
}

// The window system answers the window's request for the focus back late, after the menu closed:
// keys the window got before the answer, and those that came with it, all end up in the name.
TEST (CompressorEditorKeyboard, SaveKeepsTheNameTypedBeforeTheFocusCameBack)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    f.loadFactory (3);
    ASSERT_TRUE (f.show());
    e.grabKeyboardFocus();
    auto& d = e.saveAsDialog;

    ASSERT_TRUE (chooseWithFocusHeldBack (
        e, [&] { click (*e.presetNameButton); }, "Save..."))
        << "the menu never stayed open";
    typeText (e, "Late ");
    ov::testing::pumpMessages (600); // longer than any wait for the window system once was
    e.getPeer()->handleFocusGain();
    typeInOneGo (e, "Glue");
    settleFocus (e);
    ASSERT_TRUE (d.isVisible());
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false)) << focusOwner();
    EXPECT_EQ (d.nameEditor.getText(), "Late Glue");
    pressKey (e, juce::KeyPress::returnKey);
    EXPECT_FALSE (d.isVisible());
    EXPECT_EQ (f.currentId(), "U:Late Glue");
}

// Save... clicked with the mouse and a name typed at once, then Return, all through the window
// system on a busy machine: the preset saved is the name typed, every time.
TEST (CompressorEditorKeyboard, SaveTakesEveryKeyTypedRightAfterTheClick)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    f.loadFactory (3);
    ASSERT_TRUE (f.show());
    e.grabKeyboardFocus();
    auto& d = e.saveAsDialog;
    expectNamesTypedWithTheClickArrive (
        e, [&] { ov::testing::click (ov::testing::shownArea (*e.presetNameButton).getCentre()); },
        "Save...", 14, [] (int i) { return "Snare " + juce::String (i) + " dry"; }, true,
        [&]
        {
            return d.isVisible() ? "dialog open with " + d.nameEditor.getText()
                                 : f.currentId().fromFirstOccurrenceOf ("U:", false, false);
        },
        [&]
        {
            if (d.isVisible())
                pressKey (e, juce::KeyPress::escapeKey);
        });
    ov::testing::parkPointer();
}

TEST (CompressorEditorKeyboard, ReturnAfterClosingAPopupLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    f.loadFactory (3);
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    const auto escape = [&e] { pressKey (e, juce::KeyPress::escapeKey); };
    const std::vector<OverlayCase> cases = {
        {"settings, close button", [&] { click (e.header.settingsButton); },
         [&] { click (e.settingsCloseButton); },
         [&] { return e.openPopup == Editor::settingsPopupType; }},
        {"I/O, close button", [&] { click (e.ioButton); }, [&] { click (e.ioCloseButton); },
         [&] { return e.openPopup == Editor::ioPopupType; }},
        {"detector, close button", [&] { click (e.detectorButton); },
         [&] { click (e.detectorCloseButton); },
         [&] { return e.openPopup == Editor::detectorPopupType; }},
        {"help, Escape", [&] { click (e.header.helpButton); }, escape,
         [&] { return e.helpPanel.isVisible(); }},
        {"save dialog, Escape", [&] { e.openSaveAsDialog(); }, escape,
         [&] { return e.saveAsDialog.isVisible(); }},
    };
    expectReturnAfterClosingChangesNothing (e, cases, [&] { return compressorState (f); });
}

TEST (CompressorEditorKeyboard, OnlyTheValueBoxWithTheKeyboardIsOutlined)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    std::vector<juce::Label*> boxes;
    for (auto* knob : {&e.thresholdKnob, &e.ratioKnob, &e.attackKnob, &e.releaseKnob})
    {
        dragBy (knob->dial, knob->dial.getLocalBounds().getCentre(), {0, -20});
        boxes.push_back (&knob->valueBox);
    }
    // A typed value leaves the keyboard on its box: that one, and only that one, is outlined.
    typeIntoValueBox (e, e.kneeKnob.valueBox, "3");
    boxes.push_back (&e.kneeKnob.valueBox);
    expectOnlyFocusedBoxOutlined (e, boxes, e.lookAndFeel.accentColour);
}
} // namespace
