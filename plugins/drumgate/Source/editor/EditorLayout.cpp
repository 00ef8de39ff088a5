// Where every control of the drum gate's window goes, and what the window paints behind them.

#include "editor/PluginEditor.h"

#include <algorithm>

namespace
{
using Editor = OrvaneDrumGateAudioProcessorEditor;
using juce::Rectangle;

// Reads the palette through its pointer on each call and keeps no copy, so a changed palette shows
// at the next paint. The pointer isn't checked, so it must be set before anything is painted.
juce::Colour entry (int n)
{
    return ov::ui::activePalette->entry (n);
}

juce::Colour glowColour()
{
    return entry (17);
}

// A dial wider than its knob overhangs the sides; one taller than the room above the labels
// starts at the knob's top and overlaps the name.
void layoutKnob (ov::ui::KnobWithValue& knob)
{
    // The slider's current width is read back as the dial's diameter, so the slider must already
    // have its size, and the knob its bounds, before this runs. Running it again moves nothing.
    const int kw = knob.getWidth(), kh = knob.getHeight();
    // Height is handed out from the bottom up: value, name, then the dial. A knob 186 high puts
    // the value at 164 and the name at 148, leaving 148 for the dial.
    const int valueH = std::min (kh, 22);
    const int valueW = std::min (kw, 90);
    knob.valueLabel.setBounds ((kw - valueW) / 2, kh - valueH, valueW, valueH);
    int rest = kh - valueH;
    const int nameH = std::min (rest, 16);
    knob.nameLabel.setBounds (0, rest - nameH, kw, nameH);
    rest -= nameH;
    const int s = knob.slider.getWidth();
    // With 94 px free, a 60 px dial is centred at 17; with 50 px free it starts at 0.
    const int y = rest < s ? std::max (rest - s, 0) : (rest - s) / 2;
    knob.slider.setBounds ((kw - s) / 2, y, s, s);
}

juce::Path strokedRoundedRect (Rectangle<float> area, float corner)
{
    // Turns the border into a closed ring 2 px thick, 1 px to each side of the edge, so a glow
    // drawn from it follows the border and not the whole area.
    juce::Path rect, outline;
    rect.addRoundedRectangle (area, corner);
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, rect);
    return outline;
}
} // namespace

//==============================================================================
void Editor::resized()
{
    // Areas are cut first, then knobs get their bounds, then layoutKnob places what is inside
    // them. The FULL MUTE button comes after that because it reads the dial's final position.
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), W = b.getWidth(), H = b.getHeight();

    // The footer takes its height before the rest, so a window that is too short loses its cards
    // first.
    const int f = std::min (H, 32);
    footerArea = {x, y + H - f, W, f};
    footerInner = {x + 10, footerArea.getY() + 2, std::max (W - 20, 0), std::max (f - 4, 0)};

    const int w = std::max (W - 40, 0);
    // c is the height still to be shared out. Each piece takes at most what is left, so c can't go
    // below zero. For H = 600 it runs 548, 504 after the header, 490 after the gap and 478 after
    // the bottom margin.
    int c = std::max (H - f - 20, 0);
    const int h = std::min (c, 44);
    headerArea = {x + 20, y + 20, w, h};
    c -= h;
    header.setBounds (headerArea);

    const int g = std::min (c, 14);
    c -= g;
    const int top = y + 20 + h + g;
    c -= std::min (c, 12); // bottom margin

    // The bottom row is served before the top one. With c = 478 and top = 78 it starts at 386 and
    // the top row gets 308 - 14 = 294; with c = 150 the top row gets nothing.
    const int r = std::min (c, 170);
    const int bottomTop = top + c - r;
    const int topRowH = (c - r) - std::min (c - r, 14);

    const int pillY = headerArea.getY() + (headerArea.getHeight() - 30) / 2;
    // The pill ends at 224 from the header's left, 4 px before the Auto Learn button. Its start
    // leaves 8 px after the title, so a change to one of these widths moves the others.
    statePill = {headerArea.getX() + 144, pillY, 80, 30};
    autoLearnButton.setBounds (headerArea.getX() + 228, pillY, 92, 30);

    // Both panels cover the whole window, footer included, and get their bounds whether or not
    // they are showing.
    settingsPanel.setBounds (b);
    helpPanel.setBounds (b);

    // Top row: detector history and the GATE card.
    const int gateW = std::min (w, 262);
    // The card is pushed against the right margin and the detector takes what is left, less a 14
    // px gap. For W = 900 the card starts at 618 and the detector runs from 20 to 604.
    gateCard = {x + 20 + (w - gateW), top, gateW, topRowH};
    detectorArea = {x + 20, top, (w - gateW) - std::min (w - gateW, 14), topRowH};
    detectorPanel.setBounds (detectorArea);

    {
        const int iw = std::max (gateCard.getWidth() - 32, 0);
        const int ih = std::max (gateCard.getHeight() - 28, 0);
        const int t = std::min (ih, 22);
        // Centres the 186 px knob block below the title strip: a card 294 high leaves 244, so the
        // block starts 29 px under the strip. In a shorter card the difference turns negative and
        // the block slides up over the title instead of shrinking.
        const int blockTop = gateCard.getY() + 14 + t + (ih - t - 186) / 2;
        const int hw = std::min (iw, 88);
        const int rest = iw - hw;
        thresholdKnob.setBounds (gateCard.getX() + 16, blockTop, rest - std::min (rest, 6), 186);
        // 54 + 132 = 186, so both knobs end at the same height and their names and values line up.
        hysteresisKnob.setBounds (gateCard.getX() + 16 + rest, blockTop + 54, hw, 132);
    }

    // Bottom row: the TIME and FLOOR cards.
    const int timeW = std::min (w, juce::roundToInt ((W > 40 ? W - 54 : -14) * 0.6));
    // TIME gets 60 % of the width left after the gap. For W = 900 that is 846 * 0.6, rounded to
    // 508, and FLOOR gets 860 - 508 - 14 = 338.
    timeCard = {x + 20, bottomTop, timeW, r};
    const int cardGap = std::min (w - timeW, 14);
    floorCard = {timeCard.getRight() + cardGap, bottomTop, (w - timeW) - cardGap, r};

    // Takes 14 px off each side and up to 18 px more for the title. A card 170 high keeps 124 px
    // for its controls.
    const auto cardInside = [] (Rectangle<int> card)
    {
        const int iw = std::max (card.getWidth() - 28, 0);
        const int ih = std::max (card.getHeight() - 28, 0);
        const int t = std::min (ih, 18);
        return Rectangle<int> (card.getX() + 14, card.getY() + 14 + t, iw, ih - t);
    };

    {
        auto inside = cardInside (timeCard);
        const int iw = inside.getWidth();
        // removeFromLeft shrinks the rectangle, so the order of the calls is the order on screen.
        // The last knob takes the remainder of the division: 100 px split into 33, 33 and 34.
        const int attackW = std::min (iw, iw / 3);
        const int holdW = std::min (iw - attackW, iw / 3);
        attackKnob.setBounds (inside.removeFromLeft (attackW));
        holdKnob.setBounds (inside.removeFromLeft (holdW));
        releaseKnob.setBounds (inside);
    }

    {
        auto inside = cardInside (floorCard);
        const int iw = inside.getWidth();
        const int rangeW = std::min (iw, iw / 3);
        rangeKnob.setBounds (inside.removeFromLeft (rangeW));
        chipArea = inside.removeFromLeft (std::min (inside.getWidth(), iw / 3));
        // The meter keeps its 84 px and is centred in the last column: 104 px leave 10 on each
        // side. A narrower column makes the offset negative and the meter overhangs.
        levelMeter.setBounds (chipArea.getRight() + (inside.getWidth() - 84) / 2, inside.getY(), 84,
                              inside.getHeight());
    }

    // Must follow the setBounds calls above, since layoutKnob works from each knob's own size.
    for (auto* knob :
         {&thresholdKnob, &hysteresisKnob, &attackKnob, &holdKnob, &releaseKnob, &rangeKnob})
        layoutKnob (*knob);

    // FULL MUTE sits on the range dial's middle.
    const auto& dial = rangeKnob.slider;
    // The dial's position is relative to its knob, so the knob's own y is added to get window
    // coordinates.
    fullMuteButton.setBounds (chipArea.getX() + (chipArea.getWidth() - 88) / 2,
                              rangeKnob.getY() + dial.getY() + (dial.getHeight() - 30) / 2, 88, 30);

    ioButton.setBounds (footerInner.getRight() - 70,
                        footerInner.getY() + (footerInner.getHeight() - 26) / 2, 70, 26);
    // The width follows the number of rows, 248 px for two, so a change in rows needs another
    // resized(). The popup's bottom stays 10 px above footerInner.
    const int popupW = (int) ioPopup.rows.size() * 110 + 28;
    ioPopup.setBounds (footerInner.getRight() - popupW, footerInner.getY() - 274, popupW, 264);
}

//==============================================================================
void Editor::paint (juce::Graphics& g)
{
    drawBackdrop (g);
    // Drawn over the backdrop: it changes with every hit, and nothing drawn later reaches it.
    paintStatePill (g);
}

void Editor::drawBackdrop (juce::Graphics& g)
{
    // The backdrop's picture includes the glows of lit chips, so it depends on which chips are lit
    // as well as on the size.
    backdrop.draw (g, getLocalBounds(), litChipHash());
}

void Editor::paintBackdrop (juce::Graphics& g)
{
    // Paints from back to front: glows before the cards and controls they surround, shadow before
    // the footer.
    const bool neon = ov::ui::glowEnabled;
    g.fillAll (lookAndFeel.colour (0));

    // The glow-coloured outline is part of the glow: neon off leaves the plain cards.
    if (neon)
        for (const auto& area : {detectorArea, floorCard})
        {
            // One pixel outside the card, the 1.5 px line stays clear of the card's edge, so the
            // fill that paintCards adds later doesn't cover it.
            const auto rr = area.toFloat().expanded (1.0f);
            ov::ui::drawGlow (g, strokedRoundedRect (rr, 12.0f), glowColour(), true, 0.75f, 22);
            g.setColour (glowColour().withAlpha (0.85f));
            g.drawRoundedRectangle (rr, 12.0f, 1.5f);
        }

    ov::ui::drawGlowRoundedRect (g, autoLearnButton.getBounds().toFloat(), 8.0f, glowColour(), neon,
                                 1.0f, 16);

    paintLogoAndTitle (g);
    paintCards (g);

    // Drawn here because a child component is clipped to its own bounds. It falls on the cards,
    // and the footer painted next covers the part that reaches that far down.
    if (ioPopup.isVisible())
        juce::DropShadow (entry (7).withAlpha (0.45f), 24, {0, 10})
            .drawForRectangle (g, ioPopup.getBounds().reduced (4));

    paintFooter (g);

    // Lit chips sit on cards and on the footer: their glows go over those, or nothing would show.
    if (neon)
        for (auto* child : getChildren())
            if (isLitChip (*child))
                ov::ui::drawGlow (g, strokedRoundedRect (child->getBounds().toFloat(), 6.0f),
                                  glowColour(), true, 1.0f, 16);
}

void Editor::paintLogoAndTitle (juce::Graphics& g)
{
    const Rectangle<int> box (headerArea.getX(),
                              headerArea.getY() + (headerArea.getHeight() - 26) / 2, 26, 26);
    const float bx = (float) box.getX(), by = (float) box.getY();
    juce::Path logo;
    // The points are offsets within the 26 px box, so the logo moves with the header.
    logo.startNewSubPath (bx + 3.0f, by + 18.0f);
    for (auto [px, py] :
         {std::pair{7.0f, 18.0f}, {10.0f, 7.0f}, {13.0f, 21.0f}, {16.0f, 12.0f}, {23.0f, 12.0f}})
        logo.lineTo (bx + px, by + py);
    ov::ui::drawGlowStroke (g, logo, glowColour(), 2.0f, ov::ui::glowEnabled, 1.0f, 12);
    g.setColour (lookAndFeel.colour (7));
    g.strokePath (logo, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // Name and maker form one block of 22 + 14 = 36 px, centred in the header; in a 44 px header
    // it starts 4 px down.
    const Rectangle<int> title (box.getRight() + 10,
                                headerArea.getY() + (headerArea.getHeight() - 36) / 2, 100, 22);
    g.setColour (lookAndFeel.colour (1));
    g.setFont (ov::ui::sansFont (20.0f, true));
    g.drawText ("Drum Gate", title, juce::Justification::bottomLeft, false);

    g.setColour (lookAndFeel.colour (8));
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.12f));
    g.drawText ("ORVANE", title.getX(), title.getBottom(), 100, 14,
                juce::Justification::centredLeft, false);
}

void Editor::paintStatePill (juce::Graphics& g)
{
    const auto pill = statePill.toFloat();
    if (gateLit)
    {
        // The outer glow goes under the fill and the inner one over it, or the fill would hide the
        // inner glow.
        ov::ui::drawGlowRoundedRect (g, pill, 6.0f, glowColour(), ov::ui::glowEnabled, 1.0f, 16);
        g.setColour (lookAndFeel.colour (9));
        g.fillRoundedRectangle (pill, 6.0f);
        ov::ui::drawGlowRoundedRect (g, pill.reduced (1.0f), 6.0f, glowColour(),
                                     ov::ui::glowEnabled, 0.55f, 8);
        g.setColour (lookAndFeel.colour (7));
        g.drawRoundedRectangle (pill.reduced (0.5f), 6.0f, 1.0f);
        // Each branch ends by setting the colour of the text drawn after them.
        g.setColour (lookAndFeel.colour (10));
    }
    else
    {
        g.setColour (lookAndFeel.colour (5));
        g.fillRoundedRectangle (pill, 6.0f);
        g.setColour (lookAndFeel.colour (3));
        g.drawRoundedRectangle (pill.reduced (0.5f), 6.0f, 1.0f);
        g.setColour (lookAndFeel.colour (2));
    }
    g.setFont (ov::ui::monoFont (9.0f));
    g.drawText (statePillText(), statePill, juce::Justification::centred, false);
}

void Editor::paintCards (juce::Graphics& g)
{
    for (const auto& card : {gateCard, timeCard, floorCard})
    {
        g.setColour (lookAndFeel.colour (4));
        g.fillRoundedRectangle (card.toFloat(), 12.0f);
        // Moved in by half a pixel, a 1 px line covers whole pixels and stays within the card.
        g.setColour (lookAndFeel.colour (3));
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 12.0f, 1.0f);
    }

    g.setColour (lookAndFeel.colour (6));
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.12f));
    const auto left = juce::Justification::centredLeft;
    // The title ends 26 px below the card's top, inside the 36 px that resized() keeps for padding
    // and title.
    g.drawText ("GATE", gateCard.getX() + 16, gateCard.getY() + 14,
                std::max (gateCard.getWidth() - 32, 0),
                std::min (std::max (gateCard.getHeight() - 28, 0), 12), left, false);
    for (auto [card, name] : {std::pair{timeCard, "TIME"}, {floorCard, "FLOOR"}})
        g.drawText (name, card.getX() + 14, card.getY() + 12, std::max (card.getWidth() - 28, 0),
                    std::min (std::max (card.getHeight() - 24, 0), 12), left, false);
}

void Editor::paintFooter (juce::Graphics& g)
{
    g.setColour (lookAndFeel.colour (4));
    g.fillRect (footerArea);
    g.setColour (lookAndFeel.colour (3));
    g.fillRect (footerArea.withHeight (1));

    const int textX = footerInner.getX();
    // Ends the text 10 px before the I/O button, whose bounds resized() must have set.
    const int textW = std::max (ioButton.getX() - 10 - textX, 0);
    // Two lines of 13 px match the button's 26 px height and use the same centring, so text and
    // button line up.
    const int textY = footerInner.getY() + (footerInner.getHeight() - 26) / 2;
    const auto right = juce::Justification::centredRight;
    g.setColour (lookAndFeel.colour (2));
    g.setFont (ov::ui::sansFont (11.0f, false));
    g.drawFittedText ("Orvane Drum Gate", textX, textY, textW, 13, right, 1);
    g.setFont (ov::ui::sansFont (9.5f, false));
    g.drawFittedText ("Orvane Audio   1.0.0", textX, textY + 13, textW, 13, right, 1);
}
