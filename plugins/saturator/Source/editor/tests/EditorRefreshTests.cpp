// What the 30 Hz tick marks dirty, seen through a window stand-in: nothing once the display and
// the meters show nothing new, a meter's own column when its level moves, the display when a
// push brings something to show.

#include "EditorTestSupport.h"

#include <ov_test_repaints.h>

namespace
{
bool covers (const juce::RectangleList<int>& dirty, juce::Rectangle<int> area)
{
    juce::RectangleList<int> left (area);
    left.subtract (dirty);
    return left.isEmpty();
}
} // namespace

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
    EXPECT_TRUE (covers (dirty, in));
    EXPECT_FALSE (dirty.intersects (out));

    // Sound reaching the display repaints it, within its bounds.
    f.queue (1600, 0.3f);
    f.tick();
    const auto display = f.editor->display.getBounds();
    auto shown = host.takeDirty();
    EXPECT_TRUE (covers (shown, display));
    shown.subtract (display);
    shown.subtract (meters);
    EXPECT_TRUE (shown.isEmpty());
}
