// Real windows: the face for each character with neon on and off, the quality menu, the I/O
// popup and the panels, for a person to look at; the keys that open the quality menu; closing
// the window while a menu is open; the harmonics card under a real pointer and the display card.

#include "EditorTestSupport.h"

#include "editor/CurveModel.h"

#include <ov_test_kept_picture.h>
#include <ov_test_pictures.h>

#include <cmath>
#include <functional>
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

// A grab of a screen area once two in a row agree: the last repaint has reached the screen.
juce::Image grabWhenStill (const std::function<juce::Rectangle<int>()>& area)
{
    juce::Image previous, shot;
    ov::testing::pumpUntil (
        [&]
        {
            ov::testing::pumpMessages (60);
            previous = shot;
            shot = ov::testing::grabScreen (area());
            return previous.isValid() && ov::ui::test::identical (previous, shot);
        });
    return shot;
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
    auto settled = [&]
    {
        return grabWhenStill (
            [&]
            {
                auto area = ov::testing::shownArea (e);
                area.setTop (std::max (0, area.getY() - 28)); // the title bar
                return area;
            });
    };
    auto shoot = [&] (const juce::String& name) { ov::testing::saveScreenshot (settled(), name); };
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
    juce::Component::SafePointer<juce::Component> menu;
    ov::testing::withMenu (e, "the quality menu",
                           [&]
                           {
                               e.qualityMenu.showMenu();
                               menu = menuInside (e);
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu == nullptr)
                                   return true;
                               EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
                               EXPECT_GE (menu->getWidth(), e.qualityMenu.getWidth());
                               const auto shot = settled();
                               if (menu == nullptr)
                                   return false;
                               ov::testing::saveScreenshot (shot, "saturator-screen-quality-menu");
                               return true;
                           });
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

    // Nothing runs between opening and the look, so the menu cannot close first.
    ov::testing::withMenu (e, "the preset menu",
                           [&]
                           {
                               e.presetHeader.showPresetMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu != nullptr)
                               {
                                   EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
                               }
                               return true;
                           });
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpMessages (50);

    // Closed with the quality menu still open.
    e.qualityMenu.showMenu();
    ASSERT_TRUE (ov::testing::pumpUntil ([&] { return menuInside (e) != nullptr; }));
    p.releaseResources();
    f.reset();
    EXPECT_TRUE (ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; }));
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

// The harmonics card under a real pointer resting on a chip, and the display card for a few
// characters while a tone plays.
TEST (SaturatorEditorOnScreen, HarmonicsCardAndDisplay)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    f.prepare (48000.0);
    double phase = 0.0;
    auto run = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            play (f.processor, 3, phase);
            f.tick();
        }
    };
    auto shoot = [&] (juce::Rectangle<int> local, const juce::String& name)
    {
        ov::testing::saveScreenshot (
            grabWhenStill ([&] { return local + ov::testing::shownArea (e).getPosition(); }), name);
    };

    struct Look
    {
        int character, flavour;
        float drive;
        const char* name;
    };
    for (const auto& l : {Look{0, 2, 9.0f, "modern-hot"}, Look{1, 2, 12.0f, "tube-hot"},
                          Look{2, 3, 6.0f, "transistor-broken"}, Look{4, 2, 8.0f, "tape-hot"}})
    {
        f.set (ids::character, (float) l.character);
        f.set (ids::flavor, (float) l.flavour);
        f.set (ids::drive, l.drive);
        run (40);
        EXPECT_EQ (e.display.character, l.character);
        shoot (e.display.getBounds(), juce::String ("saturator-display-") + l.name);
    }

    // The pointer on TUBE: the card shows Tube at the current flavour and drive, above the chip.
    auto& tubeChip = e.characterButtons[1];
    // The pointer moves there on the screen and the window hears of it, as from the system.
    auto pointAt = [&] (juce::Point<int> local)
    {
        juce::Desktop::setMousePosition (e.localPointToGlobal (local));
        e.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                       local.toFloat(), {}, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    };
    pointAt (tubeChip.getBounds().getCentre());
    ASSERT_TRUE (ov::testing::pumpUntil (
        [&]
        {
            f.tick();
            return e.fingerprint.isVisible();
        }));
    EXPECT_EQ (e.fingerprint.character, 1);
    EXPECT_EQ (e.fingerprint.flavour, 2);
    EXPECT_EQ (e.fingerprint.harmonicsDb, ovsat::computeHarmonics (1, 2, 8.0f));
    EXPECT_EQ (e.fingerprint.getBounds(),
               Editor::fingerprintBounds (e.getLocalBounds(), tubeChip.getBounds()));
    // Just behind the I/O popup, so an open popup stays on top of it.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.fingerprint) + 1,
               e.getIndexOfChildComponent (&e.ioPopup));
    shoot (e.fingerprint.getBounds().getUnion (tubeChip.getBounds()).expanded (8),
           "saturator-harmonics-card");

    // The drive moves while it rests there: the card follows.
    f.set (ids::drive, 20.0f);
    f.tick();
    EXPECT_EQ (e.fingerprint.harmonicsDb, ovsat::computeHarmonics (1, 2, 20.0f));

    pointAt ({470, 500});
    EXPECT_TRUE (ov::testing::pumpUntil (
        [&]
        {
            f.tick();
            return !e.fingerprint.isVisible();
        }));
}

// With neon on, after a second of a fixed signal through Tube at +9 dB, the editor draws what the
// code before its refresh was made cheaper drew (a half-size reference picture, committed).
TEST (SaturatorEditorPicture, NeonPictureIsTheReferencePicture)
{
    OrvaneSaturatorProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    for (auto [id, v] : {std::pair{ids::character, 1.0f}, {ids::drive, 9.0f}})
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    ASSERT_TRUE (ov::ui::glowEnabled); // no appearance file: neon on
    ov::testing::playAndTick (processor, *editor, 1.0);

    const auto d = ov::testing::comparePicture (
        ov::ui::test::snapshot (*editor),
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/pictures"), "saturator_neon",
        juce::File (OV_BUILD_DIR).getChildFile ("screenshots"), 8);
    EXPECT_TRUE (d.haveReference);
    EXPECT_EQ (d.pixelsOver, 0) << "largest difference " << d.largest << " in "
                                << d.where.toString();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}

// Notes of the controls in the window's lower part open above the pointer and stay up: QUALITY
// with its "Runs at" line, I/O, and MIX pointed at in its lower half.
TEST (SaturatorEditorOnScreen, HoverNotesAboveThePointerStayUp)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    e.hoverNotes.setMillisecondsBeforeTipAppears (0);
    ov::testing::focusWindow (e);
    const auto mixLow =
        juce::Point<int> (e.mixKnob.slider.getWidth() / 2, e.mixKnob.slider.getHeight() - 4);
    struct Spot
    {
        juce::Component* control;
        juce::Point<int> at;
        const char* what;
    };
    const Spot spots[] = {{&e.qualityMenu, e.qualityMenu.getLocalBounds().getCentre(), "QUALITY"},
                          {&e.ioButton, e.ioButton.getLocalBounds().getCentre(), "I/O"},
                          {&e.mixKnob.slider, mixLow, "MIX, lower half"}};
    for (const auto& s : spots)
    {
        const auto tip = ov::testing::hoverUntilTipShows (e.hoverNotes, *s.control, s.at,
                                                          juce::Colour (0xfff2eee2));
        EXPECT_TRUE (tip.isValid()) << s.what << ": the note did not stay up";
        EXPECT_TRUE (e.lookAndFeel.tipPointer.above) << s.what;
        if (s.control == &e.qualityMenu)
            ov::testing::saveScreenshot (ov::testing::grabWindow (e),
                                         "saturator-screen-hover-note");
    }
    ov::testing::parkPointer();
}

// In a real window whose editor refreshed itself for a second of a swelling tone through Tube
// (its own timer, the window system's repaints), the screen shows what the editor paints whole:
// an area a repaint missed, or one the window system left unpainted, stays stale there.
TEST (SaturatorEditorOnScreen, WindowShowsTheEditorPaintedWhole)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    f.prepare (48000.0);
    f.set (ids::character, 1.0f);
    f.set (ids::drive, 9.0f);
    ov::testing::parkPointer();
    double phase = 0.0;
    e.startTimerHz (30);
    for (int t = 0; t < 1000; t += 10)
    {
        play (f.processor, 1, phase);
        ov::testing::pumpMessages (10);
    }
    e.stopTimer();
    // A region painted at its own origin can put an antialiased edge a fraction of a pixel off
    // (ten levels at most, on a few pixels); what a missed repaint leaves differs far more.
    EXPECT_EQ (ov::testing::pixelsStaleOnScreen (e, ov::ui::test::snapshot (e), 16, "saturator"), 0);
    f.processor.releaseResources();
}
