#include "ov_platform/UserData.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace ov::platform::detail
{
juce::File systemUserDataFolder()
{
    // The roaming application-data folder (%APPDATA%), as the shell knows it: the variable may be
    // missing or changed in a host's environment.
    PWSTR path = nullptr;
    juce::String found;
    if (SUCCEEDED (SHGetKnownFolderPath (FOLDERID_RoamingAppData, 0, nullptr, &path)) &&
        path != nullptr)
        found = juce::String (path);
    CoTaskMemFree (path);

    if (found.isEmpty() || !juce::File::isAbsolutePath (found))
        return {};
    const juce::File folder (found);
    if (folder.isRoot())
        return {};
    return folder;
}
} // namespace ov::platform::detail
