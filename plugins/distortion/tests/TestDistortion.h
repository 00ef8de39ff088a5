#pragma once

// Helpers shared by the distortion's JUCE tests.

#include "DistortionProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovx::testing
{
/** Sets a parameter to a plain value, notifying the host (and so the undo history). */
inline void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float plain (const juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue (id)->load();
}

/** Loads a listed preset by name through the manager, as the preset box does. */
inline bool loadPreset (DistortionProcessor& p, const std::string& name)
{
    p.presetManager.ensureScanned();
    const int index = p.presetManager.library().indexOf (name);
    return index >= 0 && p.presetManager.loadPreset (index);
}
} // namespace ovx::testing
