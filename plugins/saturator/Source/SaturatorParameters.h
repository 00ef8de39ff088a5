#pragma once

// The saturator's host parameters: the only place their ids are spelled.

#include "dsp/SaturatorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovsat
{

namespace ids
{
inline constexpr const char* character = "character";
inline constexpr const char* drive = "drive";
inline constexpr const char* dynamics = "dynamics";
inline constexpr const char* toneHz = "toneHz";
inline constexpr const char* mix = "mix";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* inputGain = "inputGain";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* flavor = "flavor";
} // namespace ids

constexpr int numParameters = 10;

/** "Modern", "Tube", "Transistor", "Polynomial", "Tape": index = character. */
const juce::StringArray& characterNames();
/** "Subtle", "Warm", "Hot", "Broken": index = flavour. */
const juce::StringArray& flavourNames();

/** The ten parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace ovsat
