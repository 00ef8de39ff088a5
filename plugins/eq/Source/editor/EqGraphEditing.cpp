// The response graph as an editing surface: nodes, hit test, mouse gestures, accessibility.

#include "EqGraph.h"

#include <ov_ui/Menus.h>

#include <cmath>

using Graph = OrvaneEQAudioProcessorEditor::Graph;

namespace
{
// Distances are in the graph's own pixels, and a node must be strictly nearer than this to be hit.
constexpr float hitRadius = 15.0f;
// Taken off the selected node's distance, so it can be grabbed from up to 17 px and wins close
// calls: selected at 10 px counts as 8 and beats a neighbour at 9.
constexpr float selectedBonus = 2.0f;
} // namespace

// Type indices 0 to 2 place the node at the band's gain. Other types sit on the 0 dB line,
// matching mouseDrag, which moves only their frequency.
juce::Point<float> Graph::nodePosition (int band) const
{
    const float x = frequencyToX (editor.bandValue (band, bandFreq));
    const float y = editor.getBandTypeIndex (band) <= 2
                        ? gainToY (editor.bandValue (band, bandGain))
                        : gainToY (0.0);
    return {x, y};
}

// Returns a band number from 1, or 0 for a miss, which callers test for. The strict comparison
// means that on equal distances the band listed first by getBandsInUse stays the result.
int Graph::bandAt (juce::Point<float> p) const
{
    float best = hitRadius;
    int result = 0;
    for (int band : editor.getBandsInUse())
    {
        float d = nodePosition (band).getDistanceFrom (p);
        if (band == editor.selectedBand)
            d -= selectedBonus;
        if (d < best)
        {
            best = d;
            result = band;
        }
    }
    return result;
}

void Graph::mouseMove (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    if (b != hoveredBand)
    {
        hoveredBand = b;
        repaint();
    }
    setMouseCursor (b > 0 ? juce::MouseCursor::DraggingHandCursor
                          : juce::MouseCursor::CrosshairCursor);
}

void Graph::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the component, so the hover is kept until the button is released.
    if (hoveredBand > 0 && draggedBand == 0)
    {
        hoveredBand = 0;
        repaint();
    }
}

void Graph::mouseDown (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    // A press on empty space leaves the selection as it was.
    if (b == 0)
        return;
    editor.selectedBand = b;
    repaint();

    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Edit band " + juce::String (b) + "...");
        menu.addItem (2, "Delete band " + juce::String (b));
        const auto screen = e.getScreenPosition();
        // The callback may run after the editor has closed, hence the SafePointer and the band
        // number captured by value. Results other than 1 and 2 change nothing.
        ov::ui::showPopupMenu (
            std::move (menu), *this,
            juce::PopupMenu::Options().withTargetScreenArea ({screen.x, screen.y, 1, 1}),
            [safe = juce::Component::SafePointer<OrvaneEQAudioProcessorEditor> (&editor),
             b] (int result)
            {
                if (safe == nullptr)
                    return;
                if (result == 1)
                    safe->editBand (b);
                else if (result == 2)
                    safe->deleteBand (b);
            });
        // Leaving before draggedBand is set keeps a menu click from opening a gesture; mouseDrag
        // and mouseUp then see 0 and do nothing.
        return;
    }

    draggedBand = b;
    // Both gestures open whatever the band's type, and mouseUp closes the same pair. The two lists
    // must stay alike, or a begin is left without its end.
    for (int param : {bandFreq, bandGain})
        if (auto* p = editor.eqProcessor.parameters.getParameter (oveq::bandParamId (b, param)))
            p->beginChangeGesture();
    if (editor.isShowing())
        editor.grabKeyboardFocus();
}

void Graph::mouseDrag (const juce::MouseEvent& e)
{
    const int b = draggedBand;
    if (b <= 0)
        return;
    editor.setBandParameter (b, bandFreq, (float) xToFrequency (e.position.x), false);
    // Gain moves in steps of 0.1 dB: 3.27 becomes 32.7, rounds to 33 and is set as 3.3.
    if (editor.getBandTypeIndex (b) <= 2)
        editor.setBandParameter (
            b, bandGain, (float) (std::round (yToGain (e.position.y) * 10.0) / 10.0), false);
    repaint();
}

void Graph::mouseUp (const juce::MouseEvent&)
{
    const int b = draggedBand;
    if (b <= 0)
        return;
    for (int param : {bandFreq, bandGain})
        if (auto* p = editor.eqProcessor.parameters.getParameter (oveq::bandParamId (b, param)))
            p->endChangeGesture();
    draggedBand = 0;
    repaint();
}

void Graph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    if (b > 0)
    {
        editor.editBand (b);
        return;
    }

    const auto plot = plotArea();
    const auto p = e.position;
    // The left and top edges count as inside, the right and bottom ones do not.
    if (!(p.x >= plot.getX() && p.x < plot.getRight() && p.y >= plot.getY() &&
          p.y < plot.getBottom()))
        return;

    // Within 1 dB of the middle line the new band starts flat: 0.9 becomes 0, while 1.0 is kept.
    double gain = yToGain (p.y);
    if (std::abs (gain) < 1.0)
        gain = 0.0;
    if (editor.addBandAt (xToFrequency (p.x), gain) == 0)
    {
        editor.confirmDialog.setBounds (editor.getLocalBounds());
        editor.confirmDialog.showMessage ("All eight bands are in use",
                                          "Delete a band to add another.", {});
    }
}

void Graph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int b = bandAt (e.position);
    if (b == 0)
        return; // nothing scrolls either
    // Q changes by a ratio, so equal and opposite movements cancel. A deltaY of 0.25 gives an
    // exponent of 1 and multiplies Q by 1.15; a reversed wheel divides by it.
    const float k = wheel.isReversed ? -4.0f : 4.0f;
    const float q = editor.bandValue (b, bandQ);
    editor.setBandParameter (b, bandQ, q * std::pow (1.15f, k * wheel.deltaY), true);
    repaint();
}

void Graph::updateBandNodes()
{
    for (int band = 1; band <= oveq::kNumBands; ++band)
    {
        auto& node = *nodes[(size_t) (band - 1)];
        const auto p = nodePosition (band);
        // A 22 px box around the node, its centre truncated to whole pixels: x = 100.7 spans 89 to
        // 111.
        node.setBounds ((int) p.x - 11, (int) p.y - 11, 22, 22);
        auto summary = node.summaryText();
        auto& stored = nodeSummaries[(size_t) (band - 1)];
        // Listeners are told only when the text differs from the last one stored, so repeated
        // calls stay silent. The text is stored even when there is no handler to notify.
        if (summary != stored)
        {
            stored = std::move (summary);
            if (auto* handler = node.getAccessibilityHandler())
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
        }
    }
}

//==============================================================================
Graph::BandNode::BandNode (OrvaneEQAudioProcessorEditor& owner, int bandNumber)
    : editor (owner)
    , band (bandNumber)
{
    // Clicks fall through to the graph, which does its own hit testing in bandAt.
    setInterceptsMouseClicks (false, false);
    setTitle ("Band " + juce::String (band));
}

juce::String Graph::BandNode::summaryText() const
{
    if (!editor.isBandInUse (band))
        return "not in use";
    auto text = editor.describeBand (band).replace ("   ", ", ");
    if (!editor.isBandOn (band))
        text << ", bypassed";
    return text;
}

namespace
{
// Gives the node's summary as a read-only value, built afresh at each query. The component owns
// its handler, and the handler this object, so the node reference stays valid.
struct Summary : juce::AccessibilityTextValueInterface
{
    explicit Summary (const OrvaneEQAudioProcessorEditor::Graph::BandNode& n)
        : node (n)
    {
    }
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return node.summaryText(); }
    void setValueAsString (const juce::String&) override {}

    const OrvaneEQAudioProcessorEditor::Graph::BandNode& node;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> Graph::BandNode::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                [this] { editor.activateBand (band); }),
        juce::AccessibilityHandler::Interfaces{std::make_unique<Summary> (*this)});
}
