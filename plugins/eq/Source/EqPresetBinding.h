#pragma once

// What the equaliser hands to the shared preset manager: its options, the preset migration
// and the rule that keeps the output gain when a preset carries none.

#include <ov_presets/PresetManager.h>

#include <atomic>
#include <memory>

namespace oveq
{

/** Set by the preset migration, read by the apply filter of the same load (message thread). */
struct OutputTrimRule
{
    bool keepOutputGain = false;
};

/** State version of presets saved by this version; older ones have the four-entry slope list. */
constexpr int presetStateVersion = 4;

/** Brings the band slopes of a preset older than version 4 to the current slope list. */
void migratePresetSlopes (ovpreset::Preset& preset);

/** The equaliser's manager options; the migration hook and the apply filter share the rule. */
ov::presets::PresetManager::Options makePresetManagerOptions (std::shared_ptr<OutputTrimRule> rule);

/** The processor's preset manager with the equaliser's options and its two band-allocation
    hooks: saved presets store `bandAllocMask`, loaded ones rebuild it. The mask and the tree
    must outlive the manager. */
std::unique_ptr<ov::presets::PresetManager> makeEqPresetManager (juce::AudioProcessor& processor,
                                                                 juce::AudioProcessorValueTreeState& tree,
                                                                 std::atomic<int>& bandAllocMask);

} // namespace oveq
