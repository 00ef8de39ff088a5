// The sidechain panel: KickPocket, the keys, their read-outs; and the help panel's system
// information.

#include "PluginEditor.h"

#include "EditorChoices.h"
#include "EqFormat.h"
#include "EqPopups.h"
#include "EqControl.h"

namespace
{
using oveq::editor::keyChoiceForValue;
using oveq::editor::keyValueForChoice;

const char* const offTip = "Turn KickPocket on first";
const char* const guidedTip = "Guided starting point (sets freq, Q, depth, attack, recovery)";
const char* const guidedLitTip =
    "Guided starting point (sets freq, Q, depth, attack, recovery); lit while those five match it";
const char* const auditionTips[] = {"Normal output", "Hear the filtered kick key",
                                    "Hear only what KickPocket removes"};

// TIGHT, BALANCED, DEEP: frequency, Q, depth, attack, recovery.
struct GuidedRow
{
    // The field order matters twice: the table below fills it by position, and guidedIds and
    // guidedValue use the same order for their index.
    float freqHz, q, depthDb, attackMs, recoveryMs;
};
// The row number is the mode index passed to applyGuidedMode and returned by matchingGuidedMode,
// and it must match the order of guidedTexts.
constexpr GuidedRow guidedRows[3] = {
    {75.0f, 1.4f, -3.0f, 1.0f, 70.0f},
    {70.0f, 1.0f, -4.0f, 3.0f, 120.0f},
    {55.0f, 0.7f, -5.0f, 8.0f, 220.0f},
};

// Entry n names the parameter whose value guidedValue returns for field n. Change the two
// together, or a value ends up in the wrong parameter.
const char* const guidedIds[5] = {oveq::ids::kpFreqHz, oveq::ids::kpQ, oveq::ids::kpDepthDb,
                                  oveq::ids::kpAttackMs, oveq::ids::kpRecoveryMs};

// Puts a row's five values over a copy of base and passes the result through sanitise. Applying
// and matching a mode both go through here, so they work from values cleaned up in the same way.
oveq::KickPocketParams sanitisedRow (const oveq::KickPocketParams& base, const GuidedRow& row)
{
    auto k = base;
    k.freqHz = row.freqHz;
    k.q = row.q;
    k.depthDb = row.depthDb;
    k.attackMs = row.attackMs;
    k.recoveryMs = row.recoveryMs;
    return oveq::sanitise (k);
}

// field must be 0 to 4; it is not checked.
float guidedValue (const oveq::KickPocketParams& k, int field)
{
    const float values[5] = {k.freqHz, k.q, k.depthDb, k.attackMs, k.recoveryMs};
    return values[field];
}

// A parameter's value as its own object holds it: its listeners (the attachments here) hear of
// a change before the tree's raw value follows.
float currentValue (const juce::AudioProcessorValueTreeState& tree, const char* id)
{
    // getValue is normalised, so it is converted back to real units such as Hz or dB. An unknown
    // id gives 0, which the callers read as off for a switch and as Internal for a key.
    if (auto* p = tree.getParameter (id))
        return p->convertFrom0to1 (p->getValue());
    return 0.0f;
}

void chip (juce::Button& b)
{
    b.getProperties().set ("dg.style", "chip");
}

// Cuts a strip off the top of r and shrinks r by it, so the caller's rectangle serves as a cursor
// that moves down. A call whose result is dropped is a spacer. When r runs out, the strips get
// smaller, down to empty.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)
{
    return r.removeFromTop (std::min (n, r.getHeight()));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)
{
    return r.removeFromLeft (std::min (n, r.getWidth()));
}
} // namespace

// Sets up the controls first and binds them to parameters afterwards, because the first updates
// already run callbacks that touch the chips, labels and buttons. The panel component must exist
// before this is called.
void OrvaneEQAudioProcessorEditor::buildSidechainPanel()
{
    auto& panel = *sidechainPanel;
    const auto label = eqLookAndFeel.labelColour();

    sidechainCloseButton.getProperties().set ("dg.style", "icon");
    sidechainCloseButton.setTitle ("Close");
    sidechainCloseButton.setTooltip ("Close");
    sidechainCloseButton.onClick = [this] { showPopup (popupNone); };
    panel.addAndMakeVisible (sidechainCloseButton);

    ov::ui::styleLabel (keyReadout, true, 10.0f, label, juce::Justification::centredLeft, false);
    ov::ui::styleLabel (listeningLine, true, 9.5f, eqLookAndFeel.mutedTextColour,
                        juce::Justification::centredLeft, false);
    panel.addAndMakeVisible (keyReadout);
    panel.addAndMakeVisible (listeningLine);

    sidechainModeButton.setComponentID ("sidechainMode");
    // Writes just the parameter. The panel's new height and the KickPocket controls follow from
    // the kpModeAttachment callback, so a change from the host or a preset takes the same path as
    // a click.
    sidechainModeButton.onChange = [this] (int index)
    {
        if (auto* p = eqProcessor.parameters.getParameter (oveq::ids::kpEnabled))
            oveq::setInGesture (*p, index == 1 ? 1.0f : 0.0f);
    };
    panel.addAndMakeVisible (sidechainModeButton);

    kpKeyButton.setComponentID ("kpKeyButton");
    // The attachment is made further down, hence the null test. The index is translated first:
    // choice 1, Key 3/4, is sent as value 2.
    kpKeyButton.onChange = [this] (int index)
    {
        if (kpKeyAttachment != nullptr)
            kpKeyAttachment->setValueAsCompleteGesture ((float) keyValueForChoice (index));
    };
    // Added hidden, like the other KickPocket controls that use addChildComponent;
    // layoutSidechainPopup shows them once the mode is on.
    panel.addChildComponent (kpKeyButton);

    chip (keyHighPassButton);
    keyHighPassButton.setClickingTogglesState (true);
    keyHighPassButton.setTooltip ("A 12 dB/oct high-pass on the key only, never the audio: "
                                  "rumble and bleed below it don't trigger the dynamics or "
                                  "KickPocket");
    panel.addAndMakeVisible (keyHighPassButton);
    keyHighPassKnob.slider.setTooltip ("The key high-pass's corner frequency, in Hz: what is below "
                                       "it never triggers the dynamics or KickPocket");
    prepareKnob (keyHighPassKnob, panel);

    kickPocketLabel.setText ("KICKPOCKET", juce::dontSendNotification);
    ov::ui::styleLabel (kickPocketLabel, true, 9.5f, eqLookAndFeel.accentBrightColour,
                        juce::Justification::centredLeft, false);
    panel.addChildComponent (kickPocketLabel);

    const std::pair<ov::ui::KnobWithValue*, const char*> knobs[] = {
        {&kpDepthKnob, "KickPocket: how deep the dip under the kick goes, in dB"},
        {&kpFreqKnob, "KickPocket: where the dip sits, in Hz"},
        {&kpThreshKnob, "KickPocket: the kick level, in dB, that opens the dip"},
        {&kpQKnob, "KickPocket: how narrow the dip is; higher Q is narrower"},
        {&kpAttackKnob, "KickPocket: how fast the dip opens on a kick, in ms"},
        {&kpRecoveryKnob, "KickPocket: how fast the dip closes after the kick, in ms"},
        {&kpKneeKnob, "KickPocket: how softly the dip starts around Threshold, in dB"},
    };
    for (auto [knob, tip] : knobs)
    {
        knob->slider.setTooltip (tip);
        prepareKnob (*knob, panel);
    }

    chip (abButton);
    abButton.setClickingTogglesState (true);
    abButton.setTooltip ("A/B: KickPocket passes the bass through untouched while lit");
    panel.addChildComponent (abButton);

    monitorLabel.setText ("MONITOR", juce::dontSendNotification);
    monitorLabel.setTooltip ("What you hear: the normal output, the kick sidechain on its own, or "
                             "only what KickPocket removes");
    styleCaption.setText ("STYLE", juce::dontSendNotification);
    styleCaption.setTooltip ("Starting points for the five knobs above; the button stays lit "
                             "while the knobs match it");
    for (auto* l : {&monitorLabel, &styleCaption})
    {
        ov::ui::styleLabel (*l, true, 9.5f, label, juce::Justification::centredLeft, false);
        panel.addChildComponent (*l);
    }

    static const char* const auditionTexts[] = {"NORMAL", "LISTEN KEY", "DELTA"};
    for (int i = 0; i < 3; ++i)
    {
        auto& b = auditionChips[(size_t) i];
        chip (b);
        b.setButtonText (auditionTexts[i]);
        b.setClickingTogglesState (true);
        // The group number makes the three chips exclude one another, so it must differ from that
        // of any other radio group in this panel.
        b.setRadioGroupId (3);
        b.setTitle (juce::String ("Audition ") + auditionTexts[i]);
        b.setTooltip (auditionTips[i]);
        b.onClick = [this, i]
        {
            if (auditionAttachment != nullptr)
                auditionAttachment->setValueAsCompleteGesture ((float) i);
            // The chips are set from auditionIndex, not from the clicked i, so the lit chip shows
            // the value the parameter last reported even if the click did not change it.
            for (int k = 0; k < 3; ++k)
                auditionChips[(size_t) k].setToggleState (k == auditionIndex,
                                                          juce::dontSendNotification);
        };
        panel.addChildComponent (b);
    }

    static const char* const guidedTexts[] = {"TIGHT", "BALANCED", "DEEP"};
    for (int i = 0; i < 3; ++i)
    {
        // These chips do not toggle on a click. Their lit state comes from refreshKickPocketChips,
        // which compares the knobs with the mode, so turning a knob away puts the light out.
        auto& b = guidedChips[(size_t) i];
        chip (b);
        b.setButtonText (guidedTexts[i]);
        b.setTooltip (guidedTip);
        b.onClick = [this, i] { applyGuidedMode (i); };
        panel.addChildComponent (b);
    }

    // Bindings; each sends its initial update, so the panel starts in the parameters' state.
    auto& tree = eqProcessor.parameters;
    auto attach = [this] (const char* id, std::function<void (float)> callback)
    { return attachParameter (id, std::move (callback)); };

    if (auto* p = tree.getParameter (oveq::ids::scHpfOn))
        keyHighPassAttachment =
            std::make_unique<juce::ButtonParameterAttachment> (*p, keyHighPassButton);
    if (auto* p = tree.getParameter (oveq::ids::kpBypass))
        abAttachment = std::make_unique<juce::ButtonParameterAttachment> (*p, abButton);
    attachKnob (keyHighPassKnob, oveq::ids::scHpfHz);
    attachKnob (kpDepthKnob, oveq::ids::kpDepthDb);
    attachKnob (kpFreqKnob, oveq::ids::kpFreqHz);
    attachKnob (kpThreshKnob, oveq::ids::kpThresholdDb);
    attachKnob (kpQKnob, oveq::ids::kpQ);
    attachKnob (kpAttackKnob, oveq::ids::kpAttackMs);
    attachKnob (kpRecoveryKnob, oveq::ids::kpRecoveryMs);
    attachKnob (kpKneeKnob, oveq::ids::kpKneeDb);

    auditionAttachment = attach (oveq::ids::kpAudition,
                                 [this] (float v)
                                 {
                                     // Rounded and limited to 0 to 2, so the index is always valid
                                     // for auditionChips.
                                     auditionIndex = juce::jlimit (0, 2, juce::roundToInt (v));
                                     for (int k = 0; k < 3; ++k)
                                         auditionChips[(size_t) k].setToggleState (
                                             k == auditionIndex, juce::dontSendNotification);
                                 });
    // The parameters that can change what refreshKickPocketChips shows: the on switch and the five
    // a guided mode sets. Threshold and knee are left out because matchingGuidedMode does not
    // compare them.
    const char* const chipIds[6] = {oveq::ids::kpEnabled,  oveq::ids::kpFreqHz,
                                    oveq::ids::kpQ,        oveq::ids::kpDepthDb,
                                    oveq::ids::kpAttackMs, oveq::ids::kpRecoveryMs};
    for (size_t i = 0; i < 6; ++i)
        kpChipAttachments[i] = attach (chipIds[i], [this] (float) { refreshKickPocketChips(); });
    kpKeyAttachment = attach (oveq::ids::kpKey,
                              [this] (float v)
                              {
                                  // The button has no rows for the other key values, so 5/6 and
                                  // 7/8 show as Off while the parameter keeps its value. The
                                  // listening line depends on this key as well and is refreshed
                                  // with it.
                                  kpKeyButton.setSelectedIndex (keyChoiceForValue (v));
                                  refreshKeyChips();
                              });
    // A second attachment on kpEnabled, beside the one for the chips: this one switches the
    // button, resizes the panel and updates the listening line.
    kpModeAttachment = attach (oveq::ids::kpEnabled,
                               [this] (float v)
                               {
                                   sidechainModeButton.setSelectedIndex (v >= 0.5f ? 1 : 0);
                                   layoutSidechainPopup();
                                   refreshKeyChips();
                               });
    refreshKickPocketChips();
}

// Places the panel under its button and lays out its contents from top to bottom. Besides the
// layout, it decides which controls are visible, so it must run whenever kpEnabled changes.
void OrvaneEQAudioProcessorEditor::layoutSidechainPopup()
{
    // The panel hangs from this button. While the button has no size there is nothing to place it
    // by, and visibility is left as it was until a later call.
    if (sidechainButton.getWidth() <= 0)
        return;
    // Read through currentValue because this runs inside the parameter's own callback, when the
    // tree's raw value may still be the old one.
    const bool on = currentValue (eqProcessor.parameters, oveq::ids::kpEnabled) >= 0.5f;
    // The heights fit the rows below. When on, the rows and gaps add up to 454, which is 478 less
    // the 12 px margins at top and bottom. When off, 168 of the 170 are used. A changed row needs
    // a changed height here.
    const int height = on ? 478 : 194;
    // Lines up with the button's left edge but keeps 16 px free on the right. In an editor 1000 px
    // wide with the button at 700, x becomes 464 and the panel ends at 984.
    sidechainPanel->setBounds (std::min (getWidth() - 536, sidechainButton.getX()),
                               sidechainButton.getBottom() + 6, 520, height);

    const int iw = 520 - 32;
    auto inner = juce::Rectangle<int> (16, 12, iw, height - 24);
    sidechainCloseButton.setBounds (iw - 26 + 16, 12, 26, 28);
    takeTop (inner, 28 + 4);
    auto row = takeTop (inner, 16);
    // Moves just the label up by 8 px; the cursor in inner stays where it is, so the rows below do
    // not shift.
    keyReadout.setBounds (row.translated (0, -8));
    row = takeTop (inner, 16);
    listeningLine.setBounds (row.translated (0, -8));
    takeTop (inner, 8);

    // Holds three 26 px buttons with 9 px between them: 3 * 26 + 2 * 9 = 96. They start at 0, 35
    // and 70. The middle place stays empty while the mode is off, so the high-pass button does not
    // jump.
    auto block = takeTop (inner, 96);
    sidechainModeButton.setBounds (block.getX(), block.getY(), 250, 26);
    kpKeyButton.setBounds (block.getX(), block.getY() + 26 + 9, 250, 26);
    keyHighPassButton.setBounds (block.getX(), block.getY() + 2 * (26 + 9), 150, 26);
    keyHighPassKnob.setBounds (block.getX() + 250 + 24, block.getY(), std::min (96, 238 - 24),
                               block.getHeight());

    kpKeyButton.setVisible (on);
    for (juce::Component* c : {(juce::Component*) &kickPocketLabel, (juce::Component*) &kpDepthKnob,
                               (juce::Component*) &kpFreqKnob, (juce::Component*) &kpThreshKnob,
                               (juce::Component*) &kpQKnob, (juce::Component*) &kpAttackKnob,
                               (juce::Component*) &kpRecoveryKnob, (juce::Component*) &kpKneeKnob,
                               (juce::Component*) &abButton, (juce::Component*) &monitorLabel,
                               (juce::Component*) &styleCaption})
        c->setVisible (on);
    for (size_t i = 0; i < 3; ++i)
    {
        auditionChips[i].setVisible (on);
        guidedChips[i].setVisible (on);
    }
    // The controls below are hidden now, so their old bounds do no harm and are set again when the
    // mode comes on.
    if (!on)
        return;

    takeTop (inner, 8);
    kickPocketLabel.setBounds (takeTop (inner, 14));
    auto knobs1 = takeTop (inner, 96);
    // 488 / 4 = 122, so four knobs fill the first row. The second row has three, and what remains
    // of knobs2, again 122 px, holds the A/B button in its centre.
    const int quarter = iw / 4;
    for (auto* k : {&kpDepthKnob, &kpFreqKnob, &kpThreshKnob, &kpQKnob})
        k->setBounds (takeLeft (knobs1, quarter));
    takeTop (inner, 4);
    auto knobs2 = takeTop (inner, 96);
    for (auto* k : {&kpAttackKnob, &kpRecoveryKnob, &kpKneeKnob})
        k->setBounds (takeLeft (knobs2, quarter));
    abButton.setBounds (knobs2.withSizeKeepingCentre (70, 26));

    takeTop (inner, 8);
    auto monitor = takeTop (inner, 24);
    monitorLabel.setBounds (takeLeft (monitor, 64));
    // The caption and three chips with their gaps take 64 + 3 * 110 = 394 of the 488 px. The style
    // row uses the same widths, so its chips stand right under these.
    for (auto& b : auditionChips)
    {
        b.setBounds (takeLeft (monitor, 104));
        takeLeft (monitor, 6);
    }
    takeTop (inner, 12);
    auto style = takeTop (inner, 24);
    styleCaption.setBounds (takeLeft (style, 64));
    for (auto& b : guidedChips)
    {
        b.setBounds (takeLeft (style, 104));
        takeLeft (style, 6);
    }
}

// Lists what listens to pins 3/4 right now, from the parameters alone; whether a signal arrives
// there plays no part. With KickPocket and band 3 on that key it reads LISTENING, then KICKPOCKET
// and BAND 3 with a middle dot between them.
juce::String OrvaneEQAudioProcessorEditor::listeningText() const
{
    const auto& tree = eqProcessor.parameters;
    const auto value = [&tree] (const char* id) { return currentValue (tree, id); };
    juce::StringArray listeners;
    // The 2 is the parameter value of Key 3/4, not the index of the button's row. Internal, Off
    // and the other key pairs do not count.
    if (value (oveq::ids::kpEnabled) >= 0.5f && juce::roundToInt (value (oveq::ids::kpKey)) == 2)
        listeners.add ("KICKPOCKET");
    // Bands are numbered from 1. A band counts when it is dynamic, switched on and keyed from 3/4;
    // a static band has no use for a key.
    for (int band = 1; band <= oveq::kNumBands; ++band)
        if (value (oveq::bandParamId (band, bandDyn)) >= 0.5f &&
            value (oveq::bandParamId (band, bandOn)) >= 0.5f &&
            juce::roundToInt (value (oveq::bandKeyParamId (band))) == 2)
            listeners.add ("BAND " + juce::String (band));
    return "LISTENING: " +
           (listeners.isEmpty()
                ? juce::String ("NOTHING YET")
                : listeners.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  ")));
}

void OrvaneEQAudioProcessorEditor::refreshKeyChips()
{
    // Relaxed order is enough, as the flag stands alone and no other data is read on the strength
    // of it.
    const bool signal = eqProcessor.keySignalPresent.load (std::memory_order_relaxed);
    const auto readout =
        "KEY 3/4" + juce::String::fromUTF8 ("  \xc2\xb7  ") + (signal ? "SIGNAL" : "NO SIGNAL");
    // Text and tooltip change together, and just when the state flips, so repeated calls cost
    // little.
    if (keyReadout.getText() != readout)
    {
        keyReadout.setText (readout, juce::dontSendNotification);
        keyReadout.setTooltip (signal ? "The sidechain input on pins 3/4 is receiving a signal"
                                      : "No signal on the sidechain input. Route a track (for "
                                        "example the kick) to this plug-in's pins 3/4");
    }
    const auto listening = listeningText();
    if (listeningLine.getText() != listening)
        listeningLine.setText (listening, juce::dontSendNotification);
}

void OrvaneEQAudioProcessorEditor::refreshKickPocketChips()
{
    const bool on = currentValue (eqProcessor.parameters, oveq::ids::kpEnabled) >= 0.5f;
    // Starts at 1 so that NORMAL is never disabled here: the way back to the normal output stays
    // open while KickPocket is off.
    for (size_t i = 1; i < 3; ++i)
    {
        auditionChips[i].setEnabled (on);
        auditionChips[i].setTooltip (on ? auditionTips[i] : offTip);
    }
    // Is -1 when no mode fits, and then the loop below puts out all three lights.
    const int match = matchingGuidedMode();
    for (int i = 0; i < 3; ++i)
    {
        auto& b = guidedChips[(size_t) i];
        b.setEnabled (on);
        b.setTooltip (on ? guidedLitTip : offTip);
        b.setToggleState (i == match, juce::dontSendNotification);
    }
}

// Returns the first mode whose five values equal the parameters' current ones, or -1. It compares
// values and does not remember clicks, so a mode set by hand or loaded from a preset lights up
// too.
int OrvaneEQAudioProcessorEditor::matchingGuidedMode() const
{
    oveq::KickPocketParams base; // not enabled, -24 dB threshold, 6 dB knee, not bypassed
    // A fixed base, not the current settings, keeps the targets the same whatever the threshold,
    // knee or key may be.
    base.enabled = false;
    base.thresholdDb = -24.0f;
    base.kneeDb = 6.0f;
    base.bypass = false;
    base.audition = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto target = sanitisedRow (base, guidedRows[i]);
        bool all = true;
        for (int field = 0; field < 5 && all; ++field)
        {
            auto* p = eqProcessor.parameters.getParameter (guidedIds[field]);
            if (p == nullptr)
            {
                all = false;
                break;
            }
            const auto range = p->getNormalisableRange();
            // Sends the target through the parameter's range and back, as happens when it is
            // applied. The range may snap it to a step or round it, and a comparison with the raw
            // table value could then fail just after a click.
            const float snapped =
                p->convertFrom0to1 (p->convertTo0to1 (guidedValue (target, field)));
            const float current = p->convertFrom0to1 (p->getValue());
            // Allows a millionth of the parameter's span for float rounding: on a range 200 wide
            // that is 0.0002. An exact comparison could miss a match.
            all = std::abs (current - snapped) <= (range.end - range.start) * 1.0e-6f;
        }
        if (all)
            return i;
    }
    return -1;
}

// Writes a mode's five values, each in a gesture of its own. Index 1 sets 70 Hz, Q 1, -4 dB, 3 ms
// and 120 ms, before sanitising. The current settings serve as the base, and nothing but these
// five is written back. After each write the attachments refresh the chips, so the mode may light
// up just with the last one.
void OrvaneEQAudioProcessorEditor::applyGuidedMode (int index)
{
    const auto& row = guidedRows[juce::jlimit (0, 2, index)];
    const auto k = sanitisedRow (oveq::readKickPocketParams (eqProcessor.parameters), row);
    for (int field = 0; field < 5; ++field)
        if (auto* p = eqProcessor.parameters.getParameter (guidedIds[field]))
            oveq::setInGesture (*p, p->convertTo0to1 (guidedValue (k, field)));
}

// Takes the values at the moment of the call; a later change of sample rate or block size needs a
// new call to show.
ov::help::SystemInfo OrvaneEQAudioProcessorEditor::makeSystemInfo() const
{
    return {juce::PluginHostType().getHostDescription(), eqProcessor.getSampleRate(),
            eqProcessor.getBlockSize()};
}
