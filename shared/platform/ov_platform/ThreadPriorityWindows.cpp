#include "ov_platform/ThreadPriority.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ov::platform
{
bool useOrdinaryThreadPriority()
{
    // JUCE starts a background thread at THREAD_PRIORITY_IDLE and a low one at
    // THREAD_PRIORITY_LOWEST: both starve beside the host's busy threads.
    return SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_NORMAL) != 0 &&
           currentThreadHasOrdinaryPriority();
}

bool currentThreadHasOrdinaryPriority()
{
    return GetThreadPriority (GetCurrentThread()) == THREAD_PRIORITY_NORMAL;
}
} // namespace ov::platform
