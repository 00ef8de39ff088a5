#include "PresetTestSupport.h"

#include "presets/PresetNames.h"
#include "presets/PresetStore.h"
#include "presets/UserPresetStore.h"

#include <ov_platform/RecycleBin.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>


namespace fs = std::filesystem;
using ovc::testing::entriesOf;
using ovc::testing::readAll;
using ovc::testing::ScopedEnv;
using ovc::testing::TempFolder;
using ovc::testing::writeAll;

namespace
{
/** The store's texts name the system's bin ("trash", "Recycle Bin"; ov_platform's tests pin both). */
std::string storeBin (const char* before, const char* after = "")
{
    return before + ov::platform::recycleBinName().toStdString() + after;
}

/** A recycle bin that can refuse; what it accepts it moves into its own folder. */
struct FakeRecycleBin
{
    explicit FakeRecycleBin (fs::path binFolder)
        : folder (std::move (binFolder))
    {
        fs::create_directories (folder);
    }

    ovc::PresetStore::RecycleBin function()
    {
        return [this] (const fs::path& p)
        {
            calls.push_back (p);
            if (refuse)
                return false;
            fs::rename (p, folder / ovc::pathFromUtf8 (std::to_string (calls.size()) + " " +
                                                 ovc::utf8FromPath (p.filename())));
            if (afterMove)
                afterMove (p);
            return true;
        };
    }

    std::string binned (size_t call) const
    {
        return readAll (folder / ovc::pathFromUtf8 (std::to_string (call) + " " +
                                                    ovc::utf8FromPath (calls.at (call - 1).filename())));
    }

    fs::path folder;
    bool refuse = false;
    std::vector<fs::path> calls;
    std::function<void (const fs::path&)> afterMove;
};

/** A store on a fresh folder with a fake recycle bin. */
struct StoreFixture
{
    StoreFixture()
        : bin (temp.path / "bin")
        , folder (temp.path / "Presets")
        , store (folder, bin.function())
    {
    }

    ovc::PresetValues values (float threshold)
    {
        ovc::PresetValues v;
        v.threshold = threshold;
        return v;
    }

    TempFolder temp;
    FakeRecycleBin bin;
    fs::path folder;
    ovc::PresetStore store;
};

const std::string warmBus = "Warm Bus";
} // namespace

TEST (CompressorPresetStore, CreateWritesTheFileOnceAndOnlyForAFreeValidName)
{
    StoreFixture f;
    EXPECT_TRUE (fs::is_directory (f.folder)); // made by the constructor

    std::string error = "stale";
    ASSERT_TRUE (f.store.create ("  Warm Bus ", f.values (-20), error));
    EXPECT_TRUE (error.empty());
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset"), ovc::presetToXml (f.values (-20)));
    EXPECT_EQ (entriesOf (f.folder), (std::set<std::string>{"Warm Bus.ovpreset"})); // no .tmp
    EXPECT_TRUE (f.store.exists (warmBus));
    EXPECT_TRUE (f.store.exists ("\tWarm Bus "));
    EXPECT_FALSE (f.store.exists ("Warm"));
    EXPECT_EQ (f.store.pathFor (warmBus), f.folder / "Warm Bus.ovpreset");

    EXPECT_FALSE (f.store.create (warmBus, f.values (-30), error));
    EXPECT_EQ (error, "A preset with that name already exists");
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset"), ovc::presetToXml (f.values (-20)));
    EXPECT_TRUE (f.bin.calls.empty());
}

// The name rules answer first, in each operation's own words; nothing on disk changes.
TEST (CompressorPresetStore, NameRuleTexts)
{
    StoreFixture f;
    std::string error;
    ASSERT_TRUE (f.store.create (warmBus, f.values (-20), error));

    struct Case
    {
        std::string name, create, overwrite, remove;
    };
    const std::vector<Case> cases{
        {"", "Name is blank", "Name is blank", "Name is blank"},
        {"   ", "Name is blank", "Name is blank", "Name is blank"},
        {"a/b", "Name contains illegal characters", "Name contains illegal characters",
         "Name contains illegal characters"},
        {"COM1", "Name contains illegal characters", "Name contains illegal characters",
         "Name contains illegal characters"},
        {" rhythm crush ", "That name is reserved for a factory preset",
         "Factory presets can't be overwritten", "Factory presets can't be deleted"},
        // A factory name with a slash is still a factory preset to delete.
        {"Init / Gentle", "Name contains illegal characters", "Name contains illegal characters",
         "Factory presets can't be deleted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ('"' + c.name + '"');
        EXPECT_FALSE (f.store.create (c.name, f.values (-1), error));
        EXPECT_EQ (error, c.create);
        EXPECT_FALSE (f.store.overwrite (c.name, f.values (-1), error));
        EXPECT_EQ (error, c.overwrite);
        EXPECT_FALSE (f.store.remove (c.name, error));
        EXPECT_EQ (error, c.remove);
    }
    EXPECT_EQ (entriesOf (f.folder), (std::set<std::string>{"Warm Bus.ovpreset"}));
    EXPECT_TRUE (f.bin.calls.empty());
}

TEST (CompressorPresetStore, OverwriteSendsTheOldFileToTheBinFirst)
{
    StoreFixture f;
    std::string error;
    ASSERT_TRUE (f.store.create (warmBus, f.values (-20), error));

    EXPECT_FALSE (f.store.overwrite ("Cold Bus", f.values (-30), error));
    EXPECT_EQ (error, "No user preset with that name");

    // The bin refuses: the old file stays and the temporary one is gone.
    f.bin.refuse = true;
    EXPECT_FALSE (f.store.overwrite (" Warm Bus", f.values (-30), error));
    EXPECT_EQ (error, storeBin ("Could not move the old preset to the ", "; nothing was changed"));
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset"), ovc::presetToXml (f.values (-20)));
    EXPECT_EQ (entriesOf (f.folder), (std::set<std::string>{"Warm Bus.ovpreset"}));

    f.bin.refuse = false;
    error = "stale";
    ASSERT_TRUE (f.store.overwrite (" Warm Bus", f.values (-30), error));
    EXPECT_TRUE (error.empty());
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset"), ovc::presetToXml (f.values (-30)));
    ASSERT_EQ (f.bin.calls.size(), 2u);
    EXPECT_EQ (f.bin.calls[1], f.folder / "Warm Bus.ovpreset");
    EXPECT_EQ (f.bin.binned (2), ovc::presetToXml (f.values (-20)));
    EXPECT_EQ (entriesOf (f.folder), (std::set<std::string>{"Warm Bus.ovpreset"}));
}

TEST (CompressorPresetStore, RemoveSendsTheFileToTheBin)
{
    StoreFixture f;
    std::string error;
    ASSERT_TRUE (f.store.create (warmBus, f.values (-20), error));

    f.bin.refuse = true;
    EXPECT_FALSE (f.store.remove (warmBus, error));
    EXPECT_EQ (error, storeBin ("Could not move the preset to the "));
    EXPECT_TRUE (fs::exists (f.folder / "Warm Bus.ovpreset"));

    f.bin.refuse = false;
    ASSERT_TRUE (f.store.remove ("Warm Bus ", error));
    EXPECT_TRUE (error.empty());
    EXPECT_FALSE (fs::exists (f.folder / "Warm Bus.ovpreset"));
    EXPECT_EQ (f.bin.binned (2), ovc::presetToXml (f.values (-20)));
    EXPECT_TRUE (f.store.listUserPresets().empty());

    EXPECT_FALSE (f.store.remove (warmBus, error));
    EXPECT_EQ (error, "Preset file is missing");
}

// Failures of the file system itself, each made by what lies in the folder.
TEST (CompressorPresetStore, WriteFailures)
{
    StoreFixture f;
    std::string error;

    // The temporary file's place is a folder: nothing can be written, and that folder stays.
    fs::create_directories (f.folder / "Blocked.ovpreset.tmp");
    EXPECT_FALSE (f.store.create ("Blocked", f.values (-20), error));
    EXPECT_EQ (error, "Could not write the preset file");
    EXPECT_TRUE (fs::is_directory (f.folder / "Blocked.ovpreset.tmp"));
    EXPECT_FALSE (fs::exists (f.folder / "Blocked.ovpreset"));

    // The target is a folder with content: the rename fails and the temporary file goes.
    writeAll (f.folder / "Full.ovpreset" / "inside", "x");
    EXPECT_FALSE (ovc::writeFileAtomically (f.folder / "Full.ovpreset", "text", error));
    EXPECT_EQ (error, "Could not replace the preset file");
    EXPECT_FALSE (fs::exists (f.folder / "Full.ovpreset.tmp"));

    // The same for an overwrite: the old file is not touched and the bin not asked.
    ASSERT_TRUE (f.store.create (warmBus, f.values (-20), error));
    fs::create_directories (f.folder / "Warm Bus.ovpreset.tmp");
    EXPECT_FALSE (f.store.overwrite (warmBus, f.values (-30), error));
    EXPECT_EQ (error, "Could not write the preset file");
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset"), ovc::presetToXml (f.values (-20)));
    EXPECT_TRUE (f.bin.calls.empty());
    fs::remove (f.folder / "Warm Bus.ovpreset.tmp");

    // Something takes the old file's place after it went to the bin: the new text waits in
    // the temporary file.
    f.bin.afterMove = [] (const fs::path& p) { writeAll (p / "inside", "x"); };
    EXPECT_FALSE (f.store.overwrite (warmBus, f.values (-30), error));
    EXPECT_EQ (error, storeBin ("Could not write the preset file (the old one is in the ", ")"));
    EXPECT_EQ (readAll (f.folder / "Warm Bus.ovpreset.tmp"), ovc::presetToXml (f.values (-30)));
    EXPECT_EQ (f.bin.binned (1), ovc::presetToXml (f.values (-20)));
}

TEST (CompressorPresetStore, ListingFiltersAndSorts)
{
    StoreFixture f;
    const auto valid = ovc::presetToXml ({});
    writeAll (f.folder / "B.ovpreset", valid);
    writeAll (f.folder / "a.ovpreset", valid);
    writeAll (f.folder / "C.OVPRESET", valid);                    // extension compared exactly
    writeAll (f.folder / "d.ovpreset", "<OVCOMP_PRESET corrupt"); // invalid: never listed
    writeAll (f.folder / "e.ovpreset.tmp", valid);                // a write that did not finish
    writeAll (f.folder / "notes.txt", valid);
    writeAll (f.folder / ".ovpreset", valid);             // a hidden file, no extension
    writeAll (f.folder / "Sub" / "deep.ovpreset", valid); // not recursive
    fs::create_directories (f.folder / "dir.ovpreset");
    if (ov::testing::haveFifosAndLinks)
    {
        ASSERT_TRUE (ov::testing::makeFifo (f.folder / "fifo.ovpreset")); // would block a read
        ASSERT_TRUE (ov::testing::makeSymlink ("missing.ovpreset", f.folder / "dangling.ovpreset"));
        // Its type cannot be read.
        ASSERT_TRUE (ov::testing::makeSymlink ("loop.ovpreset", f.folder / "loop.ovpreset"));
    }

    std::vector<std::string> names;
    EXPECT_NO_THROW (names = f.store.listUserPresets());
    EXPECT_EQ (names, (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE (fs::exists (f.folder / "d.ovpreset")); // invalid files are left alone

    // Letters fold to lower case before bytes compare; names equal but for case keep byte order.
    TempFolder other;
    ovc::PresetStore sorted (other.path, {});
    for (const char* n : {"b", "A", "a", "_x", "Ab", "ab 2"})
        writeAll (other.path / (std::string (n) + ".ovpreset"), valid);
    // A file system that ignores case (Windows') holds "A" and "a" as one file.
    const bool foldsCase = fs::exists (other.path / "AB 2.ovpreset");
    EXPECT_EQ (sorted.listUserPresets(),
               foldsCase ? (std::vector<std::string>{"_x", "A", "Ab", "ab 2", "b"})
                         : (std::vector<std::string>{"_x", "A", "a", "Ab", "ab 2", "b"}));

    ovc::PresetStore missing (f.temp.path / "nothing" / "here", {});
    fs::remove_all (f.temp.path / "nothing");
    EXPECT_TRUE (missing.listUserPresets().empty());
}

// Names reach the disk as their UTF-8 bytes and come back from the listing unchanged.
TEST (CompressorPresetStore, NonAsciiNamesRoundTrip)
{
    StoreFixture f;
    const std::string name = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                             "e \xE6\x97\xA5\xE6\x9C\xAC";
    std::string error;
    ASSERT_TRUE (f.store.create (name, f.values (-20), error)) << error;
    EXPECT_EQ (entriesOf (f.folder), (std::set<std::string>{name + ".ovpreset"}));
    EXPECT_EQ (f.store.listUserPresets(), (std::vector<std::string>{name}));
    EXPECT_TRUE (f.store.exists (name));
    ASSERT_TRUE (f.store.overwrite (name, f.values (-30), error)) << error;
    EXPECT_EQ (ovc::utf8FromPath (f.bin.calls.at (0).filename()), name + ".ovpreset");
    EXPECT_EQ (f.store.suggestedName (ovc::userPresetId (name)), name);
    ASSERT_TRUE (f.store.remove (name, error)) << error;
    EXPECT_TRUE (f.store.listUserPresets().empty());
}

// Without a recycle bin, removed and replaced presets go to the folder's Trash under a free
// name; an earlier trashed preset of the same name is never replaced.
TEST (CompressorPresetStore, TrashFolderNumbersDuplicates)
{
    TempFolder temp;
    ovc::PresetStore store (temp.path, {});
    const auto trash = temp.path / "Trash";
    EXPECT_EQ (store.trashFolder(), trash);
    std::string error;

    auto make = [&] (float threshold)
    {
        ovc::PresetValues v;
        v.threshold = threshold;
        ASSERT_TRUE (store.create (warmBus, v, error)) << error;
    };
    auto text = [] (float threshold)
    {
        ovc::PresetValues v;
        v.threshold = threshold;
        return ovc::presetToXml (v);
    };

    make (-1);
    ASSERT_TRUE (store.remove (warmBus, error)) << error;
    make (-2);
    ASSERT_TRUE (store.remove (warmBus, error)) << error;
    make (-3);
    // A dangling link takes its name (where there are no links, a file does).
    if (! ov::testing::makeSymlink ("nowhere", trash / "Warm Bus (2).ovpreset"))
        writeAll (trash / "Warm Bus (2).ovpreset", "taken");
    ovc::PresetValues v4;
    v4.threshold = -4;
    ASSERT_TRUE (store.overwrite (warmBus, v4, error)) << error;

    EXPECT_EQ (readAll (trash / "Warm Bus.ovpreset"), text (-1));
    EXPECT_EQ (readAll (trash / "Warm Bus (1).ovpreset"), text (-2));
    EXPECT_EQ (readAll (trash / "Warm Bus (3).ovpreset"), text (-3));
    EXPECT_EQ (readAll (temp.path / "Warm Bus.ovpreset"), text (-4));
    EXPECT_EQ (store.listUserPresets(), (std::vector<std::string>{warmBus}));

    // Every numbered name taken: the move fails rather than replace one.
    for (int n = 4; n <= 9999; ++n)
        std::ofstream (trash / ("Warm Bus (" + std::to_string (n) + ").ovpreset"));
    EXPECT_FALSE (store.remove (warmBus, error));
    EXPECT_EQ (error, "Could not move the preset to Trash");
    EXPECT_FALSE (store.overwrite (warmBus, v4, error));
    EXPECT_EQ (error, storeBin ("Could not move the old preset to the ", "; nothing was changed"));
    EXPECT_EQ (readAll (trash / "Warm Bus (1).ovpreset"), text (-2));
    EXPECT_EQ (readAll (temp.path / "Warm Bus.ovpreset"), text (-4));
    EXPECT_FALSE (fs::exists (temp.path / "Warm Bus.ovpreset.tmp"));

    // A Trash that cannot be a folder.
    TempFolder blocked;
    writeAll (blocked.path / "Trash", "a file");
    ovc::PresetStore blockedStore (blocked.path, {});
    ASSERT_TRUE (blockedStore.create (warmBus, v4, error));
    EXPECT_FALSE (blockedStore.remove (warmBus, error));
    EXPECT_EQ (error, "Could not move the preset to Trash");
    EXPECT_TRUE (fs::exists (blocked.path / "Warm Bus.ovpreset"));
}

TEST (CompressorPresetStore, UniqueAndSuggestedNames)
{
    StoreFixture f;
    std::string error;
    ASSERT_TRUE (f.store.create ("Warm Bus (1)", {}, error));

    const std::string seventy (70, 'x');
    // 'a' and 34 two-byte letters: the cut at 60 bytes falls inside a letter and moves back.
    std::string accented = "a";
    for (int i = 0; i < 34; ++i)
        accented += "\xC3\xA9";
    struct Case
    {
        std::string name, expected;
    };
    const std::vector<Case> cases{
        {"Warm Bus", "Warm Bus (2)"}, // (1) is taken
        {"Cold Bus", "Cold Bus (1)"}, // a suffix is always added
        {"a/b", "a-b (1)"},
        {" \"q*\" ", "-q-- (1)"},
        {"\x01"
         "ab\x1f",
         "ab (1)"},
        {"", "Preset (1)"},
        {" \t ", "Preset (1)"},
        {"\x01\x02", "Preset (1)"},
        {"Rhythm Crush", "Rhythm Crush (1)"},
        {"CON", "CON (1)"},
        {seventy, std::string (60, 'x') + " (1)"},
        {accented, accented.substr (0, 59) + " (1)"},
    };
    for (const auto& c : cases)
    {
        const auto name = f.store.uniqueName (c.name);
        EXPECT_EQ (name, c.expected) << '"' << c.name << '"';
        EXPECT_EQ (ovc::checkPresetName (name), ovc::kNameValid) << name;
    }

    // A longer suffix leaves less of the name.
    for (int n = 1; n <= 9; ++n)
        ASSERT_TRUE (
            f.store.create (std::string (60, 'x') + " (" + std::to_string (n) + ")", {}, error));
    EXPECT_EQ (f.store.uniqueName (seventy), std::string (59, 'x') + " (10)");

    EXPECT_EQ (f.store.suggestedName ("U:Warm Bus"), "Warm Bus");
    EXPECT_EQ (f.store.suggestedName ("U:Never Saved"), "Never Saved");
    EXPECT_EQ (f.store.suggestedName ("F:0"), "Rhythm Crush (1)");
    EXPECT_EQ (f.store.suggestedName ("F:12"), "Init - Gentle (1)");
    EXPECT_EQ (f.store.suggestedName ("F:30"), "Preset (1)");
    EXPECT_EQ (f.store.suggestedName ("U:Rhythm Crush"), "Preset (1)");
    EXPECT_EQ (f.store.suggestedName (""), "Preset (1)");
}

// With no application-data folder there is no store, and nothing is ever made relative to the
// working directory (the host's, which may be a program folder).
TEST (CompressorPresetStore, NoApplicationDataFolder)
{
    if (! ov::testing::homeDecidesUserFolder)
        GTEST_SKIP() << "takes the per-user folder away through HOME";
    TempFolder cwd;
    const auto previous = fs::current_path();
    fs::current_path (cwd.path);
    {
        ScopedEnv home ("HOME", "");
        EXPECT_TRUE (ovc::userPresetFolder().empty());
        EXPECT_EQ (ovc::openUserPresetStore(), nullptr);
    }

    ovc::PresetStore relative (fs::path ("Orvane Audio") / "OVComp" / "Presets", {});
    EXPECT_FALSE (relative.hasFolder());
    EXPECT_TRUE (relative.pathFor (warmBus).empty());
    std::string error;
    EXPECT_FALSE (relative.create (warmBus, {}, error));
    EXPECT_EQ (error, "The preset folder is not available");
    EXPECT_FALSE (relative.overwrite (warmBus, {}, error));
    EXPECT_EQ (error, "The preset folder is not available");
    EXPECT_FALSE (relative.remove (warmBus, error));
    EXPECT_EQ (error, "The preset folder is not available");
    EXPECT_FALSE (relative.exists (warmBus));
    EXPECT_TRUE (relative.listUserPresets().empty());
    EXPECT_TRUE (entriesOf (cwd.path).empty());
    fs::current_path (previous);

    const auto folder = ovc::userPresetFolder();
    EXPECT_EQ (folder,
               ovc::pathFromUtf8 (ov::testing::temporaryUserDataFolder()) / "Orvane Audio" / "OVComp" /
                   "Presets");
    EXPECT_NE (ovc::openUserPresetStore(), nullptr);
}

// The user's store moves presets into the freedesktop.org trash the other plug-ins use, with a
// .trashinfo for each and a free name for a second file of the same name.
TEST (CompressorPresetStore, UserStoreUsesTheSystemTrash)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    TempFolder dataHome;
    ScopedEnv xdg ("XDG_DATA_HOME", dataHome.path.string());
    const auto files = dataHome.path / "Trash" / "files";
    const auto info = dataHome.path / "Trash" / "info";

    auto store = ovc::openUserPresetStore();
    ASSERT_NE (store, nullptr);
    std::string error;
    ovc::PresetValues first, second;
    first.threshold = -1;
    second.threshold = -2;
    ASSERT_TRUE (store->create (warmBus, first, error)) << error;
    ASSERT_TRUE (store->remove (warmBus, error)) << error;
    ASSERT_TRUE (store->create (warmBus, second, error)) << error;
    ASSERT_TRUE (store->overwrite (warmBus, {}, error)) << error;
    ASSERT_TRUE (store->remove (warmBus, error)) << error;

    EXPECT_EQ (readAll (files / "Warm Bus.ovpreset"), ovc::presetToXml (first));
    EXPECT_EQ (readAll (files / "Warm Bus.1.ovpreset"), ovc::presetToXml (second));
    EXPECT_EQ (readAll (files / "Warm Bus.2.ovpreset"), ovc::presetToXml ({}));
    const auto trashInfo = readAll (info / "Warm Bus.ovpreset.trashinfo");
    EXPECT_EQ (trashInfo.rfind ("[Trash Info]\nPath=", 0), 0u) << trashInfo;
    EXPECT_NE (trashInfo.find ("/Warm%20Bus.ovpreset\n"), std::string::npos) << trashInfo;
    EXPECT_TRUE (fs::exists (info / "Warm Bus.2.ovpreset.trashinfo"));
    EXPECT_FALSE (fs::exists (store->trashFolder())); // the folder's own Trash is not used

    EXPECT_TRUE (ovc::moveFileToRecycleBin ({}));
    EXPECT_TRUE (ovc::moveFileToRecycleBin (dataHome.path / "not there"));
    EXPECT_FALSE (ovc::moveFileToRecycleBin ("relative.ovpreset"));
}

TEST (CompressorPresetStore, UserStoreKeepsThePresetWhenNoTrashCanBeUsed)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    TempFolder dataHome;
    writeAll (dataHome.path / "Trash", "a file where the trash folder should be");
    ScopedEnv xdg ("XDG_DATA_HOME", dataHome.path.string());

    auto store = ovc::openUserPresetStore();
    ASSERT_NE (store, nullptr);
    std::string error;
    ASSERT_TRUE (store->create (warmBus, {}, error)) << error;
    EXPECT_FALSE (store->remove (warmBus, error));
    EXPECT_EQ (error, storeBin ("Could not move the preset to the "));
    EXPECT_FALSE (store->overwrite (warmBus, {}, error));
    EXPECT_EQ (error, storeBin ("Could not move the old preset to the ", "; nothing was changed"));
    EXPECT_EQ (readAll (store->pathFor (warmBus)), ovc::presetToXml ({}));
    EXPECT_EQ (store->listUserPresets(), (std::vector<std::string>{warmBus}));
    fs::remove (store->pathFor (warmBus));
}
