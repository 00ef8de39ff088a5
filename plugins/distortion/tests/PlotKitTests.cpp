// The displays' plot kit: ticks, label layout, grid lines and the card.

#include "editor/PlotKit.h"

#include "TestHelpers.h" // the editor kit's: painting into images, pixel checks

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace ovx;
using F = juce::Rectangle<float>;

using ov::ui::test::utf8;

juce::StringArray labelsOf (const std::vector<PlotTick>& ticks, bool labelled)
{
    juce::StringArray out;
    for (const auto& t : ticks)
        if (t.labelled == labelled)
            out.add (labelled ? t.label : juce::String ((int) t.value));
    return out;
}

float widthOf (const juce::String& text)
{
    return AxisStyle().font.getStringWidthFloat (text) + 2.0f;
}
} // namespace

TEST (PlotKit, LinearTicks)
{
    const struct
    {
        double lo, hi, major, minor;
        bool plus;
        juce::StringArray majors, minors;
    } cases[] = {
        {-24, 12, 12, 6, true, {utf8 ("\xe2\x88\x92" "24"), utf8 ("\xe2\x88\x92" "12"), "0", "+12"},
         {"-18", "-6", "6"}},
        // The same axis given the other way round.
        {12, -24, 12, 6, true, {utf8 ("\xe2\x88\x92" "24"), utf8 ("\xe2\x88\x92" "12"), "0", "+12"},
         {"-18", "-6", "6"}},
        {-60, 0, 12, 0, false,
         {utf8 ("\xe2\x88\x92" "60"), utf8 ("\xe2\x88\x92" "48"), utf8 ("\xe2\x88\x92" "36"),
          utf8 ("\xe2\x88\x92" "24"), utf8 ("\xe2\x88\x92" "12"), "0"},
         {}},
        {-96, 0, 24, 0, false,
         {utf8 ("\xe2\x88\x92" "96"), utf8 ("\xe2\x88\x92" "72"), utf8 ("\xe2\x88\x92" "48"),
          utf8 ("\xe2\x88\x92" "24"), "0"},
         {}},
        // Ends that are not multiples of the step, and a positive-only axis without plus signs.
        {-25, 13, 12, 0, false,
         {utf8 ("\xe2\x88\x92" "24"), utf8 ("\xe2\x88\x92" "12"), "0", "12"}, {}},
        {-24, 12, 0, 6, true, {}, {}},
        {-24, 12, -12, 6, true, {}, {}},
    };
    for (const auto& c : cases)
    {
        const auto ticks = linearTicks (c.lo, c.hi, c.major, c.minor, c.plus);
        EXPECT_EQ (labelsOf (ticks, true), c.majors) << c.lo << " " << c.hi << " " << c.major;
        EXPECT_EQ (labelsOf (ticks, false), c.minors) << c.lo << " " << c.hi << " " << c.major;
        // Majors first, then minors, each ascending.
        for (size_t i = 1; i < ticks.size(); ++i)
        {
            if (ticks[i].labelled == ticks[i - 1].labelled)
            {
                EXPECT_LT (ticks[i - 1].value, ticks[i].value);
            }
        }
    }
}

TEST (PlotKit, LogFrequencyTicks)
{
    const auto ticks = logFrequencyTicks (20.0, 20000.0);
    std::vector<double> values;
    for (const auto& t : ticks)
        values.push_back (t.value);
    std::vector<double> expected;
    for (double d : {10.0, 100.0, 1000.0, 10000.0})
        for (int i = 1; i <= 9; ++i)
            if (i * d >= 20.0 && i * d <= 20000.0)
                expected.push_back (i * d);
    EXPECT_EQ (values, expected);
    EXPECT_EQ (labelsOf (ticks, true),
               juce::StringArray ({"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    for (const auto& t : ticks)
        EXPECT_EQ (t.label.isEmpty(), !t.labelled);

    // Ends given the other way round, and a band that starts inside a decade.
    EXPECT_EQ (logFrequencyTicks (20000.0, 20.0).size(), ticks.size());
    EXPECT_EQ (labelsOf (logFrequencyTicks (150.0, 1500.0), true),
               juce::StringArray ({"200", "500", "1k"}));
}

TEST (PlotKit, UnitTexts)
{
    const char* const texts[] = {"", "Hz", "dB", "dBFS", "dBTP", "LUFS", "dB GR", "ms", "s", "%",
                                 "smp", "FS", ""};
    for (int unit = 0; unit <= 12; ++unit)
        EXPECT_EQ (unitText (unit), texts[unit]) << unit;
    EXPECT_EQ (unitText (-1), "");
}

// A zero or negative value on a log axis counts as 1e-12: far left of the range, so skipped.
TEST (PlotKit, ScalesAndTheRange)
{
    const PlotScale log{1, 20.0, 20000.0}, lin{0, -24.0, 12.0};
    EXPECT_DOUBLE_EQ (log.proportion (20.0), 0.0);
    EXPECT_NEAR (log.proportion (632.45553), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ (log.proportion (0.0), log.proportion (-5.0));
    EXPECT_LT (log.proportion (0.0), -4.0);
    EXPECT_DOUBLE_EQ (lin.proportion (0.0), 24.0 / 36.0);

    const std::vector<PlotTick> ticks = {{0.0, "0", true}, {-3.0, "-3", true}, {20.0, "20", true}};
    const auto labels = layoutBottomLabels (log, ticks, 1, {0, 0, 300, 100}, {0, 102, 300, 11},
                                            AxisStyle(), {});
    ASSERT_EQ (labels.size(), 1u);
    EXPECT_EQ (labels[0].text, "20 Hz");
}

TEST (PlotKit, BottomLabels)
{
    const PlotScale scale{0, 0.0, 1.0};
    const AxisStyle style;
    const F plot (40, 10, 200, 100), row (40, 112, 200, 11);
    const std::vector<PlotTick> ticks = {{0.0, "0", true},     {0.5, "half", true},
                                         {0.25, {}, false},    {1.0, "1", true},
                                         {2.0, "out", true},   {0.75, {}, true}};

    // No unit box: the unit follows the right-most in-range label only.
    auto labels = layoutBottomLabels (scale, ticks, 11, plot, row, style, {});
    ASSERT_EQ (labels.size(), 3u);
    EXPECT_EQ (labels[0].text, "0");
    EXPECT_EQ (labels[1].text, "half");
    EXPECT_EQ (labels[2].text, "1 FS");
    // Centred on the tick, held inside the plot at both ends.
    EXPECT_FLOAT_EQ (labels[1].bounds.getX(), 140.0f - widthOf ("half") / 2.0f);
    EXPECT_FLOAT_EQ (labels[0].bounds.getX(), 40.0f);
    EXPECT_FLOAT_EQ (labels[2].bounds.getRight(), 240.0f);
    for (const auto& l : labels)
    {
        EXPECT_FLOAT_EQ (l.bounds.getWidth(), widthOf (l.text));
        EXPECT_EQ (l.bounds.getY(), 112.0f);
        EXPECT_EQ (l.bounds.getHeight(), 11.0f);
    }

    // A unit box: the unit is a caption of its own, first, and no label changes.
    labels = layoutBottomLabels (scale, ticks, 1, plot, row, style, {250, 112, 40, 11});
    ASSERT_EQ (labels.size(), 4u);
    EXPECT_EQ (labels[0].text, "Hz");
    EXPECT_TRUE (std::isnan (labels[0].value));
    EXPECT_EQ (labels[0].bounds, F (250, 112, widthOf ("Hz"), 11));
    EXPECT_EQ (labels[3].text, "1");

    // A label wider than the plot ends at the plot's right edge, left of its left edge.
    const std::vector<PlotTick> wide = {{0.5, "a very long label indeed", true}};
    labels = layoutBottomLabels (scale, wide, 0, {40, 10, 30, 100}, row, style, {});
    ASSERT_EQ (labels.size(), 1u);
    EXPECT_FLOAT_EQ (labels[0].bounds.getRight(), 70.0f);
    EXPECT_LT (labels[0].bounds.getX(), 40.0f);
}

TEST (PlotKit, SideLabels)
{
    const PlotScale scale{0, -60.0, 0.0};
    const AxisStyle style;
    const float lineH = style.font.getHeight() + 2.0f;
    const F plot (40, 20, 100, 120);
    const auto ticks = linearTicks (-60.0, 0.0, 12.0, 0.0, false);

    // A column left of the plot: right-aligned; top and bottom labels held inside the plot.
    auto labels = layoutSideLabels (scale, ticks, 3, plot, {10, 20, 28, 120}, style);
    ASSERT_EQ (labels.size(), 7u);
    EXPECT_EQ (labels[0].bounds.getY(), 140.0f - lineH);     // -60 at the bottom
    EXPECT_EQ (labels[5].bounds.getY(), 20.0f);              // 0 at the top
    EXPECT_FLOAT_EQ (labels[2].bounds.getCentreY(), 140.0f - 0.4f * 120.0f); // -36
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (labels[i].bounds.getRight(), 38.0f);
    // The unit one line above the top-most label.
    EXPECT_EQ (labels[6].text, "dBFS");
    EXPECT_EQ (labels[6].bounds.getY(), 20.0f - lineH);

    // A column right of the plot: left-aligned; widths never exceed the column.
    labels = layoutSideLabels (scale, ticks, 0, plot, {143, 20, 12, 120}, style);
    ASSERT_EQ (labels.size(), 6u);
    for (const auto& l : labels)
    {
        EXPECT_EQ (l.bounds.getX(), 143.0f);
        EXPECT_LE (l.bounds.getWidth(), 12.0f);
    }

    // Every tick out of range: the unit caption alone, one line above the plot.
    const std::vector<PlotTick> outside = {{5.0, "5", true}, {-70.0, "-70", true}};
    labels = layoutSideLabels (scale, outside, 2, plot, {10, 20, 28, 120}, style);
    ASSERT_EQ (labels.size(), 1u);
    EXPECT_EQ (labels[0].text, "dB");
    EXPECT_EQ (labels[0].bounds.getY(), 20.0f - lineH);
}

// Lines sit where the scale puts them, in the zero, major or minor colour.
TEST (PlotKit, GridLines)
{
    AxisStyle style;
    style.zero = juce::Colour (0xffff0000);
    style.major = juce::Colour (0xff00ff00);
    style.minor = juce::Colour (0xff0000ff);
    const PlotScale scale{0, -24.0, 12.0};
    const auto ticks = linearTicks (-24.0, 12.0, 12.0, 6.0, true);
    const F plot (10.5f, 5.0f, 144.0f, 72.0f);

    const auto image = ov::ui::test::paintInto (170, 90,
                                                [&] (juce::Graphics& g)
                                                {
                                                    drawVerticalGrid (g, scale, ticks, plot, style);
                                                    drawHorizontalGrid (g, scale, ticks, plot,
                                                                        style);
                                                });
    for (const auto& t : ticks)
    {
        const double p = scale.proportion (t.value);
        const int x = (int) std::nearbyint (p * 144.0 + 10.5);
        const int y = (int) std::nearbyint (77.0 - p * 72.0);
        const auto colour = gridColour (t, style);
        EXPECT_EQ (colour, !t.labelled ? style.minor : (t.value == 0.0 ? style.zero : style.major));
        // Away from crossings: the vertical line at the plot's top, the horizontal one at its left.
        EXPECT_EQ (image.getPixelAt (x, 6), colour) << t.value;
        EXPECT_EQ (image.getPixelAt (x + 1, 6).getAlpha(), 0) << t.value;
        EXPECT_EQ (image.getPixelAt (13, y), colour) << t.value;
    }
    // Nothing is drawn for a plot without height or width.
    const auto empty = ov::ui::test::paintInto (170, 90,
                                                [&] (juce::Graphics& g)
                                                {
                                                    drawVerticalGrid (g, scale, ticks, {10, 5, 144, 0}, style);
                                                    drawHorizontalGrid (g, scale, ticks, {10, 5, 0, 72}, style);
                                                });
    EXPECT_EQ (ov::ui::test::countNonTransparent (empty, empty.getBounds()), 0);
}

TEST (PlotKit, CardAndColours)
{
    const auto& p = ov::ui::defaultPalette();
    EXPECT_EQ (axisLabelColour (p), juce::Colour (0x9ecfd5d1)); // 0.62 x 255 = 158.1
    EXPECT_EQ (scaledAlpha (p.entry (13), 0.85).getAlpha(), 217);

    const auto image = ov::ui::test::paintInto (
        120, 200, [&] (juce::Graphics& g) { drawDisplayCard (g, {0, 0, 120, 200}, p); });
    // Rounded corners stay clear; the fill runs from entry 4 darkened to entry 4 brightened.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (ov::ui::test::near (image.getPixelAt (60, 4), p.entry (4).darker (0.25f), 2));
    EXPECT_TRUE (ov::ui::test::near (image.getPixelAt (60, 195), p.entry (4).brighter (0.05f), 2));
    // The accent outline along the edge.
    const auto edge = image.getPixelAt (60, 0);
    EXPECT_GT (edge.getGreen(), 100) << edge.toDisplayString (true);
}
