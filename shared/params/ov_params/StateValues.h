#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov::params
{
/**
    Makes the parameter values of a state tree safe to hand to the parameter tree's replaceState:
    in every "PARAM" child (JUCE's form: "id" and the plain "value") whose id names a parameter of
    `parameters`, a value that is not a finite number ("nan", "inf" from a damaged session, or a
    NaN a migration computed) becomes the parameter's current value, and a value outside the
    parameter's range becomes the nearer end. Other children and properties are left alone.

    The parameters refuse such values too, but the tree would keep them: the next saved state
    would hold "nan", or a value the parameter does not hold. Run it on the restored tree after
    any migration and before replaceState.
*/
void sanitiseStateValues (juce::ValueTree& state,
                          const juce::AudioProcessorValueTreeState& parameters);
} // namespace ov::params
