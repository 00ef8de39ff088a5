#include <ov_platform/RecycleBin.h>
#include <ov_platform/UserData.h>

#include <gtest/gtest.h>

namespace
{
struct RecycleBinTest : ::testing::Test
{
    // Under the per-user folder, where the family's own files live.
    juce::File folder = ov::platform::userDataFolder().getChildFile ("bin-" + juce::Uuid().toString());

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName(); }
    void TearDown() override { folder.deleteRecursively(); }

    int entries() const
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }
};
} // namespace

// Whatever the bin does with a file, the answer says what happened: true means the file left its
// place, false means it is there as it was; nothing else is left in its folder.
TEST_F (RecycleBinTest, AnswerMatchesWhatHappened)
{
    const auto names = {"plain.ovpreset", "with space.ovpreset", "Caf\xc3\xa9.ovpreset", "~tilde",
                        "no-extension"};
    for (const char* raw : names)
    {
        const auto name = juce::String::fromUTF8 (raw);
        // Not getChildFile, which reads a leading '~' as a home folder.
        const juce::File exact (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
        ASSERT_TRUE (exact.replaceWithText ("content of " + name)) << name;

        const bool moved = ov::platform::moveToRecycleBin (exact);
        EXPECT_EQ (moved, !exact.exists()) << name;
        if (!moved)
        {
            EXPECT_EQ (exact.loadFileAsString(), "content of " + name) << name;
        }
        EXPECT_EQ (entries(), moved ? 0 : 1) << name;
        exact.deleteFile();
    }
}

TEST_F (RecycleBinTest, MissingFileIsNotRecycled)
{
    EXPECT_FALSE (ov::platform::moveToRecycleBin (folder.getChildFile ("not there.ovpreset")));
    EXPECT_EQ (entries(), 0);
}
