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

/** A parameter's raw value in the tree (null for a parameter the tree lacks). */
using RawValue = const std::atomic<float>*;

/** The raw values one band's reader takes. */
struct BandValues
{
    RawValue field[kNumBandFields]{};
    RawValue key = nullptr;
};

/** The raw values the KickPocket reader takes. */
struct KickPocketValues
{
    RawValue enabled = nullptr, freqHz = nullptr, q = nullptr, depthDb = nullptr,
             thresholdDb = nullptr, attackMs = nullptr, recoveryMs = nullptr, kneeDb = nullptr,
             bypass = nullptr, audition = nullptr, key = nullptr;
};

/** Every raw value the snapshot readers take, looked up by id once, so that reading a snapshot
    (on the audio thread) looks nothing up. */
struct ParameterValues
{
    explicit ParameterValues (const juce::AudioProcessorValueTreeState& tree);

    BandValues bands[kNumBands];
    KickPocketValues kickPocket;
    RawValue inGainDb, outGainDb, eqBypass, eqCharacter;
};

/** Snapshot readers: atomic raw values only, any thread, no allocation. Those on the tree look
    the values up by id first; the others read through values looked up before. */
BandParams readBandParams (const juce::AudioProcessorValueTreeState& tree, int band);
KickPocketParams readKickPocketParams (const juce::AudioProcessorValueTreeState& tree);
EqSettings readEqSettings (const juce::AudioProcessorValueTreeState& tree);
BandParams readBandParams (const BandValues& values) noexcept;
KickPocketParams readKickPocketParams (const KickPocketValues& values) noexcept;
EqSettings readEqSettings (const ParameterValues& values) noexcept;
/** The snapshot's gains, bypass and character. */
void readGlobals (const ParameterValues& values, EqSettings& settings) noexcept;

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
