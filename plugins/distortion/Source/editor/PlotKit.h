#pragma once

// What the distortion's three displays share: scales, axis ticks, tick-label layout, grid lines
// and the rounded card with its title. Nothing is cached; each paint builds its ticks again.

#include <ov_ui/Palette.h>

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovx
{

struct PlotScale
{
    int kind = 0; // 0 linear, 1 logarithmic
    double min = 0.0, max = 1.0;

    /** Position of x along the axis, 0 at min and 1 at max. */
    double proportion (double x) const;

    /** Ticks and labels outside this are skipped everywhere. */
    static bool inRange (double p) { return p >= -1.0e-9 && p <= 1.000000001; }
};

struct PlotTick
{
    double value = 0.0;
    juce::String label; // empty for an unlabelled tick
    bool labelled = false;
};

struct PlotLabel
{
    juce::String text;
    juce::Rectangle<float> bounds;
    double value = 0.0; // the tick's value; NaN for a unit caption
};

struct AxisStyle
{
    juce::Font font;
    juce::Colour label{0xff8a9692}, major{0xff1f2725}, minor{0xff161c1b}, zero{0xff2c3633};

    AxisStyle();
};

/** "Hz", "dB", "dBFS", "dBTP", "LUFS", "dB GR", "ms", "s", "%", "smp", "FS" for 1 ... 11; empty
    otherwise. */
juce::String unitText (int unit);

/** 1 to 9 times each decade from 10 Hz to 10 kHz inside [lo, hi]; 1, 2 and 5 labelled ("20",
    "500", "1k", "20k"). */
std::vector<PlotTick> logFrequencyTicks (double lo, double hi);

/** Labelled majors ("\u221212", "0", "+12" with showPlus), then the unlabelled minors that do not
    coincide with a major; nothing when majorStep <= 0. */
std::vector<PlotTick> linearTicks (double lo, double hi, double majorStep, double minorStep,
                                   bool showPlus);

/** Labels centred under their ticks, kept inside the plot's width. With a unit box the unit is a
    caption of its own; without, it follows the right-most label. */
std::vector<PlotLabel> layoutBottomLabels (const PlotScale& scale,
                                           const std::vector<PlotTick>& ticks, int unit,
                                           juce::Rectangle<float> plot,
                                           juce::Rectangle<float> labelRow, const AxisStyle& style,
                                           juce::Rectangle<float> unitBox);

/** One line per label beside its tick, kept inside the plot's height, aligned towards the plot;
    the unit (when not 0) one line above the top-most label. */
std::vector<PlotLabel> layoutSideLabels (const PlotScale& scale, const std::vector<PlotTick>& ticks,
                                         int unit, juce::Rectangle<float> plot,
                                         juce::Rectangle<float> column, const AxisStyle& style);

/** The card every display is drawn on: a dark vertical gradient with two rounded outlines. */
void drawDisplayCard (juce::Graphics& g, juce::Rectangle<float> bounds,
                      const ov::ui::Palette& palette);

/** A display's title or caption: mono 10 px, kerned, never shortened. */
void drawDisplayTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Colour colour, juce::Justification justification);

/** Palette entry 37 at 62 % of its alpha: every display's tick labels. */
juce::Colour axisLabelColour (const ov::ui::Palette& palette);

/** The colour of a tick's grid line: zero, major or minor. */
juce::Colour gridColour (const PlotTick& tick, const AxisStyle& style);

/** 1-px grid lines across the plot at every in-range tick. */
void drawVerticalGrid (juce::Graphics& g, const PlotScale& scale,
                       const std::vector<PlotTick>& ticks, juce::Rectangle<float> plot,
                       const AxisStyle& style);
void drawHorizontalGrid (juce::Graphics& g, const PlotScale& scale,
                         const std::vector<PlotTick>& ticks, juce::Rectangle<float> plot,
                         const AxisStyle& style);

/** A label in its bounds, in the axis label colour and font, never shortened. */
void drawLabel (juce::Graphics& g, const PlotLabel& label, const AxisStyle& style,
                juce::Justification justification);
void drawLabels (juce::Graphics& g, const std::vector<PlotLabel>& labels, const AxisStyle& style,
                 juce::Justification justification);

/** The colour with its alpha multiplied by a factor, rounded to the nearest value. */
juce::Colour scaledAlpha (juce::Colour colour, double factor);

} // namespace ovx
