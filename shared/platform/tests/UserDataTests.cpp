#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

namespace
{
juce::File newUserDataScratch()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("ov-platform-" + juce::Uuid().toString());
    EXPECT_TRUE (f.createDirectory().wasOk());
    return f;
}
} // namespace

// The seam redirects every later answer and gives the system's folder back when cleared; the
// test main may have set it already, so what it answered first is restored.
TEST (UserDataFolder, TestSeamRedirectsAndRestores)
{
    const auto before = ov::platform::userDataFolder();
    const auto scratch = newUserDataScratch();

    ov::platform::overrideUserDataFolderForTests (scratch);
    EXPECT_EQ (ov::platform::userDataFolder(), scratch);
    EXPECT_EQ (ov::platform::userDataFolder().getChildFile ("Orvane Audio").getParentDirectory(),
               scratch);

    ov::platform::overrideUserDataFolderForTests ({});
    EXPECT_EQ (ov::platform::userDataFolder(), ov::platform::detail::systemUserDataFolder());

    ov::platform::overrideUserDataFolderForTests (before);
    EXPECT_EQ (ov::platform::userDataFolder(), before);
    scratch.deleteRecursively();
}

// A folder the family may create its folders in: absolute and never the top of a disk.
TEST (UserDataFolder, SystemFolderIsAbsoluteAndNotARoot)
{
    const auto folder = ov::platform::detail::systemUserDataFolder();
    ASSERT_NE (folder, juce::File());
    EXPECT_TRUE (juce::File::isAbsolutePath (folder.getFullPathName())) << folder.getFullPathName();
    EXPECT_FALSE (folder.isRoot());
}
