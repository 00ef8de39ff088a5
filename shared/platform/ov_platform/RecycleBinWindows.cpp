#include "ov_platform/RecycleBin.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace ov::platform
{
namespace
{
/** How many names the file behind this path has; 0 when it cannot be read. */
DWORD linkCount (const juce::File& file)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(),
                                     FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const auto links = GetFileInformationByHandle (handle, &info) ? info.nNumberOfLinks : 0;
    CloseHandle (handle);
    return links;
}
} // namespace

bool moveToRecycleBin (const juce::File& file)
{
    if (!file.existsAsFile())
        return false;

    // The shell deletes a file for good, silently with these flags, when the bin cannot take it
    // (a drive without a bin, a file over the bin's size, the bin switched off). A second name
    // for the file, made first, keeps its content through that: a recycled file keeps both names
    // (the bin renames it within the drive), a deleted one loses its own, and the second name
    // then puts it back. Where no second name can be made (FAT drives) nothing is recycled.
    const auto path = file.getFullPathName();

    // A file held open without delete sharing can leave neither by the shell nor, afterwards, by
    // its second name: then nothing is begun.
    const auto probe = CreateFileW (path.toWideCharPointer(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle (probe);

    const juce::File keeper (path + "." + juce::Uuid().toString().substring (0, 12) + ".ovkeep");
    if (!CreateHardLinkW (keeper.getFullPathName().toWideCharPointer(), path.toWideCharPointer(),
                          nullptr))
        return false;

    // A list of paths, each ended by a NUL, the list by a second one.
    std::wstring from (path.toWideCharPointer());
    from.push_back (L'\0');

    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationW (&operation);

    const bool gone = !file.exists();
    const bool recycled = gone && linkCount (keeper) >= 2;
    if (gone && !recycled)
    {
        // Deleted, not recycled: the file goes back under its own name. Should even that fail,
        // the keeper stays beside it with the content.
        MoveFileExW (keeper.getFullPathName().toWideCharPointer(), path.toWideCharPointer(), 0);
        return false;
    }
    DeleteFileW (keeper.getFullPathName().toWideCharPointer());
    return recycled;
}

juce::String recycleBinName()
{
    return "Recycle Bin";
}
} // namespace ov::platform
