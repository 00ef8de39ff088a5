/*
 * Keeps the keyboard off the buttons in two ways: one walk over the tree sets them up front, and a
 * mouse listener on the root moves focus away from a button that still holds it.
 */
#include "editor/ButtonFocus.h"

namespace ovcui
{
void stopButtonsTakingFocus (juce::Component& root)
{
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::Button*> (&c))
            b->setMouseClickGrabsKeyboardFocus (false);
        // Reaches only the children present during this call; a button added later keeps its own
        // setting.
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    root.setWantsKeyboardFocus (true);
}

ClickReturnsButtonFocus::ClickReturnsButtonFocus (juce::Component& r)
    : root (r)
{
    root.addMouseListener (this, true);
}

ClickReturnsButtonFocus::~ClickReturnsButtonFocus()
{
    root.removeMouseListener (this);
}

void ClickReturnsButtonFocus::mouseDown (const juce::MouseEvent&)
{
    auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
    if (button == nullptr || !root.isParentOf (button))
        return;

    for (auto* c = button->getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (c->getWantsKeyboardFocus() && c->isEnabled() && c->isVisible() && c->isShowing())
        {
            c->grabKeyboardFocus();
            return;
        }
        // The root has been tried by now, so the search never climbs past it.
        if (c == &root)
            break;
    }
    button->giveAwayKeyboardFocus();
}
} // namespace ovcui
