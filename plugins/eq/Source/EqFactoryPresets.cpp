/*
 * Builds the factory preset list in memory: an initial state, the static EQ curves and the
 * KickPocket settings. Each preset starts as a record with the shared header fields, then gets its
 * values under parameter ids. Curves go through makeBandPreset, which numbers the bands and fills
 * the allocation mask; KickPocket presets go through makeKickPocketPreset, which first applies the
 * unit's limits. makeFactoryPresets joins both kinds in their final order.
 */
#include "EqFactoryPresets.h"

#include "dsp/EqEngine.h"

namespace oveq
{

namespace
{
    constexpr const char* pluginId = "OVEQ";
    constexpr int presetStateVersion = 4;

    // These numbers are stored in the presets as the Type value, so changing one changes which
    // filter every curve using it asks for.
    constexpr int typeBell = 0, typeLowShelf = 1, typeHighShelf = 2, typeLowCut = 3, typeHighCut = 4;

    // Fills in only the fields common to all factory presets; the description is kept in `source`.
    // Parameter values and the band mask are left to the caller.
    ovpreset::Preset makeFactoryRecord (const std::string& name, const std::string& description,
                                        const std::string& category)
    {
        ovpreset::Preset p;
        p.name = name;
        p.factory = true;
        p.source = description;
        p.category = category;
        p.plugin = pluginId;
        p.format = 1;
        p.stateVersion = presetStateVersion;
        return p;
    }

    // Presets store a slope as its position in this list, not in dB: 24 dB/oct becomes 3.
    int slopeIndexFor (int slopeDbPerOct)
    {
        // The order is part of the stored data. Inserting a slope in the middle would shift the
        // index of every later one, and the loop bound of 8 has to follow the list's length.
        static constexpr int slopes[] = { 6, 12, 18, 24, 36, 48, 72, 96 };
        for (int i = 0; i < 8; ++i)
            if (slopes[i] == slopeDbPerOct)
                return i;
        return 1; // 12 dB/oct when the slope is not in the list
    }

    // Joins band number and field name into a parameter id: band 1 and "On" give "b1On". Band
    // numbers start at 1.
    std::string bandId (int band, const char* field)
    {
        std::string id (1, 'b'); // built by appending: GCC 12 warns falsely on "b" + string
        id.append (std::to_string (band)).append (field);
        return id;
    }

    // Seven floats in a row are passed by position, so two swapped arguments still compile; check
    // the order when editing a preset. Bypass is not a parameter here and is always off.
    KickPocketParams kickPocket (bool enabled, float freq, float q, float depth, float threshold,
                                 float attack, float recovery, float knee, int audition)
    {
        KickPocketParams k;
        k.enabled = enabled;
        k.freqHz = freq;
        k.q = q;
        k.depthDb = depth;
        k.thresholdDb = threshold;
        k.attackMs = attack;
        k.recoveryMs = recovery;
        k.kneeDb = knee;
        k.bypass = false;
        k.audition = audition;
        return k;
    }

    // The KickPocket unit's own limits, so a preset never holds a value the unit would change.
    KickPocketParams sanitised (const KickPocketParams& k)
    {
        // The limits work on the unit's own settings type, hence the conversion there and back.
        return fromKickPocketSettings (sanitise (toKickPocketSettings (k)));
    }

    // Continues the sentence begun by the tag: it starts with a space, and the tags passed to
    // guided() end in a comma.
    const char* const guidedSuffix =
        " verbatim via oveq::applyGuidedMode(). Threshold/knee left at defaults. Needs an external kick on the Sidechain bus.";

    std::string guided (const char* tag)
    {
        return std::string (tag).append (guidedSuffix);
    }
} // namespace

// Writes all ten KickPocket values, with switches as 1 or 0 and the audition choice as a float.
// The values are stored as given; makeKickPocketPreset limits them before calling this.
void setKickPocketValues (ovpreset::Preset& preset, const KickPocketParams& params)
{
    preset.setValue ("kpEnabled", params.enabled ? 1.0f : 0.0f);
    preset.setValue ("kpFreqHz", params.freqHz);
    preset.setValue ("kpQ", params.q);
    preset.setValue ("kpDepthDb", params.depthDb);
    preset.setValue ("kpThresholdDb", params.thresholdDb);
    preset.setValue ("kpAttackMs", params.attackMs);
    preset.setValue ("kpRecoveryMs", params.recoveryMs);
    preset.setValue ("kpKneeDb", params.kneeDb);
    preset.setValue ("kpBypass", params.bypass ? 1.0f : 0.0f);
    preset.setValue ("kpAudition", (float) params.audition);
}

// The preset holds KickPocket values only: no band value is written and the band mask is not set
// here.
ovpreset::Preset makeKickPocketPreset (const std::string& name, const std::string& description,
                                       const KickPocketParams& params, const std::string& category)
{
    auto p = makeFactoryRecord (name, description, category);
    setKickPocketValues (p, sanitised (params));
    return p;
}

// Bands take their numbers from their place in the list, so the first entry becomes band 1. The
// row number appears only in the description and does not affect the preset's position.
ovpreset::Preset makeBandPreset (int row, const std::string& name, const std::string& category,
                                 std::initializer_list<FactoryBand> bands)
{
    std::string description ("Factory curve ");
    description.append (std::to_string (row))
        .append (": a starting curve, not listening-approved. Static EQ; dynamics and KickPocket off.");
    auto p = makeFactoryRecord (name, description, category);
    int n = 0;
    int alloc = 0;
    for (const auto& b : bands)
    {
        // Counted up before use, because ids start at band 1 while mask bits start at 0.
        ++n;
        // Cut filters have a slope but no gain, the other types the reverse. A cut therefore
        // stores 0 dB whatever its entry says, and a bell or shelf stores slope index 1 (12
        // dB/oct) whatever its entry says.
        const bool isCut = b.type == typeLowCut || b.type == typeHighCut;
        p.setValue (bandId (n, "On"), 1.0f);
        p.setValue (bandId (n, "Type"), (float) b.type);
        p.setValue (bandId (n, "Freq"), b.frequency);
        p.setValue (bandId (n, "Gain"), isCut ? 0.0f : b.gain);
        p.setValue (bandId (n, "Q"), b.q);
        p.setValue (bandId (n, "Slope"), (float) (isCut ? slopeIndexFor (b.slope) : 1));
        p.setValue (bandId (n, "Dyn"), 0.0f);
        // Marks the band as allocated, using the bit layout that anyBandInUse tests. A curve of
        // three bands ends with 1 + 2 + 4 = 7.
        alloc |= 1 << (n - 1);
    }
    // KickPocket is stored as off explicitly, which makes good the description's promise of a
    // static curve; its other settings are not written.
    p.setValue ("kpEnabled", 0.0f);
    p.setValue ("outGainDb", 0.0f);
    p.bandAlloc = alloc;
    return p;
}

// Each entry reads type, frequency in Hz, gain in dB, Q and slope in dB/oct. The row numbers run
// from 1 to 28 in list order, so a new curve in the middle means renumbering those after it.
std::vector<ovpreset::Preset> makeCategoryPresets()
{
    constexpr int bell = typeBell, ls = typeLowShelf, hs = typeHighShelf, lc = typeLowCut, hc = typeHighCut;
    // Shared by several curves below; a change here alters all of them.
    const FactoryBand lowCut25 { lc, 25.0f, 0.0f, 0.707f, 12 };

    std::vector<ovpreset::Preset> v;
    // Matches the number of curves below. It only saves reallocations, so a wrong count would not
    // lose a preset.
    v.reserve (28);
    v.push_back (makeBandPreset (1, "Gentle Master Polish", "Bus & Master",
                                 { { bell, 280.0f, -0.5f, 0.7f, 12 }, { hs, 11000.0f, 0.7f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (2, "Mix-bus Tilt", "Bus & Master",
                                 { { ls, 180.0f, -0.7f, 0.707f, 12 }, { hs, 4500.0f, 0.7f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (3, "Low-end Tidy", "Bus & Master",
                                 { lowCut25, { ls, 95.0f, -0.8f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (4, "Kick Punch", "Drums",
                                 { lowCut25, { bell, 80.0f, 2.0f, 0.9f, 12 }, { bell, 320.0f, -2.0f, 1.1f, 12 } }));
    v.push_back (makeBandPreset (5, "Kick Sub", "Drums",
                                 { { lc, 20.0f, 0.0f, 0.707f, 12 }, { bell, 50.0f, 2.0f, 0.9f, 12 },
                                   { bell, 200.0f, -1.5f, 1.0f, 12 } }));
    v.push_back (makeBandPreset (6, "Kick Beater Click", "Drums",
                                 { lowCut25, { bell, 300.0f, -1.5f, 1.0f, 12 }, { bell, 3500.0f, 2.0f, 1.0f, 12 } }));
    v.push_back (makeBandPreset (7, "Snare Body", "Drums",
                                 { { lc, 65.0f, 0.0f, 0.707f, 12 }, { bell, 180.0f, 1.5f, 0.9f, 12 },
                                   { bell, 650.0f, -1.5f, 1.1f, 12 } }));
    v.push_back (makeBandPreset (8, "Snare Crack", "Drums",
                                 { { lc, 65.0f, 0.0f, 0.707f, 12 }, { bell, 550.0f, -1.0f, 1.0f, 12 },
                                   { bell, 2500.0f, 1.8f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (9, "Toms", "Drums",
                                 { { lc, 40.0f, 0.0f, 0.707f, 12 }, { bell, 110.0f, 1.5f, 0.9f, 12 },
                                   { bell, 420.0f, -2.0f, 1.1f, 12 }, { bell, 4000.0f, 1.0f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (10, "Overheads", "Drums",
                                 { { lc, 60.0f, 0.0f, 0.707f, 12 }, { bell, 6500.0f, -1.0f, 1.5f, 12 },
                                   { hs, 11000.0f, 0.5f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (11, "Drum Room", "Drums",
                                 { { lc, 45.0f, 0.0f, 0.707f, 12 }, { bell, 350.0f, -1.0f, 0.9f, 12 },
                                   { hs, 7500.0f, -1.0f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (12, "Bass DI", "Bass",
                                 { lowCut25, { bell, 250.0f, -1.5f, 1.0f, 12 }, { bell, 900.0f, 1.2f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (13, "Bass Amp", "Bass",
                                 { { lc, 30.0f, 0.0f, 0.707f, 12 }, { bell, 180.0f, -1.2f, 1.0f, 12 },
                                   { bell, 1200.0f, 1.2f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (14, "Synth Bass", "Bass",
                                 { { lc, 20.0f, 0.0f, 0.707f, 12 }, { bell, 220.0f, -1.5f, 0.8f, 12 },
                                   { bell, 1600.0f, 0.8f, 0.8f, 12 } }));
    v.push_back (makeBandPreset (15, "Electric Rhythm", "Guitar",
                                 { { lc, 75.0f, 0.0f, 0.707f, 12 }, { bell, 300.0f, -1.5f, 1.0f, 12 },
                                   { hs, 6500.0f, -1.0f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (16, "Electric Lead", "Guitar",
                                 { { lc, 65.0f, 0.0f, 0.707f, 12 }, { bell, 350.0f, -1.0f, 1.0f, 12 },
                                   { bell, 1600.0f, 1.5f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (17, "Acoustic Guitar", "Guitar",
                                 { { lc, 60.0f, 0.0f, 0.707f, 12 }, { bell, 220.0f, -1.5f, 1.0f, 12 },
                                   { bell, 3500.0f, 1.0f, 0.8f, 12 }, { hs, 10000.0f, 0.7f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (18, "Piano", "Keys",
                                 { lowCut25, { bell, 300.0f, -1.2f, 0.8f, 12 }, { bell, 2800.0f, 0.8f, 0.7f, 12 } }));
    v.push_back (makeBandPreset (19, "Synth Pad", "Keys",
                                 { { lc, 65.0f, 0.0f, 0.707f, 12 }, { bell, 350.0f, -1.0f, 0.7f, 12 },
                                   { bell, 2500.0f, -1.0f, 0.8f, 12 } }));
    v.push_back (makeBandPreset (20, "Organ", "Keys",
                                 { { lc, 40.0f, 0.0f, 0.707f, 12 }, { bell, 280.0f, -1.5f, 0.9f, 12 },
                                   { bell, 2400.0f, 0.8f, 0.8f, 12 } }));
    // The last bell has 0 dB gain: it is switched on and allocated as band 5 but leaves the curve
    // flat there. With five bands the mask is 31.
    v.push_back (makeBandPreset (21, "Lead Vocal Male", "Vocals",
                                 { { lc, 70.0f, 0.0f, 0.707f, 12 }, { bell, 300.0f, -1.5f, 1.0f, 12 },
                                   { bell, 3000.0f, 1.2f, 0.9f, 12 }, { hs, 11000.0f, 0.7f, 0.707f, 12 },
                                   { bell, 6500.0f, 0.0f, 2.0f, 12 } }));
    // Has the same layout as the male vocal curve, again with a flat bell as band 5.
    v.push_back (makeBandPreset (22, "Lead Vocal Female", "Vocals",
                                 { { lc, 90.0f, 0.0f, 0.707f, 12 }, { bell, 400.0f, -1.2f, 1.0f, 12 },
                                   { bell, 3800.0f, 1.0f, 0.9f, 12 }, { hs, 12000.0f, 0.5f, 0.707f, 12 },
                                   { bell, 7500.0f, 0.0f, 2.0f, 12 } }));
    v.push_back (makeBandPreset (23, "Backing Vocals", "Vocals",
                                 { { lc, 95.0f, 0.0f, 0.707f, 12 }, { bell, 350.0f, -1.2f, 0.9f, 12 },
                                   { bell, 3000.0f, -0.7f, 0.9f, 12 }, { hs, 10000.0f, 0.5f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (24, "Podcast Spoken", "Vocals",
                                 { { lc, 65.0f, 0.0f, 0.707f, 12 }, { bell, 220.0f, -1.5f, 0.9f, 12 },
                                   { bell, 2800.0f, 1.0f, 0.8f, 12 } }));
    v.push_back (makeBandPreset (25, "Clean-up HPF", "Utility", { { lc, 30.0f, 0.0f, 0.707f, 12 } }));
    v.push_back (makeBandPreset (26, "De-mud", "Utility", { { bell, 300.0f, -2.0f, 1.0f, 12 } }));
    // The only curve with slopes other than 12 dB/oct: both cuts store index 3 for 24 dB/oct,
    // leaving roughly 300 to 3400 Hz.
    v.push_back (makeBandPreset (27, "Telephone Lo-fi", "Utility",
                                 { { lc, 300.0f, 0.0f, 0.707f, 24 }, { hc, 3400.0f, 0.0f, 0.707f, 24 },
                                   { bell, 1500.0f, 1.0f, 0.9f, 12 } }));
    v.push_back (makeBandPreset (28, "Air", "Utility", { { hs, 12000.0f, 1.2f, 0.707f, 12 } }));
    return v;
}

// The order is Init, the 28 curves, then the five KickPocket presets, which makes the 34 reserved.
std::vector<ovpreset::Preset> makeFactoryPresets()
{
    std::vector<ovpreset::Preset> v;
    v.reserve (34);

    // Uses the same numbers as KickPocket Balanced but switched off, so enabling the unit from
    // here gives the Balanced setting. The category is empty.
    v.push_back (makeKickPocketPreset (
        "Init",
        "OVEQ parameter defaults (EqParameters.cpp, createParameterLayout). KickPocket off: bit-exact passthrough.",
        kickPocket (false, 70.0f, 1.0f, -4.0f, -24.0f, 3.0f, 120.0f, 6.0f, 0), {}));

    // The returned list lives until the loop ends and is not used afterwards, so its presets can
    // be moved out instead of copied.
    for (auto& p : makeCategoryPresets())
        v.push_back (std::move (p));

    const std::string kp = "KickPocket";
    // The three guided presets differ in frequency, Q, depth, attack and recovery. From Tight to
    // Deep the dip gets lower, wider and deeper, and both times get longer; threshold and knee
    // stay at -24 dB and 6 dB.
    v.push_back (makeKickPocketPreset ("KickPocket Tight",
                                       guided ("[KP-Tight] guided mode Tight/Fast,"),
                                       kickPocket (true, 75.0f, 1.4f, -3.0f, -24.0f, 1.0f, 70.0f, 6.0f, 0), kp));
    v.push_back (makeKickPocketPreset ("KickPocket Balanced",
                                       guided ("[KP-Balanced] guided mode Balanced,"),
                                       kickPocket (true, 70.0f, 1.0f, -4.0f, -24.0f, 3.0f, 120.0f, 6.0f, 0), kp));
    v.push_back (makeKickPocketPreset ("KickPocket Deep",
                                       guided ("[KP-Deep] guided mode Deep/Smooth,"),
                                       kickPocket (true, 55.0f, 0.7f, -5.0f, -24.0f, 8.0f, 220.0f, 6.0f, 0), kp));
    // Frequency, Q, attack and recovery are those of Balanced. The description repeats the three
    // changed numbers, so it must be edited along with them.
    v.push_back (makeKickPocketPreset (
        "KickPocket Gentle",
        "Derived from the Balanced guided mode: depth -2 dB, knee 8 dB, threshold -28 dBFS for a softer, "
        "earlier-engaging duck. Editable starting point, not a listening-approved value set.",
        kickPocket (true, 70.0f, 1.0f, -2.0f, -28.0f, 3.0f, 120.0f, 8.0f, 0), kp));
    // Differs from Balanced only in the last argument, audition 1 instead of 0.
    v.push_back (makeKickPocketPreset (
        "KickPocket Key Listen",
        "Balanced guided mode with Audition = Listen, as a sidechain routing check (help: Sidechain routing). "
        "Monitors the filtered key: silence means no kick is reaching the Sidechain bus.",
        kickPocket (true, 70.0f, 1.0f, -4.0f, -24.0f, 3.0f, 120.0f, 6.0f, 1), kp));
    return v;
}

} // namespace oveq
