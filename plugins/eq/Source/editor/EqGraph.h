#pragma once

// The response graph: a log frequency axis 20 Hz..20 kHz, a gain axis of +-24 dB, the output
// spectrum, every band's curve, the summed response, the band nodes and their editing.

#include "PluginEditor.h"

#include "dsp/design/BandDesign.h"

class OrvaneEQAudioProcessorEditor::Graph : public juce::Component,
                                            public juce::SettableTooltipClient
{
public:
    explicit Graph (OrvaneEQAudioProcessorEditor& owner);
    ~Graph() override;

    /** One invisible accessibility child per band slot: a button whose value is the band's
        summary and whose press brings the slot into use. */
    class BandNode : public juce::Component
    {
    public:
        BandNode (OrvaneEQAudioProcessorEditor& owner, int bandNumber);
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        juce::String summaryText() const;

        OrvaneEQAudioProcessorEditor& editor;
        const int band;
    };

    /** What every response evaluation of one paint shares. */
    struct ResponseContext
    {
        int character = 0;
        int phaseMode = 0; // 0 Minimum, 1 Linear, 2 Natural
        double sampleRate = 48000.0;
        oveq::BandParams bands[8];
        oveq::AnalogSections analogTilt;
        oveq::BiquadSections digitalTilt;
    };

    /** The context from the parameters and the processor now. */
    ResponseContext makeContext() const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    //==============================================================================
    juce::Rectangle<float> plotArea() const;
    float frequencyToX (double hz) const;
    double xToFrequency (float x) const;
    float gainToY (double db) const;
    double yToGain (float y) const;

    /** 10 log10 (re^2 + im^2), with -200 dB for anything below 1e-20 or not finite. */
    static double powerDb (double re, double im);

    /** One band's magnitude in dB at gain g and frequency f. */
    static double bandResponseDb (const ResponseContext&, const oveq::BandParams&, double g,
                                  double f);
    static void digitalBandResponse (const oveq::BandParams&, double sampleRate, double f, double g,
                                     double& re, double& im);
    static void evaluateBiquad (const oveq::Biquad&, double angle, double& re, double& im);
    /** The whole equaliser's magnitude in dB: character trim and tilt plus every active band at
        its static gain. */
    static double totalResponseDb (const ResponseContext&, double f);
    double totalResponseDb (double f) const { return totalResponseDb (makeContext(), f); }

    /** 301 points from 20 Hz to 20 kHz of a dB function of frequency. */
    template <typename Fn>
    juce::Path traceResponse (Fn&& fn) const;

    //==============================================================================
    juce::Point<float> nodePosition (int band) const;
    int bandAt (juce::Point<float> p) const;
    void updateBandNodes();

    /** Repaints when the spectrum or anything else the graph draws changed since the last
        repaint asked for here: parameters, band slots, phase, sample rate, the dynamics'
        movement, the selection and the hover. When only the spectrum moved, only where its
        line was or is now. */
    void repaintIfChanged();
    std::uint64_t drawnStateKey() const;

    /** Where the spectrum's line and the area under it differ between two sets of columns:
        around each segment that moved, a few segments to a rectangle. */
    juce::RectangleList<int> spectrumChange (const std::vector<float>& before,
                                             const std::vector<float>& after) const;

    OrvaneEQAudioProcessorEditor& editor;
    std::array<std::unique_ptr<BandNode>, 8> nodes;
    std::array<juce::String, 8> nodeSummaries;
    std::vector<float> spectrumDb;
    /** Off: every paint draws the whole graph, not from the picture of the last one. */
    bool incremental = true;
    int hoveredBand = 0;
    int draggedBand = 0;

private:
    void paintFace (juce::Graphics&) const;
    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;

    /** The card, its outline, the grid and the axis labels. */
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};
    /** Everything over the spectrum (the curves, KickPocket, the nodes and the caption), drawn
        again only when drawnStateKey changes. */
    ov::ui::StaticLayer curves{[this] (juce::Graphics& g) { paintCurves (g); }};
    std::uint64_t repaintedKey = 0;
    std::vector<float> repaintedSpectrum;
    /** The graph at whole display pixels, made once per change of anything but the spectrum:
        the card, the curves over nothing, and the card under the curves bare and with the
        spectrum's fill over the whole plot. A frame composes the picture from them where the
        spectrum moved: copied rows, and the pixels the spectrum's edges cover blended as the
        renderer would blend the fill, the line and the curves over them; the window's paint
        copies what it asked for from the picture. */
    juce::Image picture, card, over, bare, filled;
    std::uint64_t pictureKey = 0;
    std::vector<float> pictureSpectrum;
    std::array<int, 4> spectrumFill{}, spectrumLine{}; // premultiplied, as the renderer blends
    void makeLooks (juce::Image::PixelFormat, std::uint64_t stateKey);
    /** The picture afresh where the spectrum's edge was drawn in it and is now: each column's
        rows from the edge then to the edge now; above the edge the bare look, below it the
        filled one, the edge's pixels blended. */
    void composeSpectrum();

public:
    /** The picture's columns: the rows each one's spectrum edge covers (top..end, the line and
        the area's part pixels) and the row its area's whole pixels start at (the plot's bottom
        when none). */
    struct ColumnSpans
    {
        std::vector<int> top, end, solid;
        void reset (int columns, int t, int e, int s)
        {
            top.assign ((size_t) columns, t);
            end.assign ((size_t) columns, e);
            solid.assign ((size_t) columns, s);
        }
    };

private:
    juce::Rectangle<int> spectrumReach; // what the spectrum can touch
    ColumnSpans spans, shownSpans;      // a frame's, the picture's
    // The coverage a frame takes down, over spectrumReach, column after column.
    std::vector<std::uint16_t> lineWeights, areaWeights;
    /** The spectrum's area and the outline of its line over columns first..last (the whole
        spectrum: its closing corners on the plot's bottom edge too). Filled over a part of
        the graph a few columns wide, the part of the spectrum in it looks as drawn whole. */
    void makeSpectrumPaths (size_t first, size_t last, juce::Path& area, juce::Path& line) const;
    void paintWhole (juce::Graphics&, std::uint64_t stateKey, const juce::Path& area,
                     const juce::Path& line);
    /** The card with its corners, and what paintWhole draws over it. */
    void paintCard (juce::Graphics&);
    void paintOverCard (juce::Graphics&, std::uint64_t stateKey, const juce::Path& area,
                        const juce::Path& line);
    /** A spectrum column's point on its line. */
    juce::Point<float> spectrumPoint (juce::Rectangle<float> plot, size_t column, size_t columns,
                                      float db) const;
    void paintCurves (juce::Graphics&);
    void paintNodes (juce::Graphics&, float dim) const;
    void paintCaption (juce::Graphics&, bool bypassed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Graph)
};

template <typename Fn>
juce::Path OrvaneEQAudioProcessorEditor::Graph::traceResponse (Fn&& fn) const
{
    juce::Path path;
    path.preallocateSpace (3 * 302);
    for (int i = 0; i <= 300; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / 300.0);
        const juce::Point<float> p (frequencyToX (f), gainToY (fn (f)));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}
