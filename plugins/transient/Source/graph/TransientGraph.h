#pragma once

// The transient shaper's large display: input and output in the upper plot, the applied gain in
// the lower one, hit markers across both and statistics at the right, in one of three views of
// a GraphModel (SCROLL, TRIGGER, FREEZE). FREEZE zooms and pans with mouse, wheel and keys.

#include "graph/GraphModel.h"
#include "graph/HoverCard.h"

#include <ov_ui/StaticLayer.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::ui::graph
{

class TransientGraph : public juce::Component, public juce::Timer
{
public:
    /** refreshHook runs at the start of every rebuild (the editor drains new frames there). */
    TransientGraph (GraphModel& model, std::function<void()> refreshHook);
    ~TransientGraph() override;

    //==============================================================================
    // Operations of the control strip and the editor.

    /** SCROLL, TRIGGER or FREEZE; FREEZE takes its picture from the view it leaves. */
    void setView (int view);
    void setRepeat (bool on);
    /** FREEZE time zoom about the column under anchorX (-1: the centre). */
    void zoom (int anchorX, double factor);
    /** Moves the FREEZE view by this fraction of its length (negative: earlier). */
    void pan (double fraction);
    /** Shows the whole FREEZE picture. */
    void fitAll();
    /** A new view of the model for the current mode, then a repaint when the picture it gives
        differs from the one last asked for (a frozen view, or one that stands still, is not
        repainted). */
    void rebuild();

    /** FREEZE with a picture that has frames and a range. */
    bool inFreezeWithPicture() const noexcept;

    //==============================================================================
    // Mapping and texts.

    /** Row of a linear amplitude in the waveform plot. */
    int amplitudeToY (float value) const noexcept;
    /** Row of a gain in dB in the gain plot, not rounded. */
    float gainToY (float dB) const noexcept;
    /** g(v) of the painting: gainToY rounded and kept inside the gain plot. */
    int gainRow (float dB) const noexcept;
    /** The hover text of the column under x, with the markers near it. */
    juce::String hoverText (int x) const;

    //==============================================================================
    // Painting steps (GraphPainting.cpp); the data ones are public for tests.

    struct AxisLabel
    {
        double value;
        juce::String text;
        juce::Rectangle<float> box;
    };
    /** Lines and labels of the gain axis (12, 6 or 3 dB apart). */
    std::vector<AxisLabel> gainAxisLabels() const;

    struct TimeTick
    {
        double ms;
        std::uint64_t sample;
        int x;
        juce::String label;
    };
    /** Ticks of the time axis, relative to the view's origin; the last one carries the unit. */
    std::vector<TimeTick> timeAxisTicks() const;

    /** The box of an axis label centred on row y, right of the plots. */
    juce::Rectangle<float> gainLabelBounds (const juce::String& text, float y) const;

    struct GainRun
    {
        int first, last;
        bool boost;
    };
    /** Runs of columns with data whose mean gain keeps its sign; stream breaks split runs. */
    std::vector<GainRun> gainRuns() const;
    /** Adds the gain line through the points as a sub-path, without the points that lie level
        between their neighbours (the line looks the same). */
    static void addGainLine (juce::Path&, const std::vector<juce::Point<float>>& points);

    struct OffScaleMark
    {
        std::uint8_t bit; // GraphColumn::OffScale
        int first, last;  // columns of the cluster
        float extreme;    // linear amplitude or dB
    };
    /** Clusters of off-scale columns (within 12 columns of each other), in drawing order. */
    std::vector<OffScaleMark> offScaleMarks() const;

    struct OffScaleLabel
    {
        juce::String text;
        juce::Rectangle<int> box;
    };
    /** The marks' value texts that are drawn: each inside its plot and clear of the gain caption,
        the status line, the group counts, the time labels and every label placed before it; a mark
       whose text would touch one of them shows its triangle alone. */
    std::vector<OffScaleLabel> offScaleLabels() const;
    struct OffScaleTriangle
    {
        juce::Rectangle<float> box; // 8 x 6 at the plot's edge
        bool pointsUp;              // an over at the top; else under the bottom
    };
    /** The marks' triangles that are drawn: one that would cover a text drawn on the plots (the
        status line, a group count, a time label, a mark's value text) is left out. */
    std::vector<OffScaleTriangle> offScaleTriangles() const;
    /** The status line: "FROZEN at ... s", "CAPTURING" or the armed note; empty for none. */
    juce::String statusText() const;
    /** Where the status line's text lies (empty when there is none). */
    juce::Rectangle<int> statusBounds() const;
    /** Where each group count ("x3") of the hit markers lies. */
    std::vector<juce::Rectangle<int>> groupCountBounds() const;
    /** Where a time tick's label lies. */
    juce::Rectangle<int> timeLabelBounds (const TimeTick&) const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    //==============================================================================
    std::function<void()> onChanged; // after zoom, pan and fit
    /** What lies beneath: with one the graph is opaque and paints it at the rounded corners of
        the plot area and the panel, and in the gap between them. */
    ov::ui::Backdrop behind;
    GraphModel& model;
    std::function<void()> refreshHook;
    bool showStatsPanel = true;
    int hoverX = -1;
    int dragAnchorX = 0;
    std::uint64_t dragAnchorViewStart = 0;
    juce::Rectangle<int> plotArea, statsPanel, header, wavePlot, gainPlot;

    /** The header line: the view, its length and the channel. */
    juce::String headerText() const;

    void drawLegendItem (juce::Graphics&, juce::Rectangle<int>& remaining,
                         const juce::String& symbol, const juce::String& name,
                         juce::Colour colour) const;
    void drawGrids (juce::Graphics&, const std::vector<TimeTick>&,
                    const std::vector<AxisLabel>&) const;
    void drawWaveform (juce::Graphics&) const;
    void drawGain (juce::Graphics&) const;
    void drawEventMarkers (juce::Graphics&) const;
    void drawOffScaleMarks (juce::Graphics&) const;
    struct OffScaleLayout
    {
        std::vector<OffScaleTriangle> triangles;
        std::vector<OffScaleLabel> labels;
    };
    OffScaleLayout offScaleLayout() const;
    void drawStatus (juce::Graphics&) const;
    void drawHover (juce::Graphics&);
    /** The panel's card and captions, or (card false) its values and the OVER lamp. */
    void drawStatsPanel (juce::Graphics&, bool card) const;
    /** The panel's values as drawn, and whether the OVER lamp is lit. */
    struct StatsValues
    {
        juce::String boost, cut, peak;
        bool over = false;
    };
    StatsValues statsValues() const;
    void drawPanelRow (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& text,
                       juce::Colour colour, float fontSize, int rowHeight, bool draw) const;

    /** What the face shows: background, border, header, legend, grids, scales and captions. */
    std::uint64_t faceKey() const;
    /** The part of faceKey the view decides (header, scales, time axis), as rebuild finds it. */
    std::uint64_t viewFaceKey() const;
    /** The hover text's lines and the box they are drawn in (empty without a text). */
    struct HoverBox
    {
        juce::StringArray lines;
        int textWidth = 0;
        juce::Rectangle<float> box;
    };
    HoverBox hoverBox() const;
    /** How the hover box is drawn. */
    HoverLook hoverLook (const HoverBox&) const;

    /** The rows of the plots' card that what is drawn over the face (but the hover box) lies in. */
    juce::Rectangle<int> plotRows() const;
    /** What is drawn over the face on the plots' card, with the hover box as it stands. */
    std::uint64_t plotsKey (const HoverBox&) const;
    /** What is drawn over the face on the statistics' card. */
    std::uint64_t statsKey() const;

private:
    void paintFace (juce::Graphics&);
    void paintBehind (juce::Graphics&) const;

    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    HoverCard hoverCard;
    std::uint64_t viewFace = 0; // viewFaceKey at the last rebuild (the view changes only there)
    // The hover box the last rebuild found (the view changes only there), and its hoverX.
    HoverBox rebuiltHover;
    int rebuiltHoverX = -1;
    // The keys of what the last repaints rebuild asked for showed, and where a hover box was.
    std::uint64_t askedFace = 0, askedPlots = 0, askedStats = 0;
    juce::Rectangle<int> askedHover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientGraph)
};

} // namespace ov::ui::graph
