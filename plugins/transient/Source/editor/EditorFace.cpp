// The editor's layout and its own painting: glows behind the graph and the lit chips, the two
// cards, the wordmark and the footer.

#include "editor/TransientEditor.h"

namespace ovt
{

// Works from the outside in: footer, header and controls from fixed heights, the bottom row from
// below, and the graph in what remains. The graph must be placed before the cards and knobs, since
// they are aligned to its plotArea and statsPanel.
void TransientEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    footer = {0, h - 32, w, 32};
    // The 24 is 14 above and 10 between the content and the footer.
    auto content = juce::Rectangle<int> (16, 14, w - 32, h - 32 - 24);

    headerRow = content.withHeight (40);
    header.setBounds (headerRow);

    controlsRow = {content.getX(), headerRow.getBottom() + 10, content.getWidth(), 32};
    graphControls.setBounds (controlsRow.withTrimmedRight (140));
    pausedLabel.setBounds (controlsRow.getRight() - 140, controlsRow.getY() + (32 - 16) / 2, 140,
                           16);

    bottomRow = content.withTop (content.getBottom() - 150);
    // At a height of 600 the controls end at 96 and the bottom row starts at 408, so the graph
    // runs from 106 to 398, with a gap of 10 on either side.
    graph.setBounds (content.getX(), controlsRow.getBottom() + 10, content.getWidth(),
                     bottomRow.getY() - 10 - (controlsRow.getBottom() + 10));
    settingsPanel.setBounds (getLocalBounds());
    helpPanel.setBounds (getLocalBounds());

    // The cards line up with the graph: LEVEL under the plot's right end and the stats panel.
    const auto& stats = graph.statsPanel;
    const int r = stats.isEmpty() ? 120 : stats.getWidth();
    // plotArea is relative to the graph, so the graph's x is added to get editor coordinates.
    // LEVEL starts r pixels before the plot's right edge, which puts MIX under the plot's end.
    const int xt = graph.getX() + graph.plotArea.getRight() - r;
    levelCard = {xt, bottomRow.getY(), bottomRow.getRight() - xt, bottomRow.getHeight()};
    const int shapeRight = xt - 10;
    // In a very narrow window shapeRight can lie left of the row; taking the smaller value keeps
    // the card's width from going negative.
    const int shapeLeft = std::min (bottomRow.getX(), shapeRight);
    shapeCard = {shapeLeft, bottomRow.getY(), shapeRight - shapeLeft, bottomRow.getHeight()};

    const int knobY = shapeCard.getY() + 18;
    // A card 400 wide gives columns of 124, starting 14, 138 and 262 from its left edge. The
    // division may leave one or two pixels unused at the right.
    const int column = std::max (shapeCard.getWidth() - 28, 0) / 3;
    for (int i = 0; i < 3; ++i)
        knobs[(size_t) i]->setBounds (shapeCard.getX() + 14 + i * column, knobY, column, 120);
    // OUTPUT sits under the stats panel, or in the row's last 120 pixels when that panel is empty.
    const int outputX = stats.isEmpty() ? bottomRow.getRight() - 120 : graph.getX() + stats.getX();
    knobs[3]->setBounds (outputX, knobY, r, 120); // OUTPUT
    knobs[4]->setBounds (xt, knobY, r, 120);      // MIX

    for (auto& knob : knobs)
    {
        // In a knob 120 high the name takes 82 to 98 and the value 98 to 120, so they meet without
        // overlapping. The name does overlap the lowest 14 pixels of the slider's 96-pixel square.
        const int kw = knob->getWidth(), kh = knob->getHeight();
        knob->slider.setBounds ((kw - 96) / 2, 0, 96, 96);
        knob->nameLabel.setBounds (0, 82, kw, std::min (16, kh - 22 - 82));
        const int vw = std::min (kw, 90);
        knob->valueLabel.setBounds ((kw - vw) / 2, kh - 22, vw, 22);
    }

    latencyLabel.setBounds (footer.getRight() - 16 - 120, footer.getY() + (32 - 16) / 2, 120, 16);
}

// The rectangles are moved from graphControls' coordinates to the editor's, because both the
// backdrop painting and its key work in the editor's.
std::vector<juce::Rectangle<int>> TransientEditor::litChipRects() const
{
    std::vector<juce::Rectangle<int>> rects;
    for (auto* child : graphControls.getChildren())
    {
        auto* button = dynamic_cast<juce::Button*> (child);
        if (button != nullptr && button->isVisible() && button->isEnabled() &&
            graphControls.isEnabled() && button->getToggleState())
            rects.push_back (button->getBounds() + graphControls.getPosition());
    }
    return rects;
}

// A chip that lights, goes out or moves changes the key, and so does a moved graph area. The
// editor's own size is left out because drawBackdrop passes the bounds separately.
std::uint64_t TransientEditor::backdropKey() const
{
    ov::ui::KeyHash key;
    for (const auto& chip : litChipRects())
        key.add (chip);
    return key.add (graph.getBounds()).add (graph.plotArea).add (graph.statsPanel).value();
}

void TransientEditor::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds(), backdropKey());
}

void TransientEditor::paint (juce::Graphics& g)
{
    drawBackdrop (g);
}

//==============================================================================
void TransientEditor::paintBackdrop (juce::Graphics& g)
{
    // The glows are drawn first, so the cards, wordmark and footer are painted over any light that
    // spreads into them.
    const auto& palette = ov::ui::defaultPalette();
    const bool neon = prefs->neon;
    const auto glow = palette.entry (17);
    g.fillAll (palette.entry (0));

    for (auto area : {graph.plotArea, graph.statsPanel})
    {
        if (area.isEmpty())
            continue;
        // One pixel larger than the area on each side, so the outline follows its edge from
        // outside.
        const auto r = (area + graph.getPosition()).expanded (1).toFloat();
        ov::ui::drawGlowRoundedRect (g, r, 11.0f, glow, neon, 0.75f, 24);
        if (neon)
        {
            g.setColour (glow.withAlpha (0.85f));
            g.drawRoundedRectangle (r, 11.0f, 1.5f);
        }
    }

    // The chips lit now; the bookkeeping stays with the timer, since most paints are partial.
    for (const auto& chip : litChipRects())
        ov::ui::drawGlowRoundedRect (g, chip.toFloat(), 6.0f, glow, neon, 1.0f, chipGlowRadius);

    paintCard (g, shapeCard, "SHAPE", palette);
    paintCard (g, levelCard, "LEVEL", palette);
    paintWordmark (g, palette);
    paintFooter (g, palette);
}

void TransientEditor::paintCard (juce::Graphics& g, juce::Rectangle<int> card, const char* title,
                                 const ov::ui::Palette& palette) const
{
    const auto r = card.toFloat();
    g.setColour (palette.entry (1));
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (palette.entry (3));
    // Moved in by half a pixel, so the one-pixel stroke falls on whole pixels inside the card.
    g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (palette.entry (10));
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.12f));
    // The limits keep the title's box from going negative in a small card: a height of 150 gives
    // the full 12, 30 gives 6, and 20 gives 0.
    g.drawText (title,
                juce::Rectangle<int> (card.getX() + 14, card.getY() + 12,
                                      std::max (card.getWidth() - 28, 0),
                                      std::min (std::max (card.getHeight() - 24, 0), 12)),
                juce::Justification::centredLeft, false);
}

void TransientEditor::paintWordmark (juce::Graphics& g, const ov::ui::Palette& palette) const
{
    const int hx = header.getX(), hy = header.getY(), hh = header.getHeight();
    const float ix = (float) hx, iy = (float) (hy + (hh - 26) / 2);

    juce::Path icon;
    // A short flat start, a steep rise, a quick fall and a long curve: an attack followed by its
    // tail.
    icon.startNewSubPath (ix + 2, iy + 20);
    icon.lineTo (ix + 6, iy + 20);
    icon.lineTo (ix + 8, iy + 3);
    icon.lineTo (ix + 11, iy + 14);
    icon.cubicTo (ix + 14, iy + 16, ix + 18, iy + 18, ix + 24, iy + 19);
    g.setColour (palette.entry (13));
    g.strokePath (icon, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    const int tw = header.leftInset - 36;
    // The two lines meet at this split, the upper aligned to its bottom and the lower to its top,
    // so they stay together. A header 40 high gives them 20 and 18 pixels.
    const int top = std::min (hh, 22);
    g.setColour (palette.entry (8));
    g.setFont (ov::ui::monoFont (17.0f).boldened());
    g.drawText ("TRANSIENT", juce::Rectangle<int> (hx + 36, hy + 2, tw, top - 2),
                juce::Justification::bottomLeft, false);
    g.setColour (palette.entry (13));
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.15f));
    g.drawText ("ORVANE", juce::Rectangle<int> (hx + 36, hy + top, tw, hh - top),
                juce::Justification::topLeft, false);
}

void TransientEditor::paintFooter (juce::Graphics& g, const ov::ui::Palette& palette) const
{
    g.setColour (palette.entry (4));
    g.fillRect (footer);
    g.setColour (palette.entry (3));
    g.fillRect (footer.withHeight (1));

    g.setColour (palette.entry (9));
    // The text ends 146 pixels from the footer's right edge, 10 short of where resized puts the
    // latency label. Two lines of 13 fill 3 to 29 of the footer's 32.
    const juce::Rectangle<int> name (footer.getRight() - 506, footer.getY() + (32 - 27) / 2 + 1,
                                     360, 13);
    g.setFont (ov::ui::sansFont (11.0f, false));
    g.drawFittedText ("Orvane Transient Shaper", name, juce::Justification::centredRight, 1, 0.8f);
    g.setFont (ov::ui::sansFont (9.5f, false));
    g.drawFittedText ("Orvane Audio   1.0.0", name.translated (0, 13),
                      juce::Justification::centredRight, 1, 0.8f);
}

} // namespace ovt
