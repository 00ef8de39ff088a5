#include "ovpreset/PresetLibrary.h"

#include "ovpreset/LegacyImport.h"
#include "ovpreset/PresetFormat.h"

namespace ovpreset
{

PresetLibrary::PresetLibrary (FileSystem& fs, std::string pluginIdToUse,
                              std::vector<Preset> factoryPresets, ParameterFilter filterToUse)
    : fileSystem (&fs)
    , id (std::move (pluginIdToUse))
    , factory (std::move (factoryPresets))
    , parameterFilter (std::move (filterToUse))
{
    for (auto& p : factory)
    {
        p.factory = true;
        p.plugin = id;
    }
    factoryFileMissing.assign (factory.size(), false);
}

void PresetLibrary::rescan() {}
void PresetLibrary::syncFactoryPresetFiles() {}
int PresetLibrary::indexOf (const std::string&) const { return -1; }
bool PresetLibrary::isFactoryName (const std::string&) const { return false; }

std::vector<std::string> PresetLibrary::factoryPresetNames() const
{
    std::vector<std::string> names;
    for (const auto& p : factory)
        names.push_back (p.name);
    return names;
}

bool PresetLibrary::select (int) { return false; }
void PresetLibrary::clearSelection()
{
    current = -1;
    currentPresetName.clear();
}

SaveResult PresetLibrary::writePreset (const std::string&, Preset) { return SaveResult::writeFailed; }
SaveResult PresetLibrary::saveAs (const std::string&, Preset, NameError*) { return SaveResult::writeFailed; }
SaveResult PresetLibrary::saveNew (const std::string&, Preset, NameError*) { return SaveResult::writeFailed; }
SaveResult PresetLibrary::overwrite (const std::string&, Preset) { return SaveResult::writeFailed; }
DeleteResult PresetLibrary::remove (const std::string&) { return DeleteResult::notFound; }
std::string PresetLibrary::suggestSaveName (const std::string&, bool) const { return "Preset (1)"; }

bool PresetLibrary::keepEditedCopy (const Preset&) { return false; }
bool PresetLibrary::makeRoomForFactoryFile (const std::string&, const std::string&, const Preset&) { return false; }
bool PresetLibrary::writeFactoryFile (const Preset&, const std::string&, const std::string&) { return false; }
bool PresetLibrary::fileExists (const std::string&) const { return false; }

} // namespace ovpreset
