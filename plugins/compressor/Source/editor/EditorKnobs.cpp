/*
 * Ties each knob, made of a dial, a name and a value box, to a processor parameter, and changes
 * those ties when the compressor's character changes. setUpKnob() makes the first tie. After that
 * setCharacter() stores the character and applyCharacterState() either rebinds a knob to the
 * parameter this character uses or shows a fixed value with no parameter behind it.
 * Knob::parameterId records the current tie and is empty for a fixed value, which is how
 * rebindKnob() knows whether there is work to do. All text in the value boxes comes from the
 * knob's formatter, apart from a few direct overrides.
 */
#include "editor/PluginEditor.h"

#include "ParameterIds.h"
#include "dsp/Characters.h"
#include "dsp/CompressorSteps.h"
#include "editor/ValueText.h"

namespace
{
// Flips a switch-like knob on a plain click: a release after no movement, not a right click.
struct ClickToggle : juce::MouseListener
{
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (!e.mouseWasDraggedSinceMouseDown() && !e.mods.isPopupMenu() && onClick)
            onClick();
    }

    std::function<void()> onClick;
};

// Call this after the SliderParameterAttachment is made, because the attachment's constructor sets
// a double-click value of its own. A choice with exactly two entries becomes a switch: 40 px of
// drag cover its whole range instead of 250, and double-click reset is off because each click
// already flips it. Other knobs return to the default on a double click or an Alt click.
void configureForParameter (OrvaneCompressorEditor::Knob& knob, juce::RangedAudioParameter& p)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
    knob.twoState = choice != nullptr && choice->choices.size() == 2;
    knob.dial.setMouseDragSensitivity (knob.twoState ? 40 : 250);
    if (knob.twoState)
        knob.dial.setDoubleClickReturnValue (false, 0.0);
    else
        knob.dial.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()),
                                             juce::ModifierKeys::altModifier);
}
} // namespace

// The dial holds only a plain pointer to the listener, so it is taken off while both still exist.
OrvaneCompressorEditor::Knob::~Knob()
{
    if (clickToggle != nullptr)
        dial.removeMouseListener (clickToggle.get());
}

//==============================================================================
void OrvaneCompressorEditor::setUpKnob (Knob& knob, juce::Component& parent,
                                        const juce::String& label, const char* parameterId,
                                        std::function<juce::String (double)> formatter)
{
    // Set before the attachment is made, since the attachment moves the dial to the parameter's
    // value and onValueChange then asks for the text. The callbacks below keep a reference to the
    // knob, so it must stay at the same address for as long as they can run.
    knob.formatter = std::move (formatter);
    knob.dialSize = 50;

    auto& dial = knob.dial;
    // JUCE measures these angles clockwise from the top, so the dial sweeps 270 degrees, from 225
    // at the lower left to 495 (135) at the lower right, and stops at both ends.
    dial.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                              juce::MathConstants<float>::pi * 2.75f, true);
    dial.setTitle (label);
    dial.setScrollWheelEnabled (true);
    setParameterTooltip (dial, parameterId);
    // Added before the name and the value box, so both lie in front where the dial's larger bounds
    // reach under them.
    parent.addAndMakeVisible (dial);

    knob.nameLabel.setText (label.toUpperCase(), juce::dontSendNotification);
    knob.nameLabel.setInterceptsMouseClicks (false, false);
    parent.addAndMakeVisible (knob.nameLabel);

    knob.valueBox.getProperties().set ("dg.field", true);
    // One click or two open the editor, and the last false means that clicking elsewhere keeps the
    // typed text instead of dropping it.
    knob.valueBox.setEditable (true, true, false);
    knob.valueBox.setTitle (label + " value");
    knob.valueBox.onTextChange = [this, &knob]
    {
        double value = 0.0;
        // The synchronous notification carries the value through the attachment to the parameter.
        // The refresh after it is still needed for valid numbers: typing the current value again
        // moves nothing, so onValueChange would not restore the formatted text.
        if (ovc::parseTypedValue (knob.valueBox.getText(), value))
            knob.dial.setValue (value, juce::sendNotificationSync);
        // An entry that is not a number shows the value again.
        refreshValueText (knob);
    };
    parent.addAndMakeVisible (knob.valueBox);

    dial.onValueChange = [this, &knob] { refreshValueText (knob); };

    auto toggle = std::make_unique<ClickToggle>();
    toggle->onClick = [this, &knob]
    {
        // A fixed value has neither a two-state range nor a parameter id, so clicks on it do
        // nothing.
        if (!knob.twoState || knob.parameterId.isEmpty())
            return;
        if (auto* p = processor.parameters.getParameter (knob.parameterId))
        {
            // The gesture marks the flip as one complete user change for the host's automation.
            // The two choices sit at 0 and 1 in normalised form, so comparing with 0.5 picks the
            // opposite one.
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getValue() >= 0.5f ? 0.0f : 1.0f);
            p->endChangeGesture();
        }
    };
    dial.addMouseListener (toggle.get(), false);
    knob.clickToggle = std::move (toggle);

    knob.attachment.reset();
    // Without such a parameter the knob stays unattached with an empty id and just shows the
    // dial's own value.
    if (auto* p = processor.parameters.getParameter (parameterId))
    {
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*p, dial);
        knob.parameterId = parameterId;
        configureForParameter (knob, *p);
    }

    refreshValueText (knob);
}

// Stacks the parts from the bottom up: 20 px value box, 4 px gap, 11 px name, 2 px gap, then the
// dial's band. With a dialSize of 50 that makes 87 px, so a 118 px row leaves 31 px free at the
// top. When the area is too low, the band is the first to shrink.
void OrvaneCompressorEditor::layoutKnob (Knob& knob, juce::Rectangle<int> area, int boxWidth)
{
    auto rest = area;
    auto take = [&rest] (int h) { return rest.removeFromBottom (std::min (h, rest.getHeight())); };

    const auto boxRow = take (20);
    knob.valueBox.setBounds (boxRow.getX() + (boxRow.getWidth() - boxWidth) / 2, boxRow.getY(),
                             boxWidth, boxRow.getHeight());
    take (4);
    const auto nameRow = take (11);
    const int nameWidth = std::max (boxWidth, 60);
    knob.nameLabel.setBounds (nameRow.getX() + (nameRow.getWidth() - nameWidth) / 2,
                              nameRow.getY(), nameWidth, nameRow.getHeight());
    take (2);
    // The dial reaches beyond its band, behind the labels, which let clicks through.
    const auto band = take (knob.dialSize);
    // A dialSize of 50 gives a 94 px square, 22 px beyond the band on each side. In a 118 px area
    // the band runs from 31 to 81 and the dial from 9 to 103.
    const int side = knob.dialSize + 44;
    knob.dial.setBounds (area.getX() + (area.getWidth() - side) / 2, band.getCentreY() - side / 2,
                         side, side);
}

void OrvaneCompressorEditor::refreshValueText (Knob& knob)
{
    // Text the user is typing is left alone; onTextChange calls this again once the entry is
    // finished.
    if (knob.formatter && !knob.valueBox.isBeingEdited())
        knob.valueBox.setText (knob.formatter (knob.dial.getValue()), juce::dontSendNotification);
}

void OrvaneCompressorEditor::setKnobEnabled (Knob& knob, bool enabled)
{
    for (juce::Component* c : {static_cast<juce::Component*> (&knob.dial),
                               static_cast<juce::Component*> (&knob.valueBox),
                               static_cast<juce::Component*> (&knob.nameLabel)})
    {
        c->setEnabled (enabled);
        c->setAlpha (enabled ? 1.0f : 0.35f); // repaints only when it changes
    }
}

void OrvaneCompressorEditor::setKnobLocked (Knob& knob, bool locked)
{
    // Remembers the lock as well as showing it, unlike setKnobEnabled(), which changes only the
    // look and the response of the three parts.
    knob.locked = locked;
    setKnobEnabled (knob, !locked);
}

// The order is the order on screen, left to right. resized() counts on it when it puts the small
// buttons under columns 0, 1 and 3, which are threshold, ratio and release.
std::array<OrvaneCompressorEditor::Knob*, 8> OrvaneCompressorEditor::mainKnobs()
{
    return {&thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob,
            &kneeKnob,      &makeupKnob, &colourKnob, &mixKnob};
}

//==============================================================================
void OrvaneCompressorEditor::setCharacter (int character)
{
    // The limit matters beyond this method: applyCharacterState() uses the stored number as an
    // index into a table of five tooltips.
    const int n = juce::jlimit (0, 4, character);
    currentCharacter = n;
    for (int i = 0; i < (int) characterButtons.size(); ++i)
        characterButtons[(size_t) i].setToggleState (i == n, juce::dontSendNotification);

    if (transferGraph.character != n)
    {
        transferGraph.character = n;
        transferGraph.repaint();
    }

    // Modern has no colour; its knob keeps showing the stored percentage.
    setKnobEnabled (colourKnob, ovc::characterProfile (n).active);
    applyCharacterState();
    learnButton.setVisible (n == 3);
}

// Makes the knobs, tooltips and AUTO button fit currentCharacter. It can run again for the same
// character: rebindKnob() and bindAutoReleaseButton() keep a tie that is already right. Until the
// editor is ready it does nothing, so it has to be called once more after that.
void OrvaneCompressorEditor::applyCharacterState()
{
    if (!ready)
        return;
    const int n = currentCharacter;
    autoReleaseButton.setEnabled (true);

    static const char* const thresholdTips[] = {
        "Threshold: the level (dB) above which compression starts.",
        "Threshold: the detector's operating point, the level (dB) above which compression "
        "starts.",
        "Threshold drives the input into a fixed internal threshold: lower settings push harder, "
        "which compresses more and adds more color; the output is compensated by about the same "
        "amount, so the level stays roughly the same.",
        "Threshold sets how sensitive the detector is (like a peak-reduction control): lower "
        "means more compression. It never adds drive to the audio.",
        "Threshold: the detector's operating point, the level (dB) above which compression "
        "starts.",
    };
    thresholdKnob.dial.setTooltip (thresholdTips[n]);

    // From the parameter itself: the tree's raw value is updated only after this listener ran.
    auto& tree = processor.parameters;
    auto valueOf = [&tree] (const char* id)
    {
        const auto* p = tree.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
    };
    // Turns a choice parameter into a table index. With a count of 3 the result stays within 0 to
    // 2, and a parameter that is not found counts as step 0.
    auto stepOf = [&valueOf] (const char* id, int count)
    { return juce::jlimit (0, count - 1, juce::roundToInt (valueOf (id))); };

    juce::String autoTip;
    switch (n)
    {
        case 1:
        {
            // The knee here is no setting of its own but follows the ratio step, so the shown
            // value changes only when this method runs again after a ratio change.
            const float knee = ovc::vcaKneeStepsDb[(size_t) stepOf (ovc::ids::vcaRatio, 3)];
            rebindKnob (ratioKnob, ovc::ids::vcaRatio, "Ratio");
            rebindKnob (attackKnob, ovc::ids::vcaAttack, "Attack");
            rebindKnob (releaseKnob, ovc::ids::vcaRelease, "Release");
            showFixedValue (kneeKnob, ovc::formatDecibels (knee), ovc::ids::knee, knee, "Knee");
            bindAutoReleaseButton (ovc::ids::vcaAuto);
            autoTip = "AUTO release (VCA / Bus): a fast release after short hits and a slower one "
                      "after long or repeated compression, instead of the RELEASE setting.";
            break;
        }
        case 2:
        {
            const float knee = ovc::fetKneeStepsDb[(size_t) stepOf (ovc::ids::fetRatio, 4)];
            rebindKnob (ratioKnob, ovc::ids::fetRatio, "Ratio");
            rebindKnob (attackKnob, ovc::ids::fetAttack, "Attack");
            rebindKnob (releaseKnob, ovc::ids::fetRelease, "Release");
            showFixedValue (kneeKnob, ovc::formatDecibels (knee), ovc::ids::knee, knee, "Knee");
            bindAutoReleaseButton (nullptr);
            autoTip = "This character has no automatic release: its release is set by the "
                      "RELEASE knob.";
            break;
        }
        case 3:
            // All four values are fixed. The numbers only say where the dials point: the release
            // dial rests at 60 while its box reads AUTO.
            showFixedValue (ratioKnob, "3:1", ovc::ids::ratio, 3.0, "Ratio");
            showFixedValue (attackKnob, "AUTO 10 ms", ovc::ids::attack, 10.0, "Attack");
            showFixedValue (releaseKnob, "AUTO", ovc::ids::release, 60.0, "Release");
            showFixedValue (kneeKnob, ovc::formatDecibels (10.0), ovc::ids::knee, 10.0, "Knee");
            bindAutoReleaseButton (nullptr);
            autoTip = "Opto's release is always automatic: it lets go more slowly after long or "
                      "heavy compression.";
            break;
        case 4:
        {
            // The second entry of the mode has the narrower knee of 6 dB; the first has 12 dB.
            const double knee = stepOf (ovc::ids::vmMode, 2) == 1 ? 6.0 : 12.0;
            rebindKnob (ratioKnob, ovc::ids::vmMode, "Mode");
            rebindKnob (attackKnob, ovc::ids::vmAttack, "Attack");
            rebindKnob (releaseKnob, ovc::ids::vmRecovery, "Recovery");
            showFixedValue (kneeKnob, ovc::formatDecibels (knee), ovc::ids::knee, knee, "Knee");
            bindAutoReleaseButton (nullptr);
            autoTip = "This character has no automatic release: its recovery is set by the "
                      "RECOVERY knob.";
            break;
        }
        default:
            rebindKnob (ratioKnob, ovc::ids::ratio, "Ratio");
            rebindKnob (attackKnob, ovc::ids::attack, "Attack");
            rebindKnob (releaseKnob, ovc::ids::release, "Release");
            rebindKnob (kneeKnob, ovc::ids::knee, "Knee");
            bindAutoReleaseButton (ovc::ids::autoTC);
            autoTip = "Auto TC keeps adjusting the release to the music while it plays (quicker "
                      "on punchy parts, slower on smooth ones), unlike the AUTO under Threshold, "
                      "which listens once and sets Threshold.";
            break;
    }
    autoReleaseButton.setTooltip (autoTip);

    // Opto's release is always automatic, so its lit AUTO takes no clicks.
    const bool switchable = n == 0 || n == 1;
    // Characters 2, 3 and 4 have no attachment to set the button, so its state is set by hand. For
    // 0 and 1 bindAutoReleaseButton() has already taken it from the parameter.
    if (n == 3)
        autoReleaseButton.setToggleState (true, juce::dontSendNotification);
    else if (!switchable)
        autoReleaseButton.setToggleState (false, juce::dontSendNotification);
    autoReleaseButton.setEnabled (n != 2 && n != 4);
    autoReleaseButton.setAlpha (n == 2 || n == 4 ? 0.35f : 1.0f);
    autoReleaseButton.setInterceptsMouseClicks (switchable, switchable);

    if (switchable)
    {
        const bool automatic = valueOf (n == 0 ? ovc::ids::autoTC : ovc::ids::vcaAuto) >= 0.5f;
        // This has to come after rebindKnob(), which unlocks the knob. An automatic release leaves
        // the knob's parameter untouched and only blocks the control.
        setKnobLocked (releaseKnob, automatic);
        // Written past the formatter, so the next refreshValueText() on this knob would replace
        // it. The lock keeps the user from moving the dial meanwhile.
        if (automatic && n == 1)
            releaseKnob.valueBox.setText ("AUTO", juce::dontSendNotification);
        else
            refreshValueText (releaseKnob);
    }
    repaint();
}

// Ties a knob to another parameter and makes it usable again. An unknown id leaves the knob
// exactly as it was. The id must be a string that outlives the knob, like the constants in
// ovc::ids, because the formatter may keep the pointer.
void OrvaneCompressorEditor::rebindKnob (Knob& knob, const char* id, const juce::String& label)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    knob.nameLabel.setText (label.toUpperCase(), juce::dontSendNotification);
    knob.dial.setTitle (label);

    // Skipped when the tie is already right, so repeated calls do not rebuild the attachment.
    // showFixedValue() clears the id, so coming back from a fixed value always passes through here
    // and gets its range, formatter and editing back.
    if (knob.parameterId != id)
    {
        // The old attachment must go before the new one exists. Otherwise it would still be
        // listening when the new one moves the dial, and would write that value into the old
        // parameter.
        knob.attachment.reset();

        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        if (choice != nullptr)
            knob.formatter = [choice] (double v)
            {
                // AudioParameterChoice declares getText() private, so it is called through the
                // base class. It expects a normalised value, hence the conversion, and hyphens in
                // the result become true minus signs.
                const juce::AudioProcessorParameter& asParameter = *choice;
                return asParameter.getText (choice->convertTo0to1 ((float) v), 64)
                    .replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
            };
        else
        {
            const juce::String sid (id);
            // formatValue() goes by parameter id, so these attack and release ids borrow the
            // formats of the plain attack and release.
            const char* formatId = (sid == ovc::ids::fetAttack || sid == ovc::ids::vmAttack)
                                       ? ovc::ids::attack
                                   : sid == ovc::ids::fetRelease ? ovc::ids::release
                                                                 : id;
            knob.formatter = [formatId] (double v) { return ovc::formatValue (formatId, v); };
        }

        // A choice shows the names of its entries, so its box takes no typing; numeric values can
        // be typed.
        knob.valueBox.setEditable (choice == nullptr, choice == nullptr, false);
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob.dial);
        configureForParameter (knob, *parameter);

        // The tooltip table knows only the plain ids, so character-specific ones are matched by
        // the words in their names. What is neither attack, release nor recovery gets the ratio
        // text, and the mode and recovery knobs then receive their own.
        const juce::String sid (id);
        if (!sid.startsWith ("vca") && !sid.startsWith ("fet") && !sid.startsWith ("vm"))
            setParameterTooltip (knob.dial, sid);
        else if (sid.contains ("Attack"))
            setParameterTooltip (knob.dial, ovc::ids::attack);
        else if (sid.contains ("Release") || sid.contains ("Recovery"))
            setParameterTooltip (knob.dial, ovc::ids::release);
        else
            setParameterTooltip (knob.dial, ovc::ids::ratio);
        if (sid == ovc::ids::vmMode)
            knob.dial.setTooltip ("Mode: COMPRESS is very gentle; LIMIT gets firmer above about "
                                  "12 dB of reduction. A click or a short drag flips it.");
        else if (sid == ovc::ids::vmRecovery)
            knob.dial.setTooltip ("Recovery: how long the gain takes to come back, in five steps "
                                  "from 0.2 to 8 seconds.");

        knob.parameterId = id;
    }

    // Done even when the tie did not change, because the knob may have been locked or its text
    // overwritten by an automatic release.
    setKnobLocked (knob, false);
    refreshValueText (knob);
}

// Shows a value the character dictates: the dial points at it, the box gives the text, and both
// are locked. rangeId only lends its scale; that parameter is neither read for its value nor
// changed.
void OrvaneCompressorEditor::showFixedValue (Knob& knob, const juce::String& text,
                                             const char* rangeId, double value,
                                             const juce::String& label)
{
    knob.nameLabel.setText (label.toUpperCase(), juce::dontSendNotification);
    knob.twoState = false;
    knob.dial.setTitle (label);

    // The knob now changes no parameter; the character's own keep their values.
    if (knob.parameterId.isNotEmpty())
    {
        // Dropped before the range and value below change, so that nothing done to the dial can
        // reach the parameter.
        knob.attachment.reset();
        knob.parameterId.clear();
    }

    // Point where the range's parameter would point at this value.
    if (auto* p = processor.parameters.getParameter (rangeId))
    {
        const auto& r = p->getNormalisableRange();
        // The three functions ignore the limits passed to them and ask the parameter instead, so a
        // skewed scale is reproduced exactly. They hold a pointer to the parameter, and stay on
        // the dial until the next attachment sets its own range.
        knob.dial.setNormalisableRange (juce::NormalisableRange<double> (
            r.start, r.end,
            [p] (double, double, double proportion)
            { return (double) p->convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, proportion)); },
            [p] (double, double, double v) { return (double) p->convertTo0to1 ((float) v); },
            [p] (double, double, double v)
            { return (double) p->getNormalisableRange().snapToLegalValue ((float) v); }));
    }
    // Silent, so onValueChange does not fill the box using the previous formatter, which is still
    // in place here.
    knob.dial.setValue (value, juce::dontSendNotification);

    // Ignores the dial, so a later refreshValueText() gives the same text again.
    knob.formatter = [text] (double) { return text; };
    knob.valueBox.setEditable (false, false, false);
    knob.valueBox.setText (text, juce::dontSendNotification);
    setKnobLocked (knob, true);
}

void OrvaneCompressorEditor::bindAutoReleaseButton (const char* id)
{
    const juce::String wanted (id != nullptr ? id : "");
    // The same id with a live attachment needs no work. If the parameter was not found last time,
    // the attachment is still empty and the search is repeated.
    if (wanted == autoReleaseBinding && (autoReleaseAttachment != nullptr || wanted.isEmpty()))
        return;

    autoReleaseAttachment.reset();
    autoReleaseBinding = wanted;
    if (wanted.isEmpty())
        return;
    if (auto* p = processor.parameters.getParameter (wanted))
    {
        autoReleaseAttachment = std::make_unique<juce::ParameterAttachment> (
            *p, [this] (float v)
            { autoReleaseButton.setToggleState (v >= 0.5f, juce::dontSendNotification); });
        // Sets the button at once; without it the state of the previous character would stay until
        // the parameter next changed.
        autoReleaseAttachment->sendInitialUpdate();
    }
}

//==============================================================================
void OrvaneCompressorEditor::makeChip (juce::Button& button, const juce::String& tooltip)
{
    // litChipButtons() looks for exactly this property when it decides which buttons glow.
    button.getProperties().set ("dg.style", "chip");
    if (tooltip.isNotEmpty())
        button.setTooltip (tooltip);
}

void OrvaneCompressorEditor::styleKnobLabel (juce::Label& label, float size, juce::Colour colour,
                                             juce::Justification justification)
{
    auto& props = label.getProperties();
    props.set ("dg.font", "mono");
    props.set ("dg.size", (double) size);
    props.set ("dg.bold", false);
    label.setColour (juce::Label::textColourId, colour);
    // Compared first, so styling a label again with the same alignment does not set it anew.
    if (label.getJustificationType() != justification)
        label.setJustificationType (justification);
}

void OrvaneCompressorEditor::setParameterTooltip (juce::SettableTooltipClient& client,
                                                  const juce::String& id)
{
    static const std::pair<const char*, const char*> tips[] = {
        {ovc::ids::threshold, "Threshold: level (dB) above which compression starts."},
        {ovc::ids::ratio, "Ratio: how strongly level above the threshold is reduced. 4:1 = 4 dB "
                          "in, 1 dB out."},
        {ovc::ids::attack, "Attack: how quickly gain reduction engages (ms, time constant). "
                           "Shorter clamps transients harder."},
        {ovc::ids::release, "Release: how quickly gain reduction lets go (ms, time constant). "
                            "Longer = smoother, shorter = livelier."},
        {ovc::ids::knee, "Knee: width (dB) of the transition into compression. 0 = hard knee, "
                         "higher = gradual."},
        {ovc::ids::makeup, "Makeup: output gain (dB) applied after compression to restore level."},
        {ovc::ids::hpfHz, "Detector HPF frequency: bass below this is turned down (gently, 6 dB "
                          "per octave) before the level detector. Audio is not filtered."},
        {ovc::ids::mix, "Mix: dry/wet blend. 100% is fully compressed. The detector HPF never "
                        "filters the dry path."},
        {ovc::ids::inputGain, "Input gain (dB), before the compressor."},
        {ovc::ids::outputGain, "Output gain (dB), after compression and mix."},
    };
    // Ids are compared by their text. One that is not in the table clears the tooltip, so no text
    // from an earlier parameter stays behind.
    for (const auto& [tipId, tip] : tips)
    {
        if (id == tipId)
        {
            client.setTooltip (tip);
            return;
        }
    }
    client.setTooltip ({});
}
