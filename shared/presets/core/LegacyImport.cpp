#include "ovpreset/LegacyImport.h"

#include "ovpreset/PresetFormat.h"

namespace ovpreset
{

const std::vector<std::string>& drumGateV1ParameterIds()
{
    static const std::vector<std::string> ids { "threshold", "hysteresis", "attack", "hold",
                                                "release",   "range",      "rangeInf" };
    return ids;
}

ImportResult importLegacyPreset (const std::string& text, const std::string& fallbackName,
                                 const std::string& pluginId, const ParameterFilter& filter)
{
    if (text.find ("<OVCOMP_PRESET") != std::string::npos)
        return importCompressorPreset (text, fallbackName);
    if (text.find ("<OVPreset") != std::string::npos)
        return importDrumGateV1Preset (text, fallbackName);

    auto parsed = parsePreset (text, pluginId, filter);
    ImportResult r;
    r.ok = parsed.ok;
    r.preset = std::move (parsed.preset);
    r.error = std::move (parsed.error);
    r.formatTag = "OVPRESET";
    return r;
}

ImportResult importCompressorPreset (const std::string&, const std::string&)
{
    ImportResult r;
    r.error = "foreign or corrupt preset";
    return r;
}

ImportResult importDrumGateV1Preset (const std::string&, const std::string&)
{
    ImportResult r;
    r.error = "not a DrumGate v1 preset";
    return r;
}

bool findElementText (const std::string&, const std::string&, std::string&) { return false; }
bool readElementNumber (const std::string&, const std::string&, double&) { return false; }

CompressorModeSettings deriveCompressorModeSettings (double, double, double, bool)
{
    return {};
}

} // namespace ovpreset
