/*
 * Computes axis ticks and label positions for plots, and draws the cards, titles, grids and
 * labels. Values pass from the tick functions to a layout function, which uses PlotScale to place
 * those in range, and the resulting labels go to drawLabels. Layout paints nothing and keeps no
 * state, so its result holds as long as scale, ticks, style and areas do. The grid functions use
 * the same proportions, so lines and labels agree except where a label is pushed in at an end of
 * the plot.
 */
#include "editor/PlotKit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovx
{

namespace
{
const juce::String& minusSign()
{
    static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x2212);
    return sign;
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

// The bottom layout asks this twice, to find the right-most label and to place labels, so both
// passes have to skip the same ticks.
bool shown (const PlotTick& tick, const PlotScale& scale)
{
    return tick.labelled && tick.label.isNotEmpty() &&
           PlotScale::inRange (scale.proportion (tick.value));
}
} // namespace

double PlotScale::proportion (double x) const
{
    // From 20 to 20000, 200 lies at log 10 / log 1000, a third of the way. The floor on x turns
    // zero and negative values into a finite proportion far below 0; min itself has to be above
    // zero and differ from max.
    if (kind == 1)
        return std::log (std::max (x, 1.0e-12) / min) / std::log (max / min);
    // From -60 to 0, -15 gives 0.75. Values outside the range give proportions below 0 or above 1,
    // which callers filter with inRange.
    return (x - min) / (max - min);
}

AxisStyle::AxisStyle()
    : font (ov::ui::monoFont (9.0f))
{
}

juce::String unitText (int unit)
{
    // The position in the table is the unit's number, so entries cannot be reordered freely. 0 and
    // numbers outside the table give an empty text.
    static const char* const texts[] = {"",     "Hz",    "dB", "dBFS", "dBTP", "LUFS",
                                        "dB GR", "ms",    "s",  "%",    "smp",  "FS"};
    return unit >= 1 && unit <= 11 ? texts[unit] : "";
}

// Goes through 1 to 9 times each decade, so ticks come in ascending order from 10 to 90000 at
// most, whichever way round the limits are. Multiples of 1, 2 and 5 get labels; the others serve
// as minor lines.
std::vector<PlotTick> logFrequencyTicks (double lo, double hi)
{
    const double a = std::min (lo, hi), b = std::max (lo, hi);
    std::vector<PlotTick> ticks;
    for (double decade : {10.0, 100.0, 1000.0, 10000.0})
        for (int i = 1; i <= 9; ++i)
        {
            const double v = i * decade;
            // The relative margin keeps a tick that equals a limit from being lost to rounding.
            if (v < a * 0.999999999 || v > b * 1.000000001)
                continue;
            PlotTick tick;
            tick.value = v;
            tick.labelled = i == 1 || i == 2 || i == 5;
            if (tick.labelled)
            {
                if (v >= 1000.0)
                {
                    const double k = v / 1000.0;
                    tick.label = (std::abs (k - std::round (k)) <= 1.0e-9
                                      ? juce::String ((int) std::round (k))
                                      : juce::String (k, 1)) +
                                 "k";
                }
                else
                {
                    tick.label = juce::String ((int) std::round (v));
                }
            }
            ticks.push_back (tick);
        }
    return ticks;
}

std::vector<PlotTick> linearTicks (double lo, double hi, double majorStep, double minorStep,
                                   bool showPlus)
{
    std::vector<PlotTick> ticks;
    // Written as a negated test so that NaN is refused along with zero and negative steps, for
    // which the loop below could run without end.
    if (!(majorStep > 0.0))
        return ticks;
    const double a = std::min (lo, hi), b = std::max (lo, hi);
    // The margin grows with the span but is at least 1e-9, so limits that are multiples of the
    // step get their tick despite rounding.
    const double eps = std::max (std::abs (b - a), 1.0) * 1.0e-9;

    // Multiples of the step, so long runs do not drift.
    const double firstMajor = std::ceil ((a - eps) / majorStep);
    // From -60 to 0 in steps of 12, n runs from -5 to 0 and gives -60, -48 and so on up to 0.
    for (double n = firstMajor; n * majorStep <= b + eps; n += 1.0)
    {
        const double v = n * majorStep;
        const double r = std::round (v);
        PlotTick tick;
        tick.value = v;
        tick.labelled = true;
        // Labels are whole numbers while the tick keeps its exact value: 2.5 reads 3. A value such
        // as -0.4 rounds to negative zero and is caught here, so it gets no sign.
        if (std::abs (r) < 0.5)
            tick.label = "0";
        else
            tick.label = (r < 0.0 ? minusSign() : (showPlus ? juce::String ("+") : juce::String()))
                         + juce::String ((long long) std::abs (r));
        ticks.push_back (tick);
    }

    // Minor ticks are appended after the major ones, so the list as a whole is not in order of
    // value.
    if (minorStep > 0.0)
    {
        const double firstMinor = std::ceil ((a - eps) / minorStep);
        for (double n = firstMinor; n * minorStep <= b + eps; n += 1.0)
        {
            const double v = n * minorStep;
            const double q = v / majorStep;
            // Multiples of the major step are there already. With steps of 12 and 6, -54 gives
            // -4.5 and is added, while -48 gives -4 and is left out.
            if (std::abs (q - std::round (q)) > 1.0e-6)
                ticks.push_back ({v, {}, false});
        }
    }
    return ticks;
}

std::vector<PlotLabel> layoutBottomLabels (const PlotScale& scale,
                                           const std::vector<PlotTick>& ticks, int unit,
                                           juce::Rectangle<float> plot,
                                           juce::Rectangle<float> labelRow, const AxisStyle& style,
                                           juce::Rectangle<float> unitBox)
{
    std::vector<PlotLabel> labels;
    bool unitPlaced = false;
    // A unit box that is not empty gets the unit as a label of its own; otherwise the unit is
    // appended to the right-most tick label.
    if (unitBox.getWidth() > 0.0f && unitBox.getHeight() > 0.0f)
    {
        const auto text = unitText (unit);
        const float w = std::max (std::min (textWidth (style.font, text) + 2.0f, unitBox.getWidth()),
                                  0.0f);
        // NaN as the value marks a label that belongs to no tick; it compares unequal to every
        // number.
        labels.push_back ({text,
                           {unitBox.getX(), unitBox.getY(), w, unitBox.getHeight()},
                           std::numeric_limits<double>::quiet_NaN()});
        unitPlaced = true;
    }

    // Sought by proportion, not by list order, since linearTicks puts minor ticks last and a scale
    // may run backwards. The pointer is compared by address below, so it has to point into ticks
    // itself, not at a copy.
    const PlotTick* rightMost = nullptr;
    double rightMostP = 0.0;
    for (const auto& tick : ticks)
        if (shown (tick, scale))
        {
            const double p = scale.proportion (tick.value);
            if (rightMost == nullptr || p > rightMostP)
            {
                rightMost = &tick;
                rightMostP = p;
            }
        }

    for (const auto& tick : ticks)
    {
        if (!shown (tick, scale))
            continue;
        auto text = tick.label;
        if (&tick == rightMost && !unitPlaced)
            text << " " << unitText (unit);
        const float w = textWidth (style.font, text) + 2.0f;
        float x = (float) scale.proportion (tick.value) * plot.getWidth() + plot.getX() - w / 2.0f;
        // Keeps the label within the plot: a label 20 wide, centred on a left edge at 30, moves
        // from 20 to 30. The right edge is checked last, so a label wider than the plot sticks out
        // on the left.
        if (x < plot.getX())
            x = plot.getX();
        if (x + w > plot.getRight())
            x = plot.getRight() - w;
        labels.push_back ({text, {x, labelRow.getY(), w, labelRow.getHeight()}, tick.value});
    }
    return labels;
}

std::vector<PlotLabel> layoutSideLabels (const PlotScale& scale, const std::vector<PlotTick>& ticks,
                                         int unit, juce::Rectangle<float> plot,
                                         juce::Rectangle<float> column, const AxisStyle& style)
{
    std::vector<PlotLabel> labels;
    const float lineH = style.font.getHeight() + 2.0f;
    // Text is set against the side of the column that faces the plot: its right edge if the column
    // lies to the left, its left edge otherwise.
    const bool alignRight = plot.getCentreX() > column.getCentreX();
    const auto xFor = [&] (float w) { return alignRight ? column.getRight() - w : column.getX(); };

    float top = plot.getY();
    for (const auto& tick : ticks)
    {
        if (!shown (tick, scale))
            continue;
        const float w = std::min (textWidth (style.font, tick.label) + 2.0f, column.getWidth());
        float y = plot.getBottom() - (float) scale.proportion (tick.value) * plot.getHeight() -
                  lineH / 2.0f;
        y = std::max (y, plot.getY());
        if (y + lineH > plot.getBottom())
            y = plot.getBottom() - lineH;
        // Goes above the plot's top only if the plot is lower than one line. In other cases the
        // unit label ends up exactly one line above the plot.
        top = std::min (top, y);
        labels.push_back ({tick.label, {xFor (w), y, w, lineH}, tick.value});
    }

    if (unit != 0)
    {
        const auto text = unitText (unit);
        const float w = std::min (textWidth (style.font, text) + 2.0f, column.getWidth());
        labels.push_back ({text, {xFor (w), top - lineH, w, lineH},
                           std::numeric_limits<double>::quiet_NaN()});
    }
    return labels;
}

//==============================================================================
juce::Colour scaledAlpha (juce::Colour colour, double factor)
{
    // Clamped before the cast, because converting an out-of-range double to a byte is undefined.
    // An alpha of 255 at 0.62 is 158.1 and becomes 158.
    const double a = std::nearbyint ((double) colour.getAlpha() * factor);
    return colour.withAlpha ((juce::uint8) std::clamp (a, 0.0, 255.0));
}

void drawDisplayCard (juce::Graphics& g, juce::Rectangle<float> bounds,
                      const ov::ui::Palette& palette)
{
    // JUCE's darker and brighter scale the channels and truncate, as the card's colours need.
    const auto well = palette.entry (4);
    g.setGradientFill (juce::ColourGradient::vertical (well.darker (0.25f), bounds.getY(),
                                                       well.brighter (0.05f), bounds.getBottom()));
    g.fillRoundedRectangle (bounds, 10.0f);

    const auto inset = [&] (float d)
    {
        return juce::Rectangle<float> (bounds.getX() + d, bounds.getY() + d,
                                       std::max (bounds.getWidth() - 2.0f * d, 0.0f),
                                       std::max (bounds.getHeight() - 2.0f * d, 0.0f));
    };
    // The insets are half the line widths, so both outlines start at the card's outer edge. The
    // second is wider and not quite opaque, so the first one, drawn before it, shows through a
    // little.
    g.setColour (palette.entry (5));
    g.drawRoundedRectangle (inset (0.5f), 10.0f, 1.0f);
    g.setColour (scaledAlpha (palette.entry (13), 0.85));
    g.drawRoundedRectangle (inset (0.75f), 10.0f, 1.5f);
}

void drawDisplayTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (ov::ui::monoFont (10.0f).withExtraKerningFactor (0.1f));
    g.drawText (text, area, justification, false);
}

juce::Colour axisLabelColour (const ov::ui::Palette& palette)
{
    return scaledAlpha (palette.entry (37), 0.62);
}

juce::Colour gridColour (const PlotTick& tick, const AxisStyle& style)
{
    // A missing label is what makes a tick minor. Zero is matched with a margin because tick
    // values are computed products.
    if (!tick.labelled)
        return style.minor;
    return std::abs (tick.value) < 1.0e-9 ? style.zero : style.major;
}

void drawVerticalGrid (juce::Graphics& g, const PlotScale& scale,
                       const std::vector<PlotTick>& ticks, juce::Rectangle<float> plot,
                       const AxisStyle& style)
{
    // The negated test also refuses a NaN height.
    if (!(plot.getHeight() > 0.0f))
        return;
    for (const auto& tick : ticks)
    {
        const double p = scale.proportion (tick.value);
        if (!PlotScale::inRange (p))
            continue;
        // Rounded to a whole pixel so that the line stays sharp. x is the line's left edge, so
        // with a plot on whole pixels a tick at proportion 1 takes the column just right of it.
        const auto x = (float) std::nearbyint (p * plot.getWidth() + plot.getX());
        g.setColour (gridColour (tick, style));
        g.fillRect (juce::Rectangle<float> (x, plot.getY(), 1.0f, plot.getHeight()));
    }
}

void drawHorizontalGrid (juce::Graphics& g, const PlotScale& scale,
                         const std::vector<PlotTick>& ticks, juce::Rectangle<float> plot,
                         const AxisStyle& style)
{
    if (!(plot.getWidth() > 0.0f))
        return;
    for (const auto& tick : ticks)
    {
        const double p = scale.proportion (tick.value);
        if (!PlotScale::inRange (p))
            continue;
        // Proportions grow upwards while y grows downwards, hence the subtraction from the bottom.
        const auto y = (float) std::nearbyint (plot.getBottom() - p * plot.getHeight());
        g.setColour (gridColour (tick, style));
        g.fillRect (juce::Rectangle<float> (plot.getX(), y, plot.getWidth(), 1.0f));
    }
}

void drawLabel (juce::Graphics& g, const PlotLabel& label, const AxisStyle& style,
                juce::Justification justification)
{
    // The colour comes from the default palette; style supplies only the font, which has to be the
    // one the layout measured with, or the text may not fit its bounds.
    g.setColour (axisLabelColour (ov::ui::defaultPalette()));
    g.setFont (style.font);
    g.drawText (label.text, label.bounds, justification, false);
}

void drawLabels (juce::Graphics& g, const std::vector<PlotLabel>& labels, const AxisStyle& style,
                 juce::Justification justification)
{
    for (const auto& label : labels)
        drawLabel (g, label, style, justification);
}

} // namespace ovx
