#include "ov_presets/PresetManager.h"

namespace ov::presets
{

PresetManager::ApvtsParameterHost::ApvtsParameterHost (juce::AudioProcessor& processorToUse,
                                                       juce::AudioProcessorValueTreeState& treeToUse)
    : tree (&treeToUse)
{
    for (auto* p : processorToUse.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.push_back (withId->paramID.toStdString());
}

juce::RangedAudioParameter* PresetManager::ApvtsParameterHost::find (const std::string& id) const
{
    return tree->getParameter (juce::String::fromUTF8 (id.data(), static_cast<int> (id.size())));
}

float PresetManager::ApvtsParameterHost::getValue (const std::string&) const { return 0.0f; }
float PresetManager::ApvtsParameterHost::getDefaultValue (const std::string&) const { return 0.0f; }
void PresetManager::ApvtsParameterHost::setValue (const std::string&, float) {}

PresetManager::PresetManager (juce::AudioProcessor& processorToUse,
                              juce::AudioProcessorValueTreeState& treeToUse, Options options)
    : processor (processorToUse)
    , tree (treeToUse)
    , opts (std::move (options))
    , host (processorToUse, treeToUse)
    , fileSystem (opts.presetFolder)
    , presetLibrary (fileSystem, opts.pluginId, opts.factoryPresets, opts.filter)
{
}

PresetManager::~PresetManager() { cancelPendingUpdate(); }

void PresetManager::ensureScanned() {}
bool PresetManager::loadPreset (int) { return false; }
bool PresetManager::loadNextPreset() { return false; }
bool PresetManager::loadPreviousPreset() { return false; }
ovpreset::SaveResult PresetManager::savePresetAs (const juce::String&, ovpreset::NameError*)
{
    return ovpreset::SaveResult::writeFailed;
}
ovpreset::DeleteResult PresetManager::deletePreset (const juce::String&)
{
    return ovpreset::DeleteResult::notFound;
}
juce::String PresetManager::suggestedSaveName() const { return {}; }
bool PresetManager::isUserPreset (const juce::String&) const { return false; }
bool PresetManager::isFactoryName (const juce::String&) const { return false; }
bool PresetManager::isEdited() const { return false; }
void PresetManager::checkEdited() {}
juce::String PresetManager::getCurrentPresetName() const { return {}; }
void PresetManager::writeState (juce::ValueTree&) const {}
void PresetManager::readState (const juce::ValueTree&) {}
ovpreset::Preset PresetManager::capturePreset (const juce::String&) const { return {}; }
void PresetManager::handleAsyncUpdate() {}
void PresetManager::takeSnapshot() {}
bool PresetManager::differsFromSnapshot() const { return false; }
void PresetManager::publishName() {}
void PresetManager::cancelPendingRestore() {}
void PresetManager::restoreSelection (const juce::String&, bool, bool) {}
void PresetManager::setEdited (bool) {}
juce::String PresetManager::selectedOrPendingName() const { return {}; }

} // namespace ov::presets
