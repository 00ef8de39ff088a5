// Band operations, the band editor card and the footer's mode buttons.

#include "PluginEditor.h"

#include "EditorChoices.h"
#include "EqFormat.h"
#include "EqGraph.h"
#include "EqPopups.h"

#include <cmath>

namespace
{
// Band numbers run from 1 to kNumBands throughout, and param is one of the band enum values such
// as bandFreq. Callers look the id up and test the result for null.
const char* paramId (int band, int param)
{
    return oveq::bandParamId (band, param);
}

// Cuts up to n pixels off the left of r and returns them. r itself shrinks, so a call whose result
// is dropped leaves a gap. Asking for more than remains gives what is left.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)
{
    return r.removeFromLeft (std::min (n, r.getWidth()));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)
{
    return r.removeFromRight (std::min (n, r.getWidth()));
}

juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)
{
    return r.removeFromTop (std::min (n, r.getHeight()));
}
} // namespace

//==============================================================================
bool OrvaneEQAudioProcessorEditor::isBandOn (int band) const
{
    // The raw value is in plain units, so on is 0.5 or more. A parameter that isn't found counts
    // as off.
    const auto* v = eqProcessor.parameters.getRawParameterValue (paramId (band, bandOn));
    return v != nullptr && v->load() >= 0.5f;
}

bool OrvaneEQAudioProcessorEditor::isBandAllocated (int band) const
{
    // Band b owns bit b - 1 of the mask: band 3 is bit 2, value 4. The range test comes first so
    // that the shift amount is never negative or past the last band.
    return band >= 1 && band <= oveq::kNumBands &&
           (eqProcessor.bandAllocMask.load() & (1 << (band - 1))) != 0;
}

int OrvaneEQAudioProcessorEditor::getBandTypeIndex (int band) const
{
    // Rounded and clamped to 0..5, so the result can index the type names and the six type chips
    // directly.
    return juce::jlimit (0, 5, juce::roundToInt (bandValue (band, bandType)));
}

// Ascending by band number; deleteBand relies on this to fall back to the lowest band, and
// stepBand to walk in order.
std::vector<int> OrvaneEQAudioProcessorEditor::getBandsInUse() const
{
    std::vector<int> bands;
    for (int band = 1; band <= oveq::kNumBands; ++band)
        if (isBandInUse (band))
            bands.push_back (band);
    return bands;
}

// Returns plain units (Hz, dB, a choice index), not the host's 0..1 value, and 0 for a parameter
// that isn't found.
float OrvaneEQAudioProcessorEditor::bandValue (int band, int param) const
{
    const auto* v = eqProcessor.parameters.getRawParameterValue (paramId (band, param));
    return v != nullptr ? v->load() : 0.0f;
}

// Takes plain units and tells the host. With gesture set, the change is wrapped in its own begin
// and end pair; pass false when a gesture on this parameter is already open.
void OrvaneEQAudioProcessorEditor::setBandParameter (int band, int param, float plainValue,
                                                     bool gesture)
{
    auto* p = eqProcessor.parameters.getParameter (paramId (band, param));
    if (p == nullptr)
        return;
    const auto& range = p->getNormalisableRange();
    // Clipped before the conversion, so a value past the range lands on its nearest end.
    const float normalised = p->convertTo0to1 (range.getRange().clipValue (plainValue));
    if (gesture)
        p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    if (gesture)
        p->endChangeGesture();
}

// Moves the highlight only. The band shown in the card is popupBand, which stays as it is.
void OrvaneEQAudioProcessorEditor::selectBand (int band)
{
    selectedBand = band;
    graph->repaint();
}

void OrvaneEQAudioProcessorEditor::editBand (int band)
{
    // Band 0 means no band; for it, or a band not in use, the selection and the card are left
    // alone.
    if (band <= 0 || !isBandInUse (band))
        return;
    selectedBand = band;
    graph->repaint();
    // Bound before it is shown, so that the card opens with this band's values and not those of
    // the band it held before.
    bindBandEditor (band);
    placeBandPopup();
    showPopup (popupBandEditor);
}

void OrvaneEQAudioProcessorEditor::activateBand (int band)
{
    if (band < 1 || band > oveq::kNumBands)
        return;
    // Claims the band without touching its parameters, unlike addBandAt, which writes a fresh
    // shape. This must come before editBand, which turns away a band not in use. The atomic OR
    // leaves the other bands' bits intact.
    if (!isBandInUse (band))
        eqProcessor.bandAllocMask.fetch_or (1 << (band - 1));
    editBand (band);
}

// Takes the free band with the lowest number and returns that number, or 0 with nothing changed
// when all are in use.
int OrvaneEQAudioProcessorEditor::addBandAt (double frequencyHz, double gainDb)
{
    for (int band = 1; band <= oveq::kNumBands; ++band)
    {
        if (isBandInUse (band))
            continue;
        setBandParameter (band, bandType, 0.0f, true);
        setBandParameter (band, bandFreq, (float) frequencyHz, true);
        // Rounded to half a dB: 3.3 doubles to 6.6, rounds to 7 and gives 3.5.
        setBandParameter (band, bandGain, (float) (std::round (2.0 * gainDb) / 2.0), true);
        setBandParameter (band, bandQ, 1.0f, true);
        // Slope index 1 is 12 dB/oct, the one slope at which a cut's Q acts.
        setBandParameter (band, bandSlope, 1.0f, true);
        setBandParameter (band, bandDyn, 0.0f, true);
        // Switched on after the shape is written, so that the band doesn't start with values left
        // from earlier use.
        setBandParameter (band, bandOn, 1.0f, true);
        eqProcessor.bandAllocMask.fetch_or (1 << (band - 1));
        selectedBand = band;
        graph->repaint();
        return band;
    }
    return 0;
}

// Switches the band off, frees its bit and resets its parameters, then moves the card and the
// selection off it.
void OrvaneEQAudioProcessorEditor::deleteBand (int band)
{
    if (band <= 0)
        return;
    // Off comes first, so that the resets below aren't heard as the band jumping to its defaults.
    setBandParameter (band, bandOn, 0.0f, true);
    if (band <= oveq::kNumBands)
        eqProcessor.bandAllocMask.fetch_and (~(1 << (band - 1)));
    // Counts through the enum, so the values from bandType to bandRelease must stay consecutive
    // and each must name a band parameter.
    for (int param = bandType; param <= bandRelease; ++param)
        if (auto* p = eqProcessor.parameters.getParameter (paramId (band, param)))
        {
            p->beginChangeGesture();
            // getDefaultValue is already in the 0..1 form that the host call expects, so no
            // conversion is needed.
            p->setValueNotifyingHost (p->getDefaultValue());
            p->endChangeGesture();
        }

    // Read after the band is freed, so that the list reflects the deletion.
    const auto inUse = getBandsInUse();
    // Only a card open on the deleted band has to move: to the lowest band left, or closed if
    // there is none.
    if (openPopup == popupBandEditor && popupBand == band)
    {
        if (inUse.empty())
            showPopup (popupNone);
        else
            bindBandEditor (inUse.front());
    }
    // The selection goes to the lowest band left whichever band was selected before, and to 0 when
    // none remain.
    selectedBand = inUse.empty() ? 0 : inUse.front();
    graph->repaint();
}

// Moves the card to another band in use, wrapping at both ends; delta counts places in the list,
// not band numbers.
void OrvaneEQAudioProcessorEditor::stepBand (int delta)
{
    const auto inUse = getBandsInUse();
    if (inUse.empty())
        return;
    const int n = (int) inUse.size();
    // If the card's band isn't in the list, stepping starts from the first entry.
    int position = 0;
    for (int i = 0; i < n; ++i)
        if (inUse[(size_t) i] == popupBand)
            position = i;
    // With bands 2, 5 and 7 and the card on 2, a delta of -1 gives (0 + 3 - 1) % 3 = 2, band 7.
    // The second + n is for larger steps back: C++ keeps the sign in a remainder, so -5 gives -2
    // first and then 1.
    const int next = inUse[(size_t) (((position + n + delta) % n + n) % n)];
    selectedBand = next;
    graph->repaint();
    bindBandEditor (next);
}

// Builds one line from number, type and frequency, then what the type uses: types 0 to 2 show gain
// and Q, cuts (3 and 4) show slope in place of Q, and type 5 shows Q alone.
juce::String OrvaneEQAudioProcessorEditor::describeBand (int band) const
{
    const int type = getBandTypeIndex (band);
    const juce::String gap = "   ";
    juce::String text = juce::String (band) + gap + oveq::bandTypeChoices()[type].toUpperCase() +
                        gap + oveq::formatFrequency (bandValue (band, bandFreq));
    const bool shaped = type <= 2;
    const bool cut = type == 3 || type == 4;
    if (shaped)
        text << gap << oveq::formatGainDb (bandValue (band, bandGain));
    if (cut)
        text << gap
             << oveq::slopeChoices()[juce::jlimit (0, 7,
                                                   juce::roundToInt (bandValue (band, bandSlope)))];
    else
        text << gap << "Q " << juce::String (bandValue (band, bandQ), 2);
    // The dynamic switch can stay on in a parameter while the type is a cut, so the type is tested
    // as well, as refreshBandEditor does.
    if (shaped && bandValue (band, bandDyn) >= 0.5f)
        text << gap << "DYN " << oveq::formatGainDb (bandValue (band, bandRange)) << " @ "
             << oveq::formatThresholdDb (bandValue (band, bandThresh));
    return text;
}

//==============================================================================
void OrvaneEQAudioProcessorEditor::prepareKnob (ov::ui::KnobWithValue& knob,
                                                juce::Component& parent)
{
    knob.updateValueText();
    // Angles are in radians clockwise from the top: 1.25 pi to 2.75 pi, a sweep of 270 degrees
    // with the gap at the bottom. The last argument stops a drag at the ends instead of wrapping
    // round.
    knob.slider.setRotaryParameters (3.92699f, 8.63938f, true);
    knob.slider.setScrollWheelEnabled (true);
    // Clicks on the name pass through to whatever lies behind the label.
    knob.nameLabel.setInterceptsMouseClicks (false, false);
    parent.addAndMakeVisible (knob);
}

// Ties a knob to another parameter; if the id isn't found, the knob stays detached.
void OrvaneEQAudioProcessorEditor::attachKnob (ov::ui::KnobWithValue& knob,
                                               const juce::String& parameterId)
{
    // The old attachment must go before the new one is built. The new one sets the slider's range
    // and value at once, and a live old one would write that value into the previous band's
    // parameter.
    knob.attachment.reset();
    auto* p = eqProcessor.parameters.getParameter (parameterId);
    if (p == nullptr)
        return;
    knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*p, knob.slider);
    knob.updateValueText();
    // The default depends on the parameter, so it is set on each attach, converted to the slider's
    // plain units. An Alt-click also returns to it.
    knob.slider.setDoubleClickReturnValue (true, p->convertFrom0to1 (p->getDefaultValue()),
                                           juce::ModifierKeys::altModifier);
}

// The callback receives plain values. On the message thread it first runs inside this call, before
// the caller has stored the returned attachment, so it must not use that member. An unknown id
// gives null and no callback.
std::unique_ptr<juce::ParameterAttachment>
OrvaneEQAudioProcessorEditor::attachParameter (const juce::String& parameterId,
                                               std::function<void (float)> callback)
{
    std::unique_ptr<juce::ParameterAttachment> a;
    if (auto* p = eqProcessor.parameters.getParameter (parameterId))
    {
        a = std::make_unique<juce::ParameterAttachment> (*p, std::move (callback));
        a->sendInitialUpdate();
    }
    return a;
}

void OrvaneEQAudioProcessorEditor::refreshBandKeyButton (float value)
{
    bandKeyButton.setSelectedIndex (oveq::editor::keyChoiceForValue (value));
    refreshKeyChips();
}

// Points the card's one set of controls at a band. A band below 1 leaves them all detached.
void OrvaneEQAudioProcessorEditor::bindBandEditor (int band)
{
    // Set before anything is attached, because the first callbacks run at once and reach
    // refreshBandEditor, which does nothing while popupBand is 0.
    popupBand = band;
    // Everything is detached before anything is attached, so that no control still drives the
    // previous band while the others take on new values.
    bandOnAttachment.reset();
    bandTypeAttachment.reset();
    bandSlopeAttachment.reset();
    bandDynAttachment.reset();
    bandKeyAttachment.reset();
    for (auto* knob : {&bandFreqKnob, &bandGainKnob, &bandQKnob, &bandThreshKnob, &bandRangeKnob,
                       &bandAttackKnob, &bandReleaseKnob})
        knob->attachment.reset();
    if (band < 1)
        return;

    auto& tree = eqProcessor.parameters;
    auto attach = [this] (const char* id, std::function<void (float)> callback)
    { return attachParameter (id, std::move (callback)); };

    // The button shows bypass, the inverse of the on parameter: a value below 0.5 lights it. It is
    // set without notification so that following the parameter doesn't count as a click.
    bandOnAttachment =
        attach (paramId (band, bandOn), [this] (float v)
                { bandBypassButton.setToggleState (v < 0.5f, juce::dontSendNotification); });
    // Attached ahead of the type, whose callback refreshes the card and reads this button's state.
    if (auto* dyn = tree.getParameter (paramId (band, bandDyn)))
        bandDynAttachment = std::make_unique<juce::ButtonParameterAttachment> (*dyn, dynamicButton);
    bandKeyAttachment =
        attach (oveq::bandKeyParamId (band), [this] (float v) { refreshBandKeyButton (v); });
    // This first refresh may still use the previous band's slope index; the slope callback and the
    // last refresh put that right.
    bandTypeAttachment = attach (paramId (band, bandType),
                                 [this] (float v)
                                 {
                                     bandTypeIndex = juce::jlimit (0, 5, juce::roundToInt (v));
                                     refreshBandEditor();
                                 });
    bandSlopeAttachment = attach (paramId (band, bandSlope),
                                  [this] (float v)
                                  {
                                      bandSlopeIndex = juce::jlimit (0, 7, juce::roundToInt (v));
                                      refreshBandEditor();
                                  });

    attachKnob (bandFreqKnob, paramId (band, bandFreq));
    attachKnob (bandGainKnob, paramId (band, bandGain));
    attachKnob (bandQKnob, paramId (band, bandQ));
    attachKnob (bandThreshKnob, paramId (band, bandThresh));
    attachKnob (bandRangeKnob, paramId (band, bandRange));
    attachKnob (bandAttackKnob, paramId (band, bandAttack));
    attachKnob (bandReleaseKnob, paramId (band, bandRelease));
    refreshBandEditor();
}

// Shows the controls that fit the type. Slope chips and dynamic controls share the same part of
// the card, so cuts get the first, types 0 to 2 the second, and type 5 neither.
void OrvaneEQAudioProcessorEditor::refreshBandEditor()
{
    if (popupBand == 0)
        return;
    const int t = bandTypeIndex;
    const int s = bandSlopeIndex;
    const bool cut = t == 3 || t == 4;
    const bool shaped = t < 3;
    for (int i = 0; i < 6; ++i)
        typeChips[(size_t) i].setToggleState (i == t, juce::dontSendNotification);
    for (int i = 0; i < 8; ++i)
    {
        auto& b = slopeChips[(size_t) i];
        b.setToggleState (i == s, juce::dontSendNotification);
        b.setVisible (cut);
    }
    bandGainKnob.setVisible (shaped);
    bandQKnob.setEnabled (!(cut && s != 1)); // a cut's Q acts only at 12 dB/oct
    dynamicButton.setVisible (shaped);
    // The switch keeps its state while hidden, so the type has to be tested too.
    const bool dynamic = shaped && dynamicButton.getToggleState();
    for (juce::Component* c :
         {(juce::Component*) &bandThreshKnob, (juce::Component*) &bandRangeKnob,
          (juce::Component*) &bandAttackKnob, (juce::Component*) &bandReleaseKnob,
          (juce::Component*) &bandKeyButton})
        c->setVisible (dynamic);
    bandPopup->repaint();
    graph->repaint();
}

// Slices the card from the top down, each call taking its strip off what remains, so the order of
// the calls is the layout. Sizes and gaps are in pixels.
void OrvaneEQAudioProcessorEditor::layoutBandEditor()
{
    auto inner = bandPopup->getLocalBounds();
    inner.removeFromLeft (std::min (14, inner.getWidth()));
    inner.removeFromRight (std::min (14, inner.getWidth()));
    inner.removeFromTop (std::min (10, inner.getHeight()));
    inner.removeFromBottom (std::min (10, inner.getHeight()));

    auto top = takeTop (inner, 26);
    previousBandButton.setBounds (takeLeft (top, 26));
    takeLeft (top, 204); // the card's title
    nextBandButton.setBounds (takeLeft (top, 26));
    // Placed from the right edge inwards: close, then delete, then bypass.
    bandCloseButton.setBounds (takeRight (top, 26));
    takeRight (top, 8);
    bandDeleteButton.setBounds (takeRight (top, 78));
    takeRight (top, 6);
    bandBypassButton.setBounds (takeRight (top, 66));

    takeTop (inner, 8);
    auto typeRow = takeTop (inner, 26);
    // The 30 is five gaps of 6 between six chips: a row of 570 gives chips of 90.
    const int chipWidth = (typeRow.getWidth() - 30) / 6;
    for (size_t i = 0; i < typeChips.size(); ++i)
    {
        typeChips[i].setBounds (takeLeft (typeRow, chipWidth));
        takeLeft (typeRow, 6);
    }

    takeTop (inner, 8);
    auto knobs = inner;
    auto left = takeLeft (knobs, 270);
    const int third = left.getWidth() / 3;
    bandFreqKnob.setBounds (takeLeft (left, third));
    bandGainKnob.setBounds (takeLeft (left, third));
    bandQKnob.setBounds (takeLeft (left, third));
    takeLeft (knobs, 14);
    auto right = knobs;
    // Kept whole, because right loses its top rows below while the slope chips and the knob width
    // need the full area.
    const auto rightArea = right;
    auto dynRow = takeTop (right, 24);
    dynamicButton.setBounds (takeLeft (dynRow, 100));
    takeLeft (dynRow, 8);
    bandKeyButton.setBounds (takeLeft (dynRow, 178));
    takeTop (right, 4);
    auto dynKnobs = takeTop (right, 92);
    const int quarter = rightArea.getWidth() / 4;
    for (auto* knob : {&bandThreshKnob, &bandRangeKnob, &bandAttackKnob, &bandReleaseKnob})
        knob->setBounds (takeLeft (dynKnobs, quarter));

    // Slope chips over the same right part, in two rows.
    const int rw = rightArea.getWidth();
    auto row1 = juce::Rectangle<int> (rightArea.getX(), rightArea.getY() + 32, rw, 26);
    auto row2 = juce::Rectangle<int> (rightArea.getX(), rightArea.getY() + 64, rw, 26);
    // Three gaps of 6 between four chips: a width of 286 gives (286 - 18) / 4 = 67.
    const int w1 = (rw - 18) / 4;
    for (int i = 0; i < 4; ++i)
    {
        slopeChips[(size_t) i].setBounds (takeLeft (row1, w1));
        takeLeft (row1, 6);
    }
    // Holds back up to 100 pixels, or half the width if that is less, for the last chip. A width
    // of 286 gives (286 - 100 - 18) / 3 = 56.
    const int w2 = (rw - std::min (100, rw / 2) - 18) / 3;
    for (int i = 4; i < 7; ++i)
    {
        slopeChips[(size_t) i].setBounds (takeLeft (row2, w2));
        takeLeft (row2, 6);
    }
    // The last chip takes what is left, including pixels lost to integer division: 286 - 3 * (56 +
    // 6) = 100.
    slopeChips[7].setBounds (row2);
}

//==============================================================================
int OrvaneEQAudioProcessorEditor::phaseToChoice (int phase)
{
    // The menu lists Minimum, Natural, Linear, while the processor numbers them 0, 2, 1. The table
    // is its own inverse.
    static constexpr int choices[] = {0, 2, 1};
    return choices[juce::jlimit (0, 2, phase)];
}

int OrvaneEQAudioProcessorEditor::choiceToPhase (int choice)
{
    // Must undo phaseToChoice, or the button would show another entry than the one picked.
    return phaseForChoice[juce::jlimit (0, 2, choice)];
}

void OrvaneEQAudioProcessorEditor::chooseCharacter (int index)
{
    if (auto* p = eqProcessor.parameters.getParameter (oveq::ids::eqCharacter))
    {
        const float normalised = p->convertTo0to1 ((float) index);
        // Picking the current character again sends the host no empty gesture.
        if (!(normalised == p->getValue()))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (normalised);
            p->endChangeGesture();
        }
    }
    refreshModeStatus();
}

void OrvaneEQAudioProcessorEditor::chooseQuality (int index)
{
    // Phase and quality are set in one call, so the current phase is passed along unchanged.
    eqProcessor.setPhaseAndQuality (eqProcessor.phaseMode.load(), index);
    refreshModeStatus();
}

void OrvaneEQAudioProcessorEditor::choosePhase (int index)
{
    const int phase = choiceToPhase (index);
    // Phase 1 is Linear, which can't run dynamic bands or KickPocket. Nothing is changed here; the
    // switch is made only if the user confirms the prompt.
    if (phase == 1 &&
        (!eqProcessor.getDynamicBandNumbers().empty() || eqProcessor.isKickPocketEnabled()))
    {
        promptLinearNeedsStatic();
        return;
    }
    eqProcessor.setPhaseAndQuality (phase, eqProcessor.quality.load());
    refreshModeStatus();
    graph->repaint();
}

// Brings the mode buttons and the status line in line with what the processor holds. It can be
// called at any time, since it reads the state afresh and changes none of the processor's
// settings.
void OrvaneEQAudioProcessorEditor::refreshModeStatus()
{
    const auto* character = eqProcessor.parameters.getRawParameterValue (oveq::ids::eqCharacter);
    const int c =
        juce::jlimit (0, 4, character != nullptr ? juce::roundToInt (character->load()) : 0);
    // The graph is repainted only when the character differs from the one shown.
    if (characterButton.getSelectedIndex() != c)
    {
        characterButton.setSelectedIndex (c);
        graph->repaint();
    }

    const int quality = eqProcessor.quality.load (std::memory_order_relaxed);
    const int phase = eqProcessor.phaseMode.load (std::memory_order_relaxed);
    qualityButton.setSelectedIndex (juce::jlimit (0, 2, quality));
    phaseButton.setSelectedIndex (phaseToChoice (phase));

    // In menu order: Minimum is open at every quality, Natural from quality 1, Linear only at
    // quality 2.
    const bool enabled[3] = {true, quality >= 1, quality == 2};
    bool changed = false;
    for (size_t i = 0; i < 3; ++i)
        if (phaseButton.choices[i].enabled != enabled[i])
        {
            phaseButton.choices[i].enabled = enabled[i];
            changed = true;
        }
    if (changed)
        phaseButton.repaint();

    const bool locked = eqProcessor.transportLocked.load (std::memory_order_relaxed);
    const juce::String note = locked ? "Stop the transport to change quality or phase: they "
                                       "change the plug-in's latency."
                                     : juce::String();
    qualityButton.setLocked (locked, note);
    phaseButton.setLocked (locked, note);

    const auto& status = eqProcessor.engineStatus;
    const auto line = phaseStatusFor (phase, status.mode(), status.dynamicActive(),
                                      status.linearDesignFailed(), status.naturalInPlaceOfLinear());
    const auto& text = line.text;
    const auto& tip = line.tooltip;

    if (phaseStatus.getText() != text)
        phaseStatus.setText (text, juce::dontSendNotification);
    phaseStatus.setTooltip (tip);
    // An empty text means there is nothing to report, so the label is hidden and its layout
    // skipped.
    if (text.isEmpty())
    {
        phaseStatus.setVisible (false);
        return;
    }

    const int gx = graphArea.getX(), gy = graphArea.getY();
    // The plot's width and height without its margins, held at 0 for a small editor: a graph area
    // of 800 by 400 gives 742 by 340.
    const int pw = std::max (0, std::max (0, std::max (0, graphArea.getWidth() - 28) - 26) - 4);
    const int ph = std::max (0, std::max (0, std::max (0, graphArea.getHeight() - 24) - 14) - 22);
    // The measured text plus 12 pixels and one more per character, but at most half the plot's
    // width.
    const int width =
        std::min (pw / 2, (int) std::ceil (ov::ui::monoFont (9.5f).getStringWidthFloat (text)) +
                              12 + text.length());
    phaseStatus.setBounds (gx + 40 + 4, gy + 34 + ph - 18, width, 16);
    phaseStatus.setVisible (true);
}

// Chooses the notice for Linear (phase 1); the other phases have none. It uses nothing but its
// arguments.
OrvaneEQAudioProcessorEditor::StatusLine
OrvaneEQAudioProcessorEditor::phaseStatusFor (int phase, int mode, bool dynamics,
                                              bool linearDesignFailed, bool naturalInPlace)
{
    if (phase != 1)
        return {};
    // Tested before the failed design, so when both hold, the user is told about the dynamic
    // bands, which they can switch to static.
    if (mode == 6 && dynamics)
        return {"LINEAR NEEDS STATIC BANDS - NATURAL RUNS",
                "Linear is static only: a dynamic band or KickPocket is on, so Natural runs at "
                "Linear's latency. Choose Linear again to switch them to static."};
    if (!linearDesignFailed)
        return {};
    // Modes 4 and 5 mean this by themselves, mode 6 only with naturalInPlace. Any other failed
    // design falls through to the last valid curve.
    if (mode == 4 || mode == 5 || (mode == 6 && naturalInPlace))
        return {"LINEAR NEEDS NATURAL - NATURAL RUNS",
                "This curve is outside what Linear can build exactly (for example a very steep "
                "low cut), and there is no valid Linear curve yet: Natural runs at Linear's "
                "latency."};
    return {"LINEAR NEEDS NATURAL - LAST VALID CURVE",
            "This curve is outside what Linear can build exactly (for example a very steep low "
            "cut): the last valid Linear curve keeps playing."};
}

//==============================================================================
void OrvaneEQAudioProcessorEditor::promptClearAll()
{
    if (!eqProcessor.anyBandInUse())
        return;
    auto focusBack = [this]
    {
        // The dialog may be answered when the editor is no longer on screen, and a component must
        // be showing to take the keyboard focus.
        if (isShowing())
            grabKeyboardFocus();
    };
    // Set at each opening, so that the dialog covers the editor at its present size.
    confirmDialog.setBounds (getLocalBounds());
    confirmDialog.showConfirm (
        "Clear all bands?", "This removes every band, including bypassed bands.", "Clear all",
        [this, focusBack]
        {
            // The bands are cleared first, so that the popup, the selection and the button below
            // follow the new state.
            eqProcessor.clearAllBands();
            showPopup (popupNone);
            selectedBand = 0;
            graph->repaint();
            clearAllButton.setEnabled (eqProcessor.anyBandInUse());
            focusBack();
        },
        focusBack);
}

// Names what blocks Linear and what switching will change. It expects at least one dynamic band or
// KickPocket on; otherwise the reason is empty.
juce::String OrvaneEQAudioProcessorEditor::linearNeedsStaticMessage (const std::vector<int>& bands,
                                                                     bool kickPocketOn)
{
    juce::String reason;
    if (bands.size() == 1)
        reason = "Band " + juce::String (bands.front()) + " is dynamic";
    else if (bands.size() > 1)
    {
        juce::StringArray head;
        // Collects all but the last band, which follows the "and": 1, 3 and 5 give "Bands 1, 3 and
        // 5 are dynamic".
        for (size_t i = 0; i + 1 < bands.size(); ++i)
            head.add (juce::String (bands[i]));
        reason = "Bands " + head.joinIntoString (", ") + " and " + juce::String (bands.back()) +
                 " are dynamic";
    }
    if (kickPocketOn)
        reason =
            reason.isEmpty() ? juce::String ("KickPocket is on") : reason + " and KickPocket is on";

    const juce::String which = bands.size() == 1 ? "that band" : "those bands";
    juce::String remedy;
    if (kickPocketOn && bands.empty())
        remedy = "turns KickPocket off";
    else if (kickPocketOn)
        remedy = "makes " + which + " static and turns KickPocket off";
    else
        remedy = "makes " + which + " static";

    return "Linear phase is static only: it can't run dynamic bands or KickPocket. " + reason +
           ". Switching " + remedy + " so Linear can run.";
}

void OrvaneEQAudioProcessorEditor::promptLinearNeedsStatic()
{
    const auto message = linearNeedsStaticMessage (eqProcessor.getDynamicBandNumbers(),
                                                   eqProcessor.isKickPocketEnabled());
    ov::ui::ConfirmDialog::Style style;
    style.width = 480;
    style.messageLines = 4;
    // The cancel button names the phase that stays: 0 is Minimum, anything else reads as Natural.
    style.cancelLabel = eqProcessor.phaseMode.load() != 0 ? "Stay in Natural" : "Stay in Minimum";

    auto focusBack = [this]
    {
        if (isShowing())
            grabKeyboardFocus();
    };
    confirmDialog.setBounds (getLocalBounds());
    confirmDialog.showConfirm (
        "Linear needs static bands", message, "Switch dynamic bands to static",
        [this, focusBack]
        {
            // Bands are made static before Linear is chosen, so that it doesn't start with dynamic
            // bands still on. The quality is read now, not when the prompt opened.
            eqProcessor.makeAllBandsStatic();
            eqProcessor.setPhaseAndQuality (1, eqProcessor.quality.load());
            refreshModeStatus();
            graph->repaint();
            focusBack();
        },
        [this, focusBack]
        {
            // On cancel the phase button is set back to the phase still in force.
            refreshModeStatus();
            focusBack();
        },
        style);
}
