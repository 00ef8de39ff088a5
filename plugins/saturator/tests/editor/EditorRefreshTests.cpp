// What the 30 Hz tick marks dirty, seen through a window stand-in: nothing once the display and
// the meters show nothing new, a meter's own column when its level moves, the display when a
// push brings something to show; and a window repainted only there keeps the whole picture.

#include "EditorTestSupport.h"

#include <ov_test_kept_picture.h>
#include <ov_test_repaints.h>

TEST (SaturatorEditorRefresh, StillTicksMarkNothingAndChangesMarkWhatShowsThem)
{
    EditorFixture f;
    ov::testing::PeerHost host (*f.editor);

    // Silence: the strip fills with the floor (208 pushes) and the display fades.
    f.tick (Editor::Display::stripColumns + 40);
    host.takeDirty();
    f.tick (3);
    EXPECT_TRUE (host.takeDirty().isEmpty()) << "a silent tick with nothing new";

    // A peak on the input only: the IN meter's column, not the OUT meter's.
    f.processor.inputPeak.store (0.5f);
    f.tick();
    const auto dirty = host.takeDirty();
    const auto meters = f.editor->meters.getBounds();
    const auto geometry = f.editor->meters.geometry();
    const auto in = geometry.inMeter.getSmallestIntegerContainer() + meters.getPosition();
    const auto out = geometry.outMeter.getSmallestIntegerContainer() + meters.getPosition();
    EXPECT_TRUE (dirty.containsRectangle (in));
    EXPECT_FALSE (dirty.intersects (out));

    // Sound reaching the display repaints it, within its bounds.
    f.queue (1600, 0.3f);
    f.tick();
    const auto display = f.editor->display.getBounds();
    auto shown = host.takeDirty();
    EXPECT_TRUE (shown.containsRectangle (display));
    shown.subtract (display);
    shown.subtract (meters);
    EXPECT_TRUE (shown.isEmpty());
}

// With neon on, after a second of a fixed signal through Tube at +9 dB repainted only where the
// editor asked, the window shows what the editor paints whole (a repaint that missed an area
// leaves it stale), and the committed reference picture.
TEST (SaturatorEditorRefresh, WindowRepaintedInPartsIsTheEditorPaintedWhole)
{
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    OrvaneSaturatorProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    for (auto [id, v] : {std::pair{ovsat::ids::character, 1.0f}, {ovsat::ids::drive, 9.0f}})
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    {
        ov::testing::KeptPictureWindow window (*editor);
        window.play (&processor, 1.0);
        EXPECT_EQ (ov::testing::pixelsDiffering (window.picture, window.paintedWhole(), 3), 0);
        const auto d = ov::testing::comparePicture (
            window.picture, juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/pictures"),
            "saturator_neon", juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 8);
        EXPECT_TRUE (d.haveReference);
        EXPECT_EQ (d.pixelsOver, 0)
            << "largest difference " << d.largest << " in " << d.where.toString();
    }
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}
