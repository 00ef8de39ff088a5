#include "TestHelpers.h" // the kit's: mouse events, gesture log
#include "UndoTestRig.h"

#include <ov_undo/DragTracker.h>
#include <ov_undo/UndoButtons.h>

#include <memory>

using namespace ov::undo;
using namespace ov::undo::test;
using ov::ui::DragTracker;

namespace
{
/** The part of an editor that matters here: one knob bound to "time", the tracker and the
    undo buttons, torn down the way the editors do it. */
struct MiniEditor : juce::Component
{
    MiniEditor (Rig& rig, bool endsGestures)
        : attachment (*rig.processor.time, knob)
        , endGesturesOnClose (endsGestures)
    {
        setSize (300, 80);
        knob.setSliderStyle (juce::Slider::LinearHorizontal);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (knob);
        knob.setBounds (0, 0, 200, 20);
        addAndMakeVisible (buttons);
        buttons.setBounds (210, 0, 74, 30);
        tracker.track (knob, rig.processor.time);
        buttons.attach (&rig.history, this);
    }

    ~MiniEditor() override
    {
        if (endGesturesOnClose)
            tracker.endOpenGestures();
    }

    void grabKnob (float fromX, float toX)
    {
        knob.mouseDown (ov::ui::test::mouseEvent (knob, fromX, 10));
        knob.mouseDrag (ov::ui::test::mouseEvent (knob, toX, 10));
    }

    juce::Slider knob;
    juce::SliderParameterAttachment attachment;
    UndoButtons buttons;
    DragTracker tracker;
    bool endGesturesOnClose;
};
} // namespace

// Without the tracker a gesture left open by a closed editor would block undo for good.
TEST (DragTracker, ClosingAnEditorMidDragRecordsTheDrag)
{
    for (const bool endsGestures : {true, false})
    {
        SCOPED_TRACE (endsGestures ? "editor ends open gestures" : "editor leaves them open");
        Rig r;
        auto& time = *r.processor.time;
        const float start = time.get();

        auto editor = std::make_unique<MiniEditor> (r, endsGestures);
        editor->grabKnob (20.0f, 150.0f);
        ASSERT_NE (time.get(), start);
        const float dragged = time.get();
        ASSERT_FALSE (r.history.nothingOpen());
        editor.reset(); // closed with the mouse still down

        if (!endsGestures)
        {
            EXPECT_FALSE (r.history.nothingOpen());
            EXPECT_FALSE (r.undo());
            time.endChangeGesture();
            continue;
        }

        EXPECT_TRUE (r.history.nothingOpen());
        ASSERT_EQ (r.history.undoStack.size(), 1u);
        EXPECT_EQ (r.history.undoStack.back().changes[0].before, start);
        EXPECT_EQ (r.history.undoStack.back().changes[0].after, dragged);

        // The next editor can undo it, and its knob follows.
        MiniEditor next (r, true);
        ASSERT_TRUE (next.buttons.undoButton.isEnabled());
        next.buttons.undoButton.onClick();
        EXPECT_EQ (time.get(), start);
        EXPECT_FLOAT_EQ ((float) next.knob.getValue(), start);
    }
}

TEST (DragTracker, ADragThatEndsNormallyLeavesNothingToEnd)
{
    Rig r;
    ov::ui::test::GestureLog log;
    {
        MiniEditor editor (r, true);
        editor.grabKnob (20.0f, 120.0f);
        editor.knob.mouseUp (ov::ui::test::mouseEvent (editor.knob, 120.0f, 10));
        EXPECT_FALSE (editor.tracker.findEntry (editor.knob)->dragging);
        r.processor.addListener (&log);
    }
    r.processor.removeListener (&log);
    EXPECT_EQ (log.joined(), ""); // no second end when the editor closes
    EXPECT_EQ (r.history.undoStack.size(), 1u);
}

TEST (DragTracker, TrackingASliderTwiceKeepsOneEntryWithTheNewParameter)
{
    Rig r;
    ov::ui::test::GestureLog log;
    juce::Slider knob;
    DragTracker tracker;
    tracker.track (knob, r.processor.time);
    tracker.track (knob, r.processor.mode);
    ASSERT_EQ (tracker.getEntries().size(), 1u);

    r.processor.mode->beginChangeGesture(); // what an attachment to mode would do
    tracker.sliderDragStarted (&knob);
    r.processor.addListener (&log);
    tracker.endOpenGestures();
    tracker.endOpenGestures(); // the mark is cleared: once only
    r.processor.removeListener (&log);
    EXPECT_EQ (log.joined(), "e");
    EXPECT_TRUE (r.history.nothingOpen());

    juce::Slider stranger;
    tracker.sliderDragStarted (&stranger); // not tracked: ignored
    EXPECT_EQ (tracker.findEntry (stranger), nullptr);
}

TEST (DragTracker, ASliderDeletedFirstLeavesTheTrackerSafe)
{
    Rig r;
    DragTracker tracker;
    auto knob = std::make_unique<juce::Slider>();
    tracker.track (*knob, r.processor.time);
    tracker.track (*std::make_unique<juce::Slider>(), nullptr); // dies at once, no parameter

    r.processor.time->beginChangeGesture();
    tracker.sliderDragStarted (knob.get());
    knob.reset(); // its editor went mid-drag

    ASSERT_EQ (tracker.getEntries().size(), 2u);
    for (const auto& entry : tracker.getEntries())
        EXPECT_EQ (entry.slider.get(), nullptr);
    tracker.endOpenGestures(); // still ends the parameter's gesture
    EXPECT_TRUE (r.history.nothingOpen());
    EXPECT_EQ (r.history.undoStack.size(), 0u); // nothing changed during it
}
