#include "ov_platform/RecycleBin.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::platform
{
namespace
{
/** The entry of that plain name inside the folder. juce::File::getChildFile would take a name
    that starts with '~' for a home folder. */
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

bool renameEntry (const juce::File& from, const juce::File& to)
{
    // A narrow path keeps the UTF-8 bytes as they are; a wide one throws on non-ASCII names.
    try
    {
        std::error_code ec;
        std::filesystem::rename (from.getFullPathName().toStdString(),
                                 to.getFullPathName().toStdString(), ec);
        return !ec;
    }
    catch (...)
    {
        return false;
    }
}

juce::String percentEncodedPath (const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String out;
    const auto bytes = path.toStdString();
    for (char ch : bytes)
    {
        const auto c = static_cast<unsigned char> (ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain)
            out << juce::String::charToString (static_cast<juce::juce_wchar> (c));
        else
            out << "%" << juce::String::charToString (static_cast<juce::juce_wchar> (hex[c >> 4]))
                << juce::String::charToString (static_cast<juce::juce_wchar> (hex[c & 15]));
    }
    return out;
}

juce::File trashFolder()
{
    if (const char* dataHome = std::getenv ("XDG_DATA_HOME");
        dataHome != nullptr && dataHome[0] == '/')
        return juce::File (juce::String::fromUTF8 (dataHome)).getChildFile ("Trash");

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home.getFullPathName().isEmpty() || !home.isDirectory())
        return {};
    return home.getChildFile (".local").getChildFile ("share").getChildFile ("Trash");
}

bool makePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (!folder.createDirectory().wasOk())
        return false;
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder.isDirectory();
}
} // namespace

/** The freedesktop.org trash: the .trashinfo is written first, then the entry is moved. */
bool moveToRecycleBin (const juce::File& file)
{
    if (!file.exists())
        return false;

    const auto trash = trashFolder();
    if (trash.getFullPathName().isEmpty())
        return false;

    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (!makePrivateFolder (trash) || !makePrivateFolder (files) || !makePrivateFolder (info))
        return false;

    const auto name = file.getFileName();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto candidate =
            attempt == 0 ? name : stem + "." + juce::String (attempt) + extension;
        const auto infoFile = childOf (info, candidate + ".trashinfo");
        const auto target = childOf (files, candidate);
        if (target.exists())
            continue;

        // O_EXCL reserves the name against other instances trashing at the same moment.
        const int fd = ::open (infoFile.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }

        const auto content =
            ("[Trash Info]\nPath=" + percentEncodedPath (file.getFullPathName()) +
             "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") +
             "\n")
                .toStdString();
        const bool written =
            ::write (fd, content.data(), content.size()) == static_cast<ssize_t> (content.size());
        ::close (fd);

        // A rename only: a file on another file system than the trash stays where it is.
        if (!written || !renameEntry (file, target))
        {
            infoFile.deleteFile();
            return false; // a move that cannot reach the trash deletes nothing
        }
        return !file.exists();
    }
    return false;
}

juce::String recycleBinName()
{
    return "trash";
}
} // namespace ov::platform
