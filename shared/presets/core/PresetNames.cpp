/*
 * Decides whether a preset name is acceptable, supplies the message for each verdict, and turns
 * names into file names. Validation refuses the characters that sanitising replaces or drops, so
 * an accepted name keeps its spelling in its file name. Comparison, ordering, reserved-name and
 * extension checks share one ASCII-only case fold and therefore agree on case. Nothing here keeps
 * state between calls, and names are handled as bytes.
 */
#include "ovpreset/PresetNames.h"

#include <algorithm>

namespace ovpreset
{

namespace
{
bool isForbidden (unsigned char c)
{
    switch (c)
    {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

// Folds a-z only, whatever the locale. Bytes of 0x80 and above come back unchanged, so UTF-8
// sequences survive but accented letters stay case-sensitive.
unsigned char upper (char c)
{
    const auto b = static_cast<unsigned char> (c);
    return (b >= 'a' && b <= 'z') ? static_cast<unsigned char> (b - 'a' + 'A') : b;
}

std::string upperCopy (const std::string& s)
{
    std::string out (s);
    for (auto& c : out)
        c = static_cast<char> (upper (c));
    return out;
}

void stripTrailingSpacesAndFullStops (std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
}
} // namespace

NameError validatePresetName (const std::string& name, const std::vector<std::string>& factoryNames)
{
    // Also true for an empty name, so this test must stay first: the front() and back() calls
    // below need at least one character.
    if (std::all_of (name.begin(), name.end(), [] (char c) { return c == ' ' || c == '\t'; }))
        return NameError::blank;

    if (name.size() > maxPresetNameBytes)
        return NameError::tooLong;

    for (char ch : name)
    {
        const auto c = static_cast<unsigned char> (ch);
        if (c < 0x20 || c == 0x7F)
            return NameError::controlCharacter;
        if (isForbidden (c))
            return NameError::forbiddenCharacter;
    }

    if (name.front() == ' ' || name.back() == ' ')
        return NameError::edgeSpace;

    if (name.back() == '.')
        return NameError::trailingFullStop;

    if (isReservedWindowsName (name))
        return NameError::reservedName;

    // Case is ignored, so "INIT" is refused when a factory preset is called "Init".
    for (const auto& f : factoryNames)
        if (presetNamesEqual (name, f))
            return NameError::factoryName;

    return NameError::accepted;
}

const char* nameErrorText (NameError error)
{
    switch (error)
    {
        case NameError::accepted:
            return "Name accepted";
        case NameError::blank:
            return "Enter a preset name";
        case NameError::tooLong:
            return "That name is too long (64 characters maximum)";
        case NameError::forbiddenCharacter:
            return "A preset name cannot contain \\ / : * ? \" < > |";
        case NameError::controlCharacter:
            return "That name contains a character we cannot store";
        case NameError::edgeSpace:
            return "A preset name cannot start or end with a space";
        case NameError::trailingFullStop:
            return "A preset name cannot end with a full stop";
        case NameError::reservedName:
            return "That name is reserved by Windows";
        case NameError::factoryName:
            return "That name belongs to a factory preset";
    }
    return "Unknown preset name error";
}

// Different names can give the same result: "A/B" and "A:B" both become "A-B".
std::string sanitisePresetName (const std::string& name)
{
    std::string out;
    out.reserve (name.size());
    for (char ch : name)
    {
        const auto c = static_cast<unsigned char> (ch);
        if (c < 0x20)
            continue;
        out += isForbidden (c) ? '-' : ch;
    }
    return out;
}

std::string presetFileName (const std::string& name)
{
    return sanitisePresetName (name) + ".ovpreset";
}

bool presetNamesEqual (const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper (a[i]) != upper (b[i]))
            return false;
    return true;
}

// Orders by folded bytes, with a prefix first: "Bass" comes before "bass 2". Two names are
// equivalent here exactly when presetNamesEqual holds.
bool presetNameLess (const std::string& a, const std::string& b)
{
    const auto n = std::min (a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto ca = upper (a[i]), cb = upper (b[i]);
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

bool isReservedWindowsName (const std::string& name)
{
    // Only the part before the first dot counts, so "con.old.txt" is reserved too. Without a dot,
    // find gives npos and substr takes the whole name.
    const auto stem = upperCopy (name.substr (0, name.find ('.')));

    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;

    // The length test comes first so that stem[3] exists; it also lets "COM10" through.
    return stem.size() == 4 && (stem.starts_with ("COM") || stem.starts_with ("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

bool hasPresetExtension (const std::string& fileName)
{
    static const std::string ext = ".OVPRESET";
    // The strict comparison rejects a bare ".ovpreset" and, being evaluated first, keeps the
    // subtraction from wrapping on short names.
    return fileName.size() > ext.size() &&
           upperCopy (fileName.substr (fileName.size() - ext.size())) == ext;
}

std::string truncateUtf8 (const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;

    // Step back over continuation bytes so the cut falls before a character's lead byte.
    auto cut = maxBytes;
    // A UTF-8 character has at most three continuation bytes, hence the step limit. For "aé" (61
    // C3 A9) cut to 2 bytes, text[2] is a continuation byte, so the cut moves to 1 and leaves "a".
    for (int steps = 0;
         cut > 0 && steps < 3 && (static_cast<unsigned char> (text[cut]) & 0xC0) == 0x80; ++steps)
        --cut;

    return text.substr (0, cut);
}

std::string editedCopyName (const std::string& storedName, int n)
{
    auto base = sanitisePresetName (storedName);
    // 52 bytes plus the 12 of " (edited 99)" make 64, so a two-digit n still fits in that length.
    if (base.size() > 52)
        base = truncateUtf8 (base, 52);
    // Runs after the cut, which may itself have exposed a space or full stop at the end.
    stripTrailingSpacesAndFullStops (base);

    if (n <= 1)
        return base + " (edited)";
    return base + " (edited " + std::to_string (n) + ")";
}

} // namespace ovpreset
