/*
 * Imports presets in the older compressor and drum gate formats and compares the results with
 * tables written by hand. Inputs are fixture files, copies of them with a piece of text exchanged,
 * and short documents built in place. Some tests go through importLegacyPreset, which picks the
 * reader from the text; others call a reader, the derivation of mode settings or the element
 * helpers directly. An import yields a preset with its format tag or a reason, and the refusal
 * tables pin the exact wording, so changing a message breaks them.
 */
#include "TestSupport.h"

#include <ovpreset/LegacyImport.h>

#include <cmath>

using namespace ovpreset;
using ovpreset::test::readFixture;

namespace
{
// Exchanges the first occurrence of from and leaves later ones alone. A pattern that is not found
// fails the test, because the unchanged text would otherwise pass for an accepted edit; the text
// is still returned so that the remaining cases run.
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}

std::vector<float> valuesOf (const Preset& p)
{
    std::vector<float> v;
    for (const auto& e : p.values)
        v.push_back (e.value);
    return v;
}

// The order in which the importer must give its values. The rows of 24 numbers in the test below
// follow it column by column, so a new id here needs a number at the same place in each row.
const std::vector<std::string> compressorIds{
    "charMode",  "instrument", "drumSub",   "threshold",  "ratio",      "attack",
    "release",   "knee",       "makeup",    "mix",        "hpfOn",      "hpfHz",
    "autoTC",    "colour",     "vcaAttack", "vcaRelease", "vcaAuto",    "vcaRatio",
    "fetAttack", "fetRelease", "fetRatio",  "vmAttack",   "vmRecovery", "vmMode"};
} // namespace

TEST (LegacyImport, CompressorFilesOfEachVersion)
{
    struct Case
    {
        std::string file, tag;
        std::vector<float> values;
    };
    // The last ten numbers of the first two rows are the derived mode settings, and they equal the
    // first two rows of DerivedCompressorSettings: attack 2, release 450 and ratio 4 give 3, 2, 0,
    // 1, 0.8, 450, 0, 25, 1, 1.
    const std::vector<Case> cases{
        // v1: character 1, opto 0 -> mode 2; settings derived from attack 2, release 450, ratio 4
        {"Comp v1.ovpreset", "OVComp v1", {2, 2, 1, -18, 4, 2, 450,  6,   1.5f, 100, 1, 80,
                                           0, 0, 3, 2,   0, 1, 0.8f, 450, 0,    25,  1, 1}},
        // v2: derived from attack 10, release 100, ratio 2, autoTC on
        {"Comp v2.ovpreset", "OVComp v2", {4, 0,  0, -24, 2, 10, 100,  0,   0, 50, 0, 20,
                                           1, 35, 4, 0,   1, 0,  0.8f, 100, 0, 25, 0, 0}},
        // v3: stored per-character settings replace the derived ones
        {"Comp v3.ovpreset", "OVComp v3", {1, 3,  5, -18, 4, 10, 100,  6,   0, 100, 0, 60,
                                           0, 50, 2, 1,   1, 1,  0.8f, 300, 2, 40,  3, 1}},
    };

    for (const auto& c : cases)
    {
        // The third argument must not end up as the preset's plugin: OVComp is expected although
        // the call says "Any".
        const auto r = importLegacyPreset (readFixture ("scan/" + c.file), "Stem", "Any", {});
        ASSERT_TRUE (r.ok) << c.file << ": " << r.error;
        EXPECT_EQ (r.formatTag, c.tag);
        EXPECT_EQ (r.preset.name, "Stem");
        EXPECT_EQ (r.preset.plugin, "OVComp");
        EXPECT_FALSE (r.preset.factory);
        EXPECT_EQ (r.preset.bandAlloc, -1);
        EXPECT_EQ (valuesOf (r.preset), c.values) << c.file;
        ASSERT_EQ (r.preset.values.size(), compressorIds.size());
        for (std::size_t i = 0; i < compressorIds.size(); ++i)
            EXPECT_EQ (r.preset.values[i].id, compressorIds[i]);
    }
}

TEST (LegacyImport, CompressorRefusals)
{
    const auto v1 = readFixture ("scan/Comp v1.ovpreset");
    const auto v3 = readFixture ("scan/Comp v3.ovpreset");

    // An empty reason means that the edited text must still import. Neighbouring cases show where
    // a limit lies: attack 0.02 passes and 0.019 does not, while vmAttack 70.001 is let through. A
    // blank after a number makes the file corrupt, one before it does not. optoLearn may be
    // missing, but a stored 2 or x is refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {replaced (v3, "product=\"OVComp\"", "product=\"Other\""), "foreign or corrupt preset"},
        {replaced (v3, "version=\"3\"", "version=\"4\""), "unsupported preset version"},
        {replaced (v3, "<vmMode>1.000000</vmMode>", ""), "corrupt preset"},
        {replaced (v3, "<ratio>4.000000</ratio>", "<ratio>0.5</ratio>") + "",
         "preset value out of range"},
        {replaced (replaced (v3, "<ratio>4.000000</ratio>", "<ratio>0.5</ratio>"),
                   "<vmMode>1.000000</vmMode>", ""),
         "preset value out of range"}, // the base part is checked before the v3 elements are read
        {replaced (v3, "-18.000000<", "-18.000000 <"), "corrupt preset"},
        {replaced (v3, "<threshold>-18.000000", "<threshold> -18.000000"),
         ""}, // leading space reads
        {replaced (v3, "<mix>100.000000</mix>", "<mix>100.000000"), "corrupt preset"},
        {replaced (v3, "<threshold>-18.000000", "<threshold>nan"), "corrupt preset"},
        {replaced (v3, "<threshold>-18.000000", "<threshold>1e999"), "corrupt preset"},
        {replaced (v3, "<optoLearn>1", "<optoLearn>2"), "preset value out of range"},
        {replaced (v3, "<optoLearn>1", "<optoLearn>x"), "preset value out of range"},
        {replaced (v3, "  <optoLearn>1</optoLearn>\n", ""), ""},
        {replaced (v3, "<charMode>1.000000", "<charMode>1.5"), "preset value out of range"},
        {replaced (v3, "<charMode>1.000000", "<charMode>5"), "preset value out of range"},
        {replaced (v3, "<colour>50.000000", "<colour>100.1"), "preset value out of range"},
        {replaced (v3, "<attack>10.000000", "<attack>0.02"), ""},
        {replaced (v3, "<attack>10.000000", "<attack>0.019"), "preset value out of range"},
        {replaced (v3, "<hpfOn>0", "<hpfOn>0.5"), "preset value out of range"},
        {replaced (v3, "<vcaAttack>2.000000", "<vcaAttack>6"), "preset value out of range"},
        {replaced (v3, "<fetAttack>0.800000", "<fetAttack>0.81"), "preset value out of range"},
        {replaced (v3, "<vmAttack>40.000000", "<vmAttack>70.001"), ""},
        {replaced (v3, "<vmMode>1.000000", "<vmMode>2"), "preset value out of range"},
        {replaced (v1, "<opto>0", "<opto>0.5"), "preset value out of range"},
        {replaced (v1, "<character>1.000000</character>", ""), "corrupt preset"},
    };

    for (const auto& [text, reason] : cases)
    {
        const auto r = importCompressorPreset (text, "Stem");
        EXPECT_EQ (r.ok, reason.empty()) << reason << "\n" << text;
        EXPECT_EQ (r.error, reason) << text;
    }

    // The stem stands in for the name of a compressor file, so it must pass the rules too.
    const auto badStem = importCompressorPreset (v3, "con");
    EXPECT_FALSE (badStem.ok);
    EXPECT_EQ (badStem.error, "stored name is not usable (That name is reserved by Windows)");
    EXPECT_EQ (importCompressorPreset (v3, "Kick Bus").preset.name, "Kick Bus");

    // Both version texts present: version 2 wins over 1.
    const auto both = replaced (readFixture ("scan/Comp v2.ovpreset"), "version=\"2\"",
                                "version=\"2\" note=\"was version=\"1\"\"");
    // The inserted note nests its quotes, so the text is not well-formed XML, and the version must
    // be recognised all the same.
    EXPECT_EQ (importCompressorPreset (both, "x").formatTag, "OVComp v2");
}

TEST (LegacyImport, CompressorCharacterOfVersion1)
{
    const auto v1 = readFixture ("scan/Comp v1.ovpreset");
    // With opto at 1 the mode is 3 for both characters tried. With opto at 0 the character
    // decides: 0.5 gives mode 0 and 1.0 gives mode 2.
    const std::vector<std::tuple<std::string, std::string, float>> cases{
        {"0.500000", "0", 0.0f},
        {"1.000000", "0", 2.0f},
        {"0.000000", "1", 3.0f},
        {"1.000000", "1", 3.0f},
    };
    for (const auto& [character, opto, mode] : cases)
    {
        auto text = replaced (v1, "<character>1.000000", "<character>" + character);
        text = replaced (text, "<opto>0", "<opto>" + opto);
        const auto r = importCompressorPreset (text, "x");
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_EQ (r.preset.values[0].value, mode) << character << " " << opto;
    }
}

TEST (LegacyImport, DerivedCompressorSettings)
{
    struct Case
    {
        double attack, release, ratio;
        bool autoTC;
        CompressorModeSettings expected;
    };
    // Equally far from 0.1 and 0.3 on the log scale, within rounding: the earlier entry wins.
    const double tie =
        std::sqrt (static_cast<double> (0.1f) * static_cast<double> (0.3f)) * 1.00000000000005;
    // The expected columns follow the order of the comparisons below. Some settings are positions
    // in a list of steps, others are plain values held within limits: release 450 gives vcaRelease
    // 2 but fetRelease 450. The tie, about 0.1732, gives step 0 for vcaAttack while fetAttack
    // keeps the number itself. The last two rows lie outside the ranges and must land on their
    // ends, so fetAttack turns 0 into 0.02 and fetRelease turns 5000 into 1100.
    const std::vector<Case> cases{
        {2, 450, 4, false, {3, 2, false, 1, 0.8f, 450.0f, 0, 25.0f, 1, 1}},
        {10, 100, 2, true, {4, 0, true, 0, 0.8f, 100.0f, 0, 25.0f, 0, 0}},
        {tie, 5, 1, false, {0, 0, false, 0, static_cast<float> (tie), 50.0f, 0, 25.0f, 0, 0}},
        {0, -1, 0.5, false, {0, 0, false, 0, 0.02f, 50.0f, 0, 25.0f, 0, 0}},
        {100, 5000, 100, false, {5, 3, false, 2, 0.8f, 1100.0f, 3, 70.0f, 3, 1}},
    };
    for (const auto& c : cases)
    {
        const auto s = deriveCompressorModeSettings (c.attack, c.release, c.ratio, c.autoTC);
        const auto& e = c.expected;
        EXPECT_EQ (s.vcaAttack, e.vcaAttack) << c.attack;
        EXPECT_EQ (s.vcaRelease, e.vcaRelease) << c.release;
        EXPECT_EQ (s.vcaAuto, e.vcaAuto);
        EXPECT_EQ (s.vcaRatio, e.vcaRatio) << c.ratio;
        EXPECT_EQ (s.fetAttack, e.fetAttack);
        EXPECT_EQ (s.fetRelease, e.fetRelease);
        EXPECT_EQ (s.fetRatio, e.fetRatio);
        EXPECT_EQ (s.vmAttack, e.vmAttack);
        EXPECT_EQ (s.vmRecovery, e.vmRecovery);
        EXPECT_EQ (s.vmMode, e.vmMode);
    }
}

TEST (LegacyImport, DrumGateFirstFormat)
{
    const auto r =
        importLegacyPreset (readFixture ("scan/Snare Gate v1.ovpreset"), "Stem", "X", {});
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.formatTag, "DrumGate v1");
    EXPECT_EQ (r.preset.plugin, "DrumGate");
    EXPECT_EQ (r.preset.name, "Big Snare");
    ASSERT_EQ (r.preset.values.size(), 2u); // gain ignored, inf skipped
    EXPECT_EQ (r.preset.values[0].id, "threshold");
    EXPECT_EQ (r.preset.values[0].value, -26.0f); // the later PARAM replaces the earlier one
    EXPECT_EQ (r.preset.values[1].id, "hold");
    EXPECT_EQ (r.preset.values[1].value, 0.0f); // no number reads as 0

    auto gate = [] (const std::string& rootAttributes, const std::string& params)
    { return "<OVPreset product=\"DrumGate\" " + rootAttributes + ">" + params + "</OVPreset>"; };
    // The number is read up to the first character that does not fit, so 12dB gives 12. The
    // compressor elements are stricter and refuse a 2 followed by a space.
    const std::string oneValue = "<PARAM id=\"hold\" value=\"12dB\"/>";

    struct Case
    {
        std::string text, error, name;
    };
    // The first four cases fall back to the stem: no name, a blank one, one with a forbidden slash
    // and one of 70 bytes, above the limit of 64. The tab case is refused as a whole instead,
    // since a numeric character reference is not one of the five predefined entities. With gain as
    // the sole parameter nothing is left to import.
    const std::vector<Case> cases{
        {gate ("", oneValue), "", "Stem"},
        {gate ("name=\" \t\r\n\"", oneValue), "", "Stem"},
        {gate ("name=\"Bad/Name\"", oneValue), "", "Stem"}, // stored name must pass the rules
        {gate ("name=\"" + std::string (70, 'n') + "\"", oneValue), "", "Stem"},
        {gate ("name=\"Tab&#9;\"", oneValue), "not a DrumGate v1 preset", ""},
        {gate ("name=\"x\"", "<PARAM id=\"gain\" value=\"1\"/>"), "no values", ""},
        {"<OVPreset product=\"Other\"><PARAM id=\"hold\" value=\"1\"/></OVPreset>",
         "not a DrumGate v1 preset", ""},
        {"<OVPreset product=\"DrumGate\"", "not a DrumGate v1 preset", ""},
        // A current file that mentions the old root in a comment goes to the old reader.
        {"<!-- <OVPreset --><OVPRESET format=\"1\" plugin=\"X\" name=\"n\"><PARAM id=\"a\" "
         "value=\"1\"/></OVPRESET>",
         "not a DrumGate v1 preset", ""},
    };
    for (const auto& c : cases)
    {
        const auto result = importLegacyPreset (c.text, "Stem", "X", {});
        EXPECT_EQ (result.ok, c.error.empty()) << c.text;
        EXPECT_EQ (result.error, c.error) << c.text;
        // A refused import may hold no values, so index 0 is read after success alone.
        if (result.ok)
        {
            EXPECT_EQ (result.preset.name, c.name) << c.text;
            EXPECT_EQ (result.preset.values[0].value, 12.0f);
        }
    }

    // The stem must pass the rules too when it has to stand in.
    const auto badStem = importDrumGateV1Preset (gate ("name=\"a.\"", oneValue), "con");
    EXPECT_FALSE (badStem.ok);
    // The reason describes the stem, not the stored name "a.", whose closing full stop is what
    // made the stem necessary.
    EXPECT_EQ (badStem.error, "stored name is not usable (That name is reserved by Windows)");
}

TEST (LegacyImport, ElementText)
{
    std::string out;
    EXPECT_TRUE (findElementText ("<a x='1'>no</a><a> 1 </a>", "a", out));
    EXPECT_EQ (out, " 1 "); // only a tag without attributes counts, bytes unchanged
    EXPECT_FALSE (findElementText ("<a>1", "a", out));

    // The rule is C number syntax over the whole text: blanks may lead but not follow, hexadecimal
    // reads, and 1e999 is refused because it overflows to infinity.
    const std::vector<std::pair<std::string, bool>> numbers{
        {"<v>1.5</v>", true}, {"<v> 2</v>", true},   {"<v>2 </v>", false},    {"<v></v>", false},
        {"<v>x</v>", false},  {"<v>inf</v>", false}, {"<v>1e999</v>", false}, {"<v>0x10</v>", true},
    };
    for (const auto& [text, ok] : numbers)
    {
        double v = 0;
        EXPECT_EQ (readElementNumber (text, "v", v), ok) << text;
    }
}
