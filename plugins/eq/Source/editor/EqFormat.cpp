#include "EqFormat.h"

#include <ov_ui/Controls.h>

#include <cmath>

namespace oveq
{

const juce::String& minusSign()
{
    static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x2212);
    return sign;
}

juce::String formatSigned (double v, int decimals, bool plus)
{
    // The kit's formatter rounds, drops the sign of a zero and writes U+2212.
    return ov::ui::formatValue (v, {decimals, plus, ""});
}

juce::String formatFrequency (double hz)
{
    if (hz >= 9950.0)
        return formatSigned (hz / 1000.0, 1, false) + " kHz";
    // A frequency set to 1 kHz comes back from the parameter's float range a few millionths
    // below it; it still reads as 1 kHz, not as "1000 Hz".
    if (hz >= 1000.0 * (1.0 - 1e-5))
        return formatSigned (hz / 1000.0, 2, false) + " kHz";
    return formatSigned (std::round (hz), 0, false) + " Hz";
}

juce::String formatGainDb (double db)
{
    return formatSigned (db, 1, true) + " dB";
}

juce::String formatQ (double q)
{
    return formatSigned (q, 2, false);
}

juce::String formatTimeMs (double ms)
{
    if (ms < 10.0)
        return formatSigned (ms, 1, false) + " ms";
    return formatSigned (std::round (ms), 0, false) + " ms";
}

juce::String formatThresholdDb (double db)
{
    return formatSigned (db, 0, true) + " dB";
}

} // namespace oveq
