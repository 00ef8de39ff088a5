// The audio-thread probe linked into a plug-in's Windows test copy, never into the shipped module.
// It counts the heap calls and the locks and waits that the module's own code (ours, JUCE's, the
// static C++ runtime's and winpthreads') makes on one armed thread:
// - operator new and delete are replaced here;
// - winpthreads' lock calls are wrapped at link time (--wrap, see OrvaneAudioThreadProbe.cmake);
// - the module's imports of the C runtime's heap and of Windows's heaps, locks and waits are
//   redirected in its own import table when it loads, since every call the module makes to
//   another DLL goes through that table.
// A call made while another counted call runs (winpthreads waiting on an event, operator new
// calling malloc) counts once, as the outer call.

#include "../AudioThreadProbe.h"

#include <windows.h>

#include <objbase.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Each intercepted call enters through a patched import slot, a replaced operator or a __wrap_
// function, and goes to a small helper that decides whether to count it and then runs the real
// function. The helpers share three pieces of state: the armed thread's id, the busy flag that
// hides nested calls, and the event record. Static initialisers fill the pointers and patch the
// imports at load. A caller then gets the function table from ovAudioThreadProbe, arms the probe
// on the thread to be measured, runs the code, disarms and reads the events. Arming clears the
// record, so results must be read before the next arm.
extern "C" IMAGE_DOS_HEADER __ImageBase; // this module's own image, from the linker

namespace ov::hosttest::selftest
{
namespace
{
// The probe's own test: calls made from inside the module, on the calling thread. Outside the
// counting code's namespace, so its call sites name it.
CRITICAL_SECTION exerciseSection;
HANDLE exerciseEvent = nullptr;
std::mutex exerciseMutex;
// Volatile, so each pointer is really stored and the compiler cannot drop a matching new and
// delete, or malloc and free, as having no effect.
void* volatile kept = nullptr;
volatile size_t exerciseSize = 24;
volatile DWORD waited = 0;

// Runs as a static initialiser, so the section, the event and the mutex are ready before exercise
// can be called through the probe.
const bool exerciseReady = []
{
    InitializeCriticalSection (&exerciseSection);
    // Manual reset matters for repeated runs: an auto-reset event would be consumed by the first
    // exercise, and the next would wait for ever, since its wait has no time-out.
    exerciseEvent = CreateEventW (nullptr, TRUE, TRUE, nullptr); // manual reset, signalled
    // Once, unarmed: winpthreads sets up a statically initialised mutex on its first lock.
    exerciseMutex.lock();
    exerciseMutex.unlock();
    return true;
}();

// On an armed thread one run adds two allocations (new, malloc), two releases (delete, free) and
// three locks (the mutex, the critical section, the event wait). Nothing else holds these objects
// when one thread runs it, so the three are noted as not contended. Unlocking and leaving are not
// counted. It must stay out of line to have a stack frame of its own.
__attribute__ ((noinline)) void exercise()
{
    kept = ::operator new (exerciseSize);
    ::operator delete (kept);
    kept = std::malloc (exerciseSize);
    std::free (kept);
    {
        const std::lock_guard<std::mutex> lock (exerciseMutex);
    }
    EnterCriticalSection (&exerciseSection);
    LeaveCriticalSection (&exerciseSection);
    // Kept, so the wait is no tail call and its call site names this function.
    waited = WaitForSingleObject (exerciseEvent, INFINITE);
}

} // namespace
} // namespace ov::hosttest::selftest

namespace ov::hosttest::counting
{
namespace
{
// Relaxed order is enough: a thread compares this only with its own id, and the armed thread made
// the store itself, so no other data is published through it.
std::atomic<DWORD> armedThread{0}; // 0: none (no thread has id 0)
// Touched only by the armed thread.
bool busy = false; // inside a counted call, or in our own bookkeeping
// Filled by the note functions and handed out by address, so events gives a view of the live
// record and not a snapshot.
AudioThreadEvents counted;
int redirected = 0;

// The thread test comes first so that short-circuiting keeps other threads from reading busy,
// which is a plain bool owned by the armed thread. Swapping the two operands would make that read
// a data race.
inline bool counting() noexcept
{
    return GetCurrentThreadId() == armedThread.load (std::memory_order_relaxed) && !busy;
}

// No frame is skipped, so a stack starts in the probe's own functions and the module's caller lies
// further along. Frames beyond maxFrames are cut off, and depth says how many entries were filled.
__attribute__ ((noinline)) void capture (CallSite& site) noexcept
{
    site.depth = RtlCaptureStackBackTrace (0, CallSite::maxFrames, site.frames, nullptr);
}

// The total goes up for each call, while stacks stop at maxRecorded. With room for two, a third
// call would make the total 3 and leave recordedHeapCalls at 2, so a reader must go by the
// recorded count when walking the array. Allocations and releases share that array.
void noteHeapCall (bool allocation) noexcept
{
    ++(allocation ? counted.allocations : counted.releases);
    if (counted.recordedHeapCalls < AudioThreadEvents::maxRecorded)
        capture (counted.heapCalls[counted.recordedHeapCalls++]);
}

// Covers waits as well as locks. As with heap calls, the total may exceed the number of recorded
// events. The function name is kept as a pointer, so it has to be a string that outlives the
// record; the callers here pass literals.
void noteLock (const void* object, const char* function, bool contended) noexcept
{
    ++counted.locks;
    if (counted.recordedLocks < AudioThreadEvents::maxRecorded)
    {
        auto& event = counted.lockEvents[counted.recordedLocks++];
        event.object = object;
        event.function = function;
        event.contended = contended;
        capture (event.site);
    }
}

// Runs `call` with nested calls not counted; counts it first with `note` when counting.
template <typename Note, typename Call>
auto countedCall (Note note, Call call) noexcept
{
    // Taken by threads that are not armed and by calls nested in a counted one; both go straight
    // to the real function and touch no shared state.
    if (!counting())
        return call();
    busy = true;
    // Noted before the call, so a wait is already on record while it blocks, and an allocation
    // counts even when it returns null.
    note();
    // The result is held in a variable so that busy can be cleared after the call; the call
    // therefore has to return something. Releases, which return nothing, go through heapRelease
    // instead.
    auto result = call();
    busy = false;
    return result;
}

template <typename Call>
auto heapCall (bool allocation, Call call) noexcept
{
    return countedCall ([allocation] { noteHeapCall (allocation); }, call);
}

template <typename Call>
void heapRelease (const void* p, Call call) noexcept
{
    // Freeing null does nothing to the heap, so it is not counted, but the call is still passed on
    // and the caller gets the real function's own result.
    if (p == nullptr || !counting())
    {
        call();
        return;
    }
    busy = true;
    noteHeapCall (false);
    call();
    busy = false;
}

// A lock that may block: tried first, so one another thread held is seen as contended.
template <typename Try, typename Block>
auto tryThenBlock (const void* object, const char* name, Try tryOnce, Block block) noexcept
{
    if (!counting())
        return block();
    busy = true;
    // The try decides the contended flag, so the note can only come after it. When the try
    // succeeds the lock is already held, and calling block as well would take it a second time.
    if (tryOnce())
    {
        noteLock (object, name, false);
        busy = false;
        // A value-initialised result stands for success: 0 for the pthread and semaphore calls.
        // For the Windows locks, which return nothing, the value is ignored.
        return decltype (block()){};
    }
    // Noted before blocking, so the entry exists even while the thread is still waiting for the
    // lock.
    noteLock (object, name, true);
    auto result = block();
    busy = false;
    return result;
}

// A lock call that never blocks: contended when it failed.
template <typename Call, typename Failed>
auto nonBlocking (const void* object, const char* name, Call call, Failed failed) noexcept
{
    if (!counting())
        return call();
    busy = true;
    auto result = call();
    // Here the note follows the call, because only its result tells whether the lock was taken.
    noteLock (object, name, failed (result));
    busy = false;
    return result;
}

// A wait that always blocks (a condition, several objects at once).
template <typename Call>
auto waiting (const void* object, const char* name, Call call) noexcept
{
    // The flag is fixed at true: no try is made first, so these entries do not tell a wait that
    // returned at once from one that slept.
    return countedCall ([object, name] { noteLock (object, name, true); }, call);
}

//==============================================================================
// The module's imports, redirected. Each `real` is what the import table held.
#define OV_REAL(name) decltype (&::name) real_##name = nullptr

// Each pointer is null until redirectImports patches the matching slot, and stays null if the
// module does not import that function. A count_ function is reached through a patched slot, so
// its own pointer is set by then. Calling another function's real_ pointer has no such guarantee.
OV_REAL (malloc);
OV_REAL (calloc);
OV_REAL (realloc);
OV_REAL (free);
OV_REAL (_strdup);
OV_REAL (_wcsdup);
OV_REAL (_aligned_malloc);
OV_REAL (_aligned_realloc);
OV_REAL (_aligned_free);
OV_REAL (HeapAlloc);
OV_REAL (HeapReAlloc);
OV_REAL (HeapFree);
OV_REAL (GlobalAlloc);
OV_REAL (GlobalFree);
OV_REAL (LocalAlloc);
OV_REAL (LocalFree);
OV_REAL (VirtualAlloc);
OV_REAL (VirtualFree);
OV_REAL (CoTaskMemAlloc);
OV_REAL (CoTaskMemRealloc);
OV_REAL (CoTaskMemFree);
OV_REAL (EnterCriticalSection);
OV_REAL (TryEnterCriticalSection);
OV_REAL (AcquireSRWLockExclusive);
OV_REAL (AcquireSRWLockShared);
OV_REAL (TryAcquireSRWLockExclusive);
OV_REAL (TryAcquireSRWLockShared);
OV_REAL (WaitForSingleObject);
OV_REAL (WaitForSingleObjectEx);
OV_REAL (WaitForMultipleObjects);
OV_REAL (WaitForMultipleObjectsEx);
OV_REAL (SleepConditionVariableCS);
OV_REAL (SleepConditionVariableSRW);
OV_REAL (SignalObjectAndWait);

// Must call real_malloc and not malloc: the plain name goes through the patched slot back into
// this function. The busy flag would only stop the counting, not the endless recursion. The same
// holds for the functions that follow.
void* __cdecl count_malloc (size_t n)
{
    return heapCall (true, [=] { return real_malloc (n); });
}
void* __cdecl count_calloc (size_t count, size_t n)
{
    return heapCall (true, [=] { return real_calloc (count, n); });
}
// A reallocation counts as one allocation and no release, whether or not the block moves, and also
// when p is null. The aligned, HeapReAlloc and CoTaskMemRealloc versions do the same.
void* __cdecl count_realloc (void* p, size_t n)
{
    return heapCall (true, [=] { return real_realloc (p, n); });
}
void __cdecl count_free (void* p)
{
    heapRelease (p, [=] { real_free (p); });
}
// Counted here as one allocation. The memory the C runtime takes for the copy is requested inside
// its own DLL and does not pass through this module's table.
char* __cdecl count_strdup (const char* s)
{
    return heapCall (true, [=] { return real__strdup (s); });
}
wchar_t* __cdecl count_wcsdup (const wchar_t* s)
{
    return heapCall (true, [=] { return real__wcsdup (s); });
}
void* __cdecl count_aligned_malloc (size_t n, size_t alignment)
{
    return heapCall (true, [=] { return real__aligned_malloc (n, alignment); });
}
void* __cdecl count_aligned_realloc (void* p, size_t n, size_t alignment)
{
    return heapCall (true, [=] { return real__aligned_realloc (p, n, alignment); });
}
void __cdecl count_aligned_free (void* p)
{
    heapRelease (p, [=] { real__aligned_free (p); });
}
LPVOID WINAPI count_HeapAlloc (HANDLE heap, DWORD flags, SIZE_T n)
{
    return heapCall (true, [=] { return real_HeapAlloc (heap, flags, n); });
}
LPVOID WINAPI count_HeapReAlloc (HANDLE heap, DWORD flags, LPVOID p, SIZE_T n)
{
    return heapCall (true, [=] { return real_HeapReAlloc (heap, flags, p, n); });
}
BOOL WINAPI count_HeapFree (HANDLE heap, DWORD flags, LPVOID p)
{
    // A starting value only: heapRelease runs the call on both of its paths, so the real result
    // replaces it before the return. The lambda captures by reference for that reason, here and in
    // the other releases that return a value.
    BOOL result = TRUE;
    heapRelease (p, [&] { result = real_HeapFree (heap, flags, p); });
    return result;
}
HGLOBAL WINAPI count_GlobalAlloc (UINT flags, SIZE_T n)
{
    return heapCall (true, [=] { return real_GlobalAlloc (flags, n); });
}
HGLOBAL WINAPI count_GlobalFree (HGLOBAL p)
{
    HGLOBAL result = nullptr;
    heapRelease (p, [&] { result = real_GlobalFree (p); });
    return result;
}
HLOCAL WINAPI count_LocalAlloc (UINT flags, SIZE_T n)
{
    return heapCall (true, [=] { return real_LocalAlloc (flags, n); });
}
HLOCAL WINAPI count_LocalFree (HLOCAL p)
{
    HLOCAL result = nullptr;
    heapRelease (p, [&] { result = real_LocalFree (p); });
    return result;
}
// Counts as an allocation whatever the type asks for, so reserving a range and committing it in
// two calls gives two. VirtualFree likewise counts for a decommit as well as for a full release.
LPVOID WINAPI count_VirtualAlloc (LPVOID at, SIZE_T n, DWORD type, DWORD protect)
{
    return heapCall (true, [=] { return real_VirtualAlloc (at, n, type, protect); });
}
BOOL WINAPI count_VirtualFree (LPVOID p, SIZE_T n, DWORD type)
{
    BOOL result = TRUE;
    heapRelease (p, [&] { result = real_VirtualFree (p, n, type); });
    return result;
}
LPVOID WINAPI count_CoTaskMemAlloc (SIZE_T n)
{
    return heapCall (true, [=] { return real_CoTaskMemAlloc (n); });
}
LPVOID WINAPI count_CoTaskMemRealloc (LPVOID p, SIZE_T n)
{
    return heapCall (true, [=] { return real_CoTaskMemRealloc (p, n); });
}
void WINAPI count_CoTaskMemFree (LPVOID p)
{
    heapRelease (p, [=] { real_CoTaskMemFree (p); });
}

// The try versions these need may not be among the module's imports: looked up in kernel32.
decltype (&::TryEnterCriticalSection) tryEnterCriticalSection = nullptr;
decltype (&::TryAcquireSRWLockExclusive) tryAcquireSRWLockExclusive = nullptr;
decltype (&::TryAcquireSRWLockShared) tryAcquireSRWLockShared = nullptr;
// Used by waitOne for its first try, also on behalf of WaitForSingleObjectEx. Looked up from the
// DLL itself, so it neither depends on the module importing the function nor leads back through
// the patched table.
decltype (&::WaitForSingleObject) waitForSingleObject = nullptr;

// A critical section may be entered again by the thread that owns it. The try succeeds then too,
// so such a nested entry is counted as a lock but not as contended.
void WINAPI count_EnterCriticalSection (LPCRITICAL_SECTION cs)
{
    tryThenBlock (
        cs, "EnterCriticalSection", [=] { return tryEnterCriticalSection (cs) != FALSE; },
        [=]
        {
            real_EnterCriticalSection (cs);
            // A dummy: tryThenBlock stores what block returns, and a lambda returning void would
            // not compile there.
            return 0;
        });
}
BOOL WINAPI count_TryEnterCriticalSection (LPCRITICAL_SECTION cs)
{
    // Returns the caller's own BOOL unchanged; the second lambda only turns it into the contended
    // flag, FALSE meaning another thread held the section.
    return nonBlocking (
        cs, "TryEnterCriticalSection", [=] { return real_TryEnterCriticalSection (cs); },
        [] (BOOL got) { return got == FALSE; });
}
void WINAPI count_AcquireSRWLockExclusive (PSRWLOCK lock)
{
    tryThenBlock (
        lock, "AcquireSRWLockExclusive", [=] { return tryAcquireSRWLockExclusive (lock) != 0; },
        [=]
        {
            real_AcquireSRWLockExclusive (lock);
            return 0;
        });
}
void WINAPI count_AcquireSRWLockShared (PSRWLOCK lock)
{
    tryThenBlock (
        lock, "AcquireSRWLockShared", [=] { return tryAcquireSRWLockShared (lock) != 0; },
        [=]
        {
            real_AcquireSRWLockShared (lock);
            return 0;
        });
}
BOOLEAN WINAPI count_TryAcquireSRWLockExclusive (PSRWLOCK lock)
{
    return nonBlocking (
        lock, "TryAcquireSRWLockExclusive", [=] { return real_TryAcquireSRWLockExclusive (lock); },
        [] (BOOLEAN got) { return got == 0; });
}
BOOLEAN WINAPI count_TryAcquireSRWLockShared (PSRWLOCK lock)
{
    return nonBlocking (
        lock, "TryAcquireSRWLockShared", [=] { return real_TryAcquireSRWLockShared (lock); },
        [] (BOOLEAN got) { return got == 0; });
}

// A wait on one object: one with no time-out is tried at once first, so an object that was not
// signalled is seen as contended; one that was is taken by the try (it resets, or is owned).
DWORD waitOne (HANDLE h, DWORD ms, const char* name, DWORD (*wait) (HANDLE, DWORD, BOOL),
               BOOL alertable) noexcept
{
    if (!counting())
        return wait (h, ms, alertable);
    busy = true;
    // A zero time-out never sleeps, but it does take the object if it is signalled: an auto-reset
    // event resets and a semaphore loses one unit.
    const DWORD at_once = waitForSingleObject (h, 0);
    // An abandoned mutex has also passed to this thread, so it counts as taken; waiting again
    // would acquire it twice.
    const bool got = at_once == WAIT_OBJECT_0 || at_once == WAIT_ABANDONED;
    noteLock (h, name, !got);
    // Signalled object, INFINITE: the try gives WAIT_OBJECT_0, which is returned with no second
    // wait. Unsignalled, 0 ms: WAIT_TIMEOUT is returned as it is and noted as contended.
    // Unsignalled, 50 ms: noted as contended, then the real wait runs with the full 50 ms.
    const DWORD result = got || ms == 0 ? at_once : wait (h, ms, alertable);
    busy = false;
    return result;
}
// The lambda captures nothing, so it converts to the plain function pointer waitOne takes. Its
// unused third parameter gives both single-object waits one signature.
DWORD WINAPI count_WaitForSingleObject (HANDLE h, DWORD ms)
{
    return waitOne (
        h, ms, "WaitForSingleObject",
        [] (HANDLE object, DWORD timeout, BOOL)
        { return real_WaitForSingleObject (object, timeout); },
        FALSE);
}
DWORD WINAPI count_WaitForSingleObjectEx (HANDLE h, DWORD ms, BOOL alertable)
{
    return waitOne (
        h, ms, "WaitForSingleObjectEx",
        [] (HANDLE object, DWORD timeout, BOOL a)
        { return real_WaitForSingleObjectEx (object, timeout, a); },
        alertable);
}
// The object recorded is the address of the caller's handle array, not a handle, so it cannot be
// matched with the handles noted by the single-object waits.
DWORD WINAPI count_WaitForMultipleObjects (DWORD n, const HANDLE* hs, BOOL all, DWORD ms)
{
    return waiting (hs, "WaitForMultipleObjects",
                    [=] { return real_WaitForMultipleObjects (n, hs, all, ms); });
}
DWORD WINAPI count_WaitForMultipleObjectsEx (DWORD n, const HANDLE* hs, BOOL all, DWORD ms,
                                             BOOL alertable)
{
    return waiting (hs, "WaitForMultipleObjectsEx",
                    [=] { return real_WaitForMultipleObjectsEx (n, hs, all, ms, alertable); });
}
BOOL WINAPI count_SleepConditionVariableCS (PCONDITION_VARIABLE c, PCRITICAL_SECTION cs, DWORD ms)
{
    return waiting (c, "SleepConditionVariableCS",
                    [=] { return real_SleepConditionVariableCS (c, cs, ms); });
}
BOOL WINAPI count_SleepConditionVariableSRW (PCONDITION_VARIABLE c, PSRWLOCK l, DWORD ms, ULONG f)
{
    return waiting (c, "SleepConditionVariableSRW",
                    [=] { return real_SleepConditionVariableSRW (c, l, ms, f); });
}
// The entry names the object waited on; the one being signalled is not recorded.
DWORD WINAPI count_SignalObjectAndWait (HANDLE signal, HANDLE h, DWORD ms, BOOL alertable)
{
    return waiting (h, "SignalObjectAndWait",
                    [=] { return real_SignalObjectAndWait (signal, h, ms, alertable); });
}

// One row of the redirect table. The last member points at the real_ variable itself, so that
// redirectImports can write the address found in the slot into it.
struct Redirect
{
    const char* dll;
    const char* name;
    void* replacement;
    void** real;
};

// The name serves twice, as the string looked for in the import table and as the suffix of the
// real_ variable. For _strdup that gives "_strdup" and real__strdup, with two underscores.
#define OV_REDIRECT(dll, name, replacement)                                                        \
    Redirect                                                                                       \
    {                                                                                              \
        dll, #name, reinterpret_cast<void*> (&replacement),                                        \
            reinterpret_cast<void**> (&real_##name)                                                \
    }

// A row takes effect only if the module imports that name from that DLL; the same function
// imported from a DLL of another name stays uncounted. A new row needs its OV_REAL pointer and a
// replacement with the same signature and calling convention.
const Redirect redirects[] = {
    OV_REDIRECT ("msvcrt.dll", malloc, count_malloc),
    OV_REDIRECT ("msvcrt.dll", calloc, count_calloc),
    OV_REDIRECT ("msvcrt.dll", realloc, count_realloc),
    OV_REDIRECT ("msvcrt.dll", free, count_free),
    OV_REDIRECT ("msvcrt.dll", _strdup, count_strdup),
    OV_REDIRECT ("msvcrt.dll", _wcsdup, count_wcsdup),
    OV_REDIRECT ("msvcrt.dll", _aligned_malloc, count_aligned_malloc),
    OV_REDIRECT ("msvcrt.dll", _aligned_realloc, count_aligned_realloc),
    OV_REDIRECT ("msvcrt.dll", _aligned_free, count_aligned_free),
    OV_REDIRECT ("kernel32.dll", HeapAlloc, count_HeapAlloc),
    OV_REDIRECT ("kernel32.dll", HeapReAlloc, count_HeapReAlloc),
    OV_REDIRECT ("kernel32.dll", HeapFree, count_HeapFree),
    OV_REDIRECT ("kernel32.dll", GlobalAlloc, count_GlobalAlloc),
    OV_REDIRECT ("kernel32.dll", GlobalFree, count_GlobalFree),
    OV_REDIRECT ("kernel32.dll", LocalAlloc, count_LocalAlloc),
    OV_REDIRECT ("kernel32.dll", LocalFree, count_LocalFree),
    OV_REDIRECT ("kernel32.dll", VirtualAlloc, count_VirtualAlloc),
    OV_REDIRECT ("kernel32.dll", VirtualFree, count_VirtualFree),
    OV_REDIRECT ("ole32.dll", CoTaskMemAlloc, count_CoTaskMemAlloc),
    OV_REDIRECT ("ole32.dll", CoTaskMemRealloc, count_CoTaskMemRealloc),
    OV_REDIRECT ("ole32.dll", CoTaskMemFree, count_CoTaskMemFree),
    OV_REDIRECT ("kernel32.dll", EnterCriticalSection, count_EnterCriticalSection),
    OV_REDIRECT ("kernel32.dll", TryEnterCriticalSection, count_TryEnterCriticalSection),
    OV_REDIRECT ("kernel32.dll", AcquireSRWLockExclusive, count_AcquireSRWLockExclusive),
    OV_REDIRECT ("kernel32.dll", AcquireSRWLockShared, count_AcquireSRWLockShared),
    OV_REDIRECT ("kernel32.dll", TryAcquireSRWLockExclusive, count_TryAcquireSRWLockExclusive),
    OV_REDIRECT ("kernel32.dll", TryAcquireSRWLockShared, count_TryAcquireSRWLockShared),
    OV_REDIRECT ("kernel32.dll", WaitForSingleObject, count_WaitForSingleObject),
    OV_REDIRECT ("kernel32.dll", WaitForSingleObjectEx, count_WaitForSingleObjectEx),
    OV_REDIRECT ("kernel32.dll", WaitForMultipleObjects, count_WaitForMultipleObjects),
    OV_REDIRECT ("kernel32.dll", WaitForMultipleObjectsEx, count_WaitForMultipleObjectsEx),
    OV_REDIRECT ("kernel32.dll", SleepConditionVariableCS, count_SleepConditionVariableCS),
    OV_REDIRECT ("kernel32.dll", SleepConditionVariableSRW, count_SleepConditionVariableSRW),
    OV_REDIRECT ("kernel32.dll", SignalObjectAndWait, count_SignalObjectAndWait),
};

// Points the module's import table entries of `redirects` at the counting versions.
void redirectImports() noexcept
{
    auto* base = reinterpret_cast<BYTE*> (&__ImageBase);
    // Addresses in the image headers are offsets from the load address, which is why base is added
    // to each of them from here on.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base + __ImageBase.e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    // The descriptor array carries no count that is used here; it ends at an entry whose Name is
    // zero.
    for (auto* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress);
         d->Name != 0; ++d)
    {
        const auto* dll = reinterpret_cast<const char*> (base + d->Name);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*> (
            base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        // The loader has overwritten these slots with function addresses, so the names are read
        // from the parallel table. Both pointers must advance together, or a name would be paired
        // with another function's slot.
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*> (base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            // An import by ordinal has no name to compare, and its value must not be read as an
            // offset to one.
            if (IMAGE_SNAP_BY_ORDINAL64 (names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
            for (const auto& r : redirects)
            {
                // DLL names are compared without regard to case, as Windows treats them, but
                // exported function names are case-sensitive.
                if (_stricmp (dll, r.dll) != 0 ||
                    std::strcmp (reinterpret_cast<const char*> (byName->Name), r.name) != 0)
                    continue;
                // The table may be mapped read-only, so the slot is made writable for the change.
                // If that fails, the slot keeps the real function, its calls go uncounted and
                // redirected does not go up.
                DWORD was = 0;
                if (!VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function),
                                     PAGE_READWRITE, &was))
                    break;
                *r.real = reinterpret_cast<void*> (slots->u1.Function);
                // The old address has to be saved before this store: from here on any thread's
                // call lands in the replacement, which would otherwise call through a null
                // pointer.
                slots->u1.Function = reinterpret_cast<ULONGLONG> (r.replacement);
                // Puts the old protection back. The last argument has to point to valid storage
                // for the call to succeed, so was is reused for it.
                VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), was, &was);
                ++redirected;
                break;
            }
        }
    }
}

// At load, before any of the module's code can be armed.
const bool installed = []
{
    auto* kernel = GetModuleHandleW (L"kernel32.dll");
    tryEnterCriticalSection = reinterpret_cast<decltype (tryEnterCriticalSection)> (
        reinterpret_cast<void*> (GetProcAddress (kernel, "TryEnterCriticalSection")));
    tryAcquireSRWLockExclusive = reinterpret_cast<decltype (tryAcquireSRWLockExclusive)> (
        reinterpret_cast<void*> (GetProcAddress (kernel, "TryAcquireSRWLockExclusive")));
    tryAcquireSRWLockShared = reinterpret_cast<decltype (tryAcquireSRWLockShared)> (
        reinterpret_cast<void*> (GetProcAddress (kernel, "TryAcquireSRWLockShared")));
    waitForSingleObject = reinterpret_cast<decltype (waitForSingleObject)> (
        reinterpret_cast<void*> (GetProcAddress (kernel, "WaitForSingleObject")));
    // This initialiser must stay below the redirects table: static objects in one source file are
    // initialised from top to bottom, and the table is read here.
    redirectImports();
    return true;
}();

// Acts on the calling thread, so it has to be called on the thread to be measured. Disarming
// leaves the record as it is, ready to be read.
void arm (bool on)
{
    if (on)
    {
        // The unwinder may set itself up on its first use: not while counting.
        CallSite warmUp;
        capture (warmUp);
        // Cleared before the thread id is stored, so counting starts from an empty record and the
        // warm-up leaves nothing in it.
        counted = {};
        armedThread.store (GetCurrentThreadId(), std::memory_order_relaxed);
    }
    else
    {
        armedThread.store (0, std::memory_order_relaxed);
    }
}

const AudioThreadEvents* events()
{
    return &counted;
}

// Counts patched slots, not table rows, so it is normally lower than the number of rows; zero
// means that no import is being counted.
int redirectedImports()
{
    return installed ? redirected : 0;
}

const AudioThreadProbe probe{AudioThreadProbe::currentVersion, &arm, &events, &selftest::exercise,
                             &redirectedImports};
} // namespace

//==============================================================================
// The heap through operator new and delete. They call the C runtime's heap through the import
// table: before it is redirected (while the module's static objects are made) straight to it.
void* allocate (std::size_t size, std::size_t alignment);
void* allocate (std::size_t size, std::size_t alignment)
{
    // A request for zero bytes must still give a non-null pointer of its own from operator new,
    // which malloc (0) does not promise.
    if (size == 0)
        size = 1;
    // The inner malloc comes back through count_malloc with busy set and is passed straight on, so
    // one new counts once. The alignment picks the allocator: with a max_align_t alignment of 16,
    // a request for 16 uses malloc and one for 32 uses _aligned_malloc.
    return heapCall (true,
                     [=]
                     {
                         return alignment <= alignof (std::max_align_t)
                                    ? std::malloc (size)
                                    : _aligned_malloc (size, alignment);
                     });
}

void release (void* p, bool aligned) noexcept;
// The flag must match the choice made in allocate, because memory from _aligned_malloc can only be
// given back with _aligned_free, and memory from malloc only with free.
void release (void* p, bool aligned) noexcept
{
    heapRelease (p,
                 [=]
                 {
                     if (aligned)
                         _aligned_free (p);
                     else
                         std::free (p);
                 });
}

void* allocateOrThrow (std::size_t size, std::size_t alignment);
// Throws only after allocate has returned. The counting helpers are noexcept, so an exception
// raised inside them would end the process instead of reaching the caller of new.
void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace ov::hosttest::counting

using ov::hosttest::counting::allocate;
using ov::hosttest::counting::allocateOrThrow;
using ov::hosttest::counting::release;

namespace
{
// The largest alignment malloc provides for, and the boundary between the two allocators on both
// the new and the delete side.
constexpr std::size_t plain = alignof (std::max_align_t);
}

void* operator new (std::size_t size)
{
    return allocateOrThrow (size, plain);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, plain);
}
// The nothrow forms report failure by returning null, which is what allocate gives back.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, plain);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, plain);
}
void* operator new (std::size_t size, std::align_val_t align)
{
    return allocateOrThrow (size, static_cast<std::size_t> (align));
}
void* operator new[] (std::size_t size, std::align_val_t align)
{
    return allocateOrThrow (size, static_cast<std::size_t> (align));
}
void* operator new (std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (align));
}
void* operator new[] (std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return allocate (size, static_cast<std::size_t> (align));
}

// An aligned new is released by an aligned delete, and only by one.
void operator delete (void* p) noexcept
{
    release (p, false);
}
void operator delete[] (void* p) noexcept
{
    release (p, false);
}
// The size passed by the compiler is not needed: the heap knows each block's size.
void operator delete (void* p, std::size_t) noexcept
{
    release (p, false);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p, false);
}
// Called by the language when a constructor throws after a nothrow new, so it has to release in
// the same way as the ordinary form.
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p, false);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p, false);
}
void operator delete (void* p, std::align_val_t align) noexcept
{
    // Mirrors the test in allocate: an over-aligned form may still have been served by malloc.
    // With plain at 16, an alignment of 16 goes to free and 64 to _aligned_free. If one test
    // changes, the other must too.
    release (p, static_cast<std::size_t> (align) > plain);
}
void operator delete[] (void* p, std::align_val_t align) noexcept
{
    release (p, static_cast<std::size_t> (align) > plain);
}
void operator delete (void* p, std::size_t, std::align_val_t align) noexcept
{
    release (p, static_cast<std::size_t> (align) > plain);
}
void operator delete[] (void* p, std::size_t, std::align_val_t align) noexcept
{
    release (p, static_cast<std::size_t> (align) > plain);
}
void operator delete (void* p, std::align_val_t align, const std::nothrow_t&) noexcept
{
    release (p, static_cast<std::size_t> (align) > plain);
}
void operator delete[] (void* p, std::align_val_t align, const std::nothrow_t&) noexcept
{
    release (p, static_cast<std::size_t> (align) > plain);
}

//==============================================================================
// winpthreads' locks and waits, linked in statically: every reference to them in the module is
// bound to these (--wrap), which go on to the real ones (__real_).
using ov::hosttest::counting::nonBlocking;
using ov::hosttest::counting::tryThenBlock;
using ov::hosttest::counting::waiting;

namespace
{
// Fits both families: pthread calls return an error number and semaphore calls return -1, and
// either is non-zero on failure.
constexpr auto failed = [] (int result) { return result != 0; };
}

// The parameter list is variadic because its commas would otherwise split it into separate macro
// arguments.
#define OV_WRAP(result, name, ...)                                                                 \
    result __wrap_##name (__VA_ARGS__);                                                            \
    result __wrap_##name (__VA_ARGS__)

extern "C"
{
    // The linker binds each __real_ name to the library's own function, but only for names given
    // to --wrap; a new wrapper therefore needs its link option as well.
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_mutex_trylock (pthread_mutex_t*);
    int __real_pthread_mutex_timedlock (pthread_mutex_t*, const struct timespec*);
    int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_tryrdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_trywrlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_timedrdlock (pthread_rwlock_t*, const struct timespec*);
    int __real_pthread_rwlock_timedwrlock (pthread_rwlock_t*, const struct timespec*);
    int __real_pthread_spin_lock (pthread_spinlock_t*);
    int __real_pthread_spin_trylock (pthread_spinlock_t*);
    int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
    int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    int __real_sem_wait (sem_t*);
    int __real_sem_trywait (sem_t*);
    int __real_sem_timedwait (sem_t*, const struct timespec*);

    // The try and the lock both use the __real_ names, which bypass the wrappers. If the try fails
    // for any reason the real lock runs, and its own result reaches the caller. Waits it makes
    // through Windows are nested and not counted again.
    OV_WRAP (int, pthread_mutex_lock, pthread_mutex_t* m)
    {
        return tryThenBlock (
            m, "pthread_mutex_lock", [=] { return __real_pthread_mutex_trylock (m) == 0; },
            [=] { return __real_pthread_mutex_lock (m); });
    }
    OV_WRAP (int, pthread_mutex_trylock, pthread_mutex_t* m)
    {
        return nonBlocking (
            m, "pthread_mutex_trylock", [=] { return __real_pthread_mutex_trylock (m); }, failed);
    }
    // The time given is an absolute deadline, so trying first does not lengthen the wait. A free
    // mutex is taken by the try without the deadline being looked at.
    OV_WRAP (int, pthread_mutex_timedlock, pthread_mutex_t* m, const struct timespec* t)
    {
        return tryThenBlock (
            m, "pthread_mutex_timedlock", [=] { return __real_pthread_mutex_trylock (m) == 0; },
            [=] { return __real_pthread_mutex_timedlock (m, t); });
    }
    OV_WRAP (int, pthread_rwlock_tryrdlock, pthread_rwlock_t* l)
    {
        return nonBlocking (
            l, "pthread_rwlock_tryrdlock", [=] { return __real_pthread_rwlock_tryrdlock (l); },
            failed);
    }
    OV_WRAP (int, pthread_rwlock_trywrlock, pthread_rwlock_t* l)
    {
        return nonBlocking (
            l, "pthread_rwlock_trywrlock", [=] { return __real_pthread_rwlock_trywrlock (l); },
            failed);
    }
    OV_WRAP (int, pthread_rwlock_rdlock, pthread_rwlock_t* l)
    {
        return tryThenBlock (
            l, "pthread_rwlock_rdlock", [=] { return __real_pthread_rwlock_tryrdlock (l) == 0; },
            [=] { return __real_pthread_rwlock_rdlock (l); });
    }
    OV_WRAP (int, pthread_rwlock_wrlock, pthread_rwlock_t* l)
    {
        return tryThenBlock (
            l, "pthread_rwlock_wrlock", [=] { return __real_pthread_rwlock_trywrlock (l) == 0; },
            [=] { return __real_pthread_rwlock_wrlock (l); });
    }
    // As with the timed mutex, the deadline is absolute and is passed on unchanged when the try
    // fails.
    OV_WRAP (int, pthread_rwlock_timedrdlock, pthread_rwlock_t* l, const struct timespec* t)
    {
        return tryThenBlock (
            l, "pthread_rwlock_timedrdlock",
            [=] { return __real_pthread_rwlock_tryrdlock (l) == 0; },
            [=] { return __real_pthread_rwlock_timedrdlock (l, t); });
    }
    OV_WRAP (int, pthread_rwlock_timedwrlock, pthread_rwlock_t* l, const struct timespec* t)
    {
        return tryThenBlock (
            l, "pthread_rwlock_timedwrlock",
            [=] { return __real_pthread_rwlock_trywrlock (l) == 0; },
            [=] { return __real_pthread_rwlock_timedwrlock (l, t); });
    }
    OV_WRAP (int, pthread_spin_trylock, pthread_spinlock_t* s)
    {
        return nonBlocking ((const void*) s, "pthread_spin_trylock",
                            [=] { return __real_pthread_spin_trylock (s); }, failed);
    }
    // Contended here means that the first try failed and the thread went on to spin.
    OV_WRAP (int, pthread_spin_lock, pthread_spinlock_t* s)
    {
        return tryThenBlock ((const void*) s, "pthread_spin_lock",
                             [=] { return __real_pthread_spin_trylock (s) == 0; },
                             [=] { return __real_pthread_spin_lock (s); });
    }
    // Recorded under the condition, not the mutex. The wait gives up the mutex and takes it again
    // before returning, and that inner locking belongs to this one entry.
    OV_WRAP (int, pthread_cond_wait, pthread_cond_t* c, pthread_mutex_t* m)
    {
        return waiting (c, "pthread_cond_wait", [=] { return __real_pthread_cond_wait (c, m); });
    }
    OV_WRAP (int, pthread_cond_timedwait, pthread_cond_t* c, pthread_mutex_t* m,
             const struct timespec* t)
    {
        return waiting (c, "pthread_cond_timedwait",
                        [=] { return __real_pthread_cond_timedwait (c, m, t); });
    }
    OV_WRAP (int, sem_trywait, sem_t* s)
    {
        return nonBlocking (
            s, "sem_trywait", [=] { return __real_sem_trywait (s); }, failed);
    }
    // A successful try has already taken one unit from the semaphore, so the real wait must not
    // run after it.
    OV_WRAP (int, sem_wait, sem_t* s)
    {
        return tryThenBlock (
            s, "sem_wait", [=] { return __real_sem_trywait (s) == 0; },
            [=] { return __real_sem_wait (s); });
    }
    OV_WRAP (int, sem_timedwait, sem_t* s, const struct timespec* t)
    {
        return tryThenBlock (
            s, "sem_timedwait", [=] { return __real_sem_trywait (s) == 0; },
            [=] { return __real_sem_timedwait (s, t); });
    }

    // C linkage keeps the exported name unmangled, so it can be looked up by this exact name in
    // the loaded module. The pointer returned refers to a static object and is valid only while
    // the module stays loaded.
    __declspec(dllexport) const ov::hosttest::AudioThreadProbe* ovAudioThreadProbe();
    __declspec(dllexport) const ov::hosttest::AudioThreadProbe* ovAudioThreadProbe()
    {
        return &ov::hosttest::counting::probe;
    }
}
