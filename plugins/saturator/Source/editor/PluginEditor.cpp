/*
 * Builds the plug-in's editor, ties its controls to the processor's parameters and keeps it
 * current. Parameter attachments write character, flavour and oversample here, and the refresh
 * methods derive chips, tooltips and the quality menu from those three. What has no attachment,
 * such as the mode, the transport lock, the peaks, the latency and the analysis audio, is read
 * from the processor by a 30 Hz timer. Appearance changes arrive through a shared preferences
 * object the editor listens to. The constructor must have built the controls before the timer
 * starts, and the destructor stops it before taking anything apart.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorText.h"

#include <ov_help/BindHelpPanel.h>
#include <ov_help/HelpDocuments.h>
#include <ov_help/HelpTheme.h>
#include <ov_ui/Rendering.h>
#include <ov_ui/Sight.h>

#include <cmath>

namespace
{
// Both the length of fifoIn and fifoOut and the most frames one read may return, so the copy in
// timerCallback cannot run past their end.
constexpr int fifoChunk = 8192;
// The two groups need different ids because their chips are siblings: with one id, choosing a
// flavour would switch the character off.
constexpr int characterGroup = 0x5a01, flavourGroup = 0x5a02;

const char* const studioLongTip =
    "Studio: full-quality oversampling filters and tape wow & flutter. About 5 ms of latency "
    "(4 ms at 96 kHz): for mixing, where the host compensates.";
const char* const liveLongTip =
    "Live / Tracking: short oversampling filters, no tape wow & flutter (Tape keeps its curve). "
    "0.7 ms of latency at 48 kHz: for tracking and monitoring through the plug-in.";
// The short tips take over from the long ones in refreshModeButtons, once the transport lock
// differs from modeLocked.
const char* const studioShortTip = "Studio: full-quality oversampling filters and tape wow & "
                                   "flutter. About 5 ms of latency (4 ms at 96 kHz).";
const char* const liveShortTip =
    "Live / Tracking: short filters, no wow & flutter. 0.7 ms of latency at 48 kHz.";
const char* const lockedTip = "Locked while the transport plays: stop to switch Studio / Live.";
} // namespace

//==============================================================================
OrvaneSaturatorEditor::OrvaneSaturatorEditor (OrvaneSaturatorProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , hoverNotes (this, 600)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , settingsPanel (lookAndFeel, "SETTINGS")
    , presetHeader (p.presetManager, lookAndFeel)
    , driveKnob ("Drive", {}, 104)
    , dynamicsKnob ("Dynamics", {}, 58)
    , hiCutKnob ("Hi-Cut", {}, 58)
    , mixKnob ("Mix", {}, 58)
    , meters (lookAndFeel)
    , qualityMenu (lookAndFeel)
    , ioPopup (lookAndFeel, {"IN", "OUT"})
{
    namespace ids = ovsat::ids;
    auto& tree = processor.parameters;

    hoverNotes.setOpaque (false);
    setLookAndFeel (&lookAndFeel);
    // A closing overlay hands the keyboard to its parent, the editor: taking it here keeps it off
    // the first button of the header, where Return would load the previous preset.
    setWantsKeyboardFocus (true);

    // The header leaves the title and the mode chips their room.
    header.leftReserve = 284;
    // Assigning leftReserve does not lay the header out again, so that is done by hand.
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetHeader);
    ov::ui::bindSettingsPanel (header, settingsPanel, header.settingsButton);
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);
    header.bypassButton.setTooltip ("Bypass (host-linked; latency stays constant)");
    // A parameter that is not found leaves its attachment null. The other controls follow the same
    // pattern, which is why their click handlers test the attachment first.
    if (auto* bypass = tree.getParameter (ids::bypass))
        bypassAttachment =
            std::make_unique<juce::ButtonParameterAttachment> (*bypass, header.bypassButton);
    addAndMakeVisible (header);

    neonToggle = settingsPanel.addToggle ("ENABLE NEON", neonTooltip());
    neonToggle->onClick = [this]
    {
        prefs->setNeon (neonToggle->getToggleState());
        // The text depends on lastSaveOk, so it is fetched again after the choice has been passed
        // on.
        neonToggle->setTooltip (neonTooltip());
    };

    ov::help::HelpPanel::ProductInfo product;
    product.name = "Orvane Saturator";
    product.tagline = "Adds warmth, harmonics and density.";
    product.version = "1.0.0";
    product.build = "18cc567";
    product.plugin = true;
    product.asio = false;
    product.notices = ov::help::familyNotices();
    helpPanel.product = product;
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("saturator.md");
    helpPanel.refresh();
    // A callback and not a stored value, so the host's current sample rate and block size are read
    // whenever the information is asked for.
    helpPanel.systemInfoProvider = [this]
    {
        ov::help::SystemInfo info;
        info.host = juce::String (juce::PluginHostType().getHostDescription());
        info.sampleRate = processor.getSampleRate();
        info.blockSize = processor.getBlockSize();
        return info;
    };

    // The display and the meters paint what lies beneath them, so their repaints leave the
    // editor's paint alone.
    const ov::ui::Backdrop behind{[this] (juce::Graphics& g) { drawBackdrop (g); },
                                  [this] { return backdropKey(); }};
    display.behind = behind;
    display.setOpaque (true);
    addAndMakeVisible (display);
    // Sized once here so that the timer fills them without allocating.
    fifoIn.assign (fifoChunk, 0.0f);
    fifoOut.assign (fifoChunk, 0.0f);

    setUpKnob (driveKnob, ids::drive, ovsat::formatDrive);
    setUpKnob (dynamicsKnob, ids::dynamics, ovsat::formatDynamics);
    setUpKnob (hiCutKnob, ids::toneHz, ovsat::formatHiCut);
    setUpKnob (mixKnob, ids::mix, ovsat::formatMix);
    driveKnob.slider.setTooltip ("How hard the signal drives the saturation, in dB. Higher is "
                                 "thicker and more distorted; 0 dB is the starting point.");
    dynamicsKnob.slider.setTooltip (
        "Right: add punch to every hit, like a transient designer (works at any Drive). Left: "
        "squash the peaks. Center: pure saturation.");
    hiCutKnob.slider.setTooltip ("Post-saturation low-pass. Fully right reads OFF but leaves a "
                                 "20 kHz low-pass in the path (about -3 dB at 20 kHz).");
    mixKnob.slider.setTooltip (
        "Latency-compensated parallel blend of the saturated and the original sound. With TAPE "
        "in Studio, wow and flutter moves the whole output, the original part too.");
    meters.behind = behind;
    meters.setOpaque (true);
    addAndMakeVisible (meters);

    const auto& characters = ovsat::characterNames();
    for (int i = 0; i < (int) characterButtons.size(); ++i)
    {
        auto& b = characterButtons[(size_t) i];
        b.setButtonText (characters[i].toUpperCase());
        // The look-and-feel property doubles as the mark isLitChip searches for, so a button
        // without it takes no part in the glow.
        b.getProperties().set ("dg.style", "chip");
        b.setTitle ("Character " + characters[i]);
        b.setTooltip (ovsat::characterDescription (i));
        b.setClickingTogglesState (true);
        b.setRadioGroupId (characterGroup);
        b.onClick = [this, i]
        {
            // A complete gesture begins, sets and ends the change in one call, so the host sees a
            // click as one edit.
            if (characterAttachment != nullptr)
                characterAttachment->setValueAsCompleteGesture ((float) i);
            // The click has already toggled the button. Setting the chips from character again
            // keeps them true to the stored value, also when there is no attachment.
            refreshCharacterButtons();
        };
        addAndMakeVisible (b);
    }
    if (auto* parameter = tree.getParameter (ids::character))
    {
        characterAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float v)
            {
                // Rounded because the choice arrives as a float: 2.9999 must become 3 and not 2.
                // The limit keeps the index within the five characters.
                character = juce::jlimit (0, 4, juce::roundToInt (v));
                refreshCharacterButtons();
                // The character can raise the lowest quality, so the menu follows every change.
                refreshQuality();
            });
        // Runs the callback once with the current value, so the chips are right before the first
        // click or automation. Flavour and oversample are not loaded yet at this point; their own
        // initial updates refresh the quality again.
        characterAttachment->sendInitialUpdate();
    }

    const auto& flavours = ovsat::flavourNames();
    for (int i = 0; i < (int) flavourButtons.size(); ++i)
    {
        auto& b = flavourButtons[(size_t) i];
        b.setButtonText (flavours[i].toUpperCase());
        b.getProperties().set ("dg.style", "chip");
        b.setTitle ("Flavor " + flavours[i]);
        b.setClickingTogglesState (true);
        b.setRadioGroupId (flavourGroup);
        b.onClick = [this, i]
        {
            if (flavourAttachment != nullptr)
                flavourAttachment->setValueAsCompleteGesture ((float) i);
            refreshFlavourButtons();
        };
        addAndMakeVisible (b);
    }
    if (auto* parameter = tree.getParameter (ids::flavor))
    {
        flavourAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float v)
            {
                flavour = juce::jlimit (0, 3, juce::roundToInt (v));
                refreshFlavourButtons();
                // Choosing or leaving Broken moves the quality minimum, as a change of character
                // can.
                refreshQuality();
            });
        flavourAttachment->sendInitialUpdate();
    }

    qualityMenu.onSelect = [this] (int index)
    {
        if (oversampleAttachment != nullptr)
            oversampleAttachment->setValueAsCompleteGesture ((float) index);
        // Shows the effective choice again even if the parameter did not change and no callback
        // came.
        refreshQuality();
    };
    addAndMakeVisible (qualityMenu);
    if (auto* parameter = tree.getParameter (ids::oversample))
    {
        oversampleAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float v)
            {
                // Holds the parameter's own choice, not the raised one. With STANDARD chosen, Tape
                // makes the menu show HIGH, and going back to Modern with Warm shows STANDARD
                // again, because the minimum is applied only when showing.
                oversample = juce::jlimit (0, 2, juce::roundToInt (v));
                refreshQuality();
            });
        oversampleAttachment->sendInitialUpdate();
    }

    const char* const modeTexts[] = {"STUDIO", "LIVE"};
    const char* const modeTips[] = {studioLongTip, liveLongTip};
    for (int i = 0; i < 2; ++i)
    {
        auto& b = modeButtons[(size_t) i];
        b.setButtonText (modeTexts[i]);
        b.getProperties().set ("dg.style", "chip");
        b.setTitle (juce::String ("Mode: ") + modeTexts[i]);
        b.setTooltip (modeTips[i]);
        // These chips neither toggle on a click nor form a radio group. The refresh reads the mode
        // back from the processor, so they show what it holds and not what was clicked.
        b.onClick = [this, i]
        {
            processor.setLiveMode (i == 1);
            refreshModeButtons();
        };
        addAndMakeVisible (b);
    }
    refreshModeButtons();

    ioButton.getProperties().set ("dg.style", "chip");
    ioButton.getProperties().set ("dg.icon", true);
    ioButton.setTitle ("I/O gain");
    ioButton.setTooltip ("Input and output trims, in dB: IN before the saturation, OUT after it. "
                         "Every character starts at about the input's level: use OUT to "
                         "fine-tune against BYPASS");
    ioButton.onClick = [this] { setIoPopupVisible (!ioPopup.isVisible()); };
    addAndMakeVisible (ioButton);
    // Covers a close started by the popup itself, where setIoPopupVisible does not get to reset
    // the button.
    ioPopup.onClose = [this]
    {
        ioButton.setToggleState (false, juce::dontSendNotification);
        repaint (ioPopup.getBounds().expanded (30)); // the popup's shadow
    };
    ioPopup.attachRow (0, tree, ids::inputGain);
    ioPopup.attachRow (1, tree, ids::outputGain);
    ioPopup.rows[0]->slider.setTooltip (
        "Input trim, in dB, before the saturation (double-click: 0 dB)");
    ioPopup.rows[1]->slider.setTooltip (
        "Output trim, in dB, after the saturation (double-click: 0 dB)");
    // Replacing onValueChange would drop the handler a row already has. The capture copies it
    // before the assignment, and it runs first, ahead of the button's text.
    for (auto& row : ioPopup.rows)
        row->slider.onValueChange = [this, own = row->slider.onValueChange]
        {
            if (own)
                own();
            refreshIoButtonText();
        };

    // Added hidden, and in stacking order: each later child lies above the earlier ones, so the
    // preset dialog can cover the help panel, and the settings can cover the I/O popup.
    addChildComponent (fingerprint);
    addChildComponent (ioPopup);
    refreshIoButtonText();
    addChildComponent (settingsPanel);
    addChildComponent (helpPanel);
    addChildComponent (presetHeader.dialog);
    for (auto* child : ioPopup.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getTooltip().isEmpty())
                button->setTooltip ("Close");
    for (int i = 0; i < (int) flavourButtons.size(); ++i)
        flavourButtons[(size_t) i].setTooltip (ovsat::flavourDescription (character, i));

    // Runs after neonToggle exists, so the switch takes its state and text from the stored
    // preference here.
    applyAppearance();
    prefs->addListener (this);
    // The preferences object is shared, so its timer may already be running for another editor;
    // starting it again would reset its interval.
    if (!prefs->isTimerRunning())
        prefs->startTimer (1000);
    styleKnobLabels();

    // Setting the size lays the children out, so it waits until they have all been added.
    setSize (940, 600);
    timerCallback();
    startTimerHz (30);
}

OrvaneSaturatorEditor::~OrvaneSaturatorEditor()
{
    // First of all, so no tick reaches a control during the teardown.
    stopTimer();
    // The shared preferences can outlive this editor and must not keep a pointer to it.
    prefs->removeListener (this);
    // No attachment outlives its control.
    for (auto* knob : {&driveKnob, &dynamicsKnob, &hiCutKnob, &mixKnob})
        knob->attachment.reset();
    characterAttachment.reset();
    flavourAttachment.reset();
    oversampleAttachment.reset();
    bypassAttachment.reset();
    // The look-and-feel is a member, so the editor lets go of it before it is destroyed.
    setLookAndFeel (nullptr);
}

void OrvaneSaturatorEditor::setUpKnob (ov::ui::KnobWithValue& knob, const char* parameterId,
                                       std::function<juce::String (double)> formatter)
{
    // The formatter must be in place before the text is updated. This first update gives the knob
    // a readout even if the parameter is not found.
    knob.formatter = std::move (formatter);
    knob.updateValueText();
    // The angles are radians clockwise from the top: 225 and 495 degrees, a sweep of 270. The last
    // argument stops a drag at either end instead of wrapping round.
    knob.slider.setRotaryParameters (3.9269907f, 8.6393795f, true);
    knob.slider.setScrollWheelEnabled (true);
    // Lets clicks on the name pass through to what lies beneath it.
    knob.nameLabel.setInterceptsMouseClicks (false, false);
    if (auto* parameter = processor.parameters.getParameter (parameterId))
    {
        knob.attachment =
            std::make_unique<juce::SliderParameterAttachment> (*parameter, knob.slider);
        // Attaching moves the slider to the parameter's value, so the readout is written again.
        knob.updateValueText();
        // The default is stored normalised from 0 to 1, while the slider works in the parameter's
        // own units, hence the conversion. The modifier makes an Alt-click reset the knob as a
        // double-click does.
        knob.slider.setDoubleClickReturnValue (
            true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
            juce::ModifierKeys::altModifier);
    }
    addAndMakeVisible (knob);
}

juce::String OrvaneSaturatorEditor::neonTooltip() const
{
    return prefs->lastSaveOk ? "The glow around lit controls, in every Orvane plug-in. Off removes "
                               "only the glow"
                             : "The glow around lit controls. This choice could not be saved: it "
                               "lasts until the plug-in is closed";
}

//==============================================================================
void OrvaneSaturatorEditor::refreshCharacterButtons()
{
    // No notification, so showing a value that came from the host does not run onClick and write
    // it back.
    for (int i = 0; i < (int) characterButtons.size(); ++i)
        characterButtons[(size_t) i].setToggleState (i == character, juce::dontSendNotification);
    // Broken's description differs by character, so the flavour tips are renewed here and not in
    // refreshFlavourButtons.
    for (int i = 0; i < (int) flavourButtons.size(); ++i)
        flavourButtons[(size_t) i].setTooltip (ovsat::flavourDescription (character, i));
    // The glow under a chip is painted by the editor, so the section behind the chips needs
    // repainting along with them.
    repaint (characterSection);
}

void OrvaneSaturatorEditor::refreshFlavourButtons()
{
    for (int i = 0; i < (int) flavourButtons.size(); ++i)
        flavourButtons[(size_t) i].setToggleState (i == flavour, juce::dontSendNotification);
    repaint (characterSection);
}

void OrvaneSaturatorEditor::refreshQuality()
{
    const auto rule = ovsat::qualityRule (character, flavour, oversample);
    // Called for each change of three parameters, many of which leave the menu as it is; the menu
    // is touched only if its shown index or minimum differs. The tooltip has its own test, since
    // its words can change while both indices stay.
    if (rule.shownIndex != qualityMenu.current || rule.minimumIndex != qualityMenu.minimum)
        qualityMenu.setQuality (rule.shownIndex, rule.minimumIndex);
    refreshQualityTooltip();
}

void OrvaneSaturatorEditor::refreshQualityTooltip()
{
    const auto rule = ovsat::qualityRule (character, flavour, oversample);
    // Latency and sample rate belong to the processor and change without a parameter callback, so
    // the timer calls this method as well.
    const auto line = ovsat::runsAtLine (rule, oversample, processor.reportedLatency.load(),
                                         processor.getSampleRate());
    // The need text can change while the runs-at line stays (Modern to Tape at HIGH).
    const auto tip = ovsat::qualityTooltip (rule, line);
    // On most ticks nothing has changed, and returning here avoids setting the tooltip 30 times a
    // second.
    if (line == runsAtText && qualityMenu.getTooltip() == tip)
        return;
    runsAtText = line;
    qualityMenu.setTooltip (tip);
}

void OrvaneSaturatorEditor::refreshModeButtons()
{
    const bool live = processor.liveMode.load();
    const bool locked = processor.transportLocked.load();
    modeButtons[0].setToggleState (!live, juce::dontSendNotification);
    modeButtons[1].setToggleState (live, juce::dontSendNotification);
    // A disabled chip is drawn at alpha 0.45 by the look-and-feel.
    for (auto& b : modeButtons)
        b.setEnabled (!locked);
    // The toggles above are set on each call, the tips only when the lock changes.
    if (locked == modeLocked)
        return;
    modeLocked = locked;
    modeButtons[0].setTooltip (locked ? lockedTip : studioShortTip);
    modeButtons[1].setTooltip (locked ? lockedTip : liveShortTip);
}

void OrvaneSaturatorEditor::refreshIoButtonText()
{
    ioButton.setButtonText (ovsat::ioButtonText (ioPopup.rows[0]->slider.getValue(),
                                                 ioPopup.rows[1]->slider.getValue()));
}

void OrvaneSaturatorEditor::setIoPopupVisible (bool show)
{
    if (show)
    {
        // Set before the popup opens, so that closing it can hand the keyboard back to the button
        // that opened it.
        ioPopup.returnFocus = &ioButton;
        ioPopup.setVisible (true);
        ioPopup.toFront (true);
    }
    else if (ioPopup.isVisible())
    {
        ioPopup.setVisible (false);
    }
    // Set from the request in both branches, so the button agrees with the popup even when a hide
    // finds it already hidden.
    ioButton.setToggleState (show, juce::dontSendNotification);
    repaint (ioPopup.getBounds().expanded (30));
}

// Lit means visible, enabled, toggled on and styled as a chip. Because disabled chips do not
// count, locking the transport changes the signature in timerCallback and takes the glow away.
bool OrvaneSaturatorEditor::isLitChip (const juce::Component& c)
{
    auto* button = dynamic_cast<const juce::Button*> (&c);
    return button != nullptr && button->isVisible() && button->isEnabled() &&
           button->getToggleState() && button->getProperties()["dg.style"].toString() == "chip";
}

//==============================================================================
void OrvaneSaturatorEditor::timerCallback()
{
    // A tick that ends here leaves the peaks and the analysis FIFO as they are, for a later tick
    // to collect.
    if (!ov::ui::canBeSeenOrSlow (*this, *this))
        return;
    refreshModeButtons();

    // The glows under lit chips are the editor's own paint.
    std::uint64_t signature = ioPopup.isVisible() ? 1u : 0u;
    // Folds the position of each lit chip into one number, so a chip that lights, goes out or
    // moves triggers a full repaint. With the popup hidden, a single chip at (10, 20) gives 10 *
    // 4099 + 20 + 1 = 41011. The added 1 lets a chip at (0, 0) count too.
    for (auto* child : getChildren())
        if (isLitChip (*child))
            signature = signature * 31u +
                        (std::uint64_t) ((std::int64_t) child->getX() * 4099 + child->getY() + 1);
    if (signature != litChipSignature)
    {
        litChipSignature = signature;
        repaint();
    }

    // The exchange reads and clears each peak in one step, so a peak stored by the audio thread in
    // between cannot be lost, as it could with a separate load and store.
    meters.setLevels (processor.inputPeak.exchange (0.0f), processor.outputPeak.exchange (0.0f));
    display.setCurve (character, flavour, (float) driveKnob.slider.getValue());
    updateFingerprintPopup();

    const double rate = processor.getSampleRate();
    // The rate can be 0 until the host has prepared the processor, and the display then keeps the
    // one it has.
    if (rate > 0.0 && std::abs (rate - display.sampleRate) >= 1e-6)
        display.setSampleRate (rate);

    bool any = false;
    // Drains the FIFO in chunks. A full chunk means more may be waiting: 20000 frames are read as
    // 8192, 8192 and 3616, and the short read ends the loop. If exactly 16384 are waiting, a third
    // read of 0 ends it.
    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        processor.analysisFifo.prepareToRead (fifoChunk, start1, size1, start2, size2);
        int n = 0;
        // The ring can wrap, so the frames come as two blocks. The running index n joins them into
        // one stretch, with input and output split into separate arrays for the display.
        for (auto [start, size] : {std::pair{start1, size1}, std::pair{start2, size2}})
            for (int k = 0; k < size; ++k, ++n)
            {
                const auto& frame = processor.analysisBuffer[(size_t) (start + k)];
                fifoIn[(size_t) n] = frame.input;
                fifoOut[(size_t) n] = frame.output;
            }
        // Told only after the copy, since this frees the slots for the audio thread to write over.
        processor.analysisFifo.finishedRead (n);
        if (n > 0)
        {
            display.push (fifoIn.data(), fifoOut.data(), n);
            any = true;
        }
        if (n != fifoChunk)
            break;
    }
    // An empty push in place of audio, so the display is still called on a tick without new
    // frames.
    if (!any)
        display.push (nullptr, nullptr, 0);

    refreshQualityTooltip();
}

void OrvaneSaturatorEditor::updateFingerprintPopup()
{
    // Finds the first character chip under the mouse; the loop stops once one is found, and -1
    // means none.
    int hovered = -1;
    for (int i = 0; i < (int) characterButtons.size() && hovered < 0; ++i)
        if (characterButtons[(size_t) i].isMouseOver (false))
            hovered = i;
    if (hovered < 0)
    {
        if (fingerprint.isVisible())
            fingerprint.setVisible (false);
        return;
    }

    const bool hidden = !fingerprint.isVisible();
    const float drive = (float) driveKnob.slider.getValue();
    // Harmonics are recomputed only when the card is about to appear or its inputs have moved. A
    // drive change below 0.05 dB is ignored, being less than the 0.1 dB step of the Drive readout.
    if (hidden || fingerprint.character != hovered || fingerprint.flavour != flavour ||
        std::abs (fingerprint.driveDb - drive) >= 0.05f)
        fingerprint.setHarmonics (hovered, flavour, drive);

    const auto bounds =
        fingerprintBounds (getLocalBounds(), characterButtons[(size_t) hovered].getBounds());
    if (fingerprint.getBounds() != bounds)
        fingerprint.setBounds (bounds);
    if (hidden)
    {
        // Shown only after its contents and bounds are set, so the first paint is not of an old
        // character or place. It then goes behind the I/O popup, which may be open at the same
        // time.
        fingerprint.setVisible (true);
        fingerprint.toBehind (&ioPopup);
    }
}

//==============================================================================
void OrvaneSaturatorEditor::visibilityChanged()
{
    // The renderer belongs to the native window, which the editor can gain or change on being
    // shown or on being moved to another parent, so both callbacks set it.
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneSaturatorEditor::parentHierarchyChanged()
{
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneSaturatorEditor::appearanceChanged()
{
    // The palette comes first, since the steps after it read their colours from the look-and-feel.
    // The labels are styled after the look-and-feel change has gone to the children.
    applyAppearance();
    sendLookAndFeelChange();
    styleKnobLabels();
    repaint();
}

void OrvaneSaturatorEditor::applyAppearance()
{
    ov::ui::OrvaneLookAndFeel::applyPalette (lookAndFeel, ov::ui::defaultPalette(), prefs->neon);

    helpPanel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    helpPanel.themeSupplied = true;
    helpPanel.applyTheme();

    // The preference may have been changed in another editor, so the switch is set from it. No
    // notification is sent, or the update could call setNeon again.
    if (neonToggle != nullptr)
    {
        neonToggle->setToggleState (prefs->neon, juce::dontSendNotification);
        neonToggle->setButtonText (prefs->neon ? "ON" : "OFF");
        neonToggle->setTooltip (neonTooltip());
    }
}

// Labels are given fixed colours here instead of looking them up when painting, so this must run
// again after each palette change.
void OrvaneSaturatorEditor::styleKnobLabels()
{
    const auto centred = juce::Justification::centred;
    const auto label = lookAndFeel.colour (6); // palette entry 10
    const auto text = lookAndFeel.colour (1);  // palette entry 8
    for (auto* knob : {&driveKnob, &dynamicsKnob, &hiCutKnob, &mixKnob})
    {
        ov::ui::styleLabel (knob->nameLabel, true, 10.0f, label, centred, false);
        ov::ui::styleLabel (knob->valueLabel, true, knob == &driveKnob ? 12.0f : 11.0f, text,
                            centred, false);
    }
    // The I/O rows share the text colour and the 11 pt size of the smaller knobs; only Drive's
    // value is larger.
    for (auto& row : ioPopup.rows)
        ov::ui::styleLabel (row->valueLabel, true, 11.0f, text, centred, false);
    repaint();
}
