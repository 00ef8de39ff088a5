#pragma once

// The gain-reduction meters: the last four seconds of levels and reduction, and the live bar.

#include <juce_gui_basics/juce_gui_basics.h>

class OrvaneCompressorProcessor;

namespace ovcui
{
class GrHistory : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit GrHistory (OrvaneCompressorProcessor& processor);

    void paint (juce::Graphics&) override;

private:
    OrvaneCompressorProcessor& processor;
};

class GrBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit GrBar (OrvaneCompressorProcessor& processor);

    void paint (juce::Graphics&) override;

private:
    OrvaneCompressorProcessor& processor;
};
} // namespace ovcui
