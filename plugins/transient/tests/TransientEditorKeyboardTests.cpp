// Where the keyboard goes in a real window after each overlay closes; keys and clicks arrive
// through the window as a user's do.

#include "KeyboardHelpers.h"
#include "TransientEditorSupport.h"

namespace
{
using namespace ov::ui::test;

TEST (TransientEditorKeyboard, ReturnAfterClosingAnOverlayLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    // Loaded before the helper runs, so this change is already part of the state it compares.
    f.processor->presetManager.loadPreset (1);
    ASSERT_TRUE (f.show());
    // Without keyboard focus Return might never reach the editor, and an unchanged state would
    // then prove nothing, so the test stops here.
    ASSERT_TRUE (ov::testing::focusWindow (e));
    expectReturnAfterClosingChangesNothing (
        e, headerOverlayCases (e, e.presetHeader),
        [&]
        {
            // The shown preset name is joined to the parameters so that loading a preset with
            // equal values still counts as a change.
            return parameterState (*f.processor) + "|" +
                   e.presetHeader.nameButton.getButtonText().toStdString();
        });
}
TEST (TransientEditorKeyboard, ReturnAfterUndoWithTheMouseLoadsNothing)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    f.processor->presetManager.loadPreset (1);
    ASSERT_TRUE (f.show());
    ASSERT_TRUE (ov::testing::focusWindow (e));
    expectReturnAfterUndoClicksChangesNothing (
        e, e.undoButtons.undoButton, 2,
        [&] (int i)
        {
            auto& slider = e.knobs[(size_t) i]->slider;
            // Screen y grows downward, so -30 drags up from the slider's centre, giving UNDO an
            // edit to take back.
            dragBy (slider, slider.getLocalBounds().getCentre(), {0, -30});
        },
        [&]
        {
            return parameterState (*f.processor) + "|" +
                   e.presetHeader.nameButton.getButtonText().toStdString();
        });
}
} // namespace
