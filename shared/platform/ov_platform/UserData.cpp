/*
 * Answers with the folder set for tests if there is one, else with the system's; setting and
 * reading share one mutex.
 */
#include "ov_platform/UserData.h"

#include <mutex>

namespace ov::platform
{
namespace
{
struct Override
{
    std::mutex lock;
    juce::File folder;
};

Override& testOverride()
{
    static Override o;
    return o;
}
} // namespace

juce::File userDataFolder()
{
    {
        auto& o = testOverride();
        const std::lock_guard<std::mutex> guard (o.lock);
        if (o.folder != juce::File())
            return o.folder;
    }
    // Reached with the lock already released, so the system lookup never holds up another thread.
    return detail::systemUserDataFolder();
}

void overrideUserDataFolderForTests (const juce::File& folder)
{
    auto& o = testOverride();
    const std::lock_guard<std::mutex> guard (o.lock);
    o.folder = folder;
}
} // namespace ov::platform
