/*
 * Keeps a list of presets in step with the files of one FileSystem, and saves, replaces and
 * deletes user presets there. syncFactoryPresetFiles puts the built-in presets on disk and notes
 * which could not be written; rescan reads those notes, so it should run after it. rescan rebuilds
 * the list from the files, factory presets first and user presets sorted behind them, and records
 * why files were skipped. Saving and deleting change files first and then rescan, so list
 * positions and references do not survive them, and the selection is carried over by name.
 */
#include "ovpreset/PresetLibrary.h"

#include "ovpreset/LegacyImport.h"
#include "ovpreset/PresetFormat.h"

#include <algorithm>

namespace ovpreset
{

namespace
{
const char* const currentFormatTag = "OVPRESET";

void stripTrailingSpacesAndFullStops (std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
}
} // namespace

// Takes over the built-in presets but touches no file, so the list stays empty until rescan. Only
// the address of fs is kept, so it must outlive the library.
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
    // One flag per built-in preset, at the same index as in factory.
    factoryFileMissing.assign (factory.size(), false);
}

bool PresetLibrary::fileExists (const std::string& fileName) const
{
    return fileSystem->exists (fileName);
}

//==============================================================================
void PresetLibrary::rescan()
{
    // A copy, because clearSelection empties the member before it is needed again below.
    const auto remembered = currentPresetName;
    list.clear();
    skipped.clear();
    scratchFactoryFiles.clear();
    std::vector<Preset> users;

    for (const auto& fileName : fileSystem->listFiles())
    {
        if (!hasPresetExtension (fileName))
            continue;

        std::string text;
        if (!fileSystem->readFile (fileName, text))
        {
            skipped.push_back ({fileName, "could not be read"});
            continue;
        }

        auto imported =
            importLegacyPreset (text, presetNameFromFileName (fileName), id, parameterFilter);
        // The legacy readers do not check the plugin id, so a preset of another plugin is caught
        // here.
        if (imported.ok && imported.preset.plugin != id)
        {
            imported.ok = false;
            imported.error = "belongs to " + imported.preset.plugin;
        }
        if (!imported.ok)
        {
            skipped.push_back ({fileName, imported.error});
            continue;
        }

        auto& p = imported.preset;
        const bool currentFormat = imported.formatTag == currentFormatTag;
        // In the current format the file name must follow from the stored name, because saving and
        // overwriting find files that way. Legacy files are exempt and may have any name.
        if (currentFormat && !presetNamesEqual (presetFileName (p.name), fileName))
        {
            skipped.push_back (
                {fileName, "filename does not match the stored name '" + p.name + "'"});
            continue;
        }

        p.fileName = fileName;
        // The name decides, not the file's own kind: a built-in name makes it a factory preset. A
        // current-format file that calls itself factory under an unknown name goes into neither
        // list.
        if (isFactoryName (p.name))
        {
            p.factory = true;
            scratchFactoryFiles.push_back (std::move (p));
        }
        else if (!(currentFormat && p.factory))
        {
            p.factory = false;
            users.push_back (std::move (p));
        }
    }

    // Factory presets keep the built-in order, whatever order the files were listed in. One with
    // neither a file nor a missing flag is not listed at all.
    for (std::size_t i = 0; i < factory.size(); ++i)
    {
        const auto& builtIn = factory[i];
        const auto found = std::find_if (scratchFactoryFiles.begin(), scratchFactoryFiles.end(),
                                         [&] (const Preset& p)
                                         { return presetNamesEqual (p.name, builtIn.name); });
        if (found != scratchFactoryFiles.end())
        {
            // The values come from the file, the category from the built-in preset.
            list.push_back (*found);
            list.back().category = builtIn.category;
        }
        else if (factoryFileMissing[i])
        {
            // Keep offering the built-in preset when its file could not be put in place.
            list.push_back (builtIn);
            // An empty file name marks an entry that has no file behind it.
            list.back().fileName.clear();
            skipped.push_back (
                {presetFileName (builtIn.name), "the factory preset file could not be written"});
        }
    }
    scratchFactoryFiles.clear();

    std::stable_sort (users.begin(), users.end(),
                      [] (const Preset& a, const Preset& b)
                      { return presetNameLess (a.name, b.name); });

    // Walks runs of equal names and lists one file from each. This relies on the sort having put
    // equal names next to each other.
    for (std::size_t start = 0; start < users.size();)
    {
        auto end = start + 1;
        while (end < users.size() && presetNamesEqual (users[end].name, users[start].name))
            ++end;

        // The file with the name that saving would use wins; without one, the first in listing
        // order does. The rest of the run is reported as skipped.
        auto kept = start;
        for (auto i = start; i < end; ++i)
        {
            if (presetNamesEqual (users[i].fileName, presetFileName (users[i].name)))
            {
                kept = i;
                break;
            }
        }

        list.push_back (users[kept]);
        for (auto i = start; i < end; ++i)
            if (i != kept)
                skipped.push_back ({users[i].fileName, "another file already holds the preset '" +
                                                           users[i].name + "'"});
        start = end;
    }

    // Indices may have shifted, so the old selection is looked up by name. If it is gone, select
    // refuses -1 and nothing stays selected.
    clearSelection();
    if (!remembered.empty())
        select (indexOf (remembered));
}

//==============================================================================
bool PresetLibrary::writeFactoryFile (const Preset& builtIn, const std::string& fileName,
                                      const std::string& fingerprint)
{
    auto copy = builtIn;
    copy.factory = true;
    copy.plugin = id;
    copy.format = 1;
    // The stored fingerprint records what was shipped, so a later sync can tell an edited file
    // from an untouched older one.
    copy.shipped = fingerprint;
    return fileSystem->writeFileAtomically (fileName,
                                            serialisePreset (copy, parameterFilter.excludedIds));
}

// Brings each factory file up to the built-in version without losing edits. replace becomes true
// only once the old file is absent, untouched, copied or recycled.
void PresetLibrary::syncFactoryPresetFiles()
{
    const auto& excluded = parameterFilter.excludedIds;

    for (std::size_t i = 0; i < factory.size(); ++i)
    {
        const auto& builtIn = factory[i];
        const auto fileName = presetFileName (builtIn.name);
        const auto builtInPrint = presetFingerprint (builtIn, excluded);
        bool replace = false;

        std::string text;
        if (!fileExists (fileName))
        {
            replace = true;
        }
        else if (!fileSystem->readFile (fileName, text))
        {
            // An unreadable file cannot be checked for edits, so it is moved away, and it is
            // overwritten only if that worked.
            replace = fileSystem->recycleOldVersion (fileName);
        }
        else
        {
            const auto parsed = parsePreset (text, id, parameterFilter);
            if (parsed.ok && presetNamesEqual (parsed.preset.name, builtIn.name))
            {
                const auto& shipped = parsed.preset.shipped;
                const auto content = presetFingerprint (parsed.preset, excluded);

                if (shipped == builtInPrint && content == builtInPrint)
                {
                    factoryFileMissing[i] = false;
                    continue; // up to date
                }

                // Content that still matches its shipped fingerprint was not edited: with shipped
                // A, content A and built-in B it is simply an older version. Without a stored
                // fingerprint, only content equal to the built-in counts as untouched.
                const bool untouched =
                    shipped.empty() ? content == builtInPrint : content == shipped;
                // An edited file is replaced only after its copy is kept; if that fails, it stays
                // as it is.
                replace = untouched || keepEditedCopy (parsed.preset);
            }
            else
            {
                replace = makeRoomForFactoryFile (fileName, text, builtIn);
            }
        }

        // Set when the built-in version did not reach the disk. rescan uses the flag only if it
        // finds no file of that name.
        factoryFileMissing[i] = !(replace && writeFactoryFile (builtIn, fileName, builtInPrint));
    }
}

// Saves an edited factory preset as a user preset under a derived name. True means the edit is on
// disk, so the caller may overwrite the original.
bool PresetLibrary::keepEditedCopy (const Preset& changed)
{
    const auto fingerprint = presetFingerprint (changed, parameterFilter.excludedIds);
    const auto factoryNames = factoryPresetNames();
    std::string freeCandidate;

    // The loop does not stop at the first free name: an identical copy may sit under a later
    // number, and finding it avoids adding another on each sync.
    for (int n = 1; n <= 99; ++n)
    {
        const auto candidate = editedCopyName (changed.name, n);
        if (validatePresetName (candidate, factoryNames) != NameError::accepted)
            continue;

        const auto candidateFile = presetFileName (candidate);
        if (fileExists (candidateFile))
        {
            std::string text;
            if (!fileSystem->readFile (candidateFile, text))
                continue;
            const auto parsed = parsePreset (text, id, parameterFilter);
            // Counts as the same copy only if rescan would list it as a user preset and its
            // content matches. The name is not part of the fingerprint, so it cannot get in the
            // way.
            if (parsed.ok && !parsed.preset.factory && !isFactoryName (parsed.preset.name) &&
                presetNamesEqual (presetFileName (parsed.preset.name), candidateFile) &&
                presetFingerprint (parsed.preset, parameterFilter.excludedIds) == fingerprint)
                return true; // an identical copy is already kept
        }
        else if (freeCandidate.empty())
        {
            freeCandidate = candidate;
        }
    }

    // All 99 candidates are taken or invalid; false makes the caller leave the factory file alone.
    if (freeCandidate.empty())
        return false;

    auto copy = changed;
    // Turns the copy into a plain user preset by dropping what ties it to the factory file.
    copy.name = freeCandidate;
    copy.factory = false;
    copy.category.clear();
    copy.fileName.clear();
    copy.shipped.clear();
    copy.plugin = id;
    copy.format = 1;
    return fileSystem->writeFileAtomically (presetFileName (freeCandidate),
                                            serialisePreset (copy, parameterFilter.excludedIds));
}

// Handles a file that holds a factory file name but is not that preset in the current format. True
// means it may be overwritten.
bool PresetLibrary::makeRoomForFactoryFile (const std::string& fileName, const std::string& text,
                                            const Preset& builtIn)
{
    const auto imported =
        importLegacyPreset (text, presetNameFromFileName (fileName), id, parameterFilter);
    // A legacy preset of this plugin belonging under this file name is worth keeping as a copy,
    // unless its content equals the built-in. Everything else is recycled.
    if (imported.ok && imported.formatTag != currentFormatTag && imported.preset.plugin == id &&
        presetNamesEqual (presetFileName (imported.preset.name), fileName))
    {
        if (presetFingerprint (imported.preset, parameterFilter.excludedIds) ==
            presetFingerprint (builtIn, parameterFilter.excludedIds))
            return true;
        return keepEditedCopy (imported.preset);
    }
    return fileSystem->recycleOldVersion (fileName);
}

//==============================================================================
int PresetLibrary::indexOf (const std::string& name) const
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (presetNamesEqual (list[i].name, name))
            return static_cast<int> (i);
    return -1;
}

// Compares file names as well, since two different names may lead to the same file and a user
// preset must not land on a factory one.
bool PresetLibrary::isFactoryName (const std::string& name) const
{
    const auto fileName = presetFileName (name);
    for (const auto& p : factory)
        if (presetNamesEqual (p.name, name) || presetNamesEqual (presetFileName (p.name), fileName))
            return true;
    return false;
}

std::vector<std::string> PresetLibrary::factoryPresetNames() const
{
    std::vector<std::string> names;
    names.reserve (factory.size());
    for (const auto& p : factory)
        names.push_back (p.name);
    return names;
}

// An index outside the list, such as the -1 from indexOf, leaves the selection unchanged.
bool PresetLibrary::select (int index)
{
    if (index < 0 || index >= static_cast<int> (list.size()))
        return false;
    current = index;
    currentPresetName = list[static_cast<std::size_t> (index)].name;
    return true;
}

void PresetLibrary::clearSelection()
{
    current = -1;
    currentPresetName.clear();
}

//==============================================================================
SaveResult PresetLibrary::writePreset (const std::string& name, Preset preset)
{
    // Shared last step of all saves. It replaces whatever has that file name, so callers must
    // validate the name and recycle the old file beforehand.
    preset.name = name;
    preset.plugin = id;
    preset.factory = false;
    preset.format = 1;

    if (!fileSystem->writeFileAtomically (presetFileName (name),
                                          serialisePreset (preset, parameterFilter.excludedIds)))
        return SaveResult::writeFailed;

    // The rescan rebuilds the list, so the new entry has to be found by name again.
    rescan();
    select (indexOf (name));
    return SaveResult::saved;
}

// Saves under the name, replacing a user preset that already has it. The old file is recycled
// first, and nameError receives the validation result, accepted included.
SaveResult PresetLibrary::saveAs (const std::string& name, Preset preset, NameError* nameError)
{
    const auto validation = validatePresetName (name, factoryPresetNames());
    if (nameError != nullptr)
        *nameError = validation;

    if (validation == NameError::factoryName || isFactoryName (name))
        return SaveResult::factoryName;
    if (validation != NameError::accepted)
        return SaveResult::invalidName;

    const auto listed = indexOf (name);
    // A file can exist without being listed, for example one that rescan skipped; it must be
    // recycled too, so both are checked.
    if (listed < 0 && !fileExists (presetFileName (name)))
        return writePreset (name, std::move (preset));

    const auto* entry = listed >= 0 ? &list[static_cast<std::size_t> (listed)] : nullptr;
    // Copied, because entry points into the list and writePreset rebuilds that. An existing preset
    // keeps its listed spelling.
    const auto nameToWrite = entry != nullptr ? entry->name : name;
    const auto newFile = presetFileName (nameToWrite);
    const auto oldFile = entry != nullptr && !entry->fileName.empty() ? entry->fileName : newFile;

    // Only a file that is still there can be recycled; one that vanished since the scan is
    // simply written anew.
    if (presetNamesEqual (oldFile, newFile))
    {
        if (fileExists (oldFile) && !fileSystem->recycleOldVersion (oldFile))
            return SaveResult::recycleFailed;
        return writePreset (nameToWrite, std::move (preset));
    }

    // The preset sits in a file with another name, so whatever holds the proper name is moved away
    // first.
    if (fileExists (newFile) && !fileSystem->recycleOldVersion (newFile))
        return SaveResult::recycleFailed;

    const auto written = writePreset (nameToWrite, std::move (preset));
    if (written != SaveResult::saved)
        return written;

    // The old file goes only after the new one is written, so a failed write does not lose the
    // preset. The second rescan is needed because the first still saw both files.
    fileSystem->removeFile (oldFile);
    rescan();
    select (indexOf (nameToWrite));
    return SaveResult::saved;
}

// Like saveAs, but never replaces: a listed preset or an unlisted file of that name both stop the
// save.
SaveResult PresetLibrary::saveNew (const std::string& name, Preset preset, NameError* nameError)
{
    const auto validation = validatePresetName (name, factoryPresetNames());
    if (nameError != nullptr)
        *nameError = validation;

    if (validation == NameError::factoryName)
        return SaveResult::factoryName;
    if (validation != NameError::accepted)
        return SaveResult::invalidName;
    if (fileExists (presetFileName (name)) || indexOf (name) >= 0)
        return SaveResult::alreadyExists;

    return writePreset (name, std::move (preset));
}

// Replaces an existing user preset, which may be a listed one or just a file on disk. Unlike
// saveAs, it writes the name as passed in.
SaveResult PresetLibrary::overwrite (const std::string& name, Preset preset)
{
    if (isFactoryName (name))
        return SaveResult::factoryReadOnly;
    if (validatePresetName (name, factoryPresetNames()) != NameError::accepted)
        return SaveResult::invalidName;

    const auto listed = indexOf (name);
    const auto newFile = presetFileName (name);
    if (listed < 0 && !fileExists (newFile))
        return SaveResult::notFound;

    const auto oldFile =
        listed >= 0 ? list[static_cast<std::size_t> (listed)].fileName : std::string();

    // The version about to be replaced goes to the recycle bin first, also when it is the
    // preset's own file, so no save destroys the old version.
    if (fileExists (newFile) && !fileSystem->recycleOldVersion (newFile))
        return SaveResult::recycleFailed;

    const auto written = writePreset (name, std::move (preset));
    // A preset loaded from a differently named file would now exist twice, so the old file is
    // removed once the new one is written.
    if (written == SaveResult::saved && !oldFile.empty() && !presetNamesEqual (oldFile, newFile))
    {
        fileSystem->removeFile (oldFile);
        rescan();
        select (indexOf (name));
    }
    return written;
}

DeleteResult PresetLibrary::remove (const std::string& name)
{
    if (isFactoryName (name))
        return DeleteResult::factoryPreset;

    const auto listed = indexOf (name);
    if (listed < 0)
        return DeleteResult::notFound;

    const auto& entry = list[static_cast<std::size_t> (listed)];
    // A copy, since entry refers into the list that rescan clears.
    const auto fileName = entry.fileName.empty() ? presetFileName (entry.name) : entry.fileName;
    if (!fileSystem->removeFile (fileName))
        return DeleteResult::removeFailed;

    // Read before the rescan, which drops the selection when its preset is gone.
    const auto selected = current;
    rescan();
    // Another preset was selected, and rescan has already restored it by name.
    if (selected != listed)
        return DeleteResult::deleted;

    if (list.empty())
        clearSelection();
    else
        select (std::min (listed, static_cast<int> (list.size()) - 1));
    return DeleteResult::deleted;
}

// A user preset keeps its own name. Empty and factory names get a numbered one that is valid and
// free both in the list and on disk.
std::string PresetLibrary::suggestSaveName (const std::string& currentName,
                                            bool currentIsFactory) const
{
    if (!currentName.empty() && !currentIsFactory && !isFactoryName (currentName))
        return currentName;

    auto base = sanitisePresetName (currentName);
    stripTrailingSpacesAndFullStops (base);
    // Leading spaces go as well, so " Kick. " ends up as "Kick".
    base.erase (0, base.find_first_not_of (' ') == std::string::npos
                       ? base.size()
                       : base.find_first_not_of (' '));
    if (base.empty())
        base = "Preset";

    const auto factoryNames = factoryPresetNames();
    for (int n = 1; n <= 9999; ++n)
    {
        const auto suffix = " (" + std::to_string (n) + ")";
        // The base is cut anew for each number, because the suffix grows from 4 bytes for " (1)"
        // to 7 for " (9999)" and the whole must stay within maxPresetNameBytes.
        const auto candidate = truncateUtf8 (base, maxPresetNameBytes - suffix.size()) + suffix;
        if (validatePresetName (candidate, factoryNames) == NameError::accepted &&
            indexOf (candidate) < 0 && !fileExists (presetFileName (candidate)))
            return candidate;
    }
    // With all numbers used up, the plain base is returned, without a check that it is free.
    return base;
}

} // namespace ovpreset
