#include "editor/PluginEditor.h"

#include "ParameterIds.h"
#include "dsp/Characters.h"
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
    knob.formatter = std::move (formatter);
    knob.dialSize = 50;

    auto& dial = knob.dial;
    dial.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                              juce::MathConstants<float>::pi * 2.75f, true);
    dial.setTitle (label);
    dial.setScrollWheelEnabled (true);
    setParameterTooltip (dial, parameterId);
    parent.addAndMakeVisible (dial);

    knob.nameLabel.setText (label.toUpperCase(), juce::dontSendNotification);
    knob.nameLabel.setInterceptsMouseClicks (false, false);
    parent.addAndMakeVisible (knob.nameLabel);

    knob.valueBox.getProperties().set ("dg.field", true);
    knob.valueBox.setEditable (true, true, false);
    knob.valueBox.setTitle (label + " value");
    knob.valueBox.onTextChange = [this, &knob]
    {
        double value = 0.0;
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
        if (!knob.twoState || knob.parameterId.isEmpty())
            return;
        if (auto* p = processor.parameters.getParameter (knob.parameterId))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getValue() >= 0.5f ? 0.0f : 1.0f);
            p->endChangeGesture();
        }
    };
    dial.addMouseListener (toggle.get(), false);
    knob.clickToggle = std::move (toggle);

    knob.attachment.reset();
    if (auto* p = processor.parameters.getParameter (parameterId))
    {
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*p, dial);
        knob.parameterId = parameterId;
        configureForParameter (knob, *p);
    }

    refreshValueText (knob);
}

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
    const int side = knob.dialSize + 44;
    knob.dial.setBounds (area.getX() + (area.getWidth() - side) / 2, band.getCentreY() - side / 2,
                         side, side);
}

void OrvaneCompressorEditor::refreshValueText (Knob& knob)
{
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
    knob.locked = locked;
    setKnobEnabled (knob, !locked);
}

std::array<OrvaneCompressorEditor::Knob*, 8> OrvaneCompressorEditor::mainKnobs()
{
    return {&thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob,
            &kneeKnob,      &makeupKnob, &colourKnob, &mixKnob};
}

//==============================================================================
void OrvaneCompressorEditor::setCharacter (int character)
{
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

void OrvaneCompressorEditor::applyCharacterState()
{
    if (!ready)
        return;
    autoReleaseButton.setEnabled (true);
    for (auto* knob : {&ratioKnob, &attackKnob, &releaseKnob, &kneeKnob})
        refreshValueText (*knob);
    repaint();
}

//==============================================================================
void OrvaneCompressorEditor::makeChip (juce::Button& button, const juce::String& tooltip)
{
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
