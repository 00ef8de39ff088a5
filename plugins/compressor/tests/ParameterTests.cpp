/*
 * Builds the compressor's parameter layout inside a real value tree on a stub processor and
 * compares what JUCE then reports with literals written here. Ids are checked by position; names,
 * ranges, defaults and version hints are looked up by id. Further tests cover the logarithmic
 * ranges, the step labels and the raw values read from the tree. Each test makes its own TreeHost,
 * so a value set in one cannot reach another.
 */
#include "CompressorParameters.h"
#include "dsp/CompressorSteps.h"

#include <ov_test_lists.h>
#include <ov_test_processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A bare processor that owns a tree with the compressor's layout.
struct TreeHost : ov::testing::StubProcessor
{
    // The base processor is complete before the tree member is built, so the tree can register the
    // layout's parameters with *this; that is why getParameters() lists them. The null argument
    // means no undo manager.
    TreeHost()
        : tree (*this, nullptr, "PARAMS", ovc::createParameterLayout())
    {
    }

    // getParameter returns null for an unknown id and this dereferences it at once, so pass ids
    // that the layout contains.
    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }

    juce::AudioProcessorValueTreeState tree;
};

// Tells the table test which JUCE parameter class a row must have, and so which extra checks
// apply.
enum Kind
{
    kFloat,
    kBool,
    kChoice
};
} // namespace

// A renamed or reordered id silently breaks host automation, saved sessions and preset files.
TEST (CompressorParameters, IdsMatchCommittedList)
{
    TreeHost host;
    const auto& params = host.getParameters();
    const auto expected =
        ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) + "/tests/parameter_ids.txt");
    // Both sizes are asserted before the loop, so indexing the two lists by i stays in bounds.
    ASSERT_EQ (expected.size(), 30u);
    ASSERT_EQ (params.size(), 30);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID().toStdString(), expected[(size_t) i]) << i;
        // The layout's order must match the text file and the ids::all array alike, so a new
        // parameter has to go into all three at the same position.
        EXPECT_EQ (p->getParameterID().toStdString(), ovc::ids::all[(size_t) i]) << i;
    }
}

TEST (CompressorParameters, TableOfEveryParameter)
{
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        // A skew of 0 marks a logarithmic range, whose interval and skew are not compared here;
        // LogRanges checks those three parameters. Choice rows run from 0 to the number of choices
        // minus one.
        float min, max, def, interval, skew;
        const char* label;
        int version;
        bool automatable;
        // Read for choice rows alone; the others leave it at 0.
        int choices;
    };
    // Plain values, with choices given as indices: vcaRelease defaults to 1, which is "300 ms" in
    // its step list. Rows are found by id, so their order has no effect.
    const Row rows[] = {
        {"character", "Character (legacy)", kChoice, 0, 1, 0, 1, 1, "", 2, false, 2},
        {"instrument", "Legacy Instrument", kChoice, 0, 3, 0, 1, 1, "", 2, false, 4},
        {"drumSub", "Legacy Drum Sub", kChoice, 0, 5, 0, 1, 1, "", 1, false, 6},
        {"threshold", "Threshold", kFloat, -60, 0, -18, 0.1f, 1, "dB", 1, true, 0},
        {"ratio", "Ratio", kFloat, 1, 100, 4, 0.01f, 0.35f, ":1", 1, true, 0},
        {"attack", "Attack", kFloat, 0.02f, 200, 10, 0.01f, 0.35f, "ms", 1, true, 0},
        {"release", "Release", kFloat, 5, 2000, 80, 0.1f, 0.35f, "ms", 1, true, 0},
        {"knee", "Knee", kFloat, 0, 24, 3, 0.1f, 1, "dB", 1, true, 0},
        {"makeup", "Makeup", kFloat, -12, 24, 4, 0.1f, 1, "dB", 1, true, 0},
        {"mix", "Mix", kFloat, 0, 100, 100, 0.1f, 1, "%", 1, true, 0},
        {"hpfOn", "Detector HPF", kBool, 0, 1, 1, 1, 1, "", 1, true, 0},
        {"hpfHz", "HPF Hz", kFloat, 20, 300, 120, 0.1f, 0.4f, "Hz", 1, true, 0},
        {"inputGain", "Input Gain", kFloat, -24, 24, 0, 0.1f, 1, "dB", 1, true, 0},
        {"outputGain", "Output Gain", kFloat, -24, 24, 0, 0.1f, 1, "dB", 1, true, 0},
        {"autoTC", "Auto TC", kBool, 0, 1, 0, 1, 1, "", 1, true, 0},
        {"opto", "Opto (legacy)", kBool, 0, 1, 0, 1, 1, "", 1, false, 0},
        {"autoThreshold", "Auto Threshold", kBool, 0, 1, 0, 1, 1, "", 1, false, 0},
        {"bypass", "Bypass", kBool, 0, 1, 0, 1, 1, "", 1, true, 0},
        {"charMode", "Character", kChoice, 0, 4, 0, 1, 1, "", 3, true, 5},
        {"colour", "Color", kFloat, 0, 100, 50, 0.1f, 1, "%", 3, true, 0},
        {"vcaAttack", "VCA / Bus Attack", kChoice, 0, 5, 4, 1, 1, "", 4, true, 6},
        {"vcaRelease", "VCA / Bus Release", kChoice, 0, 3, 1, 1, 1, "", 4, true, 4},
        {"vcaAuto", "VCA / Bus Auto Release", kBool, 0, 1, 1, 1, 1, "", 4, true, 0},
        {"vcaRatio", "VCA / Bus Ratio", kChoice, 0, 2, 1, 1, 1, "", 4, true, 3},
        {"fetAttack", "FET Attack", kFloat, 0.02f, 0.8f, 0.8f, 0, 0, "ms", 4, true, 0},
        {"fetRelease", "FET Release", kFloat, 50, 1100, 100, 0, 0, "ms", 4, true, 0},
        {"fetRatio", "FET Ratio", kChoice, 0, 3, 0, 1, 1, "", 4, true, 4},
        {"vmAttack", "Tube Attack", kFloat, 25, 70, 50, 0, 0, "ms", 4, true, 0},
        {"vmRecovery", "Tube Recovery", kChoice, 0, 4, 2, 1, 1, "", 4, true, 5},
        {"vmMode", "Tube Mode", kChoice, 0, 1, 0, 1, 1, "", 4, true, 2},
    };

    TreeHost host;
    // With equal counts required, a parameter added to the layout without a row here fails the
    // test.
    ASSERT_EQ (std::size (rows), (size_t) host.getParameters().size());
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto& p = host.param (r.id);
        EXPECT_EQ (p.getName (100), r.name);
        EXPECT_EQ (p.getLabel(), r.label);
        EXPECT_EQ (p.getVersionHint(), r.version);
        EXPECT_EQ (p.isAutomatable(), r.automatable);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min);
        EXPECT_FLOAT_EQ (range.end, r.max);
        // The default is stored normalised, so it is converted back to plain units; the tolerance
        // absorbs rounding through skewed ranges.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), r.def, 1e-4f);
        switch (r.kind)
        {
            case kFloat:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr);
                if (r.skew > 0.0f)
                {
                    EXPECT_FLOAT_EQ (range.interval, r.interval);
                    EXPECT_FLOAT_EQ (range.skew, r.skew);
                    EXPECT_FALSE (range.symmetricSkew);
                }
                break;
            case kBool:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&p), nullptr);
                break;
            case kChoice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices.size(), r.choices);
                break;
            }
        }
    }
    // The value is an index into these names, so reordering them would change which character a
    // stored number selects. The next check pins the order itself.
    EXPECT_EQ (host.param ("charMode").getAllValueStrings(), ovc::characterNames());
    EXPECT_EQ (ovc::characterNames().joinIntoString ("|"), "Modern|VCA / Bus|FET|Opto|Tube");
}

// The three character times are logarithmic: equal ratios take equal travel, snapping only
// limits.
TEST (CompressorParameters, LogRanges)
{
    TreeHost host;
    struct Row
    {
        const char* id;
        float start, end;
    };
    for (const auto r :
         {Row{"fetAttack", 0.02f, 0.8f}, Row{"fetRelease", 50, 1100}, Row{"vmAttack", 25, 70}})
    {
        SCOPED_TRACE (r.id);
        auto& p = host.param (r.id);
        // Half the travel of a logarithmic range is the geometric mean of its limits: for 50 to
        // 1100 that is sqrt(55000), about 234.5, not the arithmetic 575.
        const float middle = std::sqrt (r.start * r.end);
        EXPECT_NEAR (p.convertFrom0to1 (0.5f), middle, middle * 1e-5f);
        // A quarter of the travel multiplies the start by the fourth root of the whole ratio: 0.02
        // to 0.8 is a ratio of 40, giving about 0.0503.
        EXPECT_NEAR (p.convertFrom0to1 (0.25f), r.start * std::pow (r.end / r.start, 0.25f),
                     r.end * 1e-5f);
        EXPECT_NEAR (p.convertTo0to1 (r.start), 0.0f, 1e-6f);
        EXPECT_NEAR (p.convertTo0to1 (r.end), 1.0f, 1e-6f);
        EXPECT_NEAR (p.convertTo0to1 (middle), 0.5f, 1e-5f);
        const auto& range = p.getNormalisableRange();
        EXPECT_EQ (range.snapToLegalValue (r.start * 0.5f), r.start);
        EXPECT_EQ (range.snapToLegalValue (r.end * 2.0f), r.end);
        // Exact equality for an arbitrary value inside the range shows that no interval rounds it;
        // outside the limits, snapping clamps.
        const float inside = r.start * 1.234567f;
        EXPECT_EQ (range.snapToLegalValue (inside), inside);
    }
    // A literal result, sqrt(0.016) = 0.12649, checks the curve without relying on the formula
    // used above.
    EXPECT_NEAR (host.param ("fetAttack").convertFrom0to1 (0.5f), 0.1265f, 5e-5f);
}

TEST (CompressorParameters, StepNames)
{
    // The labels switch from ms to seconds for the longer times, and whole numbers carry no
    // decimals: "600 ms", "1.2 s", "4 s".
    EXPECT_EQ (ovc::timeStepNames (ovc::vcaAttackStepsMs).joinIntoString ("|"),
               "0.1 ms|0.3 ms|1 ms|3 ms|10 ms|30 ms");
    EXPECT_EQ (ovc::timeStepNames (ovc::vcaReleaseStepsMs).joinIntoString ("|"),
               "100 ms|300 ms|600 ms|1.2 s");
    EXPECT_EQ (ovc::timeStepNames (ovc::tubeRecoveryStepsMs).joinIntoString ("|"),
               "200 ms|400 ms|600 ms|4 s|8 s");
    EXPECT_EQ (ovc::ratioStepNames (ovc::vcaRatioSteps).joinIntoString ("|"), "2:1|4:1|10:1");
    EXPECT_EQ (ovc::ratioStepNames (ovc::fetRatioSteps).joinIntoString ("|"), "4:1|8:1|12:1|20:1");

    TreeHost host;
    EXPECT_EQ (host.param ("vcaRelease").getAllValueStrings().joinIntoString ("|"),
               "100 ms|300 ms|600 ms|1.2 s");
    EXPECT_EQ (host.param ("vmMode").getAllValueStrings().joinIntoString ("|"), "Compress|Limit");
    // Nothing has been set on this host, so the text comes from the default index 0.
    EXPECT_EQ (host.param ("fetRatio").getCurrentValueAsText(), "4:1");
}

// What the processor reads: choices as their index, switches as 0 or 1, plain values.
TEST (CompressorParameters, RawValuesAreIndicesAndPlainValues)
{
    TreeHost host;
    auto set = [&] (const char* id, float plain)
    {
        // setValueNotifyingHost takes a 0 to 1 value, so the plain one is converted first:
        // vcaRelease 3 on a range of 0 to 3 is sent as 1.0.
        auto& p = host.param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    };
    set ("vcaRelease", 3);
    set ("charMode", 4);
    set ("hpfOn", 0);
    set ("fetRelease", 700);
    // The raw value is the index 3 again, not the normalised 1.0 that was sent.
    EXPECT_FLOAT_EQ (*host.tree.getRawParameterValue ("vcaRelease"), 3.0f);
    EXPECT_FLOAT_EQ (*host.tree.getRawParameterValue ("charMode"), 4.0f);
    EXPECT_FLOAT_EQ (*host.tree.getRawParameterValue ("hpfOn"), 0.0f);
    // 700 passes through a logarithm and back, so it is compared with a tolerance rather than
    // exactly.
    EXPECT_NEAR (*host.tree.getRawParameterValue ("fetRelease"), 700.0f, 1e-2f);
}
