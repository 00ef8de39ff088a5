#pragma once

// The equaliser's factory presets, built in code in menu order.

#include "dsp/EqSettings.h"

#include <ovpreset/Preset.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace oveq
{

/** One band of a category preset. */
struct FactoryBand
{
    int type;          // bNType choice index: 0 Bell, 1 Low Shelf, 2 High Shelf, 3 Low Cut, 4 High Cut, 5 Notch
    float frequency;   // Hz
    float gain;        // dB
    float q;
    int slope;         // dB/oct, used by the cut types only
};

/** All 34 presets: Init, the 28 category presets, the five KickPocket presets. */
std::vector<ovpreset::Preset> makeFactoryPresets();

/** The 28 category presets in row order. */
std::vector<ovpreset::Preset> makeCategoryPresets();

ovpreset::Preset makeBandPreset (int row, const std::string& name, const std::string& category,
                                 std::initializer_list<FactoryBand> bands);

ovpreset::Preset makeKickPocketPreset (const std::string& name, const std::string& description,
                                       const KickPocketParams& params, const std::string& category);

/** Writes the ten KickPocket values (not the key source) into the preset. */
void setKickPocketValues (ovpreset::Preset& preset, const KickPocketParams& params);

} // namespace oveq
