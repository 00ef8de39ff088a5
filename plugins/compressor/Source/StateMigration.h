#pragma once

// The compressor's host state tree: parameter values in "PARAM" children (older layouts could
// also keep a value as a root attribute named after the parameter), the processor's own root
// attributes, and the migration of older layouts to the current one.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovc
{
/** Layout written by this version; states of layouts 0..3 are brought up to it. */
inline constexpr int kStateLayout = 4;

namespace statekeys
{
inline constexpr const char* root = "PARAMS";
inline const juce::Identifier layout{"ovcLayout"};
inline const juce::Identifier quality{"ovcQuality"};
inline const juce::Identifier renderUltra{"ovcRenderUltra"};
inline const juce::Identifier optoLearn{"ovcOptoLearn"};
inline const juce::Identifier preset{"ovcPreset"};
inline const juce::Identifier presetDirty{"ovcPresetDirty"};
inline const juce::Identifier userPresets{"USER_PRESETS"};
inline const juce::Identifier presetName{"presetName"};
inline const juce::Identifier param{"PARAM"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};
} // namespace statekeys

/** The first "PARAM" child whose "id" is id; invalid when there is none. */
juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id);

/** No such child, or it has no "value". */
bool isParamValueMissing (const juce::ValueTree& tree, const juce::String& id);

/** The child's "value", else the root attribute named id, else void. */
juce::var getParamValue (const juce::ValueTree& tree, const juce::String& id);

/** getParamValue as a number; fallback when it is void. */
float getParamFloat (const juce::ValueTree& tree, const juce::String& id, float fallback);

/** Sets the child's "value" (appending the child when missing) and drops a root attribute of
    that name. */
void setParamValue (juce::ValueTree& tree, const juce::String& id, double value);

/** Brings a state tree of any older layout to the current one; steps after the character split
    test what is present, so a state gets only what it lacks. */
void migrateState (juce::ValueTree& tree);

/** The root attributes that are neither the processor's own nor named like a parameter. */
juce::NamedValueSet captureUnknownProperties (const juce::ValueTree& tree);

/** Gives every parameter of the layout a "PARAM" value before the parameter tree takes the state
    over: a value kept as a root attribute moves into its child (the attribute goes), and a
    parameter with neither gets its default. */
void completeParameterValues (juce::ValueTree& tree, const juce::AudioProcessor& processor);
} // namespace ovc
