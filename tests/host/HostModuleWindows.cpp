// A Windows VST3 module: a PE DLL with InitDll and ExitDll.

#include "HostHarness.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

namespace ov::hosttest
{
namespace
{
// Little-endian reads of a file image, every one checked against its size.
struct Image
{
    // A view only: the bytes belong to the caller's MemoryBlock, which must outlive it. Both
    // readers leave out untouched when they return false.
    const juce::uint8* data = nullptr;
    size_t size = 0;

    // Sixteen-bit fields are widened to 32 bits so both readers share one output type: the bytes
    // 64 86 give 0x8664.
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
    // The word at 0x3c locates the PE signature, and every later offset builds on it, so the
    // short-circuit order matters. The COFF header follows the signature's four bytes, which puts
    // the section count at pe + 6, the optional header's size at pe + 20 and the optional header
    // itself at pe + 24. Its magic 0x20b means PE32+; a 32-bit image is refused here.
    juce::uint32 pe = 0, signature = 0, sectionCount = 0, optionalSize = 0, magic = 0;
    if (!image.u32 (0x3c, pe) || !image.u32 (pe, signature) || signature != 0x00004550 ||
        !image.u16 (pe + 6, sectionCount) || !image.u16 (pe + 20, optionalSize) ||
        !image.u16 (pe + 24, magic) || magic != 0x20b)
        return false;
    const size_t optional = pe + 24;
    juce::uint32 exportRva = 0, exportSize = 0;
    // In PE32+ the data directories start 112 bytes into the optional header, and the export
    // table's address and size come first. A header shorter than 120 bytes cannot hold that pair.
    if (optionalSize < 120 || !image.u32 (optional + 112, exportRva) ||
        !image.u32 (optional + 116, exportSize))
        return false;
    if (exportRva == 0)
        return true; // exports nothing

    // The section headers, 40 bytes each, start where the optional header ends, so its stored size
    // is used rather than a fixed one.
    const size_t sections = optional + optionalSize;
    // Turns an image-relative address into a file offset through the section that holds it. With a
    // section at address 0x1000 and raw data at 0x400, 0x1234 becomes 0x634. It fails when no
    // section covers the address or the result lies outside the file.
    const auto fileOffset = [&] (juce::uint32 rva, size_t& out)
    {
        for (juce::uint32 i = 0; i < sectionCount; ++i)
        {
            juce::uint32 virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
            const size_t at = sections + (size_t) i * 40;
            if (!image.u32 (at + 8, virtualSize) || !image.u32 (at + 12, virtualAddress) ||
                !image.u32 (at + 16, rawSize) || !image.u32 (at + 20, rawPointer))
                return false;
            // Either size can be the larger: raw data is padded to the file alignment, while a
            // virtual size may run on past the stored bytes.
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
    // The export directory holds the number of names at 24 and the address of the name table at
    // 32. A module that exports by ordinal only may have no name table, so its address is resolved
    // only when there are names.
    if (!fileOffset (exportRva, directory) || !image.u32 (directory + 24, nameCount) ||
        !image.u32 (directory + 32, namesRva) ||
        (nameCount > 0 && !fileOffset (namesRva, nameTable)))
        return false;
    for (juce::uint32 i = 0; i < nameCount; ++i)
    {
        juce::uint32 nameRva = 0;
        size_t name = 0;
        if (!image.u32 (nameTable + (size_t) i * 4, nameRva) || !fileOffset (nameRva, name))
            return false;
        const auto* text = reinterpret_cast<const char*> (image.data + name);
        // The length is bounded by the bytes left in the image, so an unterminated last name ends
        // with the file.
        names.add (juce::String::fromUTF8 (text, (int) strnlen (text, image.size - name)));
    }
    return true;
}
} // namespace

// The names read before a failure stay in the returned list, so callers must look at error, not at
// whether the list is empty. On success error is left as it was.
juce::StringArray exportedSymbols (const juce::File& module, juce::String& error)
{
    juce::MemoryBlock data;
    juce::StringArray names;
    if (!module.loadFileAsData (data) ||
        !exportNames ({static_cast<const juce::uint8*> (data.getData()), data.getSize()}, names))
        error = module.getFullPathName() + " is no readable 64-bit PE module";
    return names;
}

namespace
{
// The functions of a PE image's COFF symbol table (MinGW keeps it unless stripped), by start
// address relative to the image; empty when it has none.
std::map<juce::uint32, juce::String> functionsOf (const Image& image)
{
    std::map<juce::uint32, juce::String> functions;
    juce::uint32 pe = 0, sectionCount = 0, symbols = 0, symbolCount = 0, optionalSize = 0;
    if (!image.u32 (0x3c, pe) || !image.u16 (pe + 6, sectionCount) ||
        !image.u32 (pe + 12, symbols) || !image.u32 (pe + 16, symbolCount) ||
        !image.u16 (pe + 20, optionalSize) || symbols == 0)
        return functions;
    const size_t sections = pe + 24 + optionalSize;
    constexpr size_t recordSize = 18;
    // The string table follows the last symbol record directly: 10 records from 0x1000 put it at
    // 0x10b4.
    const size_t strings = symbols + (size_t) symbolCount * recordSize;
    for (juce::uint32 i = 0; i < symbolCount; ++i)
    {
        const size_t at = symbols + (size_t) i * recordSize;
        juce::uint32 value = 0, section = 0, type = 0, zeroes = 0, nameOffset = 0;
        // A table cut short ends the loop but keeps the functions found so far. The size check
        // also covers the two single-byte reads below.
        if (at + recordSize > image.size || !image.u32 (at, zeroes) ||
            !image.u32 (at + 4, nameOffset) || !image.u32 (at + 8, value) ||
            !image.u16 (at + 12, section) || !image.u16 (at + 14, type))
            break;
        const juce::uint8 storageClass = image.data[at + 16], aux = image.data[at + 17];
        // Auxiliary records fill slots of the same size after their symbol and must not be read as
        // symbols. Skipping them before the filter makes the continue paths skip them too: a
        // symbol at index 5 with one auxiliary record leads on to index 7.
        i += aux;
        // Functions (type 0x20), external or file-local, in a section of the image.
        juce::uint32 sectionAddress = 0;
        // Section numbers count from 1, and 0 marks an undefined symbol. The special negative
        // numbers read as 0xfffe and 0xffff here, so they are refused as well.
        if ((type & 0x30) != 0x20 || (storageClass != 2 && storageClass != 3) || section == 0 ||
            section > sectionCount || section >= 0xfff0 ||
            !image.u32 (sections + (size_t) (section - 1) * 40 + 12, sectionAddress))
            continue;
        juce::String name;
        // Four zero bytes at the start mean a long name: the next four are its offset from the
        // start of the string table. Otherwise the name sits in the record itself.
        if (zeroes == 0)
        {
            const size_t from = strings + nameOffset;
            if (from >= image.size)
                continue;
            const auto* text = reinterpret_cast<const char*> (image.data + from);
            name = juce::String::fromUTF8 (text, (int) strnlen (text, image.size - from));
        }
        else
        {
            const auto* text = reinterpret_cast<const char*> (image.data + at);
            // A name of exactly eight bytes has no terminator, hence the limit.
            name = juce::String::fromUTF8 (text, (int) strnlen (text, 8));
        }
        int status = 0;
        // Demangling returns null for plain C names, which then stay as they are. The returned
        // buffer comes from malloc, so std::free must release it.
        if (char* plain = abi::__cxa_demangle (name.toRawUTF8(), nullptr, nullptr, &status))
        {
            name = juce::String::fromUTF8 (plain);
            std::free (plain);
        }
        // A symbol's value is relative to its section: 0x250 in a section at 0x1000 gives 0x1250.
        // When several symbols share an address, the first in the table keeps it.
        functions.emplace (sectionAddress + value, name);
    }
    return functions;
}
} // namespace

std::vector<CallFrame> resolveCallSite (const CallSite& site)
{
    // Functions of every module met so far: a plug-in exports only its entry points, so its own
    // and JUCE's functions are only in its symbol table.
    static std::map<juce::String, std::map<juce::uint32, juce::String>> modules;

    std::vector<CallFrame> frames;
    // A call can be the last instruction of a function, and its return address then already
    // belongs to the next one. Stepping back a byte keeps the lookup in the caller.
    for (int i = 0; i < site.depth; ++i)
    {
        // A return address: the call is the byte before it.
        const auto address = reinterpret_cast<juce::uint64> (site.frames[i]) - 1;
        // The lookup goes by address and leaves the module's reference count alone, so the handle
        // must not be freed.
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH * 2]{};
        if (!GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR> (address), &module) ||
            GetModuleFileNameW (module, path, (DWORD) std::size (path)) == 0)
        {
            // An address in no known module still gives a frame, with an empty file, so the result
            // keeps one frame per captured address in the same order.
            frames.push_back ({"0x" + juce::String::toHexString ((juce::int64) address), {}});
            continue;
        }
        const auto modulePath = juce::String (path);
        // Each module file is parsed once per path. One that cannot be read is stored with an
        // empty table and is not tried again.
        auto found = modules.find (modulePath);
        if (found == modules.end())
        {
            juce::MemoryBlock data;
            std::map<juce::uint32, juce::String> functions;
            if (juce::File (modulePath).loadFileAsData (data))
                functions = functionsOf (
                    {static_cast<const juce::uint8*> (data.getData()), data.getSize()});
            found = modules.emplace (modulePath, std::move (functions)).first;
        }
        // The module handle is its load address, so the difference is relative to the image like
        // the keys of functionsOf, wherever the module was loaded.
        const auto offset = (juce::uint32) (address - reinterpret_cast<juce::uint64> (module));
        // The last function starting at or before the offset names the frame: with starts at
        // 0x1000 and 0x1250, 0x1234 belongs to the first. The table has no function sizes, so an
        // address beyond a function's end still gets its name. With no earlier start, or an empty
        // table, the offset itself is shown.
        auto after = found->second.upper_bound (offset);
        const auto name = after != found->second.begin()
                              ? std::prev (after)->second
                              : "+0x" + juce::String::toHexString ((juce::int64) offset);
        frames.push_back ({name, juce::File (modulePath)});
    }
    return frames;
}

// The probe's frames: its namespace, its wrappers of winpthreads' calls and its operator new and
// delete (the only ones in a test copy).
bool isCountingFrame (const CallFrame& frame)
{
    // The namespace is searched for anywhere because a demangled template function begins with its
    // return type.
    const auto& f = frame.function;
    return f.contains ("ov::hosttest::counting::") || f.startsWith ("__wrap_") ||
           f.startsWith ("operator new") || f.startsWith ("operator delete");
}

bool isSystemModule (const juce::File& module)
{
    static const auto windows =
        juce::File::getSpecialLocation (juce::File::windowsSystemDirectory).getParentDirectory();
    return module.isAChildOf (windows);
}

namespace
{
// A call of GCC's emulated thread-local storage (__emutls_get_address), directly or through the
// winpthreads calls it makes: its thread-specific data and the thread's record, which winpthreads
// makes on a thread's first use of it there.
bool throughEmulatedThreadStorage (const std::vector<CallFrame>& frames)
{
    // The first frame that is neither the probe's nor one of the listed winpthreads calls decides.
    // pthread_setspecific under __emutls_get_address counts, but the same call made directly by
    // other code does not.
    for (auto& frame : frames)
    {
        const auto& f = frame.function;
        if (isCountingFrame (frame))
            continue;
        if (f.startsWith ("__emutls_") || f.startsWith ("emutls_"))
            return true;
        if (!(f.startsWith ("pthread_getspecific") || f.startsWith ("pthread_setspecific") ||
              f.startsWith ("__pthread_self_lite") || f.startsWith ("pop_pthread_mem")))
            return false;
    }
    return false;
}
} // namespace

bool madeSettingUpThreadStorage (const std::vector<CallFrame>& frames)
{
    return throughEmulatedThreadStorage (frames);
}

bool takenForThreadStorage (const std::vector<CallFrame>& frames, bool firstUse)
{
    if (firstUse)
        return throughEmulatedThreadStorage (frames);
    // Every use: pthread_getspecific's lock, called by __emutls_get_address.
    std::vector<const CallFrame*> callers;
    // Keeps the two nearest callers outside the probe; the pointers refer to the caller's vector.
    for (auto& frame : frames)
        if (!isCountingFrame (frame) && callers.size() < 2)
            callers.push_back (&frame);
    // Both must match, so a pthread_getspecific called by anything else is not excused.
    return callers.size() == 2 && callers[0]->function == "pthread_getspecific" &&
           callers[1]->function.startsWith ("__emutls_get_address");
}

juce::StringArray moduleEntryPoints()
{
    return {"ExitDll", "GetPluginFactory", "InitDll"};
}

bool enterModule (juce::DynamicLibrary& library, juce::String& error)
{
    using Entry = bool (*)();
    auto entry = reinterpret_cast<Entry> (library.getFunction ("InitDll"));
    // Both functions are looked up before InitDll runs, so a module that could not be left again
    // is never entered.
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
    // A missing ExitDll is passed over, and the function's result is ignored.
    if (auto moduleExit = reinterpret_cast<Exit> (library.getFunction ("ExitDll")))
        moduleExit();
}

juce::File scannerPath (const juce::File& bundle)
{
    // The file inside has the same name as its bundle: X.vst3/Contents/x86_64-win/X.vst3.
    return bundle.getChildFile ("Contents")
        .getChildFile ("x86_64-win")
        .getChildFile (bundle.getFileName());
}
} // namespace ov::hosttest
