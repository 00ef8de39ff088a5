#pragma once

// What makes up a preset's identity: the editor compares the current values of these parameters
// with a snapshot taken when a preset was loaded or saved to show the edited marker.

#include "ParameterIds.h"

#include <array>
#include <cstdint>

namespace ovc
{
/** Normalised values (0..1) of `trackedPresetIds` in order; the first `count` are used. */
struct PresetSnapshot
{
    float values[32] = {};
    std::int32_t count = 0;
    std::int32_t changeCounter = 0; // the processor's counter the snapshot belongs to
};

/** Input and output gain, bypass, Auto Threshold and the legacy "character" and "opto" are not
    part of a preset's identity. */
inline constexpr std::array<const char*, 24> trackedPresetIds{
    ids::charMode,   ids::colour,   ids::instrument, ids::drumSub,   ids::threshold,
    ids::ratio,      ids::attack,   ids::release,    ids::knee,      ids::makeup,
    ids::mix,        ids::hpfOn,    ids::hpfHz,      ids::autoTC,    ids::vcaAttack,
    ids::vcaRelease, ids::vcaAuto,  ids::vcaRatio,   ids::fetAttack, ids::fetRelease,
    ids::fetRatio,   ids::vmAttack, ids::vmRecovery, ids::vmMode};
} // namespace ovc
