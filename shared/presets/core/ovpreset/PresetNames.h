#pragma once

// Rules for preset names: validation, file names, comparison and ordering.
// Pure functions on UTF-8 strings, callable from any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace ovpreset
{

enum class NameError : int
{
    accepted = 0,
    blank = 1,
    tooLong = 2,
    forbiddenCharacter = 3,
    controlCharacter = 4,
    edgeSpace = 5,
    trailingFullStop = 6,
    reservedName = 7,
    factoryName = 8
};

constexpr std::size_t maxPresetNameBytes = 64;

NameError validatePresetName (const std::string& name,
                              const std::vector<std::string>& factoryNames);
const char* nameErrorText (NameError error);

std::string presetFileName (const std::string& name);
bool presetNamesEqual (const std::string& a, const std::string& b);
bool presetNameLess (const std::string& a, const std::string& b);
bool isReservedWindowsName (const std::string& name);
bool hasPresetExtension (const std::string& fileName);

/** The name's bytes below 0x20 dropped and the forbidden characters replaced by hyphens. */
std::string sanitisePresetName (const std::string& name);

/** At most maxBytes bytes of text, cut back so that no UTF-8 character is split. */
std::string truncateUtf8 (const std::string& text, std::size_t maxBytes);

/** Candidate n (1..99) of the names tried for a kept copy of a changed factory preset. */
std::string editedCopyName (const std::string& storedName, int n);

} // namespace ovpreset
