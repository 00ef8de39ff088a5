// The preset bar, its menu, the save-as dialog and the delete confirmation in a real window, and
// where the keyboard goes after a click. Screenshots are left in build/screenshots/.

#include "PresetBarTestSupport.h"

#include <ov_test_files.h>

namespace
{
using namespace ovc::testing;
namespace ids = ovc::ids;

/** A left click through the window, as the window system delivers it. */
void realClick (juce::Component& c)
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = peer->globalToLocal (c.getScreenBounds().getCentre().toFloat());
    // Far apart in time, so no two clicks make a double-click.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time += 1000);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                            juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time += 50);
    deliverMessages();
}

/** The open JUCE message box, waited for (the bound is one only a hang reaches). */
juce::AlertWindow* openAlert()
{
    juce::AlertWindow* alert = nullptr;
    ov::testing::pumpUntil (
        [&]
        {
            alert = dynamic_cast<juce::AlertWindow*> (
                juce::ModalComponentManager::getInstance()->getModalComponent (0));
            return alert != nullptr && alert->isShowing();
        });
    return alert;
}

juce::TextButton* buttonCalled (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child);
            b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

//==============================================================================
TEST (CompressorEditorFocus, AfterAnyButtonClickTheEditorHasTheKeyboard)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    const bool neon = e.prefs->neon;
    e.grabKeyboardFocus();
    ASSERT_TRUE (e.hasKeyboardFocus (false));

    // In an order that opens each pop-up before its own buttons are clicked.
    juce::Button* buttons[] = {
        &e.characterButtons[2],
        &e.characterButtons[0],
        &e.qualityButtons[1],
        &e.qualityButtons[0],
        &e.renderUltraButton,
        &e.renderUltraButton,
        &e.detectorButton,
        &e.hpfOnButton,
        &e.hpfOnButton,
        &e.detectorCloseButton,
        &e.ioButton,
        &e.ioCloseButton,
        &e.header.settingsButton,
        &e.neonToggle,
        &e.neonToggle,
        &e.settingsCloseButton,
        e.nextPresetButton,
        e.prevPresetButton,
        &e.autoReleaseButton,
        &e.autoReleaseButton,
        &e.autoThresholdButton,
        &e.autoThresholdButton,
        &e.header.bypassButton,
        &e.header.bypassButton,
    };
    int n = 0;
    for (auto* b : buttons)
    {
        ASSERT_TRUE (b->isShowing()) << n;
        // Every other time another button holds the keyboard (as after Tab): the click takes it
        // back to the editor. (Not the clicked one: losing the focus makes a JUCE button ask the
        // window system whether the real pointer is still over it, and here it is not.)
        if (++n % 2 == 0)
        {
            juce::Button& other =
                b == &e.ioButton ? (juce::Button&) e.renderUltraButton : e.ioButton;
            other.grabKeyboardFocus();
            ASSERT_TRUE (other.hasKeyboardFocus (false)) << n;
        }
        realClick (*b);
        EXPECT_TRUE (e.hasKeyboardFocus (false))
            << n << " " << b->getButtonText() << ": focus on "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? juce::Component::getCurrentlyFocusedComponent()->getName()
                    : juce::String ("nothing"));
    }
    EXPECT_EQ (e.openPopup, Editor::noPopup);
    EXPECT_EQ (f.processor->quality.load(), 0);
    EXPECT_EQ (f.currentId(), "F:29"); // next from nothing, then previous from the first
    e.prefs->setNeon (neon);
}

//==============================================================================
TEST (CompressorEditorBarScreen, PresetMenuSaveAsAndDeleteInRealWindows)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    e.showMessageBox = f.realMessageBoxes;
    f.writePreset ("Bass DI", {});
    f.writePreset ("Vocal Ride", {});
    f.loadFactory (8);
    ASSERT_TRUE (f.show());
    e.grabKeyboardFocus();
    const auto& p = ov::ui::defaultPalette();

    // The menu drops from the name button, in the editor's look-and-feel; its first item is
    // Save... When it never stays open, the rest goes on from the item it would have returned.
    juce::Component::SafePointer<juce::Component> menu;
    const bool chosen = ov::testing::withMenu (
        e, "the preset menu",
        [&]
        {
            e.showPresetMenu();
            menu = ov::ui::test::findMenuWindow();
            EXPECT_NE (menu, nullptr) << "no menu opened";
            if (menu == nullptr)
                return true;
            const auto menuArea = menu->getScreenBounds();
            ov::testing::pumpMessages (300);
            if (menu == nullptr)
                return false;
            ov::testing::saveScreenshot (ov::ui::test::grabWindow (e, menuArea),
                                         "compressor-preset-menu");
            EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
            const auto nameArea = e.presetNameButton->getScreenBounds();
            EXPECT_GE (menuArea.getY(), nameArea.getBottom() - 1);
            EXPECT_LT (menuArea.getX(), nameArea.getRight());
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        });
    if (!chosen)
        e.handlePresetMenuResult (Editor::saveItemId, {});
    // The dialog opens with the suggestion selected in the field.
    ov::testing::pumpUntil ([&] { return e.saveAsDialog.isVisible(); });
    auto& d = e.saveAsDialog;
    ASSERT_TRUE (d.isVisible());
    EXPECT_TRUE (d.nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (d.nameEditor.getHighlightedRegion(),
               juce::Range<int> (0, d.nameEditor.getText().length()));

    // A refused name shows its error in red under the field.
    d.nameEditor.setText ("Bass/DI", false);
    d.submit();
    d.repaint();
    // Waits for the error to reach the screen (a loaded machine can take a while to paint).
    juce::Image shot;
    juce::Rectangle<int> card;
    int redPixels = 0;
    ov::testing::pumpUntil (
        [&]
        {
            shot = ov::ui::test::grabWindow (e);
            if (!shot.isValid())
                return false;
            card = d.cardBounds().translated (0, shot.getHeight() - e.getHeight());
            const juce::Rectangle<int> errorRow (card.getX() + 20, card.getY() + 78,
                                                 card.getWidth() - 40, 18);
            redPixels = ov::ui::test::countPixels (shot, errorRow,
                                                   [&] (juce::Colour c)
                                                   { return ov::ui::test::near (c, p.red38, 60); });
            return redPixels > 20;
        });
    ov::testing::saveScreenshot (shot, "compressor-save-as-dialog");
    EXPECT_GT (redPixels, 20);
    EXPECT_TRUE (
        ov::ui::test::near (shot.getPixelAt (card.getX() + 12, card.getY() + 100), p.well, 2));

    // Saved under a name, then deleted through JUCE's own message box.
    d.nameEditor.setText ("Kick In", false);
    d.submit();
    ASSERT_FALSE (d.isVisible());
    ASSERT_EQ (f.currentId(), "U:Kick In");
    e.confirmDeletePreset();
    juce::Component::SafePointer<juce::AlertWindow> alert (openAlert());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset");
    const auto alertArea = alert->getScreenBounds();
    ov::testing::pumpMessages (300);
    ov::testing::saveScreenshot (ov::ui::test::grabWindow (e, alertArea),
                                 "compressor-delete-preset");
    ASSERT_NE (alert, nullptr) << "the box closed by itself";
    auto* deleteButton = buttonCalled (*alert, "Delete");
    ASSERT_NE (deleteButton, nullptr);
    EXPECT_NE (buttonCalled (*alert, "Cancel"), nullptr);
    deleteButton->triggerClick();
    ov::testing::pumpUntil ([&] { return !fs::exists (f.fileOf ("Kick In")); });
    EXPECT_FALSE (fs::exists (f.fileOf ("Kick In")));
    if (ov::testing::freedesktopTrash)
    {
        EXPECT_TRUE (fs::exists (f.trashFiles / "Kick In.ovpreset"));
    }
    EXPECT_EQ (f.presetLabel(), "PRESETS");
}

//==============================================================================
TEST (CompressorEditorControls, QualityCaptionTurnsAmberWhileLocked)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.setVisible (true);
    const auto& p = ov::ui::defaultPalette();
    auto amberInCaption = [&]
    {
        const auto shot = ov::ui::test::snapshot (e);
        return ov::ui::test::countPixels (shot, e.qualityCaption,
                                          [&] (juce::Colour c)
                                          { return ov::ui::test::near (c, p.amber, 40); });
    };
    EXPECT_EQ (amberInCaption(), 0);
    f.processor->transportActive = true;
    f.tick();
    EXPECT_GT (amberInCaption(), 20);
    f.processor->transportActive = false;
    f.tick();
    EXPECT_EQ (amberInCaption(), 0);
}
} // namespace

// A chip's glow reaches past the chip, where only the editor paints: lit from the host (the
// chip repaints itself first), it shows from the editor's next tick.
TEST (CompressorEditorOnScreen, ChipGlowShowsFromTheNextTick)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "needs a display";
    PresetFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    ov::ui::test::ScopedGlow glow (true);
    e.repaint();
    ov::ui::test::settledOnScreen (e);
    const auto around = e.detectorButton.getBounds().expanded (24);
    for (float on : {1.0f, 0.0f})
    {
        f.set (ids::hpfOn, on);
        ov::ui::test::settledOnScreen (e);
        f.tick();
        EXPECT_EQ (ov::ui::test::staleOnScreen (e, around,
                                                on > 0.5f ? "compressor-screen-detector-lit"
                                                          : "compressor-screen-detector-unlit"),
                   0)
            << "DETECTOR " << (on > 0.5f ? "lit" : "unlit");
    }
}
