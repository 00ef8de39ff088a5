#include "ov_platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ov::platform
{
namespace
{
id_t currentThreadId()
{
    return (id_t) syscall (SYS_gettid);
}
} // namespace

bool useOrdinaryThreadPriority()
{
    // A nice value set by thread id applies to that thread alone. The kernel lets a thread leave
    // the idle class (SCHED_IDLE, where later JUCE releases start background threads) only for a
    // nice value its limits allow (RLIMIT_NICE, or CAP_SYS_NICE).
    const bool niced = setpriority (PRIO_PROCESS, currentThreadId(), 0) == 0;
    if (sched_getscheduler (0) != SCHED_OTHER)
    {
        sched_param param{};
        param.sched_priority = 0;
        if (sched_setscheduler (0, SCHED_OTHER, &param) != 0)
            return false;
    }
    return niced && currentThreadHasOrdinaryPriority();
}

bool currentThreadHasOrdinaryPriority()
{
    return sched_getscheduler (0) == SCHED_OTHER &&
           getpriority (PRIO_PROCESS, currentThreadId()) == 0;
}
} // namespace ov::platform
