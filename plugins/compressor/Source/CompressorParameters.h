#pragma once

#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace ovc
{
/** The thirty host parameters, in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** "Modern", "VCA / Bus", "FET", "Opto", "Tube": the "charMode" choices, also the editor's. */
const juce::StringArray& characterNames();

/** A logarithmic range: equal ratios take equal parts of 0..1 (the middle is the geometric
    mean); snapping only limits to start..end. Mapped in double precision with an exact inverse
    at its own values, so a saved value restores bit for bit (`defaultValue` included). */
juce::NormalisableRange<float> logRange (float start, float end, float defaultValue);

/** Adds one step choice (version hint 4). */
void makeSteppedChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name,
                        const juce::StringArray& choiceNames, int defaultIndex);

/** "0.1 ms", "300 ms", "1.2 s", "4 s": one decimal below 1 ms and for fractional seconds. */
juce::StringArray timeStepNames (const float* stepsMs, int count);
template <std::size_t N>
juce::StringArray timeStepNames (const std::array<float, N>& stepsMs)
{
    return timeStepNames (stepsMs.data(), static_cast<int> (N));
}

/** "4:1", "10:1". */
juce::StringArray ratioStepNames (const float* steps, int count);
template <std::size_t N>
juce::StringArray ratioStepNames (const std::array<float, N>& steps)
{
    return ratioStepNames (steps.data(), static_cast<int> (N));
}
} // namespace ovc
