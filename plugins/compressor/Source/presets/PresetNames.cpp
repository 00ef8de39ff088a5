/*
 * Decides which preset names are allowed, and builds and reads the "F:" and "U:" ids that stand
 * for factory and user presets. checkPresetName is the common gate: parseUserPresetId sends the
 * name inside an id through it as well. Case is folded for ASCII letters only, so results do not
 * depend on the locale.
 */
#include "presets/PresetNames.h"

#include "presets/FactoryPresets.h"

#include <algorithm>

namespace ovc
{
namespace
{
// Counts bytes, not letters: in UTF-8, 33 two-byte letters are already too long.
constexpr std::size_t kMaxNameBytes = 64;

bool isTrimmedSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

char upper (char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char> (c - 'a' + 'A') : c;
}

bool equalIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (char x, char y) { return lower (x) == lower (y); });
}

// Names that Windows gives to devices in every folder; a preset file of that name cannot exist.
bool isDeviceName (std::string_view t)
{
    // The whole name is compared in upper case, so "con" is refused and "Console" is not.
    std::string u (t);
    std::transform (u.begin(), u.end(), u.begin(), upper);
    if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL")
        return true;
    return u.size() == 4 && (u.compare (0, 3, "COM") == 0 || u.compare (0, 3, "LPT") == 0);
}

bool hasIllegalByte (std::string_view t)
{
    return std::any_of (t.begin(), t.end(),
                        [] (char ch)
                        {
                            // Where char is signed, UTF-8 bytes from 128 up would be negative and
                            // fail the test for control characters; the cast keeps accented names
                            // legal.
                            const auto c = static_cast<unsigned char> (ch);
                            return c < 32 || std::string_view ("\"*/:<>?\\|").find (ch) !=
                                                 std::string_view::npos;
                        });
}
} // namespace

std::string trim (std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimmedSpace (text[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace (text[end - 1]))
        --end;
    return std::string (text.substr (begin, end - begin));
}

PresetNameCheck checkPresetName (std::string_view name)
{
    // Only the verdict is returned, so a caller that stores the name has to trim it too. " lead
    // sit " gives kNameFactory, as it matches "Lead Sit" once trimmed and folded.
    const auto t = trim (name);
    if (t.empty())
        return kNameBlank;
    if (t.size() > kMaxNameBytes || t == "." || t == "..")
        return kNameIllegal;
    if (isDeviceName (t) || hasIllegalByte (t))
        return kNameIllegal;
    if (isFactoryPresetName (t))
        return kNameFactory;
    return kNameValid;
}

bool isFactoryPresetName (std::string_view name)
{
    const auto t = trim (name);
    return std::any_of (factoryPresets.begin(), factoryPresets.end(),
                        [&t] (const FactoryPreset& p) { return equalIgnoringCase (t, p.name); });
}

std::string factoryPresetId (int index)
{
    return "F:" + std::to_string (index);
}

std::string userPresetId (std::string_view name)
{
    return "U:" + std::string (name);
}

// Accepts leading spaces and a sign, but nothing after the digits: "F: +07" gives 7, while "F:7 "
// and "F:30" fail. The index is written only on success.
bool parseFactoryPresetId (std::string_view id, int& index)
{
    if (id.size() <= 2 || id.substr (0, 2) != "F:")
        return false;

    auto rest = id.substr (2);
    std::size_t i = 0;
    while (i < rest.size() && isTrimmedSpace (rest[i]))
        ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-'))
        negative = rest[i++] == '-';
    if (i == rest.size())
        return false;

    // Anything past two digits is out of 0..29 already; stop counting before it can overflow.
    long value = 0;
    for (; i < rest.size(); ++i)
    {
        if (rest[i] < '0' || rest[i] > '9')
            return false;
        value = std::min (value * 10 + (rest[i] - '0'), 1000L);
    }
    if (negative)
        value = -value;
    if (value < 0 || value >= kNumFactoryPresets)
        return false;
    index = static_cast<int> (value);
    return true;
}

bool parseUserPresetId (std::string_view id, std::string& name)
{
    // The name is overwritten even when the result is false, so callers have to test the result
    // first. Spaces around it are kept.
    name = id.size() > 2 ? std::string (id.substr (2)) : std::string();
    return id.size() > 2 && id.substr (0, 2) == "U:" && checkPresetName (name) == kNameValid;
}

bool lessIgnoringCase (std::string_view a, std::string_view b)
{
    // Comparing as unsigned puts bytes from 128 up after ASCII. "Bass" and "bass" are equivalent
    // here, neither being less.
    return std::lexicographical_compare (a.begin(), a.end(), b.begin(), b.end(),
                                         [] (char x, char y) {
                                             return static_cast<unsigned char> (lower (x)) <
                                                    static_cast<unsigned char> (lower (y));
                                         });
}
} // namespace ovc
