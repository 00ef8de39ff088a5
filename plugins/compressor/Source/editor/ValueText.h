#pragma once

// The texts the compressor's value boxes show, and what a typed value means.

#include <juce_core/juce_core.h>

namespace ovc
{
/** The value box text of a parameter value: "-18.0 dB", "4.00 : 1", "0.50 ms", "80 ms",
    "120 Hz", "100 %"; other ids two decimals. Minus signs are U+2212, except in the colour. */
juce::String formatValue (const char* parameterId, double value);

/** One decimal and " dB", with a U+2212 minus. */
juce::String formatDecibels (double value);

/** A typed number: an optional sign and the digits and points after it (either minus sign),
    times 1000 when a "k" appears anywhere; false when there is no digit or the result is not
    finite. */
bool parseTypedValue (const juce::String& text, double& value);
} // namespace ovc
