#include "ov_platform/UserData.h"

namespace ov::platform::detail
{
juce::File systemUserDataFolder()
{
    // Without a home, JUCE's application-data path falls back to one at the top of the disk
    // ("/.config") or the working directory; then there is no per-user folder at all.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home.getFullPathName().isEmpty() || !home.isDirectory() || home.isRoot())
        return {};

    // ~/.config: JUCE follows $HOME here, not $XDG_CONFIG_HOME.
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (base.getFullPathName().isEmpty() || base.isRoot())
        return {};
    return base;
}
} // namespace ov::platform::detail
