#include "ov_test_screen.h"
#include "ov_test_screen_system.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ov::testing
{
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

void announceWindowClosed (void*) {}

bool canOpenWindows()
{
    return haveDisplay();
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    if (!haveDisplay() || area.isEmpty())
        return {};
    // A connection of our own: the server answers it after it has drawn what JUCE sent before.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes;
    XGetWindowAttributes (display, root, &attributes);
    area = area.getIntersection ({attributes.width, attributes.height});

    juce::Image image;
    if (!area.isEmpty())
    {
        if (auto* x =
                XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                           (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto v = XGetPixel (x, px, py);
                    out.setPixelColour (px, py,
                                        juce::Colour ((juce::uint8) ((v & x->red_mask) >> 16),
                                                      (juce::uint8) ((v & x->green_mask) >> 8),
                                                      (juce::uint8) (v & x->blue_mask)));
                }
            XDestroyImage (x);
        }
    }
    XCloseDisplay (display);
    return image;
}

juce::Rectangle<int> shownArea (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (!haveDisplay() || peer == nullptr)
        return {};
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    Window child = 0;
    int x = 0, y = 0;
    const bool found = XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0,
                                              &x, &y, &child) != 0;
    XCloseDisplay (display);
    if (!found)
        return {};
    const auto offset = peer->getComponent().getLocalPoint (&component, juce::Point<int>());
    return {x + offset.x, y + offset.y, component.getWidth(), component.getHeight()};
}

void addToDesktopWithTitleBar (juce::Component& component)
{
    component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    component.setVisible (true);
    component.toFront (true);
}

juce::Image grabWindow (const juce::Component& component, juce::Rectangle<int> alsoShow)
{
    auto area = shownArea (component);
    area.setTop (std::max (0, area.getY() - 28)); // the title bar
    if (!alsoShow.isEmpty())
        area = area.getUnion (alsoShow);
    return grabScreen (area);
}

namespace
{
// Whether the window system has the keyboard focus in the window, asked on a connection of our
// own: a round trip on JUCE's (peer->isFocused()) reads the events waiting on its socket into
// Xlib's queue, and JUCE's loop, which waits for that socket, then does not see them until
// something else arrives, so a focus-in read that way is never heard.
bool systemFocusIsIn (const juce::ComponentPeer& peer)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto window = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    Window focused = 0;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);
    // The focus may be on a window inside ours.
    while (focused != window && focused != None && focused != PointerRoot)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, focused, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree (children);
        focused = parent == root ? None : parent;
    }
    XCloseDisplay (display);
    return focused == window;
}

bool hasFocus (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr && systemFocusIsIn (*peer) && juce::Process::isForegroundProcess();
}

// Off and back in one batch: JUCE reads the focus-out when the window has the focus again and
// keeps only the focus-in.
void refocus (const juce::ComponentPeer& peer)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto window = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    // Focus on a window not yet mapped is an X error, which ends the process.
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable)
    {
        XSetInputFocus (display, None, RevertToNone, CurrentTime);
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }
    XCloseDisplay (display);
}
} // namespace

bool focusWindow (const juce::Component& window)
{
    if (!haveDisplay())
        return false;
    for (int attempt = 0; attempt < 3 && !hasFocus (window); ++attempt)
    {
        if (auto* peer = window.getPeer())
            refocus (*peer);
        pumpUntil ([&] { return hasFocus (window); });
    }
    return hasFocus (window);
}

void movePointer (juce::Point<int> screenPos)
{
    if (!haveDisplay())
        return;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, screenPos.x, screenPos.y);
    XSync (display, False);
    XCloseDisplay (display);
}

void system::leftButton (bool down)
{
    if (!haveDisplay())
        return;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    // Through the server's input, as a mouse's press: it goes to whatever window the pointer is
    // over, grabs and all.
    XTestFakeButtonEvent (display, Button1, down ? True : False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
}

void system::clickThenKeys (bool withClick, const juce::String& text)
{
    if (!haveDisplay())
        return;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    // All on one connection and sent with one flush: the server takes them in order, each as
    // the keyboard or the mouse would give it, and routes every key to the window that has the
    // focus when the server reaches it.
    if (withClick)
    {
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    }
    const auto shift = XKeysymToKeycode (display, XK_Shift_L);
    for (auto c : text)
    {
        const KeySym symbol = c == '\n' ? XK_Return : (KeySym) c; // Latin-1 keysyms are the code
        const auto code = XKeysymToKeycode (display, symbol);
        if (code == 0)
            continue;
        // Where the key's first level is another symbol (a capital letter), Shift gives it.
        const bool shifted = XkbKeycodeToKeysym (display, code, 0, 0) != symbol;
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, CurrentTime);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, CurrentTime);
    }
    XSync (display, False);
    XCloseDisplay (display);
}

void system::wakeEventReader()
{
    // JUCE reads its X connection when the connection's socket has data. Any round trip on that
    // connection (JUCE's own, on the message thread: a focus check, a pointer query, a sync
    // after painting) also reads the events that arrived meanwhile into Xlib's queue, where
    // they wait, unseen, until the socket has news again. A user's display always has news (the
    // pointer moves); this one is quiet, so it gets a message JUCE ignores, sent to one of its
    // windows, and JUCE then reads its whole queue.
    if (!haveDisplay() || juce::ComponentPeer::getNumPeers() == 0)
        return;
    static Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    static const Atom wake = XInternAtom (display, "OV_TEST_WAKE", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window =
        (Window) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (0)->getNativeHandle();
    event.xclient.message_type = wake;
    event.xclient.format = 32;
    // No mask: delivered to the window's own client, JUCE.
    XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XFlush (display);
}

void parkPointer()
{
    if (!haveDisplay())
        return;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes;
    XGetWindowAttributes (display, root, &attributes);
    XCloseDisplay (display);
    movePointer ({attributes.width - 1, attributes.height - 1});
}

namespace
{
// Another program's window can go at any moment; asking about it then is an X error, which by
// default ends this process.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

struct XErrorsIgnored
{
    XErrorsIgnored()
        : previous (XSetErrorHandler (ignoreXError))
    {
    }
    ~XErrorsIgnored() { XSetErrorHandler (previous); }
    int (*previous) (Display*, XErrorEvent*);
};

// A text property (UTF-8 or Latin-1, as a window's title is), empty when there is none.
juce::String textOf (Display* display, Window window, const char* name)
{
    juce::String text;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False,
                            AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
        data != nullptr)
    {
        if (format == 8)
            text = juce::String::fromUTF8 ((const char*) data, (int) count);
        XFree (data);
    }
    return text;
}

// A property of 32-bit items (the server hands them over as longs).
std::vector<unsigned long> longsOf (Display* display, Window window, const char* name)
{
    std::vector<unsigned long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 4096, False,
                            AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
        data != nullptr)
    {
        if (format == 32)
            values.assign ((unsigned long*) data, (unsigned long*) data + count);
        XFree (data);
    }
    return values;
}
} // namespace

NativeWindow findProgramWindow (int processId, const juce::String& title)
{
    if (!haveDisplay())
        return 0;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    NativeWindow found = 0;
    {
        const XErrorsIgnored ignored;
        for (auto client : longsOf (display, DefaultRootWindow (display), "_NET_CLIENT_LIST"))
        {
            const auto pid = longsOf (display, (Window) client, "_NET_WM_PID");
            XWindowAttributes attributes;
            if (pid.size() == 1 && (int) pid[0] == processId &&
                textOf (display, (Window) client, "WM_NAME") == title &&
                XGetWindowAttributes (display, (Window) client, &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = client;
        }
        XSync (display, False);
    }
    XCloseDisplay (display);
    return found;
}

juce::Rectangle<int> programWindowArea (NativeWindow window)
{
    auto* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return {};
    juce::Rectangle<int> area;
    {
        const XErrorsIgnored ignored;
        XWindowAttributes attributes;
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 &&
            XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), 0, 0, &x,
                                   &y, &child) != 0)
            area = {x, y, attributes.width, attributes.height};
        XSync (display, False);
    }
    XCloseDisplay (display);
    return area;
}

std::pair<juce::Point<int>, juce::Point<int>> sizeLimits (NativeWindow window)
{
    auto* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return {};
    std::pair<juce::Point<int>, juce::Point<int>> limits;
    if (auto* hints = XAllocSizeHints())
    {
        const XErrorsIgnored ignored;
        long supplied = 0;
        if (XGetWMNormalHints (display, (Window) window, hints, &supplied) != 0)
        {
            if ((hints->flags & PMinSize) != 0)
                limits.first = {hints->min_width, hints->min_height};
            if ((hints->flags & PMaxSize) != 0)
                limits.second = {hints->max_width, hints->max_height};
        }
        XFree (hints);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return limits;
}

bool requestSize (NativeWindow window, juce::Point<int> size)
{
    const auto before = programWindowArea (window);
    auto* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr || before.isEmpty())
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return false;
    }
    {
        // Both reach the window manager as requests, which it answers in order.
        const XErrorsIgnored ignored;
        XResizeWindow (display, (Window) window, (unsigned) size.x, (unsigned) size.y);
        // Near the screen's top-left corner, where all of it shows.
        const int to = before.getX() == 40 ? 60 : 40;
        XMoveWindow (display, (Window) window, to, to);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return pumpUntil ([&]
                      { return programWindowArea (window).getPosition() != before.getPosition(); });
}

} // namespace ov::testing
