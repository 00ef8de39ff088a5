#pragma once

// For tests that open real windows (DISPLAY tests, run under Xvfb and a window manager; the
// Windows build under Wine on the same). One file per system: X11 (ov_test_screen.cpp), the
// Windows API and GDI (ov_test_screen_windows.cpp; other programs' windows in
// ov_test_programs_windows.cpp).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace ov::testing
{
/** True when the process has a screen to open windows on: an X display, or Windows' desktop
    (an interactive window station). */
bool haveDisplay();

/** True when the process can open windows and grab the screen they show on: an X display, or
    Windows' desktop. */
bool canOpenWindows();

/** Delivers one message waiting in the message queue, without waiting for one; false when none
    was waiting. */
bool deliverOneMessage();

/** Runs the message loop for about this long, so windows map, paint and take focus. */
void pumpMessages (int milliseconds);

/** Runs the message loop until done() holds, at most for the bound (only a hang should reach
    it); returns done()'s last answer. */
bool pumpUntil (const std::function<bool()>& done, int maxMilliseconds = 5000);

/** pumpUntil, with done() asked after every message: for a test that acts between two of them
    (the click that closed a menu taken, its result not yet delivered). */
bool pumpUntilBetweenMessages (const std::function<bool()>& done, int maxMilliseconds = 5000);

/** The pixels the screen shows in this area (window manager decorations, menus and other
    windows included), as an RGB image, cut to the screen; an invalid image without a display. */
juce::Image grabScreen (juce::Rectangle<int> screenArea);

/** Where the screen shows the component: its window's position as the window system has it
    (JUCE's own screen bounds can miss the window manager's last move), plus the component's
    offset in that window. Empty without a display or a window. */
juce::Rectangle<int> shownArea (const juce::Component& component);

/** Runs the message loop until the screen shows the component's top-left pixel in this colour
    (2 per channel either way); false when it never does within the bound only a hang reaches. */
bool waitUntilOnScreen (const juce::Component& component, juce::Colour topLeft);

/** Puts the component on the desktop in a window with a title bar, in front, with its frame on
    the screen. On Windows it is made opaque first (JUCE gives a window that is not opaque no
    title bar there: it asserts), and a window whose frame would start above or left of the
    screen moves onto it, where a window manager would place it. */
void addToDesktopWithTitleBar (juce::Component& component);

/** Tells, as the window system does, that a window of ours was closed: Windows announces it to
    whoever listens to window events (Wine does not), X11 needs nothing (its server tells). Call
    after the component was taken off the desktop, with the native window it had. */
void announceWindowClosed (void* nativeWindow);

/** addToDesktopWithTitleBar, then waits until the screen shows the component
    (waitUntilOnScreen). */
bool showInWindow (juce::Component& component, juce::Colour topLeft);

/** The component as the screen shows it with its window's title bar above it, joined with
    another screen area (an open menu). Without that other area the grab's left, right and bottom
    edges are the component's, so the component lies at (0, grab height - its height). */
juce::Image grabWindow (const juce::Component& component, juce::Rectangle<int> alsoShow = {});

/** grabWindow once two grabs in a row agree, so the last repaint has reached the screen (an
    invalid image when they never do within the bound only a hang reaches). */
juce::Image grabWindowWhenSettled (const juce::Component& component,
                                   juce::Rectangle<int> alsoShow = {});

/** Gives the window the keyboard focus, as a click on it would, and waits until JUCE sees its
    process in the foreground: JUCE closes an open menu of a process it thinks lost the focus.
    After a window manager's focus hand-over JUCE can keep that belief while the window has the
    focus; the focus then goes off the window and back. Returns whether the focus holds. */
bool focusWindow (const juce::Component& window);

/** Runs one interaction with a real popup menu as attempts, up to five, each after focusWindow.
    JUCE closes (and deletes) every menu of a process it thinks lost the focus, which a busy
    window manager's focus hand-over can bring about at any moment, so `attempt` opens the menu,
    holds it in a SafePointer, checks it before every touch and returns false when it closed by
    itself (true otherwise, also when there is nothing to try again). Until its item is chosen an
    attempt must change nothing, so that it can be repeated. When no attempt got through, prints
    one note line with what each attempt saw and returns false: the caller then does what the
    menu would have done, or skips. */
bool withMenu (const juce::Component& window, const juce::String& what,
               const std::function<bool()>& attempt);

/** Moves the mouse pointer to this point of the screen, as a user's mouse would. */
void movePointer (juce::Point<int> screenPos);

/** Moves the pointer to the screen's bottom-right corner, away from the windows of other tests. */
void parkPointer();

/** Clicks the left mouse button at this point of the screen through the window system, as a
    user's mouse does: the pointer moves there, then the button goes down and up. */
void click (juce::Point<int> screenPos);

/** Clicks the left button at this point of the screen with keys typed right behind the click,
    as a user who types at once: the pointer moves there first (the window sees it arrive), then
    the press, the release and a key press and release for each character of `text` go to the
    window system in one go, before this process has seen any of them. Letters, digits, space
    and '\n' (Return). */
void clickAndType (juce::Point<int> screenPos, const juce::String& text);

/** Types the text through the window system in one go, to whatever window has the keyboard
    focus (the characters clickAndType takes). */
void typeKeys (const juce::String& text);

/** Pixels of two grabs of one area that differ by more than a few levels in a channel (0 when
    either is invalid or their sizes differ). */
int pixelsChanged (const juce::Image& before, const juce::Image& after);

/** Pixels where the screen shows the component differently from `before` (a grab of the same
    area: grabScreen (shownArea (component))) by more than a few levels in a channel, once more
    than `atLeast` of them do, or after `rounds` rounds (a bound only a window whose screen stays
    still reaches). Each round runs `step` (when given) and the message loop for about 20 ms,
    then grabs the area. */
int waitForChangeOnScreen (const juce::Component& component, const juce::Image& before, int atLeast,
                           int rounds, const std::function<void()>& step = {});

/** Rests the pointer on `at` (in the component's coordinates) until the tip window shows its
    note on the screen and keeps it up (at least a third of the window's pixels in the card's
    colour, through more than one of the window's own checks). Returns what the screen showed of
    the tip, or an invalid image when it never stayed up within the bound only a hang reaches.
    The pointer is left where it is. */
juce::Image hoverUntilTipShows (const juce::TooltipWindow& tips, const juce::Component& component,
                                juce::Point<int> at, juce::Colour cardColour);

/** A window of another program, as the X server knows it (0: none). */
using NativeWindow = unsigned long;

/** The window the window manager lists for this process id with this title, once it is mapped;
    0 when there is none (yet). */
NativeWindow findProgramWindow (int processId, const juce::String& title);

/** Where the screen shows that window (its frame left out). */
juce::Rectangle<int> programWindowArea (NativeWindow window);

/** The smallest and largest size the window's size hints allow; each empty when the hints give
    none. */
std::pair<juce::Point<int>, juce::Point<int>> sizeLimits (NativeWindow window);

/** Asks for this size as a client would (the window manager may refuse it), then for a move
    near the screen's top-left corner and waits until the move shows: by then the window manager
    has answered the size request too, as it handles requests in order. Returns whether the move
    showed. */
bool requestSize (NativeWindow window, juce::Point<int> size);

/** An opaque window of the editor's size holding it, as a host's wrapper holds an editor: JUCE
    cannot draw a see-through window that has a title bar on Windows. */
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::Component& editor)
    {
        setOpaque (true);
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** Writes a PNG into <build>/screenshots/ for a person to look at. */
void saveScreenshot (const juce::Image& image, const juce::String& name);
} // namespace ov::testing
