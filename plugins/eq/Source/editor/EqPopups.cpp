#include "EqPopups.h"

OrvaneEQAudioProcessorEditor::BandPopup::BandPopup (OrvaneEQAudioProcessorEditor& owner)
    : editor (owner)
{
}

juce::String OrvaneEQAudioProcessorEditor::BandPopup::positionText (int band,
                                                                    const std::vector<int>& inUse)
{
    int position = 0;
    for (size_t i = 0; i < inUse.size(); ++i)
        if (inUse[i] == band)
            position = (int) i + 1;
    return juce::String (position) + " OF " + juce::String ((int) inUse.size());
}

void OrvaneEQAudioProcessorEditor::BandPopup::paint (juce::Graphics& g)
{
    const auto& lf = editor.eqLookAndFeel;
    drawPopupCard (g, getLocalBounds(), lf.panelColour, lf.outlineColour);
    glowLitChips (g, *this);
}

OrvaneEQAudioProcessorEditor::PlainPopup::PlainPopup (oveq::EqLookAndFeel& lf,
                                                      juce::String titleText,
                                                      juce::String subtitleText)
    : lookAndFeel (lf)
    , title (std::move (titleText))
    , subtitle (std::move (subtitleText))
{
}

void OrvaneEQAudioProcessorEditor::PlainPopup::paint (juce::Graphics& g)
{
    drawPopupCard (g, getLocalBounds(), lookAndFeel.panelColour, lookAndFeel.outlineColour);
    glowLitChips (g, *this);
}
