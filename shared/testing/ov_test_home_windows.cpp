// Windows twin of ov_test_home.cpp: the same fresh temporary home per test process, with the
// Windows variables in place of the XDG ones.

#include "ov_test_home.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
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

std::filesystem::path& homePath()
{
    static std::filesystem::path home;
    return home;
}

void removeHome()
{
    std::error_code ec;
    if (! homePath().empty())
        std::filesystem::remove_all (homePath(), ec);
}

void setVariable (const char* name, const std::filesystem::path& value)
{
    if (::_wputenv_s (std::filesystem::path (name).wstring().c_str(), value.wstring().c_str()) != 0)
        std::abort();
}
} // namespace

const std::string& temporaryHome() { return homeStorage(); }

std::string temporaryUserDataFolder()
{
    return homeStorage().empty() ? std::string() : homeStorage() + "\\AppData\\Roaming";
}

std::string enterTemporaryHome()
{
    if (! homeStorage().empty())
        return homeStorage();

    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path (ec);
    if (ec)
        std::abort(); // a test must never fall back to the real home

    // create_directory is false for a folder that is already there: another process's home.
    std::random_device entropy;
    std::mt19937 pick ((static_cast<unsigned> (::GetCurrentProcessId()) << 16) ^ entropy());
    fs::path home;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt == 100)
            std::abort();
        home = base / ("ov-test-home-" + std::to_string (pick()));
        if (fs::create_directory (home, ec))
            break;
    }

    homePath() = home;
    const auto utf8 = home.u8string();
    homeStorage().assign (utf8.begin(), utf8.end());
    for (auto sub : { "AppData/Roaming", "AppData/Local" })
        fs::create_directories (home / sub, ec);

    setVariable ("HOME", home);
    setVariable ("USERPROFILE", home);
    setVariable ("APPDATA", home / "AppData" / "Roaming");
    setVariable ("LOCALAPPDATA", home / "AppData" / "Local");
    // The shell's known folders (which the per-user folder reads) follow the user's profile, not
    // these variables: the JUCE test main points the per-user folder at this home itself.
    std::atexit (removeHome);
    return homeStorage();
}
} // namespace ov::testing
