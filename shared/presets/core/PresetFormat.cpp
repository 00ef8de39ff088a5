/*
 * Converts a Preset to XML text and back, and computes a fingerprint of its content.
 * serialisePreset writes the tree built by presetToXml, and parsePreset checks such a tree step by
 * step and stops with a reason at the first fault. Writer and fingerprint share the same number
 * text, so a value keeps its fingerprint after a trip through a file. Excluded ids are left out in
 * all three directions.
 */
#include "ovpreset/PresetFormat.h"

#include "CNumbers.h"
#include "ovpreset/PresetNames.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_set>

namespace ovpreset
{

namespace
{
const char* const rootName = "OVPRESET";
const char* const paramName = "PARAM";

bool isExcluded (const std::vector<std::string>& excludedIds, const std::string& id)
{
    return std::find (excludedIds.begin(), excludedIds.end(), id) != excludedIds.end();
}

// Null, unreadable and fractional text all give false. value may already have been changed in the
// fractional case, so callers use it only after true.
bool readWholeNumber (const std::string* text, float& value)
{
    return text != nullptr && parseFiniteFloat (*text, value) && std::trunc (value) == value;
}
} // namespace

// Nine significant digits are enough for any finite float to read back as exactly the same float.
std::string formatPresetValue (float value)
{
    return detail::formatG9 (static_cast<double> (value));
}

// Strict reading for the current format: the whole text must be one number, and out is set only on
// success.
bool parseFiniteFloat (const std::string& text, float& out)
{
    if (text.empty())
        return false;

    char* end = nullptr;
    const double d = detail::strtodC (text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite (d))
        return false; // trailing bytes (an embedded NUL included) or not a number

    // Everything that rounds to a finite float reads: the midpoint between FLT_MAX and the next
    // power of two rounds to infinity, anything below it to at most FLT_MAX.
    const double limit = std::ldexp (2.0 - std::ldexp (1.0, -24), 127);
    if (std::fabs (d) >= limit)
        return false;

    // Casting a double outside the float range is undefined, so the narrow band above FLT_MAX is
    // set by hand.
    if (std::fabs (d) > static_cast<double> (FLT_MAX))
        out = d > 0 ? FLT_MAX : -FLT_MAX;
    else
        out = static_cast<float> (d);
    return true;
}

// Builds the element tree. Optional attributes are left out when empty, and shipped is written for
// factory presets alone, which matches what parsePreset reads back.
XmlNode presetToXml (const Preset& preset, const std::vector<std::string>& excludedIds)
{
    XmlNode root;
    root.name = rootName;
    root.setAttribute ("format", std::to_string (preset.format));
    root.setAttribute ("plugin", preset.plugin);
    root.setAttribute ("stateVersion", std::to_string (preset.stateVersion));
    root.setAttribute ("name", preset.name);
    root.setAttribute ("kind", preset.factory ? "factory" : "user");
    if (!preset.source.empty())
        root.setAttribute ("source", preset.source);
    if (!preset.category.empty())
        root.setAttribute ("category", preset.category);
    if (preset.factory && !preset.shipped.empty())
        root.setAttribute ("shipped", preset.shipped);
    // A negative mask means there is none and leaves the attribute out. The & keeps the written
    // number within the 0..255 that parsePreset accepts; 300 would be written as 44.
    if (preset.bandAlloc >= 0)
        root.setAttribute ("bandAlloc", std::to_string (preset.bandAlloc & 0xff));

    for (const auto& v : preset.values)
    {
        if (isExcluded (excludedIds, v.id))
            continue;
        XmlNode param;
        param.name = paramName;
        param.attributes.emplace_back ("id", v.id);
        param.attributes.emplace_back ("value", formatPresetValue (v.value));
        root.children.push_back (std::move (param));
    }
    return root;
}

std::string serialisePreset (const Preset& preset, const std::vector<std::string>& excludedIds)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeXmlElement (presetToXml (preset, excludedIds), out, 0);
    return out;
}

// Hashes the state version, band mask and included values into 16 hex digits. Name, category,
// source and kind do not take part, so a renamed copy has the same fingerprint as its original.
// Changing the fed bytes or their order would make fingerprints already stored in factory files
// look like edits.
std::string presetFingerprint (const Preset& preset, const std::vector<std::string>& excludedIds)
{
    // 64-bit FNV-1a: each byte is xored in, then the hash is multiplied, with unsigned overflow
    // wrapping as intended.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&hash] (std::string_view bytes)
    {
        for (char c : bytes)
        {
            hash ^= static_cast<unsigned char> (c);
            hash *= 0x100000001b3ull;
        }
    };
    // The byte 0xFF does not occur in UTF-8, so it marks field ends clearly: "ab" then "c" hashes
    // differently from "a" then "bc".
    const std::string_view separator ("\xFF", 1);

    feed (std::to_string (preset.stateVersion));
    feed (separator);
    feed (std::to_string (preset.bandAlloc));
    feed (separator);

    std::vector<const ParameterValue*> sorted;
    for (const auto& v : preset.values)
        if (!isExcluded (excludedIds, v.id))
            sorted.push_back (&v);
    // Sorting by id makes the result independent of the order in the file. Pointers are sorted so
    // the preset itself stays untouched.
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const ParameterValue* a, const ParameterValue* b)
                      { return a->id < b->id; });

    for (const auto* v : sorted)
    {
        feed (v->id);
        feed (separator);
        feed (formatPresetValue (v->value));
        feed (separator);
    }

    // Sixteen digits and the terminating NUL.
    char text[17];
    std::snprintf (text, sizeof (text), "%016" PRIx64, hash);
    return text;
}

// Reads the current format strictly and returns a preset only if every check passes. Of the
// filter, only the excluded ids matter here.
PresetParseResult parsePreset (const std::string& text, const std::string& pluginId,
                               const ParameterFilter& filter)
{
    PresetParseResult result;
    auto refuse = [&result] (std::string reason)
    {
        // Clears what was filled in so far, so no partial preset is returned with an error.
        result.ok = false;
        result.preset = {};
        result.error = std::move (reason);
        return result;
    };

    const auto xml = parseXml (text);
    if (!xml.ok)
        return refuse ("not readable XML (" + xml.error + ")");

    const auto& root = xml.root;
    if (root.name != rootName)
        return refuse ("root element is <" + root.name + ">, not <" + rootName + ">");

    const auto* formatText = root.findAttribute ("format");
    if (formatText == nullptr)
        return refuse ("no format attribute");

    float formatValue = 0.0f;
    // Formats beyond the range of an int are not a version number either.
    if (!readWholeNumber (formatText, formatValue) || formatValue < 1.0f || formatValue > 1.0e9f)
        return refuse ("format attribute is not a version number");

    // The checks above make this cast fit an int. Only format 1 gets past the next test.
    const int format = static_cast<int> (formatValue);
    if (format > 1)
        return refuse ("written by a newer version of this plugin (format " +
                       std::to_string (format) + ")");

    const auto plugin = root.getAttribute ("plugin");
    if (plugin != pluginId)
        return refuse ("belongs to " +
                       (plugin.empty() ? std::string ("an unnamed plugin") : plugin));

    const auto* name = root.findAttribute ("name");
    if (name == nullptr)
        return refuse ("no name attribute");

    // Anything other than "factory", a missing kind included, counts as a user preset. Only user
    // names are validated here.
    const bool factory = root.getAttribute ("kind", "user") == "factory";
    if (!factory)
    {
        const auto nameError = validatePresetName (*name, {});
        if (nameError != NameError::accepted)
            return refuse (std::string ("stored name is not usable (") + nameErrorText (nameError) +
                           ")");
    }

    Preset& p = result.preset;
    p.name = *name;
    p.plugin = plugin;
    p.format = format;
    p.factory = factory;
    p.source = root.getAttribute ("source");
    p.category = root.getAttribute ("category");
    p.shipped = factory ? root.getAttribute ("shipped") : std::string();

    float stateVersion = 0.0f;
    const auto* stateVersionText = root.findAttribute ("stateVersion");
    // The state version is read leniently: a fraction is cut off, 2.7 giving 2, and a bad value
    // becomes 0 without refusing the file. The limit keeps the cast within an int; it is the
    // largest float below 2 to the power 31.
    if (stateVersionText != nullptr && parseFiniteFloat (*stateVersionText, stateVersion) &&
        std::fabs (stateVersion) < 2147483520.0f)
        p.stateVersion = static_cast<int> (std::trunc (stateVersion));
    else
        p.stateVersion = 0; // missing, unreadable or beyond an int

    // Unlike the state version, a mask that is present but unusable refuses the file. A missing
    // one leaves the field at its default.
    if (const auto* bandAllocText = root.findAttribute ("bandAlloc"))
    {
        float mask = 0.0f;
        if (!readWholeNumber (bandAllocText, mask) || mask < 0.0f || mask > 255.0f)
            return refuse ("bandAlloc attribute is not a slot mask (0..255)");
        p.bandAlloc = static_cast<int> (mask);
    }

    // Ids seen so far (kept or dropped), so a hostile file of many PARAMs stays linear.
    std::unordered_set<std::string_view> seen;
    // The views point at id strings inside xml, which must stay alive and unchanged until the loop
    // is done.
    seen.reserve (root.children.size());

    for (const auto& child : root.children)
    {
        if (child.name != paramName)
            return refuse ("unexpected <" + child.name + "> element");

        const auto* id = child.findAttribute ("id");
        const auto* valueText = child.findAttribute ("value");
        if (id == nullptr || valueText == nullptr)
            return refuse (std::string ("a <") + paramName + "> is missing id or value");

        if (id->empty())
            return refuse (std::string ("a <") + paramName + "> has an empty id");

        float value = 0.0f;
        // The value is checked before the filter, so even an excluded parameter must hold a finite
        // number.
        if (!parseFiniteFloat (*valueText, value))
            return refuse ("parameter '" + *id + "' has a value that is not a finite number");

        const bool included = filter.isIncluded (*id);
        // The insert comes first so that each id is recorded. A repeated id is an error only if it
        // is kept; repeats of an excluded id are dropped.
        if (!seen.insert (*id).second && included)
            return refuse ("parameter '" + *id + "' appears twice");

        if (included)
            p.values.push_back ({*id, value});
    }

    // Also reached when every parameter in the file was excluded.
    if (p.values.empty())
        return refuse ("no parameters");

    result.ok = true;
    return result;
}

} // namespace ovpreset
