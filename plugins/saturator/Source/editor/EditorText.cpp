/*
 * Turns parameter values and choices into the words the editor shows, with no state besides two
 * constant glyphs. The format functions go through formatNumber, so rounding and signs agree
 * between readouts. The quality texts build on each other: qualityRule works out the raised
 * minimum, runsAtLine words it with the latency, and qualityTooltip takes both results. The rule
 * must therefore be made for the same oversampling choice that is passed to runsAtLine.
 */
#include "editor/EditorText.h"

#include "SaturatorParameters.h"

#include <ov_ui/Controls.h>

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
// Both glyphs are built from code points, so they do not depend on the encoding the compiler
// assumes for this source.
const juce::String times = juce::String::charToString ((juce::juce_wchar) 0x00d7);
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
} // namespace

juce::String formatNumber (double value, int decimals, bool explicitPlus)
{
    return ov::ui::formatValue (value, {decimals, explicitPlus, ""});
}

juce::String formatDrive (double dB)
{
    return formatNumber (dB, 1, true) + " dB";
}

juce::String formatDynamics (double amount)
{
    return formatNumber (amount, 2, true);
}

juce::String formatHiCut (double hz)
{
    // Tested before the kHz branch, which would otherwise show the top of the range as "20.0 kHz".
    if (hz >= 19999.5)
        return "OFF";
    if (hz >= 1000.0)
        return formatNumber (hz / 1000.0, 1, false) + " kHz";
    return formatNumber (hz, 0, false) + " Hz";
}

juce::String formatMix (double percent)
{
    return formatNumber (percent, 0, false) + " %";
}

juce::String ioButtonText (double inputTrimDb, double outputTrimDb)
{
    // The absolute value catches cuts as well as boosts: -0.06 counts as trimmed, while exactly
    // 0.05 does not because the comparison is strict.
    const auto trimmed = [] (double dB) { return std::abs ((float) dB) > 0.05f; };
    return trimmed (inputTrimDb) || trimmed (outputTrimDb) ? "I/O *" : "I/O";
}

//==============================================================================
juce::String characterDescription (int character)
{
    switch (character)
    {
        case tube:
            return "Tube: even-order bloom that grows as you push, and supply sag that breathes "
                   "on loud hits.";
        case transistor:
            return "Transistor: a bright, aggressive edge with odd-order harmonics. SUBTLE is "
                   "softer and holds back longer; HOT bites sooner and lopsided, with even "
                   "harmonics too. Needs HIGH quality at least.";
        case polynomial:
            return "Polynomial: gentle, predictable rounding with a clean top end. HOT is denser "
                   "and brighter; BROKEN turns harsh and metallic.";
        case tape:
            return "Tape: the highs saturate first, a warm low-end bump, a soft top, wow and "
                   "flutter. Needs HIGH quality at least.";
        default:
            return "Modern: smooth and modern, odd-order harmonics. The all-rounder.";
    }
}

juce::String flavourDescription (int character, int flavour)
{
    // Three flavours read the same for every character and return here. Broken, and any index
    // outside the list, falls through to the switch on the character, where Modern and Polynomial
    // share the default text.
    switch (flavour)
    {
        case subtle:
            return "Subtle: more headroom, a lighter touch.";
        case warm:
            return "Warm: the classic voicing.";
        case hot:
            return "Hot: saturates sooner and harder.";
        default:
            break;
    }
    switch (character)
    {
        case tube:
            return "Broken: a starved tube -- blocking, pumping, dark. Needs HIGH quality at "
                   "least.";
        case transistor:
            return "Broken: dying battery -- sputters and gates on quiet parts. Needs HIGH quality "
                   "at least.";
        case tape:
            return "Broken: chewed tape -- heavy wobble and dropouts. Needs HIGH quality at least.";
        default:
            return "Broken: a harsh, metallic overload. Needs HIGH quality at least.";
    }
}

juce::String qualityLabel (int index)
{
    static const char* const labels[] = {"STANDARD", "HIGH", "PREMIUM"};
    // An index out of range takes the nearest label: -1 gives STANDARD and 7 gives PREMIUM.
    return labels[std::clamp (index, 0, 2)];
}

juce::String qualityMenuText (int index)
{
    // Clamped here as well as in qualityLabel, because the shift below needs it too: 2 << 0, 1, 2
    // gives 2, 4, 8, and a negative shift would be undefined.
    index = std::clamp (index, 0, 2);
    return qualityLabel (index) + " (" + juce::String (2 << index) + times +
           (index == 2 ? " HQ)" : ")");
}

//==============================================================================
QualityRule qualityRule (int character, int flavour, int oversample)
{
    QualityRule r;
    oversample = std::clamp (oversample, 0, 2);
    // Either reason alone raises the minimum to 4. Tape with Warm and oversample 0 gives
    // minimumIndex 1, shownIndex 1 and effectiveFactor max (2, 4) = 4; Modern with Warm keeps 0, 0
    // and 2.
    r.minimumFactor = (flavour == broken || character == transistor || character == tape) ? 4 : 2;
    r.minimumIndex = r.minimumFactor == 4 ? 1 : 0;
    r.shownIndex = std::max (oversample, r.minimumIndex);
    r.effectiveFactor = std::max (2 << oversample, r.minimumFactor);
    // Broken takes precedence as the reason named, even for Tape or Transistor, which would need
    // the minimum anyway. The clamp keeps the name lookup within the list.
    r.name = flavour == broken ? flavourNames()[broken]
                               : characterNames()[std::clamp (character, 0, numCharacters - 1)];
    return r;
}

juce::String runsAtLine (const QualityRule& rule, int oversample, int latencySamples,
                         double sampleRate)
{
    // The fallback keeps the division valid before a rate is known. 240 samples at 48000 Hz read
    // "5.0 ms".
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto latency = formatNumber (latencySamples * 1000.0 / rate, 1, false) + " ms";
    const int chosen = 2 << std::clamp (oversample, 0, 2);
    // The minimum is mentioned just when it overrides the choice: Tape at STANDARD has chosen 2
    // below 4, but at HIGH 4 equals 4 and a single space is used.
    const auto middle = chosen < rule.effectiveFactor ? " (" + rule.name + " minimum) " : " ";
    return "Runs at " + juce::String (rule.effectiveFactor) + times + middle + middleDot + " " +
           latency + " latency";
}

juce::String qualityTooltip (const QualityRule& rule, const juce::String& runsAt)
{
    // With a minimum factor of 2 no menu choice is ruled out, so the sentence is left empty.
    const auto need = rule.minimumFactor == 2
                          ? juce::String()
                          : " " + rule.name +
                                " needs HIGH at least; the choices below it are "
                                "grayed.";
    return "Quality: how much oversampling. Higher keeps the top end cleaner and uses more CPU.\n"
           "STANDARD runs at 2" +
           times + ", HIGH at 4" + times + ", PREMIUM at 8" + times + " with HQ filters." + need +
           "\n" + runsAt;
}

} // namespace ovsat
