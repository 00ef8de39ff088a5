// The saturator's host state, preset configuration and Studio/Live mode.

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>
#include <ov_presets/JucePresetFileSystem.h>

namespace
{
namespace keys
{
const juce::Identifier coreVersion{"coreVersion"};
const juce::Identifier liveMode{"liveMode"};
const juce::Identifier param{"PARAM"};
const juce::Identifier id{"id"};
const juce::Identifier value{"value"};
} // namespace keys

// Goes into both the host state and the preset options, so one number versions the two.
constexpr int stateVersion = 13;

// Gives every parameter the restored tree does not name a PARAM with its default, so that the
// restore itself sets it: the tree keeps a missing parameter's current value otherwise.
void addMissingDefaults (juce::ValueTree& tree, juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Parameters without a range have no ID or plain value to store, and those the tree
        // already names keep their restored value.
        if (ranged == nullptr ||
            tree.getChildWithProperty (keys::id, ranged->getParameterID()).isValid())
            continue;
        juce::ValueTree child (keys::param);
        child.setProperty (keys::id, ranged->getParameterID(), nullptr);
        // The tree holds plain values while getDefaultValue() is normalised: Mix's default of 1.0
        // has to be stored as 100.
        child.setProperty (keys::value, ranged->convertFrom0to1 (ranged->getDefaultValue()),
                           nullptr);
        tree.appendChild (child, nullptr);
    }
}
} // namespace

ov::presets::PresetManager::Options OrvaneSaturatorProcessor::makePresetOptions()
{
    ov::presets::PresetManager::Options o;
    o.pluginId = "Saturator";
    o.presetFolder = ov::presets::userPresetFolder ("Orvane Audio", "Saturator");
    o.factoryPresets = ovsat::makeFactoryPresets();
    o.filter.excludedIds = {ovsat::ids::inputGain, ovsat::ids::outputGain, ovsat::ids::bypass};
    o.stateVersion = stateVersion;
    o.presetNameProperty = "ovPresetName";
    o.presetEditedProperty = "ovPresetEdited";
    return o;
}

//==============================================================================
void OrvaneSaturatorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Works on a copy, so the properties added below never enter the live parameter tree.
    auto state = parameters.copyState();
    state.setProperty (keys::coreVersion, stateVersion, nullptr);
    // The live mode is no parameter, so the tree would not carry it by itself.
    state.setProperty (keys::liveMode, liveMode.load() ? 1 : 0, nullptr);
    presetManager.writeState (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaneSaturatorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml =
        ov::presets::readHostStateXml (data, sizeInBytes, parameters.state.getType().toString());
    // Data that cannot be read leaves parameters, mode and preset information as they were.
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return;

    // Defaults go in before the values are sanitised, and both happen before replaceState, so the
    // parameters only ever receive the completed tree.
    addMissingDefaults (tree, *this);
    ov::params::sanitiseStateValues (tree, parameters);
    parameters.replaceState (tree);

    // A state without the attribute restores Studio.
    const bool live = xml->getIntAttribute (keys::liveMode, 0) != 0;
    // The exchange stores the mode and tells in one step whether it changed; an unchanged mode, or
    // one set before preparation, reports nothing.
    if (liveMode.exchange (live) != live && prepared.load())
        reportLatency();

    presetManager.readState (tree);
}

//==============================================================================
void OrvaneSaturatorProcessor::setLiveMode (bool live)
{
    if (liveMode.exchange (live) != live && prepared.load())
        reportLatency();
}

void OrvaneSaturatorProcessor::reportLatency()
{
    // A restore may come on any thread; the host hears of the latency on the message thread.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // Leads back here through handleAsyncUpdate. Repeated triggers may merge into one
        // callback, which loses nothing because the mode is read only when reporting.
        triggerAsyncUpdate();
        return;
    }
    // This report uses the current mode, so one still queued would only repeat it.
    cancelPendingUpdate();
    const int latency = latencyFor (liveMode.load());
    setLatencySamples (latency);
    reportedLatency.store (latency);
}

void OrvaneSaturatorProcessor::handleAsyncUpdate()
{
    // Checked again because the prepared state may have changed between the trigger and this
    // callback.
    if (prepared.load())
        reportLatency();
}
