#pragma once

// Knob with name and editable value, the I/O gain popup and the settings panel, plus the value
// texts they share.

#include "ov_ui/CycleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace ov::ui
{

class OrvaneLookAndFeel;

struct ValueFormat
{
    int decimals = 1;
    bool explicitPlus = false;
    const char* unit = ""; // UTF-8, may be empty
};

/** The value rounded to the decimals (never -0), U+2212 before negatives, "+" before positives
    when asked, then " unit". Independent of the C locale. */
juce::String formatValue (double value, const ValueFormat& format);

/** Reads a typed value: an optional sign and a run of digits and points; "k" anywhere multiplies
    by 1000; U+2212 counts as minus. False when no digit was found or the value is not finite. */
bool parseValueText (const juce::String& text, double& value);

/** Sets a slider to a typed value inside one change gesture, so hosts and undo histories record
    it like a drag. */
void setValueAsGesture (juce::Slider& slider, double value);

//==============================================================================
/** An editable value box. JUCE's text field gives the keyboard away as it closes, so after
    Return or Escape the box takes it back (keys such as Escape then reach the overlay around
    it); and it repaints whenever it gains or loses the keyboard, so only the box holding it is
    drawn with the accent outline. */
class ValueField : public juce::Label
{
public:
    using juce::Label::Label;

protected:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

private:
    void keepKeyboard();
};

//==============================================================================
/** A rotary knob with its name above and an editable value field below. */
class KnobWithValue : public juce::Component
{
public:
    KnobWithValue (juce::String name, std::function<juce::String (double)> formatter, int knobSize);
    ~KnobWithValue() override;

    void updateValueText();
    void resized() override;

    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    juce::Label nameLabel;
    ValueField valueLabel;
    std::function<juce::String (double)> formatter;
    int knobSize;
    /** The editor binds the slider to its parameter through this. */
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWithValue)
};

//==============================================================================
/** The "I/O GAIN" popup: one vertical -24..+24 dB fader per row. */
class IoPopup : public juce::Component
{
public:
    IoPopup (juce::LookAndFeel& lookAndFeel, juce::StringArray rowNames);
    ~IoPopup() override;

    struct Row
    {
        juce::String name;
        juce::Slider slider{juce::Slider::LinearVertical, juce::Slider::NoTextBox};
        ValueField valueLabel;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    /** Binds a row's fader to a parameter; false for an unknown id or row (the row stays unbound).
     */
    bool attachRow (int row, juce::AudioProcessorValueTreeState& state,
                    const juce::String& parameterId);

    /** Hides the popup, calls onClose and gives the focus back to returnFocus when it is showing.
     */
    void close();

    std::function<void()> onClose;
    std::vector<std::unique_ptr<Row>> rows;
    juce::TextButton closeButton;
    juce::Component::SafePointer<juce::Component> returnFocus;
    juce::String title{"I/O GAIN"};

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    struct Geometry;
    Geometry computeGeometry() const;

    OrvaneLookAndFeel* lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoPopup)
};

//==============================================================================
/** An overlay that darkens the editor and shows a card of setting rows. */
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel (juce::LookAndFeel& lookAndFeel, juce::String title);
    ~SettingsPanel() override;

    struct Row
    {
        juce::String name; // caption at the row's left; may be empty
        std::unique_ptr<CycleButton> choice;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<KnobWithValue> knob;
        int height = 34;
    };

    /** A toggle row whose text follows its state ("OFF" / "ON"); the caller wires its click. */
    juce::ToggleButton* addToggle (juce::String name, juce::String tooltip);
    /** A row holding a cycle button across the full width. */
    CycleButton* addChoice (juce::String name, std::vector<CycleButton::Choice> choices,
                            std::function<void (int)> onChange);
    /** A caption with a read-only value field in the right half; the caller fills the text. */
    juce::Label* addLabel (juce::String text);

    juce::Rectangle<int> getCardBounds() const;

    std::function<void()> onClose;
    juce::String title;
    juce::TextButton closeButton;
    std::vector<std::unique_ptr<Row>> rows;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void hideAndNotify();

    OrvaneLookAndFeel* lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace ov::ui
