#pragma once

// One plug-in's list of presets: the built-in factory presets and the user preset files of its
// folder. Message thread only; no locks.

#include "ovpreset/Preset.h"
#include "ovpreset/PresetNames.h"

#include <string>
#include <vector>

namespace ovpreset
{

enum class SaveResult : int
{
    saved = 0,
    invalidName = 1,
    factoryName = 2,
    alreadyExists = 3,
    notFound = 4,
    factoryReadOnly = 5,
    writeFailed = 6,
    recycleFailed = 7
};

enum class DeleteResult : int
{
    deleted = 0,
    notFound = 1,
    factoryPreset = 2,
    removeFailed = 3
};

struct SkippedFile
{
    std::string fileName;
    std::string reason;
};

class PresetLibrary
{
public:
    PresetLibrary (FileSystem& fileSystem, std::string pluginId, std::vector<Preset> factoryPresets,
                   ParameterFilter filter);

    void rescan();
    void syncFactoryPresetFiles();

    int indexOf (const std::string& name) const;
    bool isFactoryName (const std::string& name) const;
    std::vector<std::string> factoryPresetNames() const;

    bool select (int index);
    void clearSelection();

    SaveResult writePreset (const std::string& name, Preset preset);
    SaveResult saveAs (const std::string& name, Preset preset, NameError* nameError);
    SaveResult saveNew (const std::string& name, Preset preset, NameError* nameError);
    SaveResult overwrite (const std::string& name, Preset preset);
    DeleteResult remove (const std::string& name);

    std::string suggestSaveName (const std::string& currentName, bool currentIsFactory) const;

    // Read access for the preset box and the manager.
    /** The merged list: factory presets in built-in order, then user presets in name order. */
    const std::vector<Preset>& presets() const { return list; }
    /** Files of the last scan that are not listed, with the reason. */
    const std::vector<SkippedFile>& skippedFiles() const { return skipped; }
    /** Index into presets(), or -1 when nothing is selected. */
    int currentIndex() const { return current; }
    /** The selected preset's name, empty when nothing is selected. */
    const std::string& currentName() const { return currentPresetName; }

    const std::string& pluginId() const { return id; }
    const ParameterFilter& filter() const { return parameterFilter; }

private:
    bool keepEditedCopy (const Preset& changed);
    bool makeRoomForFactoryFile (const std::string& fileName, const std::string& text,
                                 const Preset& factoryPreset);
    bool writeFactoryFile (const Preset& factoryPreset, const std::string& fileName,
                           const std::string& fingerprint);
    bool fileExists (const std::string& fileName) const;

    FileSystem* fileSystem;
    std::string id;
    std::vector<Preset> factory;
    ParameterFilter parameterFilter;
    std::vector<Preset> list;
    std::vector<Preset> scratchFactoryFiles;
    std::vector<SkippedFile> skipped;
    int current = -1;
    std::string currentPresetName;
    // Built-in presets whose file the last sync could not put in place; listed from the record.
    std::vector<bool> factoryFileMissing;
};

} // namespace ovpreset
