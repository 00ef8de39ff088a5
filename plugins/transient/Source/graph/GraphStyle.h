#pragma once

// The colours the graph, its control strip and its chips draw with (one process-wide set,
// derived from the palette), and the graph's number texts.

#include <ov_ui/Palette.h>

#include <juce_graphics/juce_graphics.h>

namespace ov::ui::graph
{

struct GraphColours
{
    juce::Colour background;    // graph and panel background, hover box
    juce::Colour offFill;       // OVER lamp and chips when off
    juce::Colour outline;       // borders, separators
    juce::Colour offBorder;     // OVER lamp and chip outline when off
    juce::Colour text;          // status, hover, off-scale marks
    juce::Colour overOnText;    // OVER when lit
    juce::Colour label;         // header, legend, captions, strip labels
    juce::Colour tick;          // axis labels and tick marks
    juce::Colour grid;          // grid lines
    juce::Colour zeroLine;      // 0 line of the waveform plot
    juce::Colour plotSeparator; // line above the gain plot
    juce::Colour zeroDbLine;    // 0 dB line of the gain plot
    juce::Colour gap;           // columns without data
    juce::Colour input;         // input bars
    juce::Colour output;        // output bars, focus border, lit chip outline
    juce::Colour boost;         // gain above 0 dB
    juce::Colour cut;           // gain below 0 dB
    juce::Colour attack;        // attack markers
    juce::Colour sustain;       // sustain-start markers
    juce::Colour overOn;        // OVER lamp border when lit
    juce::Colour overOnFill;    // OVER lamp fill when lit
    juce::Colour overOffText;   // OVER when off
    juce::Colour chipOnText;
    juce::Colour chipOnFill;
    juce::Colour chipOffText;

    static GraphColours fromPalette (const Palette&);
};

/** The process-wide set; the default palette's until applyGraphColours is called. Message
    thread. */
const GraphColours& graphColours();

/** Recomputes the process-wide set from the palette (every transient editor draws with it). */
void applyGraphColours (const Palette&);

/** The value with that many decimals, a U+2212 minus, "+" before a positive value when asked,
    and "0" for anything that would round to zero. */
juce::String formatNumber (double value, int decimals, bool plusSign = false);

/** "%+.2f", with "0.00" near zero. */
juce::String formatDb (float value);

} // namespace ov::ui::graph
