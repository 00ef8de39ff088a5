/*
 * Draws toggled-on but disabled chips as dimmed, unlit ones and hands every other button to the
 * base look. Both drawing overrides ask isDisabledLitChip first, so a chip's face and its text
 * switch together. The state is read from the button at each paint and nothing is stored here.
 */
#include "EqLookAndFeel.h"

namespace oveq
{

bool EqLookAndFeel::isDisabledLitChip (const juce::Button& button)
{
    return button.getToggleState() && !button.isEnabled() &&
           button.getProperties()["dg.style"].toString() == "chip";
}

void EqLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                          const juce::Colour& background, bool highlighted,
                                          bool down)
{
    if (!isDisabledLitChip (button))
    {
        OrvaneLookAndFeel::drawButtonBackground (g, button, background, highlighted, down);
        return;
    }

    // The kit's unlit chip face (it keeps room for the focus ring inside the bounds), dimmed.
    const auto r = ov::ui::faceArea (button);
    const auto c = outlineColour.withMultipliedAlpha (0.45f);
    g.setColour (c);
    g.fillRoundedRectangle (r, 6.0f);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    ov::ui::drawFocusRing (g, button, r, accentColour, 8.0f);
}

void EqLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                    bool down)
{
    // Buttons flagged as icons keep the base drawing of their content, even when their background
    // is the dimmed one.
    if (!isDisabledLitChip (button) || (bool) button.getProperties()["dg.icon"])
    {
        OrvaneLookAndFeel::drawButtonText (g, button, highlighted, down);
        return;
    }

    const auto b = button.getLocalBounds();
    g.setColour (mutedTextColour.withMultipliedAlpha (0.45f));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The text keeps 8 px free on each side; a button narrower than 16 px gets width 0, not a
    // negative one.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (b.getX() + 8, b.getY(), std::max (b.getWidth() - 16, 0),
                                      std::max (b.getHeight(), 0)),
                juce::Justification::centred, false);
}

} // namespace oveq
