#pragma once

// Preset names and the preset ids the processor stores: "F:" with a factory index, "U:" with a
// user preset's name. Names are UTF-8 byte strings; only ASCII letters fold case.

#include <string>
#include <string_view>

namespace ovc
{
enum PresetNameCheck : int
{
    kNameValid = 0,
    kNameBlank = 1,
    kNameIllegal = 2,
    kNameFactory = 3
};

/** Without leading and trailing space, tab, line feed, vertical tab, form feed and return. */
std::string trim (std::string_view text);

/** Of the trimmed name: blank; longer than 64 bytes, "." or "..", a reserved device name, a
    control character or one of " * / : < > ? \ | (illegal); a factory preset's name; else valid. */
PresetNameCheck checkPresetName (std::string_view name);

/** The trimmed name equals a factory preset's name, ignoring ASCII letter case. */
bool isFactoryPresetName (std::string_view name);

std::string factoryPresetId (int index);
std::string userPresetId (std::string_view name);

/** "F:" and a decimal index 0..29 (leading white space and a sign allowed, nothing after it). */
bool parseFactoryPresetId (std::string_view id, int& index);

/** "U:" and a valid name; name receives the text after the first two characters in any case. */
bool parseUserPresetId (std::string_view id, std::string& name);

/** Byte order after folding ASCII letters to lower case; a proper beginning sorts first. */
bool lessIgnoringCase (std::string_view a, std::string_view b);
} // namespace ovc
