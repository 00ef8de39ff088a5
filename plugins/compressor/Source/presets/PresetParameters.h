#pragma once

// Presets meet the parameter tree here: capturing the current values as a user preset. Writing
// one is PresetValues::applyTo and applyFactoryPreset.

#include "presets/PresetValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovc
{
/** The tree's values as a user preset, each snapped to its parameter's range (0 for a missing
    parameter): choices and steps as indices, switches as value >= 0.5. optoLearn is the
    processor's Opto learn mode, which is no parameter. */
PresetValues capturePresetValues (const juce::AudioProcessorValueTreeState& tree, bool optoLearn);
} // namespace ovc
