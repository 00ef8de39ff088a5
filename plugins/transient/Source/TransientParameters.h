#pragma once

// The transient shaper's host parameters: the only place their ids are spelled, with their
// ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ovt
{

namespace ids
{
inline constexpr const char* attack = "attack";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* timing = "timing";
inline constexpr const char* output = "output";
inline constexpr const char* mix = "mix";
inline constexpr const char* detectHpf = "detectHpf";
inline constexpr const char* gainSmooth = "gainSmooth";
inline constexpr const char* bypass = "bypass";
} // namespace ids

constexpr int numParameters = 8;

/** Nearest tenth: "0.0 dB", "+3.5 dB", "−12.0 dB" (U+2212); a value that rounds to zero reads
    "0.0 dB" whatever its sign. */
juce::String formatDecibels (float value);
/** "×1.00" (U+00D7, two decimals). */
juce::String formatFactor (float value);
/** Nearest integer (halves to even) and " %". */
juce::String formatPercent (float value);
/** "Off" below 20 Hz, else the nearest integer (halves to even) and " Hz". */
juce::String formatFrequency (float value);
/** One decimal and " ms". */
juce::String formatMilliseconds (float value);

/** The number in a value text, including the plug-in's own texts: a U+2212 minus and a leading
    "×" are read as a minus and nothing. */
float valueFromText (const juce::String& text);

using ValueText = std::function<juce::String (float value, int maximumLength)>;

/** A float parameter (version hint 1, no unit label) with its value text. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue, ValueText text,
                                                               bool automatable);

/** Every on/off parameter is made here (version hint 1). */
std::unique_ptr<juce::AudioParameterBool>
makeBoolParameter (const juce::String& id, const juce::String& name, bool defaultValue);

/** The eight parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace ovt
