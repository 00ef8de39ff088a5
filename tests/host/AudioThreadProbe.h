#pragma once

#include "AllocationCounter.h"

// What a plug-in's Windows test copy offers the host test (tests/host/probe): a statically linked
// module carries its own C and C++ runtime and winpthreads, which the host cannot replace from
// outside, so the counting is linked into the copy and reached through one exported function.

namespace ov::hosttest
{
struct AudioThreadProbe
{
    static constexpr int currentVersion = 1;
    int version = currentVersion;

    /** Arms counting for the calling thread (and forgets what was counted), or disarms it. One
        thread at a time. */
    void (*arm) (bool on) = nullptr;

    /** What the armed thread's calls into the module's heap and locks were since it was armed. */
    const AudioThreadEvents* (*events)() = nullptr;

    /** Makes, on the calling thread, from inside the module: a heap allocation and release through
        operator new and through malloc, and takes a std::mutex, a critical section and a wait on
        a signalled event: what the counting must see when that thread is armed. */
    void (*exercise)() = nullptr;

    /** How many of the module's imports the probe redirected (heap, locks and waits). */
    int (*redirectedImports)() = nullptr;
};

/** The name under which a test copy exports `const AudioThreadProbe* (*)()`. */
inline constexpr const char* audioThreadProbeExport = "ovAudioThreadProbe";
} // namespace ov::hosttest
