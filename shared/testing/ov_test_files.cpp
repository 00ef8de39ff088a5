/*
 * Helps tests put obstacles, FIFOs and links on disk, with filesystem errors reported through
 * return values; blockWritesTo picks its obstacle by asking underWine.
 */
#include "ov_test_files.h"

#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace ov::testing
{
std::filesystem::path diskRoot()
{
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path (ec);
    return ec ? std::filesystem::path ("/") : temp.root_path();
}

bool underWine()
{
#ifdef _WIN32
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    // Wine's ntdll exports this function; the one in Windows does not.
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::filesystem::path blockWritesTo (const std::filesystem::path& path)
{
    std::error_code ec;
    // For a/b/f.txt, Wine gets a file in place of the folder a/b, which loses all it held;
    // elsewhere f.txt itself becomes a folder.
    const auto blocker = underWine() ? path.parent_path() : path;
    std::filesystem::remove_all (blocker, ec);
    std::filesystem::create_directories (underWine() ? blocker.parent_path() : blocker, ec);
    std::ofstream (underWine() ? blocker : blocker / "keep") << "in the way";
    // Errors above are ignored: what now stands at the path decides the result.
    const bool inTheWay = underWine() ? std::filesystem::is_regular_file (blocker, ec)
                                      : std::filesystem::is_directory (blocker, ec);
    return inTheWay ? blocker : std::filesystem::path();
}

bool makeFifo (const std::filesystem::path& path)
{
#ifdef _WIN32
    (void) path;
    return false;
#else
    return ::mkfifo (path.c_str(), 0600) == 0;
#endif
}

bool makeSymlink (const std::filesystem::path& target, const std::filesystem::path& link)
{
    if (! haveFifosAndLinks)
        return false;
    std::error_code ec;
    std::filesystem::create_symlink (target, link, ec);
    return ! ec;
}
} // namespace ov::testing
