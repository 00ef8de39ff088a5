/*
 * Builds the plug-in's parameter list and converts between parameter values and their texts.
 * createParameterLayout gives each float parameter a range and a formatter; makeFloatParameter
 * pairs that formatter with valueFromText, so this one parser has to read what every formatter
 * writes. Formatting and parsing share the two sign strings below, which keeps the characters
 * written and the characters recognised the same.
 */
#include "TransientParameters.h"

#include <cmath>
#include <ov_params/SnappedParameters.h>

namespace ovt
{

namespace
{
const juce::String minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");
const juce::String timesSign = juce::String::fromUTF8 ("\xc3\x97");

// Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
int nearestEven (float value)
{
    // The default floating-point rounding mode rounds halves to even.
    return (int) std::nearbyint ((double) value);
}

// Skews that put a chosen value at the middle of the travel.
float skewForMidpoint (float start, float end, float mid)
{
    // Solves proportion ^ skew = 0.5, the curve NormalisableRange applies. For 0.5 to 2.0 with 1.0
    // in the middle the proportion is 1/3 and the skew about 0.63. mid must lie strictly between
    // start and end, or a logarithm becomes infinite or the divisor zero.
    return std::log (0.5f) / std::log ((mid - start) / (end - start));
}
} // namespace

juce::String formatDecibels (float value)
{
    // Rounding comes before the sign is chosen, so -0.04 becomes a zero and gets no minus.
    const double tenths = std::round ((double) value * 10.0);
    if (tenths == 0.0)
        return "0.0 dB";
    // The sign is written separately, so the number itself is formatted from its magnitude.
    return (tenths > 0.0 ? juce::String ("+") : minusSign) +
           juce::String (std::abs (tenths) / 10.0, 1) + " dB";
}

juce::String formatFactor (float value)
{
    return timesSign + juce::String ((double) value, 2);
}

juce::String formatPercent (float value)
{
    return juce::String (nearestEven (value)) + " %";
}

juce::String formatFrequency (float value)
{
    // Tested before rounding: 19.6 reads "Off", not "20 Hz".
    if (value < 20.0f)
        return "Off";
    return juce::String (nearestEven (value)) + " Hz";
}

juce::String formatMilliseconds (float value)
{
    return juce::String ((double) value, 1) + " ms";
}

float valueFromText (const juce::String& text)
{
    // Parsing stops at the first character that is not part of the number, so units need no
    // removal. A text without a number gives 0, which turns "Off" back into the bottom of the
    // Detect HPF range.
    return text.trim().replace (minusSign, "-").replace (timesSign, "").trim().getFloatValue();
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue, ValueText text,
                                                               bool automatable)
{
    return std::make_unique<ov::params::Float> (juce::ParameterID{id, 1}, name, range, defaultValue,
                                                juce::AudioParameterFloatAttributes()
                                                    .withStringFromValueFunction (std::move (text))
                                                    .withValueFromStringFunction (valueFromText)
                                                    .withAutomatable (automatable));
}

std::unique_ptr<juce::AudioParameterBool>
makeBoolParameter (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<ov::params::SnappedBool> (juce::ParameterID{id, 1}, name, defaultValue);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto decibels = [] (float v, int) { return formatDecibels (v); };
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloatParameter (ids::attack, "Attack", Range (-18.0f, 18.0f, 0.1f), 0.0f,
                                    decibels, true));
    layout.add (makeFloatParameter (ids::sustain, "Sustain", Range (-12.0f, 12.0f, 0.1f), 0.0f,
                                    decibels, true));
    // The skew puts the neutral factor 1.0 at the middle of the travel.
    layout.add (makeFloatParameter (
        ids::timing, "Timing", Range (0.5f, 2.0f, 0.01f, skewForMidpoint (0.5f, 2.0f, 1.0f)), 1.0f,
        [] (float v, int) { return formatFactor (v); }, true));
    layout.add (makeFloatParameter (ids::output, "Output", Range (-24.0f, 12.0f, 0.1f), 0.0f,
                                    decibels, true));
    layout.add (makeFloatParameter (
        ids::mix, "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f,
        [] (float v, int) { return formatPercent (v); }, true));
    // Half travel is 80 Hz (skew about 0.52); steps 1 to 19 still read "Off".
    layout.add (makeFloatParameter (
        ids::detectHpf, "Detect HPF",
        Range (0.0f, 300.0f, 1.0f, skewForMidpoint (0.0f, 300.0f, 80.0f)), 0.0f,
        [] (float v, int) { return formatFrequency (v); }, true));
    // Set by presets only: the host sees it but cannot automate it.
    layout.add (makeFloatParameter (
        ids::gainSmooth, "Gain smoothing", Range (2.0f, 15.0f, 0.1f), 5.0f,
        [] (float v, int) { return formatMilliseconds (v); }, false));
    layout.add (makeBoolParameter (ids::bypass, "Bypass", false));
    return layout;
}

} // namespace ovt
