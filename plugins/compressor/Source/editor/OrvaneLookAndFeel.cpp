#include "editor/OrvaneLookAndFeel.h"

namespace
{
using Scheme = juce::LookAndFeel_V4::ColourScheme;
} // namespace

OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    // The kit's constructor subscribes to the preference; here the editor does that instead.
    prefs->removeListener (this);
    applyPalette (*this, *ov::ui::activePalette, ov::ui::glowEnabled);
}

void OrvaneLookAndFeel::applyPalette (juce::LookAndFeel& lookAndFeel,
                                      const ov::ui::Palette& palette, bool neon)
{
    ov::ui::OrvaneLookAndFeel::applyPalette (lookAndFeel, palette, neon);
    if (auto* own = dynamic_cast<OrvaneLookAndFeel*> (&lookAndFeel))
        own->restoreMenuColours();
}

void OrvaneLookAndFeel::restoreMenuColours()
{
    const auto& scheme = getCurrentColourScheme();
    setColour (juce::PopupMenu::backgroundColourId,
               scheme.getUIColour (Scheme::UIColour::menuBackground));
    setColour (juce::PopupMenu::textColourId, scheme.getUIColour (Scheme::UIColour::menuText));
    setColour (juce::PopupMenu::headerTextColourId,
               scheme.getUIColour (Scheme::UIColour::menuText));
    setColour (juce::PopupMenu::highlightedTextColourId,
               scheme.getUIColour (Scheme::UIColour::highlightedText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId,
               scheme.getUIColour (Scheme::UIColour::highlightedFill));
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

void OrvaneLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g,
                                                    const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    V4::drawPopupMenuSectionHeader (g, area, sectionName);
}

juce::Font OrvaneLookAndFeel::getPopupMenuFont()
{
    return V4::getPopupMenuFont();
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
