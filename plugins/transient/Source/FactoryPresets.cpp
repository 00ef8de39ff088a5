/*
 * Turns a fixed table of drum settings into a list of presets, led by a neutral one. The neutral
 * preset and each table row go through the same builder, so they share the plug-in id, the state
 * version and the same seven parameter ids.
 */
#include "FactoryPresets.h"

#include "TransientParameters.h"

namespace ovt
{

const std::vector<DrumPresetRow>& drumPresetRows()
{
    // The values are matched to the struct's fields by position and all six are floats, so swapped
    // columns would still compile.
    static const std::vector<DrumPresetRow> rows{
        //  name              attack sustain timing smooth  mix  hpf
        {"Kick", 4.0f, -3.0f, 1.2f, 8.0f, 100.0f, 0.0f},
        {"Snare", 4.0f, -2.0f, 0.8f, 5.0f, 100.0f, 80.0f},
        {"Toms", 3.0f, -2.0f, 1.2f, 8.0f, 100.0f, 0.0f},
        {"Overheads", -2.0f, 0.0f, 0.7f, 5.0f, 50.0f, 120.0f},
        {"Room (tighter)", 0.0f, -4.0f, 1.5f, 8.0f, 60.0f, 80.0f},
        {"Room (longer)", -1.0f, 3.0f, 1.5f, 8.0f, 50.0f, 80.0f},
    };
    return rows;
}

ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    float attackDb, float sustainDb, float timing,
                                    float gainSmoothMs, float mixPercent, float detectHpfHz)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    p.category = category;
    p.source = "Factory starting point";
    p.plugin = pluginId;
    p.stateVersion = presetStateVersion;
    // Keyed by id, so the order here need not follow the arguments. Kick gives attack 4, sustain
    // -3, timing 1.2, output 0, mix 100, detectHpf 0 and gainSmooth 8. Mix stays in percent; the
    // processor scales it to 0..1.
    p.values = {{ids::attack, attackDb},        {ids::sustain, sustainDb},
                {ids::timing, timing},          {ids::output, 0.0f},
                {ids::mix, mixPercent},         {ids::detectHpf, detectHpfHz},
                {ids::gainSmooth, gainSmoothMs}};
    return p;
}

std::vector<ovpreset::Preset> factoryPresets()
{
    std::vector<ovpreset::Preset> list;
    auto init = makeFactoryPreset ("Init", "", 0.0f, 0.0f, 1.0f, 5.0f, 100.0f, 0.0f);
    // Replaces the source text the builder has just set.
    init.source = "The defaults: every amount at 0";
    list.push_back (std::move (init));
    for (const auto& row : drumPresetRows())
        list.push_back (makeFactoryPreset (row.name, "Drums", row.attackDb, row.sustainDb,
                                           row.timing, row.gainSmoothMs, row.mixPercent,
                                           row.detectHpfHz));
    return list;
}

} // namespace ovt
