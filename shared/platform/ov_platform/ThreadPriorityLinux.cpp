#include "ov_platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ov::platform
{
void lowerCurrentThreadPriority()
{
    // JUCE 7 leaves a Linux thread's priority as it was. A nice value set by thread id applies to
    // that thread alone.
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 19);
}
} // namespace ov::platform
