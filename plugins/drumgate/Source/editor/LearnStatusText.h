#pragma once

// The words, bar and colours of the Auto Learn status line under the detector graph.

#include "dsp/AutoLearner.h"

#include <juce_graphics/juce_graphics.h>

namespace ovdg
{

struct LearnStatusText
{
    juce::String detail;
    float progress = 0.0f; // 0..1, the fill of the progress bar
    int barColour = 0;     // colour kinds of statusColour
    int textColour = 4;

    bool operator== (const LearnStatusText&) const = default;
};

/** The line for a learn status code (LearnStatus values; any other code reads as Ready), the
    learn's progress and the last result the processor accepted. */
LearnStatusText learnStatusText (int status, float progress, const AutoLearnResult& result);

/** 0 accent, 1 bright accent, 2 amber, 3 dim text at 60 %, 5 bright text, 6 pale amber; 4 and any
    other kind the dim text. */
juce::Colour statusColour (int kind);

/** 20 log10 (max (1e-8, x)): silence reads -160 dB. */
float gainToDb (float x) noexcept;

} // namespace ovdg
