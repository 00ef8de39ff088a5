/*
 * Exercises presets from the factory list through the preset folder and manager to the live
 * parameters, then through saved plug-in state. The fixture owns the folder on disk, and its load
 * helper scans before it looks a name up. Tests usually push parameters off their defaults first,
 * so a value that was applied, reset or left alone can be told apart afterwards. Files must be in
 * the folder before the instance that loads them does its scan.
 */
#include "GatePresets.h"
#include "GateTestSupport.h"

#include <ovpreset/PresetFormat.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
const char* const gateIds[] = {"threshold", "hysteresis", "attack",  "hold",
                               "release",   "range",      "rangeInf"};

// Each test starts from an empty preset folder, as on a first run.
class GatePresets : public ::testing::Test
{
protected:
    // Deleting on both sides also clears files left by a run that stopped before TearDown.
    void SetUp() override { folder().deleteRecursively(); }
    void TearDown() override { folder().deleteRecursively(); }

    // Asks the plug-in's own options for the path, so the tests delete and fill the same folder
    // those options name.
    static juce::File folder() { return ovdg::makePresetOptions ({}).presetFolder; }

    // Goes from name to library index to loadPreset. The scan comes first because the index is a
    // position in the scanned library.
    static bool load (TestGate& gate, const juce::String& name)
    {
        gate.presetManager->ensureScanned();
        const int index = gate.presetManager->library().indexOf (name.toStdString());
        EXPECT_GE (index, 0) << name << " is not listed";
        return gate.presetManager->loadPreset (index);
    }

    // Every parameter away from its default.
    static void moveEverything (TestGate& gate)
    {
        // Works on the normalised scale and moves each value by at least 0.3: a default of 0.0
        // goes to 0.8, a default of 0.5 goes to 0.2.
        for (auto* p : gate.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    }

    static float defaultOf (TestGate& gate, const char* id)
    {
        auto* p = gate.parameters.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    // Takes a plain value to the normalised scale and back, which puts it on the parameter's grid
    // with the same float rounding. That is what lets the callers compare with EXPECT_EQ instead
    // of a tolerance.
    static float snapped (TestGate& gate, const char* id, float plain)
    {
        auto* p = gate.parameters.getParameter (id);
        return p->convertFrom0to1 (p->convertTo0to1 (plain));
    }
};
} // namespace

// Checks the factory list as plain data, without a manager. Position matters: index 0 is
// "Default", indices 1 to 7 share its source text, and from index 8 on the source states a level
// and says the threshold is kept.
TEST_F (GatePresets, FactorySet)
{
    const auto presets = ovdg::makeFactoryPresets();
    ASSERT_EQ (presets.size(), 28u);
    EXPECT_EQ (presets.front().name, "Default");
    EXPECT_EQ (presets.front().values.size(), 7u);

    std::set<std::string> names;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        SCOPED_TRACE (p.name);
        names.insert (p.name);
        EXPECT_TRUE (p.factory);
        EXPECT_EQ (p.plugin, "DrumGate");
        EXPECT_EQ (p.category, i == 0 ? "" : "Drums");
        // Only "Default" carries a threshold; the others keep the track's own.
        EXPECT_EQ (p.hasValue ("threshold"), i == 0);
        for (const char* id : gateIds)
        {
            // The threshold is left out here because the check above already settles it for both
            // kinds of preset.
            if (std::string (id) != "threshold")
            {
                EXPECT_TRUE (p.hasValue (id)) << id;
            }
        }
        const bool silentFloor = p.name == "80s Gated Snare" || p.name == "Room - Held Burst";
        EXPECT_EQ (p.findValue ("rangeInf")->value, silentFloor ? 1.0f : 0.0f);
        if (i >= 8)
        {
            EXPECT_NE (p.source.find ("dBFS"), std::string::npos);
            EXPECT_NE (p.source.find ("keeps the current threshold"), std::string::npos);
        }
        else
        {
            EXPECT_EQ (p.source, presets.front().source);
        }
    }
    // The set drops duplicates, so 28 entries mean that no two presets share a name, which matters
    // because load finds them by name.
    EXPECT_EQ (names.size(), 28u);
    EXPECT_NE (presets[8].source.find ("-25 dBFS"), std::string::npos) << presets[8].source;
    EXPECT_NE (presets[27].source.find ("-24 dBFS"), std::string::npos);
}

// Through the real manager: "Default" sets all seven gate parameters; every other factory preset
// sets the six it lists and leaves the threshold; the I/O gain and bypass never move.
TEST_F (GatePresets, FactoryLoadKeepsThresholdIoGainAndBypass)
{
    TestGate gate;
    for (const auto& preset : ovdg::makeFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        moveEverything (gate);
        // Read after moveEverything, so these are off-default values; a load that wrongly reset
        // one of them to its default would show up below.
        const float threshold = gate.get ("threshold"), io = gate.get ("ioGainDb"),
                    bypass = gate.get ("bypass");
        ASSERT_TRUE (load (gate, preset.name));

        for (const char* id : gateIds)
        {
            const auto* v = preset.findValue (id);
            // Threshold is the one gate id a factory preset may lack, as FactorySet checks, so the
            // fallback is the value read before the load.
            const float expected = v != nullptr ? snapped (gate, id, v->value) : threshold;
            EXPECT_EQ (gate.get (id), expected) << id;
        }
        EXPECT_EQ (gate.get ("ioGainDb"), io);
        EXPECT_EQ (gate.get ("bypass"), bypass);
        EXPECT_EQ (gate.presetManager->getCurrentPresetName(), juce::String (preset.name));
    }
}

// A user preset applies every gate parameter: its own values, or the default where it has none.
TEST_F (GatePresets, UserPresetAppliesEverythingItDoesNotExclude)
{
    TestGate gate;
    gate.presetManager->ensureScanned();
    gate.set ("threshold", -41.0f);
    gate.set ("hold", 77.0f);
    gate.set ("rangeInf", 1.0f);
    // The capture takes the live values set above, and must leave out the two parameters that
    // presets do not own.
    auto saved = gate.presetManager->capturePreset ("Tom Room");
    EXPECT_FALSE (saved.hasValue ("ioGainDb"));
    EXPECT_FALSE (saved.hasValue ("bypass"));
    // Dropping attack by hand makes a file with one value missing, the case the default rule is
    // for.
    saved.values.erase (std::remove_if (saved.values.begin(), saved.values.end(),
                                        [] (const auto& v) { return v.id == "attack"; }),
                        saved.values.end());
    ASSERT_TRUE (folder()
                     .getChildFile ("Tom Room.ovpreset")
                     .replaceWithText (ovpreset::serialisePreset (saved, {})));

    // A second instance, created once the file is written, so its own scan can find it. With
    // everything moved, attack can only equal its default below if the load put it there.
    TestGate other;
    moveEverything (other);
    const float io = other.get ("ioGainDb");
    ASSERT_TRUE (load (other, "Tom Room"));
    EXPECT_EQ (other.get ("threshold"), -41.0f);
    EXPECT_EQ (other.get ("hold"), 77.0f);
    EXPECT_EQ (other.get ("rangeInf"), 1.0f);
    EXPECT_EQ (other.get ("attack"), defaultOf (other, "attack"));
    EXPECT_EQ (other.get ("hysteresis"), defaultOf (other, "hysteresis"));
    EXPECT_EQ (other.get ("ioGainDb"), io);
}

// A preset file in the gate's first format, found in the preset folder, loads like a user preset.
TEST_F (GatePresets, OlderFormatFileInTheFolderLoads)
{
    // SetUp has removed the folder, so it has to exist again before the copy.
    ASSERT_TRUE (folder().createDirectory());
    const auto fixture =
        juce::File (OV_TEST_SOURCE_DIR).getChildFile ("tests/fixtures/Old Snare.ovpreset");
    ASSERT_TRUE (fixture.copyFileTo (folder().getChildFile ("Old Snare.ovpreset")));

    TestGate gate;
    moveEverything (gate);
    ASSERT_TRUE (load (gate, "Old Snare"));
    EXPECT_EQ (gate.get ("threshold"), -22.5f);
    EXPECT_EQ (gate.get ("hold"), 35.0f);
    EXPECT_EQ (gate.get ("release"), 120.0f);
    EXPECT_EQ (gate.get ("rangeInf"), 1.0f);
    EXPECT_EQ (gate.get ("range"), defaultOf (gate, "range"));
    EXPECT_EQ (gate.get ("attack"), defaultOf (gate, "attack"));
    // An empty list shows that the scan accepted the older file rather than passing over it.
    EXPECT_TRUE (gate.presetManager->library().skippedFiles().empty());
}

// The name must be right before any scan has run, and the scan itself must neither change it nor
// mark the preset as edited.
TEST_F (GatePresets, FreshInstanceShowsDefault)
{
    TestGate gate;
    EXPECT_EQ (gate.presetManager->getCurrentPresetName(), "Default");
    gate.presetManager->ensureScanned();
    EXPECT_EQ (gate.presetManager->getCurrentPresetName(), "Default");
    EXPECT_FALSE (gate.presetManager->isEdited());
}

// Takes one instance's state into another and compares all parameters, the preset name and the
// edited flag, then feeds the second instance data it must ignore.
TEST_F (GatePresets, StateKeepsParametersAndPresetSelection)
{
    TestGate gate;
    ASSERT_TRUE (load (gate, "Toms"));
    gate.set ("threshold", -37.0f);
    gate.set ("ioGainDb", 3.0f);
    // Called after the two changes and before the state is written, so that the manager has
    // compared values and the saved flag reads true.
    gate.presetManager->checkEdited();
    juce::MemoryBlock state;
    gate.getStateInformation (state);

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Toms");
    EXPECT_TRUE (xml->getBoolAttribute ("ovPresetEdited"));

    TestGate restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    for (auto* id : ovdg::parameterIds)
        EXPECT_EQ (restored.get (id), gate.get (id)) << id;
    EXPECT_EQ (restored.presetManager->getCurrentPresetName(), "Toms");
    EXPECT_TRUE (restored.presetManager->isEdited());

    // Not a state of this plug-in: nothing changes.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OVEQ"), foreign);
    const char garbage[] = "not a state";
    // A marker value that differs from the default state just restored would be lost if one of the
    // three calls below replaced or reset the parameters.
    restored.set ("hold", 99.0f);
    restored.setStateInformation (foreign.getData(), (int) foreign.getSize());
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    restored.setStateInformation (nullptr, 0);
    EXPECT_EQ (restored.get ("hold"), 99.0f);
    EXPECT_EQ (restored.presetManager->getCurrentPresetName(), "Toms");
}
