#pragma once

// "TONE · SPECTRUM": the current mode's tone curve with TONE and LOW CUT applied, over the
// spectra of the plug-in's input and output (4096-point FFTs whose peaks rise at once and fall a
// quarter of the way per refresh), 20 Hz to 20 kHz.

#include "editor/LookFrame.h"
#include "editor/SpectrumLayer.h"

#include <ov_ui/Appearance.h>
#include <ov_ui/StaticLayer.h>

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ovx
{

class ToneResponse : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder; // 4096
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int curvePoints = 161;

    ToneResponse();
    ~ToneResponse() override;

    /** Repaints when the mode, TONE (0 ... 1) or LOW CUT (Hz) changed; true when it did. */
    bool setResponse (int mode, double tone, double lowCutHz);

    /** Appends samples of both streams to the rings (more than a ring's length keeps the newest).
     */
    void pushSamples (const float* input, const float* output, int count, double sampleRate);

    /** Both spectra from the rings as they stand; the plot is repainted when they differ from
        what it last drew. */
    void refreshSpectra();

    /** One ring into its smoothed spectrum. */
    void analyse (const std::vector<float>& ring, std::vector<float>& spectrum);

    /** The model of what the mode's filters do with TONE and LOW CUT, in dB. */
    static double responseDb (int mode, double tone, double lowCutHz, double frequencyHz);

    /** The tone curve at 161 frequencies from 20 Hz to 20 kHz, less its own maximum (so its
        peak is 0 dB). */
    static std::array<double, curvePoints> normalisedCurve (int mode, double tone, double lowCutHz);

    juce::Rectangle<float> plotArea() const;

    /** A spectrum as a closed shape along the plot's bottom, bins 20 Hz to 20 kHz. */
    juce::Path spectrumPath (const std::vector<float>& spectrum) const;

    /** spectrumPath's points in order (without its closing), moved into a layer's pixels. */
    void spectrumPoints (const std::vector<float>& spectrum, const juce::AffineTransform& toLayer,
                         std::vector<juce::Point<float>>& out) const;

    /** The tone curve as drawn. */
    juce::Path curvePath() const;

    float xForFrequency (double hz) const;
    float yForSpectrumDb (double dB) const;
    float yForResponseDb (double dB) const;

    /** Both spectrum shapes, the input's outlined: the image of what filling and stroking their
        paths would draw, blended once (at fractional display scales, the paths themselves). */
    void paintSpectra (juce::Graphics&);

    /** A shape rasterised once, filled again until its key changes. */
    struct KeptShape
    {
        std::unique_ptr<juce::EdgeTable> table;
        juce::Rectangle<int> area; // where the table lies
        std::uint64_t key = 0;
        bool empty = true;
    };
    /** Fills the kept shape (made anew when the key changed) in g's colour; false, drawing
        nothing, where the renderer cannot take a kept table. */
    bool fillShape (juce::Graphics&, KeptShape&, std::uint64_t key,
                    const std::function<juce::Path()>& make);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Whether a paint at whole pixels composes the plot from pictures of its looks (else it
        draws the face, the spectra and what lies over them, as at other scales). */
    bool composeFrames = true;

    int mode = 0;
    double tone = 0.5;
    double lowCutHz = 80.0;
    double sampleRate = 48000.0;

    juce::dsp::FFT fft{fftOrder};
    juce::Array<float> window;
    std::vector<float> inputRing, outputRing, fftBuffer;
    int writeIndex = 0;
    std::vector<float> inputSpectrum, outputSpectrum;
    juce::Rectangle<float> plot;
    /** What lies beneath: with one the display is opaque and paints it behind its corners. */
    ov::ui::Backdrop behind;

private:
    /** The card, title, legend, grid and labels: all but the spectra, LOW CUT and the curve. */
    void paintFace (juce::Graphics&);
    /** The face as kept. */
    void paintFaceLayer (juce::Graphics&);
    /** What lies over the spectra: LOW CUT's shade, line and label, and the curve. */
    void paintOverlays (juce::Graphics&);
    /** The plot from the pictures of its looks and the spectra's covers, the rest of the clip
        drawn; false, painting nothing, where it cannot be composed. */
    bool paintComposed (juce::Graphics&);

    struct SpectraColours
    {
        juce::Colour input, line, output;
    };
    SpectraColours spectraColours() const;
    /** Where the spectra and their outline can draw, in the component. */
    juce::Rectangle<int> spectraBounds() const;
    /** The spectra's covers for this whole display scale, worked out again when they changed. */
    void shapeSpectra (int factor);

    KeptShape lowCutDashes, curveShape;

    /** Both rings into their spectra, in one transform. */
    void analyseBoth();

    std::shared_ptr<ov::ui::appearance::Prefs> prefs;
    // The x of each drawn bin from firstBin on, for the rate and plot they were placed in.
    mutable std::vector<float> binX;
    mutable int firstBin = 0;
    mutable double binRate = 0.0;
    mutable juce::Rectangle<float> binPlot;
    void placeBins() const;
    std::vector<juce::Point<float>> shapePoints;        // a spectrum's shape in the layer's pixels
    std::vector<juce::dsp::Complex<float>> bothSpectra; // the transform of both rings at once
    // The spectra as the last repaint asked for them, and the rate that placed their bins.
    std::vector<float> drawnInput, drawnOutput;
    double drawnRate = 0.0;
    float drawnTop = 0.0f; // the highest point of the shapes last asked for
    /** The highest point of the spectra's shapes as they stand, in the component. */
    float spectraTop() const;
    std::pair<int, int> drawnBins() const;
    bool unanalysed = true; // samples arrived since the last analysis
    bool settled = false;   // the last analysis left the spectra as they were
    // The shapes blended into one image, kept until the spectra, mode, size or scale change.
    SpectrumLayer spectra;
    juce::Rectangle<int> spectraArea;
    std::uint64_t spectraKey = 0;
    bool spectraFinished = false; // the covers are blended into the layer's image
    // The pictures the plot is composed from.
    LookFrame looks;
    std::uint64_t pendingLooks = 0; // looks the last paint found without pictures
    ov::ui::StaticLayer face{[this] (juce::Graphics& g) { paintFace (g); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToneResponse)
};

} // namespace ovx
