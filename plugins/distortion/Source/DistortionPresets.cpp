/*
 * Turns authored rows into presets that the shared preset manager can take. A row gives its drive
 * in dB, which is converted to the gain position of its mode, and each value is then paired with
 * its parameter id. "Init" goes ahead of the converted rows, and the options bundle that list with
 * the plug-in's identity and the ids presets leave alone. Only the row table is kept between
 * calls; the presets are built afresh each time.
 */
#include "DistortionPresets.h"

#include "DistortionParameters.h"
#include "dsp/DistortionEngine.h"

namespace ovx
{

const std::vector<FactoryPresetRow>& factoryPresetTable()
{
    // The numbers after the mode are drive in dB, tone in %, low cut in Hz and mix in %. A drive
    // has to lie in its mode's range: RED starts at 12 dB, so "Vocal Aggressive" sits at gain 0 %.
    static const std::vector<FactoryPresetRow> rows = {
        {"Guitar Overdrive", "Guitar", green, 12.0f, 50.0f, 80.0f, 100.0f},
        {"Guitar Metal Rhythm", "Guitar", red, 24.0f, 45.0f, 120.0f, 100.0f},
        {"Guitar Thick Lead", "Guitar", black, 18.0f, 55.0f, 80.0f, 100.0f},
        {"Guitar Bright Fuzz", "Guitar", pink, 20.0f, 45.0f, 100.0f, 100.0f},
        {"Vocal Subtle Grit", "Vocal", black, 6.0f, 65.0f, 150.0f, 10.0f},
        {"Vocal Mid Presence", "Vocal", green, 6.0f, 45.0f, 150.0f, 15.0f},
        {"Vocal Aggressive", "Vocal", red, 12.0f, 25.0f, 180.0f, 10.0f},
        {"Vocal Fuzz", "Vocal", pink, 12.0f, 25.0f, 180.0f, 8.0f},
        {"Drum Bus Body", "Drums", black, 12.0f, 55.0f, 100.0f, 15.0f},
        {"Snare Mid Bite", "Drums", green, 12.0f, 60.0f, 150.0f, 25.0f},
        {"Parallel Crushed Drums", "Drums", red, 18.0f, 35.0f, 180.0f, 10.0f},
        {"Hi-Hat / Room Fizz", "Drums", pink, 12.0f, 35.0f, 200.0f, 8.0f},
    };
    return rows;
}

ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category, int mode,
                                    float driveDb, float tone, float lowCut, float mix)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    p.category = category;
    p.plugin = presetPluginId;
    p.stateVersion = presetStateVersion;
    p.source = "Factory starting point";
    // The position depends on the mode: 12 dB is 33.3 % in GREEN (12 of 36 dB) but 0 % in PINK.
    p.values = {{ids::mode, (float) mode}, {ids::gain, gainPercentForDb (mode, driveDb)},
                {ids::tone, tone},         {ids::lowCut, lowCut},
                {ids::mix, mix},           {ids::level, 0.0f}};
    return p;
}

std::vector<ovpreset::Preset> makeFactoryPresets()
{
    std::vector<ovpreset::Preset> presets;
    auto init = makeFactoryPreset ("Init", "", green, 12.0f, 50.0f, 80.0f, 100.0f);
    // This text repeats the numbers passed above, so both have to change together.
    init.source = "The defaults: GREEN, 12 dB, TONE 50%, LOW CUT 80 Hz, MIX 100%, LEVEL 0 dB";
    presets.push_back (std::move (init));
    for (const auto& row : factoryPresetTable())
        presets.push_back (makeFactoryPreset (row.name, row.category, row.mode, row.driveDb,
                                              row.tone, row.lowCut, row.mix));
    return presets;
}

ov::presets::PresetManager::Options makePresetOptions()
{
    ov::presets::PresetManager::Options o;
    o.pluginId = presetPluginId;
    // JUCE's per-user application-data folder; none at all when that is unknown, so nothing is
    // ever written relative to the host's working directory.
    o.presetFolder = ov::presets::userPresetFolder ("Orvane", "Distortion");
    o.factoryPresets = makeFactoryPresets();
    // The same four ids that makeFactoryPreset gives no value.
    o.filter.excludedIds = {ids::bypass, ids::quality, ids::inputGain, ids::outputGain};
    o.stateVersion = presetStateVersion;
    o.presetNameProperty = "ovPresetName";
    o.presetEditedProperty = "ovPresetEdited";
    return o;
}

} // namespace ovx
