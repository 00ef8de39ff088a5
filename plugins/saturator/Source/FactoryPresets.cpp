/*
 * Builds the saturator's factory presets from a fixed table. makeFactoryPresets walks the rows in
 * order and hands each one to makeFactoryPreset, which turns the seven typed values into a list of
 * parameter ids and floats and adds the descriptive fields. Nothing is kept between calls except
 * the constant table, so the caller owns the returned presets outright.
 */
#include "FactoryPresets.h"

#include "SaturatorParameters.h"

namespace ovsat
{

// Input gain, output gain and bypass get no entry in the values, so a factory preset carries no
// setting for them. The description ends up in the preset's source field.
ovpreset::Preset makeFactoryPreset (const std::string& name, const std::string& category,
                                    const FactoryValues& v, const std::string& description)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    p.category = category;
    p.plugin = "Saturator";
    p.source = description;
    // The id ties each value to its parameter, so the order here is free, unlike in the table
    // below. Choices are stored as their index in float form: x4 goes in as 1.0f, not 4.0f.
    p.values = {{ids::character, (float) v.character},
                {ids::flavor, (float) v.flavor},
                {ids::drive, v.driveDb},
                {ids::dynamics, v.dynamics},
                {ids::toneHz, v.toneHz},
                {ids::mix, v.mixPercent},
                {ids::oversample, (float) v.oversample}};
    return p;
}

std::vector<ovpreset::Preset> makeFactoryPresets()
{
    // The texts are plain pointers to string literals, which live as long as the program; they
    // become std::string when a row is passed on.
    struct Row
    {
        const char* name;
        const char* category;
        FactoryValues values;
        const char* description;
    };

    // Indexes of the oversampling choice, not factors: the processor's readSettings turns 0 into 2
    // and 1 into 4.
    constexpr int x2 = 0, x4 = 1;

    // Values are matched to the FactoryValues fields by position: character, flavor, drive in dB,
    // dynamics, tone in Hz, mix in percent, oversampling. Four neighbouring fields are floats, so
    // swapping two of them, here or in the struct, still compiles and changes the sound. "Init"
    // must keep its name, because the processor's constructor starts a new instance on it by that
    // name, and its first place, which the header promises.
    static const Row rows[] = {
        {"Init", "", {modern, warm, 0, 0, 20000, 100, x2}, "Saturator defaults"},

        {"Quiet Glue",
         "Bus & Master",
         {modern, subtle, -8, 0, 20000, 20, x4},
         "Subtle Modern density for buses"},
        {"Soft Valve Bus",
         "Bus & Master",
         {tube, subtle, 4, -0.05f, 18000, 25, x4},
         "Low-drive Tube body"},
        {"Tape Finish", "Bus & Master", {tape, subtle, 3, 0, 19000, 25, x4}, "Gentle Tape texture"},
        {"Fine Grain",
         "Bus & Master",
         {transistor, subtle, 3, 0, 20000, 20, x4},
         "Subtle Transistor edge"},

        {"Shell Weight",
         "Drums",
         {modern, warm, -8, -0.1f, 16000, 10, x4},
         "Warm Modern sustain density"},
        {"Snare Glow", "Drums", {tube, warm, 6, 0.1f, 15000, 16, x4}, "Warm Tube snare texture"},
        {"Room Edge",
         "Drums",
         {transistor, warm, 8, -0.15f, 13000, 13, x4},
         "Warm Transistor room bite"},
        {"Parallel Crunch",
         "Drums",
         {polynomial, hot, 9, -0.2f, 12000, 12.5f, x4},
         "Hot Polynomial aggressive drum parallel"},
        {"Taped Kit", "Drums", {tape, warm, 6, 0, 15000, 10, x4}, "Warm Tape kit rounding"},

        {"Valve Fundamentals",
         "Bass",
         {tube, hot, 9, -0.1f, 6000, 14, x4},
         "Hot Tube low-mid density"},
        {"Pick Definition",
         "Bass",
         {transistor, hot, 8, 0.1f, 9000, 14, x4},
         "Hot Transistor bass articulation"},
        {"Harmonic Anchor",
         "Bass",
         {polynomial, warm, 6, 0, 8000, 15.5f, x4},
         "Warm Polynomial harmonic bass support"},
        {"Tape Low End", "Bass", {tape, hot, 8, -0.15f, 7000, 10, x4}, "Hot Tape bass sustain"},

        {"Modern Ember",
         "Guitar",
         {modern, hot, -8, -0.1f, 10000, 10, x4},
         "Hot Modern guitar texture"},
        {"Frayed Valve",
         "Guitar",
         {tube, broken, 8, 0, 9000, 15, x4},
         "Broken Tube edge in parallel"},
        {"Sputter Trace",
         "Guitar",
         {transistor, broken, 7, 0, 10000, 10, x4},
         "Broken Transistor parallel detail"},
        {"Bent Harmonics",
         "Guitar",
         {polynomial, broken, 2, 0, 11000, 10, x4},
         "Broken Polynomial texture"},

        {"Soft Chords",
         "Keys",
         {polynomial, subtle, 2, 0, 15000, 10, x4},
         "Subtle Polynomial keyboard density"},
        {"Worn Reels",
         "Keys",
         {tape, broken, 5, 0, 10000, 10, x4},
         "Broken Tape imperfect keys texture"},
        {"Fractured Tines",
         "Keys",
         {modern, broken, -8, 0.1f, 12000, 10, x4},
         "Broken Modern keyboard attack texture"},

        {"Vocal Body",
         "Vocals",
         {tube, subtle, 5, 0, 14000, 10, x4},
         "Subtle Tube voice-like harmonic body"},
        {"Tape Air Softener",
         "Vocals",
         {tape, warm, 4, 0, 11000, 10, x4},
         "Warm Tape soft top on voice-like material"},
        {"Forward Grain",
         "Vocals",
         {transistor, subtle, 5, 0.05f, 15000, 13, x4},
         "Subtle Transistor voice presence"},

        {"Parallel Spark",
         "Utility",
         {modern, warm, -8, 0, 20000, 10, x4},
         "Warm Modern general harmonic parallel"},
        {"Gentle Edge",
         "Utility",
         {polynomial, subtle, 3, 0, 20000, 10, x4},
         "Subtle Polynomial gentle general texture"},
    };

    std::vector<ovpreset::Preset> presets;
    // The size comes from the table itself, so an added row needs no count changed here and the
    // vector grows without reallocating.
    presets.reserve (std::size (rows));
    for (const auto& r : rows)
        presets.push_back (makeFactoryPreset (r.name, r.category, r.values, r.description));
    return presets;
}

} // namespace ovsat
