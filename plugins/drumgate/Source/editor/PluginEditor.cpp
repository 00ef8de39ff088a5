/*
 * Builds the drum gate's window, ties its controls to the processor's parameters and, 30 times a
 * second, carries the processor's peaks, gate state and learn status to the displays. Edits go the
 * other way through the parameter attachments, while Auto Learn is started and cancelled by direct
 * calls on the processor. The tick keeps litHash, gateLit and pillBypassed from the tick before
 * and repaints the window or the state pill when they change. The constructor's order counts:
 * controls and attachments come first, then the palette, the label styles that read it, the size
 * and the first tick.
 */
#include "editor/PluginEditor.h"

#include <ov_help/BindHelpPanel.h>
#include <ov_help/HelpDocuments.h>
#include <ov_help/HelpTheme.h>
#include <ov_ui/Rendering.h>
#include <ov_ui/Sight.h>

#include <cmath>

namespace
{
using ov::ui::KnobWithValue;

// juce::String's plain char constructor expects ASCII, so text with other characters has to be
// decoded as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// U+2212 U+221E " dB"
const juce::String minusInfinityDb = utf8 ("\xe2\x88\x92\xe2\x88\x9e dB");

// The lambda keeps the unit as a bare pointer, so the text must outlive the knob that holds the
// formatter; string literals do.
std::function<juce::String (double)> formatterOf (int decimals, const char* unit)
{
    return [decimals, unit] (double v) { return ov::ui::formatValue (v, {decimals, false, unit}); };
}

const char* const learnIdleTip =
    "Auto Learn\nStart the track playing, then press: it listens to the next 5 seconds and sets "
    "the gate for your track.\nSets Threshold, Hold and Release only; Attack, Hysteresis and Range "
    "stay as you set them. Audio from before the press is not used.";
const char* const learnListeningTip =
    "Cancel Auto Learn\nIt is listening to your track now. Press again to stop; nothing changes "
    "if you cancel.\nA 5 s window; Threshold, Hold and Release are set when it finishes.";
} // namespace

//==============================================================================
bool SpaceToggleButton::keyPressed (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    // Space counts only without Shift, Ctrl or Alt and while the button is enabled. Other keys
    // keep the behaviour of juce::Button, which clicks on Return.
    if (isEnabled() && key.getKeyCode() == juce::KeyPress::spaceKey && !m.isShiftDown() &&
        !m.isCtrlDown() && !m.isAltDown())
    {
        // triggerClick posts the click, so the toggle state changes after this method has
        // returned. Returning true stops the key from going on to the parent components.
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (key);
}

//==============================================================================
OrvaneDrumGateAudioProcessorEditor::OrvaneDrumGateAudioProcessorEditor (
    OrvaneDrumGateAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , hoverNotes (this, 600)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , settingsPanel (lookAndFeel, "SETTINGS")
    , presetHeader (*p.presetManager, lookAndFeel)
    , detectorPanel (p)
    , thresholdKnob ("Threshold", formatterOf (1, "dB"), 116)
    , hysteresisKnob ("Hysteresis", formatterOf (1, "dB"), 62)
    , attackKnob ("Attack", formatterOf (2, "ms"), 54)
    , holdKnob ("Hold", formatterOf (1, "ms"), 54)
    , releaseKnob ("Release", formatterOf (1, "ms"), 54)
    , rangeKnob ("Range", formatterOf (1, "dB"), 54)
    , levelMeter (lookAndFeel)
    , ioPopup (lookAndFeel, {"I/O"})
{
    auto& tree = processor.parameters;

    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    autoLearnButton.getProperties().set ("dg.style", "learn");
    autoLearnButton.setTooltip (learnIdleTip);
    autoLearnButton.onClick = [this]
    {
        // The branch asks the processor and not the button: the button's toggle state is only a
        // display that timerCallback writes from learnStatus.
        if (processor.learnStatus == ovdg::LearnStatus::Listening)
            processor.cancelAutoLearn();
        else
            processor.startAutoLearn();
        // The button and the line answer the click itself, not the next tick.
        timerCallback();
    };

    // Setting the inset does not change the header's size, so resized() is called by hand to lay
    // it out again.
    header.leftInset = 326;
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetHeader);
    ov::ui::bindSettingsPanel (header, settingsPanel, header.settingsButton);
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);

    // The layout always has these ids.
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        *tree.getParameter (ovdg::ids::bypass), header.bypassButton);
    header.bypassButton.setTooltip ("Bypass (host-linked): the audio passes untouched.");

    addAndMakeVisible (header);
    addAndMakeVisible (autoLearnButton);

    neonToggle = settingsPanel.addToggle ("ENABLE NEON", neonTooltip());
    neonToggle->onClick = [this]
    {
        // setNeon comes first because neonTooltip() reads lastSaveOk, and the tooltip should tell
        // how this change went.
        prefs->setNeon (neonToggle->getToggleState());
        neonToggle->setTooltip (neonTooltip());
    };

    ov::help::HelpPanel::ProductInfo product;
    product.name = "Orvane DrumGate";
    product.tagline = "A drum gate that learns its settings from your track.";
    product.version = "1.0.0";
    product.build = "6719eed";
    product.plugin = true;
    product.asio = false;
    product.notices = ov::help::familyNotices();
    helpPanel.product = product;
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("drumgate.md");
    helpPanel.refresh();
    // Asked for on demand, since the host can change the sample rate and block size while the
    // window is open.
    helpPanel.systemInfoProvider = [this]
    {
        ov::help::SystemInfo info;
        info.host = juce::String (juce::PluginHostType().getHostDescription());
        info.sampleRate = processor.getSampleRate();
        info.blockSize = processor.getBlockSize();
        return info;
    };

    // The displays paint what lies beneath them, so their repaints leave the editor's paint alone.
    const ov::ui::Backdrop behind{[this] (juce::Graphics& g) { drawBackdrop (g); },
                                  [this] { return litChipHash(); }};
    // An opaque component promises to fill all its pixels, and JUCE then skips the parent's paint
    // under it. The backdrop is therefore handed over before setOpaque, for this panel and for the
    // meter below.
    detectorPanel.behind = behind;
    detectorPanel.setOpaque (true);
    levelMeter.behind = behind;
    levelMeter.setOpaque (true);
    addAndMakeVisible (detectorPanel);

    attachKnob (thresholdKnob, ovdg::ids::threshold);
    attachKnob (hysteresisKnob, ovdg::ids::hysteresis);
    attachKnob (attackKnob, ovdg::ids::attack);
    attachKnob (holdKnob, ovdg::ids::hold);
    attachKnob (releaseKnob, ovdg::ids::release);
    attachKnob (rangeKnob, ovdg::ids::range);

    // Replaces the formatter given in the constructor. With FULL MUTE on, the text is minus
    // infinity whatever v is; the slider keeps its own value, so the number comes back when the
    // chip goes off.
    rangeKnob.formatter = [this] (double v)
    {
        return fullMuteButton.getToggleState() ? minusInfinityDb
                                               : ov::ui::formatValue (v, {1, false, "dB"});
    };
    rangeKnob.updateValueText();

    const struct
    {
        KnobWithValue* knob;
        const char* tip;
    } tips[] = {
        {&thresholdKnob, "The level a hit must reach to open the gate, in dB"},
        {&hysteresisKnob, "How far under Threshold the signal must fall before the gate closes, "
                          "in dB; keeps the gate from chattering on a hit's tail"},
        {&attackKnob, "How fast the gate opens once a hit passes Threshold, in ms"},
        {&holdKnob, "How long the gate stays fully open after a hit before it starts to close, "
                    "in ms"},
        {&releaseKnob, "How fast the gate closes after Hold, in ms"},
        {&rangeKnob, "How far a closed gate turns the signal down, in dB; the chip beside it "
                     "makes a closed gate silent"},
    };
    for (const auto& t : tips)
    {
        t.knob->slider.setTooltip (t.tip);
        t.knob->valueLabel.setTooltip ("Click to type a value; double-click the knob to reset it");
    }

    fullMuteButton.setButtonText ("FULL MUTE");
    fullMuteButton.getProperties().set ("dg.style", "chip");
    fullMuteButton.setTitle ("Full mute");
    fullMuteButton.setWantsKeyboardFocus (true);
    fullMuteButton.setTooltip (
        "Full Mute\nOn: a closed gate is completely silent. Off: it only turns the signal down "
        "by Range.\nOn sets a closed gate to " +
        minusInfinityDb + " and Range reads " + minusInfinityDb +
        "; off goes back to the Range value.");
    fullMuteButton.onClick = [this]
    {
        // A refresh while the user is typing would overwrite the half-typed value; the timer makes
        // the same test.
        if (!rangeKnob.valueLabel.isBeingEdited())
            rangeKnob.updateValueText();
    };
    addAndMakeVisible (fullMuteButton);
    fullMuteAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        *tree.getParameter (ovdg::ids::rangeInf), fullMuteButton);
    // The attachment has now put the parameter's value into the chip, so the formatter can choose
    // between the number and minus infinity.
    rangeKnob.updateValueText();

    levelMeter.setTitle ("Input and output level");
    addAndMakeVisible (levelMeter);

    ioButton.getProperties().set ("dg.style", "chip");
    ioButton.getProperties().set ("dg.icon", true);
    ioButton.setTitle ("I/O gain");
    ioButton.onClick = [this] { setPopupOpen (!ioPopup.isVisible()); };
    addAndMakeVisible (ioButton);

    // Does the same tidying as setPopupOpen (false) for a popup that closes itself: the button
    // goes dark and the area with the shadow is painted again.
    ioPopup.onClose = [this]
    {
        ioButton.setToggleState (false, juce::dontSendNotification);
        repaint (ioPopup.getBounds().expanded (30));
    };
    addChildComponent (ioPopup);

    ioBound = ioPopup.attachRow (0, tree, ovdg::ids::ioGainDb);
    auto& ioRow = *ioPopup.rows[0];
    // A slider has a single onValueChange, so assigning one drops the handler already there. The
    // old one is captured first and still runs, before the button text is updated.
    ioRow.slider.onValueChange = [this, previous = ioRow.slider.onValueChange]
    {
        if (previous)
            previous();
        updateIoButtonText();
    };
    ioRow.slider.setTooltip (
        "Output gain trim, in dB, applied after the gate (double-click: 0 dB). "
        "The detector does not hear it, so it does not change what Threshold "
        "catches");
    ioButton.setTooltip ("Output gain trim, -24 to +24 dB, after the gate. Click to open");
    ioRow.valueLabel.setTooltip ("Type a gain in dB");
    updateIoButtonText();

    addChildComponent (settingsPanel);
    addChildComponent (helpPanel);
    addChildComponent (presetHeader.dialog);

    // Gives a tooltip to the popup's direct child buttons that have none. It runs after the row is
    // attached, and a button that already has a tooltip keeps it.
    for (auto* child : ioPopup.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getTooltip().isEmpty())
                button->setTooltip ("Close");

    // Needs neonToggle to exist, so that the toggle shows the stored preference from the start.
    applyAppearance();
    prefs->addListener (this);
    // The preferences are shared, so another editor may have started this timer already; starting
    // it again would restart its countdown.
    if (!prefs->isTimerRunning())
        prefs->startTimer (1000);
    applyLabelStyles();

    // Setting the size calls resized(), so it waits until the children are in place.
    setSize (940, 620);

    // The first tick shows a learn or a loud passage that ran while the window was closed.
    timerCallback();
    startTimerHz (30);
}

OrvaneDrumGateAudioProcessorEditor::~OrvaneDrumGateAudioProcessorEditor()
{
    // The timer and the shared preferences could otherwise call into an editor that is being
    // destroyed; prefs can outlive this window.
    stopTimer();
    prefs->removeListener (this);
    for (auto* knob :
         {&thresholdKnob, &hysteresisKnob, &attackKnob, &holdKnob, &releaseKnob, &rangeKnob})
        knob->attachment.reset();
    fullMuteAttachment.reset();
    bypassAttachment.reset();
    // lookAndFeel is a member and is gone before the Component base class is destroyed, so the
    // editor must let go of it here.
    setLookAndFeel (nullptr);
}

void OrvaneDrumGateAudioProcessorEditor::attachKnob (KnobWithValue& knob, const char* parameterId)
{
    // JUCE measures these angles clockwise from the top: 1.25 pi is 225 degrees, at the lower
    // left, and 2.75 pi is 495, which is 135 at the lower right. The sweep is 270 degrees, and a
    // drag stops at the ends.
    knob.slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                                     juce::MathConstants<float>::pi * 2.75f, true);
    knob.slider.setScrollWheelEnabled (true);
    knob.nameLabel.setInterceptsMouseClicks (false, false);

    // Dropped first because the assignment below builds the new attachment before it destroys the
    // old one, and both would then be tied to the slider for a moment.
    knob.attachment.reset();
    if (auto* parameter = processor.parameters.getParameter (parameterId))
    {
        knob.attachment =
            std::make_unique<juce::SliderParameterAttachment> (*parameter, knob.slider);
        knob.updateValueText();
        // getDefaultValue() is normalised to 0..1 while the slider works in dB or ms, hence the
        // conversion. The modifier makes a single Alt-click reset the knob as well.
        knob.slider.setDoubleClickReturnValue (
            true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
            juce::ModifierKeys::altModifier);
    }
    addAndMakeVisible (knob);
}

juce::String OrvaneDrumGateAudioProcessorEditor::neonTooltip() const
{
    return prefs->lastSaveOk ? "The glow around lit controls, in every Orvane plug-in. Off removes "
                               "only the glow"
                             : "The glow around lit controls. This choice could not be saved: it "
                               "lasts until the plug-in is closed";
}

//==============================================================================
void OrvaneDrumGateAudioProcessorEditor::timerCallback()
{
    // Leaving here skips the exchanges below too, so the processor's peaks and gate flag are not
    // cleared by a tick that shows nothing.
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    // Lit chips: their glows are the editor's paint, so a change repaints the whole editor.
    const auto hash = litChipHash();
    if (hash != litHash)
    {
        litHash = hash;
        repaint();
    }

    // exchange reads and clears in one step. With a separate load and store, a peak written
    // between the two would be wiped without being shown.
    const float inPeak = processor.inputPeak.exchange (0.0f);
    const float outPeak = processor.outputPeak.exchange (0.0f);
    const float detectorPeak = processor.detectorPeak.exchange (0.0f);
    const bool active = processor.gateActive.exchange (false);

    levelMeter.setLevels (inPeak, outPeak);
    detectorPanel.push (detectorPeak, active);
    detectorPanel.followThresholds();

    const bool bypassed = header.bypassButton.getToggleState();
    const bool lit = active && !bypassed;
    // Both states are compared because bypassing a closed gate leaves lit false although the
    // pill's text changes. A gate that stays open from tick to tick causes no repaint.
    if (lit != gateLit || bypassed != pillBypassed)
    {
        gateLit = lit;
        pillBypassed = bypassed;
        repaint (statePill.expanded (20));
    }

    // One copy of the status serves the button, its tooltip and the status row, so they agree
    // within a tick.
    const auto status = processor.learnStatus;
    const bool listening = status == ovdg::LearnStatus::Listening;
    autoLearnButton.setButtonText (listening ? "Cancel" : "Auto Learn");
    // With a notification this would run onClick, which starts or cancels a learn and calls this
    // method again.
    autoLearnButton.setToggleState (listening, juce::dontSendNotification);
    autoLearnButton.setTooltip (listening ? learnListeningTip : learnIdleTip);
    learnText = ovdg::learnStatusText ((int) status, processor.learnProgress.load(),
                                       processor.lastLearnResult);
    detectorPanel.setStatus (learnText);

    // Range follows FULL MUTE however it was switched (chip, automation, preset).
    if (!rangeKnob.valueLabel.isBeingEdited())
        rangeKnob.updateValueText();
}

std::uint64_t OrvaneDrumGateAudioProcessorEditor::litChipHash() const
{
    // The popup gives the starting value, and each lit chip is mixed in by its position, in child
    // order. A lit chip at (10, 20) adds 10 * 4099 + 1 + 20 = 41011; with the popup open the hash
    // is 31 + 41011 = 41042. The 1 keeps a chip at (0, 0) from counting as nothing.
    std::uint64_t hash = ioPopup.isVisible() ? 1u : 0u;
    for (auto* child : getChildren())
        if (isLitChip (*child))
            hash = hash * 31u +
                   (std::uint64_t) ((std::int64_t) child->getX() * 4099 + 1 + child->getY());
    return hash;
}

bool OrvaneDrumGateAudioProcessorEditor::isLitChip (const juce::Component& c)
{
    auto* button = dynamic_cast<const juce::Button*> (&c);
    // The style test leaves out Auto Learn, which is toggled on while it listens but carries the
    // style "learn".
    return button != nullptr && button->isVisible() && button->isEnabled() &&
           button->getToggleState() && button->getProperties()["dg.style"].toString() == "chip";
}

juce::String OrvaneDrumGateAudioProcessorEditor::statePillText() const
{
    // Bypass wins over the gate state. Both fields are the ones timerCallback stores when it asks
    // for the pill's repaint, so text and repaint stay in step.
    if (pillBypassed)
        return "BYPASSED";
    return "GATE " + juce::String::charToString ((juce::juce_wchar) 0xb7) +
           (gateLit ? " OPEN" : " CLOSED");
}

//==============================================================================
void OrvaneDrumGateAudioProcessorEditor::setPopupOpen (bool open)
{
    if (open)
    {
        // Set before the popup is shown, so that it knows the button by the time it can be closed.
        ioPopup.returnFocus = &ioButton;
        ioPopup.setVisible (true);
        ioPopup.toFront (true); // takes the focus only once on screen
    }
    else if (ioPopup.isVisible())
    {
        ioPopup.setVisible (false);
    }
    ioButton.setToggleState (open, juce::dontSendNotification);
    repaint (ioPopup.getBounds().expanded (30)); // the popup's shadow
}

void OrvaneDrumGateAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (!ioPopup.isVisible())
        return;
    // The event is converted to the editor's coordinates, the ones the popup's bounds are in, so
    // the test also holds for an event that began in another component.
    if (!ioPopup.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        setPopupOpen (false);
}

bool OrvaneDrumGateAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape is taken only while the popup is open; otherwise false lets the key travel on to the
    // parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || !ioPopup.isVisible())
        return false;
    ioPopup.setVisible (false);
    ioButton.setToggleState (false, juce::dontSendNotification);
    repaint (ioPopup.getBounds().expanded (30));
    return true;
}

void OrvaneDrumGateAudioProcessorEditor::updateIoButtonText()
{
    // Cuts and boosts both count, and a trim within 0.05 dB of zero reads as none: 0.04 gives
    // "I/O", -0.1 gives "I/O *". Without a bound parameter the star never shows.
    const bool trimmed = ioBound && std::abs (ioPopup.rows[0]->slider.getValue()) > 0.05;
    ioButton.setButtonText (trimmed ? "I/O *" : "I/O");
}

//==============================================================================
void OrvaneDrumGateAudioProcessorEditor::visibilityChanged()
{
    // Becoming visible and being placed in a window can happen in either order, so this hook and
    // parentHierarchyChanged both make the call.
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneDrumGateAudioProcessorEditor::parentHierarchyChanged()
{
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneDrumGateAudioProcessorEditor::appearanceChanged()
{
    // The palette goes first: the look-and-feel change tells the children to read their colours
    // again, and applyLabelStyles copies colours out of it.
    applyAppearance();
    sendLookAndFeelChange();
    applyLabelStyles();
    repaint();
}

void OrvaneDrumGateAudioProcessorEditor::applyAppearance()
{
    ov::ui::OrvaneLookAndFeel::applyPalette (lookAndFeel, ov::ui::defaultPalette(), prefs->neon);

    helpPanel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();

    if (neonToggle != nullptr)
    {
        // No notification, or the toggle's onClick would write the preference back while it is
        // only being displayed.
        neonToggle->setToggleState (prefs->neon, juce::dontSendNotification);
        neonToggle->setButtonText (prefs->neon ? "ON" : "OFF");
        neonToggle->setTooltip (neonTooltip());
    }
}

// Hands the labels colours looked up now, so it must run again after each palette change.
// Threshold's value is set at 12 points and the other knobs' at 11.
void OrvaneDrumGateAudioProcessorEditor::applyLabelStyles()
{
    const auto centred = juce::Justification::centred;
    for (auto* knob :
         {&thresholdKnob, &hysteresisKnob, &attackKnob, &holdKnob, &releaseKnob, &rangeKnob})
    {
        ov::ui::styleLabel (knob->nameLabel, true, 10.0f, lookAndFeel.colour (6), centred, false);
        ov::ui::styleLabel (knob->valueLabel, true, knob == &thresholdKnob ? 12.0f : 11.0f,
                            lookAndFeel.colour (2), centred, false);
    }
    ov::ui::styleLabel (ioPopup.rows[0]->valueLabel, true, 12.0f, lookAndFeel.colour (2), centred,
                        false);
    repaint();
}
