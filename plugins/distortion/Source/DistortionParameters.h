#pragma once

// The distortion's ten host parameters and the texts that show and read their values. This is
// the only place the parameter ids are spelled.

#include "DisplayState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace ovx
{

namespace ids
{
inline constexpr const char* mode = "mode";
inline constexpr const char* gain = "gain";
inline constexpr const char* tone = "tone";
inline constexpr const char* lowCut = "lowCut";
inline constexpr const char* mix = "mix";
inline constexpr const char* level = "level";
inline constexpr const char* quality = "quality";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* inputGain = "inputGain";
inline constexpr const char* outputGain = "outputGain";
} // namespace ids

/** Host order, which the preset manager and the undo history index by. */
inline constexpr std::array<const char*, 10> parameterIds = {
    ids::mode,  ids::gain,    ids::tone,   ids::lowCut,    ids::mix,
    ids::level, ids::quality, ids::bypass, ids::inputGain, ids::outputGain};

inline constexpr std::array<const char*, 4> modeNames = {"GREEN", "RED", "BLACK", "PINK"};
inline constexpr std::array<const char*, 3> qualityNames = {"STANDARD", "HIGH", "ULTRA"};

/** 100/3 as a float: 12 dB in GREEN. */
inline constexpr float defaultGainPercent = 100.0f / 3.0f;

//==============================================================================
/** The number a text starts with ("-6 dB", "+55", "18dB"; U+2212 and U+2013 read as minus);
    false when there is none or it is not finite. */
bool parseLeadingNumber (const juce::String& text, double& value);

/** The gain position (0 ... 100 %) at which a mode drives by `dB`. */
float gainPercentForDb (int mode, float dB);

/** "33 %": the whole percent, halves to even. */
juce::String gainText (float percent);

/** A percentage, or a drive in the current mode when the text holds "dB" (any case); the
    default gain when the text has no number. */
float parseGainText (const juce::String& text, const DisplayState& displayState);

/** "+3.5 dB", "\u22126.0 dB", "0.0 dB": one decimal, never a negative zero. */
juce::String signedDbText (float dB);

/** "STANDARD", "HIGH", "ULTRA" for 0 ... 2 (clamped). */
juce::String qualityName (int index);
/** 0, 1 or 2 from a name, "PREVIEW" or a whole number; Ultra for anything else. */
int parseQuality (const juce::String& text);

/** "48 kHz", "44.1 kHz". */
juce::String kHzText (double rateHz);

/** "0 to 36 dB": a mode's drive range. */
juce::String gainRangeText (int mode);
/** "12.0 dB": the drive a gain position gives in a mode. */
juce::String driveDbText (float percent, int mode);

/** Title, body and detail on three lines: the form of every hover text of the distortion. */
juce::String hoverText (const juce::String& title, const juce::String& body,
                        const juce::String& detail);

//==============================================================================
/** A float parameter with version hint 1; an empty function keeps the framework's own text. */
std::unique_ptr<juce::AudioParameterFloat>
makeFloatParameter (const char* id, const juce::String& name, juce::NormalisableRange<float> range,
                    float defaultValue, std::function<juce::String (float, int)> valueToText,
                    std::function<float (const juce::String&)> textToValue);

/** The ten parameters in host order. The gain's text reader keeps its own copy of displayState,
    which therefore lives as long as the parameter tree. */
juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout (std::shared_ptr<DisplayState> displayState);

} // namespace ovx
