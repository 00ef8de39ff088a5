// Under Wine a Windows thread is a Linux thread, but Wine's thread times step by 10-16 ms: the
// clock then is Linux's own thread CPU clock, asked for with the system call itself, so both
// builds are timed by the same clock. On Windows itself: the wall clock.
#include "CostCase.h"

#include <windows.h>

namespace
{
bool underWine() noexcept
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

const bool wine = underWine();

double linuxThreadCpuNs() noexcept
{
    struct
    {
        long long seconds, nanoseconds;
    } t{};
    long result = 0;
    constexpr long clockGettime = 228, threadCpuClock = 3; // x86-64 Linux
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(clockGettime), "D"(threadCpuClock), "S"(&t)
                 : "rcx", "r11", "memory");
    return result == 0 ? (double) t.seconds * 1e9 + (double) t.nanoseconds : 0.0;
}

double wallNs() noexcept
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter (&count);
    QueryPerformanceFrequency (&frequency);
    return (double) count.QuadPart * 1e9 / (double) frequency.QuadPart;
}
} // namespace

double ovcost::threadCpuNs() noexcept
{
    return wine ? linuxThreadCpuNs() : wallNs();
}

const char* ovcost::threadClockName() noexcept
{
    return wine ? "thread CPU time (Linux's, under Wine)" : "wall clock (QueryPerformanceCounter)";
}
