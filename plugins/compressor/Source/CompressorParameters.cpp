/*
 * Builds the compressor's parameter layout, with the names and ranges it needs.
 * createParameterLayout() adds the parameters one by one, and the order of those calls is the
 * order the host sees. Small helpers set each one's type, snapping and automation flag, while the
 * step tables of the DSP code are turned into choice names, so the labels follow the values in the
 * tables. A choice is stored as a position in its list, which makes the order of names and steps
 * part of the saved format.
 */
#include "CompressorParameters.h"

#include "dsp/CompressorSteps.h"

#include <cmath>
#include <ov_params/ExactRange.h>
#include <ov_params/SnappedParameters.h>

namespace ovc
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every switch and choice of the layout is made here, so a change to how they are made (for
// instance how they snap) is one line in each.
std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const juce::String& name,
                                                    bool defaultValue, int version,
                                                    bool automatable)
{
    return std::make_unique<ov::params::SnappedBool> (
        juce::ParameterID{id, version}, name, defaultValue,
        juce::AudioParameterBoolAttributes().withAutomatable (automatable));
}

std::unique_ptr<juce::AudioParameterChoice>
makeChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
            int defaultIndex, int version, bool automatable)
{
    return std::make_unique<ov::params::SnappedChoice> (
        juce::ParameterID{id, version}, name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
}

// Takes no automation flag: JUCE's float attributes are automatable by default, so a hidden float
// would need withAutomatable (false) here.
void addFloat (Layout& layout, const char* id, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, const char* label,
               int version)
{
    layout.add (std::make_unique<ov::params::Float> (
        juce::ParameterID{id, version}, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label)));
}

// Linear only when skew is 1. A smaller skew gives the low values more of the travel: for the
// ratio, 1 to 100 at 0.35, the middle is 1 + 99 * 0.5^(1 / 0.35), about 14.7. The final false
// measures the skew from the start, not from the centre.
juce::NormalisableRange<float> linear (float start, float end, float interval, float skew)
{
    return {start, end, interval, skew, false};
}

constexpr bool automatable = true;
constexpr bool hidden = false; // kept for old states and presets, not offered to automation
} // namespace

// The position of a name is its charMode value, so a new character belongs at the end. The list is
// built on the first call and lives until the program ends, so callers may keep the reference.
const juce::StringArray& characterNames()
{
    static const juce::StringArray names{"Modern", "VCA / Bus", "FET", "Opto", "Tube"};
    return names;
}

// The default is passed in because it need not fall on an evenly spaced step; exactRange() is told
// of it so that it can be restored exactly.
juce::NormalisableRange<float> logRange (float start, float end, float defaultValue)
{
    return ov::params::exactRange (start, end, defaultValue, ov::params::Mapping::logarithmic);
}

void makeSteppedChoice (Layout& layout, const juce::String& id, const juce::String& name,
                        const juce::StringArray& choiceNames, int defaultIndex)
{
    layout.add (makeChoice (id, name, choiceNames, defaultIndex, 4, automatable));
}

juce::StringArray timeStepNames (const float* stepsMs, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        const float ms = stepsMs[i];
        // From 1 ms up to 1 s the value is rounded to whole milliseconds, so a 2.4 ms step would
        // read "2 ms". From 1 s on, the remainder decides: 1200 leaves 200 and gets a decimal,
        // 4000 leaves 0 and gets none.
        if (ms < 1000.0f)
            names.add ((ms < 1.0f ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms))) +
                       " ms");
        else if (std::fmod (ms, 1000.0f) != 0.0f)
            names.add (juce::String (ms / 1000.0f, 1) + " s");
        else
            names.add (juce::String (juce::roundToInt (ms / 1000.0f)) + " s");
    }
    return names;
}

// Ratios are rounded to whole numbers, so a step of 2.4 would read "2:1" and could match its
// neighbour's name.
juce::StringArray ratioStepNames (const float* steps, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (juce::String (juce::roundToInt (steps[i])) + ":1");
    return names;
}

Layout createParameterLayout()
{
    Layout layout;
    // The last number of a float, or the one before the flag of a switch or choice, is JUCE's
    // version hint. Audio Units order parameters by it, so a released parameter must keep its
    // number.
    layout.add (
        makeChoice (ids::character, "Character (legacy)", {"Modern", "Vintage"}, 0, 2, hidden));
    layout.add (makeChoice (ids::instrument, "Legacy Instrument",
                            {"Guitar", "Bass", "Drums", "Vocals"}, 0, 2, hidden));
    layout.add (makeChoice (ids::drumSub, "Legacy Drum Sub",
                            {"Kick", "Snare", "Toms", "Overhead", "Room", "Bus"}, 0, 1, hidden));
    addFloat (layout, ids::threshold, "Threshold", linear (-60, 0, 0.1f, 1), -18, "dB", 1);
    addFloat (layout, ids::ratio, "Ratio", linear (1, 100, 0.01f, 0.35f), 4, ":1", 1);
    addFloat (layout, ids::attack, "Attack", linear (0.02f, 200, 0.01f, 0.35f), 10, "ms", 1);
    addFloat (layout, ids::release, "Release", linear (5, 2000, 0.1f, 0.35f), 80, "ms", 1);
    addFloat (layout, ids::knee, "Knee", linear (0, 24, 0.1f, 1), 3, "dB", 1);
    addFloat (layout, ids::makeup, "Makeup", linear (-12, 24, 0.1f, 1), 4, "dB", 1);
    addFloat (layout, ids::mix, "Mix", linear (0, 100, 0.1f, 1), 100, "%", 1);
    layout.add (makeBool (ids::hpfOn, "Detector HPF", true, 1, automatable));
    addFloat (layout, ids::hpfHz, "HPF Hz", linear (20, 300, 0.1f, 0.4f), 120, "Hz", 1);
    addFloat (layout, ids::inputGain, "Input Gain", linear (-24, 24, 0.1f, 1), 0, "dB", 1);
    addFloat (layout, ids::outputGain, "Output Gain", linear (-24, 24, 0.1f, 1), 0, "dB", 1);
    layout.add (makeBool (ids::autoTC, "Auto TC", false, 1, automatable));
    layout.add (makeBool (ids::opto, "Opto (legacy)", false, 1, hidden));
    layout.add (makeBool (ids::autoThreshold, "Auto Threshold", false, 1, hidden));
    layout.add (makeBool (ids::bypass, "Bypass", false, 1, automatable));
    // Default 0 is "Modern". The same list supplies the benchmark's case names, whose index is
    // written straight to this parameter.
    layout.add (makeChoice (ids::charMode, "Character", characterNames(), 0, 3, automatable));
    addFloat (layout, ids::colour, "Color", linear (0, 100, 0.1f, 1), 50, "%", 3);
    // Defaults of stepped choices are indices, not times: 4 is the fifth entry of the table, which
    // must therefore have at least five. Reordering a table changes what a stored index means.
    makeSteppedChoice (layout, ids::vcaAttack, "VCA / Bus Attack", timeStepNames (vcaAttackStepsMs),
                       4);
    makeSteppedChoice (layout, ids::vcaRelease, "VCA / Bus Release",
                       timeStepNames (vcaReleaseStepsMs), 1);
    layout.add (makeBool (ids::vcaAuto, "VCA / Bus Auto Release", true, 4, automatable));
    makeSteppedChoice (layout, ids::vcaRatio, "VCA / Bus Ratio", ratioStepNames (vcaRatioSteps), 1);
    // The default appears twice, once for the range's exact mapping and once as the parameter's
    // own; change both together. Here it is also the slowest setting, the end of the range.
    addFloat (layout, ids::fetAttack, "FET Attack", logRange (0.02f, 0.8f, 0.8f), 0.8f, "ms", 4);
    // Halfway along the travel is sqrt (50 * 1100), about 235 ms, where an even scale would give
    // 575.
    addFloat (layout, ids::fetRelease, "FET Release", logRange (50, 1100, 100), 100, "ms", 4);
    makeSteppedChoice (layout, ids::fetRatio, "FET Ratio", ratioStepNames (fetRatioSteps), 0);
    addFloat (layout, ids::vmAttack, "Tube Attack", logRange (25, 70, 50), 50, "ms", 4);
    makeSteppedChoice (layout, ids::vmRecovery, "Tube Recovery",
                       timeStepNames (tubeRecoveryStepsMs), 2);
    // These names come from no step table, so code that reads the mode must agree that 0 is
    // Compress and 1 is Limit.
    makeSteppedChoice (layout, ids::vmMode, "Tube Mode", {"Compress", "Limit"}, 0);
    return layout;
}
} // namespace ovc
