#pragma once

namespace ov::platform
{
/** Gives the calling thread the lowest priority of the ordinary class (nice 19 on Linux,
    THREAD_PRIORITY_LOWEST on Windows), for background work that must still finish: not the idle
    class, which can starve for seconds behind any busy thread. */
void lowerCurrentThreadPriority();
} // namespace ov::platform
