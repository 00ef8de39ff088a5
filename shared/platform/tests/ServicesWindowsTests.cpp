#include <ov_platform/RecycleBin.h>
#include <ov_platform/ThreadPriority.h>
#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
/** Wine reads the trash's place (XDG_DATA_HOME, a Linux path) from the process's own environment
    when the shell first deletes, so this holds whatever the test home set; such a test runs
    alone in its process. */
void useBinDataFolderForWine (std::string folder)
{
    SetEnvironmentVariableA ("XDG_DATA_HOME", folder.c_str());
    _putenv_s ("XDG_DATA_HOME", folder.c_str());
}
} // namespace

TEST (WindowsServices, WordsAreTheShells)
{
    EXPECT_EQ (ov::platform::recycleBinName(), "Recycle Bin");
}

TEST (WindowsServices, ThreadPriorityIsNormalForThatThreadOnly)
{
    const auto callerBefore = GetThreadPriority (GetCurrentThread());
    for (int start : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST}) // JUCE's background and low
    {
        int raised = THREAD_PRIORITY_ERROR_RETURN;
        bool reported = false;
        std::thread worker (
            [&]
            {
                SetThreadPriority (GetCurrentThread(), start);
                reported = ov::platform::useOrdinaryThreadPriority();
                raised = GetThreadPriority (GetCurrentThread());
            });
        worker.join();
        EXPECT_TRUE (reported) << start;
        EXPECT_EQ (raised, THREAD_PRIORITY_NORMAL) << start;
    }
    EXPECT_EQ (GetThreadPriority (GetCurrentThread()), callerBefore);
}

// A file the shell cannot delete (held open without delete sharing) stays as it was, and no
// second name of it is left behind.
TEST (WindowsServices, FileHeldOpenStays)
{
    const auto folder = ov::platform::userDataFolder().getChildFile ("held-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Held.ovpreset");
    ASSERT_TRUE (file.replaceWithText ("held"));

    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE (ov::platform::moveToRecycleBin (file));
    CloseHandle (handle);

    EXPECT_EQ (file.loadFileAsString(), "held");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder is not recycled: only files have the second name that guards them.
    EXPECT_FALSE (ov::platform::moveToRecycleBin (folder));
    EXPECT_TRUE (folder.isDirectory());
    folder.deleteRecursively();
}

// Where the bin cannot take a file, the shell deletes it for good, silently with the flags a
// plug-in must use; the file must come back, and the answer is no. Under Wine the bin is the
// desktop's trash: ov_platform_unusable_bin runs this with a trash that cannot be made
// (OV_EXPECT_NO_BIN names a data folder whose Trash is a file), where Wine deletes. Otherwise a file on a file system of its own (/dev/shm)
// stands in: Wine copies it into the trash and deletes it, so its own data leaves all the same.
TEST (WindowsServices, FileTheBinCannotTakeIsNotLost)
{
    juce::File folder;
    if (const char* noBin = std::getenv ("OV_EXPECT_NO_BIN"))
    {
        useBinDataFolderForWine (noBin);
        folder = ov::platform::userDataFolder();
    }
    else if (const juce::File shm ("Z:\\dev\\shm"); shm.isDirectory())
        folder = shm;
    else
        GTEST_SKIP() << "not under Wine on Linux";

    folder = folder.getChildFile ("ov-bin-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Only copy.ovpreset");
    ASSERT_TRUE (file.replaceWithText ("the only copy"));

    EXPECT_FALSE (ov::platform::moveToRecycleBin (file));
    EXPECT_EQ (file.loadFileAsString(), "the only copy");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    folder.deleteRecursively();
}

// The way there: ov_platform_usable_bin gives Wine a trash of the test's own (OV_EXPECT_BIN), so
// the file must arrive in it whole and be gone from its place.
TEST (WindowsServices, FileGoesToTheBin)
{
    const char* variable = std::getenv ("OV_EXPECT_BIN");
    if (variable == nullptr)
        GTEST_SKIP() << "needs a bin of its own (ov_platform_usable_bin)";
    const std::string data (variable);
    useBinDataFolderForWine (data);

    const auto folder = ov::platform::userDataFolder().getChildFile ("to-bin-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto name = "Bin " + juce::Uuid().toString().substring (0, 8) + ".ovpreset";
    const auto file = folder.getChildFile (name);
    ASSERT_TRUE (file.replaceWithText ("recycled"));

    EXPECT_TRUE (ov::platform::moveToRecycleBin (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    const auto binned = juce::File ("Z:" + juce::String (data.c_str())).getChildFile ("Trash/files").getChildFile (name);
    EXPECT_EQ (binned.loadFileAsString(), "recycled") << binned.getFullPathName();
    folder.deleteRecursively();
}
