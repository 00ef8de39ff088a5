#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EqSettings.h"

namespace oveq
{

// Field indices of the band-parameter id table.
enum BandField
{
    kFieldOn = 0,
    kFieldType,
    kFieldFreq,
    kFieldGain,
    kFieldQ,
    kFieldSlope,
    kFieldDyn,
    kFieldThresh,
    kFieldRange,
    kFieldAttack,
    kFieldRelease,
    kNumBandFields
};

constexpr int kNumBands = 8;
constexpr int kNumParameters = 113;

/** The only place band-parameter ids are spelled: rows are bands 1..8, columns the fields. */
extern const char* const kBandParamIds[kNumBands][kNumBandFields];
/** Sidechain (key source) ids "b1Key" .. "b8Key". */
extern const char* const kBandKeyIds[kNumBands];

/** Id for band 1..8 and field 0..10; an empty string for anything else. Never null. */
const char* bandParamId (int band, int field) noexcept;
/** Key-source id for band 1..8; an empty string for anything else. Never null. */
const char* bandKeyParamId (int band) noexcept;

// Ids of the parameters outside the band table.
namespace ids
{
inline constexpr const char* kpEnabled = "kpEnabled";
inline constexpr const char* kpFreqHz = "kpFreqHz";
inline constexpr const char* kpQ = "kpQ";
inline constexpr const char* kpDepthDb = "kpDepthDb";
inline constexpr const char* kpThresholdDb = "kpThresholdDb";
inline constexpr const char* kpAttackMs = "kpAttackMs";
inline constexpr const char* kpRecoveryMs = "kpRecoveryMs";
inline constexpr const char* kpKneeDb = "kpKneeDb";
inline constexpr const char* kpBypass = "kpBypass";
inline constexpr const char* kpAudition = "kpAudition";
inline constexpr const char* inGainDb = "inGainDb";
inline constexpr const char* outGainDb = "outGainDb";
inline constexpr const char* eqBypass = "eqBypass";
inline constexpr const char* eqCharacter = "eqCharacter";
inline constexpr const char* kpKey = "kpKey";
inline constexpr const char* scHpfOn = "scHpfOn";
inline constexpr const char* scHpfHz = "scHpfHz";
} // namespace ids

/** Choice lists, index = stored choice value. */
const juce::StringArray& bandTypeChoices();
const juce::StringArray& slopeChoices();
const juce::StringArray& characterChoices();
const juce::StringArray& keySourceChoices();
const juce::StringArray& auditionChoices();

/** Slope list entry (index clamped to 0..7) in dB per octave. */
int slopeForIndex (int index) noexcept;

/** The 113 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Snapshot readers: atomic raw values only, any thread, no allocation. */
BandParams readBandParams (const juce::AudioProcessorValueTreeState& tree, int band);
KickPocketParams readKickPocketParams (const juce::AudioProcessorValueTreeState& tree);
EqSettings readEqSettings (const juce::AudioProcessorValueTreeState& tree);

/** Phase actually run for a stored phase and quality: Natural needs Standard or Premium, Linear
    needs Premium; an unmet request falls back to Natural above Live, else to Minimum. */
constexpr int effectivePhaseMode (int storedPhase, int quality) noexcept
{
    if (storedPhase == 0)
        return 0;
    if (storedPhase == 1 && quality == 2)
        return 1;
    if (storedPhase == 2 && (quality == 1 || quality == 2))
        return 2;
    return (quality == 1 || quality == 2) ? 2 : 0;
}

} // namespace oveq
