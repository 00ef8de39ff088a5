#pragma once

// The distortion's factory presets and what it hands to the shared preset manager.

#include <ov_presets/PresetManager.h>

#include <vector>

namespace ovx
{

inline constexpr const char* presetPluginId = "OVDistortion";
inline constexpr int presetStateVersion = 1;

/** A factory row as authored: a mode and a drive in dB (stored as the gain position). */
struct FactoryPresetRow
{
    const char* name;
    const char* category;
    int mode;
    float driveDb, tone, lowCut, mix;
};

/** The twelve rows after "Init", built once and kept for the life of the module. */
const std::vector<FactoryPresetRow>& factoryPresetTable();

ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category, int mode,
                                    float driveDb, float tone, float lowCut, float mix);

/** "Init" first, then the table rows in order. */
std::vector<ovpreset::Preset> makeFactoryPresets();

/** Plug-in id, folder (none when the user has no application-data folder), factory list, the
    ids presets leave alone and the state version. */
ov::presets::PresetManager::Options makePresetOptions();

} // namespace ovx
