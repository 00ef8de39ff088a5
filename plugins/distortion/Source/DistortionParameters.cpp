/*
 * Builds the plug-in's parameter layout and converts between parameter values and the text shown
 * for them. createParameterLayout wires the formatting and parsing functions into the parameters
 * as callbacks, so they run whenever a value is displayed or typed, long after the layout is
 * built. Typed numbers for gain, quality and the dB levels all pass through parseLeadingNumber,
 * which also accepts the minus sign that signedDbText writes. A gain typed in dB depends on the
 * current mode, which is read through the shared DisplayState at the moment of parsing.
 */
#include "DistortionParameters.h"

#include "dsp/DistortionEngine.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <ov_params/SnappedParameters.h>
#include <sstream>

namespace ovx
{

namespace
{
// Every switch and choice of the layout is one of these two classes: they read back snapped.
using SwitchParameter = ov::params::SnappedBool;
using ChoiceParameter = ov::params::SnappedChoice;

// JUCE uses this hint to order Audio Unit parameters: one added in a later release needs a higher
// hint, while existing ones must keep theirs.
constexpr int versionHint = 1;

const juce::String& minusSign()
{
    static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x2212);
    return sign;
}

/** (lo, hi) of a mode's drive range; a mode out of 0 ... 3 is clamped. */
std::pair<double, double> driveRange (int mode)
{
    const int m = std::clamp (mode, 0, 3);
    return {driveDbForGain (m, 0.0), driveDbForGain (m, 1.0)};
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

// Text without a number yields 0 rather than a clamped value, so the range must contain 0, as both
// ranges used below do. With -24 ... 12, "30 dB" gives 12.
std::function<float (const juce::String&)> clampedNumber (float lo, float hi)
{
    return [lo, hi] (const juce::String& text)
    {
        double v = 0.0;
        return parseLeadingNumber (text, v) ? (float) std::clamp (v, (double) lo, (double) hi)
                                            : 0.0f;
    };
}

std::unique_ptr<SwitchParameter> makeSwitch (const char* id, const juce::String& name,
                                             bool defaultValue)
{
    return std::make_unique<SwitchParameter> (juce::ParameterID{id, versionHint}, name,
                                              defaultValue);
}

std::unique_ptr<ChoiceParameter>
makeChoice (const char* id, const juce::String& name, const juce::StringArray& choices,
            int defaultIndex, const juce::AudioParameterChoiceAttributes& attributes = {})
{
    return std::make_unique<ChoiceParameter> (juce::ParameterID{id, versionHint}, name, choices,
                                              defaultIndex, attributes);
}
} // namespace

//==============================================================================
bool parseLeadingNumber (const juce::String& text, double& value)
{
    // The true minus sign and the en dash both become an ASCII hyphen, the only minus the scan and
    // getDoubleValue work with here.
    const auto t = text.trim()
                       .replaceCharacter ((juce::juce_wchar) 0x2212, '-')
                       .replaceCharacter ((juce::juce_wchar) 0x2013, '-');
    if (t.isEmpty())
        return false;

    // One leading sign at most is skipped; a second one ends the scan before a digit is seen, so
    // "+-3" is rejected.
    int end = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool digits = false;
    // The scan stops at the first character that is neither digit nor point: "12.5 dB" yields
    // 12.5, "3,5" yields 3 and "1e3" yields 1.
    for (; end < t.length(); ++end)
    {
        const auto c = t[end];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != '.')
            break;
    }
    // Without this a lone "-" or "." would be read as 0.
    if (!digits)
        return false;

    // A very long run of digits can overflow to infinity. On every failure the caller's value
    // stays untouched.
    const double v = t.substring (0, end).getDoubleValue();
    if (!std::isfinite (v))
        return false;
    value = v;
    return true;
}

// Inverts the drive range as a straight line between its two ends. For a range of 10 to 50 dB, 20
// dB would give (20 - 10) * 100 / 40 = 25 %; levels outside the range land on 0 or 100.
float gainPercentForDb (int mode, float dB)
{
    const auto [lo, hi] = driveRange (std::max (mode, 0));
    return (float) std::clamp (((double) dB - lo) * 100.0 / (hi - lo), 0.0, 100.0);
}

// Halves round to the even neighbour in the default rounding mode, so 12.5 shows "12 %". The
// parameter itself is continuous, so reading this text back loses the fraction.
juce::String gainText (float percent)
{
    return juce::String ((int) std::nearbyint (std::clamp (percent, 0.0f, 100.0f))) + " %";
}

float parseGainText (const juce::String& text, const DisplayState& displayState)
{
    // The pointer is null until the processor has finished constructing; text parsed before then
    // is taken as mode 0.
    const auto* modeValue = displayState.mode;
    const int mode =
        modeValue == nullptr ? 0 : std::clamp ((int) std::lround (modeValue->load()), 0, 3);
    double v = 0.0;
    if (!parseLeadingNumber (text, v))
        return defaultGainPercent;
    // The unit decides the meaning: "dB" anywhere in the text, in either case, selects the drive
    // level, while "50" and "50 %" both mean percent.
    if (text.containsIgnoreCase ("dB"))
        return gainPercentForDb (mode, (float) v);
    return (float) std::clamp (v, 0.0, 100.0);
}

juce::String signedDbText (float dB)
{
    // Rounding to tenths comes before the sign is chosen, so -0.04 becomes zero and shows "0.0 dB"
    // without a sign, while -3.26 shows 3.3 after the minus.
    const double a = std::round (10.0 * (double) dB) / 10.0;
    if (a == 0.0)
        return "0.0 dB";
    return (a > 0.0 ? juce::String ("+") : minusSign()) + oneDecimal (std::abs (a)) + " dB";
}

juce::String qualityName (int index)
{
    return qualityNames[(size_t) std::clamp (index, 0, 2)];
}

// Names match by prefix in any case, and "preview" selects index 0. A leading number counts only
// if it is exactly 0, 1 or 2; everything else, such as "1.5" or empty text, gives 2, the layout's
// default.
int parseQuality (const juce::String& text)
{
    const auto t = text.trim().toUpperCase();
    if (t.startsWith ("STANDARD"))
        return 0;
    if (t.startsWith ("HIGH"))
        return 1;
    if (t.startsWith ("ULTRA"))
        return 2;
    if (t.startsWith ("PREVIEW"))
        return 0;
    double v = 0.0;
    if (parseLeadingNumber (t, v) && (v == 0.0 || v == 1.0 || v == 2.0))
        return (int) v;
    return 2;
}

juce::String kHzText (double rateHz)
{
    const double v = rateHz / 1000.0;
    // Rates within 50 Hz of a whole kHz keep their digits: 48000 gives "48 kHz" and 47999 gives
    // "47.999 kHz". Others get one decimal, as 44100 gives "44.1 kHz".
    if (std::abs (v - std::round (v)) <= 0.05)
    {
        // The shortest general form, up to six significant digits, whatever the C locale says.
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << std::setprecision (6) << v;
        return juce::String (out.str()) + " kHz";
    }
    return oneDecimal (v) + " kHz";
}

juce::String gainRangeText (int mode)
{
    const auto [lo, hi] = driveRange (mode);
    // The casts drop any fraction, so the text is exact only for ranges that end on whole dB.
    return juce::String ((int) lo) + " to " + juce::String ((int) hi) + " dB";
}

juce::String driveDbText (float percent, int mode)
{
    return oneDecimal (driveDbForGain (std::clamp (mode, 0, 3), (double) percent * 0.01)) + " dB";
}

juce::String hoverText (const juce::String& title, const juce::String& body,
                        const juce::String& detail)
{
    return title + "\n" + body + "\n" + detail;
}

//==============================================================================
std::unique_ptr<juce::AudioParameterFloat>
makeFloatParameter (const char* id, const juce::String& name, juce::NormalisableRange<float> range,
                    float defaultValue, std::function<juce::String (float, int)> valueToText,
                    std::function<float (const juce::String&)> textToValue)
{
    // An empty function leaves JUCE's own conversion in place; Tone, Low Cut and Mix rely on that
    // for parsing.
    auto attributes = juce::AudioParameterFloatAttributes();
    if (valueToText)
        attributes = attributes.withStringFromValueFunction (std::move (valueToText));
    if (textToValue)
        attributes = attributes.withValueFromStringFunction (std::move (textToValue));
    return std::make_unique<ov::params::Float> (juce::ParameterID{id, versionHint}, name, range,
                                                defaultValue, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout (std::shared_ptr<DisplayState> displayState)
{
    const auto percentText = [] (float v, int) { return oneDecimal (v) + " %"; };
    const auto hertzText = [] (float v, int)
    { return juce::String ((int) std::nearbyint (v)) + " Hz"; };
    const auto dBText = [] (float v, int) { return signedDbText (v); };
    const auto linear = [] (float lo, float hi, float interval)
    { return juce::NormalisableRange<float> (lo, hi, interval); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeChoice (ids::mode, "Mode",
                            {modeNames[0], modeNames[1], modeNames[2], modeNames[3]}, 0));
    // The interval of 0 leaves gain unsnapped. The callback shares ownership of the state, which
    // must not be null, and looks up the mode on each call because the mode's raw value does not
    // exist yet while the layout is being built.
    layout.add (makeFloatParameter (
        ids::gain, "Gain", linear (0.0f, 100.0f, 0.0f), defaultGainPercent,
        [] (float v, int) { return gainText (v); },
        [state = std::move (displayState)] (const juce::String& text)
        { return parseGainText (text, *state); }));
    layout.add (makeFloatParameter (ids::tone, "Tone", linear (0.0f, 100.0f, 0.01f), 50.0f,
                                    percentText, {}));
    layout.add (makeFloatParameter (ids::lowCut, "Low Cut", linear (80.0f, 200.0f, 1.0f), 80.0f,
                                    hertzText, {}));
    layout.add (makeFloatParameter (ids::mix, "Mix", linear (0.0f, 100.0f, 0.01f), 100.0f,
                                    percentText, {}));
    layout.add (makeFloatParameter (ids::level, "Level", linear (-24.0f, 12.0f, 0.1f), 0.0f, dBText,
                                    clampedNumber (-24.0f, 12.0f)));
    layout.add (makeChoice (
        ids::quality, "Quality", {"Standard", "High", "Ultra"}, 2,
        juce::AudioParameterChoiceAttributes()
            .withStringFromValueFunction ([] (int index, int) { return qualityName (index); })
            .withValueFromStringFunction ([] (const juce::String& text)
                                          { return parseQuality (text); })));
    layout.add (makeSwitch (ids::bypass, "Bypass", false));
    layout.add (makeFloatParameter (ids::inputGain, "Input Gain", linear (-24.0f, 24.0f, 0.1f),
                                    0.0f, dBText, clampedNumber (-24.0f, 24.0f)));
    layout.add (makeFloatParameter (ids::outputGain, "Output Gain", linear (-24.0f, 24.0f, 0.1f),
                                    0.0f, dBText, clampedNumber (-24.0f, 24.0f)));
    return layout;
}

} // namespace ovx
