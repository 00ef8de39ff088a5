#pragma once

// The compressor's user presets: one OVCOMP_PRESET file per preset in one folder. The store keeps
// no list; every call reads the folder again, so files changed outside the plug-in show at once.
// Message thread only; names are UTF-8 byte strings; nothing here throws.

#include "presets/PresetValues.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovc
{
class PresetStore
{
public:
    /** Moves a file to the system's trash and says whether it went. */
    using RecycleBin = std::function<bool (const std::filesystem::path&)>;

    /** Creates the folder with its parents. A folder that is not an absolute path gives a store
        with no folder, whose writes fail with "The preset folder is not available": a preset is
        never written relative to the host's working directory. Without a recycle bin, removed
        and replaced presets go to the folder's "Trash". */
    PresetStore (std::filesystem::path folder, RecycleBin moveToRecycleBin);

    bool hasFolder() const noexcept { return !folder.empty(); }
    const std::filesystem::path& getFolder() const noexcept { return folder; }

    /** folder / (name + ".ovpreset"); empty without a folder. */
    std::filesystem::path pathFor (std::string_view name) const;

    /** Whether the file of the trimmed name exists (an error counts as no). */
    bool exists (std::string_view name) const;

    std::filesystem::path trashFolder() const;

    /** The names of the readable, valid ".ovpreset" files, sorted ignoring ASCII case. Entries
        that cannot be read are left out. */
    std::vector<std::string> listUserPresets() const;

    /** A new preset; fails when the name is not valid or taken. */
    bool create (std::string_view name, const PresetValues& values, std::string& error);

    /** Replaces an existing user preset; the old file goes to the trash first. */
    bool overwrite (std::string_view name, const PresetValues& values, std::string& error);

    /** Moves a user preset to the trash. */
    bool remove (std::string_view name, std::string& error);

    /** The recycle bin's answer, or without one a move into trashFolder() under a free name
        ("Name (1).ovpreset", ...); an earlier trashed file is never replaced. */
    bool moveToTrash (const std::filesystem::path& path);

    /** The name with illegal bytes replaced and " (n)" appended for the first n that gives a
        valid name no file has; the cleaned name when none is free. */
    std::string uniqueName (std::string_view name) const;

    /** What the save-as dialog proposes for the current preset id. */
    std::string suggestedName (std::string_view presetId) const;

    static constexpr const char* fileExtension = ".ovpreset";
    static constexpr const char* noFolderError = "The preset folder is not available";

private:
    bool moveToNumberedTrash (const std::filesystem::path& path);

    std::filesystem::path folder;
    RecycleBin moveToRecycleBin;
};

/** The whole file; false when it is not a regular file or cannot be read. */
bool readTextFile (const std::filesystem::path& path, std::string& text);

/** Writes path + ".tmp" and renames it over path. Errors: "Could not write the preset file",
    "Could not replace the preset file"; no temporary file is left behind. */
bool writeFileAtomically (const std::filesystem::path& path, const std::string& text,
                          std::string& error);

/** A path from UTF-8 bytes, and back: names keep their characters on every platform. */
std::filesystem::path pathFromUtf8 (std::string_view utf8);
std::string utf8FromPath (const std::filesystem::path& path);
} // namespace ovc
