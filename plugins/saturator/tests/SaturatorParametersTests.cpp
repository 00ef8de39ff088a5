/*
 * Pins the saturator's parameters as hosts, saved sessions and the engine see them. The first
 * tests compare ids, ranges, defaults and choice names with a list file and a table, then check
 * that converting between plain and normalised values is stable. The later ones follow the values
 * inward, through readSettings() into a settings struct and through sanitise(), which replaces or
 * limits bad input. Tests that need a processor make their own, so no value set in one test
 * reaches another.
 */
#include "SaturatorTestSupport.h"
#include <ov_test_lists.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ovsat::testing;

namespace
{
// The test below compares by position, so a parameter added to the processor also needs its id in
// this file, at the same index.
std::vector<std::string> committedIds()
{
    return ov::testing::readListFile (std::string (OV_TEST_SOURCE_DIR) +
                                      "/tests/parameter_ids.txt");
}
} // namespace

// A renamed or reordered id silently breaks host automation and saved sessions.
TEST (SaturatorParameters, IdsMatchCommittedList)
{
    auto p = makeProcessor();
    const auto expected = committedIds();
    // Both sizes must match before the loop, which indexes the two lists with the same i; a short
    // list would otherwise be read past its end.
    ASSERT_EQ (expected.size(), (size_t) ovsat::numParameters);
    ASSERT_EQ (p->getParameters().size(), ovsat::numParameters);
    for (int i = 0; i < ovsat::numParameters; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID().toStdString(), expected[(size_t) i]) << "index " << i;
    }
}

TEST (SaturatorParameters, KindsRangesDefaultsAndVersions)
{
    enum Kind
    {
        choice,
        real,
        boolean
    };
    // Expected values are in plain units, not normalised. A choice counts indices, so five names
    // give the range 0 to 4 in steps of 1, and its default is an index: flavor's 1 means "Warm".
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        float min, max, interval, skew, def;
        const char* label;
        // JUCE orders Audio Unit parameters by this hint first, so one added later carries a
        // higher number: flavor has 3, the others 2.
        int version;
        juce::StringArray choices;
    };
    // Rows are looked up by id, but the checks after the loop use rows[0] and rows[9] for
    // character and flavor, so those two must keep their places.
    const Row rows[] = {
        {"character",
         "Character",
         choice,
         0,
         4,
         1,
         1,
         0,
         "",
         2,
         {"Modern", "Tube", "Transistor", "Polynomial", "Tape"}},
        {"drive", "Drive", real, -12, 36, 0.1f, 1, 0, "dB", 2, {}},
        {"dynamics", "Dynamics", real, -1, 1, 0.01f, 1, 0, "", 2, {}},
        {"toneHz", "Hi-Cut", real, 500, 20000, 1, 0.35f, 20000, "Hz", 2, {}},
        {"mix", "Mix", real, 0, 100, 0.1f, 1, 100, "%", 2, {}},
        {"oversample", "Oversampling", choice, 0, 2, 1, 1, 0, "", 2, {"2x", "4x", "8x"}},
        {"inputGain", "Input Gain", real, -24, 24, 0.1f, 1, 0, "dB", 2, {}},
        {"outputGain", "Output Gain", real, -24, 24, 0.1f, 1, 0, "dB", 2, {}},
        {"bypass", "Bypass", boolean, 0, 1, 1, 1, 0, "", 2, {}},
        {"flavor", "Flavor", choice, 0, 3, 1, 1, 1, "", 3, {"Subtle", "Warm", "Hot", "Broken"}},
    };

    auto p = makeProcessor();
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        auto& parameter = param (*p, r.id);
        EXPECT_EQ (parameter.getName (100), r.name);
        EXPECT_EQ (parameter.getLabel(), r.label);
        EXPECT_EQ (parameter.getVersionHint(), r.version);
        const auto& range = parameter.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min);
        EXPECT_FLOAT_EQ (range.end, r.max);
        EXPECT_FLOAT_EQ (range.interval, r.interval);
        EXPECT_FLOAT_EQ (range.skew, r.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (defaultOf (*p, r.id), r.def);

        switch (r.kind)
        {
            case choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices, r.choices);
                break;
            }
            case boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter), nullptr);
                break;
            case real:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&parameter), nullptr);
                break;
        }
    }

    EXPECT_EQ (ovsat::characterNames(), rows[0].choices);
    EXPECT_EQ (ovsat::flavourNames(), rows[9].choices);
    // Compares addresses: the host's bypass control must be this very parameter, not another with
    // the same values.
    EXPECT_EQ (p->getBypassParameter(), &param (*p, "bypass"));
}

// The Hi-Cut skew puts the middle of a host slider at 500 + 19500 x 0.5^(1/0.35) Hz.
TEST (SaturatorParameters, HiCutCentreFollowsItsSkew)
{
    auto p = makeProcessor();
    // 0.5^(1/0.35) is about 0.138, and 19500 times that plus 500 gives about 3191.2 Hz. Snapping
    // to whole hertz moves the result by at most 0.5, hence the tolerance below.
    const double centre = 500.0 + 19500.0 * std::pow (0.5, 1.0 / 0.35);
    EXPECT_NEAR (param (*p, "toneHz").convertFrom0to1 (0.5f), centre, 0.5); // 1 Hz steps
    EXPECT_NEAR (centre, 3191.2, 0.1);
}

// Saving and restoring a state goes value -> normalised -> value; a second trip must not move
// the value again, or a saved, restored and saved state is not byte-identical.
TEST (SaturatorParameters, ValueRoundTripIsStable)
{
    auto p = makeProcessor();
    for (auto* raw : p->getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (raw);
        int moved = 0;
        for (int i = 0; i <= 20000; ++i)
        {
            // v1 is already snapped to the parameter's interval, so v2 has to be exactly equal,
            // not just close.
            const float v1 = r->convertFrom0to1 ((float) i / 20000.0f);
            const float v2 = r->convertFrom0to1 (r->convertTo0to1 (v1));
            // Counting the mismatches gives one failure per parameter instead of up to 20001.
            moved += v1 != v2;
        }
        EXPECT_EQ (moved, 0) << r->getParameterID();
    }
}

// The snapshot reads raw values as the engine needs them: integer parts of the choices, the
// oversampling factor, and a bypass that zeroes the mix.
TEST (SaturatorParameters, SnapshotFromRawValues)
{
    auto p = makeProcessor();
    auto s = p->readSettings();
    EXPECT_EQ (s.character, 0);
    EXPECT_EQ (s.flavour, 1);
    // The parameter holds index 0 here, and the snapshot turns it into a factor: 0, 1 and 2 become
    // 2, 4 and 8.
    EXPECT_EQ (s.oversampling, 2);
    EXPECT_EQ (s.mixPercent, 100.0f);
    EXPECT_EQ (s.toneHz, 20000.0f);
    EXPECT_FALSE (s.bypass);
    EXPECT_FALSE (s.live);

    setPlain (*p, "character", 4);
    setPlain (*p, "flavor", 3);
    setPlain (*p, "oversample", 1);
    setPlain (*p, "drive", 7.5f);
    setPlain (*p, "dynamics", -0.25f);
    setPlain (*p, "toneHz", 6000);
    setPlain (*p, "mix", 40);
    // Live mode is not a parameter, yet the snapshot has to carry it as well.
    p->setLiveMode (true);
    s = p->readSettings();
    EXPECT_EQ (s.character, 4);
    EXPECT_EQ (s.flavour, 3);
    EXPECT_EQ (s.oversampling, 4);
    EXPECT_FLOAT_EQ (s.driveDb, 7.5f);
    EXPECT_FLOAT_EQ (s.dynamics, -0.25f);
    EXPECT_FLOAT_EQ (s.toneHz, 6000);
    EXPECT_FLOAT_EQ (s.mixPercent, 40);
    EXPECT_TRUE (s.live);

    setPlain (*p, "oversample", 2);
    setPlain (*p, "bypass", 1);
    s = p->readSettings();
    EXPECT_EQ (s.oversampling, 8);
    EXPECT_TRUE (s.bypass);
    // Mix was set to 40 above and not touched since, so this 0 comes from the bypass alone.
    EXPECT_EQ (s.mixPercent, 0.0f);
}

TEST (SaturatorParameters, SanitiseTable)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float drive, mix, tone, dynamics;
        int oversampling, flavour;
        float wantDrive, wantMix, wantTone, wantDynamics;
        int wantOversampling, wantFlavour;
    };
    // NaN and infinities give the default, not the nearest limit: a drive of +inf becomes 0, while
    // 40 is clamped to 36. Oversampling goes up to the next of 2, 4 and 8, so 3 gives 4, 5 gives 8
    // and 0 gives 2. Flavour is clamped to 0..3, so 9 gives 3 and -1 gives 0.
    const Case cases[] = {
        {nan, nan, nan, nan, 3, 1, 0, 100, 20000, 0, 4, 1},
        {inf, -inf, inf, -inf, 5, 9, 0, 100, 20000, 0, 8, 3},
        {40, 120, 100, 2, 2, -1, 36, 100, 500, 1, 2, 0},
        {-20, -5, 30000, -2, 4, 2, -12, 0, 20000, -1, 4, 2},
        {6.5f, 50, 3000, 0.5f, 8, 3, 6.5f, 50, 3000, 0.5f, 8, 3},
        {0, 100, 20000, 0, 0, 0, 0, 100, 20000, 0, 2, 0},
    };
    for (const auto& c : cases)
    {
        ovsat::SaturatorSettings s;
        s.driveDb = c.drive;
        s.mixPercent = c.mix;
        s.toneHz = c.tone;
        s.dynamics = c.dynamics;
        s.oversampling = c.oversampling;
        s.flavour = c.flavour;
        s.sanitise();
        // Exact comparison also catches a NaN that gets through, since NaN equals nothing; the
        // streamed input tells which case failed.
        EXPECT_EQ (s.driveDb, c.wantDrive) << c.drive;
        EXPECT_EQ (s.mixPercent, c.wantMix) << c.mix;
        EXPECT_EQ (s.toneHz, c.wantTone) << c.tone;
        EXPECT_EQ (s.dynamics, c.wantDynamics) << c.dynamics;
        EXPECT_EQ (s.oversampling, c.wantOversampling) << c.oversampling;
        EXPECT_EQ (s.flavour, c.wantFlavour) << c.flavour;
    }
}
