/*
 * Counts the heap calls and lock calls one thread makes while a ScopedAllocationCounter is alive
 * on it, and keeps the call sites of the first few. The constructor arms the calling thread; from
 * then on the replaced malloc, operator new, pthread and semaphore functions note each call in
 * thread-local state before or after handing it to the C library. Because that state is per
 * thread, arming, the measured work and reading the results must happen on the same thread. A
 * second flag hides the calls the bookkeeping makes itself. Where OV_COUNT_AUDIO_THREAD is 0 none
 * of the replacements are compiled, so the counts stay zero.
 */
#include "AllocationCounter.h"

// Counting replaces the C library's allocator and lock calls, which only glibc lets a program do
// for the modules it loads. Windows counts inside each plug-in's test copy instead
// (AllocationCounterWindows.cpp).
#ifndef _WIN32
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// AddressSanitizer and ThreadSanitizer intercept malloc and the pthread calls themselves, and a
// second set of replacements would clash with theirs.
#define OV_COUNT_AUDIO_THREAD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang announces sanitizers through __has_feature. The test is nested because a compiler without
// __has_feature could not parse it on the same line as the defined() check.
#define OV_COUNT_AUDIO_THREAD 0
#endif
#endif

#if !defined(OV_COUNT_AUDIO_THREAD) && defined(__GLIBC__)
// __GLIBC__ comes from the C library's headers, so this test has to stay below the includes.
#define OV_COUNT_AUDIO_THREAD 1
#endif

#ifndef OV_COUNT_AUDIO_THREAD
// Always ends up defined as 0 or 1, since allocationCounterAvailable() uses it as a value and not
// only in #if.
#define OV_COUNT_AUDIO_THREAD 0
#endif

// The counting code lives in ov::hosttest::counting, so a call site can tell its frames from the
// code that made the call.
namespace ov::hosttest::counting
{
namespace
{
// Initial-exec TLS of the executable, constant-initialised: reading it never allocates or locks,
// so the allocator and the lock calls can use it.
thread_local bool armed = false;
thread_local bool busy = false; // inside our own bookkeeping: backtrace() itself may lock
// Totals plus recorded call sites for this thread alone; calls made by other threads never show up
// here.
thread_local AudioThreadEvents counted;

// False while a note is being written, so an allocation or lock inside backtrace() neither counts
// nor recurses into the note functions.
inline bool counting() noexcept
{
    return armed && !busy;
}
} // namespace

// Kept out of line so that it has a frame of its own in this namespace, which a reader of the
// stack can recognise and skip.
__attribute__ ((noinline)) void capture (CallSite& site) noexcept;
__attribute__ ((noinline)) void capture (CallSite& site) noexcept
{
#if OV_COUNT_AUDIO_THREAD
    site.depth = backtrace (site.frames, CallSite::maxFrames);
#else
    site.depth = 0;
#endif
}

// Does its own counting() check, so the heap functions can call it unconditionally. Pass true for
// an allocation, false for a release.
void noteHeapCall (bool allocation) noexcept;
void noteHeapCall (bool allocation) noexcept
{
    if (!counting())
        return;
    // Must be set before capture(): a malloc made by the unwinder would otherwise come back here
    // and recurse.
    busy = true;
    ++(allocation ? counted.allocations : counted.releases);
    // Only the recording stops at maxRecorded; the totals above go on rising, so they can be
    // larger than the number of stored sites.
    if (counted.recordedHeapCalls < AudioThreadEvents::maxRecorded)
        capture (counted.heapCalls[counted.recordedHeapCalls++]);
    busy = false;
}

// Unlike noteHeapCall() this does not check whether counting is on. Callers ask countingLocks()
// first, because they need the answer before choosing how to make the call.
void noteLock (const void* object, const char* function, bool contended) noexcept;
void noteLock (const void* object, const char* function, bool contended) noexcept
{
    busy = true;
    ++counted.locks;
    if (counted.recordedLocks < AudioThreadEvents::maxRecorded)
    {
        auto& event = counted.lockEvents[counted.recordedLocks++];
        event.object = object;
        event.function = function;
        event.contended = contended;
        capture (event.site);
    }
    busy = false;
}

bool countingLocks() noexcept;
bool countingLocks() noexcept
{
    return counting();
}

// Arming clears the earlier results; disarming leaves them readable until the same thread arms
// again.
void arm (bool on) noexcept;
void arm (bool on) noexcept
{
    if (on)
    {
        // The unwinder loads and sets itself up on its first use: not while counting.
        CallSite warmUp;
        // Runs before armed is set, so what the unwinder allocates on first use is not charged to
        // the measured code.
        capture (warmUp);
        counted = {};
    }
    armed = on;
}

const AudioThreadEvents& events() noexcept;
const AudioThreadEvents& events() noexcept
{
    return counted;
}
} // namespace ov::hosttest::counting

namespace ov::hosttest
{
// Lets a caller tell "nothing was counted" from "this build cannot count", as both give zeros.
bool allocationCounterAvailable()
{
    return OV_COUNT_AUDIO_THREAD != 0;
}

// Scopes on one thread must not overlap: an inner one would clear the outer one's counts here and
// stop its counting on destruction.
ScopedAllocationCounter::ScopedAllocationCounter()
{
    counting::arm (true);
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting::arm (false);
}

AllocationCount ScopedAllocationCounter::count() const
{
    return {counting::events().allocations, counting::events().releases};
}

// Refers to the calling thread's live record, not a snapshot: it changes with later counted calls
// and is cleared when the thread arms again.
const AudioThreadEvents& ScopedAllocationCounter::events() const
{
    return counting::events();
}
} // namespace ov::hosttest

#if OV_COUNT_AUDIO_THREAD

//==============================================================================
// The heap. glibc's own entry points do the work; the executable's definitions come first in
// symbol lookup, so a plug-in loaded later binds its malloc, free and operator new to these.
extern "C"
{
    // Called directly and not looked up with dlsym(), which may allocate and so re-enter the
    // malloc below.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        return __libc_calloc (count, size);
    }

    // Counts as one allocation and no release, even when the block moves or shrinks.
    void* realloc (void* p, std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        return __libc_memalign (alignment, size);
    }

    // The call is counted before the arguments are checked, so a rejected one counts too.
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        ov::hosttest::counting::noteHeapCall (true);
        // The alignment must be a multiple of the pointer size and a power of two. With 8-byte
        // pointers, 4 fails the first test; 24 passes it but fails the second, as 24 & 23 is 16.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        // On failure the error is the return value and *result is left untouched.
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free (void* p)
    {
        // Freeing null releases nothing, so it is not counted.
        if (p != nullptr)
            ov::hosttest::counting::noteHeapCall (false);
        __libc_free (p);
    }
}

namespace ov::hosttest::counting
{
// Shared by the operator new and delete forms below. They go straight to the __libc_ functions and
// not through the malloc above, which would count each new twice.
void* allocateOrThrow (std::size_t size);
void* allocateAlignedOrThrow (std::size_t size, std::align_val_t align);
void release (void* p) noexcept;

void* allocateOrThrow (std::size_t size)
{
    ov::hosttest::counting::noteHeapCall (true);
    // operator new must return a non-null pointer even for size 0, so such a request asks for 1
    // byte.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t align)
{
    ov::hosttest::counting::noteHeapCall (true);
    if (void* p = __libc_memalign (static_cast<std::size_t> (align), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
        ov::hosttest::counting::noteHeapCall (false);
    __libc_free (p);
}
} // namespace ov::hosttest::counting

using ov::hosttest::counting::allocateAlignedOrThrow;
using ov::hosttest::counting::allocateOrThrow;
using ov::hosttest::counting::release;

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}

// Goes through the throwing helper and turns its exception into null, so a failed request is still
// counted once.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateOrThrow (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Forwards to the scalar nothrow form, which does the counting; noting the call here as well would
// count it twice.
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
// The size is not needed, since the C library's free finds the block's extent from the pointer.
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
// Blocks from __libc_memalign are released with the same __libc_free as ordinary ones, so the
// alignment can be ignored.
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

//==============================================================================
// Locks and waits. Each call goes on to the C library's own (the next definition after the
// executable's); a blocking call first tries without blocking, so a lock that was held by another
// thread is seen as contended.
namespace ov::hosttest::counting
{
template <typename Function>
Function next (std::atomic<void*>& slot, const char* name) noexcept
{
    // Relaxed order is enough: threads that race here look up the same name and store the same
    // address.
    void* p = slot.load (std::memory_order_relaxed);
    if (p == nullptr)
    {
        p = dlsym (RTLD_NEXT, name);
        slot.store (p, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function> (p);
}

// Tries first; counts the call as one lock, contended when the try did not succeed at once.
template <typename Try, typename Block>
int tryThenBlock (const void* object, const char* name, Try tryOnce, Block block) noexcept
{
    if (!ov::hosttest::counting::countingLocks())
        return block();
    // Success means the lock is now held, so block() must not run as well: locking a plain mutex
    // twice would deadlock. A free mutex gives one uncontended event; a held one makes the try
    // return EBUSY, gives one contended event, and then blocks.
    if (tryOnce() == 0)
    {
        ov::hosttest::counting::noteLock (object, name, false);
        return 0;
    }
    // Noted before blocking, so a timed call that later gives up is still recorded as contended.
    ov::hosttest::counting::noteLock (object, name, true);
    return block();
}

// A call that never blocks: counted as one lock, contended when it failed.
template <typename Call>
int nonBlocking (const void* object, const char* name, Call call) noexcept
{
    if (!ov::hosttest::counting::countingLocks())
        return call();
    // The result is needed to fill in contended, so the note follows the call. Any non-zero result
    // counts, not just "busy".
    const int result = call();
    ov::hosttest::counting::noteLock (object, name, result != 0);
    return result;
}

// A wait on a condition always blocks.
template <typename Call>
int waiting (const void* object, const char* name, Call call) noexcept
{
    // Noted before the wait begins, under the condition's address and not the mutex's.
    if (ov::hosttest::counting::countingLocks())
        ov::hosttest::counting::noteLock (object, name, true);
    return call();
}
} // namespace ov::hosttest::counting

using ov::hosttest::counting::next;
using ov::hosttest::counting::nonBlocking;
using ov::hosttest::counting::tryThenBlock;
using ov::hosttest::counting::waiting;

// Each expansion is a separate lambda with its own slot, so every use caches its own address. The
// slot is constant-initialised and needs no guard lock, which matters inside a lock function.
// decltype (&::name) supplies the exact signature.
#define OV_NEXT(name)                                                                              \
    []                                                                                             \
    {                                                                                              \
        static std::atomic<void*> slot{nullptr};                                                   \
        return next<decltype (&::name)> (slot, #name);                                             \
    }()

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        return tryThenBlock (
            m, "pthread_mutex_lock", [m] { return OV_NEXT (pthread_mutex_trylock) (m); },
            [m] { return OV_NEXT (pthread_mutex_lock) (m); });
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        return nonBlocking (m, "pthread_mutex_trylock",
                            [m] { return OV_NEXT (pthread_mutex_trylock) (m); });
    }

    // An expired deadline shows up only in the return value, which is passed on unchanged.
    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
    {
        return tryThenBlock (
            m, "pthread_mutex_timedlock", [m] { return OV_NEXT (pthread_mutex_trylock) (m); },
            [m, t] { return OV_NEXT (pthread_mutex_timedlock) (m, t); });
    }

    int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t)
    {
        return tryThenBlock (
            m, "pthread_mutex_clocklock", [m] { return OV_NEXT (pthread_mutex_trylock) (m); },
            [m, c, t] { return OV_NEXT (pthread_mutex_clocklock) (m, c, t); });
    }

    // Other readers do not make this contended, because the try succeeds alongside them; a writer
    // holding the lock does.
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        return tryThenBlock (
            l, "pthread_rwlock_rdlock", [l] { return OV_NEXT (pthread_rwlock_tryrdlock) (l); },
            [l] { return OV_NEXT (pthread_rwlock_rdlock) (l); });
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        return tryThenBlock (
            l, "pthread_rwlock_wrlock", [l] { return OV_NEXT (pthread_rwlock_trywrlock) (l); },
            [l] { return OV_NEXT (pthread_rwlock_wrlock) (l); });
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        return nonBlocking (l, "pthread_rwlock_tryrdlock",
                            [l] { return OV_NEXT (pthread_rwlock_tryrdlock) (l); });
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        return nonBlocking (l, "pthread_rwlock_trywrlock",
                            [l] { return OV_NEXT (pthread_rwlock_trywrlock) (l); });
    }

    int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t)
    {
        return tryThenBlock (
            l, "pthread_rwlock_timedrdlock", [l] { return OV_NEXT (pthread_rwlock_tryrdlock) (l); },
            [l, t] { return OV_NEXT (pthread_rwlock_timedrdlock) (l, t); });
    }

    int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t)
    {
        return tryThenBlock (
            l, "pthread_rwlock_timedwrlock", [l] { return OV_NEXT (pthread_rwlock_trywrlock) (l); },
            [l, t] { return OV_NEXT (pthread_rwlock_timedwrlock) (l, t); });
    }

    int pthread_spin_lock (pthread_spinlock_t* s)
    {
        // pthread_spinlock_t is a volatile type, so the cast is needed to pass its address as a
        // plain const void*.
        return tryThenBlock ((const void*) s, "pthread_spin_lock",
                             [s] { return OV_NEXT (pthread_spin_trylock) (s); },
                             [s] { return OV_NEXT (pthread_spin_lock) (s); });
    }

    int pthread_spin_trylock (pthread_spinlock_t* s)
    {
        return nonBlocking ((const void*) s, "pthread_spin_trylock",
                            [s] { return OV_NEXT (pthread_spin_trylock) (s); });
    }

    // Semaphores are tallied as locks. With a count of 2 the try takes it to 1 and the event is
    // uncontended; with 0 the try fails and the call is recorded as contended.
    int sem_wait (sem_t* s)
    {
        return tryThenBlock (
            s, "sem_wait", [s] { return OV_NEXT (sem_trywait) (s); },
            [s] { return OV_NEXT (sem_wait) (s); });
    }

    int sem_trywait (sem_t* s)
    {
        return nonBlocking (s, "sem_trywait", [s] { return OV_NEXT (sem_trywait) (s); });
    }

    int sem_timedwait (sem_t* s, const timespec* t)
    {
        return tryThenBlock (
            s, "sem_timedwait", [s] { return OV_NEXT (sem_trywait) (s); },
            [s, t] { return OV_NEXT (sem_timedwait) (s, t); });
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        return waiting (c, "pthread_cond_wait",
                        [c, m] { return OV_NEXT (pthread_cond_wait) (c, m); });
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        return waiting (c, "pthread_cond_timedwait",
                        [c, m, t] { return OV_NEXT (pthread_cond_timedwait) (c, m, t); });
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k,
                                const timespec* t)
    {
        return waiting (c, "pthread_cond_clockwait",
                        [c, m, k, t] { return OV_NEXT (pthread_cond_clockwait) (c, m, k, t); });
    }
}

#endif
