// The distortion's window: layout, the tick that feeds the displays, panels, the face with and
// without neon, teardown.

#include "EditorTestSupport.h"

#include <ov_test_files.h>

#include <ov_juce_test_main.h>

#include <cmath>

namespace
{
using namespace ovx;
using namespace ovx::testing;
using ov::ui::test::snapshot;
using R = juce::Rectangle<int>;

R boundsInEditor (DistortionEditor& e, juce::Component& c)
{
    return e.getLocalArea (&c, c.getLocalBounds());
}

int differingPixels (const juce::Image& a, const juce::Image& b, R area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

void setNeon (bool on)
{
    ov::ui::appearance::Prefs::getShared()->setNeon (on);
}

/** A stereo sine on an FFT bin centre, full scale, through the processor in host blocks. */
void play (DistortionProcessor& p, int samples, float amplitude)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    static int phase = 0;
    for (int done = 0; done < samples; done += 512)
    {
        for (int i = 0; i < 512; ++i, ++phase)
        {
            const float v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi *
                                                          100.0 * phase / 4096.0);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        p.processBlock (block, midi);
    }
}
} // namespace

//==============================================================================
TEST (DistortionEditor, LayoutAt940x620)
{
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_EQ (e.getBounds(), R (0, 0, 940, 620));
    EXPECT_FALSE (e.isResizable());
    for (auto* child : e.getChildren())
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr) << "no corner handle";

    std::vector<std::tuple<juce::String, R, R>> rects = {
        {"footer", e.footer, {0, 588, 940, 32}},
        {"footerContent", e.footerContent, {10, 590, 920, 28}},
        {"headerArea", e.headerArea, {16, 14, 908, 40}},
        {"modeRow", e.modeRow, {16, 66, 908, 30}},
        {"knobRow", e.knobRow, {16, 464, 908, 112}},
        {"header", e.header.getBounds(), {16, 14, 908, 40}},
        {"clipping curve", e.clippingCurve.getBounds(), {16, 108, 270, 344}},
        {"tone response", e.toneResponse.getBounds(), {298, 108, 536, 344}},
        {"output meter", e.outMeter.getBounds(), {846, 108, 78, 344}},
        {"I/O button", e.ioButton.getBounds(), {860, 591, 70, 26}},
        {"I/O popup", e.ioPopup.getBounds(), {682, 316, 248, 264}},
        {"settings panel", e.settingsPanel.getBounds(), {0, 0, 940, 620}},
        {"help panel", e.helpPanel.getBounds(), {0, 0, 940, 620}},
    };
    for (int i = 0; i < 4; ++i)
        rects.push_back ({"pill " + juce::String (i), e.modePills[(size_t) i]->getBounds(),
                          {88 + 114 * i, 66, 104, 30}});
    ASSERT_EQ (e.knobs.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        auto& k = *e.knobs[(size_t) i];
        const auto name = juce::String (knobSpecs()[(size_t) i].label);
        rects.push_back ({name, k.getBounds(), {46 + 169 * i, 452, 169, 124}});
        rects.push_back ({name + " dial", k.slider.getBounds(), {36, -2, 96, 96}});
        rects.push_back ({name + " name", k.nameLabel.getBounds(), {0, 84, 169, 16}});
        rects.push_back ({name + " value", k.valueLabel.getBounds(), {39, 102, 90, 22}});
    }
    for (const auto& [name, got, want] : rects)
        EXPECT_EQ (got, want) << name << " is " << got.toString() << ", not " << want.toString();

    // The undo buttons sit in the header's side slot, the preset box in its centre slot.
    EXPECT_EQ (e.header.getSideComponent(), &e.undoButtons);
    EXPECT_EQ (e.undoButtons.getWidth(), 74);
    EXPECT_EQ (e.header.getPresetBox(), &e.presetHeader);
    EXPECT_GE (boundsInEditor (e, e.presetHeader).getX(), 16 + 190) << "clear of the title";

    // Overlays lie above everything else, hidden; only the hover-note window, always on top, is
    // above them.
    juce::Array<juce::Component*> children;
    for (auto* child : e.getChildren())
        if (child != &e.hoverNotes)
            children.add (child);
    EXPECT_TRUE (e.hoverNotes.isAlwaysOnTop());
    const int n = children.size();
    EXPECT_EQ (children[n - 1], &e.helpPanel);
    EXPECT_EQ (children[n - 2], &e.settingsPanel);
    EXPECT_EQ (children[n - 3], &e.ioPopup);
    EXPECT_FALSE (e.helpPanel.isVisible() || e.settingsPanel.isVisible() || e.ioPopup.isVisible());
}

//==============================================================================
// Each tick drains the display FIFO into the spectra and takes the output peak; a tick after a
// long pause counts half a second at most, and a clock that went backwards counts nothing.
TEST (DistortionEditor, TickFeedsTheDisplays)
{
    EditorFixture f;
    f.set (ids::mix, 0.0f); // the dry path: the output is the input, 96 samples late
    f.prepare (48000.0);
    play (f.processor, 8192, 1.0f);
    f.tick();
    auto& e = *f.editor;
    EXPECT_NEAR (e.toneResponse.inputSpectrum[100], 0.0f, 0.1f);
    EXPECT_NEAR (e.toneResponse.outputSpectrum[100], 0.0f, 0.1f);
    EXPECT_EQ (f.processor.outputPeak.load(), 0.0f) << "taken by the tick";
    EXPECT_NEAR (e.outMeter.level, 0.0f, 0.05f);
    float samples[8];
    EXPECT_EQ (f.processor.readDisplaySamples (samples, samples, 8), 0) << "the FIFO is drained";

    // No audio: a peak of 0 every tick.
    e.lastTickSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001 - 100.0;
    f.tick();
    EXPECT_NEAR (e.outMeter.level, -10.0f, 0.05f) << "100 s count as 0.5 s";

    e.lastTickSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001 + 100.0;
    f.tick();
    EXPECT_NEAR (e.outMeter.level, -10.0f, 1e-4f) << "a clock going backwards counts 0";
}

// Parameters moved by a host or a preset reach the pills and the displays from the next tick.
TEST (DistortionEditor, RefreshFollowsTheParameters)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        int mode;
        float gain, tone, lowCut;
    } steps[] = {{0, 100.0f / 3.0f, 50.0f, 80.0f}, {2, 80.0f, 10.0f, 150.0f}, {3, 0.0f, 100.0f, 200.0f}};
    for (const auto& s : steps)
    {
        f.set (ids::mode, (float) s.mode);
        f.set (ids::gain, s.gain);
        f.set (ids::tone, s.tone);
        f.set (ids::lowCut, s.lowCut);
        f.tick();
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (e.modePills[(size_t) i]->getToggleState(), i == s.mode);
            EXPECT_EQ (e.pillLit[(size_t) i], i == s.mode);
        }
        EXPECT_EQ (e.lastMode, s.mode);
        EXPECT_EQ (e.clippingCurve.mode, s.mode);
        EXPECT_DOUBLE_EQ (e.clippingCurve.gainDb, driveDbForGain (s.mode, s.gain * 0.01));
        EXPECT_EQ (e.toneResponse.mode, s.mode);
        EXPECT_DOUBLE_EQ (e.toneResponse.tone, s.tone * 0.01);
        EXPECT_DOUBLE_EQ (e.toneResponse.lowCutHz, s.lowCut);
        EXPECT_EQ (e.outMeter.mode, s.mode) << "the meter takes the mode of the last refresh";
    }
}

//==============================================================================
// At most one of the settings panel, the help panel and the I/O popup is open.
TEST (DistortionEditor, PanelsExcludeEachOther)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& settings = e.header.settingsButton;
    auto& help = e.header.helpButton;
    const auto open = [&]
    {
        return std::tuple (e.settingsPanel.isVisible(), e.helpPanel.isVisible(), e.ioPopup.isVisible(),
                           settings.getToggleState(), help.getToggleState(), e.ioButton.getToggleState());
    };
    using S = std::tuple<bool, bool, bool, bool, bool, bool>;

    e.ioButton.onClick();
    EXPECT_EQ (open(), S (false, false, true, false, false, true));
    settings.onClick();
    EXPECT_EQ (open(), S (true, false, false, true, false, false));
    help.onClick();
    EXPECT_EQ (open(), S (false, true, false, false, true, false));
    settings.onClick();
    EXPECT_EQ (open(), S (true, false, false, true, false, false));
    settings.onClick();
    EXPECT_EQ (open(), S (false, false, false, false, false, false));
    e.ioButton.onClick();
    help.onClick();
    EXPECT_EQ (open(), S (false, true, false, false, true, false)) << "help closes the popup too";
    help.onClick();
    EXPECT_EQ (open(), S (false, false, false, false, false, false));

    // The popup's own close button turns the I/O button off; its hover text is "Close".
    e.ioButton.onClick();
    e.ioPopup.closeButton.onClick();
    EXPECT_EQ (open(), S (false, false, false, false, false, false));
    EXPECT_EQ (e.ioPopup.closeButton.getTooltip(), "Close");
}

// The drop shadow lies around the open popup and goes with it.
TEST (DistortionEditor, PopupShadow)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto closed = snapshot (e);
    e.setIoPopupOpen (true);
    const auto opened = snapshot (e);
    const auto popup = e.ioPopup.getBounds();
    const R below (popup.getX() - 10, popup.getBottom(), popup.getWidth() + 20, 8);
    EXPECT_GT (differingPixels (closed, opened, below), 200);
    e.setIoPopupOpen (false);
    EXPECT_EQ (differingPixels (closed, snapshot (e), e.getLocalBounds()), 0);
}

//==============================================================================
// With neon off the glow functions draw nothing: the displays and the lit pill lose their halo and
// the mark turns from the bright to the plain accent; the rest is unchanged.
TEST (DistortionEditor, FaceWithNeonOnAndOff)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto& p = ov::ui::defaultPalette();
    setNeon (true);
    const auto on = snapshot (e);
    setNeon (false);
    EXPECT_FALSE (e.neonToggle->getToggleState());
    EXPECT_EQ (e.neonToggle->getButtonText(), "OFF");
    const auto off = snapshot (e);

    // Between the clipping curve and the tone response, and around the lit pill.
    const R gap (287, 200, 10, 100);
    EXPECT_GT (differingPixels (on, off, gap), 100);
    for (int y = gap.getY(); y < gap.getBottom(); ++y)
        for (int x = gap.getX(); x < gap.getRight(); ++x)
            ASSERT_EQ (off.getPixelAt (x, y), p.entry (0)) << x << " " << y;
    const auto pill = e.modePills[0]->getBounds();
    EXPECT_GT (differingPixels (on, off, pill.expanded (8).withHeight (7)), 50);

    // The mark's horizontal stroke: (x + 14 ... x + 24, y0 + 5) with x = 16 and y0 = 21.
    EXPECT_TRUE (ov::ui::test::near (on.getPixelAt (36, 26), p.entry (14), 12));
    EXPECT_TRUE (ov::ui::test::near (off.getPixelAt (36, 26), p.entry (13), 12));

    // The footer and the inside of the displays look the same.
    for (const R& area : {e.footer, e.toneResponse.getBounds().reduced (20),
                          e.clippingCurve.getBounds().reduced (20)})
        EXPECT_EQ (differingPixels (on, off, area), 0) << area.toString();

    ov::ui::test::writeScreenshot (on, "distortion-editor-neon-on");
    ov::ui::test::writeScreenshot (off, "distortion-editor-neon-off");
    setNeon (true);
}

// The settings toggle writes the shared preference; when the file cannot be written it still
// switches the glow and its hover text says the choice was not saved.
TEST (DistortionEditor, NeonToggleAndAFailedSave)
{
    EditorFixture f;
    auto& toggle = *f.editor->neonToggle;
    const auto file = ov::ui::appearance::Prefs::appearanceFile();
    const juce::String saved ("Turns the decorative glow on or off, for every Orvane plug-in for "
                              "your user account on this computer.");
    EXPECT_EQ (toggle.getTooltip(), saved);

    toggle.setToggleState (false, juce::sendNotificationSync); // a click
    EXPECT_FALSE (ov::ui::appearance::Prefs::getShared()->neon);
    EXPECT_FALSE (ov::ui::glowEnabled);

    // Something in the way makes the write fail.
    const juce::File blocked (
        ov::testing::blockWritesTo (file.getFullPathName().toWideCharPointer()).wstring().c_str());
    ASSERT_NE (blocked, juce::File());
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (ov::ui::glowEnabled);
    EXPECT_EQ (toggle.getButtonText(), "ON");
    EXPECT_EQ (toggle.getTooltip(),
               "This choice could not be saved. It applies until you close the plug-in.");
    blocked.deleteRecursively();
    setNeon (true); // writes again
    EXPECT_EQ (toggle.getTooltip(), saved);
}

//==============================================================================
// Closing the window mid-drag ends the knob's gesture: the host sees the end and the undo
// history records the drag. The teardown logs no JUCE assertion (the test main fails on one).
TEST (DistortionEditor, ClosingMidDragEndsTheGesture)
{
    EditorFixture f;
    ov::ui::test::GestureLog log;
    f.processor.addListener (&log);
    auto& dial = f.knob (ids::gain).slider;
    const float start = f.get (ids::gain);

    dial.mouseDown (ov::ui::test::mouseEvent (dial, 48.0f, 60.0f));
    dial.mouseDrag (ov::ui::test::mouseEvent (dial, 48.0f, 10.0f));
    ASSERT_NE (f.get (ids::gain), start);
    ASSERT_FALSE (f.processor.undoHistory.nothingOpen());
    const float dragged = f.get (ids::gain);
    f.editor.reset();

    EXPECT_EQ (log.events.front(), "b");
    EXPECT_EQ (log.events.back(), "e");
    EXPECT_TRUE (f.processor.undoHistory.nothingOpen());
    ASSERT_EQ (f.processor.undoHistory.undoStack.size(), 1u);
    EXPECT_EQ (f.processor.undoHistory.undoStack.back().changes[0].after, dragged);
    f.processor.removeListener (&log);

    // A new window undoes it with its own buttons.
    f.open();
    ASSERT_TRUE (f.editor->undoButtons.undoButton.isEnabled());
    f.editor->undoButtons.undoButton.onClick();
    EXPECT_EQ (f.get (ids::gain), start);
}

//==============================================================================
// Real windows: the face, the popup, the panels and menus for a person to look at, keyboard
// focus for the popup, and closing the window while a menu is open.
TEST (DistortionEditorOnScreen, ScreenshotsAndTeardown)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    auto f = std::make_unique<EditorFixture>();
    f->prepare (48000.0);
    f->set (ids::mode, 1.0f);
    f->set (ids::gain, 60.0f);
    ASSERT_TRUE (f->show());
    auto& e = *f->editor;
    const int assertionsBefore = ov::testing::juceAssertionCount();

    for (int i = 0; i < 12; ++i)
    {
        play (f->processor, 2048, 0.5f);
        f->tick();
    }
    auto shoot = [&] (const char* name)
    {
        const auto shot = ov::testing::grabWindowWhenSettled (*f->editor);
        EXPECT_TRUE (shot.isValid()) << name;
        ov::ui::test::writeScreenshot (shot, name);
    };
    // The grab waits for the screen, so the menu can close meanwhile: written only while it is
    // open.
    juce::Component::SafePointer<juce::Component> menu;
    auto shootMenu = [&] (const char* name)
    {
        const auto shot = ov::testing::grabWindowWhenSettled (*f->editor, menu->getScreenBounds());
        if (menu == nullptr)
            return false;
        EXPECT_TRUE (shot.isValid()) << name;
        ov::ui::test::writeScreenshot (shot, name);
        return true;
    };
    shoot ("distortion-screen-red");

    e.ioButton.onClick();
    shoot ("distortion-screen-io-popup");
    EXPECT_TRUE (e.ioPopup.hasKeyboardFocus (true)) << "the popup takes the keyboard";
    e.ioPopup.close();
    EXPECT_TRUE (e.ioButton.hasKeyboardFocus (false)) << "and gives it back to the button";

    e.header.settingsButton.onClick();
    shoot ("distortion-screen-settings");
    ov::testing::withMenu (e, "the quality menu",
                           [&]
                           {
                               e.qualityButton->showMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu == nullptr)
                                   return true;
                               EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
                               return shootMenu ("distortion-screen-quality-menu");
                           });
    juce::PopupMenu::dismissAllActiveMenus();
    ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; });
    e.header.settingsButton.onClick();

    e.header.helpButton.onClick();
    shoot ("distortion-screen-help");
    e.header.helpButton.onClick();

    // Left open for the teardown below; when it never stays open, the teardown runs without it.
    ov::testing::withMenu (e, "the preset menu",
                           [&]
                           {
                               e.presetHeader.showPresetMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               return menu == nullptr ||
                                      shootMenu ("distortion-screen-preset-menu");
                           });

    // Closed with the menu still open.
    f.reset();
    EXPECT_TRUE (ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; }));
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

// Notes of the controls in the window's lower part open above the pointer and stay up.
TEST (DistortionEditorOnScreen, HoverNotesAboveThePointerStayUp)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    e.hoverNotes.setMillisecondsBeforeTipAppears (0);
    ov::testing::focusWindow (e);
    // Knob order: GAIN, TONE, LEVEL, LOW CUT, MIX.
    const std::pair<juce::Component*, const char*> spots[] = {
        {&e.knobs[1]->slider, "TONE"},           {&e.knobs[2]->slider, "LEVEL"},
        {&e.knobs[3]->slider, "LOW CUT"},        {&e.knobs[4]->slider, "MIX"},
        {&e.knobs[0]->valueLabel, "GAIN value"}, {&e.ioButton, "I/O"}};
    for (auto [control, what] : spots)
    {
        const auto tip = ov::testing::hoverUntilTipShows (e.hoverNotes, *control,
                                                          control->getLocalBounds().getCentre(),
                                                          juce::Colour (0xfff2eee2));
        EXPECT_TRUE (tip.isValid()) << what << ": the note did not stay up";
        EXPECT_TRUE (e.lookAndFeel.tipPointer.above) << what;
        if (control == &e.knobs[1]->slider)
            ov::ui::test::writeScreenshot (ov::testing::grabWindow (e),
                                           "distortion-screen-hover-note");
    }
    ov::testing::parkPointer();
}
