/*
 * Fills an in-memory folder with preset text, runs PresetLibrary over it and compares the
 * resulting list, selection, file contents and counters with expected values. The usual path is to
 * put text in fs.files, sync the factory files, rescan, and then try one operation. The library
 * keeps working on the same fs object the test holds, so a failure flag set after the scan still
 * reaches the next save or remove. Table-driven tests assign a new MemFs for each case, which must
 * happen before that case's library is built. Failed operations are checked as closely as
 * successful ones, because they must leave the list, selection and folder as they were.
 */
#include "TestSupport.h"

#include <ovpreset/PresetFormat.h>
#include <ovpreset/PresetLibrary.h>

#include <filesystem>
#include <functional>

using namespace ovpreset;
using ovpreset::test::MemFs;

namespace
{
// The plugin id, the factory flag and the shipped stamp are left at their defaults, so a helper
// that needs one of them for a file has to set it before serialising.
Preset makePreset (const std::string& name,
                   std::initializer_list<std::pair<const char*, float>> values,
                   const std::string& category = {})
{
    Preset p;
    p.name = name;
    p.category = category;
    p.stateVersion = 2;
    for (const auto& [id, v] : values)
        p.setValue (id, v);
    return p;
}

// The order matters: tests read Default at index 0 and Tight Snare at index 1. Neither preset
// holds the excluded bypass id, so a fingerprint of these records needs no exclusion list.
std::vector<Preset> gateFactory()
{
    return {makePreset ("Default", {{"threshold", -40},
                                    {"hysteresis", 4},
                                    {"attack", 0.5f},
                                    {"hold", 50},
                                    {"release", 120}}),
            makePreset ("Tight Snare",
                        {{"threshold", -28},
                         {"hysteresis", 3},
                         {"attack", 0.1f},
                         {"hold", 20},
                         {"release", 60}},
                        "Snare")};
}

// SaveAs relies on this exclusion: it captures hold and bypass and expects a single value in the
// written file.
ParameterFilter gateFilter()
{
    ParameterFilter f;
    f.excludedIds = {"bypass"};
    return f;
}

// The factory flag stays unset, so the text is that of a user preset even when the name belongs to
// a factory one. Passing another plug-in's id gives a file that the DrumGate library must treat as
// foreign.
std::string userFile (const std::string& name, float value = 1.0f,
                      const std::string& plugin = "DrumGate")
{
    auto p = makePreset (name, {{"hold", value}});
    p.plugin = plugin;
    return serialisePreset (p, {});
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> namesOf (const PresetLibrary& lib)
{
    std::vector<std::string> names;
    for (const auto& p : lib.presets())
        names.push_back (p.name);
    return names;
}

// Joins file name and reason in one string, so a failed comparison shows both, and the order of
// the skipped files is checked too.
std::vector<std::string> skippedOf (const PresetLibrary& lib)
{
    std::vector<std::string> lines;
    for (const auto& s : lib.skippedFiles())
        lines.push_back (s.fileName + ": " + s.reason);
    return lines;
}

struct LibraryTest : ::testing::Test
{
    MemFs fs;

    // No name handed to the file system may be a path or hold a control byte.
    void TearDown() override { EXPECT_EQ (fs.badNames, 0); }

    // The sync has to come before the rescan: it creates or restores the factory files and stores
    // edited copies, and the rescan then lists what is in the folder. Failure flags that should
    // affect these first writes must be set before the call.
    PresetLibrary start (std::vector<Preset> factory = gateFactory())
    {
        PresetLibrary lib (fs, "DrumGate", std::move (factory), gateFilter());
        lib.syncFactoryPresetFiles();
        lib.rescan();
        return lib;
    }
};
} // namespace

TEST_F (LibraryTest, FixtureFolderScan)
{
    // The order in which a directory iterator returns entries is unspecified. Storing the texts
    // under their file names keeps that order out of the result.
    for (const auto& entry : std::filesystem::directory_iterator (std::string (OV_TEST_SOURCE_DIR) +
                                                                  "/tests/fixtures/scan"))
        fs.files[entry.path().filename().string()] =
            ovpreset::test::readFixture ("scan/" + entry.path().filename().string());
    // Copied before start(), because the sync rewrites this file and the old text is needed for
    // the comparison further down.
    const auto changedSnare = fs.files["Tight Snare.ovpreset"];

    auto lib = start();

    // Factory presets come first in built-in order, then user presets sorted by stored name. Big
    // Snare therefore precedes Hat although its file is called Snare Gate v1.ovpreset.
    EXPECT_EQ (namesOf (lib),
               (std::vector<std::string>{"Default", "Tight Snare", "Big Snare", "Hat", "Kick Room",
                                         "Tight Snare (edited)"}));
    // Runs parallel to the names above. A listed preset remembers the real file name, including an
    // extension in capitals such as Hat.OVPRESET.
    const std::vector<std::string> files{"Default.ovpreset",       "Tight Snare.ovpreset",
                                         "Snare Gate v1.ovpreset", "Hat.OVPRESET",
                                         "Kick Room.ovpreset",     "Tight Snare (edited).ovpreset"};
    const std::vector<bool> factory{true, true, false, false, false, false};
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        EXPECT_EQ (lib.presets()[i].fileName, files[i]);
        EXPECT_EQ (lib.presets()[i].factory, factory[i]) << i;
    }
    EXPECT_EQ (lib.presets()[1].category, "Snare");

    // The reasons are expected in byte order of the file names, which is why the lower-case 'kick
    // room old' comes after 'Renamed'.
    EXPECT_EQ (skippedOf (lib),
               (std::vector<std::string>{
                   "Broken.ovpreset: not readable XML (unexpected end of document inside "
                   "<OVPRESET> at byte 136)",
                   "Comp v1.ovpreset: belongs to OVComp", "Comp v2.ovpreset: belongs to OVComp",
                   "Comp v3.ovpreset: belongs to OVComp", "EQ Thing.ovpreset: belongs to OVEQ",
                   "Renamed.ovpreset: filename does not match the stored name 'Original'",
                   "kick room old.ovpreset: another file already holds the preset 'Kick Room'"}));

    // The older shipped Default and the changed Tight Snare are restored from the built-in records.
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& listed = lib.presets()[i];
        // Bypass is left out of the listed side only; the built-in record has no such value, so
        // both fingerprints cover the same parameters.
        EXPECT_EQ (presetFingerprint (listed, {"bypass"}),
                   presetFingerprint (gateFactory()[i], {}));
        // The stamp records what was shipped. A later sync compares it with the file's own values
        // to tell an untouched older file from one the user has changed.
        EXPECT_EQ (listed.shipped, presetFingerprint (gateFactory()[i], {}));
    }

    // The user's version of Tight Snare survives once, as a user preset with its own values.
    const auto& kept = lib.presets()[5];
    // The copy carries over all five values but drops the category and the shipped stamp, so
    // nothing marks it as a factory preset any more.
    EXPECT_EQ (kept.values.size(), 5u);
    EXPECT_EQ (kept.findValue ("threshold")->value, -20.0f);
    EXPECT_TRUE (kept.category.empty());
    EXPECT_TRUE (kept.shipped.empty());
    // The changed file is replaced without using the bin, since its values already live on in the
    // copy.
    EXPECT_EQ (fs.recycles, 0);
    EXPECT_NE (fs.files["Tight Snare.ovpreset"], changedSnare);

    // A second start writes nothing and keeps no second copy.
    const auto writes = fs.writes;
    auto again = start();
    EXPECT_EQ (fs.writes, writes);
    EXPECT_EQ (namesOf (again), namesOf (lib));

    // With the compressor's id, its files are the ones listed.
    PresetLibrary comp (fs, "OVComp", {}, {});
    // There are no built-in presets here, so no sync is needed before the scan. The same folder
    // now yields the three files that were skipped for DrumGate.
    comp.rescan();
    EXPECT_EQ (namesOf (comp), (std::vector<std::string>{"Comp v1", "Comp v2", "Comp v3"}));
}

// Each case describes one state of Default.ovpreset before the sync. One write restores or stamps
// the factory file, a second write stores the user's values as a copy, and a recycle clears away
// content that cannot be kept as a copy.
TEST_F (LibraryTest, FactoryFileStates)
{
    const auto builtIn = gateFactory()[0];
    const auto print = presetFingerprint (builtIn, {});
    // Threshold and stamp are passed separately so that they can disagree. With -10 and the stamp
    // for -41 the file counts as changed by the user; with -41 and the stamp for -41 it is merely
    // an older shipped one.
    auto factoryText = [&] (float threshold, const std::string& shipped)
    {
        auto p = builtIn;
        p.factory = true;
        p.plugin = "DrumGate";
        p.setValue ("threshold", threshold);
        p.shipped = shipped;
        return serialisePreset (p, {});
    };
    // Gives the stamp an earlier release would have carried if only its threshold had differed
    // from the built-in record.
    auto olderPrint = [&] (float threshold)
    {
        auto p = builtIn;
        p.setValue ("threshold", threshold);
        return presetFingerprint (p, {});
    };
    // Apart from threshold, the values match the built-in record, so a copy made with -10 holds
    // the same values as the changed factory file and can be recognised as a duplicate.
    auto editedCopy = [&] (const std::string& name, float threshold)
    {
        auto p = builtIn;
        p.name = name;
        p.plugin = "DrumGate";
        p.setValue ("threshold", threshold);
        return serialisePreset (p, {});
    };
    // This older form has neither a factory mark nor a stamp, so its values are treated as the
    // user's and kept in a copy with threshold -33.
    const std::string gateV1 = "<OVPreset product=\"DrumGate\" name=\"Default\">"
                               "<PARAM id=\"threshold\" value=\"-33\"/></OVPreset>";

    struct Case
    {
        const char* what;
        std::map<std::string, std::string> files;
        bool unreadable, failRecycle;
        int writes, recycles;
        std::vector<std::string> copies; // user presets listed afterwards
        // Zero means the threshold of the copy is not checked.
        float copyThreshold;
    };
    // When 'Default (edited)' already holds -5, the -10 version goes to 'Default (edited 2)',
    // which makes two writes. When that second copy already holds -10, only the factory file is
    // written, which makes one. In the expected lists '(edited 2)' comes before '(edited)' because
    // a space sorts before a closing bracket. If recycling fails, nothing is written over the
    // file, so both counters stay at 0.
    const std::vector<Case> cases{
        {"missing", {}, false, false, 1, 0, {}, 0},
        {"current", {{"Default.ovpreset", factoryText (-40, print)}}, false, false, 0, 0, {}, 0},
        {"unstamped, same values",
         {{"Default.ovpreset", factoryText (-40, "")}},
         false,
         false,
         1,
         0,
         {},
         0},
        {"older shipped",
         {{"Default.ovpreset", factoryText (-41, olderPrint (-41))}},
         false,
         false,
         1,
         0,
         {},
         0},
        {"changed by the user",
         {{"Default.ovpreset", factoryText (-10, olderPrint (-41))}},
         false,
         false,
         2,
         0,
         {"Default (edited)"},
         -10},
        {"user file of that name",
         {{"Default.ovpreset", userFile ("Default", 9)}},
         false,
         false,
         2,
         0,
         {"Default (edited)"},
         0},
        {"first copy name taken",
         {{"Default.ovpreset", factoryText (-10, "")},
          {"Default (edited).ovpreset", editedCopy ("Default (edited)", -5)}},
         false,
         false,
         2,
         0,
         {"Default (edited 2)", "Default (edited)"},
         0},
        {"identical copy already kept",
         {{"Default.ovpreset", factoryText (-10, "")},
          {"Default (edited).ovpreset", editedCopy ("Default (edited)", -5)},
          {"Default (edited 2).ovpreset", editedCopy ("Default (edited 2)", -10)}},
         false,
         false,
         1,
         0,
         {"Default (edited 2)", "Default (edited)"},
         0},
        {"unreadable", {{"Default.ovpreset", "x"}}, true, false, 1, 1, {}, 0},
        {"unreadable, cannot recycle", {{"Default.ovpreset", "x"}}, true, true, 0, 0, {}, 0},
        {"another name inside",
         {{"Default.ovpreset", userFile ("Other", 9)}},
         false,
         false,
         1,
         1,
         {},
         0},
        {"another plug-in's file",
         {{"Default.ovpreset", userFile ("Default", 9, "OVEQ")}},
         false,
         false,
         1,
         1,
         {},
         0},
        {"legacy file of that preset",
         {{"Default.ovpreset", gateV1}},
         false,
         false,
         2,
         0,
         {"Default (edited)"},
         -33},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fs = MemFs();
        fs.files = c.files;
        if (c.unreadable)
            fs.unreadable.insert ("Default.ovpreset");
        fs.failRecycle = c.failRecycle;

        PresetLibrary lib (fs, "DrumGate", {builtIn}, gateFilter());
        lib.syncFactoryPresetFiles();
        EXPECT_EQ (fs.writes, c.writes);
        EXPECT_EQ (fs.recycles, c.recycles);

        // Read failures end here, so the rescan sees whatever the sync left in the folder.
        fs.unreadable.clear();
        lib.rescan();
        ASSERT_FALSE (lib.presets().empty());
        EXPECT_EQ (lib.presets()[0].name, "Default"); // listed even when its file stays foreign
        EXPECT_TRUE (lib.presets()[0].factory);

        // Collected in list order, so the expected names also fix how the copies are sorted.
        std::vector<std::string> copies;
        for (const auto& p : lib.presets())
            if (!p.factory)
                copies.push_back (p.name);
        EXPECT_EQ (copies, c.copies);
        if (c.copyThreshold != 0)
        {
            // Index 1 is the first user preset, because this library has a single factory preset.
            EXPECT_EQ (lib.presets()[1].findValue ("threshold")->value, c.copyThreshold);
        }

        // The sync must settle after one run: repeating it may not add a stamp, a restored file or
        // another copy.
        const auto writes = fs.writes;
        lib.syncFactoryPresetFiles();
        EXPECT_EQ (fs.writes, writes) << "second sync";
    }
}

// Factory presets are offered from the built-in records when their files cannot be created. Their
// file name stays empty, and the failure is reported through the skipped list instead of hiding
// the preset.
TEST_F (LibraryTest, UnwritableFolderStillOffersFactoryPresets)
{
    fs.failWrites = true;
    auto lib = start();
    EXPECT_EQ (namesOf (lib), (std::vector<std::string>{"Default", "Tight Snare"}));
    EXPECT_TRUE (lib.presets()[0].fileName.empty());
    EXPECT_TRUE (lib.presets()[1].factory);
    EXPECT_EQ (skippedOf (lib),
               (std::vector<std::string>{
                   "Default.ovpreset: the factory preset file could not be written",
                   "Tight Snare.ovpreset: the factory preset file could not be written"}));
}

namespace
{
// The stored name is Bass, but the test puts the text in 'old bass.ovpreset'. A preset in this
// older format is listed under its stored name even though the file is called something else.
const std::string legacyBass =
    "<OVPreset product=\"DrumGate\" name=\"Bass\"><PARAM id=\"hold\" value=\"3\"/></OVPreset>";

// Offers the different kinds of save target: a user preset in its own file, one in a legacy file,
// a file that exists but cannot be listed, and factory presets, one of which has a name that
// differs from its file name.
struct SaveSetup : LibraryTest
{
    PresetLibrary make()
    {
        fs.files["My Preset.ovpreset"] = userFile ("My Preset", 1);
        fs.files["old bass.ovpreset"] = legacyBass;
        fs.files["Ghost.ovpreset"] = "corrupt";
        auto factory = gateFactory();
        // The separator becomes a hyphen in the file name, so this preset occupies
        // Drums-Kick.ovpreset and blocks the user name 'Drums-Kick'.
        factory.push_back (makePreset ("Drums/Kick", {{"hold", 1}})); // a separator in a name
        auto lib = start (factory);
        // Gives the selection a known value, so a refused save can be seen to leave it on Default.
        lib.select (lib.indexOf ("Default"));
        return lib;
    }
};
} // namespace

// Saving under a name replaces a listed preset without asking, but it still refuses factory names,
// factory files and invalid names. A successful save selects the preset; a failed one leaves
// everything alone.
TEST_F (SaveSetup, SaveAs)
{
    struct Case
    {
        const char* typed;
        SaveResult result;
        NameError nameError;
        std::string selected;
        // An empty string means that the save must fail and the folder must stay unchanged.
        std::string fileWritten;
        int recycles, removes;
        bool failWrites = false, failRecycle = false, fileVanished = false;
    };
    // For 'Drums-Kick' the name itself passes, since no factory preset is called that, and the
    // clash shows only once both names are turned into file names. That is why the result is
    // factoryName while the name error stays accepted.
    const std::vector<Case> cases{
        {"New One", SaveResult::saved, NameError::accepted, "New One", "New One.ovpreset", 0, 0},
        // the listed stored name wins over the typed case; the old version goes to the bin
        {"my preset", SaveResult::saved, NameError::accepted, "My Preset", "My Preset.ovpreset", 1,
         0},
        {"tight snare", SaveResult::factoryName, NameError::factoryName, "Default", "", 0, 0},
        {"Drums-Kick", SaveResult::factoryName, NameError::accepted, "Default", "", 0,
         0}, // shares a factory file
        {"bad.", SaveResult::invalidName, NameError::trailingFullStop, "Default", "", 0, 0},
        {"New One", SaveResult::writeFailed, NameError::accepted, "Default", "", 0, 0, true},
        {"My Preset", SaveResult::recycleFailed, NameError::accepted, "Default", "", 0, 0, false,
         true},
        // a listed legacy file: the preset moves into its own file, the old one goes to the bin
        {"bass", SaveResult::saved, NameError::accepted, "Bass", "Bass.ovpreset", 0, 1},
        // the listed file vanished since the scan: written anew instead of failing
        {"My Preset", SaveResult::saved, NameError::accepted, "My Preset", "My Preset.ovpreset", 0,
         0, false, false, true},
        // a file of that name that is not listed is recycled before it is replaced
        {"Ghost", SaveResult::saved, NameError::accepted, "Ghost", "Ghost.ovpreset", 1, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        fs = MemFs();
        auto lib = make();
        const auto before = namesOf (lib);
        const auto filesBefore = fs.files;
        // Building the library has already written the factory files, so the counters are cleared
        // to cover the save alone.
        fs.writes = fs.recycles = fs.removes = 0;
        fs.failWrites = c.failWrites;
        fs.failRecycle = c.failRecycle;
        // Erased after the scan, so the library still lists a preset whose file is gone.
        if (c.fileVanished)
            fs.files.erase ("My Preset.ovpreset");

        // No case expects blank, so a save that forgot to set the error would be noticed.
        NameError error = NameError::blank;
        // The typed or listed name must replace this one, and bypass must be filtered out before
        // writing.
        Preset captured = makePreset ("ignored", {{"hold", 77}, {"bypass", 1}});
        EXPECT_EQ (lib.saveAs (c.typed, captured, &error), c.result);
        EXPECT_EQ (error, c.nameError);
        EXPECT_EQ (lib.currentName(), c.selected);
        EXPECT_EQ (lib.currentIndex(), lib.indexOf (c.selected));
        EXPECT_EQ (fs.recycles, c.recycles);
        EXPECT_EQ (fs.removes, c.removes);

        if (c.fileWritten.empty())
        {
            EXPECT_EQ (fs.writes, 0);
            EXPECT_EQ (namesOf (lib), before);
            // Comparing the whole folder also catches a partly written file or an old version lost
            // on the way to a failure.
            EXPECT_EQ (fs.files, filesBefore);
            continue;
        }

        ASSERT_EQ (fs.files.count (c.fileWritten), 1u);
        // Parses the stored text again, so the check covers what a later start would read and not
        // just the library's memory.
        const auto parsed = parsePreset (fs.files[c.fileWritten], "DrumGate", gateFilter());
        ASSERT_TRUE (parsed.ok) << parsed.error;
        EXPECT_EQ (parsed.preset.name, c.selected);
        EXPECT_FALSE (parsed.preset.factory);
        EXPECT_EQ (parsed.preset.values.size(), 1u); // the excluded id is not written
        // The list has to show the new value without another rescan.
        EXPECT_EQ (
            lib.presets()[static_cast<std::size_t> (lib.currentIndex())].findValue ("hold")->value,
            77.0f);
    }
}

// The two calls complement each other: saveNew refuses anything that already exists, while
// overwrite needs an existing target. Both refuse factory presets, and overwrite also does so when
// only the file name is shared.
TEST_F (SaveSetup, SaveNewAndOverwrite)
{
    auto lib = make();
    const auto preset = makePreset ("x", {{"hold", 5}});
    NameError error;

    // Names are matched without regard to case, so 'my preset' meets the listed 'My Preset'.
    EXPECT_EQ (lib.saveNew ("my preset", preset, &error), SaveResult::alreadyExists);
    EXPECT_EQ (lib.saveNew ("Ghost", preset, &error), SaveResult::alreadyExists); // the file exists
    EXPECT_EQ (lib.saveNew ("default", preset, &error), SaveResult::factoryName);
    EXPECT_EQ (error, NameError::factoryName);
    EXPECT_EQ (lib.saveNew (" x", preset, &error), SaveResult::invalidName);
    EXPECT_EQ (error, NameError::edgeSpace);
    // The error pointer is optional.
    EXPECT_EQ (lib.saveNew ("Fresh", preset, nullptr), SaveResult::saved);
    EXPECT_EQ (lib.currentName(), "Fresh");

    EXPECT_EQ (lib.overwrite ("Default", preset), SaveResult::factoryReadOnly);
    EXPECT_EQ (lib.overwrite ("Drums-Kick", preset), SaveResult::factoryReadOnly);
    // Nothing is listed as Nope and no such file exists. An unlisted file alone would be a valid
    // target, as the Ghost cases in the next test show.
    EXPECT_EQ (lib.overwrite ("Nope", preset), SaveResult::notFound);
    EXPECT_EQ (lib.overwrite ("bad.", preset), SaveResult::invalidName);

    // Replacing a preset in its own file keeps the old version in the bin.
    const auto old = fs.files["My Preset.ovpreset"];
    fs.failRecycle = true;
    EXPECT_EQ (lib.overwrite ("My Preset", preset), SaveResult::recycleFailed);
    EXPECT_EQ (fs.files["My Preset.ovpreset"], old);
    fs.failRecycle = false;
    // Emptied so that the entry at index 0 can only come from the next overwrite.
    fs.recycleBin.clear();
    EXPECT_EQ (lib.overwrite ("My Preset", preset), SaveResult::saved);
    ASSERT_EQ (fs.recycleBin.size(), 1u);
    EXPECT_EQ (fs.recycleBin[0].second, old);

    // A preset living in a legacy file moves into its own.
    EXPECT_EQ (lib.overwrite ("Bass", preset), SaveResult::saved);
    EXPECT_EQ (fs.files.count ("old bass.ovpreset"), 0u);
    EXPECT_EQ (fs.files.count ("Bass.ovpreset"), 1u);
    EXPECT_EQ (lib.currentName(), "Bass");
}

// Runs all three ways of saving through one check: after a failed write or recycle the names,
// selection and files must equal those from before the call, and no file may have been removed.
TEST_F (SaveSetup, ForcedFailuresChangeNothing)
{
    using Op = std::function<SaveResult (PresetLibrary&, const Preset&)>;
    // These helpers wrap calls with different signatures in one function type, so that the table
    // can hold them side by side. The captured pointer refers to a string literal and therefore
    // stays valid.
    auto saveAs = [] (const char* n) -> Op
    { return [n] (PresetLibrary& l, const Preset& p) { return l.saveAs (n, p, nullptr); }; };
    auto saveNew = [] (const char* n) -> Op
    { return [n] (PresetLibrary& l, const Preset& p) { return l.saveNew (n, p, nullptr); }; };
    auto overwrite = [] (const char* n) -> Op
    { return [n] (PresetLibrary& l, const Preset& p) { return l.overwrite (n, p); }; };

    struct Case
    {
        const char* what;
        Op op;
        bool failWrites, failRecycle;
        SaveResult result;
    };
    // For a legacy file the failed write must come before the old file is removed, otherwise the
    // preset would be lost. For a preset in its own file the old version must still be in the
    // folder after the failure.
    const std::vector<Case> cases{
        {"save as, listed", saveAs ("my preset"), true, false, SaveResult::writeFailed},
        {"save as, legacy file", saveAs ("bass"), true, false, SaveResult::writeFailed},
        {"save as, unlisted file", saveAs ("Ghost"), false, true, SaveResult::recycleFailed},
        {"save new", saveNew ("Fresh"), true, false, SaveResult::writeFailed},
        {"overwrite, own file", overwrite ("My Preset"), true, false, SaveResult::writeFailed},
        {"overwrite, own file", overwrite ("My Preset"), false, true, SaveResult::recycleFailed},
        {"overwrite, legacy file", overwrite ("Bass"), true, false, SaveResult::writeFailed},
        {"overwrite, unlisted file", overwrite ("Ghost"), false, true, SaveResult::recycleFailed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fs = MemFs();
        auto lib = make();
        const auto names = namesOf (lib);
        const auto files = fs.files;
        fs.failWrites = c.failWrites;
        fs.failRecycle = c.failRecycle;

        EXPECT_EQ (c.op (lib, makePreset ("x", {{"hold", 5}})), c.result);
        EXPECT_EQ (namesOf (lib), names);
        EXPECT_EQ (lib.currentName(), "Default");
        EXPECT_EQ (lib.currentIndex(), 0);
        EXPECT_EQ (fs.files, files);
        EXPECT_EQ (fs.removes, 0);
    }
}

// After a deletion the selection stays on the same preset if that one survives. If the selected
// preset itself was deleted, the entry that moved to its index is selected, or the new last one,
// or nothing when the list is empty.
TEST_F (LibraryTest, RemoveAndSelection)
{
    struct Case
    {
        std::vector<std::string> users;
        bool withFactory;
        std::string selected, removed;
        DeleteResult result;
        std::string selectedAfter;
    };
    // With both factory presets the list runs Default 0, Tight Snare 1, A 2, B 3, C 4. Deleting
    // the selected C leaves 3 as the highest index, so B is selected; deleting the selected B
    // moves C to index 3, so C is selected.
    const std::vector<Case> cases{
        {{"A", "B", "C"}, true, "C", "c", DeleteResult::deleted, "B"}, // the last: the new last
        {{"A", "B", "C"}, true, "B", "B", DeleteResult::deleted, "C"}, // the entry now at its index
        {{"A", "B", "C"}, true, "A", "C", DeleteResult::deleted, "A"}, // not selected: kept
        {{"A", "B", "C"}, true, "", "A", DeleteResult::deleted, ""},
        {{"A"}, false, "A", "A", DeleteResult::deleted, ""}, // nothing left
        {{"A"}, true, "A", "default", DeleteResult::factoryPreset, "A"},
        {{"A"}, true, "A", "Nope", DeleteResult::notFound, "A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.removed + " with " + c.selected + " selected");
        fs = MemFs();
        for (const auto& u : c.users)
            fs.files[u + ".ovpreset"] = userFile (u);
        auto lib = c.withFactory ? start() : start ({});
        lib.select (lib.indexOf (c.selected));
        EXPECT_EQ (lib.remove (c.removed), c.result);
        EXPECT_EQ (lib.currentName(), c.selectedAfter);
        // An index of -1 goes with an empty current name and means no selection.
        EXPECT_EQ (lib.currentIndex(),
                   c.selectedAfter.empty() ? -1 : lib.indexOf (c.selectedAfter));
        // A deleted preset can be recovered from the bin, and a refused deletion puts nothing
        // there.
        EXPECT_EQ (fs.recycleBin.size(), c.result == DeleteResult::deleted ? 1u : 0u);
    }

    fs = MemFs();
    fs.files["A.ovpreset"] = userFile ("A");
    auto lib = start();
    lib.select (lib.indexOf ("A"));
    const auto names = namesOf (lib);
    // Set after the scan so that only the deletion fails. The preset must then stay listed,
    // selected and in the folder.
    fs.failRemove = true;
    EXPECT_EQ (lib.remove ("A"), DeleteResult::removeFailed);
    EXPECT_EQ (namesOf (lib), names);
    EXPECT_EQ (fs.files.count ("A.ovpreset"), 1u);
    EXPECT_EQ (lib.currentName(), "A");
    EXPECT_EQ (lib.indexOf ("A"), 2);
}

// The suggestion must be a name that can be saved: a user preset keeps its own name, while other
// starting points get the first free number, checked against listed presets and files alike.
TEST_F (LibraryTest, SuggestSaveName)
{
    fs.files["Default (1).ovpreset"] = userFile ("Default (1)");
    // Not listed, but it still uses up the number 2, so Default is given 3.
    fs.files["Default (2).ovpreset"] = "unreadable as a preset, but the file is taken";
    fs.files["Mine.ovpreset"] = userFile ("Mine");
    auto lib = start();

    const std::string e = "\xC3\xA9";
    // The suffix ' (1)' takes 4 of the 64 bytes and leaves 60 for the name. With 59 letters the
    // two-byte character would end at byte 61 and is dropped whole; with 58 it ends exactly at 60
    // and stays. In 'Drums: Kick. .' the colon becomes a hyphen, and the full stops and space at
    // the end are trimmed before the number is added.
    const std::vector<std::tuple<std::string, bool, std::string>> cases{
        {"Mine", false, "Mine"},
        {"Default", true, "Default (3)"},
        {"Default", false, "Default (3)"}, // a factory name is never proposed as it is
        {"", false, "Preset (1)"},
        {"Drums: Kick. .", true, "Drums- Kick (1)"},
        {"  Lead", true, "Lead (1)"},
        {std::string (59, 'a') + e, true, std::string (59, 'a') + " (1)"}, // no split character
        {std::string (58, 'a') + e, true, std::string (58, 'a') + e + " (1)"},
    };
    for (const auto& [current, isFactory, expected] : cases)
        EXPECT_EQ (lib.suggestSaveName (current, isFactory), expected) << current;
}
