#pragma once

// The transient shaper's seven factory presets.

#include <ovpreset/Preset.h>

#include <string>
#include <vector>

namespace ovt
{

inline constexpr const char* pluginId = "OVTransient";
inline constexpr int presetStateVersion = 1;

/** One drum preset: its name and the six values it sets (output is always 0 dB). */
struct DrumPresetRow
{
    const char* name;
    float attackDb, sustainDb, timing, gainSmoothMs, mixPercent, detectHpfHz;
};

/** The drum presets in list order; built once, on first use. */
const std::vector<DrumPresetRow>& drumPresetRows();

/** A factory preset with source "Factory starting point" and the seven values in the order
    attack, sustain, timing, output (0), mix, detectHpf, gainSmooth. */
ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    float attackDb, float sustainDb, float timing,
                                    float gainSmoothMs, float mixPercent, float detectHpfHz);

/** "Init" (every amount at 0), then the drum presets. */
std::vector<ovpreset::Preset> factoryPresets();

} // namespace ovt
