#include "LinkOpener.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ov::help
{

void openLinkWithSystem (const juce::String& link)
{
#if JUCE_LINUX || JUCE_BSD
    // Finished openers are reaped here (isRunning waits for them), so none is left a zombie.
    static std::vector<std::unique_ptr<juce::ChildProcess>> running;
    running.erase (std::remove_if (running.begin(), running.end(), [] (auto& p) { return ! p->isRunning(); }),
                   running.end());

    auto process = std::make_unique<juce::ChildProcess>();
    if (process->start (juce::StringArray { "xdg-open", link }, 0))
        running.push_back (std::move (process));
#else
    juce::URL (link).launchInDefaultBrowser();
#endif
}

} // namespace ov::help
