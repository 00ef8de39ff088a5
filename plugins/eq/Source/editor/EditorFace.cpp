// The editor's own face: the backdrop under the controls (background, the graph's frame and the
// lit buttons' halos, logo, titles, footer and the open overlay's shadow), kept in an image and
// painted again only when it looks different, and the CLIP light over it.

#include "PluginEditor.h"

#include "EqGraph.h"
#include "EqPopups.h"

// The footer draws this as its second line, under the product name.
juce::String OrvaneEQAudioProcessorEditor::companyLine()
{
    return "Orvane Audio   1.0.0";
}

// Returns the component of the open popup, or null when none is open, when the popup is a kind not
// handled here, or when its component is not visible. Callers must test for null.
juce::Component* OrvaneEQAudioProcessorEditor::openOverlay() const
{
    juce::Component* overlay = nullptr;
    if (openPopup == popupBandEditor)
        overlay = bandPopup.get();
    else if (openPopup == popupSidechain)
        overlay = sidechainPanel.get();
    else if (openPopup == popupIoTrims)
        overlay = const_cast<ov::ui::IoPopup*> (&ioTrims);
    return overlay != nullptr && overlay->isVisible() ? overlay : nullptr;
}

// Sums up the changeable state that paintBackdrop draws: which of the three graph buttons are lit,
// where they sit, and where the open overlay lies. Anything new painted there that can change must
// be added here too, or the kept image goes stale.
std::uint64_t OrvaneEQAudioProcessorEditor::backdropKey() const
{
    ov::ui::KeyHash key;
    for (auto* b : {(const juce::Component*) &sidechainButton, (const juce::Component*) &ioButton,
                    (const juce::Component*) &clearAllButton})
        key.add (isLitChip (*b)).add (b->getBounds());
    if (auto* overlay = openOverlay())
        key.add (overlay->getBounds());
    return key.value();
}

void OrvaneEQAudioProcessorEditor::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds(), backdropKey());
}

void OrvaneEQAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The kept image goes down first and the light is drawn fresh over it, so a change of the clip
    // state needs no new backdrop.
    drawBackdrop (g);

    const auto& lf = eqLookAndFeel;
    const auto& palette = *ov::ui::activePalette;
    // CLIP light.
    const bool lit = isClipLit();
    const auto clip = clipArea.toFloat();
    g.setColour (lit ? palette.red38 : lf.fieldColour);
    g.fillRoundedRectangle (clip, 5.0f);
    g.setColour (lit ? palette.red38.brighter (0.3f) : lf.outlineColour);
    // Pulling the rectangle in by half a pixel puts the 1 px outline wholly inside clipArea
    // instead of straddling its edge.
    g.drawRoundedRectangle (clip.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (lit ? bandColours()[10] : lf.mutedTextColour);
    g.setFont (ov::ui::monoFont (9.5f).withExtraKerningFactor (0.12f));
    g.drawText ("CLIP", clipArea, juce::Justification::centred, false);
}

//==============================================================================
void OrvaneEQAudioProcessorEditor::paintBackdrop (juce::Graphics& g)
{
    // Later steps paint over earlier ones, so the fill must come first and the overlay's shadow
    // last, where it can fall on the graph frame, the header and the footer.
    const auto& lf = eqLookAndFeel;
    const auto& palette = *ov::ui::activePalette;
    const bool glow = ov::ui::glowEnabled;

    g.fillAll (lf.backgroundColour);

    // Graph frame.
    const auto frame = graphArea.toFloat().expanded (1.0f);
    ov::ui::drawGlowRoundedRect (g, frame, 12.0f, palette.glow, glow, 0.75f, 24);
    if (glow)
    {
        g.setColour (palette.glow.withAlpha (0.85f));
        g.drawRoundedRectangle (frame, 12.0f, 1.5f);
    }

    // Halos of the lit buttons on the graph.
    for (auto* b : {(juce::Component*) &sidechainButton, (juce::Component*) &ioButton,
                    (juce::Component*) &clearAllButton})
        if (glow && isLitChip (*b))
        {
            // The glow is given a 2 px ring made from the button's outline, not the filled button
            // shape, so the light follows the border.
            juce::Path outline, shape;
            shape.addRoundedRectangle (b->getBounds().toFloat(), 6.0f);
            juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outline, shape);
            ov::ui::drawGlow (g, outline, palette.glow, true, 1.0f, 18);
        }

    // Logo: a small bell curve.
    const float hx = (float) headerStrip.getX(), hy = (float) headerStrip.getY();
    const float hw = (float) headerStrip.getWidth(), hh = (float) headerStrip.getHeight();
    // Below 26 px of header width lw shrinks, and the half difference in x moves the curve left to
    // keep it centred: at 20 px it runs from hx to hx + 20.
    const float lw = std::min (26.0f, hw);
    juce::Path logo;
    for (int i = 0; i <= 24; ++i)
    {
        // t runs from -1 to 1 over 25 points. In the 26 px box the peak at t = 0 lies at y = 13 -
        // 0.55 * 11, about 7, and both ends at about 15.7.
        const float t = 2.0f * (float) i / 24.0f - 1.0f;
        const float x = hx + (lw - 26.0f) * 0.5f + 3.0f + (t + 1.0f) * 10.0f;
        const float y =
            hy + (hh - 26.0f) * 0.5f + 13.0f - (0.8f * std::exp (-6.0f * t * t) - 0.25f) * 11.0f;
        if (i == 0)
            logo.startNewSubPath (x, y);
        else
            logo.lineTo (x, y);
    }
    ov::ui::drawGlowStroke (g, logo, palette.glow, 2.0f, glow, 1.0f, 12);
    g.setColour (lf.accentColour);
    g.strokePath (logo, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // "EQ" and "ORVANE".
    const int r = headerStrip.getWidth() - (int) lw;
    const int gap = std::min (10, r);
    const int tw = std::min (110, r - gap);
    const int tx = headerStrip.getX() + (int) lw + gap + (tw - 110) / 2;
    const int ty = headerStrip.getY() + (headerStrip.getHeight() - 36) / 2;
    g.setColour (lf.textColour);
    g.setFont (ov::ui::sansFont (20.0f, true));
    g.drawText ("EQ", tx, ty, 110, 22, juce::Justification::bottomLeft, false);
    g.setColour (lf.accentBrightColour);
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.12f));
    g.drawText ("ORVANE", tx, ty + 22, 110, 14, juce::Justification::centredLeft, false);

    // Footer.
    g.setColour (lf.panelColour);
    g.fillRect (footerArea);
    g.setColour (lf.outlineColour);
    // A one-pixel line along the footer's top edge; the min keeps it from appearing when the
    // footer has no height.
    g.fillRect (footerArea.withHeight (std::min (1, footerArea.getHeight())));
    g.setColour (lf.mutedTextColour);
    const auto& ft = footerTextArea;
    // Two text lines of 13 px each, centred together in the text area.
    const int lineY = ft.getY() + (ft.getHeight() - 26) / 2;
    g.setFont (ov::ui::sansFont (11.0f, false));
    g.drawText ("Orvane EQ", ft.getX(), lineY, ft.getWidth(), 13, juce::Justification::centredRight,
                false);
    g.setFont (ov::ui::sansFont (9.5f, false));
    g.drawText (companyLine(), ft.getX(), lineY + 13, ft.getWidth(), 13,
                juce::Justification::centredRight, false);

    // The open overlay's shadow and glow.
    if (auto* overlay = openOverlay())
    {
        // The shadow has to be painted here, in the editor's own picture, because it spreads
        // beyond the overlay's bounds. It falls 10 px downwards.
        const auto area = overlay->getBounds();
        juce::DropShadow (palette.shadow.withAlpha (0.5f), 26, {0, 10})
            .drawForRectangle (g, area.reduced (4));
        ov::ui::drawGlowRoundedRect (g, area.toFloat().reduced (1.0f), 12.0f, palette.glow, glow,
                                     0.6f, 18);
    }
}

//==============================================================================
std::uint64_t OrvaneEQAudioProcessorEditor::computeLitSignature() const
{
    // Folds the open popup, the lit chips on the two cards and the three graph buttons into one
    // number. Equal states give equal numbers; as a hash, it can in rare cases give the same
    // number for different states. Both cards must exist before this is called.
    std::uint64_t signature = (std::uint64_t) openPopup;
    for (const juce::Component* card :
         {(const juce::Component*) bandPopup.get(), (const juce::Component*) sidechainPanel.get()})
    {
        // A lit child counts by its position, with 1 added so that one at 0, 0 still changes the
        // hash. A lit chip alone at 16, 12 gives 16 * 4099 + 13 = 65597. A hidden card stays at 0.
        std::uint64_t hash = 0;
        if (card->isVisible())
            for (auto* child : card->getChildren())
                if (isLitChip (*child))
                    hash = hash * 31u + (std::uint64_t) ((std::int64_t) child->getX() * 4099 +
                                                         child->getY() + 1);
        signature = signature * 131u + hash;
    }
    for (const juce::Component* b :
         {(const juce::Component*) &sidechainButton, (const juce::Component*) &ioButton,
          (const juce::Component*) &clearAllButton})
        signature = signature * 2u + (isLitChip (*b) ? 1u : 0u);
    return signature;
}
