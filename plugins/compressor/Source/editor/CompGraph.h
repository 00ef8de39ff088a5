#pragma once

// The transfer curve of the current character: input level across, output level up.

#include <juce_gui_basics/juce_gui_basics.h>

class OrvaneCompressorProcessor;

namespace ovcui
{
class CompGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CompGraph (OrvaneCompressorProcessor& processor);

    void paint (juce::Graphics&) override;

    /** The character the curve is drawn for (0..4); the editor sets it and repaints. */
    int character = 0;

private:
    OrvaneCompressorProcessor& processor;
};
} // namespace ovcui
