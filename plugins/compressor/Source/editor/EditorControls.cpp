/*
 * Keeps the editor's buttons, captions and pop-ups in step with the processor. The refresh and
 * sync methods read the processor's atomics and copy them to the controls without notification, so
 * showing a state never triggers the action behind it. They are made to run again and again from
 * timerCallback(), so the costlier updates happen only when something changed. Pop-ups go the
 * other way: showPopup() records which one is open, and layout and painting then ask
 * getOpenPopup().
 */
#include "editor/PluginEditor.h"

#include "editor/DrawingHelpers.h"
#include "presets/PresetNames.h"

#include <cmath>
#include <utility>

//==============================================================================
OrvaneCompressorEditor::Popup::Popup (OrvaneLookAndFeel& lf, juce::String titleText)
    : lookAndFeel (lf)
    , title (std::move (titleText))
{
}

void OrvaneCompressorEditor::Popup::paint (juce::Graphics& g)
{
    ovcui::drawCard (g, getLocalBounds().reduced (1).toFloat(), *ov::ui::activePalette, 12.0f);
    // The title has its full 14 px height in cards of at least 38 px; smaller cards shrink its box
    // down to zero, never to a negative size.
    ovcui::drawMonoText (g, title,
                         {16, 12, std::max (getWidth() - 32, 0),
                          std::max (std::min (getHeight() - 24, 14), 0)},
                         lookAndFeel.colour (6), 10.0f, juce::Justification::centredLeft);
}

//==============================================================================
void OrvaneCompressorEditor::showPopup (int type)
{
    // Set before anything else, because getOpenPopup(), and through it the shadow in
    // paintBackdrop(), goes by this value. A type that matches none of the three hides them all.
    openPopup = type;
    detectorPopup.setVisible (type == detectorPopupType);
    ioTrimPopup.setVisible (type == ioPopupType);
    settingsPopup.setVisible (type == settingsPopupType);

    header.settingsButton.setToggleState (type == settingsPopupType, juce::dontSendNotification);
    header.refreshHalo();
    ioButton.setToggleState (type == ioPopupType, juce::dontSendNotification);

    if (auto* shown = getOpenPopup())
        shown->toFront (false);
    resized();
    repaint();
}

juce::Component* OrvaneCompressorEditor::getOpenPopup() const
{
    switch (openPopup)
    {
        case detectorPopupType: return const_cast<Popup*> (&detectorPopup);
        case ioPopupType: return const_cast<Popup*> (&ioTrimPopup);
        case settingsPopupType: return const_cast<Popup*> (&settingsPopup);
        default: return nullptr;
    }
}

void OrvaneCompressorEditor::refreshQualityButtons()
{
    const bool locked = processor.transportActive.load (std::memory_order_relaxed);
    const int quality = processor.quality.load (std::memory_order_relaxed);
    for (int i = 0; i < (int) qualityButtons.size(); ++i)
        qualityButtons[(size_t) i].setToggleState (quality == i, juce::dontSendNotification);
    renderUltraButton.setToggleState (processor.renderUltra.load (std::memory_order_relaxed),
                                      juce::dontSendNotification);

    for (juce::Button* b : {static_cast<juce::Button*> (&qualityButtons[0]),
                            static_cast<juce::Button*> (&qualityButtons[1]),
                            static_cast<juce::Button*> (&qualityButtons[2]),
                            static_cast<juce::Button*> (&renderUltraButton)})
    {
        b->setEnabled (!locked);
        b->setAlpha (locked ? 0.45f : 1.0f);
    }

    // The caption is painted by the editor itself from qualityLockedShown, so the flag is updated
    // first and the repaint follows only when the lock changes.
    if (locked != qualityLockedShown)
    {
        qualityLockedShown = locked;
        repaint (qualityCaption);
    }
}

void OrvaneCompressorEditor::syncLearnButton()
{
    // The processor's flag decides and the button follows, so a change made elsewhere shows up at
    // the next timer tick.
    const bool opto = processor.optoLearn.load (std::memory_order_relaxed);
    if (learnButton.getToggleState() != opto)
        learnButton.setToggleState (opto, juce::dontSendNotification);
    const juce::String text = learnButton.getToggleState() ? "LEARN: OPTO" : "LEARN: PEAK";
    if (learnButton.getButtonText() != text)
        learnButton.setButtonText (text);
}

void OrvaneCompressorEditor::learnClicked()
{
    // Stored before the sync, which reads the flag back and would otherwise undo the click.
    processor.optoLearn.store (learnButton.getToggleState());
    syncLearnButton();
    // Only user presets carry the learn method.
    std::string name;
    if (ovc::parseUserPresetId (processor.getCurrentPreset().first.toStdString(), name))
        presetEdited = true;
}

void OrvaneCompressorEditor::refreshAutoButtons()
{
    const bool learning = autoThresholdButton.getToggleState();
    const auto text = learning ? juce::String::fromUTF8 ("LEARNING\xe2\x80\xa6") : juce::String ("AUTO");
    if (autoThresholdButton.getButtonText() != text)
        autoThresholdButton.setButtonText (text);

    float alpha = 1.0f;
    if (learning)
    {
        ++learningPulse;
        // Swings between 0.6 and 1.0. At 0.35 radians a call, one full pulse takes about 18 calls;
        // the first gives 0.99, so the pulse starts without a jump.
        alpha = 0.6f + 0.4f * (0.5f + 0.5f * std::cos (0.35f * (float) learningPulse));
    }
    else
    {
        learningPulse = 0;
    }
    autoThresholdButton.setAlpha (alpha); // kept in 8 bits; repaints only when that changes

    // Character 0 keeps its release value and adds the engine's current factor to it: a scale of
    // 1.5 is shown as the value followed by " ×1.5".
    if (autoReleaseButton.getToggleState() && currentCharacter == 0)
    {
        // Never under the user's typing.
        if (!releaseKnob.valueBox.isBeingEdited() && releaseKnob.formatter)
        {
            const auto readout =
                releaseKnob.formatter (releaseKnob.dial.getValue()) +
                juce::String::fromUTF8 (" \xc3\x97") +
                juce::String ((double) processor.getEngine().getReleaseTimeScale(), 1);
            if (releaseKnob.valueBox.getText() != readout)
                releaseKnob.valueBox.setText (readout, juce::dontSendNotification);
        }
        releaseReadoutShown = true;
    }
    else if (std::exchange (releaseReadoutShown, false))
    {
        // Runs once after the factor was last shown, to bring back the plain text and the lock
        // state that fit the character.
        applyCharacterState();
    }
}

void OrvaneCompressorEditor::refreshNeonTooltip()
{
    juce::String tip = "Enable neon: the glow around lit controls and curves. Off removes only "
                       "the glow; everything else looks the same. Kept for you on this computer, "
                       "for every Orvane plug-in; never part of a preset or a session.";
    if (!prefs->lastSaveOk)
        tip << " NOT SAVED: the preference file could not be written, so this choice lasts only "
               "until the plug-in is closed.";
    neonToggle.setTooltip (tip);
}
