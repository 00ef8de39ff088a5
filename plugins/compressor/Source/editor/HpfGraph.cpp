/*
 * Draws the response of the detector's high-pass as a curve over a log-frequency, linear-dB grid.
 * Two parameter attachments set filterOn and cutoffHz and ask for a repaint; paint() then takes
 * 161 points from curvePoint(), which gets each level from responseDb() at the rate
 * effectiveSampleRate() gives and places it with xOf() and yOf(). No point is cached, so a changed
 * sample rate shows at the next repaint, whatever causes it.
 */
#include "editor/HpfGraph.h"

#include "ParameterIds.h"
#include "editor/DrawingHelpers.h"

#include <ov_ui/LookAndFeel.h>

#include <algorithm>
#include <cmath>

namespace
{
// Top left corner of the plot. The plot leaves 30 px at each side and 16 px above and below, which
// is where the 60 and 32 taken off the width and height come from.
constexpr float plotLeft = 30.0f, plotTop = 16.0f;

std::unique_ptr<juce::ParameterAttachment> watch (juce::AudioProcessorValueTreeState& tree,
                                                  const char* id,
                                                  std::function<void (float)> onChange)
{
    auto* parameter = tree.getParameter (id);
    // Without the parameter the graph keeps its defaults: filter off, 80 Hz.
    if (parameter == nullptr)
        return nullptr;
    auto attachment = std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onChange));
    // Runs the callback at once, so the graph starts from the parameter's present value.
    attachment->sendInitialUpdate();
    return attachment;
}
} // namespace

OVHpfGraph::OVHpfGraph (juce::AudioProcessorValueTreeState& parameters,
                        std::function<double()> source)
    : sampleRateSource (std::move (source))
{
    setTooltip ("Detector HPF response. Shows what the level detector hears; the audio path is "
                "not filtered.");
    onAttachment = watch (parameters, ovc::ids::hpfOn,
                          [this] (float v)
                          {
                              filterOn = v >= 0.5f;
                              repaint();
                          });
    frequencyAttachment = watch (parameters, ovc::ids::hpfHz,
                                 [this] (float v)
                                 {
                                     cutoffHz = v;
                                     repaint();
                                 });
}

double OVHpfGraph::responseDb (double f, double cutoff, double fs)
{
    // A rate of zero, below zero or NaN gives a = 0. The numerator is then zero or NaN, and either
    // one ends at the -120 dB floor.
    const double a = fs > 0.0 ? std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / fs)
                              : 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * f / fs;
    const double c = std::cos (w), s = std::sin (w);
    const double sa = s * a;
    // On the unit circle the numerator and denominator share the imaginary part sa; za and pole
    // are their real parts, so h2 is the squared magnitude.
    const double za = (1.0 - c) * a, pole = 1.0 - c * a;
    const double h2 = (sa * sa + za * za) / (sa * sa + pole * pole);
    const double magnitude = std::sqrt (h2);
    // Written so that a NaN magnitude takes the floor as well.
    return 20.0 * std::log10 (magnitude > 1.0e-6 ? magnitude : 1.0e-6);
}

double OVHpfGraph::effectiveSampleRate() const
{
    if (!sampleRateSource)
        return 48000.0;
    const double fs = sampleRateSource();
    // A NaN rate skips the limits and puts the curve on responseDb()'s floor. A rate of zero
    // becomes 8000.
    return std::isnan (fs) ? fs : juce::jlimit (8000.0, 384000.0, fs);
}

float OVHpfGraph::xOf (double f) const
{
    const float pw = (float) std::max (getWidth() - 60, 0);
    // 10 Hz lands on the left edge and 2000 Hz on the right; 100 Hz is at log 10 / log 200 = 0.435
    // of the width.
    return plotLeft + (float) (std::log (f / 10.0) / std::log (200.0)) * pw;
}

float OVHpfGraph::yOf (double dB) const
{
    const float ph = (float) std::max (getHeight() - 32, 0);
    // +3 dB is the top edge and -24 dB the bottom. With ph = 270, 0 dB gives 16 + 270 - 240 = 46.
    return plotTop + ph - (float) ((dB + 24.0) / 27.0) * ph;
}

juce::Point<float> OVHpfGraph::curvePoint (int i) const
{
    const double f = 10.0 * std::pow (200.0, i / 160.0);
    // With the filter off the curve is a flat 0 dB line. Levels under -24 dB run along the bottom
    // edge rather than out of the plot.
    const double level = filterOn ? responseDb (f, cutoffHz, effectiveSampleRate()) : 0.0;
    return {xOf (f), yOf (juce::jlimit (-24.0, 3.0, level))};
}

juce::String OVHpfGraph::titleText() const
{
    return filterOn ? "DETECTOR HPF  " + juce::String (juce::roundToInt (cutoffHz)) + " Hz"
                    : juce::String ("DETECTOR HPF  off");
}

void OVHpfGraph::paint (juce::Graphics& g)
{
    const auto& p = *ov::ui::activePalette;
    const int w = getWidth(), h = getHeight();
    const int pw = std::max (w - 60, 0), ph = std::max (h - 32, 0);

    ovcui::drawWell (g, getLocalBounds().toFloat(), 10.0f);

    const auto label = p.textDim.withAlpha ((juce::uint8) 178);
    g.setFont (juce::Font (9.0f));

    for (int f : {20, 50, 100, 200, 500, 1000})
    {
        const int x = (int) xOf (f);
        if (ph > 0)
        {
            g.setColour (p.slate27);
            g.fillRect (x, (int) plotTop, 1, ph);
        }
        g.setColour (label);
        const auto text = f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f);
        // The 28 px box starts 14 px left of the grid line, which centres the label on it, 1 px
        // below the plot.
        g.drawText (text, x - 14, ph + 17, 28, 12, juce::Justification::centred, true);
    }

    for (int dB : {0, -6, -12, -18, -24})
    {
        const int y = (int) yOf (dB);
        if (pw > 0)
        {
            g.setColour (p.slate27);
            g.fillRect ((int) plotLeft, y, pw, 1);
        }
        g.setColour (label);
        g.drawText (juce::String (dB), 2, y - 6, 26, 12, juce::Justification::centredRight, true);
    }

    g.setColour (label);
    g.drawText ("Hz", (int) plotLeft + pw - 20, ph + 17, 20, 12, juce::Justification::centredRight,
                true);

    juce::Path curve;
    for (int i = 0; i < numPoints; ++i)
    {
        const auto pt = curvePoint (i);
        if (i == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }

    ov::ui::drawGlowStroke (g, curve, p.glow, 1.8f, ov::ui::glowEnabled && filterOn, 1.0f, 14);
    if (!curve.isEmpty() && !g.getClipBounds().isEmpty())
    {
        // With the filter off the line stays visible at a quarter of its strength (64 of 255).
        g.setColour (filterOn ? p.teal29 : p.teal29.withAlpha ((juce::uint8) 64));
        g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::butt));
    }

    g.setColour (label);
    g.setFont (juce::Font (10.0f));
    g.drawText (titleText(), 36, 18, 200, 12, juce::Justification::centredLeft, true);
}
