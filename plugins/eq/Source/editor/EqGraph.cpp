// The response graph: geometry and drawing.

#include "EqGraph.h"

#include <cmath>

using Graph = OrvaneEQAudioProcessorEditor::Graph;

Graph::Graph (OrvaneEQAudioProcessorEditor& owner)
    : editor (owner)
{
    setTitle ("EQ response");
    setWantsKeyboardFocus (false);
    for (int band = 1; band <= oveq::kNumBands; ++band)
    {
        nodes[(size_t) (band - 1)] = std::make_unique<BandNode> (owner, band);
        addAndMakeVisible (*nodes[(size_t) (band - 1)]);
    }
}

Graph::~Graph() = default;

juce::Rectangle<float> Graph::plotArea() const
{
    const auto b = getLocalBounds();
    const int w = std::max (std::max (std::max (b.getWidth() - 28, 0) - 26, 0) - 4, 0);
    const int h = std::max (std::max (std::max (b.getHeight() - 24, 0) - 14, 0) - 22, 0);
    return {(float) (b.getX() + 40), (float) (b.getY() + 34), (float) w, (float) h};
}

float Graph::frequencyToX (double hz) const
{
    const auto p = plotArea();
    return (float) (p.getX() + p.getWidth() * std::log (juce::jlimit (20.0, 20000.0, hz) / 20.0) /
                                   std::log (1000.0));
}

double Graph::xToFrequency (float x) const
{
    const auto p = plotArea();
    return 20.0 *
           std::pow (1000.0, juce::jlimit (0.0, 1.0, ((double) x - p.getX()) / p.getWidth()));
}

float Graph::gainToY (double db) const
{
    const auto p = plotArea();
    const double half = p.getHeight() / 2.0;
    return (float) (p.getY() + half - (juce::jlimit (-24.0, 24.0, db) / 24.0) * half);
}

double Graph::yToGain (float y) const
{
    const auto p = plotArea();
    const double half = p.getHeight() / 2.0;
    return juce::jlimit (-24.0, 24.0, (p.getY() + half - (double) y) / half * 24.0);
}

void Graph::paint (juce::Graphics& g)
{
    const auto& palette = *ov::ui::activePalette;
    const auto b = getLocalBounds().toFloat();
    g.setColour (palette.well);
    g.fillRoundedRectangle (b, 12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle ({b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f),
                             std::max (b.getHeight() - 1.0f, 0.0f)},
                            12.0f, 1.0f);
}
