/*
 * Makes one temporary home per process and steers HOME and the XDG folders into it. The path kept
 * in homeStorage also marks that the home exists: a repeated enterTemporaryHome returns it, and
 * the exit cleanup removes it.
 */
#include "ov_test_home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ov::testing
{
namespace
{
std::string& homeStorage()
{
    static std::string home;
    return home;
}

void removeHome()
{
    std::error_code ec;
    if (! homeStorage().empty())
        std::filesystem::remove_all (homeStorage(), ec);
}
} // namespace

const std::string& temporaryHome() { return homeStorage(); }

std::string temporaryUserDataFolder()
{
    return homeStorage().empty() ? std::string() : homeStorage() + "/.config";
}

std::string enterTemporaryHome()
{
    if (! homeStorage().empty())
        return homeStorage();

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::temp_directory_path (ec);
    if (ec)
        base = "/tmp";

    std::string pattern = (base / "ov-test-home-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder from here on.
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort(); // a test must never fall back to the real home

    homeStorage() = pattern;
    const fs::path home (pattern);
    for (auto sub : { ".config", ".local/share", ".cache", "run" })
        fs::create_directories (home / sub, ec);

    ::setenv ("HOME", pattern.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv ("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    // The string in homeStorage was constructed before this registration, so it is still alive
    // when removeHome runs.
    std::atexit (removeHome);
    return pattern;
}
} // namespace ov::testing
