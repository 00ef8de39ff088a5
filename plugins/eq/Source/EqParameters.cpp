/*
 * Declares the equaliser's parameters to the host and turns their stored values back into the
 * settings the engine takes. One set of ids serves both directions: createParameterLayout
 * registers parameters under them, and the lookup helpers use them to collect pointers to the
 * tree's raw atomics. The readers load through those pointers, use the layout's default where a
 * pointer is null, round choices to integers and settle rules that span parameters, such as key
 * source against dynamics. Choice lists, slope table and readers share one index order, so they
 * have to change together.
 */
#include "EqParameters.h"

#include <ov_params/ExactRange.h>
#include <ov_params/SnappedParameters.h>

#include <algorithm>
#include <cmath>

namespace oveq
{

// Columns follow the BandField order, because the enum values index straight into a row:
// [2][kFieldQ] is "b3Q".
const char* const kBandParamIds[kNumBands][kNumBandFields] = {
    {"b1On", "b1Type", "b1Freq", "b1Gain", "b1Q", "b1Slope", "b1Dyn", "b1Thresh", "b1Range",
     "b1Attack", "b1Release"},
    {"b2On", "b2Type", "b2Freq", "b2Gain", "b2Q", "b2Slope", "b2Dyn", "b2Thresh", "b2Range",
     "b2Attack", "b2Release"},
    {"b3On", "b3Type", "b3Freq", "b3Gain", "b3Q", "b3Slope", "b3Dyn", "b3Thresh", "b3Range",
     "b3Attack", "b3Release"},
    {"b4On", "b4Type", "b4Freq", "b4Gain", "b4Q", "b4Slope", "b4Dyn", "b4Thresh", "b4Range",
     "b4Attack", "b4Release"},
    {"b5On", "b5Type", "b5Freq", "b5Gain", "b5Q", "b5Slope", "b5Dyn", "b5Thresh", "b5Range",
     "b5Attack", "b5Release"},
    {"b6On", "b6Type", "b6Freq", "b6Gain", "b6Q", "b6Slope", "b6Dyn", "b6Thresh", "b6Range",
     "b6Attack", "b6Release"},
    {"b7On", "b7Type", "b7Freq", "b7Gain", "b7Q", "b7Slope", "b7Dyn", "b7Thresh", "b7Range",
     "b7Attack", "b7Release"},
    {"b8On", "b8Type", "b8Freq", "b8Gain", "b8Q", "b8Slope", "b8Dyn", "b8Thresh", "b8Range",
     "b8Attack", "b8Release"},
};

const char* const kBandKeyIds[kNumBands] = {"b1Key", "b2Key", "b3Key", "b4Key",
                                            "b5Key", "b6Key", "b7Key", "b8Key"};

// Bands count from 1 but rows from 0, so band 3 with field 4 reads row 2 and gives "b3Q".
const char* bandParamId (int band, int field) noexcept
{
    if (band < 1 || band > kNumBands || field < 0 || field >= kNumBandFields)
        return "";
    return kBandParamIds[band - 1][field];
}

const char* bandKeyParamId (int band) noexcept
{
    if (band < 1 || band > kNumBands)
        return "";
    return kBandKeyIds[band - 1];
}

//==============================================================================
const juce::StringArray& bandTypeChoices()
{
    // The position is the stored value, and readBandParams depends on it: 0 to 2 carry gain and
    // can be dynamic, 3 to 5 cannot. Reordering the list would change what saved states mean.
    static const juce::StringArray list{"Bell",    "Low Shelf", "High Shelf",
                                        "Low Cut", "High Cut",  "Notch"};
    return list;
}

const juce::StringArray& slopeChoices()
{
    // Has to match the table in slopeForIndex entry for entry; index 4 is 36 dB/oct in both.
    static const juce::StringArray list{"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                        "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
    return list;
}

const juce::StringArray& characterChoices()
{
    static const juce::StringArray list{"Clean", "Gentle", "Cool", "Warm", "Aggressive"};
    return list;
}

// The readers tell three cases apart: 0 is the internal key, 2 ("Key 3/4") the external one, and
// any other index switches off the band's dynamics or KickPocket as a whole.
const juce::StringArray& keySourceChoices()
{
    // Shared by the nine key parameters; a function-local static is built once, thread-safely.
    static const juce::StringArray list{"Internal", "Off", "Key 3/4", "Key 5/6", "Key 7/8"};
    return list;
}

const juce::StringArray& auditionChoices()
{
    static const juce::StringArray list{"Off", "Listen", "Delta"};
    return list;
}

int slopeForIndex (int index) noexcept
{
    static constexpr int slopes[] = {6, 12, 18, 24, 36, 48, 72, 96};
    // Clamping before indexing keeps the read inside the array: -1 gives 6 and 9 gives 96.
    return slopes[juce::jlimit (0, 7, index)];
}

//==============================================================================
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Float ranges whose value -> normalised -> value trip gives every value back exactly, so a state
// that is saved, restored and saved again is byte-identical (single-precision maps move values by
// an ulp or two on every trip).
enum class Shape
{
    linear,
    centred, // skew that maps normalised 0.5 to the geometric mean of the range
    logarithmic
};

// Builds the range for addFloat. Shape::centred needs min above zero, since it relies on a
// geometric mean; the linear shape also takes ranges that cross zero, such as the gains.
juce::NormalisableRange<float> stableRange (float min, float max, float def, Shape shape)
{
    switch (shape)
    {
        case Shape::linear:
            return ov::params::exactRange (min, max, def, ov::params::Mapping::linear);
        case Shape::centred:
        {
            const float centre = std::sqrt (min * max);
            // Solves p^skew = 0.5, where p is the linear position of the geometric mean. For 20 to
            // 20000 Hz the mean is about 632 Hz, p about 0.031 and the skew about 0.2.
            const float skew = std::log (0.5f) / std::log ((centre - min) / (max - min));
            return ov::params::exactRange (min, max, def, ov::params::Mapping::skewed, skew);
        }
        case Shape::logarithmic:
            return ov::params::exactRange (min, max, def, ov::params::Mapping::logarithmic);
    }
    // Reached only by a value outside the three enumerators, since each case above returns.
    return ov::params::exactRange (min, max, def, ov::params::Mapping::linear);
}

// The default goes into the range as well as the parameter, so both work from the same number. The
// version becomes the version hint of the JUCE parameter id.
void addFloat (Layout& layout, const char* id, const juce::String& name, float min, float max,
               Shape shape, float def, const char* label, int version)
{
    const auto range = stableRange (min, max, def, shape);
    layout.add (std::make_unique<ov::params::Float> (
        juce::ParameterID{id, version}, name, range, def,
        juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addBool (Layout& layout, const char* id, const juce::String& name, bool def, int version)
{
    layout.add (
        std::make_unique<ov::params::SnappedBool> (juce::ParameterID{id, version}, name, def));
}

void addChoice (Layout& layout, const char* id, const juce::String& name,
                const juce::StringArray& choices, int def, int version)
{
    layout.add (std::make_unique<ov::params::SnappedChoice> (juce::ParameterID{id, version}, name,
                                                             choices, def));
}
} // namespace

// The order of the add calls is the host order, and the version hints only rise along it: 1, 3, 4,
// 5. The total is 10 KickPocket, 2 gains, 8 x 11 band fields, bypass and character, 8 band keys
// and 3 more key parameters, which makes the 113 of kNumParameters.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addBool (layout, ids::kpEnabled, "KickPocket Enable", false, 1);
    addFloat (layout, ids::kpFreqHz, "KickPocket Freq", 30.0f, 180.0f, Shape::linear, 70.0f, "Hz",
              1);
    addFloat (layout, ids::kpQ, "KickPocket Q", 0.4f, 4.0f, Shape::linear, 1.0f, "", 1);
    addFloat (layout, ids::kpDepthDb, "KickPocket Depth", -12.0f, 0.0f, Shape::linear, -4.0f, "dB",
              1);
    addFloat (layout, ids::kpThresholdDb, "KickPocket Threshold", -60.0f, 0.0f, Shape::linear,
              -24.0f, "dB", 1);
    addFloat (layout, ids::kpAttackMs, "KickPocket Attack", 0.1f, 30.0f, Shape::linear, 3.0f, "ms",
              1);
    addFloat (layout, ids::kpRecoveryMs, "KickPocket Recovery", 20.0f, 500.0f, Shape::linear,
              120.0f, "ms", 1);
    addFloat (layout, ids::kpKneeDb, "KickPocket Knee", 0.0f, 12.0f, Shape::linear, 6.0f, "dB", 1);
    addBool (layout, ids::kpBypass, "KickPocket Bypass", false, 1);
    addChoice (layout, ids::kpAudition, "KickPocket Audition", auditionChoices(), 0, 1);

    addFloat (layout, ids::inGainDb, "Input Gain", -24.0f, 24.0f, Shape::linear, 0.0f, "dB", 1);
    addFloat (layout, ids::outGainDb, "Output Gain", -24.0f, 24.0f, Shape::linear, 0.0f, "dB", 1);

    const auto& types = bandTypeChoices();
    const auto& slopes = slopeChoices();

    // Each pass adds one band's eleven fields in BandField order. The stored "On" value keeps its
    // plain sense for readBandParams; only its host text is inverted, so the default false reads
    // "On", meaning bypassed.
    for (int band = 1; band <= kNumBands; ++band)
    {
        const auto* row = kBandParamIds[band - 1];
        const juce::String prefix = "Band " + juce::String (band) + " ";
        constexpr int v = 3;

        // "On" is shown to hosts as a bypass switch: true (band on) reads "Off".
        layout.add (std::make_unique<ov::params::SnappedBool> (
            juce::ParameterID{row[kFieldOn], v}, prefix + "Bypass", false,
            juce::AudioParameterBoolAttributes()
                .withStringFromValueFunction ([] (bool on, int)
                                              { return juce::String (on ? "Off" : "On"); })
                .withValueFromStringFunction ([] (const juce::String& text)
                                              { return !text.trim().equalsIgnoreCase ("On"); })));
        addChoice (layout, row[kFieldType], prefix + "Type", types, 0, v);
        addFloat (layout, row[kFieldFreq], prefix + "Freq", 20.0f, 20000.0f, Shape::centred,
                  1000.0f, "Hz", v);
        addFloat (layout, row[kFieldGain], prefix + "Gain", -24.0f, 24.0f, Shape::linear, 0.0f,
                  "dB", v);
        addFloat (layout, row[kFieldQ], prefix + "Q", 0.1f, 18.0f, Shape::centred, 1.0f, "", v);
        // Default index 1 is 12 dB/oct, the same index readBandParams falls back to.
        addChoice (layout, row[kFieldSlope], prefix + "Slope", slopes, 1, v);
        addBool (layout, row[kFieldDyn], prefix + "Dynamic", false, v);
        addFloat (layout, row[kFieldThresh], prefix + "Threshold", -60.0f, 0.0f, Shape::linear,
                  -24.0f, "dB", v);
        addFloat (layout, row[kFieldRange], prefix + "Range", -24.0f, 24.0f, Shape::linear, -6.0f,
                  "dB", v);
        addFloat (layout, row[kFieldAttack], prefix + "Attack", 0.1f, 500.0f, Shape::centred, 10.0f,
                  "ms", v);
        addFloat (layout, row[kFieldRelease], prefix + "Release", 5.0f, 2000.0f, Shape::centred,
                  150.0f, "ms", v);
    }

    addBool (layout, ids::eqBypass, "Bypass", false, 3);
    addChoice (layout, ids::eqCharacter, "Character", characterChoices(), 0, 4);

    // Adding these inside the band loop above would shift the host position of every parameter
    // after band 1.
    for (int band = 1; band <= kNumBands; ++band)
        addChoice (layout, kBandKeyIds[band - 1], "Band " + juce::String (band) + " Sidechain",
                   keySourceChoices(), 0, 5);

    // Default index 2 is "Key 3/4", so KickPocket starts on the external key while the bands start
    // on the internal one.
    addChoice (layout, ids::kpKey, "KickPocket Sidechain", keySourceChoices(), 2, 5);
    addBool (layout, ids::scHpfOn, "Key High-Pass", false, 5);
    addFloat (layout, ids::scHpfHz, "Key High-Pass Freq", 30.0f, 200.0f, Shape::logarithmic, 80.0f,
              "Hz", 5);

    return layout;
}

//==============================================================================
namespace
{
// Each load is atomic by itself but relaxed, so a snapshot taken while several parameters move can
// mix old and new values.
float valueOr (RawValue raw, float fallback) noexcept
{
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : fallback;
}

// Nearest integer of a stored choice value; a non-finite value counts as the fallback.
int nearestInt (float v, int fallback)
{
    if (!std::isfinite (v))
        return fallback;
    // The clamp keeps the result well inside the range of int before the cast. Halves round away
    // from zero, so 2.5 gives 3.
    return (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, v));
}

// Collects addresses, not values, for a band counted from 1. A parameter the tree lacks stays
// null, which the readers accept.
BandValues bandValuesOf (const juce::AudioProcessorValueTreeState& tree, int band)
{
    BandValues v;
    for (int field = 0; field < kNumBandFields; ++field)
        v.field[field] = tree.getRawParameterValue (bandParamId (band, field));
    v.key = tree.getRawParameterValue (bandKeyParamId (band));
    return v;
}

KickPocketValues kickPocketValuesOf (const juce::AudioProcessorValueTreeState& tree)
{
    KickPocketValues v;
    v.enabled = tree.getRawParameterValue (ids::kpEnabled);
    v.freqHz = tree.getRawParameterValue (ids::kpFreqHz);
    v.q = tree.getRawParameterValue (ids::kpQ);
    v.depthDb = tree.getRawParameterValue (ids::kpDepthDb);
    v.thresholdDb = tree.getRawParameterValue (ids::kpThresholdDb);
    v.attackMs = tree.getRawParameterValue (ids::kpAttackMs);
    v.recoveryMs = tree.getRawParameterValue (ids::kpRecoveryMs);
    v.kneeDb = tree.getRawParameterValue (ids::kpKneeDb);
    v.bypass = tree.getRawParameterValue (ids::kpBypass);
    v.audition = tree.getRawParameterValue (ids::kpAudition);
    v.key = tree.getRawParameterValue (ids::kpKey);
    return v;
}
} // namespace

// The pointers refer to atomics owned by the tree, so the tree has to outlive this object. One
// object serves any number of snapshots, as each read loads the current values.
ParameterValues::ParameterValues (const juce::AudioProcessorValueTreeState& tree)
    : kickPocket (kickPocketValuesOf (tree))
    , inGainDb (tree.getRawParameterValue (ids::inGainDb))
    , outGainDb (tree.getRawParameterValue (ids::outGainDb))
    , eqBypass (tree.getRawParameterValue (ids::eqBypass))
    , eqCharacter (tree.getRawParameterValue (ids::eqCharacter))
{
    for (int i = 0; i < kNumBands; ++i)
        bands[i] = bandValuesOf (tree, i + 1);
}

// Resolves one band into engine terms. Frequency, Q, threshold, range and times pass through as
// stored; type, slope, gain, dynamics and the active flag depend on the rules below.
BandParams readBandParams (const BandValues& v) noexcept
{
    // Choice order Bell, Low Shelf, High Shelf, Low Cut, High Cut, Notch -> engine codes (cuts
    // swap).
    static constexpr std::int32_t engineType[6] = {0, 1, 2, 4, 3, 5};

    BandParams p;
    const bool on = valueOr (v.field[kFieldOn], 0.0f) >= 0.5f;
    // The clamp makes t a valid index into engineType, so a stored 7 counts as 5, Notch.
    const int t = juce::jlimit (0, 5, nearestInt (valueOr (v.field[kFieldType], 0.0f), 0));
    const int s = nearestInt (valueOr (v.field[kFieldSlope], 1.0f), 1);

    // A stored 3, Low Cut, becomes engine code 4, and a stored 4, High Cut, becomes 3.
    p.filterType = engineType[t];
    p.freqHz = valueOr (v.field[kFieldFreq], 1000.0f);
    // Cuts and notches report 0 dB whatever is stored: a Low Cut left with a gain of 6 gives 0.
    p.gainDb = t <= 2 ? valueOr (v.field[kFieldGain], 0.0f) : 0.0f;
    p.q = valueOr (v.field[kFieldQ], 1.0f);
    p.slopeDbPerOct = slopeForIndex (s);

    const auto* dyn = v.field[kFieldDyn];
    // Dynamics need a type with gain, so the switch is ignored for types 3 to 5.
    p.dynamic = t <= 2 && dyn != nullptr && dyn->load (std::memory_order_relaxed) >= 0.5f;

    p.thresholdDb = valueOr (v.field[kFieldThresh], -24.0f);
    p.rangeDb = valueOr (v.field[kFieldRange], -6.0f);
    p.attackMs = valueOr (v.field[kFieldAttack], 10.0f);
    p.releaseMs = valueOr (v.field[kFieldRelease], 150.0f);

    // Has to come before active is worked out, because that reads p.dynamic. A Bell at 0 dB with
    // dynamics on is active with key 0 or 2, but key 1 ("Off") clears dynamic and leaves the band
    // inactive.
    if (v.key != nullptr)
    {
        const int k = nearestInt (v.key->load (std::memory_order_relaxed), 0);
        if (k == 2)
            p.externalKey = 1;
        else if (k != 0)
            p.dynamic = false;
    }

    // A NaN gain compares unequal to 0, so it counts as a gain.
    p.active = on && (t > 2 || !(p.gainDb == 0.0f) || p.dynamic);
    return p;
}

// Follows the same scheme as the band reader, except that an unusable key source disables the
// whole section.
KickPocketParams readKickPocketParams (const KickPocketValues& v) noexcept
{
    KickPocketParams k;
    k.enabled = valueOr (v.enabled, 0.0f) >= 0.5f;
    k.freqHz = valueOr (v.freqHz, 70.0f);
    k.q = valueOr (v.q, 1.0f);
    k.depthDb = valueOr (v.depthDb, -4.0f);
    k.thresholdDb = valueOr (v.thresholdDb, -24.0f);
    k.attackMs = valueOr (v.attackMs, 3.0f);
    k.recoveryMs = valueOr (v.recoveryMs, 120.0f);
    k.kneeDb = valueOr (v.kneeDb, 6.0f);
    k.bypass = valueOr (v.bypass, 0.0f) >= 0.5f;
    // Out-of-range values go to the nearest end, so a stored 5 acts as 2, Delta.
    k.audition = juce::jlimit (0, 2, nearestInt (valueOr (v.audition, 0.0f), 0));

    if (v.key != nullptr)
    {
        const int source = nearestInt (v.key->load (std::memory_order_relaxed), 2);
        k.internalKey = source == 0;
        // Sources 1, 3 and 4 override the enable switch, so callers can test enabled alone.
        if (source != 0 && source != 2)
            k.enabled = false;
    }
    return k;
}

void readGlobals (const ParameterValues& v, EqSettings& s) noexcept
{
    s.inGainDb = valueOr (v.inGainDb, 0.0f);
    s.outGainDb = valueOr (v.outGainDb, 0.0f);
    s.bypass = valueOr (v.eqBypass, 0.0f) >= 0.5f;
    const int c = nearestInt (valueOr (v.eqCharacter, 0.0f), 0);
    // Unlike the clamped choices, an out-of-range character falls back to 0: a stored 7 gives
    // Clean, not Aggressive.
    s.character = (c >= 0 && c <= 4) ? c : 0;
}

// Looks nothing up, so one ParameterValues built beforehand can be read again and again.
EqSettings readEqSettings (const ParameterValues& v) noexcept
{
    EqSettings s;
    s.kickPocket = readKickPocketParams (v.kickPocket);
    for (int i = 0; i < kNumBands; ++i)
        s.bands[i] = readBandParams (v.bands[i]);
    readGlobals (v, s);
    // Phase and quality have no parameter in this layout, so the snapshot carries fixed zeros for
    // them.
    s.phaseMode = 0;
    s.quality = 0;
    return s;
}

BandParams readBandParams (const juce::AudioProcessorValueTreeState& tree, int band)
{
    return readBandParams (bandValuesOf (tree, band));
}

KickPocketParams readKickPocketParams (const juce::AudioProcessorValueTreeState& tree)
{
    return readKickPocketParams (kickPocketValuesOf (tree));
}

// Builds a temporary ParameterValues, so each call repeats every id lookup; repeated reads are
// cheaper through a kept one.
EqSettings readEqSettings (const juce::AudioProcessorValueTreeState& tree)
{
    return readEqSettings (ParameterValues (tree));
}

} // namespace oveq
