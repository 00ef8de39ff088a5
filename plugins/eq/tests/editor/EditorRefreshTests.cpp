// What the 30 Hz tick marks dirty, seen through a window stand-in: nothing when nothing changed,
// the graph when what it draws changed, the band card when its title row changed.

#include "EditorFixture.h"

#include <ov_test_repaints.h>

using namespace oveq::test;

TEST (EqEditorRefresh, StillTicksMarkNothingAndChangesMarkWhatShowsThem)
{
    EditorFixture f;
    f.addBell (2, 1000.0f, 6.0f);
    f.addBell (5, 6000.0f, -3.0f);
    ov::testing::PeerHost host (*f.editor);
    const auto graph = f.editor->graph->getBounds();

    f.tick (2);
    host.takeDirty();
    f.tick (3);
    EXPECT_TRUE (host.takeDirty().isEmpty()) << "a tick with nothing new";

    f.setPlain ("b2Gain", 3.0f); // automation: the graph shows it on the next tick
    f.tick();
    const auto dirty = host.takeDirty();
    EXPECT_TRUE (dirty.containsRectangle (graph));
    EXPECT_TRUE (graph.contains (dirty.getBounds()));

    // The band card repaints when its title row (band and position) changes, not every tick.
    f.editor->editBand (5);
    f.tick();
    host.takeDirty();
    f.tick (2);
    EXPECT_TRUE (host.takeDirty().isEmpty()) << "the open band card, nothing new";
    f.editor->deleteBand (2); // band 5 is now 1 of 1
    host.takeDirty();
    f.tick();
    EXPECT_TRUE (host.takeDirty().containsRectangle (f.editor->bandPopup->getBounds()));
}
