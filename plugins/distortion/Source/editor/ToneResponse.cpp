#include "editor/ToneResponse.h"

#include "editor/ModePills.h"
#include "editor/PlotKit.h"

#include <ov_ui/LookAndFeel.h>
#include <ov_ui/Rendering.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>

namespace ovx
{

namespace
{
using Complex = std::complex<double>;
constexpr double twoPi = 6.283185307179586476925286766559;

// Analog prototypes at s = j 2 pi f; corners in Hz.
Complex lp1 (Complex s, double fc)
{
    const double w = twoPi * fc;
    return w / (s + w);
}

Complex hp1 (Complex s, double fc)
{
    return s / (s + twoPi * fc);
}

Complex lp2 (Complex s, double fc)
{
    const double w = twoPi * fc;
    return w * w / (s * s + std::sqrt (2.0) * w * s + w * w);
}

Complex hp2 (Complex s, double fc)
{
    const double w = twoPi * fc;
    return s * s / (s * s + std::sqrt (2.0) * w * s + w * w);
}

// Gain 1 at low and g at high frequencies.
Complex shelf (Complex s, double fc, double g)
{
    const auto l = lp1 (s, fc * std::sqrt (g));
    return l + g * (1.0 - l);
}

// Gain a^2 at f0.
Complex bell (Complex s, double f0, double q, double a)
{
    const auto u = s / (twoPi * f0);
    return (u * u + u * a / q + 1.0) / (u * u + u / (a * q) + 1.0);
}

const juce::String& middleDot()
{
    static const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");
    return dot;
}
} // namespace

ToneResponse::ToneResponse()
    : inputRing ((size_t) fftSize, 0.0f)
    , outputRing ((size_t) fftSize, 0.0f)
    , fftBuffer ((size_t) (2 * fftSize), 0.0f)
    , inputSpectrum ((size_t) numBins, -120.0f)
    , outputSpectrum ((size_t) numBins, -120.0f)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , bothSpectra ((size_t) fftSize)
{
    window.resize (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window.set (i, 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i /
                                               (float) (fftSize - 1)));
}

ToneResponse::~ToneResponse() = default;

bool ToneResponse::setResponse (int newMode, double newTone, double newLowCutHz)
{
    if (newMode == mode && newTone == tone && newLowCutHz == lowCutHz)
        return false;
    mode = newMode;
    tone = newTone;
    lowCutHz = newLowCutHz;
    repaint();
    return true;
}

void ToneResponse::pushSamples (const float* input, const float* output, int count, double rate)
{
    unanalysed = unanalysed || count > 0;
    sampleRate = rate;
    // The input is the host's as it came: one NaN or infinity would spoil every bin of both
    // spectra (one transform serves the two) and stay in their smoothed levels for good.
    const auto finite = [] (float x) { return std::isfinite (x) ? x : 0.0f; };
    for (int i = 0; i < count; ++i)
    {
        inputRing[(size_t) writeIndex] = finite (input[i]);
        outputRing[(size_t) writeIndex] = finite (output[i]);
        writeIndex = (writeIndex + 1) % fftSize;
    }
}

void ToneResponse::refreshSpectra()
{
    // Without new samples the spectra settle on what the rings hold and then stay as they are:
    // once an analysis changed nothing, another of the same rings would not either.
    if (!unanalysed && settled && sampleRate == drawnRate)
        return;
    unanalysed = false;
    analyseBoth();
    settled = inputSpectrum == drawnInput && outputSpectrum == drawnOutput;
    if (settled && sampleRate == drawnRate)
        return;
    const bool sameBins = sampleRate == drawnRate && !drawnInput.empty();
    drawnInput = inputSpectrum;
    drawnOutput = outputSpectrum;
    drawnRate = sampleRate;
    // The shapes and their outline stay in the plot but for half a pixel at its edges. Above both
    // the shapes last drawn and the new ones (and their outline's mitres) nothing changes.
    auto area = plotArea().expanded (3.0f);
    const float top = spectraTop();
    if (sameBins)
        area = area.withTop (std::max (area.getY(), std::min (top, drawnTop) - 5.0f));
    drawnTop = top;
    repaint (area.getSmallestIntegerContainer());
}

std::pair<int, int> ToneResponse::drawnBins() const
{
    // The bins from 20 Hz to 20 kHz, past DC: the first and one past the last.
    int first = 1;
    while (first < numBins && sampleRate * first / fftSize < 20.0)
        ++first;
    int end = first;
    while (end < numBins && sampleRate * end / fftSize <= 20000.0)
        ++end;
    return {first, end};
}

float ToneResponse::spectraTop() const
{
    // The loudest drawn bin is the shapes' highest point: the level's height falls as it rises.
    float loudest = -std::numeric_limits<float>::max();
    const auto [first, end] = drawnBins();
    for (int k = first; k < end; ++k)
        loudest = std::max ({loudest, inputSpectrum[(size_t) k], outputSpectrum[(size_t) k]});
    const auto plotNow = plotArea();
    if (loudest == -std::numeric_limits<float>::max())
        return plotNow.getBottom();
    return (float) (-std::clamp ((double) loudest, -96.0, 0.0) / 96.0 * plotNow.getHeight() +
                    plotNow.getY());
}

void ToneResponse::analyse (const std::vector<float>& ring, std::vector<float>& spectrum)
{
    // Oldest sample first.
    const auto start = (size_t) writeIndex;
    std::copy (ring.begin() + (std::ptrdiff_t) start, ring.end(), fftBuffer.begin());
    std::copy (ring.begin(), ring.begin() + (std::ptrdiff_t) start,
               fftBuffer.begin() + (std::ptrdiff_t) (fftSize - (int) start));
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    juce::FloatVectorOperations::multiply (fftBuffer.data(), window.getRawDataPointer(),
                                           std::min (window.size(), fftSize));
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), false);

    // A full-scale sine on a bin centre reads about 0 dB: the Hann window's sum is about 2048,
    // half of it in each of the two bins.
    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const float level = 20.0f * std::log10 (fftBuffer[k] / 1024.0f + 1.0e-7f);
        auto& s = spectrum[k];
        s = level > s ? level : s + (level - s) * 0.25f;
    }
}

void ToneResponse::analyseBoth()
{
    // Two real signals in one complex transform, the input as the real part and the output as the
    // imaginary: X[k] = (Z[k] + conj Z[N - k]) / 2 and Y[k] = (Z[k] - conj Z[N - k]) / 2j. JUCE's
    // fallback runs a real transform as a complex one of the same length, so this halves the work.
    using C = juce::dsp::Complex<float>;
    auto* z = reinterpret_cast<C*> (fftBuffer.data());
    const auto* w = window.getRawDataPointer();
    const int windowed = std::min (window.size(), fftSize);
    for (int i = 0; i < fftSize; ++i)
    {
        const auto slot = (size_t) ((writeIndex + i) % fftSize); // oldest sample first
        const float gain = i < windowed ? w[i] : 1.0f;
        z[i] = {inputRing[slot] * gain, outputRing[slot] * gain};
    }
    fft.perform (z, bothSpectra.data(), false);

    const auto* b = bothSpectra.data();
    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const auto zk = b[k], zm = std::conj (b[(fftSize - k) % (size_t) fftSize]);
        // The magnitudes as a plain root of squares: std::abs's hypot guards against overflow
        // that bins of sample values cannot reach, at several times the cost.
        const auto x = zk + zm, y = zk - zm;
        const float in = std::sqrt (x.real() * x.real() + x.imag() * x.imag()) * 0.5f;
        const float out = std::sqrt (y.real() * y.real() + y.imag() * y.imag()) * 0.5f;
        const float inLevel = 20.0f * std::log10 (in / 1024.0f + 1.0e-7f);
        const float outLevel = 20.0f * std::log10 (out / 1024.0f + 1.0e-7f);
        auto& s = inputSpectrum[k];
        s = inLevel > s ? inLevel : s + (inLevel - s) * 0.25f;
        auto& t = outputSpectrum[k];
        t = outLevel > t ? outLevel : t + (outLevel - t) * 0.25f;
    }
}

double ToneResponse::responseDb (int curveMode, double curveTone, double curveLowCutHz,
                                 double frequencyHz)
{
    const Complex s (0.0, twoPi * frequencyHz);
    const double t = std::clamp (curveTone, 0.0, 1.0);
    const double g = std::pow (10.0, (t - 0.5) * 12.0 / 20.0);

    Complex network;
    if (curveMode <= 0)
        network = (0.2 + 0.8 * hp1 (s, 720.0)) * lp2 (s, 6500.0) * shelf (s, 2400.0, g);
    else if (curveMode == 1)
        network = bell (s, 750.0, 0.7, std::pow (10.0, -18.0 * t / 40.0)) * lp2 (s, 10000.0) *
                  lp1 (s, 8000.0) * hp1 (s, 180.0);
    else if (curveMode == 2)
        network = lp2 (s, 1500.0 * std::pow (4.0, t)) * lp1 (s, 2500.0);
    else
        network = hp1 (s, 350.0) * lp2 (s, 12000.0) * shelf (s, 4000.0, g);

    return 20.0 * std::log10 (std::abs (hp2 (s, curveLowCutHz) * network) + 1.0e-12);
}

std::array<double, ToneResponse::curvePoints>
ToneResponse::normalisedCurve (int curveMode, double curveTone, double curveLowCutHz)
{
    std::array<double, curvePoints> r{};
    double peak = -1.0e9;
    for (int i = 0; i < curvePoints; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / (curvePoints - 1));
        r[(size_t) i] = responseDb (curveMode, curveTone, curveLowCutHz, f);
        peak = std::max (peak, r[(size_t) i]);
    }
    for (auto& v : r)
        v -= peak;
    return r;
}

//==============================================================================
juce::Rectangle<float> ToneResponse::plotArea() const
{
    const float a = (float) std::max (getWidth() - 24, 0);
    const float b = (float) std::max (getHeight() - 20, 0);
    const float left = std::min (a, 30.0f);
    const float top = std::min (b, 32.0f);
    return {left + 12.0f, top + 10.0f, std::max (a - left - 34.0f, 0.0f),
            std::max (b - top - 14.0f, 0.0f)};
}

void ToneResponse::resized()
{
    plot = plotArea();
}

float ToneResponse::xForFrequency (double hz) const
{
    return (float) (std::log10 (hz / 20.0) / 3.0 * plot.getWidth() + plot.getX());
}

float ToneResponse::yForSpectrumDb (double dB) const
{
    return (float) (-std::clamp (dB, -96.0, 0.0) / 96.0 * plot.getHeight() + plot.getY());
}

float ToneResponse::yForResponseDb (double dB) const
{
    return (float) ((12.0 - std::clamp (dB, -24.0, 12.0)) / 36.0 * plot.getHeight() + plot.getY());
}

void ToneResponse::placeBins() const
{
    // The bins' places across the plot change with the rate and the plot only.
    if (binRate != sampleRate || binPlot != plot)
    {
        binRate = sampleRate;
        binPlot = plot;
        binX.clear();
        const auto [first, end] = drawnBins();
        firstBin = first;
        for (int k = first; k < end; ++k)
            binX.push_back (xForFrequency (sampleRate * k / fftSize));
    }
}

void ToneResponse::spectrumPoints (const std::vector<float>& spectrum,
                                   const juce::AffineTransform& toLayer,
                                   std::vector<juce::Point<float>>& out) const
{
    // spectrumPath's points, as reading the path gives them.
    placeBins();
    const auto place = [&] (float x, float y)
    { out.push_back (juce::Point<float> (x, y).transformedBy (toLayer)); };
    out.clear();
    place (plot.getX(), plot.getBottom());
    for (size_t i = 0; i < binX.size(); ++i)
        place (binX[i], yForSpectrumDb (spectrum[(size_t) firstBin + i]));
    place (plot.getRight(), plot.getBottom());
}

juce::Path ToneResponse::spectrumPath (const std::vector<float>& spectrum) const
{
    placeBins();
    juce::Path path;
    path.preallocateSpace (3 * ((int) binX.size() + 3));
    path.startNewSubPath (plot.getX(), plot.getBottom());
    for (size_t i = 0; i < binX.size(); ++i)
        path.lineTo (binX[i], yForSpectrumDb (spectrum[(size_t) firstBin + i]));
    path.lineTo (plot.getRight(), plot.getBottom());
    path.closeSubPath();
    return path;
}

juce::Path ToneResponse::curvePath() const
{
    const auto r = normalisedCurve (mode, tone, lowCutHz);
    juce::Path path;
    for (int i = 0; i < curvePoints; ++i)
    {
        const auto x = (float) ((double) i / (curvePoints - 1) * plot.getWidth() + plot.getX());
        const auto y = yForResponseDb (r[(size_t) i]);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

void ToneResponse::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);

    const auto& palette = ov::ui::defaultPalette();
    const int w = getWidth(), h = getHeight();
    drawDisplayCard (g, getLocalBounds().toFloat(), palette);

    const float r = (float) std::max (w - 24, 0);
    const float t = std::min ((float) std::max (h - 20, 0), 16.0f);
    drawDisplayTitle (g, "TONE " + middleDot() + " SPECTRUM", {12.0f, 10.0f, r, t},
                      palette.entry (12), juce::Justification::centredLeft);

    const auto titleFont = ov::ui::monoFont (10.0f).withExtraKerningFactor (0.1f);
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94");
    const auto outText = "OUT" + dash, inText = "IN" + dash;
    const float m1 = std::min (r, titleFont.getStringWidthFloat (outText) + 4.0f);
    drawDisplayTitle (g, outText, {r + 12.0f - m1, 10.0f, m1, t}, modeColour (mode),
                      juce::Justification::centredRight);
    const float r2 = r - m1;
    const float m2 = std::min (r2, titleFont.getStringWidthFloat (inText) + 10.0f);
    drawDisplayTitle (g, inText, {r2 + 12.0f - m2, 10.0f, m2, t},
                      scaledAlpha (palette.entry (30), 0.5), juce::Justification::centredRight);

    plot = plotArea();

    AxisStyle style;
    style.major = palette.entry (27);
    style.minor = scaledAlpha (palette.entry (27), 0.55);
    style.zero = palette.entry (3);
    const PlotScale frequencyScale{1, 20.0, 20000.0};
    const PlotScale responseScale{0, -24.0, 12.0};
    const PlotScale spectrumScale{0, -96.0, 0.0};
    const auto frequencyTicks = logFrequencyTicks (20.0, 20000.0);
    const auto responseTicks = linearTicks (-24.0, 12.0, 12.0, 6.0, true);
    drawVerticalGrid (g, frequencyScale, frequencyTicks, plot, style);
    drawHorizontalGrid (g, responseScale, responseTicks, plot, style);

    drawLabels (g,
                layoutBottomLabels (frequencyScale, frequencyTicks, 1, plot,
                                    {plot.getX(), plot.getBottom() + 2.0f, plot.getWidth(), 11.0f},
                                    style, {}),
                style, juce::Justification::centred);
    drawLabels (g,
                layoutSideLabels (responseScale, responseTicks, 2, plot,
                                  {plot.getX() - 30.0f, plot.getY(), 28.0f, plot.getHeight()},
                                  style),
                style, juce::Justification::centredRight);
    drawLabels (
        g,
        layoutSideLabels (spectrumScale, linearTicks (-96.0, 0.0, 24.0, 0.0, false), 3, plot,
                          {plot.getRight() + 3.0f, plot.getY(), 31.0f, plot.getHeight()}, style),
        style, juce::Justification::centredLeft);
}

ToneResponse::SpectraColours ToneResponse::spectraColours() const
{
    const auto& palette = ov::ui::defaultPalette();
    return {palette.entry (30).withAlpha ((juce::uint8) 18),
            palette.entry (30).withAlpha ((juce::uint8) 51),
            modeColour (mode).withAlpha ((juce::uint8) 41)};
}

juce::Rectangle<int> ToneResponse::spectraBounds() const
{
    // The outline's mitres reach at most 3 px past a corner.
    return plot.expanded (4.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void ToneResponse::shapeSpectra (int factor)
{
    const auto area = spectraBounds();
    // The spectra are public: a key of their contents, not of who last changed them.
    ov::ui::KeyHash hash;
    hash.add (mode).add (area).add (factor).add (sampleRate);
    for (const auto* spectrum : {&inputSpectrum, &outputSpectrum})
        for (const float v : *spectrum)
            hash.add (v);
    const auto key = hash.value();
    if (key == spectraKey && spectra.layerWidth() == area.getWidth() * factor &&
        spectra.layerHeight() == area.getHeight() * factor && spectra.shapeCount() > 0)
        return;
    spectraKey = key;
    spectraFinished = false;
    spectraArea = area;
    const auto colours = spectraColours();
    const float scale = (float) factor;
    const float width = scale; // the outline is 1 px wide
    spectra.begin (area.getWidth() * factor, area.getHeight() * factor);
    const auto toLayer =
        juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
            .scaled (scale);
    // From the shapes' points; their paths where those are no line along the bottom. At whole
    // pixels a fill's cover is laid as one edge per column: its antialiased top is then a pixel a
    // column, not every row the line crosses there, and the plot is composed from a row or two of
    // mixed pixels a column rather than the many of the spectra's ragged tops.
    const auto fill = [&] (juce::Colour colour, const std::vector<float>& spectrum)
    {
        spectrumPoints (spectrum, toLayer, shapePoints);
        if (!(factor == 1 ? spectra.fillUnderColumns (shapePoints, colour)
                          : spectra.fillUnder (shapePoints, colour)))
            spectra.fillUnder (spectrumPath (spectrum), toLayer, colour);
    };
    fill (colours.input, inputSpectrum);
    if (!spectra.strokeUnder (shapePoints, colours.line, width))
        spectra.strokeUnder (spectrumPath (inputSpectrum), toLayer, colours.line, width);
    fill (colours.output, outputSpectrum);
}

void ToneResponse::paintSpectra (juce::Graphics& g)
{
    const auto colours = spectraColours();
    const juce::PathStrokeType line (1.0f, juce::PathStrokeType::mitered,
                                     juce::PathStrokeType::butt);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The layer keeps the device pixels' grid only at whole scales; elsewhere the paths are drawn.
    if (scale != std::round (scale) || scale < 1.0f || scale > 4.0f)
    {
        const auto inputShape = spectrumPath (inputSpectrum);
        g.setColour (colours.input);
        g.fillPath (inputShape);
        g.setColour (colours.line);
        g.strokePath (inputShape, line);
        g.setColour (colours.output);
        g.fillPath (spectrumPath (outputSpectrum));
        return;
    }

    shapeSpectra ((int) scale);
    if (!spectraFinished)
    {
        spectra.finish();
        spectraFinished = true;
    }
    if (!spectra.image().isValid())
        return;
    g.drawImageTransformed (
        spectra.image(), juce::AffineTransform::scale (1.0f / scale)
                             .translated ((float) spectraArea.getX(), (float) spectraArea.getY()));
}

void ToneResponse::paintFaceLayer (juce::Graphics& g)
{
    // The legend takes the mode's colour.
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), ov::ui::KeyHash().add (behind.currentKey()).add (mode).value());
}

void ToneResponse::paint (juce::Graphics& g)
{
    plot = plotArea();
    if (composeFrames && paintComposed (g))
        return;
    paintFaceLayer (g);
    const bool canDraw = !g.isClipEmpty();
    if (canDraw)
        paintSpectra (g);
    paintOverlays (g);
}

bool ToneResponse::paintComposed (juce::Graphics& g)
{
    // Composed at whole pixels only, where the shapes' covers are the device pixels'.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return false;
    const auto area = spectraBounds();
    if (area.isEmpty())
        return false;
    const auto clip = g.getClipBounds();
    const auto shown = clip.getIntersection (area);
    if (!shown.isEmpty())
    {
        shapeSpectra (1);
        if (spectra.shapeCount() != 3)
            return false;
        // The pictures: the face, the spectra's colours filling the area whole in each of the
        // ways they can lie over one another, and what is drawn over the spectra.
        const auto format = ov::ui::targetPixelFormat (g);
        const auto looksKey = ov::ui::KeyHash()
                                  .add (mode)
                                  .add (tone)
                                  .add (lowCutHz)
                                  .add (getLocalBounds())
                                  .add (area)
                                  .add (behind.currentKey())
                                  .add ((std::uint64_t) (std::uintptr_t) ov::ui::activePalette)
                                  .add (ov::ui::glowEnabled)
                                  .value();
        // Eight pictures cost several paints: while the looks change from paint to paint (a
        // knob turned) the display is drawn, and pictured once it holds still for a paint.
        if (!looks.holds (area.getWidth(), area.getHeight(), format, 3, looksKey) &&
            looksKey != pendingLooks)
        {
            pendingLooks = looksKey;
            return false;
        }
        if (looks.prepare (area.getWidth(), area.getHeight(), format, 3, looksKey))
        {
            const auto colours = spectraColours();
            const juce::Colour fills[] = {colours.input, colours.line, colours.output};
            for (unsigned mask = 0; mask < 8; ++mask)
            {
                juce::Graphics p (looks.picture (mask));
                p.setOrigin (-area.getPosition());
                paintFaceLayer (p);
                for (unsigned s = 0; s < 3; ++s)
                    if ((mask >> s) & 1u)
                    {
                        p.setColour (fills[s]);
                        p.fillRect (area);
                    }
                paintOverlays (p);
            }
        }
        looks.compose ({spectra.levels (0), spectra.levels (1), spectra.levels (2)},
                       shown - area.getPosition());
    }
    if (!area.contains (clip))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion (area);
        paintFaceLayer (g);
        paintOverlays (g);
    }
    if (!shown.isEmpty())
        ov::ui::drawOpaqueImageAt (g, looks.frame(), area.getX(), area.getY());
    return true;
}

void ToneResponse::paintOverlays (juce::Graphics& g)
{
    const auto& palette = ov::ui::defaultPalette();
    const float xL = xForFrequency (lowCutHz);
    g.setColour (palette.entry (7).withAlpha ((juce::uint8) 71));
    g.fillRect (
        juce::Rectangle<float> (plot.getX(), plot.getY(), xL - plot.getX(), plot.getHeight()));
    const float dashes[] = {3.0f, 3.0f};
    const juce::Line<float> cutLine{xL, plot.getY(), xL, plot.getBottom()};
    g.setColour (palette.entry (13));
    // The dashes as the renderer fills them one by one, rasterised once into one table: they
    // share no row, so their levels are the same.
    const auto dashKey = ov::ui::KeyHash().add (xL).add (plot.getY()).add (plot.getBottom());
    if (!fillShape (g, lowCutDashes, dashKey.value(),
                    [&] { return ov::ui::dashedLinePath (cutLine, dashes); }))
        g.drawDashedLine (cutLine, dashes, 2, 1.0f);
    drawDisplayTitle (g, "LOW CUT " + juce::String (juce::roundToInt (lowCutHz)) + " Hz",
                      {xL + 5.0f, plot.getY() + 2.0f, 140.0f, 12.0f}, palette.entry (13),
                      juce::Justification::centredLeft);

    if (g.isClipEmpty())
        return;
    const juce::PathStrokeType curveStroke (2.2f, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded);
    g.setColour (modeColour (mode));
    // The curve changes with its settings and the plot only: stroked once, then filled as kept.
    const auto curveKey = ov::ui::KeyHash()
                              .add (mode)
                              .add (tone)
                              .add (lowCutHz)
                              .add (plot.getX())
                              .add (plot.getY())
                              .add (plot.getWidth())
                              .add (plot.getHeight());
    const auto strokedCurve = [&]
    {
        juce::Path outline;
        const auto curve = curvePath();
        if (!curve.isEmpty())
            curveStroke.createStrokedPath (outline, curve, {}, 1.0f);
        return outline;
    };
    if (!fillShape (g, curveShape, curveKey.value(), strokedCurve))
    {
        const auto curve = curvePath();
        if (!curve.isEmpty())
            g.strokePath (curve, curveStroke);
    }
}

bool ToneResponse::fillShape (juce::Graphics& g, KeptShape& shape, std::uint64_t key,
                              const std::function<juce::Path()>& make)
{
    // Only the software renderer at whole pixels takes a kept table; the path otherwise.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return false;
    if (shape.table == nullptr || shape.key != key)
    {
        const auto path = make();
        shape.key = key;
        shape.area = path.getBounds().getSmallestIntegerContainer().expanded (1).getIntersection (
            getLocalBounds());
        // Bounded by the shape, so that filling it goes over its own rows only.
        shape.table = std::make_unique<juce::EdgeTable> (shape.area, path, juce::AffineTransform());
        shape.empty = path.isEmpty() || shape.area.isEmpty();
    }
    if (shape.empty)
        return true;
    return ov::ui::fillEdgeTable (g, *shape.table, 0.0f, shape.area);
}

} // namespace ovx
