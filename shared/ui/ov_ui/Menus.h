#pragma once

// Every popup menu of the kit and of the editors opens through showPopupMenu.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ov::ui
{

/** Shows the menu asynchronously, drawn by the family's look-and-feel nearest the opener: the
    opener's own, or else its closest parent's (a JUCE 7 menu otherwise takes the default
    look-and-feel, whatever component opens it; its submenus follow it). Without one anywhere
    above it, the opener's look-and-feel draws the menu.
    The menu is targeted at the opener unless the options name another target component or a
    target screen area that is not empty (which then places the menu: a 1 x 1 area at the mouse
    opens it at the mouse). onResult gets
    the chosen id (0: dismissed) and runs only while the opener exists; when the opener is
    deleted first, the menu is dismissed so it lets go of the look-and-feel. When the opener's
    window had the keyboard as the menu opened, a chosen item's result waits until the window
    has it back (as soon as JUCE reports it), so whatever the result focuses (a dialog) keeps the
    keyboard, but no longer than the bound (setFocusWaitTicks): a window system that never gives
    the focus back does not swallow the choice. Keys the window gets from the moment the menu
    closed until the result has run (typed with the click or right behind it) are handed, in
    order and once each, to what the result gave the keyboard (a dialog's name field). */
void showPopupMenu (juce::PopupMenu menu, juce::Component& opener, juce::PopupMenu::Options options,
                    std::function<void (int)> onResult);

/** The bound of that wait, in ticks of 10 ms of the message loop (40 unless set; 0: the next
    tick). It decides only when the result runs, never what becomes of the keys typed meanwhile.
    A test holds results back with a large bound and lets them run with a small one, also while
    they wait. Returns the bound it replaces. Message thread only. */
int setFocusWaitTicks (int ticks);

} // namespace ov::ui
