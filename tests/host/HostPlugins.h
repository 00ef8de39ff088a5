#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace ov::hosttest
{
/** A host parameter set before processing: by normalised value, or through the plug-in's own
    text-to-value conversion when `text` is not empty. */
struct ParameterSetting
{
    juce::String id;
    float normalised = 0.0f;
    juce::String text;
};

/** A plug-in set-up a host reaches through the saved state (settings that are not parameters)
    and through parameters. */
struct Configuration
{
    juce::String name;
    juce::NamedValueSet stateProperties; // attributes set on the root of the plug-in's state XML
    std::vector<ParameterSetting> parameters;
    std::optional<juce::AudioProcessor::BusesLayout> layout; // else the plug-in's default
};

/** When the host hands over the configuration, relative to preparing. */
enum class LatencyOrder
{
    stateThenPrepare,     // a project being opened
    prepareThenState,     // a preset or project state loaded while playing
    preparedAt44100First, // the host changed its sample rate (release, prepare again)
};

struct LatencyCase
{
    juce::String name;
    double sampleRate = 48000.0;
    Configuration configuration;
    int expectedLatency = 0;
    bool offline = true; // offline, a plug-in may finish background work before it plays
    LatencyOrder order = LatencyOrder::stateThenPrepare;
};

struct BusExpectation
{
    juce::String name;
    juce::AudioChannelSet defaultLayout;
    bool enabledByDefault = true;
};

struct LayoutCase
{
    juce::String name;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted = false;
};

/** The plug-in's text-to-value conversion: `text` must give `normalised`. */
struct TextCase
{
    juce::String id;
    juce::String text;
    float normalised = 0.0f;
};

/** A saved project as a host holds it after the user loaded a preset: the plug-in's own default
    state with the parameter values that load left and the preset selection in its properties.
    Every later save of a restored instance must hold the same. */
struct PresetStateCase
{
    juce::String name;
    juce::NamedValueSet stateProperties; // root attributes of the plug-in's state XML
    std::vector<std::pair<juce::String, float>> values; // plain values by parameter id
};

/** Which root tags of a state the plug-in reads as its own. */
enum class StateRoot
{
    ownTag,          // its tree's type only
    ownTagInAnyCase, // its tree's type, compared without regard to case
    anyTag           // any well-formed state
};

/** One row per plug-in of the family: where its bundle is and what a host must find in it. */
struct PluginRow
{
    juce::String key;      // test name suffix
    juce::File moduleFile; // the shared object inside the bundle
    juce::File bundle;     // the .vst3 folder

    juce::String name, vendor, version, category, manufacturerCode, pluginCode;

    juce::File parameterTable; // committed expected parameter table
    juce::String bypassParameterId;
    StateRoot stateRoot = StateRoot::ownTag;
    std::vector<TextCase> textCases;

    std::vector<BusExpectation> inputBuses, outputBuses;
    std::vector<LayoutCase> layouts;

    std::vector<LatencyCase> latencyCases;

    /** Set-ups that process audio: bypass, non-finite input, block sizes, and what the audio
        thread does (heap calls, locks). */
    std::vector<Configuration> processing;

    std::vector<PresetStateCase> presetStates;

    /** Parameters the host automates before every block while the audio thread is watched. */
    std::vector<juce::String> automated;

    /** Parameters whose moves the plug-in answers by writing others on a timer tick of its own
        (its message thread runs beside the host's calls, so a reader waits for the tick). */
    std::vector<juce::String> followedOnATick;
    /** Parameters the plug-in writes itself on such a tick. */
    std::vector<juce::String> writtenOnATick;

    /** Size of the plug-in's own editor as a host opens it; empty: its editor is not opened. */
    juce::Point<int> editorSize;
    /** Where a click opens the editor's Help panel (the header's "?"), in the editor's
        coordinates. */
    juce::Point<int> helpButton;
};

/** Every plug-in whose bundle this build made. */
const std::vector<PluginRow>& pluginRows();

const PluginRow* findRow (const juce::String& key);

/** Every row, as a family sweep takes them. */
inline std::vector<const PluginRow*> familyRows()
{
    std::vector<const PluginRow*> rows;
    for (auto& row : pluginRows())
        rows.push_back (&row);
    return rows;
}

/** A sweep case's name: its plug-in's key. */
inline std::string rowKey (const ::testing::TestParamInfo<const PluginRow*>& info)
{
    return info.param->key.toStdString();
}
} // namespace ov::hosttest
