// A Windows VST3 module: a PE DLL with InitDll and ExitDll.

#include "HostHarness.h"

#include <cstring>

namespace ov::hosttest
{
namespace
{
// Little-endian reads of a file image, every one checked against its size.
struct Image
{
    const juce::uint8* data = nullptr;
    size_t size = 0;

    bool u16 (size_t at, juce::uint32& out) const
    {
        if (at + 2 > size)
            return false;
        out = (juce::uint32) data[at] | ((juce::uint32) data[at + 1] << 8);
        return true;
    }
    bool u32 (size_t at, juce::uint32& out) const
    {
        if (at + 4 > size)
            return false;
        out = (juce::uint32) data[at] | ((juce::uint32) data[at + 1] << 8) |
              ((juce::uint32) data[at + 2] << 16) | ((juce::uint32) data[at + 3] << 24);
        return true;
    }
};

// The names in a PE32+ image's export table; false when it is no such image.
bool exportNames (const Image& image, juce::StringArray& names)
{
    juce::uint32 pe = 0, signature = 0, sectionCount = 0, optionalSize = 0, magic = 0;
    if (!image.u32 (0x3c, pe) || !image.u32 (pe, signature) || signature != 0x00004550 ||
        !image.u16 (pe + 6, sectionCount) || !image.u16 (pe + 20, optionalSize) ||
        !image.u16 (pe + 24, magic) || magic != 0x20b)
        return false;
    const size_t optional = pe + 24;
    juce::uint32 exportRva = 0, exportSize = 0;
    if (optionalSize < 120 || !image.u32 (optional + 112, exportRva) ||
        !image.u32 (optional + 116, exportSize))
        return false;
    if (exportRva == 0)
        return true; // exports nothing

    const size_t sections = optional + optionalSize;
    const auto fileOffset = [&] (juce::uint32 rva, size_t& out)
    {
        for (juce::uint32 i = 0; i < sectionCount; ++i)
        {
            juce::uint32 virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
            const size_t at = sections + (size_t) i * 40;
            if (!image.u32 (at + 8, virtualSize) || !image.u32 (at + 12, virtualAddress) ||
                !image.u32 (at + 16, rawSize) || !image.u32 (at + 20, rawPointer))
                return false;
            if (rva >= virtualAddress && rva < virtualAddress + juce::jmax (virtualSize, rawSize))
            {
                out = (size_t) rawPointer + (rva - virtualAddress);
                return out < image.size;
            }
        }
        return false;
    };

    size_t directory = 0, nameTable = 0;
    juce::uint32 nameCount = 0, namesRva = 0;
    if (!fileOffset (exportRva, directory) || !image.u32 (directory + 24, nameCount) ||
        !image.u32 (directory + 32, namesRva) || (nameCount > 0 && !fileOffset (namesRva, nameTable)))
        return false;
    for (juce::uint32 i = 0; i < nameCount; ++i)
    {
        juce::uint32 nameRva = 0;
        size_t name = 0;
        if (!image.u32 (nameTable + (size_t) i * 4, nameRva) || !fileOffset (nameRva, name))
            return false;
        const auto* text = reinterpret_cast<const char*> (image.data + name);
        names.add (juce::String::fromUTF8 (text, (int) strnlen (text, image.size - name)));
    }
    return true;
}
} // namespace

juce::StringArray exportedSymbols (const juce::File& module, juce::String& error)
{
    juce::MemoryBlock data;
    juce::StringArray names;
    if (!module.loadFileAsData (data) ||
        !exportNames ({static_cast<const juce::uint8*> (data.getData()), data.getSize()}, names))
        error = module.getFullPathName() + " is no readable 64-bit PE module";
    return names;
}

std::vector<CallFrame> resolveCallSite (const CallSite& site)
{
    std::vector<CallFrame> frames;
    for (int i = 0; i < site.depth; ++i)
        frames.push_back (
            {"0x" + juce::String::toHexString ((juce::int64) reinterpret_cast<juce::uint64> (
                                                   site.frames[i])),
             {}});
    return frames;
}

juce::StringArray moduleEntryPoints()
{
    return {"ExitDll", "GetPluginFactory", "InitDll"};
}

bool enterModule (juce::DynamicLibrary& library, juce::String& error)
{
    using Entry = bool (*)();
    auto entry = reinterpret_cast<Entry> (library.getFunction ("InitDll"));
    if (entry == nullptr || library.getFunction ("ExitDll") == nullptr)
    {
        error = "the module lacks InitDll or ExitDll";
        return false;
    }
    if (!entry())
    {
        error = "InitDll failed";
        return false;
    }
    return true;
}

void exitModule (juce::DynamicLibrary& library)
{
    using Exit = bool (*)();
    if (auto moduleExit = reinterpret_cast<Exit> (library.getFunction ("ExitDll")))
        moduleExit();
}

juce::File scannerPath (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (
        bundle.getFileName());
}
} // namespace ov::hosttest
