#pragma once

// Questions, name prompts and messages inside the editor: a card over a darkened editor.

#include "ov_ui/Keyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ov::ui
{

class OrvaneLookAndFeel;

struct ConfirmDialogStyle
{
    /** 0: a ring shows which button Return / Space press, Tab and arrows move it;
        1: Return always means OK; other values: keys as 0, no ring. */
    int kind = 0;
    /** OK hides the dialog (and clears its callbacks) before calling back; when false the
        owner closes it with closeQuietly or leaves it open with a note. */
    bool hideOnAccept = true;
    juce::String cancelLabel; // empty: "Cancel"
    int width = 420;          // at least 320 is used
    int messageLines = 2;     // at least 2 is used
};

class ConfirmDialog : public juce::Component
{
public:
    using Style = ConfirmDialogStyle;

    struct NameCheck
    {
        bool ok = false;
        juce::String message;
        bool warning = false;
    };

    explicit ConfirmDialog (juce::LookAndFeel& lookAndFeel);
    ~ConfirmDialog() override;

    void showConfirm (juce::String title, juce::String message, juce::String okLabel,
                      std::function<void()> onOk, std::function<void()> onCancel, Style style = {});
    void showNamePrompt (juce::String title, juce::String message, juce::String initialName,
                         juce::String okLabel,
                         std::function<NameCheck (const juce::String&)> nameCheck,
                         std::function<void (const juce::String&)> onAccept,
                         std::function<void()> onCancel, Style style = {});
    void showMessage (juce::String title, juce::String message, std::function<void()> onOk);

    /** Hides the dialog and drops its callbacks without calling any. */
    void closeQuietly();

    void accept();
    void cancel();
    void validateName();

    juce::Rectangle<int> getCardBounds() const;

    enum Mode
    {
        confirmMode = 0,
        nameMode = 1,
        messageMode = 2
    };
    int getMode() const { return mode; }
    int getFocusIndex() const { return focusIndex; }
    const Style& getStyle() const { return style; }
    const juce::String& getTitleText() const { return title; }
    const juce::String& getMessageText() const { return message; }

    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton okButton{"OK"};
    juce::TextEditor nameEditor;

    NameCheck check;
    std::function<NameCheck (const juce::String&)> nameCheck;
    std::function<void()> onOk;
    std::function<void()> onCancel;
    std::function<void (const juce::String&)> onAccept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void visibilityChanged() override;

protected:
    void show (int newMode, juce::String newTitle, juce::String newMessage, juce::String okLabel,
               Style newStyle);
    void clearCallbacks();

    OrvaneLookAndFeel* lookAndFeel;
    int mode = confirmMode;
    Style style;
    juce::String title, message;
    int focusIndex = 0;
    /** Held while the dialog shows: the keyboard stays on it (or on its name field). */
    ov::ui::KeyboardClaim keyboardClaim;

private:
    int textButtonWidth (juce::TextButton& button) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmDialog)
};

} // namespace ov::ui

namespace ov::presets
{

/** The preset box's save and delete dialog. */
class PresetDialog : public ov::ui::ConfirmDialog
{
public:
    explicit PresetDialog (juce::LookAndFeel& lookAndFeel);
    ~PresetDialog() override;

    /** Shows text as a warning note; the dialog stays open and OK keeps its state. */
    void showError (juce::String text);

    std::function<void()> action;    // the save or delete to perform
    std::function<void()> onDismiss; // set by the preset box
    int flow = 0;                    // 0 save, 2 delete
};

} // namespace ov::presets
