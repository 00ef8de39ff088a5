// The sidechain panel: KickPocket, the keys, their read-outs; and the help panel's system
// information.

#include "PluginEditor.h"

#include "EqPopups.h"

void OrvaneEQAudioProcessorEditor::buildSidechainPanel() {}

void OrvaneEQAudioProcessorEditor::layoutSidechainPopup()
{
    if (sidechainButton.getWidth() <= 0)
        return;
    const auto* kp = eqProcessor.parameters.getRawParameterValue (oveq::ids::kpEnabled);
    const bool on = kp != nullptr && kp->load() >= 0.5f;
    sidechainPanel->setBounds (std::min (getWidth() - 536, sidechainButton.getX()),
                               sidechainButton.getBottom() + 6, 520, on ? 478 : 194);
}

void OrvaneEQAudioProcessorEditor::refreshKeyChips() {}

void OrvaneEQAudioProcessorEditor::refreshKickPocketChips() {}

int OrvaneEQAudioProcessorEditor::matchingGuidedMode() const
{
    return -1;
}

void OrvaneEQAudioProcessorEditor::applyGuidedMode (int) {}

juce::String OrvaneEQAudioProcessorEditor::listeningText() const
{
    return {};
}

ov::help::SystemInfo OrvaneEQAudioProcessorEditor::makeSystemInfo() const
{
    return {juce::PluginHostType().getHostDescription(), eqProcessor.getSampleRate(),
            eqProcessor.getBlockSize()};
}
