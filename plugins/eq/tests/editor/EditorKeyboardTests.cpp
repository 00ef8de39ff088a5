// Where the keyboard goes in a real window after each overlay closes and after a value is typed
// into a band's or the I/O card's value box; keys and clicks arrive through the window as a
// user's do.

#include "EditorFixture.h"
#include "KeyboardHelpers.h"

namespace
{
using namespace ov::ui::test;
using Editor = OrvaneEQAudioProcessorEditor;

std::string eqState (oveq::test::EditorFixture& f)
{
    return parameterState (f.processor) + "|" +
           f.editor->presetBox.nameButton.getButtonText().toStdString();
}

bool showEq (Editor& e)
{
    return ov::testing::showInWindow (e, ov::ui::defaultPalette().background) &&
           ov::testing::focusWindow (e);
}

TEST (EqEditorKeyboard, ReturnAfterClosingAnOverlayLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    oveq::test::EditorFixture f;
    auto& e = *f.editor;
    f.processor.presetManager->loadPreset (1);
    f.addBell (1, 1000.0f, 3.0f);
    ASSERT_TRUE (showEq (e));
    auto cases = headerOverlayCases (e, e.presetBox);
    cases.push_back (ioOverlayCase (e, e.ioButton, e.ioTrims));
    const auto closeWithEscape = [&e] { pressKey (e, juce::KeyPress::escapeKey); };
    cases.push_back ({"band editor, Escape", [&e] { e.editBand (1); }, closeWithEscape,
                      [&e] { return e.getOpenPopup() == Editor::popupBandEditor; }});
    cases.push_back ({"sidechain, Escape", [&e] { click (e.sidechainButton); }, closeWithEscape,
                      [&e] { return e.getOpenPopup() == Editor::popupSidechain; }});
    cases.push_back ({"clear all, Escape", [&e] { click (e.clearAllButton); }, closeWithEscape,
                      [&e] { return e.confirmDialog.isVisible(); }});
    expectReturnAfterClosingChangesNothing (e, cases, [&] { return eqState (f); });
}

TEST (EqEditorKeyboard, EscapeAndDeleteAfterATypedValueReachTheOverlay)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    oveq::test::EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 1000.0f, 3.0f);
    ASSERT_TRUE (showEq (e));

    // Escape closes the band editor after a typed gain.
    e.editBand (1);
    ASSERT_EQ (e.getOpenPopup(), Editor::popupBandEditor);
    typeIntoValueBox (e, e.bandGainKnob.valueLabel, "5");
    EXPECT_NEAR (f.plain ("b1Gain"), 5.0f, 0.05f);
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone) << focusOwner();

    // Delete removes the band after a typed frequency.
    e.editBand (1);
    typeIntoValueBox (e, e.bandFreqKnob.valueLabel, "2k");
    EXPECT_NEAR (f.plain ("b1Freq"), 2000.0f, 1.0f);
    pressKey (e, juce::KeyPress::deleteKey);
    EXPECT_LT (f.plain ("b1On"), 0.5f) << focusOwner();

    // Escape closes the I/O card after a typed trim.
    click (e.ioButton);
    ASSERT_TRUE (e.ioTrims.isVisible());
    typeIntoValueBox (e, e.ioTrims.rows[0]->valueLabel, "2");
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_FALSE (e.ioTrims.isVisible()) << focusOwner();
}
} // namespace
