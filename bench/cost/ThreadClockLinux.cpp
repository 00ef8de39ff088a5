/*
 * Reads the calling thread's CPU clock, so time spent waiting or preempted is not counted.
 */
#include "CostCase.h"

#include <ctime>

double ovcost::threadCpuNs() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

const char* ovcost::threadClockName() noexcept
{
    return "thread CPU time (CLOCK_THREAD_CPUTIME_ID)";
}
