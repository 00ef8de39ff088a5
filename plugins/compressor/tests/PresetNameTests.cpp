/*
 * Tables of inputs and expected results pin down the rules for preset names and ids. A name is
 * trimmed and then judged blank, illegal, reserved for a factory preset or valid. An id is a
 * prefix followed by a factory index or a user preset's name, and the parser of user ids applies
 * the name rules to that second part. The last test fixes how names sort without regard to case.
 */
#include "presets/FactoryPresets.h"
#include "presets/PresetNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST (CompressorPresetNames, Trim)
{
    EXPECT_EQ (ovc::trim (" \t\n\v\f\rWarm Bus \t\n\v\f\r"), "Warm Bus");
    EXPECT_EQ (ovc::trim ("a  b"), "a  b");
    EXPECT_EQ (ovc::trim ("   "), "");
    EXPECT_EQ (ovc::trim (""), "");
    EXPECT_EQ (ovc::trim ("\xC2\xA0x"), "\xC2\xA0x"); // only ASCII white space
}

// The first rule that applies decides: blank, then illegal, then factory. Reserved device names
// count only as the whole trimmed name, so CON is refused and CONSOLE is not. COM takes exactly
// one more character, so COM10 passes.
TEST (CompressorPresetNames, CheckPresetName)
{
    using ovc::kNameBlank, ovc::kNameFactory, ovc::kNameIllegal, ovc::kNameValid;
    struct Case
    {
        std::string name;
        ovc::PresetNameCheck expected;
    };
    // Some literals are split because b and e are hex digits and would otherwise be read as part
    // of the escape before them.
    const std::vector<Case> cases{
        {"", kNameBlank},
        {"    ", kNameBlank},
        {"\t\r\n", kNameBlank},
        {"Warm Bus", kNameValid},
        {"  Warm Bus  ", kNameValid},
        {"a/b", kNameIllegal},
        {"a:b", kNameIllegal},
        {"a\tb", kNameIllegal},
        {"a\x1f"
         "b",
         kNameIllegal},
        {"a\"b", kNameIllegal},
        {"a*b", kNameIllegal},
        {"a<b", kNameIllegal},
        {"a>b", kNameIllegal},
        {"a?b", kNameIllegal},
        {"a\\b", kNameIllegal},
        {"a|b", kNameIllegal},
        {"CON", kNameIllegal},
        {"con", kNameIllegal},
        {" nul ", kNameIllegal},
        {"com1", kNameIllegal},
        {"LPT9", kNameIllegal},
        {"COMX", kNameIllegal}, // any fourth character
        {"COM10", kNameValid},
        {"CONSOLE", kNameValid},
        {".", kNameIllegal},
        {"..", kNameIllegal},
        {"...", kNameValid},
        {std::string (64, 'x'), kNameValid},
        {std::string (65, 'x'), kNameIllegal},
        {"  " + std::string (64, 'x') + "  ", kNameValid}, // counted after trimming
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e",
         kNameValid}, // bytes above 127
        {"Rhythm Crush", kNameFactory},
        {"rhythm crush", kNameFactory},
        {"  RHYTHM CRUSH ", kNameFactory},
        {"Rhythm Crus", kNameValid},
        {"Rhythm Crush 2", kNameValid},
        {"Init / Gentle", kNameIllegal}, // the slash decides first
    };
    for (const auto& c : cases)
        EXPECT_EQ (ovc::checkPresetName (c.name), c.expected) << '"' << c.name << '"';
}

TEST (CompressorPresetNames, EveryFactoryNameInAnyCase)
{
    for (const auto& row : ovc::factoryPresets)
    {
        std::string lower = row.name, upper = row.name;
        std::transform (lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::transform (upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_TRUE (ovc::isFactoryPresetName (row.name)) << row.name;
        EXPECT_TRUE (ovc::isFactoryPresetName (" " + lower + "\t")) << row.name;
        EXPECT_TRUE (ovc::isFactoryPresetName (upper)) << row.name;
        // One extra letter must break the match, so comparing only the start of the name would
        // fail here.
        EXPECT_FALSE (ovc::isFactoryPresetName (std::string (row.name) + "x")) << row.name;
    }
    EXPECT_FALSE (ovc::isFactoryPresetName (""));
}

TEST (CompressorPresetIds, MakeAndParse)
{
    EXPECT_EQ (ovc::factoryPresetId (0), "F:0");
    EXPECT_EQ (ovc::factoryPresetId (29), "F:29");
    // The maker doesn't check its range: this id is one that the parser below refuses.
    EXPECT_EQ (ovc::factoryPresetId (-1), "F:-1");
    EXPECT_EQ (ovc::userPresetId ("Warm Bus"), "U:Warm Bus");

    struct FactoryCase
    {
        const char* id;
        bool ok;
        int index;
    };
    // The last valid index is 29. The number may have leading white space, a sign and leading
    // zeros, but nothing after its digits. Its value is limited, not its length, so a long run of
    // zeros before 12 is accepted.
    const std::vector<FactoryCase> factory{
        {"F:0", true, 0},
        {"F:29", true, 29},
        {"F:30", false, 0},
        {"F:-1", false, 0},
        {"F:-0", true, 0},
        {"F:+7", true, 7},
        {"F: \t7", true, 7},
        {"F:7 ", false, 0},
        {"F:7x", false, 0},
        {"F:x", false, 0},
        {"F:", false, 0},
        {"F:+", false, 0},
        {"F", false, 0},
        {"", false, 0},
        {"f:3", false, 0},
        {"U:3", false, 0},
        {"F:99999999999999999999999", false, 0}, // would overflow
        {"F:0000000000000000000000012", true, 12},
    };
    for (const auto& c : factory)
    {
        // A refused id must leave the output alone, and -5 is not a valid index, so a stray write
        // shows.
        int index = -5;
        EXPECT_EQ (ovc::parseFactoryPresetId (c.id, index), c.ok) << c.id;
        EXPECT_EQ (index, c.ok ? c.index : -5) << c.id;
    }

    struct UserCase
    {
        const char* id;
        bool ok;
        const char* name;
    };
    // Unlike the factory parser, this one fills its output on failure too: the name is whatever
    // follows the first two characters, untrimmed, even after a wrong prefix.
    const std::vector<UserCase> user{
        {"U:Warm Bus", true, "Warm Bus"},
        {"U:Cr\xC3\xA8me", true, "Cr\xC3\xA8me"},
        {"U:", false, ""},
        {"U:   ", false, "   "},
        {"U:Rhythm Crush", false, "Rhythm Crush"}, // a factory name is not a user preset
        {"U:a/b", false, "a/b"},
        {"U:..", false, ".."},
        {"F:3", false, "3"},
        {"u:Warm", false, "Warm"},
    };
    for (const auto& c : user)
    {
        std::string name = "stale";
        EXPECT_EQ (ovc::parseUserPresetId (c.id, name), c.ok) << c.id;
        EXPECT_EQ (name, c.name) << c.id;
    }
}

// Names that differ only in case are not less in either direction, so a sort treats them as equal.
// Of two names with the same start, the shorter comes first.
TEST (CompressorPresetNames, LessIgnoringCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool less;
    };
    // The underscore is 0x5F, between A at 0x41 and a at 0x61, so it comes first only once letters
    // are lower case. Bytes above 127 must compare as unsigned, since a signed char would make
    // them negative and put them before z.
    const std::vector<Case> cases{
        {"a", "B", true},
        {"B", "a", false},
        {"a", "A", false},
        {"A", "a", false},
        {"ab", "abc", true},
        {"abc", "ab", false},
        {"", "a", true},
        {"a", "", false},
        {"_", "A", true},        // '_' sorts before the letters once they are lower case
        {"z", "\xC3\xA8", true}, // bytes above 127 after ASCII
        {"Warm Bus", "warm bus 2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ovc::lessIgnoringCase (c.a, c.b), c.less) << c.a << " < " << c.b;
}
