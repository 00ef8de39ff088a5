/*
 * Checks that the compressor's preset writer, its reader and the preset core's importer agree on
 * one file format. Apart from the empty text, the reader's inputs are edits of one fixture:
 * helpers swap an element's content, drop a line, or step the file back to version 2 and then 1.
 * That table feeds two tests, one against the expected record or error and one against the
 * importer. Written records then pass through both readers, and the value lists are brought into
 * one order before they are compared.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetParameters.h"
#include "presets/PresetValues.h"

#include <ovpreset/LegacyImport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The fixture is read on the first call and kept for the whole run, so the returned reference
// stays valid.
const std::string& defaultText()
{
    // Written by hand from the file format: every number with six decimals, the three switches
    // as integers, bypass, Auto Threshold and the I/O gains left out.
    static const std::string text = ovc::testing::fixtureText ("default_preset.ovpreset");
    return text;
}

/** The text with the content of the first <tag> element replaced. */
std::string withContent (std::string text, const std::string& tag, const std::string& content)
{
    const auto open = "<" + tag + ">";
    const auto start = text.find (open);
    const auto end = text.find ("</" + tag + ">", start);
    EXPECT_NE (start, std::string::npos) << tag;
    // The content goes and both tags stay. With 100 in mix, the start tag has 5 characters; if it
    // begins at 0, the end tag is at 8, and 8 - 0 - 5 = 3 characters are replaced.
    text.replace (start + open.size(), end - start - open.size(), content);
    return text;
}

// Changes the first match only. If from is missing, the failure is logged and replace then throws
// std::out_of_range, so a case can't go on with an unedited text.
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return text.replace (at, from.size(), to);
}

/** The text without the line holding <tag>. */
std::string without (std::string text, const std::string& tag)
{
    const auto start = text.find ("  <" + tag + ">");
    EXPECT_NE (start, std::string::npos) << tag;
    // The + 1 takes the line break too, so no blank line is left: for a mix element holding 1, the
    // break is 14 characters after the start of the indent and 15 are erased.
    return text.erase (start, text.find ('\n', start) - start + 1);
}

// Drops the eleven elements a version 2 file can do without: the reader works out ten of them from
// attack, release, ratio and autoTC, and gives true for optoLearn.
std::string version2 (std::string text = defaultText())
{
    for (const char* tag :
         {"vcaAttack", "vcaRelease", "vcaAuto", "vcaRatio", "fetAttack", "fetRelease", "fetRatio",
          "vmAttack", "vmRecovery", "vmMode", "optoLearn"})
        text = without (text, tag);
    return replaced (text, "version=\"3\"", "version=\"2\"");
}

/** Version 1 spelled the character as a Modern / Vintage choice and an Opto switch. */
std::string version1 (const std::string& character, const std::string& opto)
{
    auto text = replaced (version2(), "version=\"2\"", "version=\"1\"");
    // Both replacements rely on the fixture's exact spelling of charMode 0 and colour 50. Neither
    // element is left afterwards, which is why the version 1 cases expect values for them that
    // come from elsewhere.
    text = replaced (text, "<charMode>0.000000</charMode>",
                     "<character>" + character + "</character>");
    return replaced (text, "<colour>50.000000</colour>", "<opto>" + opto + "</opto>");
}

/** What the preset core makes of the values, in its own order of ids. */
std::vector<std::pair<std::string, float>> asCoreValues (const ovc::PresetValues& v)
{
    std::vector<std::pair<std::string, float>> out;
    // Indices 14 to 17 are left out, so the importer must not return values under those names:
    // coreValues() would keep them and the lists would no longer match.
    for (int index : ovc::presetTagTable)
        if (index < 14 || index > 17)
            out.emplace_back (ovc::presetParamName (index), (float) v.valueAt (index));
    return out;
}

// Puts the importer's values into the order of presetTagTable, so its own order doesn't matter. An
// id that the table lacks is dropped, while one given twice stays twice and breaks the comparison.
std::vector<std::pair<std::string, float>> coreValues (const ovpreset::Preset& p)
{
    std::vector<std::pair<std::string, float>> out;
    for (const auto& pv : p.values)
        out.emplace_back (pv.id, pv.value);
    std::vector<std::pair<std::string, float>> ordered;
    for (int index : ovc::presetTagTable)
        for (const auto& e : out)
            if (e.first == ovc::presetParamName (index))
                ordered.push_back (e);
    return ordered;
}

// Differs from the default record in threshold and in optoLearn, which defaults to true. A failed
// read that resets its output shows up against it, and so does a successful one that leaves either
// field unset.
ovc::PresetValues sentinel()
{
    ovc::PresetValues v;
    v.threshold = -33.0f;
    v.optoLearn = false;
    return v;
}
} // namespace

TEST (CompressorPresetFile, WriterMatchesTheHandWrittenDefaultFile)
{
    ASSERT_FALSE (defaultText().empty());
    const auto text = ovc::presetToXml (ovc::PresetValues{});
    EXPECT_EQ (text, defaultText());
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 28);

    // Record and error start with other contents, to prove that a successful read overwrites the
    // one and clears the other.
    ovc::PresetValues back = sentinel();
    std::string error = "stale";
    ASSERT_TRUE (ovc::presetFromXml (text, back, error));
    EXPECT_EQ (back, ovc::PresetValues{});
    EXPECT_TRUE (error.empty());
}

// What is not saved comes back at its default; everything else survives the six decimals.
TEST (CompressorPresetFile, RoundTripOfAFullRecord)
{
    // The writer gets the record with Auto Threshold on; v is the same record with the unsaved
    // fields at their defaults, as the reader should return it.
    auto withUnsaved = ovc::testing::fullRecord();
    withUnsaved.autoThreshold = true;
    auto v = withUnsaved;
    v.bypass = false;
    v.autoThreshold = false;
    v.inputGain = 0.0f;
    v.outputGain = 0.0f;
    const auto text = ovc::presetToXml (withUnsaved);
    EXPECT_NE (text.find ("  <hpfOn>1</hpfOn>\n"), std::string::npos);
    // vcaAuto is a switch in the record but is written with six decimals, unlike hpfOn and
    // optoLearn.
    EXPECT_NE (text.find ("  <vcaAuto>0.000000</vcaAuto>\n"), std::string::npos);
    EXPECT_NE (text.find ("  <optoLearn>0</optoLearn>\n"), std::string::npos);
    EXPECT_EQ (text.find ("bypass"), std::string::npos);
    EXPECT_EQ (text.find ("autoThreshold"), std::string::npos);
    EXPECT_EQ (text.find ("Gain"), std::string::npos);

    ovc::PresetValues back;
    std::string error;
    ASSERT_TRUE (ovc::presetFromXml (text, back, error)) << error;
    EXPECT_EQ (back, v);
}

// The content between the first exact start tag and the next end tag counts only if the whole of
// it reads as one finite number.
TEST (CompressorPresetFile, ReadPresetNumber)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // 1e400 lies beyond the largest double, about 1.8e308, and is refused like a written infinity.
    // In the last row the tag name has to match whole, so tt does not pass for t.
    const std::vector<Case> cases{
        {"<t>-18</t>", true, -18},
        {"<t> -18</t>", true, -18}, // leading white space is skipped
        {"<t>-18 </t>", false, 0},  // trailing is left over
        {"<t>+2.5e1</t>", true, 25},
        {"<t>-18,5</t>", false, 0}, // the C locale's full stop only
        {"<t></t>", false, 0},
        {"<t>x</t>", false, 0},
        {"<t>nan</t>", false, 0},
        {"<t>inf</t>", false, 0},
        {"<t>-infinity</t>", false, 0},
        {"<t>1e400</t>", false, 0},
        {"<t>5", false, 0},
        {"5</t>", false, 0},
        {"</t>4<t>6</t>", true, 6},    // the end tag after the start tag
        {"<t>1</t><t>2</t>", true, 1}, // the first occurrence
        {"<a x=\"1\"><b><t>7</t></b></a>", true, 7},
        {"<tt>3</tt>", false, 0},
    };
    for (const auto& c : cases)
    {
        // No row expects -1, so a failed read that writes a result is noticed.
        double v = -1;
        EXPECT_EQ (ovc::readPresetNumber (c.text, "t", v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ (v, c.value) << c.text;
        else
            EXPECT_EQ (v, -1) << c.text;
    }
}

namespace
{
// One text for the reader with its outcome. Where error is empty and expect is null, the text must
// give exactly the default record.
struct ReaderCase
{
    std::string label;
    std::string text;
    std::string error;                                         // empty: reads
    std::function<void (ovc::PresetValues&)> expect = nullptr; // changes from the default record
};

std::vector<ReaderCase> readerCases()
{
    using V = ovc::PresetValues;
    const auto& v3 = defaultText();
    // Version 2 derives the character controls from attack 10, release 100, ratio 4, auto TC off.
    auto derivedFromDefaults = [] (V& r)
    {
        r.vcaAttack = 4;   // 10 ms
        r.vcaRelease = 0;  // 100 ms
        r.vcaAuto = false; // auto TC
        r.vcaRatio = 1;    // 4:1
        // Attack 10 lies above the upper end of fetAttack and is held at 0.8, while the 0.5 of the
        // other timing case fits and is kept. For vmAttack both lie below the lower end and are
        // raised to 25.
        r.fetAttack = 0.8f;
        r.fetRelease = 100.0f;
        r.fetRatio = 0; // 4:1
        r.vmAttack = 25.0f;
        r.vmRecovery = 0; // 200 ms is the nearest
        r.vmMode = 1;     // 4:1 is nearer 4 than 1.5: Limit
        r.optoLearn = true;
    };
    auto v2Odd = withContent (
        withContent (withContent (withContent (version2(), "attack", "0.5"), "release", "700"),
                     "ratio", "12"),
        "autoTC", "1");

    // Neighbouring rows show where the limits lie. The lower end of fetAttack is 0.02: 0.0199 is
    // refused, but 0.019999 is near enough to pass and is kept as read. An instrument of 2.7 is
    // cut to 2, not rounded to 3. Unreadable text is a corrupt preset for threshold, but a value
    // out of range for optoLearn.
    return {
        {"empty", "", "foreign or corrupt preset"},
        {"no product", replaced (v3, " product=\"OVComp\"", ""), "foreign or corrupt preset"},
        {"other product", replaced (v3, "\"OVComp\"", "\"OVEq\""), "foreign or corrupt preset"},
        {"other root", replaced (v3, "<OVCOMP_PRESET", "<OVPRESET"), "foreign or corrupt preset"},
        {"version 4", replaced (v3, "version=\"3\"", "version=\"4\""),
         "unsupported preset version"},
        {"no version", replaced (v3, " version=\"3\"", ""), "unsupported preset version"},
        {"version 3", v3, ""},
        {"the highest version wins", replaced (v3, "?>", "?><!-- version=\"1\" -->"), ""},
        {"leading space", withContent (v3, "threshold", " -18"), ""},
        {"trailing space", withContent (v3, "threshold", "-18 "), "corrupt preset"},
        {"nan", withContent (v3, "threshold", "nan"), "corrupt preset"},
        {"inf", withContent (v3, "threshold", "inf"), "corrupt preset"},
        {"no end tag", replaced (v3, "</mix>", ""), "corrupt preset"},
        {"no colour", without (v3, "colour"), "corrupt preset"},
        {"threshold below", withContent (v3, "threshold", "-60.5"), "preset value out of range"},
        {"threshold at the top", withContent (v3, "threshold", "0"), "",
         [] (V& r) { r.threshold = 0.0f; }},
        {"charMode 4", withContent (v3, "charMode", "4"), "", [] (V& r) { r.charMode = 4; }},
        {"charMode 4.5", withContent (v3, "charMode", "4.5"), "preset value out of range"},
        {"charMode -1", withContent (v3, "charMode", "-1"), "preset value out of range"},
        {"colour 100.5", withContent (v3, "colour", "100.5"), "preset value out of range"},
        {"hpfOn 0.5", withContent (v3, "hpfOn", "0.5"), "preset value out of range"},
        {"instrument 2.7", withContent (v3, "instrument", "2.7"), "",
         [] (V& r) { r.instrument = 2; }},
        {"optoLearn 0", withContent (v3, "optoLearn", "0"), "", [] (V& r) { r.optoLearn = false; }},
        {"optoLearn 2", withContent (v3, "optoLearn", "2"), "preset value out of range"},
        {"optoLearn unreadable", withContent (v3, "optoLearn", "yes"), "preset value out of range"},
        {"no vmMode", without (v3, "vmMode"), "corrupt preset"},
        {"vcaAttack 5.5", withContent (v3, "vcaAttack", "5.5"), "preset value out of range"},
        {"vcaRatio 3", withContent (v3, "vcaRatio", "3"), "preset value out of range"},
        {"fetAttack below", withContent (v3, "fetAttack", "0.0199"), "preset value out of range"},
        {"fetAttack at the float bound", withContent (v3, "fetAttack", "0.019999"), "",
         [] (V& r) { r.fetAttack = 0.019999f; }},
        {"vmAttack above", withContent (v3, "vmAttack", "70.01"), "preset value out of range"},
        {"version 2", version2(), "", derivedFromDefaults},
        {"version 2 ignores character elements",
         replaced (defaultText(), "version=\"3\"", "version=\"2\""), "",
         [derivedFromDefaults] (V& r)
         {
             derivedFromDefaults (r);
             r.optoLearn = true; // the element is there and reads 1
         }},
        {"version 2, other timing", v2Odd, "",
         [] (V& r)
         {
             r.attack = 0.5f;
             r.release = 700.0f;
             r.ratio = 12.0f;
             r.autoTC = true;
             r.vcaAttack = 1;  // 0.3 ms
             r.vcaRelease = 2; // 600 ms
             r.vcaAuto = true;
             r.vcaRatio = 2; // 10:1
             r.fetAttack = 0.5f;
             r.fetRelease = 700.0f;
             r.fetRatio = 2; // 12:1
             r.vmAttack = 25.0f;
             r.vmRecovery = 2; // 600 ms
             r.vmMode = 1;
             r.optoLearn = true;
         }},
        {"version 1 Vintage is FET", version1 ("1", "0"), "",
         [derivedFromDefaults] (V& r)
         {
             derivedFromDefaults (r);
             r.charMode = 2;
             // The text has no colour element after version1(), and the reader then gives 0, not
             // the default 50.
             r.colour = 0.0f;
         }},
        {"version 1 Opto", version1 ("1", "1"), "",
         [derivedFromDefaults] (V& r)
         {
             derivedFromDefaults (r);
             // With opto on, the character of 1 no longer decides: the result is 3 instead of 2.
             r.charMode = 3;
             r.colour = 0.0f;
         }},
        {"version 1 Modern", version1 ("0.5", "0"), "",
         [derivedFromDefaults] (V& r)
         {
             derivedFromDefaults (r);
             // A character of exactly 0.5 still counts as Modern, so the change to Vintage lies
             // above it.
             r.charMode = 0;
             r.colour = 0.0f;
         }},
        {"version 1 opto 0.5", version1 ("0", "0.5"), "preset value out of range"},
        {"version 1 character 2", version1 ("2", "0"), "preset value out of range"},
        {"version 1 without opto", without (version1 ("0", "0"), "opto"), "corrupt preset"},
    };
}
} // namespace

// Each input gives its record or its exact error; a failure leaves the record as it was.
TEST (CompressorPresetFile, ReaderTable)
{
    for (const auto& c : readerCases())
    {
        SCOPED_TRACE (c.label);
        auto values = sentinel();
        std::string error = "stale";
        const bool ok = ovc::presetFromXml (c.text, values, error);
        if (!c.error.empty())
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (error, c.error);
            EXPECT_EQ (values, sentinel());
            continue;
        }
        ASSERT_TRUE (ok) << error;
        EXPECT_TRUE (error.empty());
        ovc::PresetValues expected;
        // Calling an empty std::function throws std::bad_function_call, so rows without an edit
        // keep the default record.
        if (c.expect)
            c.expect (expected);
        EXPECT_EQ (values, expected);
    }
}

// The other plug-ins import these files through the preset core: on every reader input it must
// reach the same verdict, the same error text and the same values.
TEST (CompressorPresetFile, PresetCoreAgreesWithTheReader)
{
    for (const auto& c : readerCases())
    {
        SCOPED_TRACE (c.label);
        ovc::PresetValues values;
        std::string error;
        const bool ok = ovc::presetFromXml (c.text, values, error);
        const auto imported = ovpreset::importCompressorPreset (c.text, "Imported");
        // A differing verdict ends the test here, before values or errors without a counterpart
        // are compared.
        ASSERT_EQ (imported.ok, ok) << imported.error;
        if (ok)
            EXPECT_EQ (coreValues (imported.preset), asCoreValues (values));
        else
            EXPECT_EQ (imported.error, error);
    }
}

// Every file the writer produces imports through the preset core with equal values: the
// default record, what a user saves after loading each factory preset, and the range ends.
TEST (CompressorPresetFile, WrittenFilesImportThroughThePresetCore)
{
    std::vector<ovc::PresetValues> records{ovc::PresetValues{}};
    for (const auto& row : ovc::factoryPresets)
    {
        // A new host for each row keeps one factory preset's settings from carrying over into the
        // next.
        ovc::testing::PresetTreeHost host;
        ovc::applyFactoryPreset (host.tree, row);
        records.push_back (ovc::capturePresetValues (host.tree, true));
    }
    records.push_back (ovc::testing::fullRecord());
    // These two hold the range ends, for instance 0.02 and 200 for attack. Fields not set below
    // keep their defaults, so optoLearn is true in low and false in high.
    ovc::PresetValues low, high;
    low.charMode = 0;
    low.threshold = -60.0f;
    low.ratio = 1.0f;
    low.attack = 0.02f;
    low.release = 5.0f;
    low.knee = 0.0f;
    low.makeup = -12.0f;
    low.mix = 0.0f;
    low.hpfHz = 20.0f;
    low.colour = 0.0f;
    low.vcaAttack = low.vcaRelease = low.vcaRatio = low.fetRatio = low.vmRecovery = 0;
    low.vcaAuto = false;
    low.fetAttack = 0.02f;
    low.fetRelease = 50.0f;
    low.vmAttack = 25.0f;
    high.charMode = 4;
    high.instrument = 3;
    high.drumSub = 5;
    high.threshold = 0.0f;
    high.ratio = 100.0f;
    high.attack = 200.0f;
    high.release = 2000.0f;
    high.knee = 24.0f;
    high.makeup = 24.0f;
    high.mix = 100.0f;
    high.hpfOn = high.autoTC = true;
    high.hpfHz = 300.0f;
    high.colour = 100.0f;
    high.vcaAttack = 5;
    high.vcaRelease = 3;
    high.vcaRatio = 2;
    high.fetAttack = 0.8f;
    high.fetRelease = 1100.0f;
    high.fetRatio = 3;
    high.vmAttack = 70.0f;
    high.vmRecovery = 4;
    high.vmMode = 1;
    high.optoLearn = false;
    records.push_back (low);
    records.push_back (high);

    for (const auto& v : records)
    {
        const auto text = ovc::presetToXml (v);
        const auto imported = ovpreset::importCompressorPreset (text, "Imported");
        ASSERT_TRUE (imported.ok) << imported.error << "\n" << text;
        EXPECT_EQ (imported.formatTag, "OVComp v3");

        // Both readers give the same floats; those are the record's to the six decimals written.
        ovc::PresetValues back;
        std::string error;
        ASSERT_TRUE (ovc::presetFromXml (text, back, error)) << error;
        // The comparison uses back and not v, since v may still have digits that the six decimals
        // cut off.
        EXPECT_EQ (coreValues (imported.preset), asCoreValues (back)) << text;
        for (int index : ovc::presetTagTable)
        {
            if (index < 14 || index > 17)
            {
                // Rounding to six decimals moves a value by at most 0.0000005, and the limit is
                // ten times that.
                EXPECT_NEAR (back.valueAt (index), v.valueAt (index), 5e-6)
                    << ovc::presetParamName (index);
            }
        }
        EXPECT_EQ (back.optoLearn, v.optoLearn);
    }
}
