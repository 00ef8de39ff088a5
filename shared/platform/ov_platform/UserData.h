#pragma once

// The per-user application-data folder, under which the family keeps its preset folders and
// appearance.xml ("Orvane Audio/...", "Orvane/...").

#include <juce_core/juce_core.h>

namespace ov::platform
{
/** ~/.config on Linux (none without a usable home folder), the roaming application-data folder
    (%APPDATA%) on Windows. A default juce::File when there is none. Any thread. */
juce::File userDataFolder();

/** Test seam: userDataFolder() answers this folder from now on; a default juce::File brings the
    system's folder back. Test programs point it at their temporary home, since the Windows
    folder does not follow HOME (under Wine neither). */
void overrideUserDataFolderForTests (const juce::File& folder);

namespace detail
{
/** The system's own folder, ignoring the seam (one implementation per system). */
juce::File systemUserDataFolder();
} // namespace detail
} // namespace ov::platform
