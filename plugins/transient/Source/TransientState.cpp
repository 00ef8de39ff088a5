// The transient shaper's host state, preset configuration and undo target.

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>
#include <ov_presets/JucePresetFileSystem.h>

namespace ovt
{

ov::presets::PresetManager::Options TransientProcessor::makePresetOptions()
{
    ov::presets::PresetManager::Options o;
    o.pluginId = pluginId;
    // No application-data folder means no preset folder, never one relative to the host's
    // working directory.
    o.presetFolder = ov::presets::userPresetFolder ("Orvane", "Transient Shaper");
    o.factoryPresets = factoryPresets();
    o.filter.excludedIds = {ids::bypass};
    o.stateVersion = presetStateVersion;
    o.presetNameProperty = "ovPresetName";
    o.presetEditedProperty = "ovPresetEdited";
    return o;
}

//==============================================================================
void TransientProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    presetManager.writeState (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TransientProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The root tag is compared without regard to case, as JUCE's hasTagName compares it.
    auto xml =
        ov::presets::readHostStateXml (data, sizeInBytes, parameters.state.getType().toString(),
                                       ov::presets::RootTag::ignoringCase);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return;

    ov::params::sanitiseStateValues (tree, parameters);
    parameters.replaceState (tree);
    presetManager.readState (tree);
    // Steps recorded before belong to another session.
    undoHistory.requestReset();
}

//==============================================================================
juce::ValueTree TransientProcessor::UndoState::captureState()
{
    juce::ValueTree state ("UNDO");
    presetManager->writeState (state);
    return state;
}

void TransientProcessor::UndoState::restoreState (const juce::ValueTree& state,
                                                  const std::function<void()>& applyParameterValues)
{
    applyParameterValues();
    // After the values, so the preset display follows undo and redo.
    presetManager->readState (state);
}

void TransientProcessor::handleLoadTransaction (bool beginning)
{
    // A whole preset load, its parameter changes and its name, is one undo step.
    if (beginning)
        loadTransactionToken = undoHistory.beginExternalTransaction();
    else
        undoHistory.endExternalTransaction (loadTransactionToken);
}

} // namespace ovt
