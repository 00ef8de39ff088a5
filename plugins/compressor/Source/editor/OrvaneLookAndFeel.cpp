/*
 * Splits the drawing of the compressor's controls between the shared kit and stock JUCE. The
 * button background, font and text methods all ask isPlainStyle(), which reads the button's
 * dg.style property, so a button is drawn wholly by one side. Tooltips take JUCE's size and look
 * but are painted through a cached layer. Message boxes are made by the kit and then given
 * AlertBoxLookAndFeel, whose drawAlertBox() places the icon with iconArea().
 */
#include "editor/OrvaneLookAndFeel.h"

OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    // The kit's constructor subscribes to the preference; here the editor does that instead.
    prefs->removeListener (this);
    // Gives the look its colours from the start. Later changes need another applyPalette() call
    // from outside, as appearanceChanged() does nothing in this class.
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
    // A button that never had dg.style set matches neither name and gets the kit's drawing.
    const auto style = c.getProperties()["dg.style"].toString();
    return style == "preset" || style == "arrow";
}

//==============================================================================
void OrvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& buttonColour, bool highlighted,
                                              bool down)
{
    if (isPlainStyle (button))
        V4::drawButtonBackground (g, button, buttonColour, highlighted, down);
    else
        ov::ui::OrvaneLookAndFeel::drawButtonBackground (g, button, buttonColour, highlighted,
                                                         down);
}

juce::Font OrvaneLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // JUCE's drawButtonText() calls back into this method for its font, so both must make the same
    // choice for a given button.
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
    // Sized by JUCE's rules because drawTooltip() paints the tip with JUCE's code.
    return V4::getTooltipBounds (tipText, mousePos, parentArea);
}

void OrvaneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width,
                                     int height)
{
    // Both members must be set before drawBlended(): tipCard's painter is handed only a Graphics
    // and reads the text and size from them. The key is a hash of the text, so a new tip of the
    // same size does not reuse the last one's picture.
    cardText = text;
    tipArea = {width, height};
    tipCard.drawBlended (g, tipArea, ov::ui::KeyHash().add (text).value());
}

//==============================================================================
juce::AlertWindow* OrvaneLookAndFeel::createAlertWindow (
    const juce::String& title, const juce::String& message, const juce::String& button1,
    const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
    int numButtons, juce::Component* associatedComponent)
{
    // JUCE draws the box it makes here with the default look-and-feel unless the box has one.
    auto* box = ov::ui::OrvaneLookAndFeel::createAlertWindow (
        title, message, button1, button2, button3, iconType, numButtons, associatedComponent);
    // Set on the box itself, so its buttons use this look too: a JUCE child without a look of its
    // own takes its parent's.
    if (box != nullptr)
        box->setLookAndFeel (&alertBoxLook.get());
    return box;
}

//==============================================================================
juce::Rectangle<int> OrvaneLookAndFeel::AlertBoxLookAndFeel::iconArea (juce::Rectangle<int> box)
{
    // JUCE's layout leaves 80 px left of the text (from y = 30) for the icon.
    constexpr int column = 80, margin = 14, top = 26;
    // At most 80 - 28 = 52 px, and less in a low box: a height of 80 gives 80 - 26 - 14 = 40. From
    // a height of 40 down the size is 0 instead of negative.
    const int size =
        juce::jmax (0, juce::jmin (column - 2 * margin, box.getHeight() - top - margin));
    return {box.getX() + margin, box.getY() + top, size, size};
}

void OrvaneLookAndFeel::AlertBoxLookAndFeel::drawAlertBox (juce::Graphics& g,
                                                           juce::AlertWindow& alert,
                                                           const juce::Rectangle<int>& textArea,
                                                           juce::TextLayout& textLayout)
{
    // As JUCE's own box, but for where the icon goes.
    juce::ignoreUnused (textArea);
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    // The 2 px outline is centred on the box's edge, so 1 px of it falls inside. Filling and
    // clipping to the reduced bounds leaves that pixel showing.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // Stays 0 when there is no icon, so the text then starts at the left.
    int iconSpaceUsed = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = iconArea (bounds).toFloat();
        juce::Path icon;
        juce::Colour colour;
        char character = '!';
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(),
                              area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            // Alpha 0x66 is 0.4, the same strength as the colour of the other icons.
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (area);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }
        // The character is cut out of the shape; below the triangle's middle, so it fits inside.
        const auto glyphArea = type == juce::MessageBoxIconType::WarningIcon
                                   ? area.withTrimmedTop (area.getHeight() * 0.3f)
                                   : area;
        // For a 52 px icon the triangle leaves 36.4 px of height and so a font of about 29 px; the
        // ellipse keeps all 52 and gets about 42.
        juce::GlyphArrangement glyph;
        glyph.addFittedText (
            juce::Font (glyphArea.getHeight() * 0.8f, juce::Font::bold),
            juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
            glyphArea.getX(), glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
            juce::Justification::centred, 1);
        glyph.createPath (icon);
        // Even-odd filling turns the overlap of shape and character into a hole. It works only
        // because both are in one path and filled in one call.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        iconSpaceUsed = 80;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The top, y = 30, is the text position iconArea() is laid out around. The height leaves out
    // the button row and 20 px more.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}
