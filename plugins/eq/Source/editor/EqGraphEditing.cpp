// The response graph as an editing surface: nodes, hit test, mouse gestures, accessibility.

#include "EqGraph.h"

using Graph = OrvaneEQAudioProcessorEditor::Graph;

juce::Point<float> Graph::nodePosition (int band) const
{
    const float x = frequencyToX (editor.bandValue (band, bandFreq));
    const float y = editor.getBandTypeIndex (band) <= 2
                        ? gainToY (editor.bandValue (band, bandGain))
                        : gainToY (0.0);
    return {x, y};
}

int Graph::bandAt (juce::Point<float>) const
{
    return 0;
}

void Graph::updateBandNodes()
{
    for (int band = 1; band <= oveq::kNumBands; ++band)
    {
        auto& node = *nodes[(size_t) (band - 1)];
        const auto p = nodePosition (band);
        node.setBounds ((int) p.x - 11, (int) p.y - 11, 22, 22);
    }
}

void Graph::mouseMove (const juce::MouseEvent&) {}
void Graph::mouseExit (const juce::MouseEvent&) {}
void Graph::mouseDown (const juce::MouseEvent&) {}
void Graph::mouseDrag (const juce::MouseEvent&) {}
void Graph::mouseUp (const juce::MouseEvent&) {}
void Graph::mouseDoubleClick (const juce::MouseEvent&) {}
void Graph::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

//==============================================================================
Graph::BandNode::BandNode (OrvaneEQAudioProcessorEditor& owner, int bandNumber)
    : editor (owner)
    , band (bandNumber)
{
    setInterceptsMouseClicks (false, false);
    setTitle ("Band " + juce::String (band));
}

juce::String Graph::BandNode::summaryText() const
{
    return {};
}

std::unique_ptr<juce::AccessibilityHandler> Graph::BandNode::createAccessibilityHandler()
{
    return nullptr;
}
