#pragma once

#include <filesystem>

namespace ov::testing
{
/** Whether this platform's tests can make FIFOs and symbolic links (Windows: neither, a link
    needs a privilege a test process lacks). */
#ifdef _WIN32
inline constexpr bool haveFifosAndLinks = false;
#else
inline constexpr bool haveFifosAndLinks = true;
#endif

/** Whether a move to the recycle bin lands in the freedesktop.org trash under $XDG_DATA_HOME
    (Linux); tests of that trash skip elsewhere. */
#ifdef _WIN32
inline constexpr bool freedesktopTrash = false;
#else
inline constexpr bool freedesktopTrash = true;
#endif

/** The root of the disk that holds the temporary folder: "/" on Linux, such as "C:\\" on
    Windows. */
std::filesystem::path diskRoot();

/** True when this Windows program runs under Wine, whose ReplaceFileW replaces even a folder
    (with what it held) by the file: a folder in a file's place blocks no write there. */
bool underWine();

/** Puts something in the way of writing the file at `path`, so that saving it fails: a
    non-empty folder in its place, or under Wine a file in its folder's place. Returns what it put
    there (std::filesystem::remove_all clears the way); empty when it could not. */
std::filesystem::path blockWritesTo (const std::filesystem::path& path);

/** Makes a FIFO at `path`; false on failure and where there are none. */
bool makeFifo (const std::filesystem::path& path);

/** Makes a symbolic link at `link` to `target` (which need not exist); false on failure and
    where a test cannot make one. */
bool makeSymlink (const std::filesystem::path& target, const std::filesystem::path& link);
} // namespace ov::testing
