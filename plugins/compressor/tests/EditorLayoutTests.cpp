// Where everything sits at 940 x 620, and what the editor paints itself.

#include "EditorTestSupport.h"

namespace
{
using namespace ovc::testing;
using Rect = juce::Rectangle<int>;

// Bounds in editor coordinates, whatever the component's parent.
Rect inEditor (const Editor& editor, const juce::Component& c)
{
    // getBounds() is relative to the parent, so the conversion starts from the parent's space;
    // starting from c would add its own position twice. The HPF ON button at (22, 37) in the card
    // at (190, 123) comes out at (212, 160). For a direct child of the editor nothing changes.
    return editor.getLocalArea (c.getParentComponent(), c.getBounds());
}

TEST (CompressorEditorLayout, EveryRectangleAt940By620)
{
    EditorFixture f;
    auto& e = *f.editor;
    // ASSERT, because every number below holds for this size alone.
    ASSERT_EQ (e.getWidth(), 940);
    ASSERT_EQ (e.getHeight(), 620);
    EXPECT_FALSE (e.isResizable());

    // The rows hold references into the fixture's editor, so the table must not outlive f. No
    // pop-up is opened here: their bounds have to be right while they are still hidden. Rows
    // inside a card are written as the card's origin plus an offset, so moving a card means
    // changing the first term of each sum.
    const struct
    {
        const char* what;
        const juce::Component& c;
        Rect expected;
    } table[] = {
        {"header", e.header, {16, 10, 908, 44}},
        {"MODERN", e.characterButtons[0], {106, 66, 106, 30}},
        {"VCA / BUS", e.characterButtons[1], {218, 66, 106, 30}},
        {"FET", e.characterButtons[2], {330, 66, 106, 30}},
        {"OPTO", e.characterButtons[3], {442, 66, 106, 30}},
        {"TUBE", e.characterButtons[4], {554, 66, 106, 30}},
        {"transfer", e.transferGraph, {16, 110, 276, 276}},
        {"history", e.grHistory, {302, 110, 520, 276}},
        {"bar", e.grBar, {832, 110, 92, 276}},
        {"threshold value", e.thresholdKnob.valueBox, {33, 492, 78, 20}},
        {"threshold name", e.thresholdKnob.nameLabel, {33, 477, 78, 11}},
        {"threshold dial", e.thresholdKnob.dial, {25, 403, 94, 94}},
        {"release value", e.releaseKnob.valueBox, {359, 492, 104, 20}},
        {"release name", e.releaseKnob.nameLabel, {359, 477, 104, 11}},
        {"mix dial", e.mixKnob.dial, {816, 403, 94, 94}},
        {"AUTO threshold", e.autoThresholdButton, {26, 513, 92, 20}},
        {"LEARN", e.learnButton, {139, 513, 92, 20}},
        {"AUTO release", e.autoReleaseButton, {365, 513, 92, 20}},
        {"DETECTOR", e.detectorButton, {16, 539, 104, 30}},
        {"STANDARD", e.qualityButtons[0], {434, 539, 92, 30}},
        {"HIGH", e.qualityButtons[1], {530, 539, 92, 30}},
        {"ULTRA", e.qualityButtons[2], {626, 539, 92, 30}},
        {"RENDER ULTRA", e.renderUltraButton, {724, 539, 118, 30}},
        {"I/O", e.ioButton, {860, 539, 64, 30}},
        {"detector pop-up", e.detectorPopup, {190, 123, 560, 250}},
        {"I/O pop-up", e.ioTrimPopup, {644, 196, 260, 190}},
        {"settings pop-up", e.settingsPopup, {522, 60, 250, 92}},
        {"help", e.helpPanel, {0, 0, 940, 620}},
        // Inside the pop-ups, relative to the card.
        {"HPF ON", e.hpfOnButton, {190 + 22, 123 + 37, 118, 30}},
        {"HPF Hz value", e.hpfKnob.valueBox, {190 + 42, 123 + 218, 78, 20}},
        {"HPF Hz dial", e.hpfKnob.dial, {190 + 34, 123 + 129, 94, 94}},
        {"HPF graph", e.hpfGraph, {190 + 156, 123 + 36, 388, 202}},
        {"detector close", e.detectorCloseButton, {190 + 524, 123 + 10, 20, 20}},
        {"input value", e.inputKnob.valueBox, {644 + 34, 196 + 158, 78, 20}},
        {"output value", e.outputKnob.valueBox, {644 + 148, 196 + 158, 78, 20}},
        {"I/O close", e.ioCloseButton, {644 + 224, 196 + 10, 20, 20}},
        {"ENABLE NEON", e.neonToggle, {522 + 16, 60 + 38, 170, 32}},
        {"settings close", e.settingsCloseButton, {522 + 214, 60 + 10, 20, 20}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every misplaced component.
    for (const auto& row : table)
        EXPECT_EQ (inEditor (e, row.c), row.expected) << row.what;

    // The caption is a rectangle the editor paints into, not a component, so it needs no
    // conversion. It spans the three quality buttons, from 434 to 626 + 92 = 718, and ends at 532,
    // 7 px above them.
    EXPECT_EQ (e.qualityCaption, Rect (434, 520, 284, 12));

    // The settings card hangs from the settings button's right edge.
    EXPECT_EQ (inEditor (e, e.header.settingsButton).getRight(), e.settingsPopup.getRight());

    // The preset bar fills the header's preset slot: arrows at the ends, the name between.
    EXPECT_EQ (e.header.getPresetBox(), &e.presetBar);
    // The header decides the width, so the expected bounds are derived from it. Each arrow takes
    // 30 px and a 6 px gap, which leaves the name w - 72: at w = 300 it runs from 36 to 264 and
    // the next arrow starts at 270.
    const int w = e.presetBar.getWidth();
    ASSERT_GT (w, 100);
    EXPECT_EQ (e.presetBar.prevButton.getBounds(), Rect (0, 0, 30, e.presetBar.getHeight()));
    EXPECT_EQ (e.presetBar.nextButton.getBounds(), Rect (w - 30, 0, 30, e.presetBar.getHeight()));
    EXPECT_EQ (e.presetBar.nameButton.getBounds(), Rect (36, 0, w - 72, e.presetBar.getHeight()));
}

TEST (CompressorEditorLayout, PopupsPaintTheirCardsAndTheEditorTheirShadow)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.setVisible (true);
    const auto& p = ov::ui::defaultPalette();

    // The shadow falls 10 px low: it shows below the graphs, which paint over the editor.
    const Rect belowCard (300, 388, 200, 6);
    // Taken before the pop-up opens, with no tick between the two snapshots, so the pop-up is the
    // only difference.
    auto closed = ov::ui::test::snapshot (e);
    e.showPopup (Editor::detectorPopupType);
    auto open = ov::ui::test::snapshot (e);
    // Counts the pixels of b that are darker than in a. The margin is just over one step of an
    // 8-bit channel, 1/255 = 0.0039, so a rounding difference of one step is not taken for shadow.
    const auto darker = [] (const juce::Image& a, const juce::Image& b, Rect area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += b.getPixelAt (x, y).getBrightness() < a.getPixelAt (x, y).getBrightness() - 0.004f;
        return n;
    };
    // The card ends at 123 + 250 = 373 and the graphs at 110 + 276 = 386, so the strip from 388 to
    // 394 lies clear of both. It holds 200 x 6 = 1200 pixels, and more than half must darken.
    EXPECT_GT (darker (closed, open, belowCard), 600);

    // The card: the panel gradient under the title strip, the title in the label colour.
    const auto card = open.getClippedImage (e.detectorPopup.getBounds());
    // In card coordinates the dial ends at 34 + 94 = 128 and the graph starts at 156, so x = 150
    // hits bare panel.
    EXPECT_TRUE (ov::ui::test::near (card.getPixelAt (150, 150), p.panel, 6)); // between knob and graph
    EXPECT_GT (ov::ui::test::countPixels (card, {16, 12, 300, 14},
                                          [&] (juce::Colour c)
                                          { return ov::ui::test::near (c, p.textSoft, 40); }),
               20);
}

TEST (CompressorEditorLayout, FooterCaptionAndTitle)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.setVisible (true);
    const auto& p = ov::ui::defaultPalette();

    auto amberIn = [&] (const juce::Image& image, Rect area)
    {
        return ov::ui::test::countPixels (image, area, [&] (juce::Colour c)
                                          { return ov::ui::test::near (c, p.amber, 60); });
    };
    // Nothing is playing yet, which gives the count of 0 that the last check is measured against.
    auto shot = ov::ui::test::snapshot (e);
    EXPECT_EQ (amberIn (shot, e.qualityCaption), 0);
    // The footer ends at the right edge of the content column.
    EXPECT_GT (ov::ui::test::countPixels (shot, {760, 602, 164, 18},
                                          [&] (juce::Colour c) { return c.getBrightness() > 0.4f; }),
               20);
    // The column ends at 16 + 908 = 924, as does the area counted above. This strip covers the
    // margin from 926 to the editor's edge, where no bright text may spill.
    EXPECT_EQ (ov::ui::test::countPixels (shot, {926, 602, 14, 18},
                                          [&] (juce::Colour c) { return c.getBrightness() > 0.4f; }),
               0);

    // Playing locks the quality: the caption turns amber.
    f.processor->transportActive = true;
    // The lock is picked up by the tick, so the snapshot has to come after it.
    f.tick();
    shot = ov::ui::test::snapshot (e);
    EXPECT_GT (amberIn (shot, e.qualityCaption), 20);
}
} // namespace
