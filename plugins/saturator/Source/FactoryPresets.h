#pragma once

// The saturator's factory presets, handed to its preset manager.

#include <ovpreset/Preset.h>

#include <string>
#include <vector>

namespace ovsat
{

/** The seven values a factory preset sets; choices as their index. */
struct FactoryValues
{
    int character;
    int flavor;
    float driveDb;
    float dynamics;
    float toneHz;
    float mixPercent;
    int oversample; // 0 2x, 1 4x, 2 8x
};

ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    const FactoryValues& values, const std::string& description);

/** The 26 factory presets, "Init" first. */
std::vector<ovpreset::Preset> makeFactoryPresets();

} // namespace ovsat
