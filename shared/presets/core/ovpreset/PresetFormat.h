#pragma once

// The .ovpreset document: writer, reader with its checks, and the fingerprint of factory files.

#include "ovpreset/Preset.h"
#include "ovpreset/Xml.h"

#include <string>
#include <vector>

namespace ovpreset
{

struct PresetParseResult
{
    bool ok = false;
    Preset preset;
    std::string error;
};

XmlNode presetToXml (const Preset& preset, const std::vector<std::string>& excludedIds);
std::string serialisePreset (const Preset& preset, const std::vector<std::string>& excludedIds);
std::string presetFingerprint (const Preset& preset, const std::vector<std::string>& excludedIds);
PresetParseResult parsePreset (const std::string& text, const std::string& pluginId,
                               const ParameterFilter& filter);

/** Reads the whole text as a finite float in "C" number syntax, whatever the process locale. */
bool parseFiniteFloat (const std::string& text, float& out);

/** The value as "%.9g" gives it in the "C" locale, whatever the process locale. */
std::string formatPresetValue (float value);

} // namespace ovpreset
