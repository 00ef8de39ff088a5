/*
 * Places the editor's parts and paints everything behind them. resized() cuts the window into rows
 * from top to bottom and stores the ones that painting needs later, then places the pop-ups and
 * lets layoutPopups() fill them. Glows lie outside the controls they belong to, so the editor
 * paints them itself, under its children. timerCallback() therefore watches the lit buttons and
 * repaints the whole editor when they change, and it also drives the regular refreshes of the
 * buttons and the preset label.
 */
#include "editor/PluginEditor.h"

#include "editor/DrawingHelpers.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Sight.h>

namespace
{
using Rect = juce::Rectangle<int>;

// Cuts never take more than is left, so a smaller window shrinks the last pieces first.
Rect takeTop (Rect& r, int h)
{
    return r.removeFromTop (std::min (h, r.getHeight()));
}
Rect takeLeft (Rect& r, int w)
{
    return r.removeFromLeft (std::min (w, r.getWidth()));
}
Rect takeRight (Rect& r, int w)
{
    return r.removeFromRight (std::min (w, r.getWidth()));
}

// A control of at most height h, centred vertically in the strip.
Rect centredIn (Rect strip, int h)
{
    // In a 34 px strip a 30 px control starts 2 px down; one higher than the strip is cut to fit.
    h = std::min (h, strip.getHeight());
    return strip.withTrimmedTop ((strip.getHeight() - h) / 2).withHeight (h);
}

// Depends on the positions of the chips and on their order, not on their size. The added 1 makes a
// chip at (0, 0) count: it gives 1, while an empty list gives 0. A chip at (10, 5) gives 10 * 4099
// + 5 + 1 = 40996.
std::uint64_t hashOf (const std::vector<juce::Button*>& chips)
{
    std::uint64_t hash = 0;
    for (auto* b : chips)
        hash = hash * 31u + (std::uint64_t) ((std::int64_t) b->getX() * 4099 + b->getY() + 1);
    return hash;
}
} // namespace

//==============================================================================
void OrvaneCompressorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const int C = std::max (W - 32, 0);
    Rect column (16, 0, C, H);

    // The fixed rows and gaps add up to 574 px. Below that height the lowest rows lose space
    // first, while the footer is placed from the window's bottom edge.
    takeTop (column, 10);
    headerRow = takeTop (column, 44);
    takeTop (column, 10);
    characterRow = takeTop (column, 34);
    takeTop (column, 12);
    graphRow = takeTop (column, 276);
    takeTop (column, 8);
    knobRow = takeTop (column, 118);
    const auto autoRow = takeTop (column, 22);
    bottomRow = takeTop (column, 40);

    header.setBounds (headerRow);

    {
        auto row = characterRow;
        takeLeft (row, 90); // the caption
        // Five buttons share what the 90 px caption and four 6 px gaps leave, up to 106 px each. A
        // 600 px window has C = 568, so each gets 454 / 5 = 90 px.
        const int b = std::max (std::min ((C - 90 - 24) / 5, 106), 0);
        for (auto& button : characterButtons)
        {
            const auto slot = takeLeft (row, b);
            button.setBounds (centredIn (slot, 30));
            takeLeft (row, 6);
        }
    }

    {
        auto row = graphRow;
        // The transfer graph is square, up to 276 px. The history takes what is left after the 92
        // px bar and two 10 px gaps: 490 px when C is 868.
        const int side = std::min (C, 276);
        transferGraph.setBounds (takeLeft (row, side).withHeight (std::min (side, row.getHeight())));
        takeLeft (row, 10);
        grBar.setBounds (takeRight (row, 92));
        takeRight (row, 10);
        grHistory.setBounds (row);
    }

    const int knobColumn = C / 8;
    {
        auto row = knobRow;
        // The release box is wider because refreshAutoButtons() can append a factor to its value.
        for (auto* knob : mainKnobs())
            layoutKnob (*knob, takeLeft (row, knobColumn), knob == &releaseKnob ? 104 : 78);
    }

    {
        // Columns above 100 px hold a 92 px button and narrower ones keep 4 px free on each side,
        // so the two cases meet at 100. With C = 868 a column is 108 px and the offset 8.
        const int bw = knobColumn <= 100 ? knobColumn - 8 : 92;
        const int offset = (knobColumn - bw) / 2;
        auto place = [&] (juce::Button& b, int columnIndex)
        {
            b.setBounds (centredIn (autoRow, 20)
                             .withX (autoRow.getX() + columnIndex * knobColumn + offset)
                             .withWidth (std::max (bw, 0)));
        };
        place (autoThresholdButton, 0);
        place (learnButton, 1);
        place (autoReleaseButton, 3);
    }

    {
        auto row = bottomRow;
        detectorButton.setBounds (centredIn (takeLeft (row, 104), 30));
        ioButton.setBounds (centredIn (takeRight (row, 64), 30));
        takeRight (row, 18);
        renderUltraButton.setBounds (centredIn (takeRight (row, 118), 30));
        takeRight (row, 6);
        // Three 92 px buttons with two 4 px gaps make exactly 284 px.
        const auto group = takeRight (row, 284);
        auto buttons = group;
        for (auto& b : qualityButtons)
        {
            b.setBounds (centredIn (takeLeft (buttons, 92), 30));
            takeLeft (buttons, 4);
        }
        // Only stored here: paintBackdrop() draws the text into it and refreshQualityButtons()
        // repaints just this area when the lock changes.
        qualityCaption = {group.getX(), bottomRow.getY() - 14, group.getWidth(), 12};
    }

    detectorPopup.setBounds (Rect (560, 250).withCentre (graphRow.getCentre()));
    ioTrimPopup.setBounds (graphRow.getRight() - 20 - 260, graphRow.getBottom() - 190, 260, 190);
    {
        const int right = header.getX() + header.settingsButton.getRight();
        // Lines up the right edges of the pop-up and the settings button, but keeps 16 px free at
        // the window's edge: in a 900 px window x is at most 634. If the window is too narrow for
        // both margins, the left one wins. The header must already have its bounds, since the
        // button's position is relative to it.
        const int x = std::max (16, std::min (right - 250, W - 266));
        settingsPopup.setBounds (x, headerRow.getBottom() + 6, 250, 92);
    }
    // Comes after the pop-ups have their sizes, because their contents are measured from their own
    // bounds.
    layoutPopups();

    helpPanel.setBounds (getLocalBounds());
    saveAsDialog.setBounds (getLocalBounds());
}

void OrvaneCompressorEditor::layoutPopups()
{
    // Inside a card: 16 px sides, 12 px top and bottom; a 16 px title strip with the close
    // button at its right end.
    auto contentOf = [] (Popup& popup, juce::Button& close)
    {
        auto content = popup.getLocalBounds().reduced (16, 12);
        const auto strip = takeTop (content, 16);
        // The 20 px button is centred on the 16 px strip, so it stands out 2 px above and below.
        close.setBounds (strip.getRight() - 20, strip.getCentreY() - 10, 20, 20);
        return content;
    };

    {
        auto content = contentOf (detectorPopup, detectorCloseButton);
        takeTop (content, 8);
        auto left = takeLeft (content, 130);
        const auto buttonRow = takeTop (left, 32);
        hpfOnButton.setBounds (buttonRow.getX() + (buttonRow.getWidth() - 118) / 2,
                               buttonRow.getY() + (buttonRow.getHeight() - 30) / 2, 118, 30);
        takeTop (left, 6);
        layoutKnob (hpfKnob, left, 78);
        takeLeft (content, 10);
        // Gets what the 130 px column and the 10 px gap leave: 388 by 202 px in the 560 by 250 px
        // pop-up.
        hpfGraph.setBounds (content);
    }
    {
        auto content = contentOf (ioTrimPopup, ioCloseButton);
        takeTop (content, 6);
        layoutKnob (inputKnob, takeLeft (content, content.getWidth() / 2), 78);
        layoutKnob (outputKnob, content, 78);
    }
    {
        auto content = contentOf (settingsPopup, settingsCloseButton);
        takeTop (content, 10);
        neonToggle.setBounds (content.withWidth (170).withHeight (std::min (content.getHeight(), 32)));
    }
}

//==============================================================================
std::vector<juce::Button*> OrvaneCompressorEditor::litChipButtons() const
{
    // Made once: an Identifier made from text looks the text up in JUCE's pool under a lock.
    static const juce::Identifier style ("dg.style");
    std::vector<juce::Button*> lit;
    if (!isVisible())
        return lit;
    // The timer and the painting ask for this list often, so the search for buttons is repeated
    // only when the children or their order change, as when showPopup() brings a pop-up to the
    // front. A removed child also changes the list, so its pointer is dropped before it could be
    // used. Only direct children count, not buttons inside the header or a pop-up.
    if (getChildren() != seenChildren)
    {
        seenChildren = getChildren();
        childButtons.clear();
        for (auto* child : seenChildren)
            if (auto* b = dynamic_cast<juce::Button*> (child))
                childButtons.push_back (b);
    }
    for (auto* b : childButtons)
        if (b->getToggleState() && b->isVisible() && b->isEnabled() &&
            b->getProperties()[style].toString() == "chip")
            lit.push_back (b);
    return lit;
}

void OrvaneCompressorEditor::timerCallback()
{
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    // The hash is kept here, not by paint: a chip's own repaint paints the editor only inside the
    // chip, and the glow around it would never show.
    if (const auto hash = hashOf (litChipButtons()); hash != litChipHash)
    {
        litChipHash = hash;
        repaint();
    }

    checkPresetEdited();
    // The flag is cleared even while a preset is loading, so changes caused by the loading itself
    // are not taken for edits by the user.
    if (presetEdited.exchange (false) && !presetLoading.load())
        if (processor.markCurrentPresetEdited())
            refreshPresetLabel();

    refreshQualityButtons();
    syncLearnButton();
    refreshAutoButtons();
}

//==============================================================================
std::uint64_t OrvaneCompressorEditor::backdropKey() const
{
    // Gathers the changing state that paintBackdrop() draws from: the bounds of the lit chips, the
    // lock caption and the open pop-up. Unlike hashOf() it takes whole bounds, so a chip that only
    // changes its size counts too.
    ov::ui::KeyHash key;
    for (auto* b : litChipButtons())
        key.add (b->getBounds());
    key.add (qualityLockedShown);
    if (auto* popup = getOpenPopup())
        key.add (popup->getBounds());
    return key.value();
}

void OrvaneCompressorEditor::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds(), backdropKey());
}

void OrvaneCompressorEditor::paint (juce::Graphics& g)
{
    drawBackdrop (g);
}

// The order is the stacking: background, glows, texts and last the pop-up's shadow, which so falls
// on everything painted here. Child components are painted afterwards and cover the inner part of
// each glow.
void OrvaneCompressorEditor::paintBackdrop (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    const bool glow = ov::ui::glowEnabled;
    g.fillAll (p.background);

    for (const juce::Component* graph :
         {static_cast<const juce::Component*> (&transferGraph),
          static_cast<const juce::Component*> (&grHistory),
          static_cast<const juce::Component*> (&grBar)})
    {
        const auto r = graph->getBounds().expanded (1).toFloat();
        ov::ui::drawGlowRoundedRect (g, r, 11.0f, p.glow, glow, 0.75f, 24);
        if (glow)
        {
            g.setColour (p.glow.withAlpha (0.85f));
            g.drawRoundedRectangle (r, 11.0f, 1.5f);
        }
    }

    const auto chips = litChipButtons();
    if (glow)
    {
        for (auto* b : chips)
        {
            juce::Path face, outline;
            face.addRoundedRectangle (b->getBounds().toFloat(), 6.0f);
            // Turns the 2 px outline of the chip into a shape of its own, so the glow starts from
            // the edge and not from the whole face.
            juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outline, face);
            ov::ui::drawGlow (g, outline, p.glow, true, 1.0f, 18);
        }
    }

    paintLogoAndTitle (g);

    ovcui::drawMonoText (g, "CHARACTER", characterRow.withWidth (std::min (90, characterRow.getWidth())),
                         p.textSoft, 9.5f, juce::Justification::centredLeft);

    ovcui::drawMonoText (g, qualityLockedShown ? "QUALITY  -  LOCKED WHILE PLAYING" : "QUALITY",
                         qualityCaption, qualityLockedShown ? p.amber : p.textMuted, 8.5f,
                         juce::Justification::centred);

    const int W = getWidth(), H = getHeight();
    const int footerHeight = std::min (H, 18);
    g.setColour (p.textMuted);
    g.setFont (ov::ui::monoFont (9.5f));
    g.drawText ("Orvane Compressor (Orvane Audio)  1.0.0",
                Rect (16, H - footerHeight, std::max (W - 32, 0), footerHeight),
                juce::Justification::centredRight, true);

    if (auto* popup = getOpenPopup())
    {
        const auto b = popup->getBounds();
        // The shadow's source is 4 px smaller on each side and moved 10 px down, so it shows
        // mostly below the card. A 250 by 92 px pop-up casts it from 242 by 84 px.
        const Rect shadowArea (b.getX() + 4, b.getY() + 4, std::max (b.getWidth() - 8, 0),
                               std::max (b.getHeight() - 8, 0));
        juce::DropShadow (p.shadow.withAlpha ((juce::uint8) 128), 26, {0, 10})
            .drawForRectangle (g, shadowArea);
    }
}

void OrvaneCompressorEditor::paintLogoAndTitle (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    const bool glow = ov::ui::glowEnabled;

    // The logo's box is 26 px. With a header at least that wide the second term is 0; a narrower
    // one moves the box left to keep it centred.
    const float x0 = (float) headerRow.getX() + (float) (std::min (headerRow.getWidth(), 26) - 26) / 2.0f;
    const float y0 = (float) headerRow.getY() + (float) (headerRow.getHeight() - 26) / 2.0f;
    juce::Path logo;
    logo.startNewSubPath (x0 + 2.0f, y0 + 23.0f);
    logo.lineTo (x0 + 13.0f, y0 + 9.0f);
    logo.quadraticTo (x0 + 16.0f, y0 + 5.5f, x0 + 24.0f, y0 + 4.0f);
    ov::ui::drawGlowStroke (g, logo, p.glow, 2.2f, glow, 1.0f, 12);
    g.setColour (p.accent);
    g.strokePath (logo, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // The title block starts 10 px right of the logo's box.
    const int logoRight = (int) x0 + 26;
    const int rest = std::max (headerRow.getRight() - logoRight, 0);
    // With enough room this is 10 px after the logo: 16 + 26 + 10 = 52. If fewer than 130 px
    // remain, the block is centred on them and hangs over on both sides.
    const int x = logoRight + std::min (rest, 10) + (std::min (rest, 130) - 130) / 2;
    const int top = headerRow.getY() + (headerRow.getHeight() - 36) / 2;

    const Rect titleBox (x, top, 130, 22);
    const auto titleFont = ov::ui::sansFont (20.0f, true);
    if (glow)
    {
        // The glow needs the letters as a path, so the word is laid out a second time with the
        // same font, box and alignment as the text drawn below; they must change together.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (titleFont, "COMP", (float) titleBox.getX(), (float) titleBox.getY(),
                              (float) titleBox.getWidth(), (float) titleBox.getHeight(),
                              juce::Justification::bottomLeft, 1);
        juce::Path outline;
        glyphs.createPath (outline);
        ov::ui::drawGlow (g, outline, p.glow, true, 1.0f, 12);
    }
    g.setColour (p.text);
    g.setFont (titleFont);
    g.drawText ("COMP", titleBox, juce::Justification::bottomLeft, false);

    ovcui::drawMonoText (g, "ORVANE", Rect (x, top + 22, 130, 14), p.accentBright, 10.0f,
                         juce::Justification::centredLeft);
}
