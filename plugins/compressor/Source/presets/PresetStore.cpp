/*
 * Keeps user presets as files in one folder: it lists, creates, replaces and removes them and
 * finds free names. The writing calls check and trim a name before pathFor turns it into a path,
 * and the text itself comes from presetToXml. New text is first completed in a temporary file
 * beside its target, then a rename puts it in place, so a half-written preset never carries the
 * real name. Old files leave through the recycle bin callback or, without one, through the
 * numbered Trash folder. Failures come back as false with a message in error.
 */
#include "presets/PresetStore.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetNames.h"

#include <ov_platform/RecycleBin.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace ovc
{
namespace fs = std::filesystem;

namespace
{
constexpr std::size_t kMaxNameBytes = 64;
constexpr int kMaxNumbering = 9999;
constexpr const char* temporarySuffix = ".tmp";

fs::path withSuffix (fs::path path, const char* suffix)
{
    // Appends to the file name without a separator: "Kick.ovpreset" becomes "Kick.ovpreset.tmp",
    // whose extension also keeps it out of listUserPresets.
    path += suffix;
    return path;
}

void removeQuietly (const fs::path& path)
{
    // The error code only selects the overload that does not throw; its value is ignored because
    // callers are already reporting another failure.
    std::error_code ec;
    fs::remove (path, ec);
}

/** Writes the temporary file; one that was opened but not completely written is removed. */
bool writeTemporary (const fs::path& temporary, const std::string& text)
{
    std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false; // nothing of ours is there (it may be someone's folder)

    out.write (text.data(), static_cast<std::streamsize> (text.size()));
    // Buffered bytes may fail to reach the disk only at the flush or the close, for instance on a
    // full disk, so the stream is tested after both.
    out.flush();
    bool ok = out.good();
    out.close();
    ok = ok && !out.fail();
    if (!ok)
        removeQuietly (temporary);
    return ok;
}

bool renamed (const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // std::filesystem::rename replaces an existing file. Callers that must not lose one have to
    // test the target first.
    fs::rename (from, to, ec);
    return !ec;
}

/** Taken when anything is there, a dangling link included, or when the answer is unknown. */
bool isTaken (const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::symlink_status (path, ec);
    // A missing path may show up as this error code or as a status without one; both mean the name
    // is free.
    if (ec)
        return ec != std::errc::no_such_file_or_directory;
    return fs::exists (status);
}

/** How many bytes of s to keep at most n so no UTF-8 character is cut in two. */
std::size_t utf8Prefix (const std::string& s, std::size_t n)
{
    n = std::min (n, s.size());
    // Continuation bytes look like 10xxxxxx. While the first byte to be dropped is one, the cut
    // lies inside a character and moves back. For 61 C3 A9 and n = 2, byte 2 is A9, so n becomes
    // 1; byte 1 is C3, which starts a character, and only 61 is kept.
    while (n > 0 && n < s.size() && (static_cast<unsigned char> (s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

bool nameFails (PresetNameCheck check, std::string& error)
{
    // A factory name does not count as a failure here, because each caller handles it with a
    // message of its own.
    switch (check)
    {
        case kNameBlank:
            error = "Name is blank";
            return true;
        case kNameIllegal:
            error = "Name contains illegal characters";
            return true;
        case kNameFactory:
        case kNameValid:
            return false;
    }
    return false;
}

bool fail (std::string& error, std::string text)
{
    error = std::move (text);
    return false;
}

/** The system's bin as the texts name it ("trash", "Recycle Bin"). */
std::string binName()
{
    return ov::platform::recycleBinName().toStdString();
}
} // namespace

fs::path pathFromUtf8 (std::string_view utf8)
{
    // The char8_t string makes the path constructor read the bytes as UTF-8. A plain char string
    // would be read in the system's narrow encoding, which on Windows need not be UTF-8.
    return fs::path (std::u8string (utf8.begin(), utf8.end()));
}

std::string utf8FromPath (const fs::path& path)
{
    const auto u8 = path.u8string();
    return std::string (u8.begin(), u8.end());
}

bool readTextFile (const fs::path& path, std::string& text)
{
    // Only plain files: a FIFO or device of a preset's name would block the message thread.
    std::error_code ec;
    if (!fs::is_regular_file (path, ec) || ec)
        return false;

    std::ifstream in (path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::string content{std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    // Assigned only after a complete read, so the caller's text is unchanged on failure.
    text = std::move (content);
    return true;
}

bool writeFileAtomically (const fs::path& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    // The result is not tested: if the folder is still missing, opening the temporary file fails
    // and reports it.
    fs::create_directories (path.parent_path(), ec);

    // The temporary file sits in the target's own folder, so the rename does not have to cross
    // volumes.
    const auto temporary = withSuffix (path, temporarySuffix);
    if (!writeTemporary (temporary, text))
        return fail (error, "Could not write the preset file");

    if (!renamed (temporary, path))
    {
        removeQuietly (temporary);
        return fail (error, "Could not replace the preset file");
    }
    error.clear();
    return true;
}

//==============================================================================
PresetStore::PresetStore (fs::path folderToUse, RecycleBin recycleBin)
    : folder (std::move (folderToUse))
    , moveToRecycleBin (std::move (recycleBin))
{
    if (!folder.is_absolute())
        folder.clear();

    if (hasFolder())
    {
        std::error_code ec;
        fs::create_directories (folder, ec);
    }
}

fs::path PresetStore::pathFor (std::string_view name) const
{
    if (!hasFolder())
        return {};
    // The name is used as given, so callers trim it first. The extension is added as text, not
    // with replace_extension, so "Mix 1.5" becomes "Mix 1.5.ovpreset" and stem() later gives "Mix
    // 1.5" back.
    return folder / pathFromUtf8 (std::string (name) + fileExtension);
}

bool PresetStore::exists (std::string_view name) const
{
    if (!hasFolder())
        return false;
    std::error_code ec;
    return fs::exists (pathFor (trim (name)), ec) && !ec;
}

fs::path PresetStore::trashFolder() const
{
    return hasFolder() ? folder / "Trash" : fs::path();
}

std::vector<std::string> PresetStore::listUserPresets() const
{
    std::vector<std::string> names;
    if (!hasFolder())
        return names;

    // Error-code overloads throughout: a listing never throws into the host, and an entry whose
    // type cannot be read (a link loop, a vanished file) is only left out.
    std::error_code ec;
    // A folder that cannot be opened gives an empty list; an error further on ends the walk and
    // keeps the names found so far. Subfolders, Trash among them, are not entered.
    for (fs::directory_iterator it (folder, ec), end; !ec && it != end; it.increment (ec))
    {
        std::error_code typeError;
        if (!it->is_regular_file (typeError) || typeError)
            continue;

        const auto& path = it->path();
        // The comparison is exact, so "Kick.OVPRESET" is not listed.
        if (path.extension().native() != fs::path (fileExtension).native())
            continue;

        std::string text, error;
        PresetValues values;
        // Each file is parsed in full just to be listed. One that does not parse is left out, yet
        // exists() still reports its name as taken.
        if (!readTextFile (path, text) || !presetFromXml (text, values, error))
            continue;
        names.push_back (utf8FromPath (path.stem()));
    }

    // Names equal but for case (possible on a case-sensitive disk) keep a fixed order.
    std::sort (names.begin(), names.end(),
               [] (const std::string& a, const std::string& b)
               { return lessIgnoringCase (a, b) || (!lessIgnoringCase (b, a) && a < b); });
    return names;
}

bool PresetStore::create (std::string_view name, const PresetValues& values, std::string& error)
{
    const auto check = checkPresetName (name);
    if (nameFails (check, error))
        return false;
    if (check == kNameFactory)
        return fail (error, "That name is reserved for a factory preset");
    if (!hasFolder())
        return fail (error, noFolderError);

    const auto trimmed = trim (name);
    // This test is what protects an existing preset, since the rename inside writeFileAtomically
    // would replace it.
    if (exists (trimmed))
        return fail (error, "A preset with that name already exists");
    return writeFileAtomically (pathFor (trimmed), presetToXml (values), error);
}

bool PresetStore::overwrite (std::string_view name, const PresetValues& values, std::string& error)
{
    const auto check = checkPresetName (name);
    if (check == kNameFactory)
        return fail (error, "Factory presets can't be overwritten");
    if (nameFails (check, error))
        return false;
    if (!hasFolder())
        return fail (error, noFolderError);

    const auto trimmed = trim (name);
    if (!exists (trimmed))
        return fail (error, "No user preset with that name");

    // The new text is complete on disk before the old file leaves.
    const auto path = pathFor (trimmed);
    // The steps of writeFileAtomically are spelled out here because the old file has to go to the
    // trash between the write and the rename.
    const auto temporary = withSuffix (path, temporarySuffix);
    if (!writeTemporary (temporary, presetToXml (values)))
        return fail (error, "Could not write the preset file");

    if (!moveToTrash (path))
    {
        // The old preset is still in its place at this point, so dropping the new text restores
        // the state before the call.
        removeQuietly (temporary);
        return fail (error, "Could not move the old preset to the " + binName() +
                                "; nothing was changed");
    }
    if (!renamed (temporary, path))
        return fail (error,
                     "Could not write the preset file (the old one is in the " + binName() + ")");

    error.clear();
    return true;
}

bool PresetStore::remove (std::string_view name, std::string& error)
{
    // Tested separately because nameFails lets factory names pass.
    if (isFactoryPresetName (name))
        return fail (error, "Factory presets can't be deleted");
    if (nameFails (checkPresetName (name), error))
        return false;
    if (!hasFolder())
        return fail (error, noFolderError);

    const auto trimmed = trim (name);
    if (!exists (trimmed))
        return fail (error, "Preset file is missing");

    const auto path = pathFor (trimmed);
    if (moveToRecycleBin)
    {
        if (!moveToRecycleBin (path))
            return fail (error, "Could not move the preset to the " + binName());
    }
    else if (!moveToNumberedTrash (path))
    {
        return fail (error, "Could not move the preset to Trash");
    }

    error.clear();
    return true;
}

bool PresetStore::moveToTrash (const fs::path& path)
{
    if (moveToRecycleBin)
        return moveToRecycleBin (path);
    return moveToNumberedTrash (path);
}

bool PresetStore::moveToNumberedTrash (const fs::path& path)
{
    const auto trash = trashFolder();
    if (trash.empty())
        return false;

    std::error_code ec;
    fs::create_directories (trash, ec);

    auto target = trash / path.filename();
    // The plain name is tried first, then (1) up to (9999). With "Kick.ovpreset" and "Kick
    // (1).ovpreset" already in the trash, the file becomes "Kick (2).ovpreset". The test is needed
    // because renamed() would replace an earlier file.
    for (int n = 1; isTaken (target); ++n)
    {
        if (n > kMaxNumbering)
            return false; // every name is taken; an earlier trashed preset is never replaced
        auto numbered = path.stem();
        numbered += " (" + std::to_string (n) + ")";
        numbered += path.extension();
        target = trash / numbered;
    }
    return renamed (path, target);
}

std::string PresetStore::uniqueName (std::string_view name) const
{
    std::string s;
    for (char c : trim (name))
    {
        // Control characters are dropped, while illegal punctuation becomes "-": "Drum/Bus" gives
        // "Drum-Bus". The cast matters where char is signed, as UTF-8 bytes from 0x80 up would
        // otherwise be negative and be dropped too.
        if (static_cast<unsigned char> (c) < 32)
            continue;
        s += std::string_view ("\"*/:<>?\\|").find (c) != std::string_view::npos ? '-' : c;
    }
    s = trim (s);
    if (s.empty())
        s = "Preset";

    for (int n = 1; n <= kMaxNumbering; ++n)
    {
        const auto suffix = " (" + std::to_string (n) + ")";
        // The suffix counts towards the 64 bytes: " (1)" takes 4, so at most 60 bytes of the name
        // stay. It is added even when the bare name is free, so "Kick" gives "Kick (1)" at first.
        const auto keep = utf8Prefix (s, kMaxNameBytes - suffix.size());
        const auto candidate = s.substr (0, keep) + suffix;
        std::error_code ec;
        if (checkPresetName (candidate) == kNameValid &&
            !fs::exists (pathFor (trim (candidate)), ec))
            return candidate;
    }
    return s;
}

std::string PresetStore::suggestedName (std::string_view presetId) const
{
    std::string name;
    // A user preset proposes its own name unchanged, while a factory preset gets a numbered one,
    // since create refuses the bare factory name. Any other id falls through to a numbered
    // "Preset".
    if (parseUserPresetId (presetId, name))
        return name;
    int index = 0;
    if (parseFactoryPresetId (presetId, index))
        return uniqueName (factoryPresets[static_cast<size_t> (index)].name);
    return uniqueName ("Preset");
}
} // namespace ovc
