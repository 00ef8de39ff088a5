#include "ov_presets/JucePresetFileSystem.h"

namespace ov::presets
{

bool renameWithFilesystem (const juce::File& from, const juce::File& to)
{
    return from.moveFileTo (to);
}

bool moveFileToTrash (const juce::File& file)
{
    return file.moveToTrash();
}

juce::File userPresetFolder (const juce::String& companyFolder, const juce::String& pluginFolder)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (base.getFullPathName().isEmpty())
        return {};
    return base.getChildFile (companyFolder).getChildFile (pluginFolder).getChildFile ("Presets");
}

JucePresetFileSystem::JucePresetFileSystem (juce::File presetFolder)
    : renameFile (renameWithFilesystem)
    , folder (std::move (presetFolder))
    , moveToRecycleBin (moveFileToTrash)
{
}

std::vector<std::string> JucePresetFileSystem::listFiles() { return {}; }
bool JucePresetFileSystem::exists (const std::string&) { return false; }
bool JucePresetFileSystem::readFile (const std::string&, std::string&) { return false; }
bool JucePresetFileSystem::writeFileAtomically (const std::string&, const std::string&) { return false; }
bool JucePresetFileSystem::removeFile (const std::string&) { return false; }
bool JucePresetFileSystem::recycleOldVersion (const std::string&) { return false; }
void JucePresetFileSystem::deleteStaleTemporaryFiles() {}
juce::File JucePresetFileSystem::childFor (const std::string&) const { return {}; }
bool JucePresetFileSystem::hasFolder() const { return false; }

} // namespace ov::presets
