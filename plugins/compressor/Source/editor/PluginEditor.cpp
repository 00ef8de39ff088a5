/*
 * Builds the compressor's window and ties its controls to the processor. Most controls write a
 * parameter through an attachment, and the attachment's callback sets the lights and locks, so a
 * change from the host shows in the same way as a click. Quality, Render Ultra and the learn
 * method are plain values on the processor instead, written directly by the click handlers. The
 * constructor makes the controls first, then sets ready, applies the character state, sets the
 * size and starts the timers. The destructor stops the timer and detaches the listeners before the
 * members go.
 */
#include "editor/PluginEditor.h"

#include "CompressorParameters.h"
#include "ParameterIds.h"
#include "editor/ValueText.h"
#include "presets/UserPresetStore.h"

#include <ov_help/BindHelpPanel.h>
#include <ov_help/HelpDocuments.h>
#include <ov_help/HelpTheme.h>
#include <ov_ui/Rendering.h>

namespace
{
std::function<juce::String (double)> formatterFor (const char* id)
{
    // The lambda keeps the pointer, not the characters, so id must outlive the knob that holds the
    // formatter. The callers here pass the ovc::ids names.
    return [id] (double v) { return ovc::formatValue (id, v); };
}

std::unique_ptr<juce::ParameterAttachment> attach (juce::AudioProcessorValueTreeState& tree,
                                                   const char* id,
                                                   std::function<void (float)> onChange)
{
    // Does not send the present value. A caller that needs it at once calls sendInitialUpdate()
    // after storing the attachment, and must first check for the null returned when the tree has
    // no such parameter.
    if (auto* parameter = tree.getParameter (id))
        return std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onChange));
    return nullptr;
}
} // namespace

//==============================================================================
OrvaneCompressorEditor::OrvaneCompressorEditor (OrvaneCompressorProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , prefs (ov::ui::appearance::Prefs::getShared())
    , presetStore (ovc::openUserPresetStore())
    , transferGraph (p)
    , grHistory (p)
    , grBar (p)
    , detectorPopup (lookAndFeel, "DETECTOR HPF  -  THE LEVEL DETECTOR ONLY, NEVER THE AUDIO")
    , hpfGraph (p.parameters, [&p] { return p.getSampleRate(); })
    , settingsPopup (lookAndFeel, "SETTINGS")
    , ioTrimPopup (lookAndFeel, "I/O TRIM")
{
    auto& tree = processor.parameters;
    // Entry i belongs to trackedPresetIds[i], so the two share one order. An id the tree does not
    // know leaves a null entry.
    for (size_t i = 0; i < ovc::trackedPresetIds.size(); ++i)
        trackedParameters[i] = tree.getParameter (ovc::trackedPresetIds[i]);

    // These only point at buttons that belong to presetBar; the editor does not own them
    // separately.
    prevPresetButton = &presetBar.prevButton;
    nextPresetButton = &presetBar.nextButton;
    presetNameButton = &presetBar.nameButton;

    // The palette goes in before any control is made, as the knob labels further down read their
    // colours from lookAndFeel. The listener and the look set here are both undone in the
    // destructor.
    applyAppearance();
    prefs->addListener (this);
    setLookAndFeel (&lookAndFeel);

    // Preset bar.
    makeChip (*prevPresetButton, "Previous preset");
    makeChip (*nextPresetButton, "Next preset");
    juce::String nameTip = "Presets: factory starting points set a Threshold to start from and "
                           "never change I/O gain. User presets store everything except I/O "
                           "gain, Bypass, Quality and Render Ultra.";
    // A null store is a working state: the factory list still loads, and the tip gains a second
    // line that says why saving is not possible.
    if (presetStore == nullptr)
        nameTip << "\n" << ovc::PresetStore::noFolderError << ": presets can be loaded from the "
                << "factory list but not saved or deleted.";
    makeChip (*presetNameButton, nameTip);
    for (auto* b : {prevPresetButton, nextPresetButton, presetNameButton})
        presetBar.addAndMakeVisible (*b);
    prevPresetButton->onClick = [this] { stepPreset (-1); };
    nextPresetButton->onClick = [this] { stepPreset (+1); };
    presetNameButton->onClick = [this] { showPresetMenu(); };

    // Header.
    header.leftInset = 166;
    // leftInset is a plain field, so changing it moves nothing until the header is laid out again.
    header.resized();
    header.setSlot (ov::ui::Header::presetSlotIndex, &presetBar);
    header.settingsButton.setTooltip ("Settings: Enable neon");
    // A second click on the same button closes its pop-up. openPopup holds a single type, so the
    // detector and I/O buttons below can work the same way.
    header.onSettingsClicked = [this]
    { showPopup (openPopup == settingsPopupType ? noPopup : settingsPopupType); };
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);
    header.bypassButton.setTooltip ("Bypass switches the compressor off with a short fade, so you "
                                    "hear the original signal, kept in time with the processed "
                                    "one.");
    addAndMakeVisible (header);
    if (auto* bypass = tree.getParameter (ovc::ids::bypass))
        bypassAttachment =
            std::make_unique<juce::ButtonParameterAttachment> (*bypass, header.bypassButton);

    // Help.
    ov::help::HelpPanel::ProductInfo product;
    product.name = "Orvane Compressor";
    product.tagline = "Controls dynamics, from gentle leveling to firm punch.";
    product.version = "1.0.0";
    product.build = "51e12f2";
    product.plugin = true;
    product.asio = false;
    product.notices = ov::help::familyNotices();
    helpPanel.product = product;
    helpPanel.documents.gettingStartedPaid =
        ov::help::embeddedDocument ("compressor-getting-started.md");
    helpPanel.refresh();
    helpPanel.pluginDocument = ov::help::embeddedDocument ("compressor.md");
    helpPanel.refresh();
    // Reads the rate and block size when the panel asks, not now, since the host can change both
    // while the editor is open.
    helpPanel.systemInfoProvider = [this]
    {
        ov::help::SystemInfo info;
        info.host = juce::String (juce::PluginHostType().getHostDescription());
        info.sampleRate = processor.getSampleRate();
        info.blockSize = processor.getBlockSize();
        return info;
    };

    // Characters.
    static const char* const characterTips[] = {
        "Modern is a clean, precise compressor that adds no color of its own, with every control "
        "free.",
        "VCA / Bus is a punchy glue compressor for mixes and groups: stepped attack and release "
        "(or AUTO, which lets go quickly after short hits and slowly after long ones), 2:1, 4:1 or "
        "10:1, and a faint color.",
        "FET is very fast and aggressive: attack as short as one sample (about 21 microseconds at "
        "48 kHz), 4:1 to 20:1, and an edgy color that grows the harder you drive it.",
        "Opto is fully automatic and gentle: a fixed 3:1 with a soft knee, and a release that "
        "lets go more slowly after long or heavy compression, with a warm color.",
        "Tube is a slow, smooth leveler: Compress is a gentle 1.5:1; Limit starts at 4:1 and gets "
        "firmer above 12 dB of reduction. Rounded color that grows with compression.",
    };
    for (int i = 0; i < (int) characterButtons.size(); ++i)
    {
        // The index i ties together the button, its name, its tip and the value written to
        // charMode, so all four must keep one order. A button without an entry in characterTips
        // would read past the end of the array.
        auto& b = characterButtons[(size_t) i];
        b.setButtonText (ovc::characterNames()[i].toUpperCase());
        makeChip (b, characterTips[i]);
        // Toggling together with a shared radio group makes JUCE light the clicked button and
        // clear its siblings in group 1.
        b.setClickingTogglesState (true);
        b.setRadioGroupId (1);
        b.onClick = [this, i]
        {
            if (characterAttachment != nullptr)
                characterAttachment->setValueAsCompleteGesture ((float) i);
            // JUCE has already moved the light to the clicked button. This sets it again from
            // currentCharacter, so if there is no parameter to write, the light goes back to the
            // character that was selected before.
            for (int j = 0; j < (int) characterButtons.size(); ++j)
                characterButtons[(size_t) j].setToggleState (currentCharacter == j,
                                                             juce::dontSendNotification);
        };
        addAndMakeVisible (b);
    }
    // charMode arrives as a float, so it is rounded to the nearest index: 2.0 selects the third
    // button.
    characterAttachment = attach (tree, ovc::ids::charMode,
                                  [this] (float v) { setCharacter (juce::roundToInt (v)); });
    // Runs setCharacter() right away, at a point where the knobs are not yet set up and ready is
    // not yet true.
    if (characterAttachment != nullptr)
        characterAttachment->sendInitialUpdate();

    // The graphs paint what lies beneath their rounded wells, so their repaints leave the
    // editor's paint alone.
    const ov::ui::Backdrop behind{[this] (juce::Graphics& g) { drawBackdrop (g); },
                                  [this] { return backdropKey(); }};
    transferGraph.behind = behind;
    grHistory.behind = behind;
    grBar.behind = behind;
    for (juce::Component* graph : {(juce::Component*) &transferGraph, (juce::Component*) &grHistory,
                                   (juce::Component*) &grBar})
    {
        // An opaque component must fill its whole bounds, or old pixels would stay in the corners
        // outside the rounded well. The backdrop assigned above supplies what shows there.
        graph->setOpaque (true);
        addAndMakeVisible (*graph);
    }

    // Knob row.
    setUpKnob (thresholdKnob, *this, "Thresh", ovc::ids::threshold, formatterFor (ovc::ids::threshold));
    setUpKnob (ratioKnob, *this, "Ratio", ovc::ids::ratio, formatterFor (ovc::ids::ratio));
    setUpKnob (attackKnob, *this, "Attack", ovc::ids::attack, formatterFor (ovc::ids::attack));
    setUpKnob (releaseKnob, *this, "Release", ovc::ids::release, formatterFor (ovc::ids::release));
    setUpKnob (kneeKnob, *this, "Knee", ovc::ids::knee, formatterFor (ovc::ids::knee));
    setUpKnob (makeupKnob, *this, "Makeup", ovc::ids::makeup, formatterFor (ovc::ids::makeup));
    setUpKnob (colourKnob, *this, "Color", ovc::ids::colour, formatterFor (ovc::ids::colour));
    setUpKnob (mixKnob, *this, "Mix", ovc::ids::mix, formatterFor (ovc::ids::mix));
    colourKnob.dial.setTooltip ("Color adds the selected character's harmonic saturation on top of "
                                "the compression: 0 % is off and clean (Modern has none).");
    mixKnob.dial.setTooltip ("Mix blends the compressed sound with the original: 100 % is fully "
                             "compressed, lower values give parallel compression that keeps the "
                             "original's punch.");

    // Row buttons.
    makeChip (detectorButton,
              "The detector is the part that listens to the signal and decides how much to "
              "compress; this opens its bass filter, which stops kick and bass from driving the "
              "compression without filtering the sound you hear. Lit while that filter is on.");
    detectorButton.onClick = [this]
    { showPopup (openPopup != detectorPopupType ? detectorPopupType : noPopup); };
    // The chip's light follows the parameter, not the click. A notified toggle would count as a
    // click in JUCE and open or close the pop-up, hence dontSendNotification.
    hpfOnListener = attach (tree, ovc::ids::hpfOn,
                            [this] (float v)
                            { detectorButton.setToggleState (v >= 0.5f, juce::dontSendNotification); });
    if (hpfOnListener != nullptr)
        hpfOnListener->sendInitialUpdate();
    addAndMakeVisible (detectorButton);

    makeChip (autoReleaseButton,
              "Auto TC keeps adjusting the release to the music while it plays (quicker on punchy "
              "parts, slower on smooth ones), unlike the AUTO under Threshold, which listens once "
              "and sets Threshold.");
    autoReleaseButton.setClickingTogglesState (true);
    autoReleaseButton.onClick = [this]
    {
        // JUCE flips the toggle before it calls onClick, so getToggleState() is already the new
        // state: lit writes 1, dark writes 0. Without an attachment the click changes only the
        // button's light.
        if (autoReleaseAttachment != nullptr)
            autoReleaseAttachment->setValueAsCompleteGesture (
                autoReleaseButton.getToggleState() ? 1.0f : 0.0f);
    };
    addAndMakeVisible (autoReleaseButton);

    makeChip (autoThresholdButton,
              "Auto Threshold listens for about 5 seconds, sets Threshold once for a sensible "
              "amount of compression, then stops, unlike the AUTO under Release (Auto TC), which "
              "keeps adjusting the release the whole time.");
    autoThresholdButton.setClickingTogglesState (true);
    autoThresholdButton.onClick = [this]
    {
        if (autoThresholdAttachment != nullptr)
            autoThresholdAttachment->setValueAsCompleteGesture (
                autoThresholdButton.getToggleState() ? 1.0f : 0.0f);
    };
    // The light and the lock on the Threshold dial both come from the parameter, whoever changes
    // it. When it falls back below 0.5 the dial is freed again.
    autoThresholdAttachment = attach (tree, ovc::ids::autoThreshold,
                                      [this] (float v)
                                      {
                                          const bool on = v >= 0.5f;
                                          autoThresholdButton.setToggleState (
                                              on, juce::dontSendNotification);
                                          // The learner sets Threshold; a hand on it would end the learn.
                                          thresholdKnob.dial.setEnabled (!on);
                                      });
    // Covers an editor opened while the parameter is already on: the button starts lit and the
    // dial locked.
    if (autoThresholdAttachment != nullptr)
        autoThresholdAttachment->sendInitialUpdate();
    addAndMakeVisible (autoThresholdButton);

    makeChip (learnButton,
              "Auto Threshold learning method (OPTO only). It changes how AUTO picks the "
              "Threshold, not how OPTO compresses. LEARN: OPTO (default) listens the way OPTO's "
              "detector does, so drums and other spiky material land on target. LEARN: PEAK "
              "listens to the signal peaks. Changing it during a learn cancels that learn.");
    learnButton.setClickingTogglesState (true);
    // optoLearn is a value on the processor, not a parameter, so no attachment brings it here. The
    // button is set from it once, and the caption is then taken from the button.
    learnButton.setToggleState (processor.optoLearn.load(), juce::dontSendNotification);
    learnButton.setButtonText (learnButton.getToggleState() ? "LEARN: OPTO" : "LEARN: PEAK");
    learnButton.onClick = [this] { learnClicked(); };
    // Added hidden, unlike the other chips in the row, because the learning method applies to OPTO
    // only.
    addChildComponent (learnButton);

    // Quality, render and I/O.
    static const char* const qualityTexts[] = {"STANDARD", "HIGH", "ULTRA"};
    static const char* const qualityTips[] = {
        "Standard runs the color stage at the session's sample rate: the default, and the "
        "lightest on CPU (1x).",
        "High runs the color stage at twice the sample rate for a cleaner top end on heavy "
        "color, at about 2.6x the CPU of Standard.",
        "Ultra runs the color stage at four times the sample rate for the cleanest top end, at "
        "about 4x the CPU of Standard.",
    };
    for (int i = 0; i < (int) qualityButtons.size(); ++i)
    {
        auto& b = qualityButtons[(size_t) i];
        b.setButtonText (qualityTexts[i]);
        makeChip (b, qualityTips[i]);
        b.onClick = [this, i]
        {
            // Stores the button's index, so qualityTexts gives the meaning: 0 is STANDARD, 1 HIGH
            // and 2 ULTRA. No attachment reports this change back, so the buttons are refreshed by
            // hand.
            processor.quality.store (i);
            refreshQualityButtons();
        };
        addAndMakeVisible (b);
    }

    makeChip (renderUltraButton,
              "Render at Ultra: offline renders (bounce / export) use Ultra whatever the live "
              "Quality is.");
    renderUltraButton.setClickingTogglesState (true);
    renderUltraButton.onClick = [this]
    {
        // Also a plain value on the processor, so the click has to refresh the buttons itself.
        processor.renderUltra.store (renderUltraButton.getToggleState());
        refreshQualityButtons();
    };
    addAndMakeVisible (renderUltraButton);

    makeChip (ioButton, "I/O opens the input and output trims: input sets how hard the signal "
                        "hits the compressor, output sets the final level.");
    ioButton.onClick = [this] { showPopup (openPopup == ioPopupType ? noPopup : ioPopupType); };
    addAndMakeVisible (ioButton);

    // Detector pop-up.
    addChildComponent (detectorPopup);
    // "pill", like "icon" on the close buttons, is not one of the names isPlainStyle() accepts, so
    // the kit draws it.
    hpfOnButton.getProperties().set ("dg.style", "pill");
    hpfOnButton.setTooltip ("Detector bass filter on / off. Reduces how much kick and bass below "
                            "the HPF frequency drive the compression; the sound you hear is not "
                            "filtered.");
    detectorPopup.addAndMakeVisible (hpfOnButton);
    // The pill, the detector chip's light and hpfGraph all listen to hpfOn separately, so one
    // switch updates the three without them knowing of each other.
    if (auto* hpfOn = tree.getParameter (ovc::ids::hpfOn))
        hpfOnAttachment = std::make_unique<juce::ButtonParameterAttachment> (*hpfOn, hpfOnButton);
    setUpKnob (hpfKnob, detectorPopup, "HPF Hz", ovc::ids::hpfHz, formatterFor (ovc::ids::hpfHz));
    detectorPopup.addAndMakeVisible (hpfGraph);

    // The two references are used only during the call. The click handler stored in the button
    // captures just the editor, so no reference to a parameter of this lambda is left behind.
    auto makeClose = [this] (juce::TextButton& close, juce::Component& popup)
    {
        close.getProperties().set ("dg.style", "icon");
        close.setTooltip ("Close");
        close.onClick = [this] { showPopup (noPopup); };
        popup.addAndMakeVisible (close);
    };
    makeClose (detectorCloseButton, detectorPopup);

    // Settings pop-up.
    addChildComponent (settingsPopup);
    neonToggle.getProperties().set ("dg.style", "pill");
    refreshNeonTooltip();
    neonToggle.setToggleState (prefs->neon, juce::dontSendNotification);
    neonToggle.onClick = [this]
    {
        // The click only writes the preference. The recolouring is done in appearanceChanged(),
        // which also serves changes made elsewhere, as prefs is a shared object.
        prefs->setNeon (neonToggle.getToggleState());
        refreshNeonTooltip();
    };
    settingsPopup.addAndMakeVisible (neonToggle);
    makeClose (settingsCloseButton, settingsPopup);

    // I/O pop-up.
    addChildComponent (ioTrimPopup);
    setUpKnob (inputKnob, ioTrimPopup, "Input", ovc::ids::inputGain,
               formatterFor (ovc::ids::inputGain));
    setUpKnob (outputKnob, ioTrimPopup, "Output", ovc::ids::outputGain,
               formatterFor (ovc::ids::outputGain));
    makeClose (ioCloseButton, ioTrimPopup);

    const auto centred = juce::Justification::centred;
    // Placed after the last setUpKnob() call because the list takes in the pop-ups' three knobs as
    // well as the eight in the row.
    for (auto* knob : {&thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &kneeKnob,
                       &makeupKnob, &colourKnob, &mixKnob, &hpfKnob, &inputKnob, &outputKnob})
    {
        styleKnobLabel (knob->nameLabel, 9.5f, lookAndFeel.colour (6), centred);
        styleKnobLabel (knob->valueBox, 11.0f, lookAndFeel.colour (1), centred);
    }

    // JUCE puts later children in front, so the help panel covers the controls and pop-ups added
    // above, and the save dialog covers the panel.
    addChildComponent (helpPanel);

    saveAsDialog.onSubmit = [this] (const juce::String& name) { return savePresetAs (name); };
    addChildComponent (saveAsDialog);
    // showAsync() returns at once, so the answer reaches the caller only through done, after the
    // box has closed. Code after a showMessageBox call must not count on an answer.
    showMessageBox = [] (const juce::MessageBoxOptions& options, std::function<void (int)> done)
    {
        // JUCE calls the callback unchecked.
        juce::AlertWindow::showAsync (options, done ? std::move (done) : [] (int) {});
    };

    // Raised only now that the controls exist and are styled, and ahead of the first direct
    // applyCharacterState() call.
    ready = true;

    // Any of these five parameters can change what the character's controls show, so each leads to
    // the same full refresh and its value is ignored. A parameter that is not found gives no
    // attachment, which keeps nulls out of the list.
    for (const char* id : {ovc::ids::autoTC, ovc::ids::vcaAuto, ovc::ids::vcaRatio,
                           ovc::ids::fetRatio, ovc::ids::vmMode})
        if (auto a = attach (tree, id, [this] (float) { applyCharacterState(); }))
            listenerAttachments.push_back (std::move (a));

    // The attachments above sent no first update, so this one call stands in for all five.
    applyCharacterState();
    refreshPresetLabel();
    refreshQualityButtons();

    // The values and the change count are taken together and describe the state in which the
    // editor opened. Both come after the set-up above, so that its updates are already part of the
    // reference.
    presetReference = currentPresetValues();
    presetReferenceCounter = processor.changeCounter.load();

    // setSize() calls resized() before it returns, so it has to wait until the children to be laid
    // out exist.
    setSize (editorWidth, editorHeight);
    header.refreshHalo();
    // The graphs' 33 ms timers are started again with the editor's, so the three tick together:
    // one wake of JUCE's timer thread and one window paint for all three rather than one each.
    transferGraph.startTimer (33);
    // 33 ms is about 30 ticks a second.
    grBar.startTimer (33);
    startTimer (33);
    // The window's focus stays with the editor rather than landing on its first button.
    ovcui::stopButtonsTakingFocus (*this);
}

OrvaneCompressorEditor::~OrvaneCompressorEditor()
{
    // Comes first, so that no tick can reach an editor that is partly taken down.
    stopTimer();
    // prefs is shared and can outlive this editor; a listener left behind would be called after
    // its object is gone.
    prefs->removeListener (this);
    // These callbacks call applyCharacterState(), which needs a whole editor, so they go before
    // any member is destroyed.
    listenerAttachments.clear();
    autoReleaseAttachment.reset();
    // Only these four knobs are detached by hand, together with Auto TC's button. The attachments
    // of the other knobs go when the knobs themselves do.
    for (auto* knob : {&ratioKnob, &attackKnob, &releaseKnob, &kneeKnob})
        knob->attachment.reset();
    // lookAndFeel is a member and is about to be destroyed, and JUCE requires that no component
    // still uses a look at that point.
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvaneCompressorEditor::visibilityChanged()
{
    // The renderer belongs to the native window, which the editor does not have yet in its
    // constructor and which can change when the host moves it to another parent. That is why this
    // callback and parentHierarchyChanged() both ask for it.
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneCompressorEditor::parentHierarchyChanged()
{
    ov::ui::useSoftwareRenderer (*this);
}

void OrvaneCompressorEditor::applyAppearance()
{
    // Recolours the look in place and tells no component about it. That is enough in the
    // constructor, where nothing has been drawn; appearanceChanged() adds the notice and the
    // repaint.
    OrvaneLookAndFeel::applyPalette (lookAndFeel, ov::ui::defaultPalette(), prefs->neon);
    helpPanel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    helpPanel.themeSupplied = true;
    // Comes last because the theme and the themeSupplied flag have to be in place when the panel
    // applies them.
    helpPanel.applyTheme();
}

void OrvaneCompressorEditor::appearanceChanged()
{
    // The new colours must be in lookAndFeel before sendLookAndFeelChange() below, since
    // components read them again while that call runs.
    applyAppearance();
    // Keeps the switch right when the preference was changed somewhere else. With a notification
    // this would count as a click and write the preference a second time.
    neonToggle.setToggleState (prefs->neon, juce::dontSendNotification);
    sendLookAndFeelChange();
    repaint();
}
