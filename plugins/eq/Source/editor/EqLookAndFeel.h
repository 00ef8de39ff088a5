#pragma once

// The family's look-and-feel with one change: a chip that is lit but disabled is drawn as a
// dimmed unlit chip, so a choice that cannot act does not look active.

#include <ov_ui/LookAndFeel.h>

namespace oveq
{

class EqLookAndFeel : public ov::ui::OrvaneLookAndFeel
{
public:
    EqLookAndFeel() = default;

    /** Toggled on, not enabled (itself or a parent) and styled "chip". */
    static bool isDisabledLitChip (const juce::Button& button);

    /** Palette entry 10, the colour of control names. */
    juce::Colour labelColour() const { return colour (6); }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};

} // namespace oveq
