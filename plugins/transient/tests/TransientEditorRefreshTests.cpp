// What the editor's refresh repaints, and that repainting only that keeps the picture the user saw.

#include "TransientEditorSupport.h"

#include <ov_test_kept_picture.h>

namespace
{
using namespace ovt::testing;
using namespace ov::ui::graph;

/** The editor on a processor prepared as a host prepares it, under a host transport, in a window
    that keeps its picture. */
struct RefreshedTransient
{
    RefreshedTransient()
    {
        processor->setPlayHead (&transport);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<ovt::TransientEditor*> (processor->createEditorIfNeeded()));
        window = std::make_unique<ov::testing::KeptPictureWindow> (*editor);
    }

    ~RefreshedTransient()
    {
        window.reset();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor->releaseResources();
        processor->setPlayHead (nullptr);
    }

    FakeTransport transport;
    std::unique_ptr<ovt::TransientProcessor> processor = makeProcessor();
    std::unique_ptr<ovt::TransientEditor> editor;
    std::unique_ptr<ov::testing::KeptPictureWindow> window;
};
} // namespace

// With neon on, after a second of a fixed signal repainted only where the editor asked, the window
// shows what the editor paints whole, and that is what the editor showed before its refresh was
// made cheaper (a half-size reference picture, committed).
TEST (TransientEditorRefresh, NeonWindowAfterASecondIsTheReferencePicture)
{
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    RefreshedTransient r;
    r.window->play (r.processor.get(), 1.0);

    EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0);
    const auto d = ov::testing::comparePicture (
        r.window->picture, juce::File (OV_TEST_SOURCE_DIR).getChildFile ("../../tests/pictures"),
        "transient_neon", juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 2);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest;
}

// A tick of every timer marks nothing for repainting when nothing new is shown: a frozen view, a
// SCROLL view standing still with the host stopped, and one scrolling silence.
TEST (TransientEditorRefresh, TickWithNothingNewMarksNothingDirty)
{
    const struct
    {
        const char* name;
        int view;
        int transport;
    } cases[] = {
        {"frozen", viewFreeze, -1},
        {"host stopped", viewScroll, 0},
        {"silence", viewScroll, -1},
    };
    for (const auto& c : cases)
    {
        RefreshedTransient r;
        r.window->play (r.processor.get(), 1.0);
        r.transport.state = c.transport;
        if (c.view == viewFreeze)
            r.editor->graph.setView (viewFreeze);
        r.window->silent = true;
        r.window->play (r.processor.get(), 3.0); // the 1 s window holds only silence
        r.window->host.takeDirty();

        EXPECT_GT (ov::testing::tickTimers (r.window->host), 0) << c.name;
        const auto dirty = r.window->host.takeDirty();
        EXPECT_TRUE (dirty.isEmpty()) << c.name << ": " << dirty.getBounds().toString();
    }
}

// Whatever changes, repainting only what the editor marks keeps the window as the editor paints
// it whole: the pointer over the scrolling graph (its box flipped at the right edge, then moved
// across), the gain shaped hard (its line moving over the plot) and then off its scale (the line's
// mitred corners reaching below the plot), FREEZE lit, a zoom, the pointer over the frozen graph,
// TRIGGER, one channel.
TEST (TransientEditorRefresh, AfterEachChangeTheWindowShowsTheEditorPaintedWhole)
{
    RefreshedTransient r;
    r.window->play (r.processor.get(), 1.0);
    auto& controls = r.editor->graphControls;
    auto& graph = r.editor->graph;
    const auto hoverAt = [&graph] (int x)
    { graph.mouseMove (ov::ui::test::mouseEvent (graph, (float) x, 120.0f, {})); };
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"hover scrolling, right edge", [&] { hoverAt (graph.wavePlot.getRight() - 3); }},
        {"hover scrolling, moved", [&] { hoverAt (graph.wavePlot.getX() + 40); }},
        {"gain shaped",
         [&]
         {
             setPlain (*r.processor, "attack", 18.0f);
             setPlain (*r.processor, "sustain", -12.0f);
         }},
        {"gain off scale", [&] { graph.model.gainRangeDb = 3.0f; }},
        {"freeze", [&] { controls.freezeChip.triggerClick(); }},
        {"zoom", [&] { controls.zoomInChip.triggerClick(); }},
        {"hover", [&] { graph.mouseMove (ov::ui::test::mouseEvent (graph, 300.0f, 120.0f, {})); }},
        {"hover gone",
         [&] { graph.mouseExit (ov::ui::test::mouseEvent (graph, -5.0f, -5.0f, {})); }},
        {"trigger", [&] { controls.triggerChip.triggerClick(); }},
        {"left channel", [&] { controls.leftChip.triggerClick(); }},
    };
    for (const auto& [name, change] : changes)
    {
        change();
        r.window->play (r.processor.get(), 0.3);
        EXPECT_EQ (ov::testing::pixelsDiffering (r.window->picture, r.window->paintedWhole(), 3), 0)
            << name;
    }
}
