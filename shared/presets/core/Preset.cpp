/*
 * Holds a preset's values as a list searched by id and moves them to and from a ParameterHost.
 * captureFromHost builds a preset from the host's current values, and applyPresetValues writes one
 * back. The host's own id list drives both directions, so ids the host does not know are never
 * applied.
 */
#include "ovpreset/Preset.h"

#include <algorithm>

namespace ovpreset
{

// Replaces the value in place if the id exists, otherwise appends, so ids added through here stay
// unique and keep their order.
void Preset::setValue (const std::string& id, float value)
{
    for (auto& v : values)
    {
        if (v.id == id)
        {
            v.value = value;
            return;
        }
    }
    values.push_back ({id, value});
}

// The pointer goes into values and is invalid once that list grows. Null means the id is absent.
const ParameterValue* Preset::findValue (const std::string& id) const
{
    for (const auto& v : values)
        if (v.id == id)
            return &v;
    return nullptr;
}

bool ParameterFilter::isIncluded (const std::string& id) const
{
    return std::find (excludedIds.begin(), excludedIds.end(), id) == excludedIds.end();
}

void applyPresetValues (const Preset& preset, ParameterHost& host, const ParameterFilter& filter)
{
    // Copy the ids: a host may rebuild its list while values are set.
    const auto ids = host.parameterIds();

    for (const auto& id : ids)
    {
        if (!filter.isIncluded (id))
            continue;
        if (filter.shouldApply && !filter.shouldApply (id, preset.factory))
            continue;

        const auto* entry = preset.findValue (id);
        // A parameter the preset lacks goes to its default instead of keeping the previous
        // preset's value.
        host.setValue (id, entry != nullptr ? entry->value : host.getDefaultValue (id));
    }
}

Preset captureFromHost (const ParameterHost& host, const std::string& name,
                        const std::string& pluginId, int stateVersion,
                        const std::vector<std::string>& excludedIds)
{
    Preset p;
    p.name = name;
    p.plugin = pluginId;
    p.format = 1;
    p.stateVersion = stateVersion;
    p.factory = false;

    // Excluded ids are left out, and an id the host lists twice is stored once.
    for (const auto& id : host.parameterIds())
        if (std::find (excludedIds.begin(), excludedIds.end(), id) == excludedIds.end() &&
            !p.hasValue (id))
            p.values.push_back ({id, host.getValue (id)});

    return p;
}

static bool endsWithPresetExtensionIgnoringCase (const std::string& fileName)
{
    static const std::string ext = ".ovpreset";
    // A name that is nothing but the extension does not count, so stripping never leaves an empty
    // name.
    if (fileName.size() <= ext.size())
        return false;

    for (std::size_t i = 0; i < ext.size(); ++i)
    {
        auto c = static_cast<unsigned char> (fileName[fileName.size() - ext.size() + i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char> (c - 'A' + 'a');
        if (c != static_cast<unsigned char> (ext[i]))
            return false;
    }
    return true;
}

std::string presetNameFromFileName (const std::string& fileName)
{
    // The 9 is the length of ".ovpreset": "Kick.OVPRESET" becomes "Kick".
    if (endsWithPresetExtensionIgnoringCase (fileName))
        return fileName.substr (0, fileName.size() - 9);
    return fileName;
}

} // namespace ovpreset
