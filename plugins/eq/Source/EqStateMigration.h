#pragma once

// Host-state format of the equaliser and the rules that bring older states up to date.
// Pure functions on the state's XML and the parameter tree; the processor's state functions
// call them.

#include <juce_audio_processors/juce_audio_processors.h>

namespace oveq
{

/** State format written by this version. States without a version count as version 1. */
constexpr int currentStateVersion = 4;

namespace stateKeys
{
    inline const juce::Identifier version { "oveqStateVersion" };
    inline const juce::Identifier presetName { "oveqPresetName" };
    inline const juce::Identifier presetEdited { "oveqPresetEdited" };
    inline const juce::Identifier bandAlloc { "oveqBandAlloc" };
    inline const juce::Identifier phase { "oveqPhase" };
    inline const juce::Identifier quality { "oveqQuality" };
} // namespace stateKeys

/** Index into the older slope list (6, 12, 24, 48 dB/oct) -> index into the current list. */
int migrateOldSlopeIndex (double oldIndex);

/** Rewrites the band slopes of a state older than version 4 in place; later versions untouched. */
void migrateStateSlopes (juce::XmlElement& root, int stateVersion);

/** The state's version attribute, 1 when absent. */
int readStateVersion (const juce::XmlElement& root);

/** The stored band mask (low 8 bits), or -1 when the state holds none. */
int readStoredBandAlloc (const juce::XmlElement& root);

/** Sets every ranged parameter that no direct child of the root names to its default. */
void resetParametersMissingFrom (const juce::XmlElement& root, juce::AudioProcessor& processor);

/** Bands switched on, or (current >= 0 ? current : bands whose settings differ from the defaults). */
int computeBandAllocMask (const juce::AudioProcessorValueTreeState& tree, int current);

/** Clamps both to 0..2 (a negative phase gives Minimum), then applies the effective-phase rule. */
void sanitisePhaseAndQuality (int& phase, int& quality);

} // namespace oveq
