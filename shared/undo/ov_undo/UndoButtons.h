#pragma once

// The header's UNDO and REDO buttons for one UndoHistory, with Ctrl+Z and Ctrl+Shift+Z.

#include "ov_undo/UndoHistory.h"

#include <ov_ui/Keyboard.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::undo
{

class UndoButtons : public juce::Component,
                    public juce::ChangeListener,
                    public juce::KeyListener,
                    public juce::Timer
{
public:
    /** A button drawn as a hooked arrow pointing back (undo) or forward (redo). */
    class HookButton : public juce::Button
    {
    public:
        HookButton (const juce::String& name, bool undoDirection);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        bool isUndo;
    };

    /** Starts with no history and both buttons disabled. */
    UndoButtons();
    ~UndoButtons() override;

    /** Follows the history (or none) and takes the keys pressed in keySource (or none). Neither
        is owned; both must outlive these buttons or be detached first. */
    void attach (UndoHistory* history, juce::Component* keySource);

    /** Each button is enabled only when its step can be taken now. */
    void refresh();

    void resized() override;
    /** A click on either button (neither takes the keyboard) gives the keyboard to the editor,
        never to the control beside them (the preset box's arrow, which Return would press). */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return ov::ui::passKeyboardUp (*this);
    }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Every 100 ms while attached: folds gesture ends that other threads reported. */
    void timerCallback() override;

    using juce::Component::keyPressed;
    /** Ctrl+Z undoes, Ctrl+Shift+Z redoes (consumed even when there is nothing to do); any
        other key, and every key without a history, is left to others. */
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    HookButton undoButton{"UNDO", true};
    HookButton redoButton{"REDO", false};

private:
    void step (bool redo);

    UndoHistory* history = nullptr;
    juce::Component* keySource = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoButtons)
};

} // namespace ov::undo
