// The drum gate's window: layout, wiring to the processor, keys and clicks, the face.

#include "EditorTestSupport.h"

#include <ov_test_files.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
using ov::ui::test::countPixels;
using ov::ui::test::mouseEvent;
using ov::ui::test::snapshot;
using R = juce::Rectangle<int>;

const juce::String minusInfinityDb = utf8 ("\xe2\x88\x92\xe2\x88\x9e dB");

R boundsInEditor (Editor& e, juce::Component& c)
{
    return e.getLocalArea (&c, c.getLocalBounds());
}

juce::AudioProcessorParameter& parameter (EditorFixture& f, const char* id)
{
    return *f.gate.parameters.getParameter (id);
}

// Pixels that differ between two images inside an area.
int differingPixels (const juce::Image& a, const juce::Image& b, R area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

// The ring just outside a component, where its glow shows.
int glowRingDifference (const juce::Image& a, const juce::Image& b, R bounds)
{
    int n = 0;
    for (const auto& side :
         {R (bounds.getX() - 8, bounds.getY() - 8, bounds.getWidth() + 16, 6),
          R (bounds.getX() - 8, bounds.getBottom() + 2, bounds.getWidth() + 16, 6)})
        n += differingPixels (a, b, side);
    return n;
}

// Points of the neon outline 1 px outside the detector panel and the FLOOR card, where the face
// is the background without neon.
std::vector<juce::Point<int>> cardOutlineSpots (const Editor& e)
{
    std::vector<juce::Point<int>> spots;
    for (const auto& card : {e.detectorArea, e.floorCard})
        spots.insert (spots.end(), {{card.getCentreX(), card.getY() - 1},
                                    {card.getX() - 1, card.getCentreY()},
                                    {card.getCentreX(), card.getBottom()}});
    return spots;
}

void setNeon (bool on)
{
    ov::ui::appearance::Prefs::getShared()->setNeon (on);
}
} // namespace

//==============================================================================
TEST (DrumGateEditor, LayoutAt940x620)
{
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_EQ (e.getBounds(), R (0, 0, 940, 620));
    EXPECT_FALSE (e.isResizable());

    const std::tuple<const char*, R, R> rects[] = {
        {"footerArea", e.footerArea, {0, 588, 940, 32}},
        {"footerInner", e.footerInner, {10, 590, 920, 28}},
        {"headerArea", e.headerArea, {20, 20, 900, 44}},
        {"statePill", e.statePill, {164, 27, 80, 30}},
        {"detectorArea", e.detectorArea, {20, 78, 624, 314}},
        {"gateCard", e.gateCard, {658, 78, 262, 314}},
        {"timeCard", e.timeCard, {20, 406, 532, 170}},
        {"floorCard", e.floorCard, {566, 406, 354, 170}},
        {"chipArea", e.chipArea, {688, 438, 108, 124}},

        {"header", e.header.getBounds(), {20, 20, 900, 44}},
        {"Auto Learn", e.autoLearnButton.getBounds(), {248, 27, 92, 30}},
        {"detector panel", e.detectorPanel.getBounds(), {20, 78, 624, 314}},
        {"threshold", e.thresholdKnob.getBounds(), {674, 153, 136, 186}},
        {"hysteresis", e.hysteresisKnob.getBounds(), {816, 207, 88, 132}},
        {"attack", e.attackKnob.getBounds(), {34, 438, 168, 124}},
        {"hold", e.holdKnob.getBounds(), {202, 438, 168, 124}},
        {"release", e.releaseKnob.getBounds(), {370, 438, 168, 124}},
        {"range", e.rangeKnob.getBounds(), {580, 438, 108, 124}},
        {"FULL MUTE", e.fullMuteButton.getBounds(), {698, 472, 88, 30}},
        {"level meter", e.levelMeter.getBounds(), {809, 438, 84, 124}},
        {"I/O button", e.ioButton.getBounds(), {860, 591, 70, 26}},
        {"I/O popup", e.ioPopup.getBounds(), {792, 316, 138, 264}},
        {"settings panel", e.settingsPanel.getBounds(), {0, 0, 940, 620}},
        {"help panel", e.helpPanel.getBounds(), {0, 0, 940, 620}},

        // Dials: a square of the knob size + 44, centred across, at the knob's top (the threshold
        // dial overhangs its knob by 12 px each side).
        {"threshold dial", boundsInEditor (e, e.thresholdKnob.slider), {662, 153, 160, 160}},
        {"hysteresis dial", boundsInEditor (e, e.hysteresisKnob.slider), {807, 207, 106, 106}},
        {"attack dial", boundsInEditor (e, e.attackKnob.slider), {69, 438, 98, 98}},
        {"hold dial", boundsInEditor (e, e.holdKnob.slider), {237, 438, 98, 98}},
        {"release dial", boundsInEditor (e, e.releaseKnob.slider), {405, 438, 98, 98}},
        {"range dial", boundsInEditor (e, e.rangeKnob.slider), {585, 438, 98, 98}},
        // Value field at the bottom, name just above it.
        {"threshold value", boundsInEditor (e, e.thresholdKnob.valueLabel), {697, 317, 90, 22}},
        {"threshold name", boundsInEditor (e, e.thresholdKnob.nameLabel), {674, 301, 136, 16}},
        {"range value", boundsInEditor (e, e.rangeKnob.valueLabel), {589, 540, 90, 22}},
        {"range name", boundsInEditor (e, e.rangeKnob.nameLabel), {580, 524, 108, 16}},
    };
    for (const auto& [name, got, want] : rects)
        EXPECT_EQ (got, want) << name << " is " << got.toString() << ", not " << want.toString();

    // The I/O popup ends 10 px above the footer's content; FULL MUTE is centred on the range dial.
    EXPECT_EQ (e.ioPopup.getBottom(), e.footerInner.getY() - 10);
    EXPECT_EQ (e.fullMuteButton.getBounds().getCentreY(),
               boundsInEditor (e, e.rangeKnob.slider).getCentreY());
}

//==============================================================================
// The I/O popup: the chip opens it; Escape or a click outside closes it. Escape is the
// editor's only while the popup is open, so a host still gets it otherwise.
TEST (DrumGateEditor, PopupClosesOnEscapeAndOutsideClicks)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto escape = juce::KeyPress (juce::KeyPress::escapeKey);

    const struct
    {
        const char* name;
        bool open;
        std::function<bool()> act; // returns whether the key was consumed (or true)
        bool consumed, staysOpen;
    } cases[] = {
        {"Escape, popup open", true, [&] { return e.keyPressed (escape); }, true, false},
        {"Escape, popup closed", false, [&] { return e.keyPressed (escape); }, false, false},
        {"another key, popup open", true, [&] { return e.keyPressed (juce::KeyPress ('a')); },
         false, true},
        {"click outside", true,
         [&]
         {
             e.mouseDown (mouseEvent (e, 100.0f, 100.0f));
             return true;
         },
         true, false},
        {"click inside", true,
         [&]
         {
             e.mouseDown (mouseEvent (e, 850.0f, 400.0f));
             return true;
         },
         true, true},
        {"the chip again", true,
         [&]
         {
             e.ioButton.onClick();
             return true;
         },
         true, false},
    };
    for (const auto& c : cases)
    {
        if (c.open)
            e.ioButton.onClick();
        ASSERT_EQ (e.ioPopup.isVisible(), c.open) << c.name;
        EXPECT_EQ (e.ioButton.getToggleState(), c.open) << c.name;
        EXPECT_EQ (c.act(), c.consumed) << c.name;
        EXPECT_EQ (e.ioPopup.isVisible(), c.staysOpen) << c.name;
        EXPECT_EQ (e.ioButton.getToggleState(), c.staysOpen) << c.name;
        e.setPopupOpen (false);
    }

    // The popup's own close button turns the chip off too.
    e.ioButton.onClick();
    e.ioPopup.closeButton.onClick();
    EXPECT_FALSE (e.ioPopup.isVisible() || e.ioButton.getToggleState());
    EXPECT_EQ (e.ioPopup.closeButton.getTooltip(), "Close");
}

TEST (DrumGateEditor, IoChipMarksATrim)
{
    EditorFixture f;
    const std::pair<float, const char*> cases[] = {
        {0.0f, "I/O"}, {0.04f, "I/O"}, {0.06f, "I/O *"}, {-0.06f, "I/O *"}, {-24.0f, "I/O *"},
    };
    for (const auto& [dB, text] : cases)
    {
        f.set (ovdg::ids::ioGainDb, dB);
        EXPECT_EQ (f.editor->ioButton.getButtonText(), text) << dB;
    }
    EXPECT_TRUE (f.editor->ioBound);
}

//==============================================================================
// Range reads minus infinity while FULL MUTE is on, however it was switched, from the next tick
// at the latest; a value the user is typing is never overwritten.
TEST (DrumGateEditor, RangeFollowsFullMute)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& rangeInf = parameter (f, ovdg::ids::rangeInf);
    const auto rangeText = [&] { return e.rangeKnob.valueLabel.getText(); };
    const auto plainRange = utf8 ("\xe2\x88\x92"
                                  "60.0 dB");
    ASSERT_EQ (rangeText(), plainRange);

    const std::pair<const char*, std::function<void (bool)>> ways[] = {
        {"Space on the chip",
         [&] (bool on)
         {
             EXPECT_TRUE (e.fullMuteButton.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
             ov::testing::pumpUntil ([&] { return e.fullMuteButton.getToggleState() == on; });
         }},
        {"host automation", [&] (bool on) { rangeInf.setValueNotifyingHost (on ? 1.0f : 0.0f); }},
        {"automation from another thread",
         [&] (bool on)
         {
             std::thread ([&] { rangeInf.setValueNotifyingHost (on ? 1.0f : 0.0f); }).join();
             ov::testing::pumpUntil ([&] { return e.fullMuteButton.getToggleState() == on; });
         }},
    };
    for (const auto& [name, turn] : ways)
    {
        turn (true);
        f.tick();
        EXPECT_EQ (rangeText(), minusInfinityDb) << name;
        EXPECT_TRUE (ovdg::isOn (f.gate.get (ovdg::ids::rangeInf))) << name;
        turn (false);
        f.tick();
        EXPECT_EQ (rangeText(), plainRange) << name;
    }

    // Space with a modifier is not the chip's.
    EXPECT_FALSE (e.fullMuteButton.keyPressed (
        juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));

    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "typing into the field needs a window on a display";
    ASSERT_TRUE (f.show());
    e.rangeKnob.valueLabel.showEditor();
    ASSERT_TRUE (e.rangeKnob.valueLabel.isBeingEdited());
    rangeInf.setValueNotifyingHost (1.0f);
    f.tick();
    EXPECT_EQ (rangeText(), plainRange);
    EXPECT_TRUE (e.rangeKnob.valueLabel.isBeingEdited());
    e.rangeKnob.valueLabel.hideEditor (true);
    f.tick();
    EXPECT_EQ (rangeText(), minusInfinityDb);
}

// The pill lights while the gate is open, and never while bypassed, even though the gate keeps
// reporting open hits then.
TEST (DrumGateEditor, StatePillFollowsTheGateAndBypass)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto pillFill = [&]
    {
        const auto image = snapshot (e);
        return image.getPixelAt (e.statePill.getX() + 5, e.statePill.getCentreY());
    };
    const auto& lf = e.lookAndFeel;

    const struct
    {
        bool bypass, active;
        const char* text;
        bool lit;
    } steps[] = {
        {false, false, "GATE \xc2\xb7 CLOSED", false},
        {false, true, "GATE \xc2\xb7 OPEN", true},
        {true, true, "BYPASSED", false},
        {true, true, "BYPASSED", false},
        {true, false, "BYPASSED", false},
        {false, true, "GATE \xc2\xb7 OPEN", true},
        {false, false, "GATE \xc2\xb7 CLOSED", false},
    };
    for (const auto& s : steps)
    {
        f.set (ovdg::ids::bypass, s.bypass ? 1.0f : 0.0f);
        ASSERT_EQ (e.header.bypassButton.getToggleState(), s.bypass);
        f.gate.gateActive = s.active;
        f.tick();
        EXPECT_EQ (e.statePillText(), utf8 (s.text));
        EXPECT_EQ (e.gateLit, s.lit);
        // Plain: the field colour; lit: the dim accent under the pill's inner glow.
        const auto fill = pillFill();
        if (s.lit)
            EXPECT_GT (fill.getGreen(), lf.colour (9).getGreen() - 4) << s.text;
        else
            EXPECT_EQ (fill, lf.colour (5)) << s.text;
        EXPECT_FALSE (f.gate.gateActive.load()) << "the tick takes the flag";
    }
}

//==============================================================================
TEST (DrumGateEditor, AutoLearnButtonAndStatusLine)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_EQ (e.autoLearnButton.getButtonText(), "Auto Learn");
    EXPECT_TRUE (e.learnText.detail.isEmpty());

    // The click shows at once; a second click right after cancels.
    e.autoLearnButton.onClick();
    EXPECT_EQ (f.gate.learnStatus, ovdg::LearnStatus::Listening);
    EXPECT_EQ (e.autoLearnButton.getButtonText(), "Cancel");
    EXPECT_TRUE (e.autoLearnButton.getToggleState());
    EXPECT_TRUE (e.autoLearnButton.getTooltip().startsWith ("Cancel Auto Learn\n"));
    EXPECT_TRUE (e.detectorPanel.status.detail.startsWith ("Listening"));

    e.autoLearnButton.onClick();
    EXPECT_EQ (e.learnText.detail, utf8 ("Cancelled \xe2\x80\x94 nothing changed."));
    EXPECT_EQ (e.learnText.progress, 0.0f);
    EXPECT_EQ (e.autoLearnButton.getButtonText(), "Auto Learn");
    EXPECT_FALSE (e.autoLearnButton.getToggleState());

    // A session restored while listening ends the learn with an empty line.
    e.autoLearnButton.onClick();
    juce::MemoryBlock state;
    f.gate.getStateInformation (state);
    f.gate.setStateInformation (state.getData(), (int) state.getSize());
    f.tick();
    EXPECT_EQ (f.gate.learnStatus, ovdg::LearnStatus::Ready);
    EXPECT_TRUE (e.learnText.detail.isEmpty());
    EXPECT_EQ (e.autoLearnButton.getButtonText(), "Auto Learn");
}

// The learn and the meters run on without the window: a new window shows where they are before
// its timer has ticked.
TEST (DrumGateEditor, ReopenedWindowShowsTheRunningLearnAndTheLastPeak)
{
    EditorFixture f;
    f.editor->autoLearnButton.onClick();
    f.editor.reset();

    f.gate.learnProgress = 0.46f;
    f.gate.inputPeak = 1.0f;
    f.gate.detectorPeak = 0.5f;
    f.gate.gateActive = true;
    f.editor.reset (dynamic_cast<Editor*> (f.gate.createEditor()));
    f.editor->stopTimer();

    auto& e = *f.editor;
    EXPECT_EQ (e.autoLearnButton.getButtonText(), "Cancel");
    EXPECT_TRUE (e.learnText.detail.startsWith (utf8 ("Listening\xe2\x80\xa6 2.3 s / 5.0 s")));
    EXPECT_FLOAT_EQ (e.levelMeter.inDb, 0.0f);
    const int newest = (e.detectorPanel.writeIndex + Editor::DetectorPanel::historySize - 1) %
                       Editor::DetectorPanel::historySize;
    EXPECT_NEAR (e.detectorPanel.history[(size_t) newest], -6.0206f, 1e-3);
    EXPECT_TRUE (e.gateLit);
    EXPECT_EQ (f.gate.inputPeak.load(), 0.0f);
    f.gate.cancelAutoLearn();
}

//==============================================================================
// A double-click, or an alt-click, returns a knob to its parameter's default; the I/O fader to
// 0 dB.
TEST (DrumGateEditor, KnobsResetToTheirDefaults)
{
    EditorFixture f;
    auto& e = *f.editor;
    const struct
    {
        juce::Slider* slider;
        const char* id;
        float moved, fallback;
    } knobs[] = {
        {&e.thresholdKnob.slider, ovdg::ids::threshold, -12.0f, -30.0f},
        {&e.hysteresisKnob.slider, ovdg::ids::hysteresis, 2.0f, 6.0f},
        {&e.attackKnob.slider, ovdg::ids::attack, 4.0f, 0.5f},
        {&e.holdKnob.slider, ovdg::ids::hold, 100.0f, 10.0f},
        {&e.releaseKnob.slider, ovdg::ids::release, 300.0f, 30.0f},
        {&e.rangeKnob.slider, ovdg::ids::range, -20.0f, -60.0f},
        {&e.ioPopup.rows[0]->slider, ovdg::ids::ioGainDb, 5.0f, 0.0f},
    };
    for (const auto& k : knobs)
    {
        f.set (k.id, k.moved);
        k.slider->mouseDoubleClick (mouseEvent (*k.slider, 10.0f, 10.0f));
        EXPECT_NEAR (f.gate.get (k.id), k.fallback, 1e-4) << k.id << " double-click";

        f.set (k.id, k.moved);
        k.slider->mouseDown (
            mouseEvent (*k.slider, 10.0f, 10.0f,
                        juce::ModifierKeys (juce::ModifierKeys::altModifier |
                                            juce::ModifierKeys::leftButtonModifier)));
        EXPECT_NEAR (f.gate.get (k.id), k.fallback, 1e-4) << k.id << " alt-click";
    }
}

//==============================================================================
// Glows are the editor's own paint: with neon on, a lit chip glows from the next tick (the lit
// chips' fingerprint repaints the editor); with neon off nothing glows and the rest is unchanged.
TEST (DrumGateEditor, GlowsFollowTheNeonPreference)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto chip = e.fullMuteButton.getBounds();

    setNeon (true);
    const auto hashBefore = e.litHash;
    const auto onChipOff = snapshot (e);
    f.set (ovdg::ids::rangeInf, 1.0f);
    f.tick();
    EXPECT_NE (e.litHash, hashBefore);
    const auto onChipOn = snapshot (e);
    EXPECT_GT (glowRingDifference (onChipOff, onChipOn, chip), 20);

    const auto hashWithChip = e.litHash;
    e.setPopupOpen (true);
    f.tick();
    EXPECT_NE (e.litHash, hashWithChip) << "the open popup lights the I/O chip";
    e.setPopupOpen (false);
    f.tick();

    setNeon (false);
    EXPECT_FALSE (e.neonToggle->getToggleState());
    EXPECT_EQ (e.neonToggle->getButtonText(), "OFF");
    const auto offChipOn = snapshot (e);
    f.set (ovdg::ids::rangeInf, 0.0f);
    f.tick();
    const auto offChipOff = snapshot (e);
    EXPECT_EQ (glowRingDifference (offChipOff, offChipOn, chip), 0);

    // Without glow: the card titles, the pill and the footer look the same, the card edges lose
    // their halo.
    const R unchanged[] = {e.statePill.reduced (4), e.footerArea, {34, 416, 24, 12}};
    for (const auto& area : unchanged)
        EXPECT_EQ (differingPixels (onChipOff, offChipOff, area), 0) << area.toString();
    const R halo (e.detectorArea.getX() + 40, e.detectorArea.getBottom() + 3, 200, 8);
    EXPECT_GT (differingPixels (onChipOff, offChipOff, halo), 100);
    // The glow-coloured line around the detector and the FLOOR card goes with the glow.
    for (const auto& p : cardOutlineSpots (e))
    {
        EXPECT_NE (onChipOff.getPixelAt (p.x, p.y), e.lookAndFeel.colour (0)) << p.toString();
        EXPECT_EQ (offChipOff.getPixelAt (p.x, p.y), e.lookAndFeel.colour (0)) << p.toString();
    }

    ov::ui::test::writeScreenshot (onChipOn, "drumgate-editor-neon-on");
    ov::ui::test::writeScreenshot (offChipOff, "drumgate-editor-neon-off");
    setNeon (true);
}

// The settings toggle writes the shared preference; when the file cannot be written it still
// works for this session and says so.
TEST (DrumGateEditor, NeonToggleAndAFailedSave)
{
    EditorFixture f;
    auto& toggle = *f.editor->neonToggle;
    const auto file = ov::ui::appearance::Prefs::appearanceFile();

    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (ov::ui::appearance::Prefs::getShared()->neon);
    EXPECT_FALSE (ov::ui::glowEnabled);
    EXPECT_TRUE (toggle.getTooltip().startsWith ("The glow around lit controls, in every"));

    // Something in the way makes the write fail.
    const juce::File blocked (
        ov::testing::blockWritesTo (file.getFullPathName().toWideCharPointer()).wstring().c_str());
    ASSERT_NE (blocked, juce::File());
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (ov::ui::glowEnabled);
    EXPECT_EQ (toggle.getButtonText(), "ON");
    EXPECT_TRUE (toggle.getTooltip().contains ("could not be saved"));
    blocked.deleteRecursively();
    setNeon (true); // writes again
    EXPECT_TRUE (ov::ui::appearance::Prefs::getShared()->lastSaveOk);
    EXPECT_TRUE (toggle.getTooltip().startsWith ("The glow around lit controls, in every"));
}

//==============================================================================
// Real windows: the face, the popup, the panels and the preset menu for a person to look at, and
// closing the window while a menu is open.
TEST (DrumGateEditorOnScreen, ScreenshotsAndTeardown)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    auto f = std::make_unique<EditorFixture>();
    ASSERT_TRUE (f->show());
    auto& e = *f->editor;
    const int assertionsBefore = ov::testing::juceAssertionCount();

    // Some history, an open gate and a learn running.
    // Some history: a hit every 26 ticks decaying 5 dB a tick over a -55 dB bleed, the gate open
    // while the hit is above the close line; the last tick in the middle of a hit.
    auto feed = [&] (int i)
    {
        const float dB = std::max (-8.0f - 5.0f * (float) ((i + 25) % 26), -55.0f);
        f->gate.detectorPeak = std::pow (10.0f, dB / 20.0f);
        f->gate.inputPeak = std::pow (10.0f, (dB + 3.0f) / 20.0f);
        f->gate.outputPeak = dB > -36.0f ? f->gate.inputPeak.load() : 0.0f;
        f->gate.gateActive = dB > -36.0f;
    };
    int ticks = 0;
    auto tick = [&]
    {
        feed (ticks++);
        f->tick();
    };
    for (int i = 0; i < 208; ++i)
        tick();
    feed (ticks++);
    e.autoLearnButton.onClick();
    f->gate.learnProgress = 0.46f;
    tick();
    // A grab once two in a row agree: the last repaint has reached the screen.
    auto settled = [&] (R alsoShow = {})
    {
        juce::Image previous, shot;
        ov::testing::pumpUntil (
            [&]
            {
                ov::testing::pumpMessages (60);
                previous = shot;
                shot = f->grabWindow (alsoShow);
                return previous.isValid() && ov::ui::test::identical (previous, shot);
            });
        return shot;
    };
    auto shoot = [&] (const char* name) { ov::ui::test::writeScreenshot (settled(), name); };
    shoot ("drumgate-screen-learning");

    e.ioButton.onClick();
    tick();
    shoot ("drumgate-screen-io-popup");
    EXPECT_TRUE (e.ioPopup.hasKeyboardFocus (true)) << "the popup takes the keyboard";
    e.ioPopup.close();
    EXPECT_TRUE (e.ioButton.hasKeyboardFocus (false)) << "and gives it back to the chip";

    e.header.settingsButton.onClick();
    shoot ("drumgate-screen-settings");
    e.header.settingsButton.onClick();

    e.header.helpButton.onClick();
    shoot ("drumgate-screen-help");
    e.header.helpButton.onClick();

    // Neon off on the screen: no glow-coloured outline around the detector and FLOOR cards.
    setNeon (false);
    shoot ("drumgate-screen-neon-off");
    const auto face = ov::testing::grabScreen (ov::testing::shownArea (e));
    ASSERT_TRUE (face.isValid());
    for (const auto& p : cardOutlineSpots (e))
        EXPECT_TRUE (ov::ui::test::near (face.getPixelAt (p.x, p.y), e.lookAndFeel.colour (0), 2))
            << p.toString();
    setNeon (true);

    // Left open for the teardown below; when it never stays open, the teardown runs without it.
    juce::Component::SafePointer<juce::Component> menu;
    ov::testing::withMenu (e, "the preset menu",
                           [&]
                           {
                               e.presetHeader.showPresetMenu();
                               menu = ov::ui::test::findMenuWindow();
                               EXPECT_NE (menu, nullptr) << "no menu opened";
                               if (menu == nullptr)
                                   return true;
                               EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
                               const auto shot = settled (menu->getScreenBounds());
                               if (menu == nullptr)
                                   return false;
                               ov::ui::test::writeScreenshot (shot, "drumgate-screen-preset-menu");
                               return true;
                           });

    // Closed with the menu still open.
    f->gate.cancelAutoLearn();
    f.reset();
    EXPECT_TRUE (ov::testing::pumpUntil ([] { return ov::ui::test::findMenuWindow() == nullptr; }));
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

// Notes of the controls in the window's lower part open above the pointer and stay up.
TEST (DrumGateEditorOnScreen, HoverNotesAboveThePointerStayUp)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_TRUE (f.show());
    e.hoverNotes.setMillisecondsBeforeTipAppears (0);
    ov::testing::focusWindow (e);
    const std::pair<juce::Component*, const char*> spots[] = {
        {&e.fullMuteButton, "FULL MUTE"},
        {&e.ioButton, "I/O"},
        {&e.rangeKnob.valueLabel, "Range value"},
        {&e.holdKnob.valueLabel, "Hold value"}};
    for (auto [control, what] : spots)
    {
        const auto tip = ov::testing::hoverUntilTipShows (e.hoverNotes, *control,
                                                          control->getLocalBounds().getCentre(),
                                                          juce::Colour (0xfff2eee2));
        EXPECT_TRUE (tip.isValid()) << what << ": the note did not stay up";
        EXPECT_TRUE (e.lookAndFeel.tipPointer.above) << what;
        if (control == &e.fullMuteButton)
            ov::ui::test::writeScreenshot (f.grabWindow(), "drumgate-screen-hover-note");
    }
    ov::testing::parkPointer();
}
