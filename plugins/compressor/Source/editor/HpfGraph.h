#pragma once

// What the level detector hears with its high-pass on: the first-order high-pass's magnitude
// from 10 Hz to 2 kHz, +3 to -24 dB. The audio itself is never filtered.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class OVHpfGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPoints = 161;

    OVHpfGraph (juce::AudioProcessorValueTreeState& parameters,
                std::function<double()> sampleRateSource);

    void paint (juce::Graphics&) override;

    /** The level in dB of H(z) = a (1 - z^-1) / (1 - a z^-1), a = exp(-2 pi fc / fs), at f;
        floored at -120 dB, so any non-finite magnitude lands on the floor too. */
    static double responseDb (double frequencyHz, double cutoffHz, double sampleRate);

    /** The rate the curve is computed at: the source's, limited to 8000..384000 Hz (48000
        without a source). */
    double effectiveSampleRate() const;

    /** Point i (0..160) of the curve, f = 10 x 200^(i / 160), in component coordinates. */
    juce::Point<float> curvePoint (int index) const;

    /** The plot's x of a frequency and y of a level. */
    float xOf (double frequencyHz) const;
    float yOf (double levelDb) const;

    juce::String titleText() const;

    std::function<double()> sampleRateSource;
    bool filterOn = false;
    double cutoffHz = 80.0;

private:
    std::unique_ptr<juce::ParameterAttachment> onAttachment, frequencyAttachment;
};
