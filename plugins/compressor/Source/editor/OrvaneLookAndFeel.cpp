#include "editor/OrvaneLookAndFeel.h"

OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    // The kit's constructor subscribes to the preference; here the editor does that instead.
    prefs->removeListener (this);
    applyPalette (*this, *ov::ui::activePalette, ov::ui::glowEnabled);
}

void OrvaneLookAndFeel::applyPalette (juce::LookAndFeel& lookAndFeel,
                                      const ov::ui::Palette& palette, bool neon)
{
    // Menus keep the palette's colours, as every menu of the family does.
    ov::ui::OrvaneLookAndFeel::applyPalette (lookAndFeel, palette, neon);
}

bool OrvaneLookAndFeel::isPlainStyle (const juce::Component& c)
{
    const auto style = c.getProperties()["dg.style"].toString();
    return style == "preset" || style == "arrow";
}

//==============================================================================
void OrvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& buttonColour,
                                              bool highlighted, bool down)
{
    if (isPlainStyle (button))
        V4::drawButtonBackground (g, button, buttonColour, highlighted, down);
    else
        ov::ui::OrvaneLookAndFeel::drawButtonBackground (g, button, buttonColour, highlighted,
                                                         down);
}

juce::Font OrvaneLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (isPlainStyle (button))
        return V4::getTextButtonFont (button, buttonHeight);
    return ov::ui::OrvaneLookAndFeel::getTextButtonFont (button, buttonHeight);
}

void OrvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool highlighted, bool down)
{
    if (isPlainStyle (button))
        V4::drawButtonText (g, button, highlighted, down);
    else
        ov::ui::OrvaneLookAndFeel::drawButtonText (g, button, highlighted, down);
}

juce::Rectangle<int> OrvaneLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                          juce::Point<int> mousePos,
                                                          juce::Rectangle<int> parentArea)
{
    return V4::getTooltipBounds (tipText, mousePos, parentArea);
}

void OrvaneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width,
                                     int height)
{
    cardText = text;
    tipArea = {width, height};
    tipCard.draw (g, tipArea, ov::ui::KeyHash().add (text).value());
}
