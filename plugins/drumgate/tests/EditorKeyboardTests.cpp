// Where the keyboard goes in a real window after each overlay closes and after a value is typed
// into the I/O card; keys and clicks arrive through the window as a user's do.

#include "EditorTestSupport.h"
#include "KeyboardHelpers.h"

namespace
{
using namespace ov::ui::test;

TEST (DrumGateEditorKeyboard, ReturnAfterClosingAnOverlayLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    f.gate.presetManager->loadPreset (1);
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    auto cases = headerOverlayCases (e, e.presetHeader);
    cases.push_back (ioOverlayCase (e, e.ioButton, e.ioPopup));
    expectReturnAfterClosingChangesNothing (
        e, cases,
        [&]
        {
            return parameterState (f.gate) + "|" +
                   e.presetHeader.nameButton.getButtonText().toStdString();
        });
}

TEST (DrumGateEditorKeyboard, EscapeAfterATypedValueClosesTheIoCard)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    click (e.ioButton);
    ASSERT_TRUE (e.ioPopup.isVisible());
    typeIntoValueBox (e, e.ioPopup.rows[0]->valueLabel, "4");
    EXPECT_NEAR (e.ioPopup.rows[0]->slider.getValue(), 4.0, 0.05);
    pressKey (e, juce::KeyPress::escapeKey);
    EXPECT_FALSE (e.ioPopup.isVisible()) << focusOwner();
}
} // namespace
