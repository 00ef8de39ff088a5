// What the editor's refresh repaints, and that repainting only that keeps the picture the user saw.

#include "EditorTestSupport.h"

#include <ov_test_kept_picture.h>

namespace
{
/** The editor on a gate prepared as a host prepares it, in a window that keeps its picture. */
struct RefreshedGate
{
    RefreshedGate()
    {
        gate.setRateAndBufferSizeDetails (48000.0, 512);
        gate.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<Editor*> (gate.createEditorIfNeeded()));
        window = std::make_unique<ov::testing::KeptPictureWindow> (*editor);
    }

    ~RefreshedGate()
    {
        window.reset();
        gate.editorBeingDeleted (editor.get());
        editor.reset();
        gate.releaseResources();
    }

    TestGate gate;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<ov::testing::KeptPictureWindow> window;
};
} // namespace

// With neon on, after a second of a fixed signal repainted only where the editor asked, the window
// shows what the editor paints whole, and that is what the editor showed before its refresh was
// made cheaper (a half-size reference picture, committed).
TEST (DrumGateEditorRefresh, NeonWindowAfterASecondIsTheReferencePicture)
{
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    RefreshedGate r;
    r.window->play (&r.gate, 1.0);

    EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0);
    const auto d = ov::testing::comparePicture (
        r.window->picture, juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/pictures"),
        "drumgate_neon", juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 2);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest;
}

// Once the meters have fallen to the floor and the history has flattened out in silence, a tick
// of every timer marks nothing for repainting.
TEST (DrumGateEditorRefresh, TickWithNothingNewMarksNothingDirty)
{
    RefreshedGate r;
    r.window->play (&r.gate, 1.0);
    r.window->silent = true;
    r.window->play (&r.gate, 8.0); // more than the history's 208 ticks
    r.window->host.takeDirty();

    EXPECT_GT (ov::testing::tickTimers (r.window->host), 0);
    const auto dirty = r.window->host.takeDirty();
    EXPECT_TRUE (dirty.isEmpty()) << dirty.getBounds().toString();
}

// Whatever changes, repainting only what the editor marks keeps the window as the editor paints
// it whole: a threshold moved, a learn started, FULL MUTE lit, the I/O popup opened and closed.
TEST (DrumGateEditorRefresh, AfterEachChangeTheWindowShowsTheEditorPaintedWhole)
{
    RefreshedGate r;
    r.window->play (&r.gate, 1.0);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"threshold", [&] { r.gate.set (ovdg::ids::threshold, -21.5f); }},
        {"hysteresis", [&] { r.gate.set (ovdg::ids::hysteresis, 11.0f); }},
        {"learn", [&] { r.editor->autoLearnButton.triggerClick(); }},
        {"full mute", [&] { r.gate.set (ovdg::ids::rangeInf, 1.0f); }},
        {"popup open", [&] { r.editor->setPopupOpen (true); }},
        {"popup closed", [&] { r.editor->setPopupOpen (false); }},
    };
    for (const auto& [name, change] : changes)
    {
        change();
        r.window->play (&r.gate, 0.2);
        EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0)
            << name;
    }
}
