/*
 * Checks the rules for preset names through tables of input and expected output: validation, error
 * texts, file names, comparison and the names given to edited copies. The functions are called
 * directly, with no library or file system. Lengths are counted in bytes and case is folded for
 * ASCII letters only, so several tables use multi-byte characters to mark the limits.
 */
#include <ovpreset/PresetNames.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ovpreset;

// Several inputs break more than one rule, which fixes the order of the checks: blank first, then
// length, then the characters from left to right, with spaces at the edges tested before factory
// names.
TEST (PresetNames, Validation)
{
    const std::string twoByte = "\xC3\xA9"; // é
    std::string utf8_64, utf8_66;
    // The limit is 64 bytes, not 64 characters: 32 two-byte characters fill it exactly, and one
    // more gives 66 bytes and is refused.
    for (int i = 0; i < 32; ++i)
        utf8_64 += twoByte;
    utf8_66 = utf8_64 + twoByte;

    const std::vector<std::pair<std::string, NameError>> cases{
        {"", NameError::blank},
        {"  \t", NameError::blank},
        {std::string (65, 'a'), NameError::tooLong},
        {std::string (65, '/'), NameError::tooLong}, // length before characters
        {std::string (64, 'a'), NameError::accepted},
        {utf8_66, NameError::tooLong},
        {utf8_64, NameError::accepted},
        {"Tab\tName", NameError::controlCharacter},
        {"a\x01/", NameError::controlCharacter}, // the first offending byte decides
        {"a/\x01", NameError::forbiddenCharacter},
        {"a\x7f", NameError::controlCharacter},
        {"a\\b", NameError::forbiddenCharacter},
        {"a:b", NameError::forbiddenCharacter},
        {"a*b", NameError::forbiddenCharacter},
        {"a?b", NameError::forbiddenCharacter},
        {"a\"b", NameError::forbiddenCharacter},
        {"a<b", NameError::forbiddenCharacter},
        {"a>b", NameError::forbiddenCharacter},
        {"a|b", NameError::forbiddenCharacter},
        {" Lead", NameError::edgeSpace},
        {"Trail ", NameError::edgeSpace},
        {"Init ", NameError::edgeSpace}, // before the factory rule
        {"End.", NameError::trailingFullStop},
        {"con", NameError::reservedName},
        {"Con.preset", NameError::reservedName},
        {"COM7", NameError::reservedName},
        {"lpt1", NameError::reservedName},
        {"COM0", NameError::accepted},
        {"COM10", NameError::accepted},
        {"CONSOLE", NameError::accepted},
        {"init", NameError::factoryName},
        {"INIT", NameError::factoryName},
        {"Caf\xC3\xA9 B\xC3\xA4ss", NameError::accepted},
    };

    // The factory names are passed in by the caller and matched without regard to case, so 'init'
    // and 'INIT' both hit 'Init'.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (validatePresetName (name, {"Init", "Warm"}), expected) << name;
}

// Casting from integers ties each text to the numeric value of its enumerator, so reordering the
// enum breaks the test. The values 9 and -1 lie outside it and must get the fallback text.
TEST (PresetNames, ErrorTexts)
{
    const std::vector<std::pair<int, std::string>> cases{
        {0, "Name accepted"},
        {1, "Enter a preset name"},
        {2, "That name is too long (64 characters maximum)"},
        {3, "A preset name cannot contain \\ / : * ? \" < > |"},
        {4, "That name contains a character we cannot store"},
        {5, "A preset name cannot start or end with a space"},
        {6, "A preset name cannot end with a full stop"},
        {7, "That name is reserved by Windows"},
        {8, "That name belongs to a factory preset"},
        {9, "Unknown preset name error"},
        {-1, "Unknown preset name error"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (std::string (nameErrorText (static_cast<NameError> (value))), text) << value;

    // Catches a wrong escape in the literal: 29 characters of text, 9 symbols and the 8 spaces
    // between them make 46.
    EXPECT_EQ (std::string (nameErrorText (NameError::forbiddenCharacter)).size(), 46u);
}

// The conversion does not validate. It turns the nine forbidden characters into hyphens and drops
// a tab, but keeps 0x7f, outer spaces and case, even where validation would refuse the name.
TEST (PresetNames, FileNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Drums: Kick?", "Drums- Kick-.ovpreset"},
        {"Tab\tName", "TabName.ovpreset"},
        {"a\x7f", "a\x7f.ovpreset"},
        {"\\/:*?\"<>|", "---------.ovpreset"},
        {" Keep Case ", " Keep Case .ovpreset"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ (presetFileName (name), file) << name;

    // Different names can lead to one file, so comparing names is not enough to rule out a clash.
    EXPECT_EQ (presetFileName ("A/B"), presetFileName ("A:B"));
}

TEST (PresetNames, ComparisonAndOrder)
{
    EXPECT_TRUE (presetNamesEqual ("kick", "KICK"));
    EXPECT_FALSE (presetNamesEqual ("\xC3\xA9", "\xC3\x89")); // é and É keep their case
    EXPECT_FALSE (presetNamesEqual ("kick", "kick "));

    std::vector<std::string> names{"b", "A", "a", "B"};
    // 'A' and 'a' compare as equal, so the stable sort keeps them in their input order, and
    // likewise 'b' before 'B'.
    std::stable_sort (names.begin(), names.end(), presetNameLess);
    EXPECT_EQ (names, (std::vector<std::string>{"A", "a", "b", "B"}));

    EXPECT_TRUE (presetNameLess ("ab", "abc"));
    // Case is ignored and a shorter name precedes a longer one that starts with it, so 'abc' comes
    // after 'AB'.
    EXPECT_FALSE (presetNameLess ("abc", "AB"));
    EXPECT_TRUE (presetNameLess ("z", "\xC3\xA9")); // unsigned bytes: 0xC3 after 'z'
}

TEST (PresetNames, ReservedNamesAndExtension)
{
    // What counts is the part before the first full stop, so an added extension does not free a
    // reserved name.
    for (const char* name : {"CON", "prn", "Aux.x", "nul.txt", "COM1", "com9", "LPT3", "Lpt3.x"})
        EXPECT_TRUE (isReservedWindowsName (name)) << name;
    // Only a single digit from 1 to 9 after COM or LPT is reserved, and '.con' has nothing before
    // its full stop.
    for (const char* name : {"COM0", "COM10", "LPT", "CONSOLE", ".con", "xcon", "C0N"})
        EXPECT_FALSE (isReservedWindowsName (name)) << name;

    EXPECT_TRUE (hasPresetExtension ("a.ovpreset"));
    EXPECT_TRUE (hasPresetExtension ("a.OVPreset"));
    // An extension with no name in front of it does not count as a preset file.
    EXPECT_FALSE (hasPresetExtension (".ovpreset"));
    EXPECT_FALSE (hasPresetExtension ("a.ovpreset.bak"));
}

// The first candidate carries no number and later ones do. The base name is cleaned like a file
// name and cut to 52 bytes.
TEST (PresetNames, EditedCopyCandidates)
{
    EXPECT_EQ (editedCopyName ("Kick Punch", 1), "Kick Punch (edited)");
    EXPECT_EQ (editedCopyName ("Kick Punch", 2), "Kick Punch (edited 2)");
    EXPECT_EQ (editedCopyName ("Kick Punch", 99), "Kick Punch (edited 99)");
    EXPECT_EQ (editedCopyName ("Drums: Kick?", 1), "Drums- Kick- (edited)");

    // A long name whose 52-byte cut ends in spaces and full stops
    const std::string longName = std::string (49, 'x') + ". .yyyyyyyyyyy";
    ASSERT_EQ (longName.size(), 63u);
    // The cut keeps 49 letters plus '. .', and these last three bytes are trimmed before the
    // suffix is added.
    EXPECT_EQ (editedCopyName (longName, 1), std::string (49, 'x') + " (edited)");
    // The longest suffix, ' (edited 99)', takes 12 bytes, and 52 + 12 just meets the 64-byte
    // limit.
    EXPECT_LE (editedCopyName (std::string (60, 'x'), 99).size(), 64u);
}

TEST (PresetNames, ByteCutsKeepWholeCharacters)
{
    // Cutting inside a multi-byte character would give a name that is not UTF-8.
    const std::string e = "\xC3\xA9";            // 2 bytes
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes

    // 51 letters plus a two-byte character need 53 bytes, so the character is dropped whole; with
    // 50 letters it ends at 52 and stays. The three-byte and four-byte rows test the same edge.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
        {std::string (51, 'a') + e + "b", 52, std::string (51, 'a')},
        {std::string (50, 'a') + e + "b", 52, std::string (50, 'a') + e},
        {std::string (50, 'a') + euro, 52, std::string (50, 'a')},
        {std::string (49, 'a') + clef, 52, std::string (49, 'a')},
        {std::string (48, 'a') + clef + "z", 52, std::string (48, 'a') + clef},
        {"short", 52, "short"},
    };
    for (const auto& [text, limit, expected] : cases)
        EXPECT_EQ (truncateUtf8 (text, limit), expected);

    // Byte 52 falls inside the first two-byte character, so the copy name keeps just the 51
    // letters.
    const auto candidate = editedCopyName (std::string (51, 'a') + e + e, 1);
    EXPECT_EQ (candidate, std::string (51, 'a') + " (edited)");
}
