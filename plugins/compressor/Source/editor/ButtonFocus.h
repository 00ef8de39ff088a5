#pragma once

// A click on a button must not leave the keyboard with it: the editor keeps the keys, so the
// host's own shortcuts (play, for one) keep working after any click in the window.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovcui
{
/** Every button in the tree stops taking the keyboard focus when clicked, and the root wants it. */
void stopButtonsTakingFocus (juce::Component& root);

/** On every mouse-down in the root's tree, a button inside it that holds the keyboard focus
    hands it to its nearest ancestor (up to the root) that can take it, or gives it away. */
class ClickReturnsButtonFocus : private juce::MouseListener
{
public:
    explicit ClickReturnsButtonFocus (juce::Component& root);
    ~ClickReturnsButtonFocus() override;

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& root;

    JUCE_DECLARE_NON_COPYABLE (ClickReturnsButtonFocus)
};
} // namespace ovcui
