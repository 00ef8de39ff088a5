#pragma once

// "SAVE PRESET AS": a name field with OK and CANCEL on a card over the whole editor. The owner
// decides what a name means; a refusal comes back as the text shown under the field, and the
// dialog stays open until a name is taken or the user cancels.

#include <ov_ui/Keyboard.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovcui
{
class SaveAsDialog : public juce::Component
{
public:
    SaveAsDialog();

    /** Offers the field's text to onSubmit: an empty answer closes the dialog, any other is
        shown as the error. Nothing while hidden. */
    void submit();

    /** Hides the dialog (when shown) and calls onCancel. */
    void cancel();

    /** Gives the name field the keyboard, and keeps it there while the dialog shows. */
    void takeKeyboard();

    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** The card, centred: at most 420 wide, 156 high. */
    juce::Rectangle<int> cardBounds() const;

    juce::TextEditor nameEditor;
    juce::TextButton okButton{"OK"};
    juce::TextButton cancelButton{"CANCEL"};
    juce::String errorText;

    std::function<juce::String (const juce::String&)> onSubmit;
    std::function<void()> onCancel;

    static constexpr int cardHeight = 156;

private:
    ov::ui::KeyboardClaim keyboardClaim;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveAsDialog)
};
} // namespace ovcui
