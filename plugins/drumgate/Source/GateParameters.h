#pragma once

// The drum gate's host parameters: the only place their ids are spelled.

#include "dsp/GateEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace ovdg
{

namespace ids
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* hysteresis = "hysteresis";
inline constexpr const char* attack = "attack";
inline constexpr const char* hold = "hold";
inline constexpr const char* release = "release";
inline constexpr const char* range = "range";
inline constexpr const char* rangeInf = "rangeInf";
inline constexpr const char* ioGainDb = "ioGainDb";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** Every id in layout order. */
inline constexpr std::array<const char*, 9> parameterIds{
    ids::threshold, ids::hysteresis, ids::attack,   ids::hold,  ids::release,
    ids::range,     ids::rangeInf,   ids::ioGainDb, ids::bypass};

/** The nine parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A switch parameter counts as on from this raw value up. */
constexpr bool isOn (float rawValue) noexcept
{
    return rawValue >= 0.5f;
}

} // namespace ovdg
