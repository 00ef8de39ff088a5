// The editor's controls: how each is bound to its parameter, what it does when used, and the
// hover texts.

#include "editor/DistortionEditor.h"

#include <ov_help/BindHelpPanel.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ovx
{

namespace
{
// For texts with a minus sign or middle dot; juce::String's plain char constructor expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The returned function keeps the unit pointer, not a copy of the text, so pass a string literal
// or something else that outlives the knob.
const std::function<juce::String (double)> formatterOf (int decimals, bool plus, const char* unit)
{
    return [decimals, plus, unit] (double v)
    { return ov::ui::formatValue (v, {decimals, plus, unit}); };
}

// Every button inside the component, at any depth.
void forEachButton (juce::Component& parent, const std::function<void (juce::Button&)>& fn)
{
    // Walks the live child list, so fn must not add or remove components.
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            fn (*button);
        // Outside the test above, because a button can have children of its own.
        forEachButton (*child, fn);
    }
}
} // namespace

// The order is also the order on screen, and GAIN must stay first: refreshControls and
// applyTypedGain reach it as knobs.front(). Its sentence and detail are empty because
// gainHoverText writes its hover text from the current state.
const std::array<KnobSpec, 5>& knobSpecs()
{
    // Built once, on the first call. The literals break right after the minus sign because a hex
    // escape takes in all hex digits that follow: joined up, the 2 and 4 of "24" would become part
    // of the escape.
    static const std::array<KnobSpec, 5> specs = {{
        {ids::gain, "GAIN", "", "", "0 to 100%, or a dB value in the mode's range (\"18 dB\")"},
        {ids::tone, "TONE",
         "Shapes the color: darker or brighter in GREEN, PINK and BLACK; in RED it sets how deep "
         "the mid scoop is.",
         "0 to 100%, default 50%", "0 to 100%"},
        {ids::level, "LEVEL",
         "Sets the output level; match it to the bypassed sound for a fair comparison.",
         "\xe2\x88\x92"
         "24 to +12 dB, default 0 dB",
         "\xe2\x88\x92"
         "24 to +12 dB"},
        {ids::lowCut, "LOW CUT",
         "Removes low frequencies so the low end stays tight; it cannot be switched off.",
         "Corner from 80 to 200 Hz, before the drive; default 80 Hz", "80 to 200 Hz"},
        {ids::mix, "MIX", "Blends the original and the distorted sound, for parallel distortion.",
         "0 to 100% distorted, default 100%", "0 to 100%"},
    }};
    return specs;
}

juce::String gainHoverText (float gainPercent, int mode)
{
    // Keeps the index within modeNames whatever mode is passed in.
    const int m = std::clamp (mode, 0, 3);
    return hoverText ("GAIN", "How hard the sound is driven into the distortion.",
                      "0 to 100% = " + gainRangeText (m) + "; now " +
                          driveDbText (gainPercent, m) + " in " + modeNames[(size_t) m]);
}

void setParameterValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                        float plainValue)
{
    auto* parameter = tree.getParameter (id);
    if (parameter == nullptr)
        return;
    // The host takes values from 0 to 1, so the plain value is first snapped to a legal step and
    // then normalised: on a linear range of 0 to 3, 2 becomes about 0.667.
    const auto& range = parameter->getNormalisableRange();
    // Hosts expect a change to lie between a begin and an end; with both here, a click is recorded
    // as one complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

std::vector<ov::ui::CycleButton::Choice> qualityChoices()
{
    // The position in this list is the value written to the quality parameter, and refreshControls
    // selects by the same index, so reordering the entries would change what each one sets.
    return {{"STANDARD", "Lightest on CPU.", true, {}, {}},
            {"HIGH", "Smoother highs, more CPU.", true, {}, {}},
            {"ULTRA", "Smoothest highs, most CPU. The default.", true, {}, {}}};
}

//==============================================================================
void DistortionEditor::makePillsAndKnobs()
{
    // A pill's index is the mode value it writes.
    for (int i = 0; i < 4; ++i)
    {
        auto pill = std::make_unique<PillButton> (i);
        // A click does not light the pill by itself: the parameter decides, and refreshControls
        // lights the pill that matches. It stays toggleable so that it can still hold that state.
        pill->setClickingTogglesState (false);
        pill->setToggleable (true);
        pill->setRadioGroupId (1);
        // Clicking the lit pill does nothing: no write, no gesture, no undo step.
        pill->onClick = [this, i]
        {
            if (!pillLit[(size_t) i])
                setParameterValue (processor.parameters, ids::mode, (float) i);
            // Shows the new mode at once rather than at the next tick.
            refreshControls();
        };
        addAndMakeVisible (*pill);
        modePills[(size_t) i] = std::move (pill);
    }

    auto& tree = processor.parameters;
    for (const auto& spec : knobSpecs())
    {
        const juce::String id (spec.id);
        // GAIN has its own text function, LEVEL shows one decimal with a sign, LOW CUT is in Hz,
        // and the remaining knobs are whole percentages.
        std::function<juce::String (double)> formatter;
        if (id == ids::gain)
            formatter = [] (double v) { return gainText ((float) v); };
        else if (id == ids::level)
            formatter = formatterOf (1, true, "dB");
        else if (id == ids::lowCut)
            formatter = formatterOf (0, false, "Hz");
        else
            formatter = formatterOf (0, false, "%");

        auto knob = std::make_unique<ov::ui::KnobWithValue> (spec.label, formatter, 52);
        auto& k = *knob;
        // Angles run clockwise from the top: 225 degrees is lower left and 495 (135 after a full
        // turn) is lower right, a sweep of 270 degrees. The last argument stops the dial at its
        // ends.
        k.slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                                      juce::MathConstants<float>::pi * 2.75f, true);
        // The dial's square reaches down to 94 px while the name starts at 84, so the name must
        // not take clicks meant for the dial.
        k.nameLabel.setInterceptsMouseClicks (false, false);

        auto* parameter = tree.getParameter (id);
        if (parameter != nullptr)
        {
            k.attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, k.slider);
            // The slider works in plain values, but the parameter reports its default as 0 to 1,
            // hence the conversion.
            k.slider.setDoubleClickReturnValue (
                true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
            // Comes after the attachment, which has by then moved the slider to the parameter's
            // value.
            k.updateValueText();
        }
        // Lets the editor's destructor end a drag that is still open on this knob.
        dragTracker.track (k.slider, parameter);

        // GAIN's field also accepts dB, so its text takes a route of its own. The knob is looked
        // up when the text changes, by which time it is in the list.
        if (id == ids::gain)
            k.valueLabel.onTextChange = [this] { applyTypedGain (knobs.front()->valueLabel.getText()); };
        else
            k.slider.setTooltip (hoverText (spec.label, utf8 (spec.sentence), utf8 (spec.detail)));
        k.valueLabel.setTooltip (hoverText (juce::String (spec.label) + " value",
                                            "Click to type a value, then press Enter.",
                                            utf8 (spec.fieldRange)));
        addAndMakeVisible (k);
        knobs.push_back (std::move (knob));
    }
    // GAIN's dial hover text follows the mode and the gain: refreshControls writes it.
}

void DistortionEditor::applyTypedGain (const juce::String& text)
{
    auto& knob = *knobs.front();
    double number = 0.0;
    // Text without a leading number skips this block, so the gain stays as it was.
    if (parseLeadingNumber (text, number))
    {
        // The mode as the gain's own text reader sees it: GREEN until the processor is built.
        const auto* mode = processor.displayState->mode;
        const int m = mode == nullptr ? 0 : std::clamp ((int) std::lround (mode->load()), 0, 3);
        // "18 dB" is converted to the percentage that gives 18 dB in the current mode, while a
        // number without the unit is a percentage held to 0 to 100, so "150" becomes 100.
        const double v = text.containsIgnoreCase ("dB") ? (double) gainPercentForDb (m, (float) number)
                                                        : std::clamp (number, 0.0, 100.0);
        // One gesture, so the host and the undo history see the typed value as one edit.
        ov::ui::setValueAsGesture (knob.slider, v);
    }
    // Runs in either case: it replaces unreadable input with the current value and puts accepted
    // input into the field's usual form.
    knob.updateValueText();
}

//==============================================================================
void DistortionEditor::addSettingsRows()
{
    // The pointers returned by these calls are kept and used without a null check by
    // refreshControls and refreshNeonToggle, so this must run before either.
    qualityButton = settingsPanel.addChoice ("QUALITY", qualityChoices(),
                                             [this] (int index)
                                             {
                                                 setParameterValue (processor.parameters,
                                                                    ids::quality, (float) index);
                                                 refreshControls();
                                             });
    oversamplingLabel = settingsPanel.addLabel ("OVERSAMPLING");
    latencyLabel = settingsPanel.addLabel ("LATENCY");
    neonToggle = settingsPanel.addToggle ("ENABLE NEON", {});
    neonToggle->onClick = [this]
    {
        // A toggle button has already changed its state when onClick runs, so this reads the new
        // choice.
        prefs->setNeon (neonToggle->getToggleState());
        // Called right after saving, so the hover text can report a failed save.
        refreshNeonToggle();
    };
}

void DistortionEditor::refreshNeonToggle()
{
    // No notification, or showing the stored choice would run onClick and save it again.
    neonToggle->setToggleState (prefs->neon, juce::dontSendNotification);
    neonToggle->setButtonText (prefs->neon ? "ON" : "OFF");
    neonToggle->setTooltip (prefs->lastSaveOk
                                ? "Turns the decorative glow on or off, for every Orvane plug-in "
                                  "for your user account on this computer."
                                : "This choice could not be saved. It applies until you close the "
                                  "plug-in.");
}

// At most one of the settings panel, the help panel and the I/O popup is open.
void DistortionEditor::bindPanels()
{
    // These calls come first because they install the click handlers that are wrapped below;
    // binding afterwards would overwrite the wrappers.
    ov::ui::bindSettingsPanel (header, settingsPanel, header.settingsButton);
    ov::ui::bindHelpPanel (header, helpPanel, header.helpButton);

    // Hiding the panel directly bypasses its own way of closing, so onClose is called by hand, and
    // just for a panel that was open.
    const auto closeIfOpen = [] (juce::Component& panel, const std::function<void()>& onClose)
    {
        if (!panel.isVisible())
            return;
        panel.setVisible (false);
        if (onClose)
            onClose();
    };
    // The initialiser copies the bound handler before the assignment replaces it. The other
    // overlays close first, then the original handler opens or closes this panel.
    header.settingsButton.onClick = [this, closeIfOpen, toggle = header.settingsButton.onClick]
    {
        setIoPopupOpen (false);
        closeIfOpen (helpPanel, helpPanel.onClose);
        settingsPanel.setBounds (getLocalBounds());
        toggle();
    };
    // The mirror image of the settings button: the I/O popup and the settings panel make way for
    // help.
    header.helpButton.onClick = [this, closeIfOpen, toggle = header.helpButton.onClick]
    {
        setIoPopupOpen (false);
        closeIfOpen (settingsPanel, settingsPanel.onClose);
        helpPanel.setBounds (getLocalBounds());
        toggle();
    };
}

//==============================================================================
void DistortionEditor::wireIo()
{
    ioButton.getProperties().set ("dg.style", "chip");
    ioButton.getProperties().set ("dg.icon", true);
    ioButton.setTitle ("I/O gain");
    ioButton.setTooltip (hoverText ("I/O", "Opens the input and output gain faders.",
                                    utf8 ("\xe2\x88\x92"
                                          "24 to +24 dB each; IN before the distortion, OUT after "
                                          "it; reads \"I/O *\" while either is off 0 dB")));
    ioButton.onClick = [this] { setIoPopupOpen (!ioPopup.isVisible()); };
    addAndMakeVisible (ioButton);

    // Brings the button and the shadow area up to date when the popup closes without going through
    // setIoPopupOpen.
    ioPopup.onClose = [this]
    {
        ioButton.setToggleState (false, juce::dontSendNotification);
        repaint (ioPopup.getBounds().expanded (30));
    };

    // In the same order as the IN and OUT labels given to the popup in the constructor, since the
    // index picks the row.
    const struct
    {
        const char* id;
        const char* title;
        const char* sentence;
    } rows[] = {
        {ids::inputGain, "IN", "The level going into the distortion; double-click to reset it."},
        {ids::outputGain, "OUT", "The level coming out of the plug-in; double-click to reset it."},
    };
    auto& tree = processor.parameters;
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        ioPopup.attachRow ((int) i, tree, rows[i].id);
        auto& slider = ioPopup.rows[i]->slider;
        // Wraps the handler already on the slider instead of replacing it, and runs that one
        // first.
        slider.onValueChange = [this, own = slider.onValueChange]
        {
            if (own)
                own();
            updateIoButtonText();
        };
        dragTracker.track (slider, tree.getParameter (rows[i].id));
        // Fills in a hover text where the row has none, leaving an existing one alone.
        if (slider.getTooltip().isEmpty())
            slider.setTooltip (hoverText (rows[i].title, rows[i].sentence,
                                          utf8 ("\xe2\x88\x92"
                                                "24 to +24 dB, default 0 dB")));
    }
    // The close button is found by its title, at whatever depth it sits in the popup.
    forEachButton (ioPopup,
                   [] (juce::Button& button)
                   {
                       if (button.getTitle() == "Close I/O gain" && button.getTooltip().isEmpty())
                           button.setTooltip ("Close");
                   });
    // Sets the first text from the values the sliders have now, without waiting for one to move.
    updateIoButtonText();
}

// Also called with false when the popup is already closed, as the panel buttons do; then it just
// unlights the button and repaints.
void DistortionEditor::setIoPopupOpen (bool open)
{
    if (open)
    {
        ioPopup.returnFocus = &ioButton;
        ioPopup.setVisible (true);
        // The argument also gives the popup the keyboard focus.
        ioPopup.toFront (true);
    }
    else if (ioPopup.isVisible())
    {
        ioPopup.setVisible (false);
    }
    ioButton.setToggleState (open, juce::dontSendNotification);
    repaint (ioPopup.getBounds().expanded (30)); // the popup's shadow
}

void DistortionEditor::updateIoButtonText()
{
    bool trimmed = false;
    // The tolerance absorbs tiny offsets: 0.04 dB still reads as zero, while -0.1 dB on either row
    // adds the star.
    for (const auto& row : ioPopup.rows)
        trimmed = trimmed || std::abs (row->slider.getValue()) > 0.05;
    ioButton.setButtonText (trimmed ? "I/O *" : "I/O");
}

// These texts name no current values, so setting them once is enough, unlike GAIN's.
void DistortionEditor::setDisplayHoverTexts()
{
    clippingCurve.setTooltip (hoverText (
        "CLIPPING CURVE",
        "The shape of the mode's distortion at the current GAIN: the flatter its top and bottom, "
        "the more distortion.",
        utf8 ("Input \xe2\x88\x92"
              "1 to +1 FS across; OUT relative to the curve's own peak")));
    toneResponse.setTooltip (hoverText (
        utf8 ("TONE \xc2\xb7 SPECTRUM"),
        "The mode's tone response with TONE and LOW CUT applied, over the input and output "
        "spectrum.",
        utf8 ("20 Hz to 20 kHz; left scale \xe2\x88\x92"
              "24 to +12 dB, right scale \xe2\x88\x92"
              "96 to 0 dBFS")));
    outMeter.setTooltip (hoverText (
        "OUT",
        "The output's peak level, with a line that holds the highest recent peak and turns red on "
        "clipping.",
        utf8 ("\xe2\x88\x92"
              "60 to 0 dBFS; 1 s hold; red above 0 dBFS")));
}

} // namespace ovx
