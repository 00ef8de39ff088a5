/*
 * Turns a PresetValues into the text of a preset file and back. An index from 0 to 27 ties the
 * parts together: tags gives the parameter id, which is also the element name, and valueAt gives
 * the matching field. Writing walks presetTagTable in order, while reading looks elements up by
 * tag, so their order in a file does not matter. The reader checks what it has read, fills a local
 * struct and hands it over only at the end. Character controls are first derived from the Modern
 * ones, then replaced by the file's own in version 3.
 */
#include "presets/PresetValues.h"

#include "ParameterIds.h"
#include "dsp/Characters.h"

#include <ovpreset/LegacyImport.h>

#include <charconv>
#include <cmath>

namespace ovc
{
namespace
{
// Values 14..17 (bypass, Auto Threshold, I/O gains) stay out of files and out of applyTo.
constexpr int kFirstUnsavedIndex = 14;
constexpr int kLastUnsavedIndex = 17;

// The position is the index that valueAt switches on: entry 9 is mix and valueAt (9) returns mix.
// Inserting or moving an entry also shifts the unsaved span 14..17 and the numbers in
// isIntegerSwitch, so all of them must change together.
constexpr std::array<const char*, kNumPresetValues> tags{
    ids::charMode,      ids::instrument, ids::drumSub,    ids::threshold,  ids::ratio,
    ids::attack,        ids::release,    ids::knee,       ids::makeup,     ids::mix,
    ids::hpfOn,         ids::hpfHz,      ids::autoTC,     ids::colour,     ids::bypass,
    ids::autoThreshold, ids::inputGain,  ids::outputGain, ids::vcaAttack,  ids::vcaRelease,
    ids::vcaAuto,       ids::vcaRatio,   ids::fetAttack,  ids::fetRelease, ids::fetRatio,
    ids::vmAttack,      ids::vmRecovery, ids::vmMode};

// Whole numbers in the file, written as integers.
bool isIntegerSwitch (int index) noexcept
{
    // vcaAuto, index 20, is a switch as well but is written as 1.000000 or 0.000000; the reader
    // compares numbers, so both forms are accepted.
    return index == 10 || index == 12; // hpfOn, autoTC
}

void appendFixed6 (std::string& out, double value)
{
    // to_chars does not follow the process locale: a comma-decimal host cannot change the file.
    char buffer[64];
    // A value that fits a float needs at most 47 characters here: a sign, 39 digits, the point and
    // 6 decimals. The buffer therefore suffices and the error code is not looked at. to_chars
    // writes no terminating zero, so the end comes from r.ptr.
    const auto r =
        std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 6);
    out.append (buffer, r.ptr);
}

void appendElement (std::string& out, const char* tag, const std::string& number)
{
    // Nothing is escaped, which works because tags are fixed identifiers and the content is a
    // number.
    out += "  <";
    out += tag;
    out += '>';
    out += number;
    out += "</";
    out += tag;
    out += ">\n";
}

std::string fixed6 (double value)
{
    std::string s;
    appendFixed6 (s, value);
    return s;
}

bool isWhole (double v)
{
    // Infinity passes this test too, as trunc leaves it unchanged, so callers need a range check
    // beside it.
    return std::trunc (v) == v;
}

bool within (double v, double lo, double hi)
{
    // Every comparison with NaN is false, so NaN counts as out of range.
    return v >= lo && v <= hi;
}

bool isSwitch (double v)
{
    // Exact comparison works because 0 and 1 have exact binary forms; a value such as 0.5 is
    // refused rather than rounded.
    return v == 0.0 || v == 1.0;
}

bool wholeWithin (double v, double lo, double hi)
{
    return isWhole (v) && within (v, lo, hi);
}

bool fail (std::string& error, const char* text)
{
    error = text;
    return false;
}
} // namespace

// Sets the order in which elements are written to a file and parameters are set by applyTo.
const std::array<int, kNumPresetValues> presetTagTable{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                       10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                       20, 21, 22, 23, 24, 25, 26, 27};

std::string presetParamName (int index)
{
    if (index < 0 || index >= kNumPresetValues)
        return {};
    return tags[static_cast<size_t> (index)];
}

// Everything is widened to double so one loop can serve all fields; float and 32-bit integer
// values survive that exactly. Switches become 1 or 0, and an unknown index gives 0.
double PresetValues::valueAt (int index) const noexcept
{
    switch (index)
    {
        case 0:
            return charMode;
        case 1:
            return instrument;
        case 2:
            return drumSub;
        case 3:
            return threshold;
        case 4:
            return ratio;
        case 5:
            return attack;
        case 6:
            return release;
        case 7:
            return knee;
        case 8:
            return makeup;
        case 9:
            return mix;
        case 10:
            return hpfOn ? 1.0 : 0.0;
        case 11:
            return hpfHz;
        case 12:
            return autoTC ? 1.0 : 0.0;
        case 13:
            return colour;
        case 14:
            return bypass ? 1.0 : 0.0;
        case 15:
            return autoThreshold ? 1.0 : 0.0;
        case 16:
            return inputGain;
        case 17:
            return outputGain;
        case 18:
            return vcaAttack;
        case 19:
            return vcaRelease;
        case 20:
            return vcaAuto ? 1.0 : 0.0;
        case 21:
            return vcaRatio;
        case 22:
            return fetAttack;
        case 23:
            return fetRelease;
        case 24:
            return fetRatio;
        case 25:
            return vmAttack;
        case 26:
            return vmRecovery;
        case 27:
            return vmMode;
        default:
            return 0.0;
    }
}

std::string presetToXml (const PresetValues& values)
{
    std::string out;
    out.reserve (1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<OVCOMP_PRESET product=\"OVComp\" version=\"3\">\n";
    for (int index : presetTagTable)
    {
        if (index >= kFirstUnsavedIndex && index <= kLastUnsavedIndex)
            continue;
        const double v = values.valueAt (index);
        // A ratio of 4 is written as "4.000000", but hpfOn as "1".
        appendElement (out, tags[static_cast<size_t> (index)],
                       isIntegerSwitch (index) ? std::string (v > 0.5 ? "1" : "0") : fixed6 (v));
    }
    // Opto learn is no tree parameter and has no index, so it is added by hand after the loop.
    appendElement (out, optoLearnTag, values.optoLearn ? "1" : "0");
    out += "</OVCOMP_PRESET>\n";
    return out;
}

bool readPresetNumber (const std::string& text, const std::string& tag, double& value)
{
    // The preset core reads the same format for the other plug-ins; one reading of a number.
    return ovpreset::readElementNumber (text, tag, value);
}

bool presetFromXml (const std::string& text, PresetValues& values, std::string& error)
{
    // The numbers 14 and 16 are the lengths of the two texts searched for, so a shorter file could
    // not contain them anyway.
    if (text.size() < 14 || text.find ("<OVCOMP_PRESET") == std::string::npos || text.size() < 16 ||
        text.find ("product=\"OVComp\"") == std::string::npos)
        return fail (error, "foreign or corrupt preset");

    int version = 0;
    // The search covers the whole text, including the XML declaration. Its version="1.0" does not
    // match version="1" because the closing quote is part of the search text.
    if (text.find ("version=\"3\"") != std::string::npos)
        version = 3;
    else if (text.find ("version=\"2\"") != std::string::npos)
        version = 2;
    else if (text.find ("version=\"1\"") != std::string::npos)
        version = 1;
    else
        return fail (error, "unsupported preset version");

    auto read = [&text] (const char* tag, double& v) { return readPresetNumber (text, tag, v); };

    // Version 1 had a Modern / Vintage switch and an Opto switch in place of the character.
    double character = 0, colour = 0;
    double opto = 0;
    // Only the pair that belongs to the file's version is read. The other variables keep their
    // initial 0, and the range check below does not look at them.
    const bool characterRead = version >= 2
                                   ? read (ids::charMode, character) && read (ids::colour, colour)
                                   : read ("character", character) && read ("opto", opto);
    if (!characterRead)
        return fail (error, "corrupt preset");

    // Left uninitialised on purpose of the check that follows: a single failed read returns before
    // any of them is used.
    double instrument, drumSub, threshold, ratio, attack, release, knee, makeup, mix, hpfOn, hpfHz,
        autoTC;
    if (!read (ids::instrument, instrument) || !read (ids::drumSub, drumSub) ||
        !read (ids::threshold, threshold) || !read (ids::ratio, ratio) ||
        !read (ids::attack, attack) || !read (ids::release, release) || !read (ids::knee, knee) ||
        !read (ids::makeup, makeup) || !read (ids::mix, mix) || !read (ids::hpfOn, hpfOn) ||
        !read (ids::hpfHz, hpfHz) || !read (ids::autoTC, autoTC))
        return fail (error, "corrupt preset");

    // From version 2 the character must be a whole number from 0 to 4. In version 1 a fraction
    // between 0 and 1 is accepted, and the cast further down makes 0.7 Modern; only a full 1 gives
    // FET.
    const bool characterOk =
        character >= 0.0 &&
        (version >= 2 ? isWhole (character) && character <= 4.0 && within (colour, 0, 100)
                      : character <= 1.0 && isSwitch (opto));
    // Bounds are inclusive and checked on the doubles as read, before any narrowing, so the casts
    // below always fit their types.
    if (!characterOk || !within (instrument, 0, 3) || !within (drumSub, 0, 5) ||
        !within (threshold, -60, 0) || !within (ratio, 1, 100) || !within (attack, 0.02, 200) ||
        !within (release, 5, 2000) || !within (knee, 0, 24) || !within (makeup, -12, 24) ||
        !within (mix, 0, 100) || !within (hpfHz, 20, 300) || !isSwitch (hpfOn) ||
        !isSwitch (autoTC))
        return fail (error, "preset value out of range");

    PresetValues r;
    // In a version 1 file the Opto switch wins: with opto 1 and character 1 the result is Opto,
    // not FET.
    if (version >= 2)
        r.charMode = static_cast<std::int32_t> (character);
    else if (opto > 0.5)
        r.charMode = kOpto;
    else if (static_cast<int> (character) == 1)
        r.charMode = kFet;
    else
        r.charMode = kModern;
    // Version 1 files are not asked for a colour, so it starts at 0.
    r.colour = version >= 2 ? static_cast<float> (colour) : 0.0f;
    r.instrument = static_cast<std::int32_t> (instrument);
    r.drumSub = static_cast<std::int32_t> (drumSub);
    r.hpfOn = hpfOn > 0.5;
    r.autoTC = autoTC > 0.5;
    r.threshold = static_cast<float> (threshold);
    r.ratio = static_cast<float> (ratio);
    r.attack = static_cast<float> (attack);
    r.release = static_cast<float> (release);
    r.knee = static_cast<float> (knee);
    r.makeup = static_cast<float> (makeup);
    r.mix = static_cast<float> (mix);
    r.hpfHz = static_cast<float> (hpfHz);
    // These four are never read from the text: even if a file has elements for them, the result
    // carries these fixed values.
    r.bypass = false;
    r.autoThreshold = false;
    r.inputGain = 0.0f;
    r.outputGain = 0.0f;

    // Files before version 3 carry no character controls: they start as Modern's best match.
    const auto derived = deriveCharacterValues (attack, release, ratio, r.autoTC);
    // Done for version 3 as well, where the block at the end replaces all ten fields once its
    // checks have passed.
    r.vcaAttack = derived.vcaAttackIndex;
    r.vcaRelease = derived.vcaReleaseIndex;
    r.vcaAuto = derived.vcaAutoRelease;
    r.vcaRatio = derived.vcaRatioIndex;
    r.fetAttack = derived.fetAttackMs;
    r.fetRelease = derived.fetReleaseMs;
    r.fetRatio = derived.fetRatioIndex;
    r.vmAttack = derived.tubeAttackMs;
    r.vmRecovery = derived.tubeRecoveryIndex;
    r.vmMode = derived.tubeMode;

    // A file without the element means learn mode on. The search decides whether it is there at
    // all, so an element that is present but unreadable is an error and does not fall back to the
    // default.
    r.optoLearn = true;
    if (text.find (std::string ("<") + optoLearnTag + ">") != std::string::npos)
    {
        double optoLearn = 0;
        if (!read (optoLearnTag, optoLearn) || !isSwitch (optoLearn))
            return fail (error, "preset value out of range");
        r.optoLearn = optoLearn > 0.5;
    }

    if (version == 3)
    {
        double vcaAttack, vcaRelease, vcaAuto, vcaRatio, fetAttack, fetRelease, fetRatio, vmAttack,
            vmRecovery, vmMode;
        // A version 3 file must carry all ten controls; a missing one rejects the file instead of
        // leaving the derived value in place.
        if (!read (ids::vcaAttack, vcaAttack) || !read (ids::vcaRelease, vcaRelease) ||
            !read (ids::vcaAuto, vcaAuto) || !read (ids::vcaRatio, vcaRatio) ||
            !read (ids::fetAttack, fetAttack) || !read (ids::fetRelease, fetRelease) ||
            !read (ids::fetRatio, fetRatio) || !read (ids::vmAttack, vmAttack) ||
            !read (ids::vmRecovery, vmRecovery) || !read (ids::vmMode, vmMode))
            return fail (error, "corrupt preset");

        // The FET and Tube bounds are the parameter ranges as floats, with room for rounding.
        if (!wholeWithin (vcaAttack, 0, 5) || !wholeWithin (vcaRelease, 0, 3) ||
            !isSwitch (vcaAuto) || !wholeWithin (vcaRatio, 0, 2) ||
            !within (fetAttack, 0.019998999552965163, 0.800001011920929) ||
            !within (fetRelease, 49.999, 1100.001) || !wholeWithin (fetRatio, 0, 3) ||
            !within (vmAttack, 24.999, 70.001) || !wholeWithin (vmRecovery, 0, 4) ||
            !wholeWithin (vmMode, 0, 1))
            return fail (error, "preset value out of range");

        // The step values are known to be whole here, so these casts drop nothing.
        r.vcaAttack = static_cast<std::int32_t> (vcaAttack);
        r.vcaRelease = static_cast<std::int32_t> (vcaRelease);
        r.vcaAuto = vcaAuto > 0.5;
        r.vcaRatio = static_cast<std::int32_t> (vcaRatio);
        r.fetAttack = static_cast<float> (fetAttack);
        r.fetRelease = static_cast<float> (fetRelease);
        r.fetRatio = static_cast<std::int32_t> (fetRatio);
        r.vmAttack = static_cast<float> (vmAttack);
        r.vmRecovery = static_cast<std::int32_t> (vmRecovery);
        r.vmMode = static_cast<std::int32_t> (vmMode);
    }

    // The only write to the caller's struct: every failure above returns earlier and leaves values
    // as they were.
    values = r;
    error.clear();
    return true;
}
} // namespace ovc
