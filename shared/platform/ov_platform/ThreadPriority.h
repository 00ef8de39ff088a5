#pragma once

namespace ov::platform
{
/** Gives the calling thread the lowest priority of the ordinary class (nice 19 on Linux,
    THREAD_PRIORITY_LOWEST on Windows), for background work that must still finish: not the idle
    class, which can starve for as long as any other thread keeps a core busy. A thread in the idle
    class is taken out of it. False when the system refused. */
bool lowerCurrentThreadPriority();

/** Whether the calling thread runs at exactly that priority. */
bool currentThreadHasLowestOrdinaryPriority();
} // namespace ov::platform
