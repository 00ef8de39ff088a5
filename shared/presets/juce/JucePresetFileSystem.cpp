/*
 * Backs the preset library's file operations with one folder on disk. Operations that take a file
 * name first resolve it through childFor, which turns down names that would lead out of the folder
 * and matches existing entries regardless of ASCII case. A write goes to a temporary file beside
 * the target and is then renamed over it, so the target holds either the old or the new content.
 * Deleted presets and superseded versions go to the recycle bin, and listing also clears out
 * temporaries that interrupted writes left behind.
 */
#include "ov_presets/JucePresetFileSystem.h"

#include <ov_platform/RecycleBin.h>
#include <ov_platform/UserData.h>
#include <ovpreset/PresetNames.h>

#include <filesystem>
#include <system_error>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ov::presets
{

namespace
{
juce::String toJuce (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size()));
}

/** The entry of that plain name inside the folder. juce::File::getChildFile would take a name
    that starts with '~' for a home folder ("~Lo-Fi.ovpreset" would leave the preset folder). */
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

std::filesystem::path nativePath (const juce::File& f)
{
#if JUCE_WINDOWS
    return std::filesystem::path (f.getFullPathName().toWideCharPointer());
#else
    // A narrow path keeps the UTF-8 bytes as they are; a wide one throws on non-ASCII names.
    return std::filesystem::path (f.getFullPathName().toStdString());
#endif
}

// An error while querying, such as a missing file, counts as "not a regular file" instead of
// throwing. Symbolic links are followed, so a link to a regular file passes.
bool isRegularFile (const juce::File& f)
{
    std::error_code ec;
    return std::filesystem::is_regular_file (nativePath (f), ec) && !ec;
}

/** Reads at most limit + 1 bytes; false for anything but a regular file or a longer file. */
bool readRegularFile (const juce::File& f, juce::int64 limit, std::string& text)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Non-blocking open and fstat on the open descriptor: a FIFO or a device swapped in after a
    // check can neither block nor feed an endless stream.
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= limit;
    std::string content;
    if (ok)
    {
        // One byte of room beyond the limit shows a file that grew after fstat: with a limit of 4
        // the buffer holds 5, and a total of 5 is refused below.
        content.resize (static_cast<size_t> (limit) + 1);
        size_t total = 0;
        while (total < content.size())
        {
            // read may return fewer bytes than asked for, so the loop goes on until it returns 0
            // or the buffer is full. A call interrupted by a signal is simply repeated.
            const auto n = ::read (fd, content.data() + total, content.size() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            total += static_cast<size_t> (n);
        }
        ok = ok && total <= static_cast<size_t> (limit);
        content.resize (total);
    }
    ::close (fd);
    // The caller's string is touched only on success; after a failure it keeps its earlier
    // content.
    if (ok)
        text = std::move (content);
    return ok;
#else
    if (!isRegularFile (f) || f.getSize() > limit)
        return false;
    juce::FileInputStream in (f);
    if (!in.openedOk())
        return false;
    std::string content (static_cast<size_t> (limit) + 1, '\0');
    const auto n = in.read (content.data(), static_cast<int> (content.size()));
    if (n < 0 || n > limit)
        return false;
    content.resize (static_cast<size_t> (n));
    text = std::move (content);
    return true;
#endif
}

} // namespace

// Replaces an existing target. The error_code overload covers failures of the rename itself, but
// building the paths can still throw, and the catch turns that into a plain false as well.
bool renameWithFilesystem (const juce::File& from, const juce::File& to)
{
    try
    {
        std::error_code ec;
        std::filesystem::rename (nativePath (from), nativePath (to), ec);
        return !ec;
    }
    catch (...)
    {
        return false;
    }
}

// Climbs to the nearest ancestor that exists and refuses if that is the root. "/.config/X/Presets"
// fails when "/.config" is missing, while a path under an existing home folder gets its missing
// levels created.
bool makePresetFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (folder.getFullPathName().isEmpty() || folder.isRoot())
        return false;

    // Without a home the per-user path degrades to one at the top of the disk ("/.config/...");
    // never start a folder tree there.
    auto existing = folder.getParentDirectory();
    while (!existing.exists() && !existing.isRoot())
        existing = existing.getParentDirectory();
    if (existing.isRoot())
        return false;

    return folder.createDirectory().wasOk() && folder.isDirectory();
}

// Without a per-user data folder the result is an empty File, which hasFolder() later reports as
// no folder.
juce::File userPresetFolder (const juce::String& companyFolder, const juce::String& pluginFolder)
{
    const auto base = ov::platform::userDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile (companyFolder).getChildFile (pluginFolder).getChildFile ("Presets");
}

//==============================================================================
JucePresetFileSystem::JucePresetFileSystem (juce::File presetFolder)
    : renameFile (renameWithFilesystem)
    , folder (std::move (presetFolder))
    , moveToRecycleBin (ov::platform::moveToRecycleBin)
{
}

bool JucePresetFileSystem::hasFolder() const
{
    return folder.getFullPathName().isNotEmpty() && !folder.isRoot();
}

// An empty File means the name was refused. Otherwise the result is the exact entry, else one that
// differs only in ASCII case, else the path a new file would get, so callers still have to check
// that it exists. With "bass.ovpreset" on disk, writing "Bass.ovpreset" replaces that file and
// does not add a second one.
juce::File JucePresetFileSystem::childFor (const std::string& fileName) const
{
    if (!hasFolder() || fileName.empty() || fileName == "." || fileName == "..")
        return {};
    for (char c : fileName)
        if (c == '/' || c == '\\' || c == '\0')
            return {};
#if JUCE_WINDOWS
    // On Windows a colon introduces a drive or an alternate data stream, not part of a plain file
    // name.
    if (fileName.find (':') != std::string::npos)
        return {};
#endif

    const auto exact = childOf (folder, toJuce (fileName));
    // juce::File may normalise the path it is given, so the parent is compared again after the
    // path is built.
    if (exact.getParentDirectory() != folder)
        return {};
    if (exact.exists())
        return exact;

    // Names are case-insensitive for the library: find an entry equal ignoring ASCII case.
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                        juce::File::FollowSymlinks::no))
        if (ovpreset::presetNamesEqual (entry.getFile().getFileName().toStdString(), fileName))
            return entry.getFile();

    return exact;
}

void JucePresetFileSystem::deleteStaleTemporaryFiles()
{
    if (!folder.isDirectory())
        return;

    // Younger temporaries are left alone, since they may belong to a write still in progress,
    // perhaps in another process.
    const auto limit =
        juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (staleTemporaryAgeMs);
    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, false, juce::String ("*") + temporaryExtension, juce::File::findFiles))
        if (entry.getFile().getLastModificationTime() < limit)
            entry.getFile().deleteFile();
}

std::vector<std::string> JucePresetFileSystem::listFiles()
{
    std::vector<std::string> names;
    if (!hasFolder() || !folder.isDirectory())
        return names;

    deleteStaleTemporaryFiles();

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        // The scan is not recursive and takes files only, so the backup folder's contents stay out
        // of the list. Temporaries too recent to be deleted are filtered by their extension.
        const auto name = entry.getFile().getFileName();
        if (!name.endsWith (temporaryExtension))
            names.push_back (name.toStdString());
    }
    return names;
}

bool JucePresetFileSystem::exists (const std::string& fileName)
{
    const auto file = childFor (fileName);
    return file != juce::File() && isRegularFile (file);
}

bool JucePresetFileSystem::readFile (const std::string& fileName, std::string& text)
{
    const auto file = childFor (fileName);
    return file != juce::File() && readRegularFile (file, largestFileBytes, text);
}

bool JucePresetFileSystem::writeFileAtomically (const std::string& fileName,
                                                const std::string& text)
{
    if (!hasFolder() || !makePresetFolder (folder))
        return false;

    const auto target = childFor (fileName);
    if (target == juce::File() || target.isDirectory())
        return false;

    // The temporary sits in the target's own folder so that the rename stays on one volume. Twelve
    // hex digits of a random UUID keep simultaneous writes of the same preset from sharing a file.
    const auto temporary =
        childOf (folder, target.getFileName() + "." + juce::Uuid().toString().substring (0, 12) +
                             temporaryExtension);

    auto stream = std::make_unique<juce::FileOutputStream> (temporary, writeBufferBytes);
    if (!stream->openedOk())
    {
        // The stream is closed before the delete because Windows does not delete a file that is
        // held open.
        stream.reset();
        temporary.deleteFile();
        return false;
    }

    // FileOutputStream opens an existing file at its end, so the position and length are reset
    // before writing.
    const bool written = stream->setPosition (0) && stream->truncate().wasOk() &&
                         stream->write (text.data(), text.size());
    // Small writes may only have reached the stream's buffer. Flushing before the status is read
    // brings a full disk to light while the old target is still untouched.
    if (written)
        stream->flush();
    const bool ok = written && stream->getStatus().wasOk();
    stream.reset(); // closes the file

    if (!ok || !renameFile (temporary, target))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

bool JucePresetFileSystem::removeFile (const std::string& fileName)
{
    const auto file = childFor (fileName);
    if (file == juce::File() || !isRegularFile (file))
        return false;
    // Success needs both the bin's report and the file actually being gone.
    return moveToRecycleBin (file) && !file.exists();
}

// The original stays in place, so the preset does not vanish before its new version is written; a
// copy goes to the bin in its stead. Making that copy in a subfolder lets it keep the preset's
// file name.
bool JucePresetFileSystem::recycleOldVersion (const std::string& fileName)
{
    const auto file = childFor (fileName);
    if (file == juce::File() || !isRegularFile (file))
        return false;

    const auto backup = folder.getChildFile (backupFolderName);
    if (!backup.isDirectory() && !backup.createDirectory().wasOk())
        return false;

    const auto copy = childOf (backup, file.getFileName());
    // A copy left by an earlier failed attempt is itself a kept version, so it goes to the bin
    // first. If it cannot, the call fails and does not overwrite it.
    if (copy.exists() && (!moveToRecycleBin (copy) || copy.exists()))
        return false;

    // The copy's stream reports no failure when it closes, so a copy cut short (a full disk)
    // would otherwise count as the kept version; its size shows it.
    bool copied = file.copyFileTo (copy) && copy.getSize() == file.getSize();
    if (!copied)
        copy.deleteFile();
    // If the bin refuses the copy, it stays in the backup folder, and the next call for that name
    // tries to move it again.
    const bool result = copied && moveToRecycleBin (copy) && !copy.exists();

    // Runs after failures too, but removes the folder only when it is empty, so copies still
    // waiting there survive.
    if (backup.isDirectory() &&
        backup.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        backup.deleteFile();

    return result;
}

} // namespace ov::presets
