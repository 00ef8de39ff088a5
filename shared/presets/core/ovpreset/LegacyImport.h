#pragma once

// Readers of the two older preset formats (the compressor's files and the drum gate's first
// format), behind one entry point that also reads the current format.

#include "ovpreset/Preset.h"

#include <string>
#include <vector>

namespace ovpreset
{

struct ImportResult
{
    bool ok = false;
    Preset preset;
    std::string error;
    std::string formatTag; // "OVPRESET", "OVComp v1".."OVComp v3" or "DrumGate v1"
};

struct CompressorModeSettings
{
    int vcaAttack = 0;
    int vcaRelease = 0;
    bool vcaAuto = false;
    int vcaRatio = 0;
    float fetAttack = 0.0f;
    float fetRelease = 0.0f;
    int fetRatio = 0;
    float vmAttack = 0.0f;
    int vmRecovery = 0;
    int vmMode = 0;
};

const std::vector<std::string>& drumGateV1ParameterIds();

ImportResult importLegacyPreset (const std::string& text, const std::string& fallbackName,
                                 const std::string& pluginId, const ParameterFilter& filter);
ImportResult importCompressorPreset (const std::string& text, const std::string& fallbackName);
ImportResult importDrumGateV1Preset (const std::string& text, const std::string& fallbackName);

bool findElementText (const std::string& text, const std::string& elementName, std::string& out);
bool readElementNumber (const std::string& text, const std::string& elementName, double& out);

CompressorModeSettings deriveCompressorModeSettings (double attack, double release, double ratio,
                                                     bool autoTC);

} // namespace ovpreset
