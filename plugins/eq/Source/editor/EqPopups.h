#pragma once

// The two cards the editor lays over its face: the band editor and the titled sidechain panel.

#include "PluginEditor.h"

class OrvaneEQAudioProcessorEditor::BandPopup : public juce::Component
{
public:
    explicit BandPopup (OrvaneEQAudioProcessorEditor& owner);
    void paint (juce::Graphics&) override;

    /** "P OF M": the band's place among the bands in use (0 when it is not one of them). */
    static juce::String positionText (int band, const std::vector<int>& inUse);

    OrvaneEQAudioProcessorEditor& editor;
};

class OrvaneEQAudioProcessorEditor::PlainPopup : public juce::Component
{
public:
    PlainPopup (oveq::EqLookAndFeel& lf, juce::String titleText, juce::String subtitleText);
    void paint (juce::Graphics&) override;

    oveq::EqLookAndFeel& lookAndFeel;
    juce::String title, subtitle;
};
