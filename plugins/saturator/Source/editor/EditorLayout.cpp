// The editor's layout and its own paint: background, glows, logo and title, section cards,
// footer and the I/O popup's shadow.

#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
using R = juce::Rectangle<int>;

// Looks the palette up on every call, so painting follows a change of activePalette.
juce::Colour entry (int n)
{
    return ov::ui::activePalette->entry (n);
}

int atLeast0 (int v)
{
    return std::max (0, v);
}

juce::Font kerned (juce::Font font, float kerning)
{
    font.setExtraKerningFactor (kerning);
    return font;
}
} // namespace

// Cuts strips off a shrinking rectangle, so the order of the cuts is the layout: footer, margins,
// header, first row, and the second row from what remains. Each cut is capped by the space left,
// so a small window gives empty areas rather than negative sizes. The areas stored here are what
// the paint methods draw from, so the two have to change together.
void OrvaneSaturatorEditor::resized()
{
    auto B = getLocalBounds();

    footerArea = B.removeFromBottom (std::min (32, B.getHeight()));
    footerInner = footerArea.reduced (std::min (10, footerArea.getWidth() / 2),
                                      std::min (2, footerArea.getHeight() / 2));

    auto content = B.withTrimmedLeft (std::min (20, B.getWidth()));
    content = content.withTrimmedRight (std::min (20, content.getWidth()));
    content = content.withTrimmedTop (std::min (20, content.getHeight()));
    headerArea = content.removeFromTop (std::min (44, content.getHeight()));
    header.setBounds (headerArea);

    // The x offsets depend on paintLogoAndTitle: logo box 26, gap 14 and title 112 end at 152, 8
    // px before the first button at 160. The second starts 4 px after the first, at 160 + 62 + 4 =
    // 226.
    const int modeY = headerArea.getY() + (headerArea.getHeight() - 30) / 2;
    modeButtons[0].setBounds (headerArea.getX() + 160, modeY, 62, 30);
    modeButtons[1].setBounds (headerArea.getX() + 226, modeY, 48, 30);
    settingsPanel.setBounds (getLocalBounds());
    helpPanel.setBounds (getLocalBounds());

    // First row: display, input section, output section.
    content.removeFromTop (std::min (14, content.getHeight()));
    auto row1 = content.removeFromTop (std::min (262, content.getHeight()));
    // Cut from the right, so the fixed-width sections keep their size and the display takes the
    // rest. A 960 px row leaves it 960 - 112 - 14 - 326 - 14 = 494 px.
    outputSection = row1.removeFromRight (std::min (112, row1.getWidth()));
    row1.removeFromRight (std::min (14, row1.getWidth()));
    inputSection = row1.removeFromRight (std::min (326, row1.getWidth()));
    row1.removeFromRight (std::min (14, row1.getWidth()));
    displayArea = row1;
    display.setBounds (displayArea);

    {
        const auto [x, y, w, h] = std::tuple{inputSection.getX(), inputSection.getY(),
                                             inputSection.getWidth(), inputSection.getHeight()};
        // 28 is the 14 px padding above and below, and 22 the title strip. A 326 x 262 section
        // gives usable 234, top y + 36, height 212 and inner 294, so the drive knob is 294 - 120 -
        // 14 = 160 px wide and the knobs stacked beside it are 106 px high each.
        const int usable = atLeast0 (h - 28);
        const int top = y + std::min (usable, 22) + 14;
        const int height = usable - std::min (usable, 22);
        const int inner = atLeast0 (w - 32);
        const int side = std::min (inner, 120);
        const int driveWidth = atLeast0 ((inner - side) - std::min (inner - side, 14));
        driveKnob.setBounds (x + 16, top, driveWidth, height);
        dynamicsKnob.setBounds (x + 16 + inner - side, top, side, height / 2);
        // Takes height - height / 2 so that an odd pixel is not lost between the two knobs.
        hiCutKnob.setBounds (x + 16 + inner - side, top + height / 2, side, height - height / 2);
    }
    {
        const auto& o = outputSection;
        const int usable = atLeast0 (o.getHeight() - 28);
        meters.setBounds (o.getX() + 10, o.getY() + 14 + std::min (usable, 20),
                          atLeast0 (o.getWidth() - 20), usable - std::min (usable, 20));
    }

    // Second row: character section and blend section.
    content.removeFromTop (std::min (14, content.getHeight()));
    auto row2 = content.withTrimmedBottom (std::min (12, content.getHeight()));
    blendSection = row2.removeFromRight (std::min (180, row2.getWidth()));
    row2.removeFromRight (std::min (14, row2.getWidth()));
    characterSection = row2;

    {
        const auto& c = characterSection;
        const int innerX = c.getX() + 16, inner = atLeast0 (c.getWidth() - 32);
        int x = innerX, rest = inner;
        const int y = c.getY() + 14 + 24;
        // A fifth of the width after four 8 px gaps; another button in the row would need both
        // numbers changed. With inner = 700 each is 133 px wide, and 3 px stay free at the right.
        const int width = std::min (rest, atLeast0 (inner - 32) / 5);
        for (auto& b : characterButtons)
        {
            const int bw = std::min (rest, width);
            b.setBounds (x, y, bw, 32);
            x += bw + 8;
            rest = atLeast0 (rest - bw - 8);
        }
        x = innerX;
        rest = inner;
        for (auto& b : flavourButtons)
        {
            // These have a fixed width, and the last ones shrink, down to 0, once rest runs out.
            const int bw = std::min (rest, 96);
            b.setBounds (x, y + 32 + 8, bw, 28);
            x += bw + 8;
            rest = atLeast0 (rest - bw - 8);
        }
    }
    {
        const auto& b = blendSection;
        // This card uses 10 px of padding instead of 14, which is why paintSections passes 20 and
        // not 28 as its title's trim.
        const int usable = atLeast0 (b.getHeight() - 20);
        mixKnob.setBounds (b.getX() + 16, b.getY() + std::min (usable, 22) + 10,
                           atLeast0 (b.getWidth() - 32), usable - std::min (usable, 22));
    }

    // Footer: the I/O chip at the right, the text area with the quality button at the left.
    {
        auto inner = footerInner;
        const auto ioZone = inner.removeFromRight (std::min (70, inner.getWidth()));
        // The button keeps its size even in a narrower zone, where the negative offset centres it:
        // a 50 px zone shifts it 10 px to the left.
        ioButton.setBounds (ioZone.getX() + (ioZone.getWidth() - 70) / 2,
                            ioZone.getY() + (ioZone.getHeight() - 26) / 2, 70, 26);
        const int textWidth = atLeast0 (inner.getWidth() - 10);
        footerTextArea = {footerInner.getX(),
                          footerInner.getY() + (footerInner.getHeight() - 26) / 2, textWidth, 26};
        const int qualityZone = std::min (textWidth, 168);
        qualityMenu.setBounds (footerTextArea.getX() + (qualityZone - 168) / 2,
                               footerTextArea.getY(), 168, 26);
    }

    // Each entry of rows adds 110 px of width, so the bounds are right only for the count at the
    // time of this call. Two entries give 248 px. The popup is aligned with the footer's right
    // edge and ends 10 px above footerInner.
    const int rows = (int) ioPopup.rows.size();
    const int popupWidth = rows * 110 + 28;
    ioPopup.setBounds (footerInner.getRight() - popupWidth, footerInner.getY() - 274, popupWidth,
                       264);
}

// Places a box of up to 216 x 132 centred over C, with its top 140 px above C so that 8 px remain
// between them, then moves it to stay 8 px inside B. For B 900 px wide at 0 and C centred at 870,
// x would be 762 and is limited to 676. Near the top of B the box slides down and may cover C. The
// max and atLeast0 calls keep each upper limit from falling below the lower one, as jlimit
// requires.
juce::Rectangle<int> OrvaneSaturatorEditor::fingerprintBounds (juce::Rectangle<int> B,
                                                               juce::Rectangle<int> C)
{
    const int w = std::min (216, atLeast0 (B.getWidth() - 16));
    const int h = std::min (132, atLeast0 (B.getHeight() - 16));
    const int x = juce::jlimit (B.getX() + 8, B.getX() + std::max (8, B.getWidth() - 224),
                                C.getCentreX() - 108);
    const int y =
        juce::jlimit (B.getY() + 8, B.getY() + 8 + atLeast0 (B.getHeight() - 148), C.getY() - 140);
    return {x, y, w, h};
}

//==============================================================================
std::uint64_t OrvaneSaturatorEditor::backdropKey() const
{
    // Covers the child state that paintBackdrop reads: the bounds of lit chips, and the popup's
    // visibility and bounds. Unlit chips are left out, so lighting one changes the input of the
    // hash even when nothing moves.
    ov::ui::KeyHash key;
    for (auto* child : getChildren())
        if (isLitChip (*child))
            key.add (child->getBounds());
    return key.add (ioPopup.isVisible()).add (ioPopup.getBounds()).value();
}

void OrvaneSaturatorEditor::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds(), backdropKey());
}

void OrvaneSaturatorEditor::paint (juce::Graphics& g)
{
    drawBackdrop (g);
}

// The drawing order decides what covers what: glows lie under the cards, and the popup's shadow
// comes last so that it falls on them.
void OrvaneSaturatorEditor::paintBackdrop (juce::Graphics& g)
{
    const bool neon = ov::ui::glowEnabled;
    g.fillAll (lookAndFeel.backgroundColour);

    if (neon)
    {
        for (const auto& area : {displayArea, outputSection})
        {
            juce::Path path;
            // Grown by 1 px so that the 1.5 px stroke runs from 0.25 to 1.75 px outside the area,
            // where the card filled later by paintSections does not cover it.
            path.addRoundedRectangle (area.toFloat().expanded (1.0f), 12.0f);
            ov::ui::drawGlow (g, path, entry (17), true, 0.75f, 22);
            g.setColour (entry (17).withAlpha (0.85f));
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }
        // Drawn by the parent because JUCE by default clips a child's own painting to its bounds,
        // and a glow reaches beyond them.
        for (auto* child : getChildren())
            if (isLitChip (*child))
            {
                juce::Path path;
                path.addRoundedRectangle (child->getBounds().toFloat(), 6.0f);
                ov::ui::drawGlow (g, path, entry (17), true, 1.0f, 16);
            }
    }

    paintLogoAndTitle (g);
    paintSections (g);
    paintFooter (g);

    if (ioPopup.isVisible())
    {
        juce::Path shadow;
        shadow.addRectangle (ioPopup.getBounds().reduced (4).toFloat());
        juce::DropShadow (entry (7).withAlpha (0.45f), 24, {0, 10}).drawForPath (g, shadow);
    }
}

void OrvaneSaturatorEditor::paintLogoAndTitle (juce::Graphics& g)
{
    const auto& hd = headerArea;
    const int boxWidth = std::min (26, hd.getWidth());
    const float cy = (float) hd.getY() + (float) hd.getHeight() / 2.0f;

    juce::Path logo;
    // Traces a tanh curve through 25 points. The curve is 20 px wide with 3 px on either side in
    // the 26 px box, and dividing by tanh (2.4) makes its ends land exactly 9 px below and above
    // the centre.
    for (int i = 0; i <= 24; ++i)
    {
        const double u = -1.0 + 2.0 * i / 24.0;
        const float x =
            (float) hd.getX() + 3.0f + (float) (boxWidth - 26) / 2.0f + (float) (u + 1.0) * 10.0f;
        const float y = cy - (float) (std::tanh (2.4 * u) / std::tanh (2.4)) * 9.0f;
        if (i == 0)
            logo.startNewSubPath (x, y);
        else
            logo.lineTo (x, y);
    }
    ov::ui::drawGlowStroke (g, logo, entry (17), 2.0f, ov::ui::glowEnabled, 1.0f, 12);
    g.setColour (entry (13));
    g.strokePath (logo, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    const int restWidth = hd.getWidth() - boxWidth - 14;
    // When less than 112 px remain, the title keeps its width and moves left by half of what is
    // missing: a header 132 px wide leaves 92, so it moves 10 px.
    const int shortfall = std::max (0, 112 - restWidth);
    const int titleX = hd.getX() + boxWidth + 14 - shortfall / 2;
    const int titleY = hd.getY() + (hd.getHeight() - 36) / 2;
    g.setColour (lookAndFeel.textColour);
    g.setFont (ov::ui::sansFont (20.0f, true));
    g.drawText ("Saturator", R (titleX, titleY, 112, 22), juce::Justification::bottomLeft, false);
    g.setColour (entry (14));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    g.drawText ("ORVANE", R (titleX, titleY + 22, 112, 14), juce::Justification::centredLeft,
                false);
}

void OrvaneSaturatorEditor::paintSections (juce::Graphics& g)
{
    for (const auto& card : {inputSection, outputSection, characterSection, blendSection})
    {
        g.setColour (lookAndFeel.panelColour);
        g.fillRoundedRectangle (card.toFloat(), 12.0f);
        g.setColour (lookAndFeel.outlineColour);
        // Inset by half a pixel so that the 1 px outline lies inside the card's edge.
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 12.0f, 1.0f);
    }

    g.setColour (lookAndFeel.colour (6));
    g.setFont (kerned (ov::ui::monoFont (10.0f), 0.12f));
    const auto title = [&g] (const R& card, const char* text, int inset, int trim,
                             juce::Justification justification)
    {
        // trim is the card's total vertical padding in resized, so the title loses its height at
        // the same point as the controls below it.
        const int h = std::min (12, atLeast0 (card.getHeight() - trim));
        g.drawText (
            text,
            R (card.getX() + inset, card.getY() + 14, atLeast0 (card.getWidth() - 2 * inset), h),
            justification, false);
    };
    title (inputSection, "INPUT", 16, 28, juce::Justification::centredLeft);
    title (outputSection, "OUTPUT", 10, 28, juce::Justification::centred);
    title (characterSection, "CHARACTER", 16, 28, juce::Justification::centredLeft);
    title (blendSection, "BLEND", 16, 20, juce::Justification::centredLeft);
}

void OrvaneSaturatorEditor::paintFooter (juce::Graphics& g)
{
    g.setColour (lookAndFeel.panelColour);
    g.fillRect (footerArea);
    g.setColour (lookAndFeel.outlineColour);
    g.fillRect (footerArea.withHeight (std::min (1, footerArea.getHeight())));

    auto text = footerTextArea;
    g.setColour (lookAndFeel.mutedTextColour);
    g.setFont (ov::ui::sansFont (11.0f, false));
    // The 26 px text area is split into two lines of 13 px; removeFromTop leaves the lower one in
    // text for the second call.
    g.drawText ("Orvane Saturator", text.removeFromTop (std::min (13, text.getHeight())),
                juce::Justification::centredRight, false);
    g.setFont (ov::ui::sansFont (9.5f, false));
    g.drawText ("Orvane Audio   1.0.0", text, juce::Justification::centredRight, false);
}
