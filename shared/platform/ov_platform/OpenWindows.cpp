#include "ov_platform/Open.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace ov::platform
{
namespace
{
/** The shell's "open" verb on the target alone: no command line is built from it, so nothing in
    a path or link is read as a program or its arguments. */
bool shellOpen (const juce::String& target)
{
    const auto result = ShellExecuteW (nullptr, L"open", target.toWideCharPointer(), nullptr,
                                       nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR> (result) > 32;
}
} // namespace

bool openFolder (const juce::File& folder)
{
    // The trailing separator makes the shell take it as the folder, never as a program of that
    // name beside it.
    return folder.isDirectory() &&
           shellOpen (juce::File::addTrailingSeparator (folder.getFullPathName()));
}

bool openLink (const juce::String& link)
{
    return isOpenableLink (link) && shellOpen (link);
}
} // namespace ov::platform
