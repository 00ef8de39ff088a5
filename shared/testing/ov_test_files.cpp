#include "ov_test_files.h"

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
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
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
