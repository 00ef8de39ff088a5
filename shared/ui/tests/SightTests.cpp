// A display paints nothing while no one can see its window, and is current the moment the window
// shows again: ov::ui::canBeSeen in a real window, minimised, then covered whole by another.

#include "TestHelpers.h"
#include "ov_ui/Sight.h"

namespace
{
const juce::Colour sightFace (0xff2a4058);

/** A display as the editors have theirs: a tick that shows the newest value of a source, asked
    first whether anyone can see it. Its timer runs (a window shown again refreshes only running
    displays) but is an hour away: the test ticks it, so a current first picture after showing
    can only come from the window's return itself. */
struct SightDisplay : juce::Component, juce::Timer
{
    SightDisplay()
    {
        setOpaque (true);
        setSize (240, 160);
        startTimer (3600 * 1000);
    }

    void timerCallback() override
    {
        if (!ov::ui::canBeSeen (*this))
            return;
        if (shown != source)
        {
            shown = source;
            repaint();
        }
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        if (firstPaintShowed < 0)
            firstPaintShowed = shown;
        g.fillAll (sightFace.withRotatedHue (0.1f * (float) shown));
    }

    int source = 0, shown = 0, paints = 0;
    int firstPaintShowed = 0; // -1: record what the next paint shows
};

/** Ticks until the display's window counts as out of sight (a hang guard bounds it). */
bool tickUntilUnseen (SightDisplay& d)
{
    return ov::testing::pumpUntil (
        [&d]
        {
            d.timerCallback();
            return !ov::ui::canBeSeen (d);
        },
        10000);
}

/** Out of sight, ticks and a new value paint nothing; shown again, the first paint shows the
    newest value. `hide` and `show` move the window out of sight and back. */
void expectNothingUnseenAndCurrentWhenShown (SightDisplay& d, const std::function<void()>& hide,
                                             const std::function<void()>& show, int value)
{
    SCOPED_TRACE (::testing::Message() << "value " << value);
    hide();
    ASSERT_TRUE (tickUntilUnseen (d));
    ov::testing::pumpMessages (200); // what the window was asked to paint before, it has
    const int paints = d.paints, shown = d.shown;
    d.source = value;
    for (int i = 0; i < 10; ++i)
    {
        d.timerCallback();
        ov::testing::pumpMessages (30);
    }
    EXPECT_EQ (d.paints, paints) << "painted out of sight";
    EXPECT_EQ (d.shown, shown) << "refreshed out of sight";

    // Shown again, the display ticks on as its timer would: a window that shows again without
    // being asked to paint (Windows' compositor keeps its pixels) is found out of sight no longer
    // at a tick.
    d.firstPaintShowed = -1;
    show();
    ASSERT_TRUE (ov::testing::pumpUntil (
        [&]
        {
            if (d.paints > paints)
                return true;
            d.timerCallback();
            return false;
        },
        10000));
    EXPECT_EQ (d.firstPaintShowed, value) << "the first picture shown again is stale";
    EXPECT_TRUE (ov::ui::canBeSeen (d));
}
} // namespace

TEST (Sight, NothingIsPaintedOutOfSightAndTheFirstPictureBackIsCurrent)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "needs a display";
    SightDisplay display;
    ASSERT_TRUE (ov::testing::showInWindow (display, sightFace));
    EXPECT_TRUE (ov::ui::canBeSeen (display));

    // Seen: a new value shows.
    display.source = 1;
    display.timerCallback();
    EXPECT_EQ (display.shown, 1);
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return display.paints > 0; }));

    auto* peer = display.getPeer();
    ASSERT_NE (peer, nullptr);
    expectNothingUnseenAndCurrentWhenShown (
        display, [peer] { peer->setMinimised (true); }, [peer] { peer->setMinimised (false); }, 2);

    // Covered whole by a window over it (one the window manager does not place: temporary).
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return !peer->isMinimised(); }));
    struct Cover : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } cover;
    cover.setOpaque (true);
    expectNothingUnseenAndCurrentWhenShown (
        display,
        [&]
        {
            cover.setBounds (peer->getBounds().expanded (60));
            cover.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            cover.setVisible (true);
            cover.toFront (false);
        },
        [&] { cover.removeFromDesktop(); }, 3);

    // A display or a parent hidden is out of sight too, in a window that shows.
    display.setVisible (false);
    EXPECT_FALSE (ov::ui::canBeSeen (display));
    display.setVisible (true);
    EXPECT_TRUE (ov::ui::canBeSeen (display));
}

// Off any window nothing is painted, and an editor's first tick, run in its constructor before
// it has a window, must still fill its displays.
TEST (Sight, OffAnyWindowAComponentRefreshes)
{
    juce::Component parent, child;
    parent.addChildComponent (child); // neither visible
    EXPECT_TRUE (ov::ui::canBeSeen (child));
}
