#pragma once

namespace ov::platform
{
/** Gives the calling thread the ordinary priority of a host's own threads (nice 0 on Linux,
    THREAD_PRIORITY_NORMAL on Windows), for background work that the audio or an offline render
    waits for: a lower one starves while the host's other threads keep the cores busy. A thread in
    the idle class is taken out of it. False when the system refused (a process started with a
    higher nice value may not go below it). */
bool useOrdinaryThreadPriority();

/** Whether the calling thread runs at exactly that priority. */
bool currentThreadHasOrdinaryPriority();
} // namespace ov::platform
