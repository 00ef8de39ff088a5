// Counting on Windows: a statically linked module binds to its own C runtime and winpthreads,
// which nothing outside it can replace, so each plug-in has a test copy with a probe linked in
// (tests/host/probe); the counter arms the probe of the bound module.

#include "AllocationCounter.h"
#include "AudioThreadProbe.h"
#include "HostHarness.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ov::hosttest
{
namespace
{
const AudioThreadProbe* boundProbe = nullptr;
const AudioThreadEvents nothing{};

juce::File probeCopies()
{
#ifdef OV_AUDIO_THREAD_PROBE_DIR
    return juce::File (OV_AUDIO_THREAD_PROBE_DIR);
#else
    return {};
#endif
}
} // namespace

bool allocationCounterAvailable()
{
    return probeCopies() != juce::File();
}

juce::File countedBundle (const juce::File& bundle)
{
    return probeCopies().getChildFile (bundle.getFileName());
}

CountedModule::CountedModule (const juce::File& bundle)
{
    const auto module = scannerPath (countedBundle (bundle));
    // The module is loaded already (an instance of it lives): this only keeps it while bound.
    auto* library = LoadLibraryW (module.getFullPathName().toWideCharPointer());
    if (library == nullptr)
    {
        error = (module.getFullPathName() + " cannot be loaded").toStdString();
        return;
    }
    handle = library;
    using Get = const AudioThreadProbe* (*) ();
    auto get = reinterpret_cast<Get> (
        reinterpret_cast<void*> (GetProcAddress (library, audioThreadProbeExport)));
    const auto* probe = get != nullptr ? get() : nullptr;
    if (probe == nullptr || probe->version != AudioThreadProbe::currentVersion)
    {
        error =
            (module.getFullPathName() + " has no audio-thread probe of this version").toStdString();
        return;
    }
    if (boundProbe != nullptr)
    {
        error = "another module is bound already";
        return;
    }
    boundProbe = probe;
}

CountedModule::~CountedModule()
{
    if (bound())
        boundProbe = nullptr;
    if (handle != nullptr)
        FreeLibrary (static_cast<HMODULE> (handle));
}

bool CountedModule::exercise() const
{
    if (!bound())
        return false;
    boundProbe->exercise();
    return true;
}

int CountedModule::redirectedImports() const
{
    return bound() ? boundProbe->redirectedImports() : 0;
}

ScopedAllocationCounter::ScopedAllocationCounter()
{
    if (boundProbe != nullptr)
        boundProbe->arm (true);
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    if (boundProbe != nullptr)
        boundProbe->arm (false);
}

AllocationCount ScopedAllocationCounter::count() const
{
    return {events().allocations, events().releases};
}

const AudioThreadEvents& ScopedAllocationCounter::events() const
{
    return boundProbe != nullptr ? *boundProbe->events() : nothing;
}
} // namespace ov::hosttest
