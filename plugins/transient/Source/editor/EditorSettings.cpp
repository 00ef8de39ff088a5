// The settings rows (DETECT HPF, ENABLE NEON), the footer's latency readout, the PAUSED notice's
// texts, and what the help panel shows and copies.

#include "editor/TransientEditor.h"

#include <ov_help/HelpDocuments.h>

#include <cmath>

namespace ovt
{

namespace
{
// The cutoffs DETECT HPF can set, by choice index; Custom (3) only shows what the host set.
constexpr float detectHpfSteps[] = {0.0f, 80.0f, 120.0f};
} // namespace

// The first three choices stand in the order of detectHpfSteps, and detectHpfIndexFor returns the
// same indices, so a change to one order must be made in all three places.
void TransientEditor::addSettingsRows()
{
    std::vector<ov::ui::CycleButton::Choice> choices = {
        {"Off", "Off: the detector listens to the whole signal.", true, {}, {}},
        {"80 Hz",
         "80 Hz: the detector hears less below 80 Hz (a gentle 12 dB per octave), so low rumble "
         "triggers less. The sound itself is not filtered.",
         true, {}, {}},
        {"120 Hz",
         "120 Hz: the detector hears less below 120 Hz (a gentle 12 dB per octave), so a "
         "bass-heavy source triggers on its click. The sound itself is not filtered.",
         true, {}, {}},
        {"Custom",
         "A value between the steps, set by the host or an older session. Pick Off, 80 Hz or "
         "120 Hz to replace it.",
         false, {}, {}},
    };
    detectHpfChoice = settingsPanel.addChoice ("DETECT HPF", std::move (choices),
                                               [this] (int index) { onDetectHpfChosen (index); });

    neonToggle = settingsPanel.addToggle ("ENABLE NEON", neonHoverText());
    neonToggle->onClick = [this] { onNeonToggled(); };
    // Gives the new button its state and its ON or OFF text, which addToggle was not passed.
    updateNeonToggle();
}

// The half-hertz tolerance lets a value that comes back slightly off from the 0..1 conversion
// still show as its step: 79.7 is 80 Hz, but 79.4 is Custom. Anything below 20 counts as Off, and
// 20 itself is Custom.
int TransientEditor::detectHpfIndexFor (float x) noexcept
{
    if (std::abs (x - 120.0f) < 0.5f)
        return 2;
    if (std::abs (x - 80.0f) < 0.5f)
        return 1;
    if (x < 20.0f)
        return 0;
    return 3;
}

void TransientEditor::onDetectHpfChosen (int index)
{
    // Custom has no entry in detectHpfSteps, so index 3 must not reach the lookup; it leaves the
    // parameter alone.
    if (index >= 0 && index < 3)
        if (auto* parameter = processor.parameters.getParameter (ids::detectHpf))
        {
            // One gesture per pick, also when the value does not change: the host and the
            // undo history see the user's action.
            parameter->beginChangeGesture();
            // The host's side of a parameter works in 0..1, so the cutoff in Hz is converted
            // first.
            parameter->setValueNotifyingHost (
                parameter->convertTo0to1 (detectHpfSteps[(std::size_t) index]));
            parameter->endChangeGesture();
        }
    // Runs on every path, so the row shows what the parameter holds and not merely what was
    // clicked; a pick that wrote nothing is undone on screen.
    syncDetectHpfChoice();
}

void TransientEditor::syncDetectHpfChoice()
{
    // The row does not exist until addSettingsRows has run.
    if (detectHpfChoice == nullptr)
        return;
    // The raw value is in Hz, not 0..1, so it can be compared with the steps directly.
    if (auto* value = processor.parameters.getRawParameterValue (ids::detectHpf))
        detectHpfChoice->setSelectedIndex (detectHpfIndexFor (value->load()));
}

//==============================================================================
juce::String TransientEditor::neonHoverText() const
{
    juce::String text =
        "Enable neon: the glow around lit controls and the graph. Off removes only the glow; "
        "everything else looks the same. Kept for you on this computer, for every Orvane "
        "plug-in; never part of a preset or a session.";
    // Read when the text is built, so a tooltip set earlier does not follow a later change of
    // lastSaveOk.
    if (!prefs->lastSaveOk)
        text << " NOT SAVED: the preference file could not be written, so this choice lasts only "
                "until the plug-in is closed.";
    return text;
}

void TransientEditor::onNeonToggled()
{
    const bool on = neonToggle->getToggleState();
    // The preference is written only when it differs from the button's state.
    if (on != prefs->neon)
        prefs->setNeon (on);
    // Comes after setNeon, so the text reflects lastSaveOk as it stands after the attempt to save.
    neonToggle->setTooltip (neonHoverText());
}

void TransientEditor::updateNeonToggle()
{
    if (neonToggle == nullptr)
        return;
    // Without dontSendNotification this update would count as a click and run onNeonToggled.
    neonToggle->setToggleState (prefs->neon, juce::dontSendNotification);
    neonToggle->setButtonText (prefs->neon ? "ON" : "OFF");
    neonToggle->setTooltip (neonHoverText());
}

//==============================================================================
void TransientEditor::updateLatencyLabel()
{
    const int latency = processor.getLatencySamples();
    // Before the host has set a rate it can be 0; 48 kHz then stands in to avoid dividing by zero.
    // As an example, 480 samples at 48 kHz read as 10.0 ms.
    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    const auto text = "LATENCY " + juce::String ((double) latency * 1000.0 / rate, 1) + " ms";
    if (latencyLabel.getText() != text)
        latencyLabel.setText (text, juce::dontSendNotification);
    const auto note = "Reported to the host: " + juce::String (latency) +
                      " samples, the same at every setting";
    // Checked apart from the text, because a new sample rate can change the milliseconds while the
    // sample count stays the same.
    if (latencyLabel.getTooltip() != note)
        latencyLabel.setTooltip (note);
}

void TransientEditor::setUpLabels()
{
    const auto muted = ov::ui::defaultPalette().entry (9);
    const auto right = juce::Justification::centredRight;

    latencyLabel.setTitle ("Latency");
    // styleLabel goes first, so the border and font set after it have the last word.
    ov::ui::styleLabel (latencyLabel, true, 10.0f, muted, right, false);
    latencyLabel.setBorderSize ({});
    latencyLabel.setFont (ov::ui::monoFont (10.0f));
    addAndMakeVisible (latencyLabel);

    pausedLabel.setText ("PAUSED", juce::dontSendNotification);
    pausedLabel.setTitle ("Paused");
    ov::ui::styleLabel (pausedLabel, true, 10.0f, muted, right, false);
    pausedLabel.setBorderSize ({});
    pausedLabel.setFont (ov::ui::monoFont (10.0f));
    pausedLabel.setTooltip ("The host is stopped, so SCROLL stands still. It runs again when the "
                            "host plays. TRIGGER still catches hits you play with the host "
                            "stopped.");
    // Added without being shown; updatePausedLabel decides when it appears.
    addChildComponent (pausedLabel);
}

//==============================================================================
void TransientEditor::setUpHelp()
{
    ov::help::HelpPanel::ProductInfo product;
    product.name = "Orvane Transient Shaper";
    product.tagline = "Shapes the attack and sustain of drums and other percussive sounds.";
    product.version = "1.0.0";
    product.build = "d4bb83a";
    product.plugin = true;
    product.asio = false;
    product.notices = ov::help::familyNotices();
    // Assigned only once every field is filled, since the panel's copy does not follow later
    // changes to the local one.
    helpPanel.product = product;
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("transient.md");
    helpPanel.refresh();
    // A callback and not a stored value, so the rate and block size are read when the panel asks,
    // not when the editor opens.
    helpPanel.systemInfoProvider = [this] { return systemInfo(); };
}

ov::help::SystemInfo TransientEditor::systemInfo() const
{
    ov::help::SystemInfo info;
    info.host = juce::String (juce::PluginHostType().getHostDescription());
    // Passed on as the processor reports it, without the 48 kHz fallback of the latency readout.
    info.sampleRate = processor.getSampleRate();
    info.blockSize = processor.getBlockSize();
    return info;
}

} // namespace ovt
