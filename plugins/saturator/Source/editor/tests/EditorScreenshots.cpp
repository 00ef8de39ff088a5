// Real windows: the face for each character with neon on and off, the quality menu, the I/O
// popup and the panels, for a person to look at; the keys that open the quality menu; closing
// the window while a menu is open.

#include "EditorTestSupport.h"

#include <cmath>
#include <typeinfo>

namespace
{
namespace ids = ovsat::ids;

// The open popup menu inside a component (the quality menu opens inside the editor), or null.
juce::Component* menuInside (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (child->isVisible() && juce::String (typeid (*child).name()).contains ("MenuWindow"))
            return child;
    return nullptr;
}

// Runs the processor as a host would: a sine at -6 dBFS with slow swells, `blocks` of 512.
void play (OrvaneSaturatorProcessor& p, int blocks, double& phase)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double swell = 0.75 + 0.25 * std::sin (phase * 0.003);
            const float x = (float) (0.5 * swell * std::sin (phase));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
        }
        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST (SaturatorEditorOnScreen, ScreenshotsMenusAndTeardown)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    auto f = std::make_unique<EditorFixture>();
    auto& e = *f->editor;
    auto& p = f->processor;
    ASSERT_TRUE (f->show());
    const int assertionsBefore = ov::testing::juceAssertionCount();
    f->prepare (48000.0);
    double phase = 0.0;

    // A grab once two in a row agree: the last repaint has reached the screen.
    auto shoot = [&] (const juce::String& name)
    {
        juce::Image previous, shot;
        ov::testing::pumpUntil (
            [&]
            {
                ov::testing::pumpMessages (60);
                previous = shot;
                auto area = ov::testing::shownArea (e);
                area.setTop (std::max (0, area.getY() - 28)); // the title bar
                shot = ov::testing::grabScreen (area);
                return previous.isValid() && ov::ui::test::identical (previous, shot);
            });
        ov::testing::saveScreenshot (shot, name);
        return shot;
    };
    auto run = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            play (p, 3, phase);
            f->tick();
        }
    };

    const char* const names[] = {"modern", "tube", "transistor", "polynomial", "tape"};
    const float drives[] = {12.0f, 9.0f, 6.0f, 14.0f, 10.0f};
    for (int c = 0; c < 5; ++c)
    {
        f->set (ids::character, (float) c);
        f->set (ids::flavor, (float) (c % 4));
        f->set (ids::drive, drives[c]);
        run (40);
        shoot (juce::String ("saturator-screen-") + names[c]);
    }

    ov::ui::appearance::Prefs::getShared()->setNeon (false);
    run (2);
    shoot ("saturator-screen-tape-neon-off");
    ov::ui::appearance::Prefs::getShared()->setNeon (true);

    // The quality menu: its keys, the items below the minimum greyed, inside the editor.
    e.qualityMenu.grabKeyboardFocus();
    for (const auto& key :
         {juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress (juce::KeyPress::returnKey),
          juce::KeyPress (juce::KeyPress::downKey)})
    {
        EXPECT_TRUE (e.qualityMenu.keyPressed (key));
        EXPECT_TRUE (ov::testing::pumpUntil ([&] { return menuInside (e) != nullptr; }))
            << key.getTextDescription();
        juce::PopupMenu::dismissAllActiveMenus();
        ov::testing::pumpUntil ([&] { return menuInside (e) == nullptr; });
    }
    EXPECT_FALSE (e.qualityMenu.keyPressed (
        juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    e.qualityMenu.showMenu();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return menuInside (e) != nullptr; }));
    EXPECT_EQ (&menuInside (e)->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_GE (menuInside (e)->getWidth(), e.qualityMenu.getWidth());
    shoot ("saturator-screen-quality-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpUntil ([&] { return menuInside (e) == nullptr; });

    e.ioButton.onClick();
    run (1);
    shoot ("saturator-screen-io-popup");
    EXPECT_TRUE (e.ioPopup.hasKeyboardFocus (true)) << "the popup takes the keyboard";
    e.ioPopup.close();
    EXPECT_TRUE (e.ioButton.hasKeyboardFocus (false)) << "and gives it back to the chip";

    e.header.settingsButton.onClick();
    shoot ("saturator-screen-settings");
    e.header.settingsButton.onClick();
    e.header.helpButton.onClick();
    shoot ("saturator-screen-help");
    e.header.helpButton.onClick();

    e.presetHeader.showPresetMenu();
    auto* presetMenu = ov::ui::test::findMenuWindow();
    ASSERT_NE (presetMenu, nullptr);
    EXPECT_EQ (&presetMenu->getLookAndFeel(), &e.lookAndFeel);
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpMessages (50);

    // Closed with the quality menu still open.
    e.qualityMenu.showMenu();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return menuInside (e) != nullptr; }));
    p.releaseResources();
    f.reset();
    ov::testing::pumpMessages (100);
    EXPECT_EQ (ov::ui::test::findMenuWindow(), nullptr);
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}
