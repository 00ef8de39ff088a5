/*
 * Supplies the id strings and one ordered list of them. The processor turns an id into its list
 * position at compile time by comparing text, and fills its raw-value pointers in that same order,
 * so reordering the list moves both together.
 */
#pragma once

// The compressor's host parameter ids: its persistent vocabulary (host state, preset files,
// automation). The only place they are spelled.

#include <array>

namespace ovc::ids
{
// Legacy switch: a move of it, or of opto, is written on to charMode by the processor's timer.
inline constexpr const char* character = "character";
inline constexpr const char* instrument = "instrument";
// Read only while instrument truncates to 2: then 4 gives legacy source 3, anything else 2.
inline constexpr const char* drumSub = "drumSub";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* ratio = "ratio";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* knee = "knee";
inline constexpr const char* makeup = "makeup";
inline constexpr const char* mix = "mix";
inline constexpr const char* hpfOn = "hpfOn";
inline constexpr const char* hpfHz = "hpfHz";
inline constexpr const char* inputGain = "inputGain";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* autoTC = "autoTC";
// At 0.5 or above it outranks character when the legacy pair is mapped.
inline constexpr const char* opto = "opto";
// The processor itself sets this back to 0 after applying a learned threshold.
inline constexpr const char* autoThreshold = "autoThreshold";
inline constexpr const char* bypass = "bypass";
// Rounded, then clamped to 0..4, so 3.6 selects 4.
inline constexpr const char* charMode = "charMode";
inline constexpr const char* colour = "colour";
inline constexpr const char* vcaAttack = "vcaAttack";
inline constexpr const char* vcaRelease = "vcaRelease";
inline constexpr const char* vcaAuto = "vcaAuto";
inline constexpr const char* vcaRatio = "vcaRatio";
inline constexpr const char* fetAttack = "fetAttack";
inline constexpr const char* fetRelease = "fetRelease";
inline constexpr const char* fetRatio = "fetRatio";
inline constexpr const char* vmAttack = "vmAttack";
inline constexpr const char* vmRecovery = "vmRecovery";
inline constexpr const char* vmMode = "vmMode";

/** All thirty, in host order (the layout's order and the processor's raw-value order). */
inline constexpr std::array<const char*, 30> all{
    character,     instrument, drumSub,  threshold, ratio,      attack,     release, knee,
    makeup,        mix,        hpfOn,    hpfHz,     inputGain,  outputGain, autoTC,  opto,
    autoThreshold, bypass,     charMode, colour,    vcaAttack,  vcaRelease, vcaAuto, vcaRatio,
    fetAttack,     fetRelease, fetRatio, vmAttack,  vmRecovery, vmMode};
} // namespace ovc::ids
