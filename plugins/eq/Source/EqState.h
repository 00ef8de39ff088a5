#pragma once

// Writing and restoring the equaliser's host state (format version 4).

#include "EqStateMigration.h"

#include <ov_presets/PresetManager.h>

#include <optional>

namespace oveq
{

/** The processor's own settings that live in the state but are not parameters. */
struct EqStoredSettings
{
    int bandAllocMask = 0;
    int phaseMode = 0; // already effective for the quality
    int quality = 0;
};

/** Parameter tree, version, preset selection and settings as binary XML. */
void writeEqState (juce::AudioProcessorValueTreeState& tree,
                   const ov::presets::PresetManager* presetManager, const EqStoredSettings& settings,
                   juce::MemoryBlock& destination);

/** Restores the parameter tree from a state block, migrating older versions and resetting the
    parameters it does not name; returns the settings to store, or nothing (and changes nothing)
    when the block is empty, foreign or corrupt. The caller stores the settings, reports the
    latency, then hands `tree.state` to the preset manager's readState. */
std::optional<EqStoredSettings> restoreEqState (juce::AudioProcessor& processor,
                                                juce::AudioProcessorValueTreeState& tree,
                                                const void* data, int sizeInBytes);

} // namespace oveq
