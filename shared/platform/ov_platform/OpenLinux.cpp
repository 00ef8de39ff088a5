#include "ov_platform/Open.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ov::platform
{
namespace
{
/** xdg-open gets the target as its one argument, with no shell between (JUCE's own openers run
    /bin/sh -c "xdg-open '...'"), so no character of a path or link is ever interpreted. */
bool openWithDesktop (const juce::String& target)
{
    // Finished openers are reaped on the next call (isRunning waits for them), so none is left
    // a zombie process.
    static std::vector<std::unique_ptr<juce::ChildProcess>> running;
    running.erase (std::remove_if (running.begin(), running.end(),
                                   [] (const auto& p) { return !p->isRunning(); }),
                   running.end());

    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (juce::StringArray{"xdg-open", target}, 0))
        return false;
    running.push_back (std::move (process));
    return true;
}
} // namespace

bool openFolder (const juce::File& folder)
{
    return folder.isDirectory() && openWithDesktop (folder.getFullPathName());
}

bool openLink (const juce::String& link)
{
    return isOpenableLink (link) && openWithDesktop (link);
}
} // namespace ov::platform
