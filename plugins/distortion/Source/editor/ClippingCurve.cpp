/*
 * Draws a square-ish plot of output against input for the selected distortion mode and gain. The
 * curve is computed afresh in each paint, scaled so that its largest magnitude is 1, and stroked
 * over a face holding the card, grid, labels and diagonal. The face depends on neither mode nor
 * gain, so setCurve changes just the stroke on top. Both layers take their geometry from plotArea,
 * which keeps the curve aligned with the grid.
 */
#include "editor/ClippingCurve.h"

#include "editor/ModePills.h"
#include "editor/PlotKit.h"

#include <algorithm>
#include <cmath>

namespace ovx
{

ClippingCurve::ClippingCurve()
    : prefs (ov::ui::appearance::Prefs::getShared())
{
}

ClippingCurve::~ClippingCurve() = default;

bool ClippingCurve::setCurve (int newMode, double newGainDb)
{
    // Exact comparison, so repeated calls with the same values cost no repaint; the result tells
    // the caller whether anything changed.
    if (newMode == mode && newGainDb == gainDb)
        return false;
    mode = newMode;
    gainDb = newGainDb;
    repaint();
    return true;
}

std::array<double, ClippingCurve::numPoints> ClippingCurve::normalisedCurve (int curveMode,
                                                                             double curveGainDb)
{
    // The static curves of the mode chains' shapers.
    const double drive = std::pow (10.0, curveGainDb / 20.0);
    std::array<double, numPoints> y{};
    // A tiny floor instead of 0, so that a curve that is zero throughout is not divided by zero.
    double peak = 1.0e-9;
    for (int i = 0; i < numPoints; ++i)
    {
        // Input runs evenly from -1 to 1 and is then multiplied by the drive; 20 dB gives u from
        // -10 to 10.
        const double u = drive * (2.0 * i / (numPoints - 1) - 1.0);
        double v;
        // The biased modes subtract the shaper's value at zero input, so the curve still passes
        // through the origin. They are lopsided: at high drive mode 2 tends to 0.851 above and
        // -1.149 below, so after scaling the upper end stops near 0.74.
        if (curveMode <= 0)
            v = std::tanh (u);
        else if (curveMode == 1)
            v = std::tanh (3.0 * std::tanh (u));
        else if (curveMode == 2)
            v = std::tanh (u + 0.15) - std::tanh (0.15);
        else
            v = std::tanh (4.0 * (std::tanh (u + 0.3) - std::tanh (0.3)));
        y[(size_t) i] = v;
        peak = std::max (peak, std::abs (v));
    }
    for (auto& v : y)
        v /= peak;
    return y;
}

juce::Rectangle<float> ClippingCurve::plotArea (int width, int height)
{
    // The maxima and minima keep sizes from going negative in a tiny component. For 300 x 200: h =
    // 180 - 32 - 14 = 134, w = min(147.4, 246) = 147.4, x = 91.3 and y = 42. The 30 on the left is
    // room for the side labels, the 14 below for the bottom ones.
    const float a = (float) std::max (height - 20, 0);
    const float top = std::min (a, 32.0f);
    const float h = std::max (a - top - 14.0f, 0.0f);
    const float b = (float) std::max (width - 24, 0);
    const float left = std::min (b, 30.0f);
    const float w = std::min (1.1f * h, b - left);
    return {(b - left - w) / 2.0f + left + 12.0f, top + 10.0f, w, h};
}

juce::Path ClippingCurve::curvePath (int curveMode, double curveGainDb, juce::Rectangle<float> plot)
{
    const auto y = normalisedCurve (curveMode, curveGainDb);
    const double midY = plot.getY() + plot.getHeight() / 2.0;
    juce::Path path;
    for (int j = 0; j < numPoints; ++j)
    {
        const auto px = (float) (j * (double) plot.getWidth() / (numPoints - 1) + plot.getX());
        // Subtracted because screen y grows downwards: an output of +1 lands on the top edge of
        // the plot, -1 on the bottom.
        const auto py = (float) (midY - y[(size_t) j] * plot.getHeight() / 2.0);
        if (j == 0)
            path.startNewSubPath (px, py);
        else
            path.lineTo (px, py);
    }
    return path;
}

void ClippingCurve::paint (juce::Graphics& g)
{
    // With behind set, paintFace starts by painting the parent behind the edges, so the face can
    // count as opaque; without it the face must stay transparent there.
    face.setOpaque ((bool) behind);
    face.draw (g, getLocalBounds(), behind.currentKey());

    g.setColour (modeColour (mode));
    g.strokePath (
        curvePath (mode, gainDb, plotArea (getWidth(), getHeight())),
        juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void ClippingCurve::paintFace (juce::Graphics& g)
{
    if (behind)
        ov::ui::paintParentBehindEdges (g, *this, 10, behind.paint);

    const auto& palette = ov::ui::defaultPalette();
    const int w = getWidth(), h = getHeight();
    drawDisplayCard (g, getLocalBounds().toFloat(), palette);
    drawDisplayTitle (g, "CLIPPING CURVE",
                      {12.0f, 10.0f, (float) std::max (w - 24, 0),
                       std::min ((float) std::max (h - 20, 0), 16.0f)},
                      palette.entry (12), juce::Justification::centredLeft);

    const auto plot = plotArea (w, h);
    // One scale and one tick list serve both axes, as input and output both span -1 to 1.
    const PlotScale scale{0, -1.0, 1.0};
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const std::vector<PlotTick> ticks = {{-1.0, minus + "1", true},
                                         {-0.5, minus + "0.5", true},
                                         {0.0, "0", true},
                                         {0.5, "+0.5", true},
                                         {1.0, "+1", true}};

    AxisStyle style;
    style.major = palette.entry (27);
    style.minor = juce::Colour (0xff161c1b);
    style.zero = palette.entry (28);
    drawVerticalGrid (g, scale, ticks, plot, style);
    drawHorizontalGrid (g, scale, ticks, plot, style);

    auto labels = layoutBottomLabels (scale, ticks, 11, plot,
                                      {plot.getX(), plot.getBottom() + 2.0f, plot.getWidth(), 11.0f},
                                      style, {});
    const auto side = layoutSideLabels (scale, ticks, 0, plot,
                                        {plot.getX() - 30.0f, plot.getY(), 28.0f, plot.getHeight()},
                                        style);
    labels.insert (labels.end(), side.begin(), side.end());
    labels.push_back ({"OUT", {plot.getX() - 30.0f, plot.getY() - 12.0f, 28.0f, 11.0f}, 0.0});
    // Position alone decides the alignment: labels centred below the plot are the input axis, the
    // others, OUT included, sit right-aligned against its left side.
    for (const auto& label : labels)
        drawLabel (g, label, style,
                   label.bounds.getCentreY() > plot.getBottom() ? juce::Justification::centred
                                                                 : juce::Justification::centredRight);

    g.setColour (palette.entry (28));
    g.drawRect (plot, 1.0f);

    const float dashes[] = {3.0f, 4.0f};
    g.setColour (palette.entry (3));
    // The line where output equals input. A gentle curve at low gain lies almost on it, because
    // scaling removes the level and leaves the shape.
    g.drawDashedLine ({plot.getX(), plot.getBottom(), plot.getRight(), plot.getY()}, dashes, 2,
                      1.0f);
}

} // namespace ovx
