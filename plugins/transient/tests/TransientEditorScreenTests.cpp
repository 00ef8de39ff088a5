// The editor in a real window with drum hits played through the processor: screenshots of the
// face in each view, paused, with neon off, the settings panel and its DETECT HPF menu, and help.

#include "TransientEditorSupport.h"

using namespace ov::ui::graph;

TEST (TransientEditorOnScreen, Screenshots)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    ovt::testing::EditorFixture f;
    auto& e = *f.editor;
    ovt::testing::setPlain (*f.processor, "attack", 9.0f);
    ovt::testing::setPlain (*f.processor, "sustain", -8.0f);
    f.prepare();
    const int assertionsBefore = ov::testing::juceAssertionCount();
    ASSERT_TRUE (f.show());

    auto settled = [&] (juce::Rectangle<int> alsoShow = {})
    {
        f.tick();
        // Once two grabs in a row agree, the last repaint has reached the screen.
        juce::Image previous, shot;
        ov::testing::pumpUntil (
            [&]
            {
                ov::testing::pumpMessages (60);
                previous = shot;
                shot = ov::ui::test::grabWindow (e, alsoShow);
                return previous.isValid() && ov::ui::test::identical (previous, shot);
            });
        return shot;
    };
    auto shoot = [&] (const juce::String& name)
    { ov::ui::test::writeScreenshot (settled(), name); };
    auto run = [&] (double seconds)
    {
        f.play (seconds);
        e.graph.rebuild();
        f.tick();
    };

    run (3.0);
    shoot ("transient-editor-scroll");

    f.setTransport (0);
    run (0.5);
    EXPECT_TRUE (e.pausedLabel.isVisible());
    shoot ("transient-editor-paused");

    // The Standalone's clock is no transport: SCROLL runs and PAUSED stays away.
    f.setTransport (2);
    const auto before = e.model.latestSample();
    run (0.5);
    EXPECT_FALSE (e.pausedLabel.isVisible());
    EXPECT_GT (e.model.latestSample(), before) << "SCROLL moves on";
    shoot ("transient-editor-standalone-clock");
    f.setTransport (1);

    e.graphControls.triggerChip.onClick();
    run (1.5);
    EXPECT_TRUE (e.model.triggerShot.hasFrames);
    shoot ("transient-editor-trigger");

    e.graphControls.freezeChip.onClick();
    e.graph.zoom (-1, 2.0);
    shoot ("transient-editor-freeze");

    ov::ui::appearance::Prefs::getShared()->setNeon (false);
    shoot ("transient-editor-freeze-neon-off");
    ov::ui::appearance::Prefs::getShared()->setNeon (true);

    e.header.settingsButton.triggerClick();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return e.settingsPanel.isVisible(); }));
    shoot ("transient-editor-settings");

    // Without a menu that stays open there is no screenshot of it; the rest goes on.
    juce::Component::SafePointer<juce::Component> menu;
    ov::testing::withMenu (e, "the DETECT HPF menu",
                           [&]
                           {
                               e.detectHpfChoice->showMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu == nullptr)
                                   return true;
                               const auto shot = settled (menu->getScreenBounds());
                               if (menu == nullptr)
                                   return false;
                               ov::ui::test::writeScreenshot (shot,
                                                              "transient-editor-detect-hpf-menu");
                               return true;
                           });
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; });
    e.settingsPanel.setVisible (false);
    if (e.settingsPanel.onClose)
        e.settingsPanel.onClose();

    // The WINDOW chip has a look of its own for its face; its menu is the family's.
    const auto windowMenu = ov::ui::test::checkMenuOnScreen (
        e, [&] { e.graphControls.showWindowMenu(); }, "the WINDOW menu");
    if (windowMenu.stayedOpen)
    {
        EXPECT_EQ (windowMenu.lookAndFeel, &e.lookAndFeel);
        ov::ui::test::writeScreenshot (windowMenu.shot, "transient-editor-window-menu");
    }
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; });

    e.header.helpButton.triggerClick();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return e.helpPanel.isVisible(); }));
    shoot ("transient-editor-help");

    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

// Notes of the controls in the window's lower part open above the pointer and stay up.
TEST (TransientEditorOnScreen, HoverNotesAboveThePointerStayUp)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    ovt::testing::EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    e.hoverNotes.setMillisecondsBeforeTipAppears (0);
    ov::testing::focusWindow (e);
    const std::pair<juce::Component*, const char*> spots[] = {
        {&e.knobs[0]->valueLabel, "ATTACK value"}, {&e.latencyLabel, "LATENCY"}};
    for (auto [control, what] : spots)
    {
        const auto tip = ov::testing::hoverUntilTipShows (e.hoverNotes, *control,
                                                          control->getLocalBounds().getCentre(),
                                                          juce::Colour (0xfff2eee2));
        EXPECT_TRUE (tip.isValid()) << what << ": the note did not stay up";
        EXPECT_TRUE (e.lookAndFeel.tipPointer.above) << what;
        if (control == &e.latencyLabel)
            ov::ui::test::writeScreenshot (ov::ui::test::grabWindow (e),
                                           "transient-editor-hover-note");
    }
    ov::testing::parkPointer();
}

namespace
{
juce::Image settledFace (ovt::TransientEditor& e)
{
    return ov::ui::test::settledOnScreen (e);
}

// Where the screen and a full paint differ around the chip row.
int staleAroundTheChips (ovt::TransientEditor& e, const juce::String& screenshot)
{
    return ov::ui::test::staleOnScreen (e, e.graphControls.getBounds().expanded (20, 30),
                                        screenshot);
}
} // namespace

// A lit chip's glow reaches past the control strip, where only the editor paints: lighting a
// chip, hiding a lit one (REPEAT leaves with TRIGGER) or closing the WINDOW menu over the strip
// leaves the screen as a full paint draws it, within the editor's next tick.
TEST (TransientEditorOnScreen, ChipGlowsLeaveNoRemnants)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    ovt::testing::EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    auto& strip = e.graphControls;
    settledFace (e);

    // As in use: the strip's own repaint reaches the screen before the editor's next tick.
    strip.triggerChip.onClick(); // lights TRIGGER and shows REPEAT, lit
    settledFace (e);
    f.tick();
    EXPECT_EQ (staleAroundTheChips (e, "transient-chips-trigger"), 0) << "the new glows show";

    e.repaint(); // every glow on the screen, whatever the step above left
    settledFace (e);
    strip.scrollChip.onClick(); // REPEAT hides
    settledFace (e);
    f.tick();
    EXPECT_EQ (staleAroundTheChips (e, "transient-chips-scroll"), 0) << "the old glows go";

    e.repaint();
    settledFace (e);
    const bool stayed = ov::testing::withMenu (
        e, "the WINDOW menu",
        [&]
        {
            strip.windowChip.onClick();
            juce::Component::SafePointer<juce::Component> menu = ov::ui::test::findMenuWindow();
            EXPECT_NE (menu, nullptr) << "no menu opened";
            if (menu == nullptr)
                return true;
            ov::testing::pumpUntil ([&] { return menu == nullptr || menu->isShowing(); });
            if (menu == nullptr)
                return false;
            ov::ui::test::writeScreenshot (ov::ui::test::grabWindow (e, menu->getScreenBounds()),
                                           "transient-editor-window-menu");
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey)); // chooses 50 ms
            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        });
    ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; });
    settledFace (e);
    f.tick();
    if (stayed)
    {
        EXPECT_EQ (staleAroundTheChips (e, "transient-chips-after-window-menu"), 0);
    }
}
