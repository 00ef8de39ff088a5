#pragma once

// What defines a character: its timing and static curve for a settings record, its colour
// profile, and the mapping of Modern's controls onto the other characters' controls. The engine,
// the learner, the state migration, the preset reader and the editor graphs all call these, so
// drawing and presets agree with the audio.

#include "CompressorSteps.h"
#include "CompressorTypes.h"

#include <array>
#include <cstddef>

namespace ovc
{
/** Index of the step nearest to value on a log scale: a later step wins only when closer by more
    than 1e-12, so ties keep the smaller step. 0 for a value not above 0 or not finite. */
int nearestStep (double value, const float* steps, int count) noexcept;

template <std::size_t N>
int nearestStep (double value, const std::array<float, N>& steps) noexcept
{
    return nearestStep (value, steps.data(), static_cast<int> (N));
}

/** Index limited to the table: below 0 gives 0, above the last gives the last. */
int clampStepIndex (int index, int count) noexcept;

/** x limited to lo..hi; lo when x is not finite. */
double limitOrLow (double x, double lo, double hi) noexcept;

/** Timing of a character (0..4; anything else counts as Modern) for the settings. */
CharacterTiming characterTiming (int character, const EngineSettings& settings) noexcept;

/** Colour profile of a character; Modern (and anything outside 1..4) is inactive. */
CharacterProfile characterProfile (int character) noexcept;

/** The VCA / Bus, FET and Tube controls that best match Modern's attack, release and ratio. */
CharacterValues deriveCharacterValues (double attackMs, double releaseMs, double ratio,
                                       bool autoTC) noexcept;
} // namespace ovc
