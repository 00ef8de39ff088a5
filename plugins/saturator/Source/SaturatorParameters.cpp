/*
 * Builds the parameter layout the host sees and the name lists of its two named choices. The
 * layout is filled in a fixed order through one helper per kind of parameter, with float ranges in
 * plain units. A choice's value is an index, so the lists must keep the order of the Character and
 * Flavour enums, whose modern and warm are the default indices.
 */
#include "SaturatorParameters.h"

#include <ov_params/SnappedParameters.h>
namespace ovsat
{

const juce::StringArray& characterNames()
{
    // Built at the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const juce::StringArray names{"Modern", "Tube", "Transistor", "Polynomial", "Tape"};
    return names;
}

const juce::StringArray& flavourNames()
{
    static const juce::StringArray names{"Subtle", "Warm", "Hot", "Broken"};
    return names;
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// On/off and choice parameters are made here only, so the family's shared switch classes
// replace them in one place.
std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const juce::String& name,
                                                    bool def, int version)
{
    return std::make_unique<ov::params::SnappedBool> (juce::ParameterID{id, version}, name, def);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const juce::String& name,
                                                        const juce::StringArray& choices, int def,
                                                        int version)
{
    return std::make_unique<ov::params::SnappedChoice> (juce::ParameterID{id, version}, name,
                                                        choices, def);
}

void addFloat (Layout& layout, const char* id, const juce::String& name, float min, float max,
               float interval, float skew, float def, const char* label)
{
    // The version hint is fixed at 2 here; a float added later needs a way to pass a higher one,
    // as flavor does with 3.
    layout.add (std::make_unique<ov::params::Float> (
        juce::ParameterID{id, 2}, name, juce::NormalisableRange<float> (min, max, interval, skew),
        def, juce::AudioParameterFloatAttributes().withLabel (label)));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    layout.add (makeChoice (ids::character, "Character", characterNames(), modern, 2));
    // The ranges of Drive, Dynamics, Hi-Cut and Mix equal the limits in
    // SaturatorSettings::sanitise(), so change both together.
    addFloat (layout, ids::drive, "Drive", -12.0f, 36.0f, 0.1f, 1.0f, 0.0f, "dB");
    addFloat (layout, ids::dynamics, "Dynamics", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, "");
    // Skew 0.35 gives the low end more travel: the middle position is 500 + 19500 * 0.5^(1 /
    // 0.35), about 3.2 kHz.
    addFloat (layout, ids::toneHz, "Hi-Cut", 500.0f, 20000.0f, 1.0f, 0.35f, 20000.0f, "Hz");
    addFloat (layout, ids::mix, "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%");
    // The value is the index 0, 1 or 2, not the factor 2, 4 or 8.
    layout.add (makeChoice (ids::oversample, "Oversampling", {"2x", "4x", "8x"}, 0, 2));
    addFloat (layout, ids::inputGain, "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB");
    addFloat (layout, ids::outputGain, "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB");
    layout.add (makeBool (ids::bypass, "Bypass", false, 2));
    // Added after the first release: a state without it restores the default.
    layout.add (makeChoice (ids::flavor, "Flavor", flavourNames(), warm, 3));
    return layout;
}

} // namespace ovsat
