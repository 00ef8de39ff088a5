/*
 * Turns preset text in one of several formats into an ImportResult that holds either a Preset or
 * an error. importLegacyPreset looks for a root tag and picks the reader: the OVComp reader
 * searches the raw text for tags, the DrumGate v1 reader walks parsed XML, and other text goes to
 * parsePreset. Both legacy readers gather and check the values first and settle the name
 * afterwards, with the caller's fallback name standing in where needed. A refusal returns a fresh
 * result, so a half-filled preset never gets out with an error.
 */
#include "ovpreset/LegacyImport.h"

#include "CNumbers.h"
#include "ovpreset/PresetFormat.h"
#include "ovpreset/PresetNames.h"
#include "ovpreset/Xml.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>

namespace ovpreset
{

namespace
{
ImportResult failure (const std::string& reason)
{
    ImportResult r;
    r.error = reason;
    return r;
}

bool isWhole (double v)
{
    return std::trunc (v) == v;
}
bool inRange (double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}
bool isSwitch (double v)
{
    return v == 0.0 || v == 1.0;
}

/** Index of the entry nearest to x on a log scale; ties go to the earlier entry. */
int nearestIndex (double x, std::initializer_list<float> entries)
{
    // Zero, negative and non-finite input has no usable logarithm, so it falls to the first entry.
    if (!(x > 0.0) || !std::isfinite (x))
        return 0;

    int best = 0, index = 0;
    double bestDistance = 0.0;
    for (float entry : entries)
    {
        // The distance is a ratio, not a difference: 180 between 100 and 300 gives ln 1.8 = 0.588
        // and ln 1.667 = 0.511, so 300 wins although 100 is closer by subtraction.
        const double distance = std::fabs (std::log (x / static_cast<double> (entry)));
        // The first entry is taken unconditionally to give bestDistance a start. The small margin
        // keeps rounding noise from letting a later entry win a tie.
        if (index == 0 || distance < bestDistance - 1e-12)
        {
            best = index;
            bestDistance = distance;
        }
        ++index;
    }
    return best;
}

// Limits x to lo..hi. NaN and infinities give lo, which also keeps NaN away from std::clamp, where
// the comparisons would mean nothing.
float limitOr (double x, double lo, double hi)
{
    if (!std::isfinite (x))
        return static_cast<float> (lo);
    return static_cast<float> (std::clamp (x, lo, hi));
}

/** A legacy file's name must pass the same rules as any stored name; the file's stem stands in
    for one that does not. */
bool settleLegacyName (Preset& preset, const std::string& fallbackName, std::string& error)
{
    // The empty list means no names are reserved, so a legacy file may carry the name of a factory
    // preset and still import. Telling those apart is left to the caller.
    if (validatePresetName (preset.name, {}) == NameError::accepted)
        return true;

    const auto fallbackError = validatePresetName (fallbackName, {});
    if (fallbackError != NameError::accepted)
    {
        error = std::string ("stored name is not usable (") + nameErrorText (fallbackError) + ")";
        return false;
    }
    preset.name = fallbackName;
    return true;
}

bool isTrimmedSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

// The ids a DrumGate v1 file may set; importDrumGateV1Preset ignores others. The list is built on
// the first call and lives until the program ends, so the reference stays valid.
const std::vector<std::string>& drumGateV1ParameterIds()
{
    static const std::vector<std::string> ids{"threshold", "hysteresis", "attack",  "hold",
                                              "release",   "range",      "rangeInf"};
    return ids;
}

// Copies the raw text between the first <name> and the next </name>. The start tag must match
// exactly, so one with attributes or inner spaces is not found. Entities are not decoded, and out
// is left alone on failure.
bool findElementText (const std::string& text, const std::string& elementName, std::string& out)
{
    const auto startTag = "<" + elementName + ">";
    const auto start = text.find (startTag);
    if (start == std::string::npos)
        return false;

    const auto contentStart = start + startTag.size();
    const auto end = text.find ("</" + elementName + ">", contentStart);
    if (end == std::string::npos)
        return false;

    out.assign (text, contentStart, end - contentStart);
    return true;
}

// Reads an element's whole text as one finite number. Missing and empty elements fail, and out
// changes only on success.
bool readElementNumber (const std::string& text, const std::string& elementName, double& out)
{
    std::string content;
    if (!findElementText (text, elementName, content) || content.empty())
        return false;

    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would reject a good number.
    errno = 0;
    const double value = detail::strtodC (content.c_str(), &end);
    // The end pointer must reach the last byte, so "12 dB" or a trailing space is refused instead
    // of being read as 12.
    if (end == content.c_str() || end != content.c_str() + content.size() || errno == ERANGE ||
        !std::isfinite (value))
        return false;

    out = value;
    return true;
}

// Works out the per-mode settings from the shared attack, release and ratio. Stepped controls get
// the index of the nearest entry, and continuous ones are limited to their own range. With attack
// 200, release 180 and ratio 6 the results include vcaAttack 5, vcaRelease 1, vcaRatio 1 and
// fetAttack 0.8.
CompressorModeSettings deriveCompressorModeSettings (double attack, double release, double ratio,
                                                     bool autoTC)
{
    CompressorModeSettings s;
    s.vcaAttack = nearestIndex (attack, {0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f});
    s.vcaRelease = nearestIndex (release, {100.0f, 300.0f, 600.0f, 1200.0f});
    s.vcaAuto = autoTC;
    s.vcaRatio = nearestIndex (ratio, {2.0f, 4.0f, 10.0f});
    s.fetAttack = limitOr (attack, 0.02, 0.8);
    s.fetRelease = limitOr (release, 50.0, 1100.0);
    s.fetRatio = nearestIndex (ratio, {4.0f, 8.0f, 12.0f, 20.0f});
    s.vmAttack = limitOr (attack, 25.0, 70.0);
    s.vmRecovery = nearestIndex (release, {200.0f, 400.0f, 600.0f, 4000.0f, 8000.0f});
    // A ratio below 1 is raised to 1, which keeps the logarithms below defined for zero and
    // negative input.
    const double r = std::max (ratio, 1.0);
    // Picks 1 when the ratio is nearer to 4 than to 1.5 on a log scale; the change lies at the
    // square root of 6, about 2.45. Ratio 2 gives 0 and ratio 3 gives 1.
    s.vmMode = std::fabs (std::log (r / 4.0)) < std::fabs (std::log (r / 1.5)) ? 1 : 0;
    return s;
}

// Reads OVComp versions 1 to 3 by text search, without an XML parser. All fields are read before
// any range is checked, so a missing field reports "corrupt preset" and a bad value "preset value
// out of range".
ImportResult importCompressorPreset (const std::string& text, const std::string& fallbackName)
{
    if (text.find ("<OVCOMP_PRESET") == std::string::npos ||
        text.find ("product=\"OVComp\"") == std::string::npos)
        return failure ("foreign or corrupt preset");

    int version = 0;
    // The closing quote is part of the search, so the version="1.0" of an XML declaration does not
    // pass for version 1.
    if (text.find ("version=\"3\"") != std::string::npos)
        version = 3;
    else if (text.find ("version=\"2\"") != std::string::npos)
        version = 2;
    else if (text.find ("version=\"1\"") != std::string::npos)
        version = 1;
    else
        return failure ("unsupported preset version");

    auto read = [&text] (const char* name, double& v) { return readElementNumber (text, name, v); };

    // Versions 2 and up store charMode and colour, version 1 stores character and opto. The pair
    // that is not read stays at zero.
    double charMode = 0, colour = 0, character = 0, opto = 0;
    if (version >= 2)
    {
        if (!read ("charMode", charMode) || !read ("colour", colour))
            return failure ("corrupt preset");
    }
    else if (!read ("character", character) || !read ("opto", opto))
        return failure ("corrupt preset");

    double instrument, drumSub, threshold, ratio, attack, release, knee, makeup, mix, hpfOn, hpfHz,
        autoTC;
    // These variables have no initial value. The chain returns unless each read succeeds, so all
    // of them are set past this point.
    if (!read ("instrument", instrument) || !read ("drumSub", drumSub) ||
        !read ("threshold", threshold) || !read ("ratio", ratio) || !read ("attack", attack) ||
        !read ("release", release) || !read ("knee", knee) || !read ("makeup", makeup) ||
        !read ("mix", mix) || !read ("hpfOn", hpfOn) || !read ("hpfHz", hpfHz) ||
        !read ("autoTC", autoTC))
        return failure ("corrupt preset");

    const bool versionFieldsOk =
        version >= 2 ? (isWhole (charMode) && inRange (charMode, 0, 4) && inRange (colour, 0, 100))
                     : (inRange (character, 0, 1) && isSwitch (opto));
    if (!versionFieldsOk || !inRange (instrument, 0, 3) || !inRange (drumSub, 0, 5) ||
        !inRange (threshold, -60, 0) || !inRange (ratio, 1, 100) || !inRange (attack, 0.02, 200) ||
        !inRange (release, 5, 2000) || !inRange (knee, 0, 24) || !inRange (makeup, -12, 24) ||
        !inRange (mix, 0, 100) || !inRange (hpfHz, 20, 300) || !isSwitch (hpfOn) ||
        !isSwitch (autoTC))
        return failure ("preset value out of range");

    // Version 1 has no mode number, so one is derived: opto on gives 3, otherwise character at
    // exactly 1 gives 2. Anything lower, such as 0.9, truncates to 0 and gives mode 0.
    int mode = 0;
    if (version >= 2)
        mode = static_cast<int> (charMode);
    else if (opto > 0.5)
        mode = 3;
    else if (static_cast<int> (std::trunc (character)) == 1)
        mode = 2;

    auto settings = deriveCompressorModeSettings (attack, release, ratio, autoTC > 0.5);

    // An optional element: its absence is fine, but if the tag is there it must hold 0 or 1. The
    // value is checked and not carried into the preset.
    if (text.find ("<optoLearn>") != std::string::npos)
    {
        double optoLearn = 0;
        if (!read ("optoLearn", optoLearn) || !isSwitch (optoLearn))
            return failure ("preset value out of range");
    }

    // Version 3 stores the ten per-mode settings itself. All ten are required and replace the
    // derived ones, while versions 1 and 2 keep what was derived.
    if (version == 3)
    {
        double vcaAttack, vcaRelease, vcaAuto, vcaRatio, fetAttack, fetRelease, fetRatio, vmAttack,
            vmRecovery, vmMode;
        if (!read ("vcaAttack", vcaAttack) || !read ("vcaRelease", vcaRelease) ||
            !read ("vcaAuto", vcaAuto) || !read ("vcaRatio", vcaRatio) ||
            !read ("fetAttack", fetAttack) || !read ("fetRelease", fetRelease) ||
            !read ("fetRatio", fetRatio) || !read ("vmAttack", vmAttack) ||
            !read ("vmRecovery", vmRecovery) || !read ("vmMode", vmMode))
            return failure ("corrupt preset");

        auto wholeIn = [] (double v, double lo, double hi)
        { return isWhole (v) && inRange (v, lo, hi); };
        // Indices must be whole and inside the tables used by deriveCompressorModeSettings, for
        // example 0 to 5 for six attack steps. The continuous bounds lie slightly outside that
        // function's limits, so an edge value that picked up rounding in text still passes.
        if (!wholeIn (vcaAttack, 0, 5) || !wholeIn (vcaRelease, 0, 3) || !isSwitch (vcaAuto) ||
            !wholeIn (vcaRatio, 0, 2) ||
            !inRange (fetAttack, 0.019998999552965163, 0.800001011920929) ||
            !inRange (fetRelease, 49.999, 1100.001) || !wholeIn (fetRatio, 0, 3) ||
            !inRange (vmAttack, 24.999, 70.001) || !wholeIn (vmRecovery, 0, 4) ||
            !wholeIn (vmMode, 0, 1))
            return failure ("preset value out of range");

        settings.vcaAttack = static_cast<int> (vcaAttack);
        settings.vcaRelease = static_cast<int> (vcaRelease);
        settings.vcaAuto = vcaAuto > 0.5;
        settings.vcaRatio = static_cast<int> (vcaRatio);
        settings.fetAttack = static_cast<float> (fetAttack);
        settings.fetRelease = static_cast<float> (fetRelease);
        settings.fetRatio = static_cast<int> (fetRatio);
        settings.vmAttack = static_cast<float> (vmAttack);
        settings.vmRecovery = static_cast<int> (vmRecovery);
        settings.vmMode = static_cast<int> (vmMode);
    }

    ImportResult r;
    Preset& p = r.preset;
    // No name is taken from the text. The fallback is the only candidate, and settleLegacyName
    // below merely decides whether it is usable.
    p.name = fallbackName;
    p.plugin = "OVComp";
    auto add = [&p] (const char* id, double v) {
        p.values.push_back ({id, static_cast<float> (v)});
    };
    add ("charMode", mode);
    // instrument and drumSub were checked for range but not for being whole, so a fraction is cut
    // off here: 2.7 becomes 2.
    add ("instrument", std::trunc (instrument));
    add ("drumSub", std::trunc (drumSub));
    add ("threshold", threshold);
    add ("ratio", ratio);
    add ("attack", attack);
    add ("release", release);
    add ("knee", knee);
    add ("makeup", makeup);
    add ("mix", mix);
    add ("hpfOn", hpfOn > 0.5 ? 1 : 0);
    add ("hpfHz", hpfHz);
    add ("autoTC", autoTC > 0.5 ? 1 : 0);
    add ("colour", version >= 2 ? colour : 0);
    add ("vcaAttack", settings.vcaAttack);
    add ("vcaRelease", settings.vcaRelease);
    add ("vcaAuto", settings.vcaAuto ? 1 : 0);
    add ("vcaRatio", settings.vcaRatio);
    add ("fetAttack", settings.fetAttack);
    add ("fetRelease", settings.fetRelease);
    add ("fetRatio", settings.fetRatio);
    add ("vmAttack", settings.vmAttack);
    add ("vmRecovery", settings.vmRecovery);
    add ("vmMode", settings.vmMode);

    if (!settleLegacyName (p, fallbackName, r.error))
        return failure (r.error);

    r.ok = true;
    r.formatTag = "OVComp v" + std::to_string (version);
    return r;
}

// Reads a DrumGate v1 file leniently: unknown elements, unknown ids and incomplete PARAMs are
// passed over, and it fails only if no value is left or no name is usable.
ImportResult importDrumGateV1Preset (const std::string& text, const std::string& fallbackName)
{
    const auto xml = parseXml (text);
    if (!xml.ok || xml.root.name != "OVPreset" || xml.root.getAttribute ("product") != "DrumGate")
        return failure ("not a DrumGate v1 preset");

    ImportResult r;
    Preset& p = r.preset;

    std::string name = xml.root.getAttribute ("name", fallbackName);
    const auto first = std::find_if_not (name.begin(), name.end(), isTrimmedSpace);
    const auto last = std::find_if_not (name.rbegin(), name.rend(), isTrimmedSpace).base();
    // For a name made of blanks alone, first ends up behind last. The comparison catches that and
    // yields an empty name, which the fallback then replaces.
    name = first < last ? std::string (first, last) : std::string();
    p.name = name.empty() ? fallbackName : name;

    const auto& ids = drumGateV1ParameterIds();
    // Half a step above FLT_MAX, the point from which rounding to float would give infinity.
    const double floatLimit = std::ldexp (2.0 - std::ldexp (1.0, -24), 127);

    for (const auto& child : xml.root.children)
    {
        if (child.name != "PARAM")
            continue;
        const auto* id = child.findAttribute ("id");
        const auto* valueText = child.findAttribute ("value");
        if (id == nullptr || valueText == nullptr ||
            std::find (ids.begin(), ids.end(), *id) == ids.end())
            continue;

        auto start = valueText->find_first_not_of (" \t\n\r");
        const std::string trimmed =
            start == std::string::npos ? std::string() : valueText->substr (start);
        char* end = nullptr;
        double value = detail::strtodC (trimmed.c_str(), &end);
        // Text that does not start with a number counts as 0. Trailing text is ignored, so "12abc"
        // reads as 12.
        if (end == trimmed.c_str())
            value = 0.0;

        // Values beyond the float range would turn into infinities.
        if (!std::isfinite (value) || std::fabs (value) >= floatLimit)
            continue;
        // A value between FLT_MAX and the limit is set to FLT_MAX by hand, since casting a double
        // outside the float range is undefined. setValue replaces an earlier entry, so of two
        // accepted PARAMs with one id the later wins.
        if (std::fabs (value) > static_cast<double> (FLT_MAX))
            p.setValue (*id, value > 0 ? FLT_MAX : -FLT_MAX);
        else
            p.setValue (*id, static_cast<float> (value));
    }

    if (p.values.empty())
        return failure ("no values");

    if (!settleLegacyName (p, fallbackName, r.error))
        return failure (r.error);

    p.plugin = "DrumGate";
    r.ok = true;
    r.formatTag = "DrumGate v1";
    return r;
}

// Entry point for text of unknown format. The plugin id and filter reach parsePreset alone, so a
// legacy result can belong to another plugin and the caller must compare preset.plugin, as
// PresetLibrary does.
ImportResult importLegacyPreset (const std::string& text, const std::string& fallbackName,
                                 const std::string& pluginId, const ParameterFilter& filter)
{
    if (text.find ("<OVCOMP_PRESET") != std::string::npos)
        return importCompressorPreset (text, fallbackName);
    // The search is case-sensitive, so the current <OVPRESET root does not match and falls through
    // to parsePreset.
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

} // namespace ovpreset
