/*
 * Supplies the gate's built-in presets and the options its preset manager works from. Rows of
 * numbers become lists of ids and values, then preset records, and makePresetOptions puts the
 * finished list into the options. Apart from Default, the factory presets carry no threshold, and
 * two hooks that share one list of ids turn such a gap into "leave this parameter alone". Within a
 * load the migration hook has to run before the filter, because the filter reads what the hook
 * wrote.
 */
#include "GatePresets.h"

#include "GateParameters.h"

#include <algorithm>
#include <memory>

namespace ovdg
{

namespace
{
using Values = std::vector<ovpreset::ParameterValue>;

const char* const factorySetNote = "Orvane DrumGate factory set.";

// The threshold is not in this list, so a factory preset built from it alone keeps the current
// one. The switch is stored as 1 or 0, either side of the 0.5 from which isOn counts a value as
// on.
Values gateValues (float hysteresis, float attack, float hold, float release, float range,
                   bool rangeInf)
{
    return {{ids::hysteresis, hysteresis},
            {ids::attack, attack},
            {ids::hold, hold},
            {ids::release, release},
            {ids::range, range},
            {ids::rangeInf, rangeInf ? 1.0f : 0.0f}};
}

// Marking the record as factory is what subjects it to the id check in shouldApply; a record
// without the mark passes that check for every id.
ovpreset::Preset factoryRecord (const std::string& name, const std::string& category,
                                const std::string& source, Values values)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    p.category = category;
    p.plugin = pluginId;
    p.stateVersion = 0;
    p.source = source;
    p.values = std::move (values);
    return p;
}

// The advice is joined on after a single space, so the first text has to be a full sentence with
// its own full stop. A suggestion of -25 reads "Start the threshold near -25 dBFS"; the number
// goes into the text only, not into the preset's values.
std::string describe (const std::string& what, int suggestedThresholdDb)
{
    return what + " Start the threshold near " + std::to_string (suggestedThresholdDb) +
           " dBFS and set it for your track; loading this preset keeps the current threshold.";
}
} // namespace

ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    Values values)
{
    return factoryRecord (name, category, factorySetNote, std::move (values));
}

// The description travels in the record's source field, where makeFactoryPreset puts the fixed
// factory set note instead.
ovpreset::Preset makeDescribedPreset (const std::string& name, Values values,
                                      const std::string& description)
{
    return factoryRecord (name, "Drums", description, std::move (values));
}

std::vector<ovpreset::Preset> makeFactoryPresets()
{
    std::vector<ovpreset::Preset> list;

    // These repeat the parameter defaults in createParameterLayout. A default changed there has to
    // be changed here too, or loading Default no longer gives the state of a new instance.
    auto defaults = gateValues (6.0f, 0.5f, 10.0f, 30.0f, -60.0f, false);
    // Default is the one factory preset that names the threshold, so loading it also sets that
    // back to -30 dB. Inserting at the front keeps the values in layout order.
    defaults.insert (defaults.begin(), {ids::threshold, -30.0f});
    list.push_back (makeFactoryPreset ("Default", "", std::move (defaults)));

    // Rows fill these members by position. The five floats share a type, so two numbers in the
    // wrong order still compile and simply give a different sound.
    struct Plain
    {
        const char* name;
        float hysteresis, attack, hold, release, range;
        bool rangeInf;
    };
    static const Plain plain[] = {
        {"Kick Tight", 6, 0.5f, 20, 60, -60, false},
        {"Kick Natural", 5, 1, 40, 140, -30, false},
        {"Snare Tight", 6, 0.5f, 30, 90, -40, false},
        {"Snare Ghosts", 4, 1, 60, 200, -18, false},
        {"Toms", 5, 1, 70, 300, -40, false},
        {"Hats Gentle", 3, 1, 40, 150, -6, false},
        {"80s Gated Snare", 3, 0.1f, 180, 15, -80, true},
    };
    for (const auto& r : plain)
        list.push_back (makeFactoryPreset (
            r.name, "Drums",
            gateValues (r.hysteresis, r.attack, r.hold, r.release, r.range, r.rangeInf)));

    // The suggested threshold is kept apart from the floats because it goes to describe, not to
    // gateValues.
    struct Described
    {
        const char* name;
        float hysteresis, attack, hold, release, range;
        bool rangeInf;
        int suggestedThreshold;
        const char* what;
    };
    static const Described described[] = {
        {"Kick In - Close Punch", 6, 0.18f, 18, 65, -42, false, -25,
         "Keeps the beater click and the first punch of the kick and cuts the spill between hits "
         "hard."},
        {"Kick In - Open Body", 5, 0.3f, 42, 155, -20, false, -32,
         "Keeps the body and some ring of the kick and lowers the spill between hits gently."},
        {"Kick In - Light Foot", 3, 0.15f, 26, 110, -10, false, -41,
         "Keeps soft kicks with their natural decay and only trims the spill between them."},
        {"Kick Out - Round Decay", 6, 0.7f, 65, 230, -15, false, -33,
         "Keeps the round low end and long decay of the outside kick and lowers the room between "
         "hits."},
        {"Kick Out - Short Cushion", 7, 0.45f, 32, 110, -30, false, -28,
         "Keeps a short cushion of low end after each kick and cuts the boom and spill that "
         "follow."},
        {"Snare Top - Close Crack", 6, 0.12f, 28, 78, -36, false, -27,
         "Keeps the crack of each snare hit and cuts the hi-hat and kick spill between hits."},
        {"Snare Top - Breathing Shell", 5, 0.2f, 50, 175, -18, false, -34,
         "Keeps the shell ring and some air around the snare and lowers the spill between hits."},
        {"Snare Top - Quiet Strokes", 3, 0.12f, 45, 170, -8, false, -44,
         "Keeps ghost notes and quiet strokes and only gently reduces the spill between them."},
        {"Snare Bottom - Wire Detail", 4, 0.15f, 36, 125, -18, false, -35,
         "Keeps the wire buzz of each hit and lowers the cymbal and kick spill between hits."},
        {"Snare Bottom - Brush of Wires", 3, 0.1f, 45, 180, -6, false, -46,
         "Keeps the soft wash of the wires and only lightly trims the bleed between strokes."},
        {"Rack Tom - Compact Note", 6, 0.25f, 48, 150, -42, false, -30,
         "Keeps a short, focused tom note and cuts the cymbal spill and sympathetic ring between "
         "fills."},
        {"Rack Tom - Singing Head", 5, 0.4f, 80, 280, -20, false, -36,
         "Keeps the full singing decay of the tom and lowers the spill between fills."},
        {"Floor Tom - Defined Thud", 7, 0.5f, 70, 250, -36, false, -31,
         "Keeps the thud and a defined tail of the floor tom and cuts the rumble and spill between "
         "hits."},
        {"Floor Tom - Long Bloom", 5, 0.8f, 120, 430, -15, false, -37,
         "Keeps the long bloom of the floor tom and gently lowers the spill between hits."},
        {"Hi-hat - Light Separation", 3, 0.12f, 14, 65, -6, false, -35,
         "Keeps every hi-hat stroke and slightly lowers the snare and kick bleed between them."},
        {"Hi-hat - Connected Pattern", 2, 0.1f, 35, 190, -3, false, -43,
         "Keeps the hi-hat pattern connected and only just lowers the bleed in longer gaps."},
        {"Overheads - Gentle Spaces", 3, 0.3f, 90, 330, -3, false, -39,
         "Keeps the kit image and the cymbals and gently lowers the wash in the spaces between "
         "phrases."},
        {"Overheads - Soft Detail", 2, 0.15f, 120, 480, -1.5f, false, -48,
         "Keeps soft cymbal detail and long decays and only slightly lowers the noise in the "
         "gaps."},
        {"Room - Between Phrases", 4, 1.2f, 130, 450, -6, false, -38,
         "Keeps the room sound while the kit plays and lowers it between phrases."},
        {"Room - Held Burst", 4, 0.25f, 160, 30, -80, true, -24,
         "Keeps a short, held burst of room on each hit and cuts it to silence right after."},
    };
    for (const auto& r : described)
        list.push_back (makeDescribedPreset (
            r.name, gateValues (r.hysteresis, r.attack, r.hold, r.release, r.range, r.rangeInf),
            describe (r.what, r.suggestedThreshold)));

    return list;
}

// Both hooks hold the id list through a shared pointer, so it outlives this call and copies of the
// options keep using the same list. Each call makes a new list, so options from separate calls do
// not mix.
ov::presets::PresetManager::Options makePresetOptions (std::function<void()> beforeApply)
{
    // Written by the migration hook for the preset about to be applied, read by the filter of
    // the same load (message thread).
    auto appliedIds = std::make_shared<std::vector<std::string>>();

    ov::presets::PresetManager::Options o;
    o.pluginId = pluginId;
    o.presetFolder = ov::presets::userPresetFolder ("Orvane Audio", "Drum Gate");
    o.factoryPresets = makeFactoryPresets();
    // No factory preset names these two. The exclusion matters for user presets, for which
    // shouldApply accepts every id.
    o.filter.excludedIds = {ids::ioGainDb, ids::bypass};
    // Loading "Kick Tight" lets through the six ids from gateValues and refuses the threshold,
    // which therefore stays where the user set it.
    o.filter.shouldApply = [appliedIds] (const std::string& id, bool presetIsFactory)
    {
        return !presetIsFactory ||
               std::find (appliedIds->begin(), appliedIds->end(), id) != appliedIds->end();
    };
    o.stateVersion = 0;
    o.presetNameProperty = "presetName";
    o.migratePreset = [appliedIds] (ovpreset::Preset& preset)
    {
        // Without this, ids from the preset loaded before would remain: after Default, "Kick
        // Tight" would still seem to name the threshold and the filter would let it through.
        appliedIds->clear();
        for (const auto& v : preset.values)
            appliedIds->push_back (v.id);
    };
    o.beforeApply = std::move (beforeApply);
    return o;
}

} // namespace ovdg
