/*
 * Drives a PresetManager over a stub processor with five parameters and checks saving, listing,
 * loading, the edited flag and the storing of both in a state tree. The fixture builds the
 * manager's options from three factory presets and a preset folder unique to the test, so files
 * left by one test can't reach another. In the thread tests a std::thread plays the host and the
 * test thread plays the message thread. There a restore made by the host stays pending until
 * handleUpdateNowIfNeeded runs, which lets a test pick the moment it takes effect. Hooks, flags
 * and tree listeners hold one side still so that chosen interleavings repeat.
 */
#include <ov_presets/PresetManager.h>
#include <ov_test_files.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

using ov::presets::PresetManager;

namespace
{
// Root of the preset folders and of the trash path that the trash test reads, so both lie under
// the home directory JUCE resolves.
juce::File testHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The order in which layout() adds the parameters fixes their indexes: gain 0, freq 1, mode 2, on
// 3, outGain 4. The hook test spells these indexes out in its expected events, so a parameter
// added in the middle would break it.
struct TestProcessor : ov::testing::StubProcessor
{
    TestProcessor()
        : ov::testing::StubProcessor (BusesProperties())
        , tree (*this, nullptr, "PARAMS", layout())
    {
    }

    // Static because the constructor calls it while initialising tree, before the object is
    // complete.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f),
            0.0f));
        // The skew of 0.3 makes the normalised value a power of the position in the range: 440
        // gives (420 / 19980) ^ 0.3, about 0.314. The trip there and back rounds, so tests compare
        // freq with a tolerance instead of exactly.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"freq", 1}, "Freq",
            juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"mode", 1}, "Mode",
                                                             juce::StringArray{"A", "B", "C"}, 0));
        l.add (
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"on", 1}, "On", false));
        l.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"outGain", 1}, "Out", juce::NormalisableRange<float> (-12.0f, 12.0f),
            0.0f));
        return l;
    }

    // The raw value is in the parameter's own units: decibel-style numbers for gain, the choice
    // index for mode, 0 or 1 for on.
    float plain (const char* id) const { return tree.getRawParameterValue (id)->load(); }
    // Takes a plain value and normalises it, since setValueNotifyingHost expects 0 to 1: a gain of
    // 6 becomes (6 + 24) / 48 = 0.625. Going through the notifying call means listeners see the
    // change as they would a host's or an editor's.
    void set (const char* id, float value)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AudioProcessorValueTreeState tree;
};

// Builds a preset in memory with plain values. Ids left out of the list stay absent from the
// preset, which is how "Bright" comes to test the fallback to defaults.
ovpreset::Preset factoryPreset (const std::string& name,
                                std::initializer_list<std::pair<const char*, float>> values)
{
    ovpreset::Preset p;
    p.name = name;
    p.factory = true;
    for (const auto& [id, v] : values)
        p.setValue (id, v);
    return p;
}

struct ManagerTest : ::testing::Test
{
    // Only a path at this point; nothing is created on disk. The first successful save makes the
    // folder, and a test that needs files before the scan creates it itself.
    juce::File folder = testHome().getChildFile (".config/Orvane Audio/Test-" +
                                                 juce::Uuid().toString() + "/Presets");

    // With withFactory false the factory list stays empty, which gives the next and previous test
    // a manager with nothing to select.
    PresetManager::Options options (bool withFactory = true) const
    {
        PresetManager::Options o;
        o.pluginId = "Test";
        o.presetFolder = folder;
        if (withFactory)
            o.factoryPresets = {
                factoryPreset ("Init", {{"gain", 0}, {"freq", 1000}, {"mode", 0}, {"on", 0}}),
                factoryPreset (
                    "Warm", {{"gain", 3}, {"freq", 200}, {"mode", 2}, {"on", 1}, {"outGain", 5}}),
                factoryPreset ("Bright", {{"gain", -2}})};
        // Index 1 is "Warm". The mask must be set after the list is assigned, and the index exists
        // only when the factory presets do. The hook test expects this 5 back as "band 5".
        if (withFactory)
            o.factoryPresets[1].bandAlloc = 5;
        // "Warm" carries an outGain of 5 all the same, so a load that ignored the filter would
        // show up as a changed or recorded outGain.
        o.filter.excludedIds = {"outGain"};
        o.stateVersion = 7;
        return o;
    }

    // Removes the parent, the "Test-" directory with the unique name, so that anything written
    // next to "Presets" goes too. GoogleTest also calls this after a failed ASSERT.
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }
};

// Keeps the library's order, so comparisons with the result check the position of the presets as
// well as their presence.
std::vector<std::string> names (const PresetManager& m)
{
    std::vector<std::string> n;
    for (const auto& p : m.library().presets())
        n.push_back (p.name);
    return n;
}

int indexOf (const PresetManager& m, const std::string& name)
{
    return m.library().indexOf (name);
}

// Runs onName inside writeState, between the name and the edited flag.
struct PauseAfterName : juce::ValueTree::Listener
{
    std::function<void()> onName;
    // A ValueTree calls its listeners synchronously on the thread that sets the property. Blocking
    // in onName therefore holds writeState right after it stored the name. The tree notifies only
    // when a value changes, so the tests pass in a new, empty tree.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id == juce::Identifier ("ovPresetName") && onName)
            onName();
    }
};
} // namespace

TEST_F (ManagerTest, SavedPresetIsListedAndLoadedByAFreshManager)
{
    {
        TestProcessor proc;
        PresetManager m (proc, proc.tree, options());
        // Wider than eight bits on purpose: the capture below must keep the low byte, so 0x1a5
        // becomes 0xa5.
        m.getBandAlloc = [] { return 0x1a5u; };
        proc.set ("gain", 6);
        proc.set ("freq", 440);
        proc.set ("mode", 1);
        proc.set ("on", 1);
        proc.set ("outGain", 4);

        const auto captured = m.capturePreset ("x");
        ASSERT_EQ (captured.values.size(), 4u);               // the excluded id is not captured
        EXPECT_EQ (captured.findValue ("mode")->value, 1.0f); // a plain value, not normalised
        EXPECT_EQ (captured.bandAlloc, 0xa5);
        EXPECT_EQ (captured.stateVersion, 7);

        // Surrounding spaces are trimmed before the name is used, both for the list entry and for
        // the file name checked below.
        EXPECT_EQ (m.savePresetAs ("  My Mix  "), ovpreset::SaveResult::saved);
        EXPECT_EQ (m.library().currentName(), "My Mix");
        EXPECT_TRUE (folder.getChildFile ("My Mix.ovpreset").existsAsFile());
        // Lookups trim as well, and the factory check two lines on also ignores case: "warm "
        // matches "Warm".
        EXPECT_TRUE (m.isUserPreset (" My Mix"));
        EXPECT_FALSE (m.isUserPreset ("Warm"));
        EXPECT_TRUE (m.isFactoryName ("warm "));
    }

    // A new processor starts at the defaults, so the values checked after the load can only have
    // come from the file.
    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    EXPECT_TRUE (m.isUserPreset ("My Mix")); // the first look at the list scans the folder
    // The saved preset follows the factory ones, which keep the order of the options.
    EXPECT_EQ (names (m), (std::vector<std::string>{"Init", "Warm", "Bright", "My Mix"}));
    EXPECT_TRUE (m.library().skippedFiles().empty());

    // Differs from both the 4 set while saving and the default of 0, so a restore and a reset
    // would each be noticed.
    proc.set ("outGain", -7);
    ASSERT_TRUE (m.loadPreset (indexOf (m, "My Mix")));
    EXPECT_NEAR (proc.plain ("gain"), 6.0f, 1e-4);
    EXPECT_NEAR (proc.plain ("freq"), 440.0f, 440.0f * 1e-4f);
    EXPECT_EQ (proc.plain ("mode"), 1.0f);
    EXPECT_EQ (proc.plain ("on"), 1.0f);
    EXPECT_NEAR (proc.plain ("outGain"), -7.0f, 1e-4); // excluded: kept

    // A preset that lacks parameters sets them to their defaults.
    ASSERT_TRUE (m.loadPreset (indexOf (m, "Bright")));
    EXPECT_NEAR (proc.plain ("gain"), -2.0f, 1e-4);
    EXPECT_NEAR (proc.plain ("freq"), 1000.0f, 0.1f);
    EXPECT_EQ (proc.plain ("mode"), 0.0f);
    EXPECT_EQ (proc.plain ("on"), 0.0f);
    EXPECT_EQ (m.getCurrentPresetName(), "Bright");
}

// Hooks, callbacks and the parameter listener write to one shared list, so a single comparison
// checks the order across all of them. "Warm" differs from the defaults in the four watched
// parameters, so each has a real change to report.
TEST_F (ManagerTest, LoadRunsHooksInOrderAndSetsEachValueInItsOwnGesture)
{
    TestProcessor proc;
    std::vector<juce::String> events;

    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<juce::String>& events;
        explicit Recorder (std::vector<juce::String>& e)
            : events (e)
        {
        }
        void parameterValueChanged (int index, float) override
        {
            events.push_back (juce::String (index) + " set");
        }
        // The begin and end entries around a "set" show that a gesture closes before the next
        // parameter's opens.
        void parameterGestureChanged (int index, bool starting) override
        {
            events.push_back (juce::String (index) + (starting ? " begin" : " end"));
        }
    } recorder (events);
    for (auto* p : proc.getParameters())
        p->addListener (&recorder);

    PresetManager::Options withHooks = options();
    withHooks.beforeApply = [&] { events.push_back ("before"); };
    // Changes the preset it is handed in two ways that can be told apart later: the mask 9 must
    // not reach onBandAllocLoaded, which reports the listed 5, while the gain of 4 must replace
    // the listed 3.
    withHooks.migratePreset = [&] (ovpreset::Preset& p)
    {
        events.push_back ("migrate");
        p.bandAlloc = 9;
        p.setValue ("gain", 4);
    };
    PresetManager hooked (proc, proc.tree, std::move (withHooks));
    hooked.onLoadTransaction = [&] (bool begin)
    { events.push_back (begin ? "transaction begin" : "transaction end"); };
    hooked.onBandAllocLoaded = [&] (int mask) { events.push_back ("band " + juce::String (mask)); };

    // With three factory presets, 99 is past the end and -1 before the start. Both must be refused
    // before a transaction opens, hence the empty event list.
    EXPECT_FALSE (hooked.loadPreset (99));
    EXPECT_FALSE (hooked.loadPreset (-1));
    EXPECT_TRUE (events.empty());

    ASSERT_TRUE (hooked.loadPreset (1)); // Warm
    // No entry has index 4: outGain is excluded, so it gets neither a gesture nor a value although
    // "Warm" lists one.
    const std::vector<juce::String> expected{"transaction begin",
                                             "before",
                                             "migrate",
                                             "0 begin",
                                             "0 set",
                                             "0 end",
                                             "1 begin",
                                             "1 set",
                                             "1 end",
                                             "2 begin",
                                             "2 set",
                                             "2 end",
                                             "3 begin",
                                             "3 set",
                                             "3 end",
                                             "band 5", // the listed value, before migration
                                             "transaction end"};
    EXPECT_EQ (events, expected);
    EXPECT_NEAR (proc.plain ("gain"), 4.0f, 1e-4); // the migrated copy is applied

    // The processor was declared first and outlives the recorder, so the listeners have to come
    // off before the recorder is destroyed.
    for (auto* p : proc.getParameters())
        p->removeListener (&recorder);
}

// Files cannot hold a value that is not finite, but a hook or a list made in code can: such a
// value leaves its parameter at its last value, and neither the parameter nor the host sees it.
TEST_F (ManagerTest, ValuesThatAreNotFiniteLeaveTheirParameterAlone)
{
    TestProcessor proc;
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        int nonFinite = 0;
        // Receives the normalised value as sent to listeners, so it would catch a NaN or infinity
        // that got through the conversion.
        void parameterValueChanged (int, float value) override
        {
            nonFinite += std::isfinite (value) ? 0 : 1;
        }
        void parameterGestureChanged (int, bool) override {}
    } recorder;
    for (auto* p : proc.getParameters())
        p->addListener (&recorder);

    PresetManager::Options o = options();
    // Replaces three of the values of "Warm" and leaves "on" at 1, so one load mixes values to
    // skip with one to apply.
    o.migratePreset = [] (ovpreset::Preset& p)
    {
        p.setValue ("gain", std::numeric_limits<float>::quiet_NaN());
        p.setValue ("freq", std::numeric_limits<float>::infinity());
        p.setValue ("mode", -std::numeric_limits<float>::infinity());
    };
    PresetManager m (proc, proc.tree, std::move (o));
    // These starting values match neither the defaults nor "Warm" (gain -5 against 0 and 3), so a
    // reset and a load would both be caught below.
    proc.set ("gain", -5.0f);
    proc.set ("freq", 440.0f);
    proc.set ("mode", 1.0f);

    ASSERT_TRUE (m.loadPreset (1)); // Warm
    EXPECT_EQ (recorder.nonFinite, 0);
    EXPECT_NEAR (proc.plain ("gain"), -5.0f, 1e-4);
    EXPECT_NEAR (proc.plain ("freq"), 440.0f, 1e-2);
    EXPECT_EQ (proc.plain ("mode"), 1.0f);
    EXPECT_EQ (proc.plain ("on"), 1.0f); // the finite values of the preset still apply

    for (auto* p : proc.getParameters())
        p->removeListener (&recorder);
}

// Stepping wraps at both ends of the three presets: next from 2 gives 0, previous from 0 gives 2.
// With nothing selected, next starts at the first and previous at the last. An empty list returns
// false and leaves the index at -1.
TEST_F (ManagerTest, NextAndPrevious)
{
    struct Case
    {
        bool withFactory;
        int selected; // -1: nothing
        bool next;
        bool result;
        int selectedAfter;
    };
    const std::vector<Case> cases{
        {false, -1, true, false, -1}, {false, -1, false, false, -1}, {true, -1, true, true, 0},
        {true, -1, false, true, 2},   {true, 2, true, true, 0},      {true, 0, false, true, 2},
        {true, 1, true, true, 2},     {true, 1, false, true, 0},
    };
    for (const auto& c : cases)
    {
        TestProcessor proc;
        PresetManager m (proc, proc.tree, options (c.withFactory));
        m.ensureScanned();
        if (c.selected >= 0)
            m.loadPreset (c.selected);
        // The step itself happens inside this check, so it has to stay ahead of the index check.
        EXPECT_EQ (c.next ? m.loadNextPreset() : m.loadPreviousPreset(), c.result);
        EXPECT_EQ (m.library().currentIndex(), c.selectedAfter);
    }
}

// Walks one manager through the flag's life, each step starting from the state the last one left.
// checkEdited is called by hand after a change, so the test decides when the values are compared.
TEST_F (ManagerTest, EditedFlag)
{
    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    m.ensureScanned();
    ASSERT_TRUE (m.loadPreset (1));
    EXPECT_FALSE (m.isEdited());

    proc.set ("outGain", 3); // excluded: not watched
    m.checkEdited();
    EXPECT_FALSE (m.isEdited());

    proc.set ("mode", 2); // the same choice again
    m.checkEdited();
    EXPECT_FALSE (m.isEdited());

    // "Warm" has a gain of 3, so 1 is a real edit, and the check has to run before the value is
    // turned back or there would be nothing to latch.
    proc.set ("gain", 1);
    m.checkEdited();
    proc.set ("gain", 3); // turned back: stays edited once latched
    m.checkEdited();
    EXPECT_TRUE (m.isEdited());

    ASSERT_TRUE (m.loadPreset (0));
    EXPECT_FALSE (m.isEdited());

    proc.set ("gain", 5);
    m.checkEdited();
    // A name ending in a dot is rejected as invalid.
    EXPECT_EQ (m.savePresetAs ("bad."), ovpreset::SaveResult::invalidName);
    EXPECT_TRUE (m.isEdited()); // a failed save changes nothing
    EXPECT_EQ (m.savePresetAs ("Mine"), ovpreset::SaveResult::saved);
    EXPECT_FALSE (m.isEdited());
    // Saved without touching a value, so "Mine" and "Second" both hold a gain of 5. After "Second"
    // is deleted the flag must still be set, although the sounding values equal those of "Mine".
    EXPECT_EQ (m.savePresetAs ("Second"), ovpreset::SaveResult::saved);

    // Deleting the selected preset selects a neighbour whose values were not loaded.
    EXPECT_EQ (m.deletePreset ("Second"), ovpreset::DeleteResult::deleted);
    EXPECT_NEAR (proc.plain ("gain"), 5.0f, 1e-4);
    EXPECT_EQ (m.library().currentName(), "Mine");
    EXPECT_TRUE (m.isEdited());
    EXPECT_EQ (m.deletePreset ("Warm"), ovpreset::DeleteResult::factoryPreset);

    // A user preset suggests its own name. A factory preset gets a numbered one instead, as "Init"
    // itself belongs to the factory list.
    EXPECT_EQ (m.suggestedSaveName(), "Mine");
    m.loadPreset (0);
    EXPECT_EQ (m.suggestedSaveName(), "Init (1)");
}

TEST_F (ManagerTest, StateRestoreOnTheMessageThread)
{
    juce::ValueTree state ("PARAMS");
    {
        TestProcessor proc;
        PresetManager m (proc, proc.tree, options());
        m.ensureScanned();
        m.loadPreset (1);
        m.writeState (state);
    }
    EXPECT_EQ (state.getProperty ("ovPresetName").toString(), "Warm");
    EXPECT_FALSE (static_cast<bool> (state.getProperty ("ovPresetEdited")));

    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    // The list is still unscanned, so the name can't be matched to an index yet. The manager
    // reports the restored name and -1 until ensureScanned resolves it.
    m.readState (state);
    EXPECT_EQ (m.getCurrentPresetName(), "Warm"); // before the folder was scanned
    EXPECT_EQ (m.library().currentIndex(), -1);
    m.ensureScanned();
    EXPECT_EQ (m.library().currentName(), "Warm");
    EXPECT_FALSE (m.isEdited());

    juce::ValueTree gone ("PARAMS");
    gone.setProperty ("ovPresetName", "Gone", nullptr);
    gone.setProperty ("ovPresetEdited", true, nullptr);
    // Once the list is scanned, a name it doesn't hold clears the selection and the reported name,
    // but the stored edited flag is kept.
    m.readState (gone);
    EXPECT_EQ (m.library().currentIndex(), -1);
    EXPECT_EQ (m.getCurrentPresetName(), "");
    EXPECT_TRUE (m.isEdited());

    // Custom property names.
    auto o = options();
    o.presetNameProperty = "oveqPresetName";
    o.presetEditedProperty = "oveqPresetEdited";
    PresetManager custom (proc, proc.tree, std::move (o));
    juce::ValueTree out ("S");
    custom.writeState (out);
    EXPECT_TRUE (out.hasProperty ("oveqPresetName"));
    EXPECT_TRUE (out.hasProperty ("oveqPresetEdited"));
    // Exactly two properties shows that the custom names replace the default ones and are not
    // written next to them.
    EXPECT_EQ (out.getNumProperties(), 2);
}

TEST_F (ManagerTest, StateRestoreFromAHostThread)
{
    juce::ValueTree state ("PARAMS");
    state.setProperty ("ovPresetName", "Warm", nullptr);
    state.setProperty ("ovPresetEdited", false, nullptr);

    // Covers a restore that arrives before the first scan and one that arrives after it.
    for (const bool scanFirst : {false, true})
    {
        TestProcessor proc;
        PresetManager m (proc, proc.tree, options());
        if (scanFirst)
            m.ensureScanned();

        juce::String seenOnHost;
        juce::ValueTree written ("S");
        std::thread host (
            [&]
            {
                m.readState (state);
                seenOnHost = m.getCurrentPresetName();
                m.writeState (written);
            });
        // Joining first makes it valid to read seenOnHost and written here without a lock.
        host.join();

        EXPECT_EQ (seenOnHost, "Warm");
        EXPECT_EQ (written.getProperty ("ovPresetName").toString(), "Warm");
        EXPECT_EQ (m.getCurrentPresetName(), "Warm"); // visible at once, before the update
        // The host thread changes the reported name but not the library's selection, which waits
        // for the update on the message thread.
        EXPECT_EQ (m.library().currentIndex(), -1);

        // Runs the pending update now instead of waiting for a message loop. If the list was not
        // scanned before, the ensureScanned that follows is what finds the index.
        m.handleUpdateNowIfNeeded();
        m.ensureScanned();
        EXPECT_EQ (m.library().currentName(), "Warm");
        EXPECT_FALSE (m.isEdited());
    }

    // A load before the update arrives supersedes the restore.
    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    m.ensureScanned();
    std::thread host ([&] { m.readState (state); });
    host.join();
    // Index 2 is "Bright". The restore of "Warm" is still pending, and applying it afterwards
    // would undo the newer choice.
    m.loadPreset (2);
    m.handleUpdateNowIfNeeded();
    EXPECT_EQ (m.library().currentName(), "Bright");

    // An edited state stays edited.
    state.setProperty ("ovPresetEdited", true, nullptr);
    juce::ValueTree written ("S");
    std::thread editedHost (
        [&]
        {
            m.readState (state);
            m.writeState (written);
        });
    editedHost.join();
    EXPECT_TRUE (static_cast<bool> (written.getProperty ("ovPresetEdited")));
    m.handleUpdateNowIfNeeded();
    EXPECT_EQ (m.library().currentName(), "Warm");
    EXPECT_TRUE (m.isEdited());
}

TEST_F (ManagerTest, StateWrittenDuringALoadReportsEdited)
{
    // A host saving its project mid-load must not store the old name as unedited.
    TestProcessor proc;
    auto o = options();
    // The hook has to exist before the manager it uses, so it reaches the manager through this
    // pointer, which is set before the load starts.
    PresetManager* manager = nullptr;
    bool editedSeen = false;
    o.migratePreset = [&] (ovpreset::Preset&)
    {
        std::thread host (
            [&]
            {
                juce::ValueTree written ("S");
                manager->writeState (written);
                editedSeen = written.getProperty ("ovPresetEdited");
            });
        // The load stands still inside the hook until the host thread is done, so writeState must
        // not wait for the load to finish or both would block for good.
        host.join();
    };
    PresetManager m (proc, proc.tree, std::move (o));
    manager = &m;
    m.ensureScanned();
    m.loadPreset (1);
    EXPECT_TRUE (editedSeen);
    EXPECT_FALSE (m.isEdited());
}

TEST_F (ManagerTest, StateWrittenAcrossALoadOrSaveIsNotTheOldNameUnedited)
{
    // A host thread that read the name before a load or save finished must not pair it with the
    // unedited flag of the values that followed.
    for (const bool save : {false, true})
    {
        SCOPED_TRACE (save ? "save" : "load");
        TestProcessor proc;
        std::function<void()> duringChange;
        bool armed = false;
        // Fires once for each time it is armed. The loadPreset (0) that sets up the test passes
        // unarmed, and a second call within one change can't start another thread over the one
        // still running.
        auto hook = [&]
        {
            if (std::exchange (armed, false))
                duringChange();
        };
        auto o = options();
        // A load reaches the hook here; a save reaches it through getBandAlloc below, which is
        // called as the preset is captured.
        o.migratePreset = [&] (ovpreset::Preset&) { hook(); };
        PresetManager m (proc, proc.tree, std::move (o));
        m.getBandAlloc = [&]
        {
            hook();
            return 0u;
        };
        m.ensureScanned();
        ASSERT_TRUE (m.loadPreset (0));
        proc.set ("gain", 9);

        std::atomic<bool> nameRead{false}, changeDone{false};
        PauseAfterName pause;
        // Runs on the host thread inside writeState. It reports that the name is stored, then
        // holds the edited flag back until the change has finished.
        pause.onName = [&]
        {
            nameRead = true;
            while (!changeDone)
                std::this_thread::yield();
        };
        juce::ValueTree written ("S");
        written.addListener (&pause);
        std::thread host;
        armed = true;
        duringChange = [&]
        {
            // Starts the save in the middle of the change and lets the change go on only once
            // "Init" has been stored. The order is then: old name, end of the change, edited flag.
            host = std::thread ([&] { m.writeState (written); });
            while (!nameRead)
                std::this_thread::yield();
        };

        if (save)
            EXPECT_EQ (m.savePresetAs ("Mine"), ovpreset::SaveResult::saved);
        else
            EXPECT_TRUE (m.loadPreset (1));
        // Releases the host thread, so it must come after the change and before the join.
        changeDone = true;
        host.join();
        written.removeListener (&pause);

        // The old name was already stored when the change finished, so the flag has to be true:
        // "Init" unedited would describe values that are no longer there.
        EXPECT_EQ (written.getProperty ("ovPresetName").toString(), "Init");
        EXPECT_TRUE (static_cast<bool> (written.getProperty ("ovPresetEdited")));

        // Once the change is over, the new name is stored as it is.
        juce::ValueTree after ("S");
        std::thread later ([&] { m.writeState (after); });
        later.join();
        EXPECT_EQ (after.getProperty ("ovPresetName").toString(), save ? "Mine" : "Warm");
        EXPECT_FALSE (static_cast<bool> (after.getProperty ("ovPresetEdited")));
    }
}

TEST_F (ManagerTest, HostSaveWhileAHostRestoreFinishesIsTheRestoredState)
{
    // A host that restores on its own thread and saves at once, while the message thread finishes
    // that restore, must save what it restored, as a later save does: not the restore as an edit.
    juce::ValueTree state ("PARAMS");
    state.setProperty ("ovPresetName", "Warm", nullptr);
    state.setProperty ("ovPresetEdited", false, nullptr);
    juce::ValueTree editedState ("PARAMS");
    editedState.setProperty ("ovPresetName", "Bright", nullptr);
    editedState.setProperty ("ovPresetEdited", true, nullptr);

    auto isRestored = [] (const juce::ValueTree& s)
    {
        return s.getProperty ("ovPresetName").toString() == "Warm" &&
               !static_cast<bool> (s.getProperty ("ovPresetEdited"));
    };
    auto savedOnAHostThread = [] (PresetManager& m)
    {
        juce::ValueTree s ("S");
        std::thread host ([&] { m.writeState (s); });
        host.join();
        return s;
    };

    for (const bool editedBefore : {false, true})
    {
        SCOPED_TRACE (editedBefore ? "edited before" : "fresh");
        TestProcessor proc;
        PresetManager m (proc, proc.tree, options());
        // Leaves "Bright" and a set flag behind, so the second pass would expose a save that picks
        // up anything from before the restore.
        if (editedBefore)
            m.readState (editedState);

        // The update runs between the save's name and its edited flag.
        std::atomic<bool> nameRead{false}, restoreDone{false};
        PauseAfterName pause;
        pause.onName = [&]
        {
            nameRead = true;
            while (!restoreDone)
                std::this_thread::yield();
        };
        juce::ValueTree written ("S");
        written.addListener (&pause);
        std::thread host (
            [&]
            {
                m.readState (state);
                m.writeState (written);
            });
        // Same handshake as for a load: the update starts only after the name is stored, and the
        // flag is written only after the update has ended.
        while (!nameRead)
            std::this_thread::yield();
        m.handleUpdateNowIfNeeded();
        restoreDone = true;
        host.join();
        written.removeListener (&pause);

        EXPECT_TRUE (isRestored (written)) << written.toXmlString();
        const auto later = savedOnAHostThread (m);
        EXPECT_TRUE (isRestored (later)) << later.toXmlString();
        EXPECT_FALSE (m.isEdited());

        // A host thread saving without pause while the update runs: every save is the restored
        // state, whatever point of the update it meets.
        int wrong = 0, saves = 0;
        for (int round = 0; round < 100; ++round)
        {
            // Each round goes back to the edited "Bright", so a save that catches part of the
            // earlier state counts as wrong.
            m.readState (editedState);
            std::atomic<bool> restored{false}, done{false};
            std::thread saver (
                [&]
                {
                    m.readState (state);
                    restored = true;
                    while (!done)
                    {
                        juce::ValueTree s ("S");
                        m.writeState (s);
                        ++saves;
                        wrong += isRestored (s) ? 0 : 1;
                    }
                });
            // The update must not run before the host's restore is in, or it would have nothing of
            // that restore to finish.
            while (!restored)
                std::this_thread::yield();
            m.handleUpdateNowIfNeeded();
            done = true;
            saver.join();
        }
        // Both counters are plain ints: the saver thread alone changes them while it runs, and the
        // join comes before they are read. The number of saves depends on timing and is printed
        // for that reason.
        EXPECT_EQ (wrong, 0) << "of " << saves << " saves";
        EXPECT_TRUE (isRestored (savedOnAHostThread (m)));
    }
}

TEST_F (ManagerTest, OverwriteAndDeleteUseTheTrash)
{
    if (! ov::testing::freedesktopTrash)
        GTEST_SKIP() << "checks the freedesktop.org trash";
    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    const auto trash = testHome().getChildFile (".local/share/Trash");
    // The accented letters take two UTF-8 bytes each, so the checks below can see them
    // percent-encoded in the trash record, as %C3%A9 and %C3%A4, with the space as %20.
    const auto name = juce::String::fromUTF8 ("Caf\xC3\xA9 B\xC3\xA4ss");
    const auto fileName = name + ".ovpreset";
    // Starts from an empty trash so that the entry names can be predicted: the first keeps the
    // file name, the second gets ".1".
    trash.deleteRecursively();

    proc.set ("gain", 1);
    ASSERT_EQ (m.savePresetAs (name), ovpreset::SaveResult::saved);
    proc.set ("gain", 2);
    ASSERT_EQ (m.savePresetAs (name), ovpreset::SaveResult::saved);

    const auto overwritten = trash.getChildFile ("files").getChildFile (fileName);
    // The gain of 1 comes from the first save, so it is the old file that went to the trash and
    // not the new one.
    EXPECT_TRUE (overwritten.loadFileAsString().contains ("value=\"1\""));
    const auto info =
        trash.getChildFile ("info").getChildFile (fileName + ".trashinfo").loadFileAsString();
    // The recorded path runs through "Overwritten presets", which tells a replaced preset from a
    // deleted one. That folder must not remain in the preset folder afterwards.
    EXPECT_TRUE (info.contains ("/Overwritten%20presets/Caf%C3%A9%20B%C3%A4ss.ovpreset\n")) << info;
    EXPECT_FALSE (folder.getChildFile ("Overwritten presets").exists());

    // Listed and loaded by name after a fresh scan.
    {
        TestProcessor other;
        PresetManager fresh (other, other.tree, options());
        fresh.ensureScanned();
        ASSERT_TRUE (fresh.loadPreset (fresh.library().indexOf (name.toStdString())));
        EXPECT_NEAR (other.plain ("gain"), 2.0f, 1e-4);
    }

    EXPECT_EQ (m.deletePreset (name), ovpreset::DeleteResult::deleted);
    EXPECT_FALSE (folder.getChildFile (fileName).exists());
    // The overwritten copy already holds the plain name in the trash, so the deleted file is
    // numbered before its extension. Its recorded path leads straight to "Presets".
    const auto deletedInfo = trash.getChildFile ("info")
                                 .getChildFile (name + ".1.ovpreset.trashinfo")
                                 .loadFileAsString();
    EXPECT_TRUE (deletedInfo.contains ("/Presets/Caf%C3%A9%20B%C3%A4ss.ovpreset\n")) << deletedInfo;
    EXPECT_TRUE (deletedInfo.contains ("DeletionDate="));
}

TEST_F (ManagerTest, NoPresetFolder)
{
    // No folder, or the path an empty HOME gives ("/.config/..."): nothing is created, saves
    // fail, and the factory presets still load.
    const auto top = juce::File (juce::String (ov::testing::diskRoot().string()) + "ov-preset-test-" +
                                 juce::Uuid().toString());
    for (const auto& presetFolder : {juce::File(), top.getChildFile ("Orvane Audio/Test/Presets")})
    {
        TestProcessor proc;
        auto o = options();
        o.presetFolder = presetFolder;
        PresetManager m (proc, proc.tree, std::move (o));
        m.ensureScanned();
        EXPECT_EQ (names (m), (std::vector<std::string>{"Init", "Warm", "Bright"}));
        EXPECT_EQ (m.savePresetAs ("Mine"), ovpreset::SaveResult::writeFailed);
        EXPECT_TRUE (m.loadPreset (1));
        EXPECT_NEAR (proc.plain ("gain"), 3.0f, 1e-4);
    }
    // Noted before the cleanup and checked after it, so a failing run still leaves nothing on the
    // disk.
    const bool created = top.exists();
    top.deleteRecursively();
    EXPECT_FALSE (created);
}

TEST_F (ManagerTest, HostThreadDuringLoadsAndSaves)
{
    // Under ThreadSanitizer: state calls on a host thread meet loads, saves and restores.
    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    m.ensureScanned();

    std::atomic<bool> stop{false};
    std::thread host (
        [&]
        {
            int i = 0;
            while (!stop.load())
            {
                juce::ValueTree s ("S");
                m.writeState (s);
                (void) m.getCurrentPresetName();
                // Every 50th pass restores the state just written, which queues an update for the
                // message thread to run between its loads and saves.
                if (++i % 50 == 0)
                    m.readState (s);
            }
        });

    for (int i = 0; i < 60; ++i)
    {
        // Saved presets are listed after the factory ones, so indexes 0 to 2 stay the factory
        // presets throughout.
        m.loadPreset (i % 3);
        proc.set ("gain", static_cast<float> (i % 7));
        m.checkEdited();
        // Saves at i = 0, 10, 20, 30, 40 and 50, where i % 3 gives 0, 1, 2, 0, 1, 2. The three
        // "Take" presets are each written twice, the second time as an overwrite, which makes 3 +
        // 3 = 6 names at the end.
        if (i % 10 == 0)
            m.savePresetAs ("Take " + juce::String (i % 3));
        m.handleUpdateNowIfNeeded();
    }
    stop = true;
    host.join();
    // The host may have queued one more restore after the loop's last pass.
    m.handleUpdateNowIfNeeded();
    EXPECT_EQ (names (m).size(), 6u);
}

TEST_F (ManagerTest, OversizeAndUnreadableFilesAreSkipped)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // One byte more than 1024 * 1024, filled with spaces.
    const std::string big (1048577, ' ');
    folder.getChildFile ("Big.ovpreset").replaceWithData (big.data(), big.size());
    std::vector<std::string> unreadable{"Big.ovpreset: could not be read"};
    // Opening a FIFO that has no writer normally blocks the reader, so a scan that simply opened
    // every file would hang here instead of failing.
    if (ov::testing::haveFifosAndLinks)
    {
        ASSERT_TRUE (ov::testing::makeFifo (
            folder.getChildFile ("Pipe.ovpreset").getFullPathName().toStdString()));
        unreadable.push_back ("Pipe.ovpreset: could not be read");
    }

    TestProcessor proc;
    PresetManager m (proc, proc.tree, options());
    m.ensureScanned();
    std::vector<std::string> skipped;
    for (const auto& s : m.library().skippedFiles())
        skipped.push_back (s.fileName + ": " + s.reason);
    // The order in which a folder lists its files isn't fixed, so the result is sorted. The
    // expected list is already in order, "Big" before "Pipe".
    std::sort (skipped.begin(), skipped.end());
    EXPECT_EQ (skipped, unreadable);
    EXPECT_EQ (names (m), (std::vector<std::string>{"Init", "Warm", "Bright"}));
}
