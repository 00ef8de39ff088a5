#pragma once

#include <cstdint>
#include <string>

namespace juce
{
class File;
}

namespace ov::hosttest
{
/** Return addresses of the code that made a call, innermost first, the counting code's own
    frames (ov::hosttest::counting, and the replaced calls themselves) included; resolveCallSite
    in HostHarness.h names them. */
struct CallSite
{
    static constexpr int maxFrames = 16;
    void* frames[maxFrames]{};
    int depth = 0;
};

/** A lock taken, or a wait begun: a mutex, read-write lock, spin lock, semaphore or condition
    variable. `contended` when it could not be had at once (another thread held it), and for
    every condition wait. */
struct LockEvent
{
    const void* object = nullptr;
    const char* function = ""; // the pthread or semaphore call
    bool contended = false;
    CallSite site;
};

/** What the calling thread did while a ScopedAllocationCounter was armed: every heap call (new,
    delete, malloc, calloc, realloc, free, aligned_alloc, posix_memalign, memalign) and every
    lock or wait (pthread mutex, read-write lock, spin lock and condition calls, semaphores),
    with the call sites of the first `maxRecorded` of each. */
struct AudioThreadEvents
{
    std::int64_t allocations = 0;
    std::int64_t releases = 0;
    std::int64_t locks = 0;

    static constexpr int maxRecorded = 64;
    int recordedHeapCalls = 0;
    CallSite heapCalls[maxRecorded];
    int recordedLocks = 0;
    LockEvent lockEvents[maxRecorded];
};

struct AllocationCount
{
    std::int64_t allocations = 0;
    std::int64_t releases = 0;
};

/** False where the replacements are compiled out (sanitizer builds bring their own allocator
    and interceptors), or where no module could be counted (a Windows build without the plug-ins'
    test copies). */
bool allocationCounterAvailable();

/** The bundle whose calls a ScopedAllocationCounter can count once it is loaded: on Linux the
    bundle itself (the program replaces the calls a module binds to); on Windows its test copy,
    which has the counting linked in (a statically linked module binds to its own runtime). */
juce::File countedBundle (const juce::File& bundle);

/** While it lives, ScopedAllocationCounter counts inside the module of `countedBundle (bundle)`,
    which must be loaded (an instance made from it); on Linux every module is counted anyway. */
class CountedModule
{
public:
    explicit CountedModule (const juce::File& bundle);
    ~CountedModule();

    bool bound() const { return error.empty(); }
    std::string error; // why the module cannot be counted

    /** Makes the module's own deliberate heap calls and locks (Windows; false elsewhere). */
    bool exercise() const;

    /** How many of the module's heap, lock and wait imports its probe redirected (Windows). */
    int redirectedImports() const;

    CountedModule (const CountedModule&) = delete;
    CountedModule& operator= (const CountedModule&) = delete;

private:
    void* handle = nullptr;
};

/** Counts heap calls and locks made on the calling thread while this object lives; other
    threads (the plug-in's own workers, the message thread) are never counted. Not nestable.
    On Linux the program replaces the allocator and the pthread and semaphore lock and wait calls,
    so code it links or a plug-in it loads binds to the counting versions; on Windows only the
    bound CountedModule's own calls are counted, by the probe linked into it. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Heap calls so far. */
    AllocationCount count() const;

    /** Everything so far: heap calls, locks and where they were made. */
    const AudioThreadEvents& events() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
} // namespace ov::hosttest
