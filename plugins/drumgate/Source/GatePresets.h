#pragma once

// The drum gate's factory presets and what it hands to the shared preset manager.

#include <ov_presets/PresetManager.h>

#include <functional>
#include <string>
#include <vector>

namespace ovdg
{

inline constexpr const char* pluginId = "DrumGate";

/** The 28 factory presets in menu order. Only "Default" carries a threshold: the others keep
    the one the user set for the track. */
std::vector<ovpreset::Preset> makeFactoryPresets();

/** A factory preset of the first set, with the set's common note as its source. */
ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    std::vector<ovpreset::ParameterValue> values);

/** A "Drums" factory preset with its own description. */
ovpreset::Preset makeDescribedPreset (const std::string& name,
                                      std::vector<ovpreset::ParameterValue> values,
                                      const std::string& description);

/** The manager options. A factory preset changes only the parameters it lists: the migration
    hook records the ids of the preset about to be applied, the apply filter reads them.
    `beforeApply` runs before every load. */
ov::presets::PresetManager::Options makePresetOptions (std::function<void()> beforeApply);

} // namespace ovdg
