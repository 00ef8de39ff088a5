/*
 * Turns parameter values into value box texts and typed text back into numbers. The formatters
 * write the U+2212 minus, and parseTypedValue changes it back to a hyphen before scanning, so a
 * displayed text can be entered again.
 */
#include "editor/ValueText.h"

#include "ParameterIds.h"

#include <cmath>
#include <cstring>

namespace ovc
{
namespace
{
const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

bool is (const char* id, const char* other)
{
    return std::strcmp (id, other) == 0;
}

// Halves go to the even neighbour (the default rounding mode).
juce::String rounded (double v)
{
    // Casting infinity or NaN to an integer is undefined, so those skip the rounding.
    return std::isfinite (v) ? juce::String ((juce::int64) std::nearbyint (v)) : juce::String (v);
}
} // namespace

juce::String formatValue (const char* id, double v)
{
    juce::String text;
    // Decimals are chosen from the unrounded value: a ratio of 9.999 reads "10.00 : 1", but 10
    // reads "10.0 : 1".
    if (is (id, ids::threshold) || is (id, ids::knee) || is (id, ids::makeup) ||
        is (id, ids::inputGain) || is (id, ids::outputGain))
        text = juce::String (v, 1) + " dB";
    else if (is (id, ids::ratio))
        text = juce::String (v, v < 10.0 ? 2 : 1) + " : 1";
    else if (is (id, ids::attack))
        text = juce::String (v, v < 1.0 ? 2 : 1) + " ms";
    else if (is (id, ids::release))
        text = rounded (v) + " ms";
    else if (is (id, ids::hpfHz))
        text = rounded (v) + " Hz";
    else if (is (id, ids::mix) || is (id, ids::colour))
        text = rounded (v) + " %";
    else
        text = juce::String (v, 2);

    return is (id, ids::colour) ? text : text.replace ("-", minusSign);
}

juce::String formatDecibels (double v)
{
    return (juce::String (v, 1) + " dB").replace ("-", minusSign);
}

bool parseTypedValue (const juce::String& typed, double& value)
{
    const auto text = typed.trim().replace (minusSign, "-").toLowerCase();

    int end = 0;
    if (text.startsWithChar ('+') || text.startsWithChar ('-'))
        end = 1;
    bool digit = false;
    for (; end < text.length(); ++end)
    {
        const auto c = text[end];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.')
            break;
    }
    if (!digit)
        return false;

    // For "-1.5 kHz" the scan stopped at the space, so "-1.5" is read and the "k" makes it -1500.
    double v = text.substring (0, end).getDoubleValue();
    if (text.containsChar ('k'))
        v *= 1000.0;
    if (!std::isfinite (v))
        return false;
    // Written only on success; a refused text leaves the caller's value as it was.
    value = v;
    return true;
}
} // namespace ovc
