#include <ov_platform/Open.h>
#include <ov_platform/RecycleBin.h>
#include <ov_platform/ThreadPriority.h>
#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
juce::File linuxHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** Sets an environment variable for one scope and puts the old value back. */
struct ScopedLinuxEnv
{
    ScopedLinuxEnv (const char* n, const juce::String& value) : name (n)
    {
        if (const char* old = std::getenv (n))
            saved = old, had = true;
        ::setenv (n, value.toRawUTF8(), 1);
    }
    ~ScopedLinuxEnv()
    {
        if (had)
            ::setenv (name, saved.c_str(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::string saved;
    bool had = false;
};
} // namespace

TEST (LinuxServices, WordsAreTheDesktops)
{
    EXPECT_EQ (ov::platform::recycleBinName(), "trash");
}

// ~/.config of a usable home; none where JUCE would fall back to the top of the disk or the
// working directory.
TEST (LinuxServices, UserDataFolderNeedsAHome)
{
    EXPECT_EQ (ov::platform::detail::systemUserDataFolder(), linuxHome().getChildFile (".config"));

    const auto plainFile = linuxHome().getChildFile ("home-is-a-file");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    for (const auto& home : {juce::String(), juce::String ("/"), plainFile.getFullPathName(),
                             linuxHome().getChildFile ("missing").getFullPathName()})
    {
        const ScopedLinuxEnv env ("HOME", home);
        EXPECT_EQ (ov::platform::detail::systemUserDataFolder(), juce::File()) << home;
    }
    plainFile.deleteFile();
}

TEST (LinuxServices, TrashKeepsInfoAndFreeNames)
{
    const auto folder = linuxHome().getChildFile ("trash-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto trash = linuxHome().getChildFile (".local/share/Trash");
    const ScopedLinuxEnv dataHome ("XDG_DATA_HOME", trash.getParentDirectory().getFullPathName());

    const auto file = folder.getChildFile ("Warm Bus.ovpreset");
    ASSERT_TRUE (file.replaceWithText ("first"));
    ASSERT_TRUE (ov::platform::moveToRecycleBin (file));
    EXPECT_FALSE (file.exists());
    ASSERT_TRUE (file.replaceWithText ("second"));
    ASSERT_TRUE (ov::platform::moveToRecycleBin (file));

    EXPECT_EQ (trash.getChildFile ("files/Warm Bus.ovpreset").loadFileAsString(), "first");
    EXPECT_EQ (trash.getChildFile ("files/Warm Bus.1.ovpreset").loadFileAsString(), "second");
    const auto info = trash.getChildFile ("info/Warm Bus.1.ovpreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=" +
                                  folder.getFullPathName().replace (" ", "%20") +
                                  "/Warm%20Bus.ovpreset\nDeletionDate="))
        << info;

    // A folder goes too, as a whole.
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.getChildFile ("inner").createDirectory().wasOk());
    EXPECT_TRUE (ov::platform::moveToRecycleBin (sub));
    EXPECT_TRUE (trash.getChildFile ("files/sub/inner").isDirectory());
    folder.deleteRecursively();
}

// A trash that cannot be used leaves the file where it is, and leaves no info behind.
TEST (LinuxServices, UnusableTrashKeepsTheFile)
{
    const auto folder = linuxHome().getChildFile ("blocked-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Kept.ovpreset");
    ASSERT_TRUE (file.replaceWithText ("kept"));

    const auto blocked = folder.getChildFile ("data");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("Trash").replaceWithText ("a file where the trash should be"));
    {
        const ScopedLinuxEnv env ("XDG_DATA_HOME", blocked.getFullPathName());
        EXPECT_FALSE (ov::platform::moveToRecycleBin (file));
    }

    // The trash on a file system of its own (/dev/shm is a tmpfs): a rename cannot get there.
    const auto shm = juce::File ("/dev/shm").getChildFile ("ov-trash-" + juce::Uuid().toString());
    if (shm.createDirectory().wasOk())
    {
        {
            const ScopedLinuxEnv env ("XDG_DATA_HOME", shm.getFullPathName());
            EXPECT_FALSE (ov::platform::moveToRecycleBin (file));
            EXPECT_EQ (shm.getChildFile ("Trash/info").getNumberOfChildFiles (juce::File::findFiles),
                       0);
        }
        shm.deleteRecursively();
    }
    EXPECT_EQ (file.loadFileAsString(), "kept");
    folder.deleteRecursively();
}

namespace
{
/** Whether this process may give a thread nice 0 from a higher value. */
bool mayRaiseToNiceZero()
{
    rlimit limit{};
    getrlimit (RLIMIT_NICE, &limit);
    return geteuid() == 0 || limit.rlim_cur >= 20;
}
} // namespace

// A thread started niced (as from a host thread of lower priority) gets nice 0 where the system
// lets it, and otherwise says it did not; the caller's priority stays as it was.
TEST (LinuxServices, ThreadPriorityIsNiceZeroForThatThreadOnly)
{
    const auto callerBefore = getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
    int nice = -100;
    bool reported = false, checked = false;
    std::thread worker (
        [&]
        {
            ASSERT_EQ (setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 5), 0);
            reported = ov::platform::useOrdinaryThreadPriority();
            nice = getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
            checked = ov::platform::currentThreadHasOrdinaryPriority();
        });
    worker.join();
    EXPECT_EQ (reported, nice == 0);
    EXPECT_EQ (checked, nice == 0);
    EXPECT_EQ (nice, mayRaiseToNiceZero() ? 0 : 5);
    EXPECT_EQ (getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid)), callerBefore);
}

// A thread in the idle class (where later JUCE releases start background threads) leaves it where
// the system lets it (it takes CAP_SYS_NICE or a nice limit of 20), and otherwise says it stayed.
TEST (LinuxServices, ThreadPriorityLeavesTheIdleClassOrSaysSo)
{
    bool reported = false;
    int policy = -1, nice = -100;
    std::thread worker (
        [&]
        {
            sched_param param{};
            ASSERT_EQ (sched_setscheduler (0, SCHED_IDLE, &param), 0);
            reported = ov::platform::useOrdinaryThreadPriority();
            policy = sched_getscheduler (0);
            nice = getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
        });
    worker.join();
    EXPECT_EQ (reported, policy == SCHED_OTHER && nice == 0);
    if (mayRaiseToNiceZero())
    {
        EXPECT_EQ (policy, SCHED_OTHER);
    }
}

// The folder and the link reach xdg-open as its one argument; a refused one starts nothing.
TEST (LinuxServices, OpenerGetsOneArgument)
{
    const auto dir = linuxHome().getChildFile ("opener-" + juce::Uuid().toString());
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const auto record = dir.getChildFile ("args.txt");
    const auto fake = dir.getChildFile ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"" +
                                           record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));
    const ScopedLinuxEnv path ("PATH", dir.getFullPathName() + ":" + juce::String (std::getenv ("PATH")));

    const auto folder = dir.getChildFile ("Presets 'quoted' $(x)");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    EXPECT_FALSE (ov::platform::openLink ("file:///etc/passwd"));
    EXPECT_FALSE (ov::platform::openFolder (dir.getChildFile ("missing")));
    ASSERT_TRUE (ov::platform::openFolder (folder));
    ASSERT_TRUE (ov::platform::openLink ("mailto:support@orvaneaudio.com"));

    // Each stub is a process of its own: wait for both records, up to a bound only a hang reaches.
    auto lines = [&] { return juce::StringArray::fromLines (record.loadFileAsString().trimEnd()); };
    for (int i = 0; i < 400 && lines().size() < 4; ++i)
        juce::Thread::sleep (50);
    const auto got = lines();
    ASSERT_EQ (got.size(), 4) << record.loadFileAsString();
    EXPECT_EQ (got[0], "1");
    EXPECT_EQ (got[2], "1");
    EXPECT_TRUE (got.contains (folder.getFullPathName()));
    EXPECT_TRUE (got.contains ("mailto:support@orvaneaudio.com"));
    dir.deleteRecursively();
}
