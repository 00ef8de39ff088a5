#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov::params
{
/**
    The family's rule for a normalised value, wherever it comes from (a host's automation or
    controller, a damaged session, a preset, our own code): a value that is not finite (NaN, an
    infinity) is refused, so the parameter keeps its last finite value (a new parameter holds its
    default); any other value is limited to 0..1.

    JUCE's parameters store what they are given: a NaN becomes the parameter's value, the
    parameter tree's raw value the audio thread reads, and the number the next saved state holds.
    Returns false for a refused value, else true with `value` limited.
*/
bool admitNormalised (float& value) noexcept;

/**
    Float and integer parameters that follow the rule above. Drop-in replacements for
    juce::AudioParameterFloat and juce::AudioParameterInt (same constructors, ids, version hints,
    ranges and attributes, so hosts see the same parameter), and still of those classes, so
    get(), assignment, a parameter tree and dynamic_cast work as before:

        layout.add (std::make_unique<ov::params::Float> (
            juce::ParameterID{"outputGain", 1}, "Output Gain",
            juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));

    The on/off and choice parameters of SnappedParameters.h follow it too. Link `ov_params`.
*/
class Float : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    void setValue (float newValue) override;
};

class Int : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    void setValue (float newValue) override;
};
} // namespace ov::params
