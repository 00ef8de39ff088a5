// The compressor's host state: the parameter tree in JUCE's binary XML with the processor's own
// root attributes, the embedded user presets and whatever root attributes this version does not
// know, carried through unchanged.

#include "PluginProcessor.h"
#include "StateMigration.h"

#include <ov_params/StateValues.h>
#include <ov_presets/HostStateXml.h>

namespace keys = ovc::statekeys;

void OrvaneCompressorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // A project reloaded later must not resume a learn it cannot finish.
    if (learner.getState() == ovc::LearnState::Capturing)
        ovc::setParamValue (state, ovc::ids::autoThreshold, 0.0);

    state.setProperty (keys::layout, ovc::kStateLayout, nullptr);
    state.setProperty (keys::quality, quality.load(), nullptr);
    state.setProperty (keys::renderUltra, renderUltra.load() ? 1 : 0, nullptr);
    state.setProperty (keys::optoLearn, optoLearn.load() ? 1 : 0, nullptr);

    juce::ValueTree userPresets (keys::userPresets);
    {
        const juce::ScopedLock sl (stateLock);
        for (auto& property : unknownStateProperties)
            state.setProperty (property.name, property.value, nullptr);
        for (auto& preset : embeddedUserPresets)
        {
            auto copy = preset.tree.createCopy();
            copy.setProperty (keys::presetName, preset.name, nullptr);
            userPresets.appendChild (copy, nullptr);
        }
    }
    state.appendChild (userPresets, nullptr);

    const auto [presetId, edited] = getCurrentPreset();
    state.setProperty (keys::preset, presetId, nullptr);
    state.setProperty (keys::presetDirty, edited ? 1 : 0, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaneCompressorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Any complete state: the compressor does not check the root's name. The tree keeps the
    // compressor's own type (spelled here: the tree itself may be being replaced on another
    // host thread).
    const auto xml = ov::presets::readHostStateXml (data, sizeInBytes, ovc::statekeys::root,
                                                    ov::presets::RootTag::unchecked);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return;

    const auto userPresets = tree.getChildWithName (keys::userPresets);
    if (userPresets.isValid())
        tree.removeChild (userPresets, nullptr);

    setCurrentPreset (tree.getProperty (keys::preset).toString(),
                      static_cast<int> (tree.getProperty (keys::presetDirty, 0)) != 0);
    quality = juce::jlimit (0, 2, static_cast<int> (tree.getProperty (keys::quality, 0)));
    renderUltra = static_cast<int> (tree.getProperty (keys::renderUltra, 0)) != 0;
    optoLearn = static_cast<int> (tree.getProperty (keys::optoLearn, 1)) != 0;

    auto unknown = ovc::captureUnknownProperties (tree);
    {
        const juce::ScopedLock sl (stateLock);
        unknownStateProperties = std::move (unknown);
    }

    ovc::migrateState (tree);
    ovc::completeParameterValues (tree, *this);
    ov::params::sanitiseStateValues (tree, parameters);
    {
        auto update = beginSettingsUpdate();
        parameters.replaceState (tree);
        publishSettings (update);
    }

    std::vector<EmbeddedPreset> presets;
    for (int i = 0; i < userPresets.getNumChildren(); ++i)
    {
        auto child = userPresets.getChild (i);
        const auto name = child.hasProperty (keys::presetName)
                              ? child.getProperty (keys::presetName).toString()
                              : "User " + juce::String (i + 1);
        child.removeProperty (keys::presetName, nullptr);
        presets.push_back ({name, child});
    }
    const juce::ScopedLock sl (stateLock);
    embeddedUserPresets = std::move (presets);
}
