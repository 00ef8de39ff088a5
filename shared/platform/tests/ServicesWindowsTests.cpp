#include <ov_platform/RecycleBin.h>
#include <ov_platform/ThreadPriority.h>
#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

TEST (WindowsServices, WordsAreTheShells)
{
    EXPECT_EQ (ov::platform::recycleBinName(), "Recycle Bin");
}

TEST (WindowsServices, ThreadPriorityIsLowestForThatThreadOnly)
{
    const auto callerBefore = GetThreadPriority (GetCurrentThread());
    int lowered = THREAD_PRIORITY_ERROR_RETURN;
    std::thread worker (
        [&]
        {
            SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_IDLE); // as JUCE starts it
            ov::platform::lowerCurrentThreadPriority();
            lowered = GetThreadPriority (GetCurrentThread());
        });
    worker.join();
    EXPECT_EQ (lowered, THREAD_PRIORITY_LOWEST);
    EXPECT_EQ (GetThreadPriority (GetCurrentThread()), callerBefore);
}

// A file the shell cannot delete (held open without delete sharing) stays as it was.
TEST (WindowsServices, FileTheShellCannotTakeStays)
{
    const auto folder = ov::platform::userDataFolder().getChildFile ("held-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Held.ovpreset");
    ASSERT_TRUE (file.replaceWithText ("held"));

    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (handle, INVALID_HANDLE_VALUE);
    const bool moved = ov::platform::moveToRecycleBin (file);
    CloseHandle (handle);

    EXPECT_EQ (moved, !file.exists());
    if (!moved)
    {
        EXPECT_EQ (file.loadFileAsString(), "held");
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), moved ? 0 : 1);

    // A folder is not recycled: only files have the second name that guards them.
    EXPECT_FALSE (ov::platform::moveToRecycleBin (folder));
    EXPECT_TRUE (folder.isDirectory());
    folder.deleteRecursively();
}
