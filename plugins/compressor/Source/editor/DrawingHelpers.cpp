/*
 * Draws the editor's shared shapes straight into the caller's Graphics: a raised card, an inset
 * well and widely spaced monospaced text. Nothing is kept between calls. The card takes its
 * palette as an argument, while the well reads the active one, which must be set before it is
 * drawn.
 */
#include "editor/DrawingHelpers.h"

#include <ov_ui/LookAndFeel.h>

#include <algorithm>
#include <cmath>

namespace ovcui
{
namespace
{
// The outline runs through the middle of the edge pixels.
juce::Rectangle<float> outlineOf (juce::Rectangle<float> a)
{
    // A 1 px stroke reaches half a pixel to each side, so an area from 0 to 100 is outlined from
    // 0.5 to 99.5 and fills whole pixels.
    return {a.getX() + 0.5f, a.getY() + 0.5f, std::max (a.getWidth() - 1.0f, 0.0f),
            std::max (a.getHeight() - 1.0f, 0.0f)};
}
} // namespace

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, const ov::ui::Palette& palette,
               float corner)
{
    g.setGradientFill (juce::ColourGradient::vertical (palette.panel.brighter (0.06f), area.getY(),
                                                       palette.panel.darker (0.1f),
                                                       area.getBottom()));
    g.fillRoundedRectangle (area, corner);

    g.setColour (palette.outline);
    g.drawRoundedRectangle (outlineOf (area), corner, 1.0f);

    const float left = area.getX() + corner;
    const float right = area.getRight() - corner;
    // The highlight stays between the rounded corners and is left out when they meet: a 248 px
    // card with corner 12 gets a 224 px line.
    if (right > left)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 13));
        g.fillRect (left, std::floor (area.getY()) + 1.0f, right - left, 1.0f);
    }
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    const auto& p = *ov::ui::activePalette;
    g.setGradientFill (juce::ColourGradient::vertical (p.well.darker (0.25f), area.getY(),
                                                       p.well.brighter (0.05f), area.getBottom()));
    g.fillRoundedRectangle (area, corner);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (outlineOf (area), corner, 1.0f);
}

void drawMonoText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Colour colour, float height, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (ov::ui::monoFont (height).withExtraKerningFactor (0.12f));
    g.drawText (text, area.toFloat(), justification, false);
}
} // namespace ovcui
