/*
 * Turns palette entries into the colour set the graph draws with, and formats the numbers it
 * shows. The set lives in one function-local static: graphColours() hands out a reference to it
 * and applyGraphColours() assigns over it in place, so a reference taken earlier reads the new
 * colours from then on.
 */
#include "graph/GraphStyle.h"

#include <cmath>
#include <cstdio>

namespace ov::ui::graph
{

GraphColours GraphColours::fromPalette (const Palette& p)
{
    auto e = [&p] (int n) { return p.entry (n); };
    GraphColours c;
    c.background = e (2);
    c.offFill = e (2);
    c.outline = e (5);
    c.offBorder = e (5);
    c.text = e (8);
    c.overOnText = e (8);
    c.label = e (2).interpolatedWith (e (12), 0.72f);
    c.tick = e (2).interpolatedWith (e (37), 0.55f);
    c.grid = e (27);
    c.zeroLine = e (28);
    c.plotSeparator = e (28);
    c.zeroDbLine = e (3);
    c.gap = e (4);
    c.input = e (2).interpolatedWith (e (30), 0.42f);
    c.output = e (13);
    c.boost = e (41);
    c.cut = e (42);
    c.attack = e (43);
    c.sustain = e (44);
    c.overOn = e (38);
    const auto red = e (38);
    // The product is formed in int, so a channel of 255 gives 255 * 4 / 7 = 145 without wrapping
    // at 8 bits.
    c.overOnFill =
        juce::Colour ((juce::uint8) (red.getRed() * 4 / 7), (juce::uint8) (red.getGreen() * 4 / 7),
                      (juce::uint8) (red.getBlue() * 4 / 7), red.getAlpha());
    c.overOffText = e (3);
    c.chipOnText = e (14);
    c.chipOnFill = e (15);
    c.chipOffText = e (37);
    return c;
}

namespace
{
GraphColours& sharedColours()
{
    static GraphColours colours = GraphColours::fromPalette (defaultPalette());
    return colours;
}

// Applied once when the module loads, so a graph drawn before any editor has the default set.
[[maybe_unused]] const bool coloursReady = (sharedColours(), true);
} // namespace

const GraphColours& graphColours()
{
    return sharedColours();
}

void applyGraphColours (const Palette& palette)
{
    sharedColours() = GraphColours::fromPalette (palette);
}

juce::String formatNumber (double value, int decimals, bool plusSign)
{
    // Rounding comes before the integer cast below, which would otherwise cut 2.6 down to 2.
    if (decimals <= 0)
        value = std::round (value);
    // With 2 decimals the limit is 0.005, so -0.004 gives "0" rather than a minus sign in front of
    // zeros.
    if (std::abs (value) < std::pow (10.0, -decimals) / 2.0)
        return "0";
    const auto magnitude = std::abs (value);
    const auto digits =
        decimals <= 0 ? juce::String ((juce::int64) magnitude) : juce::String (magnitude, decimals);
    if (value < 0.0)
        return juce::String::fromUTF8 ("\xe2\x88\x92") + digits;
    return (plusSign ? "+" : "") + digits;
}

juce::String formatDb (float value)
{
    // Printed directly, -0.001 would come out as "-0.00".
    if (std::abs (value) < 0.005f)
        return "0.00";
    char text[32];
    std::snprintf (text, sizeof (text), "%+.2f", (double) value);
    return text;
}

} // namespace ov::ui::graph
