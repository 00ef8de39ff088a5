#include "ov_platform/ThreadPriority.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ov::platform
{
void lowerCurrentThreadPriority()
{
    // JUCE starts a background thread at THREAD_PRIORITY_IDLE on Windows: raise it to the lowest
    // ordinary level, like nice 19 on Linux.
    SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}
} // namespace ov::platform
