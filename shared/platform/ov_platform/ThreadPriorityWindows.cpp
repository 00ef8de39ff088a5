#include "ov_platform/ThreadPriority.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ov::platform
{
bool lowerCurrentThreadPriority()
{
    // JUCE starts a background thread at THREAD_PRIORITY_IDLE on Windows: raise it to the lowest
    // ordinary level, like nice 19 on Linux.
    return SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_LOWEST) != 0 &&
           currentThreadHasLowestOrdinaryPriority();
}

bool currentThreadHasLowestOrdinaryPriority()
{
    return GetThreadPriority (GetCurrentThread()) == THREAD_PRIORITY_LOWEST;
}
} // namespace ov::platform
