#pragma once

// The strip of chips above the transient graph: view (SCROLL, TRIGGER, FREEZE), channel, the
// SCROLL window, TRIGGER's next hit and repeat, FREEZE's zoom. It keeps no state of its own:
// every chip changes the graph's model, and refresh reads the model back.

#include "graph/TransientGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::ui::graph
{

class GraphControls : public juce::Component
{
public:
    /** The chips' look: their fill, outline, glow and text; everything else is LookAndFeel_V4's
        (the WINDOW menu too). */
    class ChipLook : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                                   bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted,
                             bool down) override;
    };

    struct GroupLabel
    {
        juce::String text;
        juce::Rectangle<int> bounds;
    };

    /** The graph outlives the strip. */
    explicit GraphControls (TransientGraph& graph);
    ~GraphControls() override;

    /** Lit states, texts, visibility and enablement from the model; the chips repaint what
        changed, the strip its labels when the view changed. */
    void refresh();

    /** The WINDOW menu's choice (1-based; 0 when dismissed). */
    void windowChosen (int itemId);
    void showWindowMenu();

    void paint (juce::Graphics&) override;
    void resized() override;

    TransientGraph* const graph;
    ChipLook chipLook;
    juce::TextButton scrollChip{"SCROLL"}, triggerChip{"TRIGGER"}, freezeChip{"FREEZE"};
    juce::TextButton bothChip{"BOTH"}, leftChip{"L"}, rightChip{"R"};
    juce::TextButton windowChip{"WINDOW"};
    juce::TextButton nextHitChip{"NEXT HIT"}, repeatChip{"REPEAT"};
    juce::TextButton zoomInChip{"ZOOM IN"}, zoomOutChip{"ZOOM OUT"}, fitChip{"FIT"};
    std::vector<GroupLabel> labels;
    juce::Rectangle<int> zoomLabelBounds;

private:
    int labelledView = -1; // the view the ZOOM label was last repainted for
    void addGroupLabel (juce::Rectangle<int>& area, const juce::String& text, int width);
    GraphModel& model() const noexcept { return graph->model; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphControls)
};

} // namespace ov::ui::graph
