/*
 * Counts heap calls on one thread by replacing the C allocation functions and the global operator
 * new and delete. Each replacement first notes the call in thread-local state, then passes the
 * request on to glibc. ScopedAllocationCounter only switches that noting on and off and reads the
 * totals, so calls outside its lifetime, or on other threads, leave the counts alone. Sanitizer
 * and non-glibc builds leave the replacements out.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OV_COUNT_ALLOCATIONS 0
#endif
#endif

#if !defined(OV_COUNT_ALLOCATIONS) && defined(__GLIBC__)
// __GLIBC__ comes from the standard headers, so this test has to stay below the includes.
#define OV_COUNT_ALLOCATIONS 1
#endif

#ifndef OV_COUNT_ALLOCATIONS
#define OV_COUNT_ALLOCATIONS 0
#endif

namespace ov::hosttest
{
namespace
{
// Initial-exec TLS of the executable: reading it never allocates, so the allocator can use it.
thread_local bool armed = false;
thread_local AllocationCount counted;

inline void noteAllocation() noexcept
{
    if (armed)
        ++counted.allocations;
}

// Releasing null frees nothing, so it is not counted.
inline void noteRelease (void* p) noexcept
{
    if (armed && p != nullptr)
        ++counted.releases;
}
} // namespace

bool allocationCounterAvailable()
{
    return OV_COUNT_ALLOCATIONS != 0;
}

// A second counter on the same thread would clear the first one's totals here and disarm it when
// destroyed, which is why counters must not be nested.
ScopedAllocationCounter::ScopedAllocationCounter()
{
    counted = {};
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    armed = false;
}

AllocationCount ScopedAllocationCounter::count() const
{
    return counted;
}
} // namespace ov::hosttest

#if OV_COUNT_ALLOCATIONS

// glibc's own allocator entry points; the executable's malloc family below forwards to them, so a
// plug-in loaded later binds its malloc, free and operator new to these definitions.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        ov::hosttest::noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        ov::hosttest::noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counts as one allocation and no release, even when the block moves or p is null.
    void* realloc (void* p, std::size_t size)
    {
        ov::hosttest::noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        ov::hosttest::noteRelease (p);
        __libc_free (p);
    }
}

namespace
{
// Calls glibc directly, because going through the replaced malloc would count the request twice.
// The call is noted before the attempt, so a failed one counts too.
void* allocateOrThrow (std::size_t size)
{
    ov::hosttest::noteAllocation();
    // Size 0 asks for one byte, so a null result can only mean failure.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t align)
{
    ov::hosttest::noteAllocation();
    const auto a = static_cast<std::size_t> (align);
    // Rounds up to a multiple of the alignment, as aligned_alloc traditionally requires: 20 bytes
    // at alignment 16 become 35 / 16 * 16 = 32, and 0 bytes become 16.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}

// Shared by every operator delete below. Sizes and alignments can be ignored because glibc frees
// plain and aligned blocks the same way.
void release (void* p) noexcept
{
    ov::hosttest::noteRelease (p);
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateOrThrow (size);
    }
    catch (...)
    {
        // The noexcept form must report failure as null, so the bad_alloc stops here.
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void* operator new (std::size_t size, std::align_val_t align)
{
    return allocateAlignedOrThrow (size, align);
}

void* operator new[] (std::size_t size, std::align_val_t align)
{
    return allocateAlignedOrThrow (size, align);
}

void* operator new (std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAlignedOrThrow (size, align);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept
{
    return operator new (size, align, tag);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}

#endif
