#pragma once

// Value texts of the equaliser's editor. Negative numbers carry the minus sign U+2212.

#include <juce_core/juce_core.h>

namespace oveq
{

/** v rounded to `decimals` places (never -0), U+2212 before negatives, "+" before positives when
    `plus` is set. */
juce::String formatSigned (double v, int decimals, bool plus);

/** "12.5 kHz" from 9950 Hz up, "1.25 kHz" from 1000 Hz (or a float's rounding below it), else
    "440 Hz". */
juce::String formatFrequency (double hz);

/** "+3.0 dB", "−6.0 dB", "0.0 dB". */
juce::String formatGainDb (double db);

/** Two decimals: "0.71". */
juce::String formatQ (double q);

/** "4.5 ms" below 10 ms, else "150 ms". */
juce::String formatTimeMs (double ms);

/** A threshold: no decimals, signed, " dB" ("−24 dB"). */
juce::String formatThresholdDb (double db);

/** The minus sign used in value texts. */
const juce::String& minusSign();

} // namespace oveq
