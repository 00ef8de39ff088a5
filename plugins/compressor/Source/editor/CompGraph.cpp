#include "editor/CompGraph.h"

#include "PluginProcessor.h"
#include "editor/DrawingHelpers.h"

namespace ovcui
{
CompGraph::CompGraph (OrvaneCompressorProcessor& p)
    : processor (p)
{
    juce::ignoreUnused (processor);
}

void CompGraph::paint (juce::Graphics& g)
{
    drawWell (g, getLocalBounds().toFloat(), 10.0f);
}
} // namespace ovcui
