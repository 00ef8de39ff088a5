/*
 * Exercises JucePresetFileSystem on real folders: listing, size-limited reads, writes through a
 * temporary file, and removal through the trash. Each test gets a folder of its own under the home
 * directory, deleted again afterwards, and swaps the renameFile and moveToRecycleBin hooks where a
 * failure is needed. The trash lies outside that folder, so entries outlive a test; names and
 * counts expected there depend on what was in it before.
 */
#include <ov_presets/JucePresetFileSystem.h>

#include <ov_test_env.h>
#include <ov_test_files.h>
#include <ov_test_home.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using ov::presets::JucePresetFileSystem;

namespace
{
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
// The freedesktop.org trash keeps the file itself here and a .trashinfo record of its origin in
// the info folder beside it.
juce::File trashFiles()
{
    return home().getChildFile (".local/share/Trash/files");
}
juce::File trashInfo()
{
    return home().getChildFile (".local/share/Trash/info");
}

// juce::String's plain char constructor expects ASCII, so text with bytes above 127 goes through
// fromUTF8.
juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

struct FileSystemTest : ::testing::Test
{
    // Members are built in this order, each from the one before; the random name keeps tests from
    // sharing files.
    juce::File root = home().getChildFile ("fs-" + juce::Uuid().toString());
    juce::File folder = root.getChildFile ("Presets");
    JucePresetFileSystem fs{folder};

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override { root.deleteRecursively(); }

    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }
    int temporaryFiles() const
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles, "*.ovtmp");
    }
};
} // namespace

TEST_F (FileSystemTest, ListingSkipsAndTidiesTemporaryFiles)
{
    child ("a.ovpreset").replaceWithText ("a");
    child (".hidden.ovpreset").replaceWithText ("h");
    child ("sub").createDirectory();
    const auto stale = child ("a.ovpreset.0123456789ab.ovtmp");
    const auto young = child ("a.ovpreset.ba9876543210.ovtmp");
    stale.replaceWithText ("s");
    young.replaceWithText ("y");
    const auto now = juce::Time::getCurrentTime();
    // The age limit is 600000 ms, which is 10 minutes: 11 minutes old is stale, 1 minute may still
    // be a write in progress.
    stale.setLastModificationTime (now - juce::RelativeTime::minutes (11));
    young.setLastModificationTime (now - juce::RelativeTime::minutes (1));

    auto names = fs.listFiles();
    std::sort (names.begin(), names.end());
    // A hidden preset is listed; the subfolder and both temporary files are not.
    EXPECT_EQ (names, (std::vector<std::string>{".hidden.ovpreset", "a.ovpreset"}));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (young.exists());

    // Listing a folder that does not exist must not create it.
    JucePresetFileSystem missing (root.getChildFile ("nothing/here"));
    EXPECT_TRUE (missing.listFiles().empty());
    EXPECT_FALSE (root.getChildFile ("nothing").exists());
}

TEST_F (FileSystemTest, ReadsOnlyRegularFilesUpToOneMebibyte)
{
    // 1048576 bytes is largestFileBytes, 0x100000, and still reads; one byte more is refused.
    child ("max.ovpreset").replaceWithData (std::string (1048576, 'x').data(), 1048576);
    child ("over.ovpreset").replaceWithData (std::string (1048577, 'x').data(), 1048577);
    child ("dir.ovpreset").createDirectory();
    // Where these cannot be made, the names are simply missing and the loop below still expects a
    // refusal.
    if (ov::testing::haveFifosAndLinks)
    {
        ASSERT_TRUE (ov::testing::makeFifo (child ("fifo.ovpreset").getFullPathName().toStdString()));
        ASSERT_TRUE (ov::testing::makeSymlink ("/dev/zero",
                                               child ("zero.ovpreset").getFullPathName().toStdString()));
    }

    std::string text;
    EXPECT_TRUE (fs.readFile ("max.ovpreset", text));
    EXPECT_EQ (text.size(), 1048576u);

    // A FIFO must not block and a link to a device must not read without end.
    for (const char* name :
         {"over.ovpreset", "dir.ovpreset", "fifo.ovpreset", "zero.ovpreset", "missing.ovpreset"})
    {
        // Filled beforehand to show that a failed read leaves the caller's text alone.
        text = "untouched";
        EXPECT_FALSE (fs.readFile (name, text)) << name;
        EXPECT_EQ (text, "untouched") << name;
        // A file that is too large still exists; a folder, a FIFO and a link to a device do not
        // count.
        EXPECT_EQ (fs.exists (name), std::string (name) == "over.ovpreset")
            << name; // plain files only
    }
    EXPECT_TRUE (fs.exists ("max.ovpreset"));
}

TEST_F (FileSystemTest, AtomicWrites)
{
    // Missing parent folders are made by the write.
    JucePresetFileSystem nested (root.getChildFile ("a/b/c"));
    EXPECT_TRUE (nested.writeFileAtomically ("x.ovpreset", "new"));
    EXPECT_EQ (root.getChildFile ("a/b/c/x.ovpreset").loadFileAsString(), "new");

    child ("p.ovpreset").replaceWithText ("old bytes");
    EXPECT_TRUE (fs.writeFileAtomically ("p.ovpreset", "new bytes"));
    EXPECT_EQ (child ("p.ovpreset").loadFileAsString(), "new bytes");
    EXPECT_EQ (temporaryFiles(), 0);

    // A failed rename must keep the old file and leave no temporary one behind.
    fs.renameFile = [] (const juce::File&, const juce::File&) { return false; };
    EXPECT_FALSE (fs.writeFileAtomically ("p.ovpreset", "lost"));
    EXPECT_EQ (child ("p.ovpreset").loadFileAsString(), "new bytes");
    EXPECT_EQ (temporaryFiles(), 0);

    // Non-ASCII names: the rename must not throw.
    fs.renameFile = ov::presets::renameWithFilesystem;
    const std::string name = "Caf\xC3\xA9 B\xC3\xA4ss.ovpreset";
    EXPECT_TRUE (fs.writeFileAtomically (name, "cafe"));
    // p.ovpreset from above and the new file.
    EXPECT_EQ (fs.listFiles().size(), 2u);
    std::string text;
    EXPECT_TRUE (fs.readFile (name, text));
    EXPECT_EQ (text, "cafe");
    EXPECT_TRUE (child (utf8 ("Caf\xC3\xA9 B\xC3\xA4ss.ovpreset")).existsAsFile());
}

TEST_F (FileSystemTest, OnlyPlainNamesInsideTheFolder)
{
    root.getChildFile ("outside.ovpreset").replaceWithText ("secret");
    // The explicit length of 12 keeps the zero byte in the name; without it the string would end
    // after "a". The other entries are empty, name a folder or carry a separator, the backslash
    // included.
    const std::vector<std::string> bad{
        "",
        ".",
        "..",
        "../outside.ovpreset",
        "a/b.ovpreset",
        "a\\b.ovpreset",
        std::string ("a\0b.ovpreset", 12),
        root.getChildFile ("outside.ovpreset").getFullPathName().toStdString()};
    for (const auto& name : bad)
    {
        std::string text;
        EXPECT_FALSE (fs.exists (name)) << name;
        EXPECT_FALSE (fs.readFile (name, text)) << name;
        EXPECT_FALSE (fs.writeFileAtomically (name, "x")) << name;
        EXPECT_FALSE (fs.removeFile (name)) << name;
        EXPECT_FALSE (fs.recycleOldVersion (name)) << name;
    }
    EXPECT_EQ (root.getChildFile ("outside.ovpreset").loadFileAsString(), "secret");
    // Only the Presets folder and the outside file may be there: a refused write must not leave so
    // much as a subfolder.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (FileSystemTest, NamesResolveIgnoringAsciiCase)
{
    child ("my preset.ovpreset").replaceWithText ("old");
    EXPECT_TRUE (fs.exists ("My Preset.ovpreset"));
    std::string text;
    EXPECT_TRUE (fs.readFile ("MY PRESET.ovpreset", text));
    // A write under another spelling replaces the existing file and keeps its name on disk, so no
    // second entry appears that differs only in case.
    EXPECT_TRUE (fs.writeFileAtomically ("My Preset.ovpreset", "new"));
    EXPECT_EQ (fs.listFiles(), (std::vector<std::string>{"my preset.ovpreset"}));
    EXPECT_EQ (child ("my preset.ovpreset").loadFileAsString(), "new");
    // One letter more is another name, not a match.
    EXPECT_FALSE (fs.exists ("My Presets.ovpreset"));
}

TEST_F (FileSystemTest, RemoveGoesToTheTrashWithItsInfo)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    child ("Gone.ovpreset").replaceWithText ("bytes");
    child ("Folder.ovpreset").createDirectory();

    EXPECT_TRUE (fs.removeFile ("Gone.ovpreset"));
    EXPECT_FALSE (child ("Gone.ovpreset").exists());
    EXPECT_EQ (trashFiles().getChildFile ("Gone.ovpreset").loadFileAsString(), "bytes");
    const auto info = trashInfo().getChildFile ("Gone.ovpreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith (
        "[Trash Info]\nPath=" + child ("Gone.ovpreset").getFullPathName() + "\nDeletionDate="))
        << info;

    // A desktop restores from the info only when the date has the form 2024-01-31T23:59:07.
    const auto date = info.fromFirstOccurrenceOf ("DeletionDate=", false, false);
    // 19 characters of date plus the line break make 20, so the index 19 used below is valid.
    ASSERT_GE (date.length(), 20);
    for (int i = 0; i < 19; ++i)
    {
        const auto c = date[i];
        const bool ok = (i == 4 || i == 7)     ? c == '-'
                        : i == 10              ? c == 'T'
                        : (i == 13 || i == 16) ? c == ':'
                                               : juce::CharacterFunctions::isDigit (c);
        EXPECT_TRUE (ok) << date;
    }
    // The line ends right after the seconds, with no fraction or time zone.
    EXPECT_EQ (date[19], '\n');

    // A folder is not removed, even when it is named like a preset.
    EXPECT_FALSE (fs.removeFile ("Folder.ovpreset"));
    EXPECT_FALSE (fs.removeFile ("Missing.ovpreset"));

    // A second file of the same name gets a name of its own in the trash.
    child ("Gone.ovpreset").replaceWithText ("again");
    EXPECT_TRUE (fs.removeFile ("Gone.ovpreset"));
    EXPECT_EQ (trashFiles().getChildFile ("Gone.1.ovpreset").loadFileAsString(), "again");

    child ("Kept.ovpreset").replaceWithText ("k");

    // A trash that cannot be used: the file stays where it is.
    const auto blocked = root.getChildFile ("blocked");
    blocked.createDirectory();
    // XDG_DATA_HOME decides where the trash is; a plain file named Trash there stops its folders
    // from being made.
    blocked.getChildFile ("Trash").replaceWithText ("a file where the trash should be");
    {
        ov::testing::ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME",
                                                         blocked.getFullPathName().toStdString());
        EXPECT_FALSE (fs.removeFile ("Kept.ovpreset"));
        EXPECT_FALSE (fs.recycleOldVersion ("Kept.ovpreset"));
    }
    EXPECT_EQ (child ("Kept.ovpreset").loadFileAsString(), "k");

    // When the trash refuses, the file must not be deleted for good instead.
    fs.moveToRecycleBin = [] (const juce::File&) { return false; };
    EXPECT_FALSE (fs.removeFile ("Kept.ovpreset"));
    EXPECT_TRUE (child ("Kept.ovpreset").existsAsFile());
}

TEST_F (FileSystemTest, RecycleOldVersion)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    std::vector<juce::String> recycled;
    const auto realTrash = fs.moveToRecycleBin;
    // Records each path in order, then passes it on to the real trash.
    fs.moveToRecycleBin = [&] (const juce::File& f)
    {
        recycled.push_back (f.getFullPathName());
        return realTrash (f);
    };

    EXPECT_FALSE (fs.recycleOldVersion ("Missing.ovpreset"));

    const auto cafe = utf8 ("Caf\xC3\xA9.ovpreset");

    child (cafe).replaceWithText ("v1");
    const std::string name = child (cafe).getFileName().toStdString();
    const auto backup = folder.getChildFile ("Overwritten presets");
    backup.createDirectory();
    // A copy left in the backup folder would be in the way of the new one, so it has to go to the
    // trash first.
    backup.getChildFile (cafe).replaceWithText ("stale copy");

    EXPECT_TRUE (fs.recycleOldVersion (name));
    EXPECT_EQ (child (cafe).loadFileAsString(), "v1"); // left for the caller to replace
    // Once both copies are in the trash the backup folder is removed.
    EXPECT_FALSE (backup.exists());
    ASSERT_EQ (recycled.size(), 2u); // the stale copy first, then the new one
    EXPECT_EQ (recycled[1], backup.getChildFile (cafe).getFullPathName());
    // The stale copy took the plain name in the trash, so the new one is numbered .1.
    const auto info = trashInfo().getChildFile ("Caf\xC3\xA9.1.ovpreset.trashinfo");
    // Paths in the info are percent-encoded: the space becomes %20 and the two UTF-8 bytes of é
    // become %C3%A9.
    EXPECT_TRUE (info.loadFileAsString().contains (
        "Path=" + backup.getFullPathName().replace (" ", "%20") + "/Caf%C3%A9.ovpreset\n"))
        << info.loadFileAsString();

    fs.moveToRecycleBin = [] (const juce::File&) { return false; };
    EXPECT_FALSE (fs.recycleOldVersion (name));
    EXPECT_EQ (child (cafe).loadFileAsString(), "v1");
}

TEST_F (FileSystemTest, NoFolderMeansNoFiles)
{
    JucePresetFileSystem none{juce::File()};
    EXPECT_TRUE (none.listFiles().empty());
    EXPECT_FALSE (none.writeFileAtomically ("x.ovpreset", "x"));
    EXPECT_FALSE (none.exists ("x.ovpreset"));

    if (ov::testing::homeDecidesUserFolder)
    {
        // With HOME empty there is no per-user folder, which is reported as a default juce::File
        // rather than a path from the disk root.
        ov::testing::ScopedEnvironmentVariable noHome ("HOME", "");
        EXPECT_EQ (ov::presets::userPresetFolder ("Orvane Audio", "Test"), juce::File());
    }
    EXPECT_EQ (ov::presets::userPresetFolder ("Orvane Audio", "Test"),
               juce::File (juce::String::fromUTF8 (ov::testing::temporaryUserDataFolder().c_str()))
                   .getChildFile ("Orvane Audio/Test/Presets"));
}

TEST_F (FileSystemTest, UnusualPlainNamesStayInTheFolder)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    // juce::File::getChildFile reads a leading '~' as a home folder: such a preset must still
    // be written, read, recycled and deleted inside the preset folder.
    for (const char* raw : {"~Lo-Fi.ovpreset", "~root.ovpreset", "..Dots.ovpreset",
                            "Caf\xC3\xA9 ~B\xC3\xA4ss.ovpreset"})
    {
        const std::string name (raw);
        SCOPED_TRACE (name);
        // Joined as text, since getChildFile would resolve a leading tilde.
        const auto onDisk =
            juce::File (folder.getFullPathName() + "/" + juce::String::fromUTF8 (raw));

        ASSERT_TRUE (fs.writeFileAtomically (name, "v1"));
        EXPECT_EQ (onDisk.loadFileAsString(), "v1");
        EXPECT_TRUE (fs.exists (name));
        const auto listed = fs.listFiles();
        EXPECT_NE (std::find (listed.begin(), listed.end(), name), listed.end());
        std::string text;
        EXPECT_TRUE (fs.readFile (name, text));
        EXPECT_EQ (text, "v1");

        // The trash may already hold files, so only the increase is checked: one from
        // recycleOldVersion, one from removeFile.
        const auto trashed = trashFiles().getNumberOfChildFiles (juce::File::findFiles);
        EXPECT_TRUE (fs.recycleOldVersion (name));
        EXPECT_EQ (onDisk.loadFileAsString(), "v1");
        EXPECT_TRUE (fs.removeFile (name));
        EXPECT_FALSE (onDisk.exists());
        EXPECT_EQ (trashFiles().getNumberOfChildFiles (juce::File::findFiles), trashed + 2);
        EXPECT_EQ (temporaryFiles(), 0);
        // The backup folder must be gone as well, not only the preset.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (FileSystemTest, NoFolderTreeStartsAtTheTopOfTheDisk)
{
    // With an empty HOME the per-user path becomes "/.config/..."; nothing may be created there.
    const auto top = juce::File (juce::String (ov::testing::diskRoot().string()) + "ov-preset-test-" +
                                 juce::Uuid().toString());
    JucePresetFileSystem atTop (top.getChildFile ("Orvane Audio/Presets"));
    EXPECT_FALSE (atTop.writeFileAtomically ("x.ovpreset", "x"));
    EXPECT_FALSE (ov::presets::makePresetFolder (top.getChildFile ("Presets")));
    EXPECT_FALSE (ov::presets::makePresetFolder (juce::File()));
    // Noted before the clean-up and checked after it, so a failing run leaves nothing at the top
    // of the disk.
    const bool created = top.exists();
    top.deleteRecursively();
    EXPECT_FALSE (created);

    // Below a folder that exists, missing levels are created.
    EXPECT_TRUE (ov::presets::makePresetFolder (root.getChildFile ("deep/er/Presets")));
    EXPECT_TRUE (root.getChildFile ("deep/er/Presets").isDirectory());
}
