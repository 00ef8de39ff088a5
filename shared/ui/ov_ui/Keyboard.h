#pragma once

// Where the keyboard goes when nobody chose where: never to a control the user did not pick.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ov::ui
{

/** A keyboard traverser for a container of controls (an editor, the header, the preset box):
    Tab and Shift+Tab move as JUCE's own traverser does, but when JUCE looks for a control inside
    the container to hand the keyboard to (a click on something that cannot take it, a control
    that holds it being disabled, hidden or removed), it finds none there: the keyboard goes up to
    the nearest component above that wants it (the editor) instead of to the first button. A
    container returns this from its createKeyboardFocusTraverser. */
std::unique_ptr<juce::ComponentTraverser> passKeyboardUp (juce::Component& container);

/** Gives the keyboard back to the home (the editor) when JUCE dropped it in the home's window: a
    control that held it greyed out inside a group that cannot take it, and JUCE let it go to
    nothing (keys then reach neither the editor nor its shortcuts). The header holds one for its
    editor. Message thread only. */
class KeyboardHome : private juce::FocusChangeListener
{
public:
    KeyboardHome() = default;
    ~KeyboardHome() override;

    /** The component that takes the keyboard back (null: none). */
    void setHome (juce::Component* home);

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component::SafePointer<juce::Component> home;

    JUCE_DECLARE_NON_COPYABLE (KeyboardHome)
};

/** The components of the window that holds `inWindow` that a key can reach first: the window's
    top-level component (it gets the keys while nothing holds the keyboard) and every component
    that can hold the keyboard, except `except` and what lies inside it. */
std::vector<juce::Component::SafePointer<juce::Component>>
keyReceiversOfWindow (juce::Component& inWindow, const juce::Component* except = nullptr);

/** Keeps the keyboard on one component while it is claimed (a dialog's name field): it takes it
    now, and takes it back whenever the keyboard lands on a component of the same window outside
    the dialog. That happens when the window gets the window system's focus back after a menu,
    however late: JUCE then hands the keyboard to the component that had it before the menu.
    Keys that reach such a component (or the window, while nothing has the keyboard) before that
    are delivered to the claimed component, so nothing typed is lost or pressed elsewhere.
    Message thread only. */
class KeyboardClaim : private juce::FocusChangeListener, private juce::KeyListener
{
public:
    KeyboardClaim() = default;
    ~KeyboardClaim() override;

    /** Claims the keyboard for target; focus anywhere inside scope (the dialog) is left alone. */
    void claim (juce::Component& target, juce::Component& scope);
    /** Ends the claim (the dialog closed). */
    void release();

    bool isClaiming() const { return target != nullptr; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    using juce::KeyListener::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

    bool outsideScope (const juce::Component* c) const;
    void takeBack();
    void stopListeningToKeys();

    juce::Component::SafePointer<juce::Component> target, scope;
    std::vector<juce::Component::SafePointer<juce::Component>> listened;
    bool delivering = false;

    JUCE_DECLARE_NON_COPYABLE (KeyboardClaim)
};

} // namespace ov::ui
