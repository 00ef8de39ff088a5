#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov::params
{
/** How a continuous range spreads its values over 0..1. */
enum class Mapping
{
    linear,     // v = start + (end - start) x
    skewed,     // v = start + (end - start) x^(1 / skew), JUCE's skew without symmetry
    logarithmic // v = start (end / start)^x: equal ratios take equal parts of 0..1
};

/**
    A continuous range (no interval; snapping limits to start..end) whose trip from value to
    normalised and back gives the same float for every value it produces.

    A host state stores the plain value and a restore goes through the normalised value (the
    parameter tree normalises the stored value, the parameter maps it back, and the tree maps the
    parameter's normalised value once more). Single-precision maps move a value by an ulp or two
    on each of those trips, so a session drifts with every save and load. Here both maps run in
    double precision, and the value-to-normalised map picks, among the floats next to its result,
    one that maps back to the value exactly; `defaultValue` and its normalised value map onto each
    other. Hosts see the normalised values the plain mapping gives, up to rounding.

    The range keeps start, end and (for `skewed`) skew in its fields for code that reads them.
*/
juce::NormalisableRange<float> exactRange (float start, float end, float defaultValue,
                                           Mapping mapping, float skew = 1.0f);
} // namespace ov::params
