/*
 * Writes, reads and fingerprints .ovpreset documents and checks that the three agree. Records
 * built in memory go through serialisePreset and back through parsePreset, and are compared after
 * taking out what a file does not carry, such as the file name and excluded parameters. Fixed
 * texts and hashes pin the byte format, and tables pin what the reader accepts and the wording of
 * its refusals. Further tests cover number text under a comma-decimal locale, which is
 * process-wide state and so is restored afterwards, and the reading time for large files.
 */
#include "TestSupport.h"

#include <ovpreset/PresetFormat.h>
#include <ovpreset/PresetNames.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace ovpreset;
using ovpreset::test::expectSamePreset;

namespace
{
// Brings together what the writer has to deal with: characters that need escaping in the name and
// source, a float with no short exact decimal text, and two things that must stay out of the file,
// the file name and outGainDb. With outGainDb left out, drive moves from index 3 to index 2, which
// the locale test relies on.
Preset goldenRecord()
{
    Preset p;
    p.name = "Bass & Sub's <1>";
    p.factory = true;
    p.source = "Warm \"tape\" feel";
    p.category = "Mix";
    p.plugin = "OVEQ";
    p.stateVersion = 4;
    p.bandAlloc = 5;
    p.shipped = "0123456789abcdef";
    p.fileName = "ignored.ovpreset";
    p.setValue ("b1Freq", 100.0f);
    p.setValue ("outGainDb", 2.0f); // excluded
    p.setValue ("b1Gain", -3.5f);
    p.setValue ("drive", 0.1f);
    return p;
}

ParameterFilter eqFilter()
{
    ParameterFilter f;
    f.excludedIds = {"outGainDb"};
    return f;
}

// A separate 64-bit FNV-1a, so that the expected fingerprint does not come from the code under
// test. The cast matters for the 0xFF separators: as a signed char they would be -1 and flip all
// 64 bits of h instead of the lowest eight. The multiplication is meant to wrap modulo 2 to the
// 64.
std::uint64_t fnv1a (const std::string& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char> (c)) * 0x100000001b3ull;
    return h;
}

std::string doc (const std::string& rootAttributes, const std::string& children)
{
    return "<OVPRESET " + rootAttributes + ">" + children + "</OVPRESET>";
}

// Tests exchange pieces of this text by exact match, so its attributes and quotes have to stay in
// step with the patterns passed to the root helper below.
const std::string validRoot =
    "format=\"1\" plugin=\"OVEQ\" stateVersion=\"4\" name=\"Bass\" kind=\"user\"";
const std::string oneParam = "<PARAM id=\"g\" value=\"1\"/>";

/** Sets LC_ALL for the scope, and restores the previous locale. */
struct ScopedLocale
{
    explicit ScopedLocale (const char* name)
    {
        // Copied into a string at once, because the text behind the pointer that setlocale returns
        // may not survive the next call.
        previous = std::setlocale (LC_ALL, nullptr);
        // A locale that is not installed gives null and leaves the current one in force, so the
        // test can see this and skip.
        active = std::setlocale (LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }
    std::string previous;
    bool active = false;
};
} // namespace

TEST (PresetFormat, GoldenFile)
{
    const auto golden = ovpreset::test::readFixture ("golden-factory.ovpreset");
    ASSERT_FALSE (golden.empty());
    EXPECT_EQ (serialisePreset (goldenRecord(), eqFilter().excludedIds), golden);

    // The hashed bytes spelt out by hand: state version, band mask, then id/value pairs sorted by
    // id.
    const std::string ff = "\xFF";
    // The separator is joined in as its own string because a hex escape takes in as many hex
    // digits as follow: \xFF written directly before b1Freq would swallow the b and the 1 as well.
    // outGainDb is absent because it is excluded, and 0.1f shows its nine digits.
    const std::string hashed = "4" + ff + "5" + ff + "b1Freq" + ff + "100" + ff + "b1Gain" + ff +
                               "-3.5" + ff + "drive" + ff + "0.100000001" + ff;
    char expected[17];
    std::snprintf (expected, sizeof (expected), "%016llx",
                   static_cast<unsigned long long> (fnv1a (hashed)));
    EXPECT_EQ (presetFingerprint (goldenRecord(), eqFilter().excludedIds), expected);
    // Pins the number itself, in case the hand-written bytes and the library are changed together.
    EXPECT_EQ (std::string (expected), "f798aa757104f715");

    Preset small;
    small.stateVersion = 13;
    small.setValue ("mix", 100.0f);
    small.setValue ("drive", 0.1f);
    EXPECT_EQ (presetFingerprint (small, {}), "57be635b082fc838");
}

TEST (PresetFormat, FingerprintCoversValuesNotLabels)
{
    const auto base = goldenRecord();
    const auto fp = presetFingerprint (base, eqFilter().excludedIds);

    auto relabelled = base;
    relabelled.name = "Other";
    relabelled.source = "x";
    relabelled.category = "y";
    relabelled.factory = false;
    relabelled.plugin = "Z";
    relabelled.shipped.clear();
    std::reverse (relabelled.values.begin(), relabelled.values.end());
    relabelled.setValue ("outGainDb", -20.0f); // excluded
    EXPECT_EQ (presetFingerprint (relabelled, eqFilter().excludedIds), fp);

    auto oneUlp = base;
    // The smallest possible change has to count. Nine significant digits are enough to tell
    // neighbouring floats apart: here 0.100000001 turns into 0.100000009.
    oneUlp.setValue ("drive", std::nextafter (0.1f, 1.0f));
    auto version = base;
    version.stateVersion = 5;
    auto noMask = base;
    noMask.bandAlloc = -1;
    for (const auto* changed : {&oneUlp, &version, &noMask})
        EXPECT_NE (presetFingerprint (*changed, eqFilter().excludedIds), fp);
}

TEST (PresetFormat, ReadsBackWhatItWrites)
{
    // Includes both zeros, the smallest denormal and the largest finite values of either sign.
    // 16777217 is 2 to the 24 plus 1, which a float cannot hold, so the literal is already
    // 16777216 before it is written.
    const std::vector<float> extremes{
        0.1f,        -0.0f,    0.0f,       std::numeric_limits<float>::denorm_min(),
        FLT_MIN,     -FLT_MIN, 123456.79f, 1e-30f,
        3.3e38f,     3.4e38f,  FLT_MAX,    -FLT_MAX,
        16777217.0f, -1.0f};

    std::vector<Preset> records;
    {
        Preset p;
        p.name = "Caf\xC3\xA9 B\xC3\xA4ss \xE2\x82\xAC"; // non-ASCII
        p.plugin = "OVEQ";
        p.bandAlloc = -1;
        for (std::size_t i = 0; i < extremes.size(); ++i)
            p.setValue ("v" + std::to_string (i), extremes[i]);
        records.push_back (p);
    }
    for (int mask : {0, 1, 128, 255})
    {
        auto p = goldenRecord();
        p.bandAlloc = mask;
        p.stateVersion = -3;
        records.push_back (p);
    }
    {
        Preset p; // user preset: a shipped stamp is not read back
        p.name = "u";
        p.plugin = "OVEQ";
        // The line break and the tab sit inside an attribute, where a normalising XML reader would
        // turn them into spaces; here they must come back unchanged.
        p.source = "a\nb\t&<>\"'";
        p.category = "c";
        p.setValue ("x", 1.0f);
        records.push_back (p);
    }

    for (const auto& record : records)
    {
        const auto text = serialisePreset (record, eqFilter().excludedIds);
        const auto parsed = parsePreset (text, "OVEQ", eqFilter());
        ASSERT_TRUE (parsed.ok) << parsed.error << "\n" << text;

        // The expected record loses what the reader does not give back: the file name, the stamp
        // of a user preset and the excluded parameter.
        auto expected = record;
        expected.fileName.clear();
        if (!expected.factory)
            expected.shipped.clear();
        std::erase_if (expected.values,
                       [] (const ParameterValue& v) { return v.id == "outGainDb"; });
        expectSamePreset (expected, parsed.preset);
    }
}

TEST (PresetFormat, RandomRecordsRoundTrip)
{
    std::mt19937 rng (1234);
    // Multi-byte characters are kept whole, so a drawn name is valid UTF-8. Twenty pieces of at
    // most three bytes come to 60, which stays below maxPresetNameBytes.
    const std::vector<std::string> pieces{
        "a", "Z", "7", " ", "-", "_", "(", "\xC3\xA9", "\xE2\x82\xAC", "&", "'", ".", "#"};
    auto randomName = [&]
    {
        // Draws again until the name passes, because the reader refuses a user preset with an
        // unusable one, such as a name that ends with a full stop.
        for (;;)
        {
            std::string s;
            const int n = 1 + static_cast<int> (rng() % 20);
            for (int i = 0; i < n; ++i)
                s += pieces[rng() % pieces.size()];
            if (validatePresetName (s, {}) == NameError::accepted)
                return s;
        }
    };
    auto randomFloat = [&]
    {
        // Random bits reach denormals and extreme exponents that a uniform range would hardly hit.
        // Infinity and NaN are drawn again, as the reader refuses them.
        for (;;)
        {
            const std::uint32_t bits = static_cast<std::uint32_t> (rng());
            float f;
            std::memcpy (&f, &bits, sizeof (f));
            if (std::isfinite (f))
                return f;
        }
    };

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        Preset p;
        p.name = randomName();
        p.factory = rng() % 2 == 0;
        p.plugin = "OVEQ";
        p.stateVersion = static_cast<int> (rng() % 2000) - 1000;
        p.bandAlloc = static_cast<int> (rng() % 257) - 1;
        if (rng() % 2)
            p.source = randomName();
        if (rng() % 2)
            p.category = randomName();
        // Stamps go on factory presets alone, since the reader drops them from user presets and
        // the comparison would then fail.
        if (p.factory && rng() % 2)
            p.shipped = "00112233445566ff";
        const int count = 1 + static_cast<int> (rng() % 12);
        // An id may be drawn twice. The reader refuses repeated ids, so this depends on setValue
        // replacing the earlier value.
        for (int i = 0; i < count; ++i)
            p.setValue (std::to_string (rng() % 40) + "p", randomFloat());

        const auto parsed = parsePreset (serialisePreset (p, {}), "OVEQ", {});
        ASSERT_TRUE (parsed.ok) << parsed.error;
        expectSamePreset (p, parsed.preset);
        ASSERT_EQ (presetFingerprint (parsed.preset, {}), presetFingerprint (p, {}));
    }
}

TEST (PresetFormat, ValueTextMatchesCLocalePrintf)
{
    // The writer must give exactly what "%.9g" gives in the "C" locale.
    std::mt19937 rng (99);
    for (int i = 0; i < 20000; ++i)
    {
        const std::uint32_t bits = static_cast<std::uint32_t> (rng());
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        if (!std::isfinite (f))
            continue;
        char expected[64];
        // This reference is right only while the process locale uses a full stop as its decimal
        // point, so ScopedLocale has to put the old locale back after its own test.
        std::snprintf (expected, sizeof (expected), "%.9g", static_cast<double> (f));
        ASSERT_EQ (formatPresetValue (f), expected);
    }
}

TEST (PresetFormat, CommaDecimalLocaleChangesNothing)
{
    // A host may set a comma-decimal LC_NUMERIC; files must not change with it.
    const auto goldenText = serialisePreset (goldenRecord(), eqFilter().excludedIds);
    // Both references are taken before the switch; taken after it, they could contain the same
    // mistake as the results they are compared with.
    const auto goldenPrint = presetFingerprint (goldenRecord(), eqFilter().excludedIds);

    ScopedLocale german ("de_DE.UTF-8");
    if (!german.active)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (see scripts/install-deps.sh)";

    char check[16];
    std::snprintf (check, sizeof (check), "%.1f", 0.5);
    ASSERT_STREQ (check, "0,5"); // the locale really is active

    EXPECT_EQ (serialisePreset (goldenRecord(), eqFilter().excludedIds), goldenText);
    EXPECT_EQ (presetFingerprint (goldenRecord(), eqFilter().excludedIds), goldenPrint);

    const auto parsed = parsePreset (goldenText, "OVEQ", eqFilter());
    ASSERT_TRUE (parsed.ok) << parsed.error;
    EXPECT_EQ (parsed.preset.values[2].value, 0.1f);

    float out = 0.0f;
    EXPECT_TRUE (parseFiniteFloat ("1.5", out));
    EXPECT_EQ (out, 1.5f);
    EXPECT_FALSE (parseFiniteFloat ("1,5", out));
}

TEST (PresetFormat, ParseFiniteFloat)
{
    // Serves as the start value of out and as the mark for refusal in the table, which also proves
    // that out is left untouched on failure. No accepted case may expect this number.
    const float notRead = -12345.0f;
    // Underflow is accepted and gives 0, as with 1e-50, while overflow is refused. The last case
    // is three bytes long with a null in the middle: a reader that stops at the null would accept
    // it as 1. Its literal is split because \02 would be a single octal escape.
    const std::vector<std::pair<std::string, float>> cases{
        {"1", 1.0f},
        {" \t1", 1.0f},
        {"+1", 1.0f},
        {"-2.5", -2.5f},
        {"1e3", 1000.0f},
        {"0x10", 16.0f},
        {"0x1p-2", 0.25f},
        {"3.4e38", 3.4e38f},
        {"3.40282347e+38", FLT_MAX}, // what the writer gives for FLT_MAX
        {"-3.40282347e+38", -FLT_MAX},
        {"3.4028235e38", FLT_MAX}, // rounds to FLT_MAX
        {"3.4028236e38", notRead}, // rounds to infinity
        {"1e39", notRead},
        {"1e-50", 0.0f},
        {"1 ", notRead},
        {"", notRead},
        {" ", notRead},
        {"inf", notRead},
        {"-infinity", notRead},
        {"nan", notRead},
        {"1,5", notRead},
        {"abc", notRead},
        {std::string ("1\0"
                      "2",
                      3),
         notRead},
    };
    for (const auto& [text, expected] : cases)
    {
        float out = notRead;
        EXPECT_EQ (parseFiniteFloat (text, out), expected != notRead) << text;
        EXPECT_EQ (out, expected) << text;
    }
}

TEST (PresetFormat, ReaderRefusalsInOrder)
{
    // Exchanges one piece of validRoot. The piece must occur there, because replace throws when
    // the position is npos.
    auto root = [] (const std::string& replace, const std::string& with)
    {
        auto r = validRoot;
        const auto at = r.find (replace);
        return r.replace (at, replace.size(), with);
    };

    // Several texts have more than one fault, which fixes the order of the checks. The one with
    // format 2.0 also has another plugin, an unusable name and no parameters, yet the format is
    // what gets reported. Byte 9 in the first reason is the length of that text. An excluded id
    // counts for nothing, so a document with outGainDb alone has no parameters.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<OVPRESET", "not readable XML (unexpected end of document inside <OVPRESET> at byte 9)"},
        {"<PRESET/>", "root element is <PRESET>, not <OVPRESET>"},
        {doc ("plugin=\"OVEQ\"", oneParam), "no format attribute"},
        {doc (root ("format=\"1\"", "format=\"1.5\""), oneParam),
         "format attribute is not a version number"},
        {doc (root ("format=\"1\"", "format=\"0\""), oneParam),
         "format attribute is not a version number"},
        {doc (root ("format=\"1\"", "format=\"-1\""), oneParam),
         "format attribute is not a version number"},
        {doc (root ("format=\"1\"", "format=\"one\""), oneParam),
         "format attribute is not a version number"},
        {doc (root ("format=\"1\"", "format=\"\""), oneParam),
         "format attribute is not a version number"},
        {doc (root ("format=\"1\"", "format=\"2\""), oneParam),
         "written by a newer version of this plugin (format 2)"},
        {doc ("format=\"2.0\" plugin=\"other\" name=\"x.\"", ""),
         "written by a newer version of this plugin (format 2)"},
        {doc (root ("plugin=\"OVEQ\"", "plugin=\"OVComp\""), oneParam), "belongs to OVComp"},
        {doc (root ("plugin=\"OVEQ\"", "plugin=\"\""), oneParam), "belongs to an unnamed plugin"},
        {doc (root ("plugin=\"OVEQ\"", ""), oneParam), "belongs to an unnamed plugin"},
        {doc (root ("plugin=\"OVEQ\"", "plugin=\"oveq\""), oneParam), "belongs to oveq"},
        {doc (root ("name=\"Bass\"", ""), oneParam), "no name attribute"},
        {doc (root ("name=\"Bass\"", "name=\"Bass.\""), oneParam),
         "stored name is not usable (A preset name cannot end with a full stop)"},
        {doc (root ("name=\"Bass\" kind=\"user\"", "name=\"con\""), oneParam),
         "stored name is not usable (That name is reserved by Windows)"},
        {doc (validRoot + " bandAlloc=\"256\"", oneParam),
         "bandAlloc attribute is not a slot mask (0..255)"},
        {doc (validRoot + " bandAlloc=\"-1\"", oneParam),
         "bandAlloc attribute is not a slot mask (0..255)"},
        {doc (validRoot + " bandAlloc=\"3.5\"", oneParam),
         "bandAlloc attribute is not a slot mask (0..255)"},
        {doc (validRoot + " bandAlloc=\"\"", oneParam),
         "bandAlloc attribute is not a slot mask (0..255)"},
        {doc (validRoot, "<FOO/>"), "unexpected <FOO> element"},
        {doc (validRoot, "<PARAM id=\"g\"/>"), "a <PARAM> is missing id or value"},
        {doc (validRoot, "<PARAM value=\"1\"/>"), "a <PARAM> is missing id or value"},
        {doc (validRoot, "<PARAM id=\"\" value=\"1\"/>"), "a <PARAM> has an empty id"},
        {doc (validRoot, "<PARAM id=\"g\" value=\"inf\"/>"),
         "parameter 'g' has a value that is not a finite number"},
        {doc (validRoot, "<PARAM id=\"g\" value=\"nan\"/>"),
         "parameter 'g' has a value that is not a finite number"},
        {doc (validRoot, "<PARAM id=\"g\" value=\"1e39\"/>"),
         "parameter 'g' has a value that is not a finite number"},
        {doc (validRoot, "<PARAM id=\"g\" value=\"1 \"/>"),
         "parameter 'g' has a value that is not a finite number"},
        {doc (validRoot, oneParam + oneParam), "parameter 'g' appears twice"},
        {doc (validRoot, "<PARAM id=\"outGainDb\" value=\"1\"/>"), "no parameters"},
        {doc (validRoot, ""), "no parameters"},
        {"<OVPRESET " + validRoot + "/>", "no parameters"},
    };

    for (const auto& [text, reason] : cases)
    {
        const auto r = parsePreset (text, "OVEQ", eqFilter());
        EXPECT_FALSE (r.ok) << text;
        EXPECT_EQ (r.error, reason) << text;
        // Holds even where a value came before the fault, as with the repeated g.
        EXPECT_TRUE (r.preset.values.empty());
    }
}

TEST (PresetFormat, ReaderAccepts)
{
    struct Case
    {
        std::string rootAttributes, children;
        int format, stateVersion, bandAlloc;
        bool factory;
        std::vector<std::pair<std::string, float>> values;
    };
    // stateVersion is read leniently and cut towards zero: 13.9 gives 13, -2.5 gives -2, and abc
    // or a missing attribute gives 0. The factory case keeps the name "End.", though a closing
    // full stop is refused in a user preset. The excluded outGainDb may appear twice without
    // counting as a duplicate, and text, unknown attributes and the content of a PARAM are
    // ignored.
    const std::vector<Case> cases{
        {"format=\"1.0\" plugin=\"OVEQ\" name=\"Bass\"", oneParam, 1, 0, -1, false, {{"g", 1.0f}}},
        {"format=\"01\" plugin='OVEQ' name='Bass' stateVersion='13.9' bandAlloc='0'",
         oneParam,
         1,
         13,
         0,
         false,
         {{"g", 1.0f}}},
        {"name=\"Bass\" format=\"0x1\" plugin=\"OVEQ\" stateVersion=\"-2.5\" bandAlloc=\"255\" "
         "extra=\"x\"",
         oneParam,
         1,
         -2,
         255,
         false,
         {{"g", 1.0f}}},
        {"format=\"1\" plugin=\"OVEQ\" name=\"End.\" kind=\"factory\" stateVersion=\"abc\" "
         "shipped=\"s\"",
         oneParam,
         1,
         0,
         -1,
         true,
         {{"g", 1.0f}}},
        {validRoot,
         "<PARAM id=\"outGainDb\" value=\"1\"/>text<PARAM id=\"outGainDb\" value=\"2\"/>"
         "<PARAM value=\"1e3\" id=\"g\" note=\"x\">ignored<x/></PARAM>",
         1,
         4,
         -1,
         false,
         {{"g", 1000.0f}}},
    };

    for (const auto& c : cases)
    {
        const auto text = doc (c.rootAttributes, c.children);
        const auto r = parsePreset (text, "OVEQ", eqFilter());
        ASSERT_TRUE (r.ok) << text << ": " << r.error;
        EXPECT_EQ (r.preset.format, c.format) << text;
        EXPECT_EQ (r.preset.stateVersion, c.stateVersion) << text;
        EXPECT_EQ (r.preset.bandAlloc, c.bandAlloc) << text;
        EXPECT_EQ (r.preset.factory, c.factory) << text;
        EXPECT_EQ (r.preset.shipped, c.factory ? "s" : "") << text;
        EXPECT_TRUE (r.preset.fileName.empty());
        ASSERT_EQ (r.preset.values.size(), c.values.size()) << text;
        for (std::size_t i = 0; i < c.values.size(); ++i)
        {
            EXPECT_EQ (r.preset.values[i].id, c.values[i].first);
            EXPECT_EQ (r.preset.values[i].value, c.values[i].second);
        }
    }
}

TEST (PresetFormat, ManyParametersStayLinear)
{
    // A crafted file of many PARAMs must not make the duplicate check quadratic: four times the
    // PARAMs take about four times as long, not sixteen. Three-byte ids pack as many PARAMs as
    // a file of the largest readable size can hold.
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Writes i as three digits in base 62, 3844 being 62 times 62, so 3845 becomes 101 and no id
    // repeats within the counts used here. The optional extra PARAM repeats 000, the first id, and
    // comes last, so the clash appears at the very end.
    const auto params = [&digits] (int count, bool duplicate)
    {
        std::string children;
        for (int i = 0; i < count; ++i)
            children += std::string ("<PARAM id='") + digits[static_cast<std::size_t> (i / 3844)] +
                        digits[static_cast<std::size_t> (i / 62 % 62)] +
                        digits[static_cast<std::size_t> (i % 62)] + "' value='0'/>";
        return doc (validRoot, children + (duplicate ? "<PARAM id='000' value='1'/>" : ""));
    };
    // At 27 bytes a PARAM this makes about 1.04 million bytes, just under the 1,048,576 asserted
    // below.
    const int count = 38500;
    const auto a = parsePreset (params (count, false), "OVEQ", {});
    const auto duplicated = params (count, true);
    ASSERT_LE (duplicated.size(), 1u << 20);
    const auto b = parsePreset (duplicated, "OVEQ", {});
    EXPECT_TRUE (a.ok);
    EXPECT_EQ (a.preset.values.size(), static_cast<std::size_t> (count));
    EXPECT_EQ (b.error, "parameter '000' appears twice");

    // The results above are checked before this skip, so they count where timing is of no use too.
    if (! ovpreset::test::growthIsMeasurable())
        GTEST_SKIP() << "the heap, not the reader, sets the growth under Wine";
    // Both sizes include a document with the repeated id, so the timing covers the refusing path
    // as well; n is 2000 and 4n is 8000.
    const std::string small[] = {params (2000, false), params (2000, true)};
    const std::string large[] = {params (8000, false), params (8000, true)};
    const auto parseAll = [] (const std::string (&docs)[2])
    {
        for (const auto& text : docs)
            parsePreset (text, "OVEQ", {});
    };
    const auto ratio =
        ovpreset::test::growthRatio ([&] { parseAll (small); }, [&] { parseAll (large); });
    EXPECT_LT (ratio, ovpreset::test::quadraticGrowth) << "time for 4n PARAMs over time for n";
    RecordProperty ("growthRatio", std::to_string (ratio));
}
