#include "editor/GrMeters.h"

#include "PluginProcessor.h"
#include "editor/DrawingHelpers.h"

namespace ovcui
{
GrHistory::GrHistory (OrvaneCompressorProcessor& p)
    : processor (p)
{
    juce::ignoreUnused (processor);
}

void GrHistory::paint (juce::Graphics& g)
{
    drawWell (g, getLocalBounds().toFloat(), 10.0f);
}

GrBar::GrBar (OrvaneCompressorProcessor& p)
    : processor (p)
{
    juce::ignoreUnused (processor);
}

void GrBar::paint (juce::Graphics& g)
{
    drawWell (g, getLocalBounds().toFloat(), 10.0f);
}
} // namespace ovcui
