// A Linux VST3 module: an ELF shared object with ModuleEntry and ModuleExit.

#include "HostHarness.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace ov::hosttest
{
namespace
{
// Calls `visit (symbol, name)` for every defined symbol of the ELF image's tables of `tableType`
// (SHT_DYNSYM or SHT_SYMTAB); false when the image is no 64-bit ELF module.
template <typename Visit>
bool forEachSymbol (const juce::MemoryBlock& image, Elf64_Word tableType, Visit&& visit)
{
    const auto* base = static_cast<const char*> (image.getData());
    const auto size = image.getSize();
    // The header may be read only once the image is known to be long enough to hold it.
    if (size < sizeof (Elf64_Ehdr))
        return false;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (base);
    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > size)
        return false;

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (base + header->e_shoff);
    // Goes by section type, not by section name, and visits each table of the wanted type.
    for (int i = 0; i < header->e_shnum; ++i)
    {
        const auto& table = sections[i];
        if (table.sh_type != tableType || table.sh_link >= header->e_shnum)
            continue;
        // A symbol table's sh_link is the index of the string table that holds its names; the
        // check above keeps that index inside the section list.
        const auto& strings = sections[table.sh_link];
        // A table that runs past the end of the image stops the walk, but the function still
        // returns true and symbols already visited stay reported.
        if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size)
            break;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (base + table.sh_offset);
        for (size_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
        {
            const auto& symbol = symbols[k];
            // Undefined symbols are imports from other modules. A name offset outside the string
            // table is passed over too.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size)
                continue;
            const auto* name = base + strings.sh_offset + symbol.st_name;
            // The length is bounded by what is left of the string table: with 100 bytes and a name
            // at 90, at most 10 are read.
            visit (symbol, juce::String::fromUTF8 (
                               name, (int) strnlen (name, strings.sh_size - symbol.st_name)));
        }
    }
    return true;
}
} // namespace

juce::StringArray exportedSymbols (const juce::File& module, juce::String& error)
{
    juce::MemoryBlock image;
    juce::StringArray names;
    // Names arrive in table order, not sorted as in moduleEntryPoints. A valid ELF file without a
    // dynamic symbol table gives an empty list and no error.
    const auto read = module.loadFileAsData (image) &&
                      forEachSymbol (image, SHT_DYNSYM,
                                     [&names] (const Elf64_Sym& symbol, const juce::String& name)
                                     {
                                         const auto binding = ELF64_ST_BIND (symbol.st_info);
                                         // Local symbols are left out, since other modules can't
                                         // bind to them.
                                         if (binding == STB_GLOBAL || binding == STB_WEAK ||
                                             binding == STB_GNU_UNIQUE)
                                             names.add (name);
                                     });
    if (!read)
        error = module.getFullPathName() + " is no readable 64-bit ELF module";
    return names;
}

std::vector<CallFrame> resolveCallSite (const CallSite& site)
{
    // Functions of every module met so far, by start offset: local ones (JUCE's and ours inside
    // a plug-in, which exports only its entry points) are only in its full symbol table.
    struct Function
    {
        // Exclusive: the address just after the function's last byte.
        juce::uint64 end;
        juce::String name;
    };
    // Kept for the life of the process, so each module's file is read and parsed once, even when
    // it can't be read and its map stays empty. No lock guards it, so calls must not overlap
    // between threads.
    static std::map<juce::String, std::map<juce::uint64, Function>> modules;

    std::vector<CallFrame> frames;
    for (int i = 0; i < site.depth; ++i)
    {
        // A return address: the call is the byte before it.
        const auto address = reinterpret_cast<juce::uint64> (site.frames[i]) - 1;
        Dl_info info{};
        // Fails for an address in no loaded module; the frame then shows the raw address and has
        // no module.
        if (dladdr (reinterpret_cast<void*> (address), &info) == 0 || info.dli_fname == nullptr)
        {
            frames.push_back ({"0x" + juce::String::toHexString ((juce::int64) address), {}});
            continue;
        }
        const auto modulePath = juce::String::fromUTF8 (info.dli_fname);
        auto found = modules.find (modulePath);
        if (found == modules.end())
        {
            std::map<juce::uint64, Function> functions;
            juce::MemoryBlock image;
            if (juce::File (modulePath).loadFileAsData (image))
                for (Elf64_Word table : {(Elf64_Word) SHT_SYMTAB, (Elf64_Word) SHT_DYNSYM})
                    forEachSymbol (image, table,
                                   [&functions] (const Elf64_Sym& symbol, const juce::String& name)
                                   {
                                       if (ELF64_ST_TYPE (symbol.st_info) == STT_FUNC)
                                           functions.emplace (
                                               symbol.st_value,
                                               Function{symbol.st_value + symbol.st_size, name});
                                   });
            found = modules.emplace (modulePath, std::move (functions)).first;
        }

        // Symbol values in a shared object count from its load base, so the base is taken off
        // before the lookup.
        const auto offset = address - reinterpret_cast<juce::uint64> (info.dli_fbase);
        juce::String name = "?";
        // upper_bound finds the first function starting after the offset, so the one before it is
        // the candidate. With functions at 0x1000 to 0x1040 and from 0x1100, offset 0x1020 falls
        // in the first, while 0x1050 lies in the gap and stays "?".
        auto after = found->second.upper_bound (offset);
        if (after != found->second.begin() && offset < std::prev (after)->second.end)
        {
            name = std::prev (after)->second.name;
            int status = 0;
            // Returns a buffer from malloc that must be freed here, or null for a name that isn't
            // a mangled C++ one, such as a C function, which keeps its raw name.
            if (char* plain = abi::__cxa_demangle (name.toRawUTF8(), nullptr, nullptr, &status))
            {
                name = juce::String::fromUTF8 (plain);
                std::free (plain);
            }
        }
        frames.push_back ({name, juce::File (modulePath)});
    }
    return frames;
}

bool isCountingFrame (const CallFrame& frame)
{
    static const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto& f = frame.function;
    // The module has to match as well, so an operator new inside another library isn't taken for
    // ours. The operators and the pthread_ and sem_ calls match by prefix because demangled names
    // carry their parameters, while the C allocation names must match whole.
    return frame.module == self &&
           (f.contains ("ov::hosttest::counting::") || f.startsWith ("operator new") ||
            f.startsWith ("operator delete") || f.startsWith ("pthread_") ||
            f.startsWith ("sem_") ||
            juce::StringArray{"malloc", "calloc", "realloc", "free", "memalign", "aligned_alloc",
                              "posix_memalign"}
                .contains (f));
}

bool isSystemModule (const juce::File& module)
{
    const auto path = module.getFullPathName();
    // Judges by the path alone: /usr/lib/x86_64-linux-gnu/libc.so.6 passes, a module in a build
    // folder doesn't.
    return path.startsWith ("/lib/") || path.startsWith ("/usr/lib/");
}

bool madeSettingUpThreadStorage (const std::vector<CallFrame>& frames)
{
    // Only the first frame outside the counting code decides, that is, the direct caller of the
    // heap function. A loader frame further out doesn't count, and a list that is empty or holds
    // counting frames only gives false. Frames must come innermost first, as resolveCallSite
    // returns them.
    for (auto& frame : frames)
        if (!isCountingFrame (frame))
            return frame.module.getFileName().startsWith ("ld-linux");
    return false;
}

bool takenForThreadStorage (const std::vector<CallFrame>&, bool)
{
    return false;
}

// On Linux the counting calls sit in this program itself, so the bundle is used as it stands.
juce::File countedBundle (const juce::File& bundle)
{
    return bundle;
}

// Does no work on Linux: the file is ignored, exercise() gives false and redirectedImports() gives
// 0 whatever the module.
CountedModule::CountedModule (const juce::File&) {}

CountedModule::~CountedModule() = default;

bool CountedModule::exercise() const
{
    return false;
}

int CountedModule::redirectedImports() const
{
    return 0;
}

juce::StringArray moduleEntryPoints()
{
    return {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
}

bool enterModule (juce::DynamicLibrary& library, juce::String& error)
{
    using Entry = bool (*) (void*);
    auto entry = reinterpret_cast<Entry> (library.getFunction ("ModuleEntry"));
    // Both entry points are checked before either is called, so a module that couldn't be left
    // again is never entered.
    if (entry == nullptr || library.getFunction ("ModuleExit") == nullptr)
    {
        error = "the module lacks ModuleEntry or ModuleExit";
        return false;
    }
    // The native handle is the one from dlopen, which ModuleEntry takes as its argument on Linux.
    if (!entry (library.getNativeHandle()))
    {
        error = "ModuleEntry failed";
        return false;
    }
    return true;
}

// Call it only after a successful enterModule, with the module's interfaces released and the
// library still open, as readFactoryClass does. The exit point's own result is ignored.
void exitModule (juce::DynamicLibrary& library)
{
    using Exit = bool (*)();
    if (auto moduleExit = reinterpret_cast<Exit> (library.getFunction ("ModuleExit")))
        moduleExit();
}

juce::File scannerPath (const juce::File& bundle)
{
    return bundle;
}
} // namespace ov::hosttest
