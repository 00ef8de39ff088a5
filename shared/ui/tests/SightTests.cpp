// A display paints nothing while no one can see its window, and is current the moment the window
// shows again: ov::ui::canBeSeen in a real window, minimised, then covered whole by another.

#include "TestHelpers.h"
#include "ov_ui/Sight.h"

namespace
{
const juce::Colour sightFace (0xff2a4058);

/** A display as the editors have theirs: a tick that shows the newest value of a source, asked
    first whether anyone can see it (canBeSeenOrSlow when `slows`). Its timer runs (a window shown
    again refreshes only running displays) but is an hour away, and two while it ticks slowly: the
    test ticks it, so a current first picture after showing can only come from the window's return
    itself. */
struct SightDisplay : juce::Component, juce::Timer
{
    static constexpr int ownIntervalMs = 3600 * 1000, unseenIntervalMs = 2 * ownIntervalMs;

    explicit SightDisplay (bool slowsOutOfSight = false)
        : slows (slowsOutOfSight)
    {
        setOpaque (true);
        setSize (240, 160);
        startTimer (ownIntervalMs);
    }

    void timerCallback() override
    {
        if (!(slows ? ov::ui::canBeSeenOrSlow (*this, *this, unseenIntervalMs)
                    : ov::ui::canBeSeen (*this)))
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

    const bool slows;
    int source = 0, shown = 0, paints = 0;
    int firstPaintShowed = 0; // -1: record what the next paint shows
};

/** The rate a display's timer should have: its own while seen; out of sight, the slow one when
    it slows. */
int expectedInterval (const SightDisplay& d, bool seen)
{
    return d.slows && !seen ? SightDisplay::unseenIntervalMs : SightDisplay::ownIntervalMs;
}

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
    EXPECT_EQ (d.getTimerInterval(), expectedInterval (d, false));
    EXPECT_TRUE (d.isTimerRunning());

    // Shown again, the display is refreshed by the window system's news alone, with no tick of
    // its own (its next is hours away): a window shown again whose pixels the compositor kept is
    // not asked to paint, and must not show a stale picture until a tick.
    d.firstPaintShowed = -1;
    show();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return d.shown == value; }, 10000))
        << "not refreshed when shown again";
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return d.paints > paints; }, 10000));
    EXPECT_EQ (d.firstPaintShowed, value) << "the first picture shown again is stale";
    EXPECT_TRUE (ov::ui::canBeSeen (d));
    EXPECT_EQ (d.getTimerInterval(), expectedInterval (d, true)) << "not back at its own rate";
}
} // namespace

class SightTicks : public ::testing::TestWithParam<bool>
{
};

// Slowing or not, a display paints nothing out of sight; one that slows ticks slowly meanwhile.
TEST_P (SightTicks, NothingIsPaintedOutOfSightAndTheFirstPictureBackIsCurrent)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "needs a display";
    SightDisplay display (GetParam());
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
        [&]
        {
            auto* window = cover.getWindowHandle();
            cover.removeFromDesktop();
            ov::testing::announceWindowClosed (window);
        },
        3);

    // A display or a parent hidden is out of sight too, in a window that shows; nothing would
    // tell its timer when it shows again, so it keeps its rate.
    display.setVisible (false);
    EXPECT_FALSE (ov::ui::canBeSeen (display));
    display.timerCallback();
    EXPECT_EQ (display.getTimerInterval(), SightDisplay::ownIntervalMs);
    display.setVisible (true);
    EXPECT_TRUE (ov::ui::canBeSeen (display));
}

INSTANTIATE_TEST_SUITE_P (Sight, SightTicks, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& p)
                          { return p.param ? "Slowing" : "Plain"; });

// A display taken off its window while it ticked slowly is back at its own rate at its next tick
// (off any window everything counts as seen), and one whose owner set its rate meanwhile keeps it.
TEST (SightRate, OffTheWindowAndOwnersChoiceWin)
{
    if (!ov::testing::canOpenWindows())
        GTEST_SKIP() << "needs a display";
    for (const bool ownerResets : {false, true})
    {
        SCOPED_TRACE (ownerResets ? "owner set a rate" : "taken off");
        SightDisplay display (true);
        ASSERT_TRUE (ov::testing::showInWindow (display, sightFace));
        auto* peer = display.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->setMinimised (true);
        ASSERT_TRUE (tickUntilUnseen (display));
        ASSERT_EQ (display.getTimerInterval(), SightDisplay::unseenIntervalMs);
        if (ownerResets)
        {
            display.startTimer (500);
            display.timerCallback(); // still out of sight: its new rate is its own now
            EXPECT_EQ (display.getTimerInterval(), SightDisplay::unseenIntervalMs);
            peer->setMinimised (false);
            ASSERT_TRUE (ov::testing::pumpUntil (
                [&]
                {
                    display.timerCallback();
                    return ov::ui::canBeSeen (display);
                },
                10000));
            EXPECT_EQ (display.getTimerInterval(), 500);
        }
        else
        {
            display.removeFromDesktop();
            display.timerCallback();
            EXPECT_EQ (display.getTimerInterval(), SightDisplay::ownIntervalMs);
        }
    }
}

// Off any window nothing is painted, and an editor's first tick, run in its constructor before
// it has a window, must still fill its displays.
TEST (Sight, OffAnyWindowAComponentRefreshes)
{
    juce::Component parent, child;
    parent.addChildComponent (child); // neither visible
    EXPECT_TRUE (ov::ui::canBeSeen (child));
}
