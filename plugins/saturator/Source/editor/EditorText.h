#pragma once

// The saturator editor's words: value texts, the character and flavour notes, the quality
// names, and the tooltips whose text depends on state.

#include <juce_core/juce_core.h>

namespace ovsat
{

/** x rounded to `decimals` (never -0), U+2212 before negatives, "+" before positives when
    explicitPlus is set. */
juce::String formatNumber (double value, int decimals, bool explicitPlus);

juce::String formatDrive (double dB);
juce::String formatDynamics (double amount);
/** "OFF" from 19999.5 Hz, kHz with one decimal from 1000 Hz, whole Hz below. */
juce::String formatHiCut (double hz);
juce::String formatMix (double percent);

/** "I/O *" when a trim is further than 0.05 dB from 0 (compared as the parameters' floats), else
    "I/O". */
juce::String ioButtonText (double inputTrimDb, double outputTrimDb);

/** The chip note of a character (0..4); Modern's for any other index. */
juce::String characterDescription (int character);
/** The chip note of a flavour; Broken's depends on the character. */
juce::String flavourDescription (int character, int flavour);

/** "STANDARD", "HIGH", "PREMIUM" for 0..2. */
juce::String qualityLabel (int index);
/** "STANDARD (2×)", "HIGH (4×)", "PREMIUM (8× HQ)". */
juce::String qualityMenuText (int index);

/** What the quality button shows and offers for a character, flavour and oversampling choice. */
struct QualityRule
{
    int minimumFactor = 2; // 4 where the character or flavour needs it
    int minimumIndex = 0;
    int shownIndex = 0;
    int effectiveFactor = 2;
    juce::String name; // "Broken", or the character's name
};

QualityRule qualityRule (int character, int flavour, int oversample);

/** "Runs at 4× (Tape minimum) · 5.3 ms latency"; a rate not above 0 counts as 48 kHz. */
juce::String runsAtLine (const QualityRule& rule, int oversample, int latencySamples,
                         double sampleRate);
/** The quality button's whole tooltip, ending with the runs-at line. */
juce::String qualityTooltip (const QualityRule& rule, const juce::String& runsAt);

} // namespace ovsat
