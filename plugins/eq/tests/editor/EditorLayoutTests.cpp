// The editor's face: layout at its fixed size, the CLIP light, keys and overlays.

#include "EditorFixture.h"

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;

namespace
{
// Shorthand for the expected bounds, so the tables below read as x, y, width and height.
juce::Rectangle<int> r (int x, int y, int w, int h)
{
    return {x, y, w, h};
}
} // namespace

TEST (EqEditorLayout, EveryRectangleAt900By620)
{
    // Nothing is opened in this test, so the overlays must already have their bounds while closed.
    // The bounds come from the components themselves and not from a rendered image.
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_EQ (e.getBounds(), r (0, 0, 900, 620));

    // The numbers hang together, so moving one usually means moving others. The trims card ends at
    // 624 + 248 = 872, level with the I/O button's right edge at 802 + 70, and the sidechain panel
    // ends at 884, level with the graph's. Both open at y 106, 6 px under the button row, which
    // ends at 74 + 26 = 100. The band card is centred: (900 - 600) / 2 = 150.
    const std::pair<const char*, std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> faces[] = {
        {"footer", {e.footerArea, r (0, 588, 900, 32)}},
        {"character", {e.characterButton.getBounds(), r (10, 592, 180, 24)}},
        {"quality", {e.qualityButton.getBounds(), r (196, 592, 150, 24)}},
        {"phase", {e.phaseButton.getBounds(), r (352, 592, 136, 24)}},
        {"header", {e.header.getBounds(), r (16, 12, 868, 44)}},
        {"graph", {e.graph->getBounds(), r (16, 66, 868, 512)}},
        {"clip", {e.clipArea, r (166, 22, 46, 24)}},
        {"io", {e.ioButton.getBounds(), r (802, 74, 70, 26)}},
        {"sidechain", {e.sidechainButton.getBounds(), r (682, 74, 112, 26)}},
        {"clear all", {e.clearAllButton.getBounds(), r (574, 74, 100, 26)}},
        {"trims", {e.ioTrims.getBounds(), r (624, 106, 248, 264)}},
        {"band card", {e.bandPopup->getBounds(), r (150, 356, 600, 208)}},
        {"sidechain panel", {e.sidechainPanel->getBounds(), r (364, 106, 520, 194)}},
        {"confirm", {e.confirmDialog.getBounds(), r (0, 0, 900, 620)}},
        {"settings", {e.settingsPanel.getBounds(), r (0, 0, 900, 620)}},
        {"help", {e.helpPanel.getBounds(), r (0, 0, 900, 620)}},
        {"name dialog", {e.presetBox.dialog.getBounds(), r (0, 0, 900, 620)}},
    };
    // EXPECT rather than ASSERT lets one run report every rectangle that moved, each by its label.
    for (const auto& [name, pair] : faces)
        EXPECT_EQ (pair.first, pair.second) << name;

    // The footer text sits right-aligned in the footer strip, as wide as its longer line.
    const int textWidth =
        (int) std::ceil (
            std::max (ov::ui::sansFont (9.5f, false).getStringWidthFloat ("Orvane Audio   1.0.0"),
                      ov::ui::sansFont (11.0f, false).getStringWidthFloat ("Orvane EQ"))) +
        2;
    // The width is measured from the fonts, since glyph widths decide it. The right edge stays at
    // 890, 10 px in from the window, which mirrors the Character button's left edge at 10.
    EXPECT_EQ (e.footerTextArea, r (890 - textWidth, 590, textWidth, 28));
}

TEST (EqEditorLayout, BandEditorCardInside)
{
    EditorFixture f;
    auto& e = *f.editor;
    // Positions are relative to the 600 by 208 card, not to the editor. The slope chips and the
    // four dynamics knobs share one space: the first chip at (298, 110) lies over the threshold
    // knob at (298, 106). Only bounds are compared here, so the test holds whichever group is
    // shown.
    const std::pair<juce::Component*, juce::Rectangle<int>> cells[] = {
        {&e.previousBandButton, r (14, 10, 26, 26)}, {&e.nextBandButton, r (244, 10, 26, 26)},
        {&e.bandBypassButton, r (402, 10, 66, 26)},  {&e.bandDeleteButton, r (474, 10, 78, 26)},
        {&e.bandCloseButton, r (560, 10, 26, 26)},   {&e.typeChips[0], r (14, 44, 90, 26)},
        {&e.typeChips[1], r (110, 44, 90, 26)},      {&e.typeChips[2], r (206, 44, 90, 26)},
        {&e.typeChips[3], r (302, 44, 90, 26)},      {&e.typeChips[4], r (398, 44, 90, 26)},
        {&e.typeChips[5], r (494, 44, 90, 26)},      {&e.bandFreqKnob, r (14, 78, 90, 120)},
        {&e.bandGainKnob, r (104, 78, 90, 120)},     {&e.bandQKnob, r (194, 78, 90, 120)},
        {&e.dynamicButton, r (298, 78, 100, 24)},    {&e.bandKeyButton, r (406, 78, 178, 24)},
        {&e.bandThreshKnob, r (298, 106, 72, 92)},   {&e.bandRangeKnob, r (370, 106, 72, 92)},
        {&e.bandAttackKnob, r (442, 106, 72, 92)},   {&e.bandReleaseKnob, r (514, 106, 72, 92)},
        {&e.slopeChips[0], r (298, 110, 67, 26)},    {&e.slopeChips[1], r (371, 110, 67, 26)},
        {&e.slopeChips[2], r (444, 110, 67, 26)},    {&e.slopeChips[3], r (517, 110, 67, 26)},
        {&e.slopeChips[4], r (298, 142, 56, 26)},    {&e.slopeChips[5], r (360, 142, 56, 26)},
        {&e.slopeChips[6], r (422, 142, 56, 26)},    {&e.slopeChips[7], r (484, 142, 102, 26)},
    };
    for (const auto& [c, expected] : cells)
        EXPECT_EQ (c->getBounds(), expected) << c->getTitle() << " " << c->getName();
}

TEST (EqEditorLayout, BandCardMovesToTheTopForALowNode)
{
    EditorFixture f;
    // The gain alone puts the two nodes on opposite sides: both bands sit at 1 kHz, one at -12 dB
    // and one at +12 dB.
    f.addBell (1, 1000.0f, -12.0f); // node below the graph's middle
    f.addBell (2, 1000.0f, 12.0f);
    f.editor->editBand (1);
    // At y 106 the card ends at 314, above the graph component's middle at 66 + 512 / 2 = 322,
    // which leaves a low node uncovered. The second call, made while the card is still open, has
    // to move it back down to 356.
    EXPECT_EQ (f.editor->bandPopup->getBounds(), r (150, 106, 600, 208));
    f.editor->editBand (2);
    EXPECT_EQ (f.editor->bandPopup->getBounds(), r (150, 356, 600, 208));
}

// The hold is a float counted down by 1/30 s: 45 decrements from 1.5 s leave a tiny rest.
TEST (EqEditorClip, LightsOnAFullScalePeakAndHoldsFor45Ticks)
{
    EditorFixture f;
    auto& e = *f.editor;

    // Just under full scale must stay dark, while exactly 1.0 below must light: the threshold
    // includes 1.0.
    f.processor.outputPeak.store (0.99999f);
    f.tick();
    EXPECT_FALSE (e.isClipLit());

    f.processor.outputPeak.store (1.0f);
    f.tick();
    ASSERT_TRUE (e.isClipLit());
    // No new peak is stored during the loop, so the light lives on its hold alone. The tick has to
    // take the old peak out of the processor; a 1.0 left there would restart the hold each time
    // and the light would not go out after the loop.
    for (int i = 1; i <= 45; ++i)
    {
        f.tick();
        EXPECT_TRUE (e.isClipLit()) << "tick " << i;
    }
    // This is the 46th tick after the lighting one. It uses up the tiny rest, and the hold must
    // land on exactly zero rather than a small negative value.
    f.tick();
    EXPECT_FALSE (e.isClipLit());
    EXPECT_EQ (e.clipHold, 0.0f);

    // A click clears it, and audio that keeps clipping lights it again on the next tick.
    f.processor.outputPeak.store (2.0f);
    f.tick();
    ASSERT_TRUE (e.isClipLit());
    // This peak arrives after the last tick and is still waiting when the click comes. The click
    // must discard it along with the hold, or the next tick would light CLIP again for audio from
    // before the click.
    f.processor.outputPeak.store (3.0f);
    e.mouseDown (mouseAt (e, e.clipArea.getCentre().toFloat()));
    EXPECT_FALSE (e.isClipLit());
    EXPECT_EQ (f.processor.outputPeak.load(), 0.0f);
    f.processor.outputPeak.store (1.0f);
    f.tick();
    EXPECT_TRUE (e.isClipLit());

    // A click elsewhere does nothing to it.
    e.mouseDown (mouseAt (e, {400.0f, 30.0f}));
    EXPECT_TRUE (e.isClipLit());
}

TEST (EqEditorKeys, DeleteEscapeAndDialogsFirst)
{
    const auto del = juce::KeyPress (juce::KeyPress::deleteKey);
    const auto back = juce::KeyPress (juce::KeyPress::backspaceKey);
    const auto esc = juce::KeyPress (juce::KeyPress::escapeKey);

    // The handled flag matters as much as the effect: when keyPressed returns false, JUCE goes on
    // to offer the key to the parent components. The set-up and check functions may be left empty.
    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> setUp;
        juce::KeyPress key;
        bool handled;
        std::function<void (EditorFixture&)> check;
    };
    const Case cases[] = {
        {"delete, nothing selected",
         [] (EditorFixture& f) { f.editor->selectedBand = 0; },
         del,
         false,
         {}},
        {"delete, selected band unused", [] (EditorFixture& f) { f.editor->selectedBand = 4; }, del,
         false, [] (EditorFixture& f) { EXPECT_EQ (f.processor.bandAllocMask.load(), 0); }},
        {"delete, selected band on",
         [] (EditorFixture& f)
         {
             f.addBell (2, 500.0f, 3.0f);
             f.editor->selectedBand = 2;
         },
         del, true, [] (EditorFixture& f) { EXPECT_FALSE (f.editor->isBandOn (2)); }},
        {"backspace, selected band allocated",
         [] (EditorFixture& f)
         {
             // Bands count from 1 and mask bits from 0, so 1 << 5 stands for band 6. This case
             // sets only the allocation bit and does not switch the band on, yet the key must
             // still free it.
             f.processor.bandAllocMask.store (1 << 5);
             f.editor->selectedBand = 6;
         },
         back, true, [] (EditorFixture& f) { EXPECT_EQ (f.processor.bandAllocMask.load(), 0); }},
        {"escape, no overlay", {}, esc, false, {}},
        {"escape, trims open",
         [] (EditorFixture& f) { f.editor->showPopup (Editor::popupIoTrims); }, esc, true,
         [] (EditorFixture& f)
         {
             EXPECT_EQ (f.editor->getOpenPopup(), Editor::popupNone);
             EXPECT_FALSE (f.editor->ioTrims.isVisible());
         }},
        {"escape goes to a visible confirm dialog",
         [] (EditorFixture& f)
         {
             // A popup is left open beneath the dialog so the check can tell which of the two took
             // Escape. One press closes the dialog only.
             f.editor->showPopup (Editor::popupSidechain);
             f.editor->confirmDialog.showMessage ("t", "m", {});
         },
         esc, true,
         [] (EditorFixture& f)
         {
             EXPECT_FALSE (f.editor->confirmDialog.isVisible());
             EXPECT_EQ (f.editor->getOpenPopup(), Editor::popupSidechain);
         }},
        {"delete goes to a visible name dialog",
         [] (EditorFixture& f)
         {
             f.addBell (1, 500.0f, 3.0f);
             f.editor->selectedBand = 1;
             // The key counts as handled although the band survives: a visible dialog keeps Delete
             // from reaching the selected band.
             f.editor->presetBox.dialog.setVisible (true);
         },
         del, true, [] (EditorFixture& f) { EXPECT_TRUE (f.editor->isBandOn (1)); }},
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh editor and processor, so a band or overlay left by one can't
        // affect the next.
        EditorFixture f;
        if (c.setUp)
            c.setUp (f);
        EXPECT_EQ (f.editor->keyPressed (c.key), c.handled) << c.name;
        // Calling an empty std::function throws, hence the test before the call, as for the
        // set-up.
        if (c.check)
            c.check (f);
    }
}

TEST (EqEditorOverlays, OneAtATimeWithTheirButtonsLit)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.showPopup (Editor::popupKickPocket); // the KickPocket strip lives in the sidechain panel
    EXPECT_EQ (e.getOpenPopup(), Editor::popupSidechain);
    EXPECT_TRUE (e.sidechainPanel->isVisible());
    EXPECT_TRUE (e.sidechainButton.getToggleState());

    // Calling the handler directly skips the button's own click handling, so the lit state checked
    // below has to come from the editor's code.
    e.ioButton.onClick();
    EXPECT_EQ (e.getOpenPopup(), Editor::popupIoTrims);
    EXPECT_TRUE (e.ioTrims.isVisible());
    EXPECT_TRUE (e.ioButton.getToggleState());
    EXPECT_FALSE (e.sidechainPanel->isVisible());
    EXPECT_FALSE (e.sidechainButton.getToggleState());

    // The trims' own close control clears the open overlay, so the I/O button goes dark.
    e.ioTrims.closeButton.onClick();
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone);
    EXPECT_FALSE (e.ioButton.getToggleState());

    // The I/O button's text says when a trim is set.
    EXPECT_EQ (e.ioButton.getButtonText(), "I/O");
    // A trim as small as -0.1 dB must already show the star, and the text is read after a tick.
    f.setPlain ("outGainDb", -0.1f);
    f.tick();
    EXPECT_EQ (e.ioButton.getButtonText(), "I/O *");
}
