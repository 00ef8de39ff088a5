#include "ov_test_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

// JUCE's Linux message pump; runDispatchLoopUntil needs modal loops, which this build leaves off.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace ov::testing
{
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

bool pumpUntil (const std::function<bool()>& done, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        pumpMessages (20);
    }
    return true;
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

bool showInWindow (juce::Component& component, juce::Colour topLeft)
{
    component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    component.setVisible (true);
    component.toFront (true);
    const auto close = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 2; };
    // The bound is one only a hang reaches.
    return pumpUntil (
        [&]
        {
            const auto shot = grabScreen (shownArea (component).removeFromTop (4));
            if (!shot.isValid())
                return false;
            const auto c = shot.getPixelAt (1, 1);
            return close (c.getRed(), topLeft.getRed()) && close (c.getGreen(), topLeft.getGreen()) &&
                   close (c.getBlue(), topLeft.getBlue());
        });
}

juce::Image grabWindow (const juce::Component& component, juce::Rectangle<int> alsoShow)
{
    auto area = shownArea (component);
    area.setTop (std::max (0, area.getY() - 28)); // the title bar
    if (!alsoShow.isEmpty())
        area = area.getUnion (alsoShow);
    return grabScreen (area);
}

juce::Image grabWindowWhenSettled (const juce::Component& component, juce::Rectangle<int> alsoShow)
{
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        if (!a.isValid() || a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    juce::Image previous, shot;
    const bool settled = pumpUntil (
        [&]
        {
            pumpMessages (60);
            previous = shot;
            shot = grabWindow (component, alsoShow);
            return same (previous, shot);
        });
    return settled ? shot : juce::Image();
}

namespace
{
bool hasFocus (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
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

bool withMenu (const juce::Component& window, const juce::String& what,
               const std::function<bool()>& attempt)
{
    juce::String seen;
    for (int n = 1; n <= 5; ++n)
    {
        const bool focused = focusWindow (window);
        if (attempt())
            return true;
        seen << " " << n << (focused ? ": focused, " : ": not focused, ") << "closed by itself;";
        // What is left of it, should it have closed only in part.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
    }
    std::cout << "note: the menu did not stay open, " << what
              << " was not checked on the screen:" << seen.dropLastCharacters (1) << "\n";
    return false;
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

juce::Image hoverUntilTipShows (const juce::TooltipWindow& tips, const juce::Component& component,
                                juce::Point<int> at, juce::Colour cardColour)
{
    const auto area = shownArea (component);
    if (area.isEmpty())
        return {};
    movePointer (area.getPosition() + at);
    const auto cardPixels = [&] (const juce::Image& shot)
    {
        int n = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                n += std::abs (c.getRed() - cardColour.getRed()) <= 2 &&
                             std::abs (c.getGreen() - cardColour.getGreen()) <= 2 &&
                             std::abs (c.getBlue() - cardColour.getBlue()) <= 2
                         ? 1
                         : 0;
            }
        return n;
    };
    // Up through more than one of the tip window's 123 ms checks: a tip JUCE takes for one the
    // mouse has left comes and goes.
    constexpr int rounds = 10; // of at least 20 ms each
    int seen = 0;
    juce::Image shot;
    pumpUntil (
        [&]
        {
            shot = tips.isVisible() ? grabScreen (shownArea (tips)) : juce::Image();
            const bool up =
                shot.isValid() && cardPixels (shot) * 3 >= shot.getWidth() * shot.getHeight();
            seen = up ? seen + 1 : 0;
            return seen >= rounds;
        });
    return seen >= rounds ? shot : juce::Image();
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (OV_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && image.isValid())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace ov::testing
