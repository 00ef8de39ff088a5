#pragma once

#include "FiniteParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov::params
{
/**
    On/off and choice parameters whose normalised value always reads back on one of their steps.

    JUCE's bool keeps whatever raw number the host last sent (0.43 reads back as 0.43 although
    the switch is off), and a state restore that finds the switch already in the saved position
    leaves that number alone, so a host comparing values before and after a restore sees a
    change. These classes report the step the value selects instead: a switch reads exactly 0 or
    1, a choice exactly index / (choices - 1), after any setValue.

    Drop-in replacements: the constructors are those of juce::AudioParameterBool and
    juce::AudioParameterChoice (same ParameterID with its version hint, name, default and
    attributes), and hosts see the same parameter. They still are a juce::AudioParameterBool and
    a juce::AudioParameterChoice (get(), getIndex(), assignment, a parameter tree and
    dynamic_cast work as before). Build every on/off and choice parameter of a plug-in from these:

        layout.add (std::make_unique<ov::params::SnappedBool> (
            juce::ParameterID{"kpEnabled", 1}, "KickPocket Enable", false));
        layout.add (std::make_unique<ov::params::SnappedChoice> (
            juce::ParameterID{"eqCharacter", 4}, "Character", characterChoices(), 0));

    Like ov::params::Float they refuse a value that is not finite and limit any other to 0..1
    (FiniteParameters.h). Link the CMake target `ov_params`.
*/
class SnappedBool : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

    /** 1 when on, 0 when off, whatever raw value set it. */
    float getValue() const override;

    void setValue (float newValue) override;
};

class SnappedChoice : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;

    /** The selected index over (choices - 1), whatever raw value set it. */
    float getValue() const override;

    void setValue (float newValue) override;
};
} // namespace ov::params
