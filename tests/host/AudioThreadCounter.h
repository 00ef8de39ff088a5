#pragma once

#include <cstdint>

namespace ov::hosttest
{
/** Counts heap allocations and releases made on the calling thread while armed. The test program
    replaces the global operator new/delete and the C allocator, so a hosted plug-in that allocates
    on its audio thread (through new, malloc, calloc or realloc, e.g. a resized juce::AudioBuffer)
    is caught as well; other threads (the plug-in's own workers) are never counted. */
struct AllocationCount
{
    std::int64_t allocations = 0;
    std::int64_t releases = 0;
};

/** False where the replacement is compiled out (sanitizer builds bring their own allocator). */
bool allocationCounterAvailable();

/** Counts for the calling thread while this object lives. Not nestable. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    AllocationCount count() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
} // namespace ov::hosttest
