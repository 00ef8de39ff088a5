/*
 * Gives screen tests their waits, clicks and image comparisons, built on the grab, pointer and
 * focus functions that each system's own file supplies. The waits share one shape: ask a
 * condition, run the message loop for a slice, ask again, and stop at a deadline. Conditions about
 * the screen take a fresh grab each time, because a repaint shows there some time after the
 * component changed. Input goes out through the window system and comes back as messages, so its
 * effect appears once the loop has run again.
 */
#include "ov_test_screen.h"
#include "ov_test_screen_system.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

// JUCE's own message pump (Linux and Windows alike); runDispatchLoopUntil needs modal loops,
// which this build leaves off.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace ov::testing
{
bool deliverOneMessage()
{
    return juce::dispatchNextMessageOnSystemQueue (true);
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Sleeps when the queue is empty, so a burst of messages drains without pauses. The clock
        // is read between messages, so one slow handler can overrun the requested time.
        if (!juce::dispatchNextMessageOnSystemQueue (true))
        {
            system::wakeEventReader();
            juce::Thread::sleep (5);
        }
    }
}

bool pumpUntil (const std::function<bool()>& done, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        // The condition is asked about every 20 ms, which keeps costly ones such as screen grabs
        // affordable, but a state that lasts for a single message can slip by unseen.
        pumpMessages (20);
    }
    return true;
}

bool pumpUntilBetweenMessages (const std::function<bool()>& done, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        if (!juce::dispatchNextMessageOnSystemQueue (true))
        {
            system::wakeEventReader();
            juce::Thread::sleep (1);
        }
    }
    return true;
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (OV_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && image.isValid())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// What follows needs only the pieces each system has in its own file.
bool waitUntilOnScreen (const juce::Component& component, juce::Colour topLeft)
{
    const auto close = [] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b) <= 2; };
    // The bound is one only a hang reaches.
    return pumpUntil (
        [&]
        {
            // The area is looked up anew each time, as the window manager may still be moving the
            // window; four rows are enough for the one pixel compared.
            const auto shot = grabScreen (shownArea (component).removeFromTop (4));
            if (!shot.isValid())
                return false;
            const auto c = shot.getPixelAt (1, 1);
            return close (c.getRed(), topLeft.getRed()) &&
                   close (c.getGreen(), topLeft.getGreen()) &&
                   close (c.getBlue(), topLeft.getBlue());
        });
}

bool showInWindow (juce::Component& component, juce::Colour topLeft)
{
    addToDesktopWithTitleBar (component);
    return waitUntilOnScreen (component, topLeft);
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
            // Leaves a repaint 60 ms to arrive between two grabs. In the first round previous is
            // still invalid, so same() fails and settling takes at least two rounds.
            pumpMessages (60);
            previous = shot;
            shot = grabWindow (component, alsoShow);
            return same (previous, shot);
        });
    return settled ? shot : juce::Image();
}

void click (juce::Point<int> screenPos)
{
    // Apart, as a hand moves and clicks: the window sees the pointer arrive before the press.
    movePointer (screenPos);
    pumpMessages (60);
    system::leftButton (true);
    pumpMessages (30);
    // Nothing is pumped after the release: the caller runs the message loop to see what the click
    // did.
    system::leftButton (false);
}

void clickAndType (juce::Point<int> screenPos, const juce::String& text)
{
    movePointer (screenPos);
    pumpMessages (60);
    system::clickThenKeys (true, text);
}

void typeKeys (const juce::String& text)
{
    system::clickThenKeys (false, text);
}

int pixelsChanged (const juce::Image& before, const juce::Image& after)
{
    if (!before.isValid() || !after.isValid() || before.getBounds() != after.getBounds())
        return 0;
    int n = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
        {
            const auto p = after.getPixelAt (x, y), q = before.getPixelAt (x, y);
            // The largest channel difference decides: a green of 100 against 104 counts as equal,
            // 100 against 105 as changed.
            n += std::max ({std::abs (p.getRed() - q.getRed()),
                            std::abs (p.getGreen() - q.getGreen()),
                            std::abs (p.getBlue() - q.getBlue())}) > 4
                     ? 1
                     : 0;
        }
    return n;
}

int waitForChangeOnScreen (const juce::Component& component, const juce::Image& before, int atLeast,
                           int rounds, const std::function<void()>& step)
{
    int n = 0;
    // Stops on strictly more than atLeast: with 50, it takes 51 changed pixels to end the wait
    // early. The result is the last round's count, and a grab whose size no longer matches before
    // counts as 0.
    for (int round = 0; round < rounds && n <= atLeast; ++round)
    {
        if (step)
            step();
        pumpMessages (20);
        n = pixelsChanged (before, grabScreen (shownArea (component)));
    }
    return n;
}

bool withMenu (const juce::Component& window, const juce::String& what,
               const std::function<bool()>& attempt)
{
    juce::String seen;
    for (int n = 1; n <= 5; ++n)
    {
        // Without the focus the attempt still runs; the outcome just goes into the note, as in "1:
        // not focused, closed by itself".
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
            // At least a third: a tip of 100 by 30 pixels needs 1000 in the card's colour. The
            // validity test comes first because an invalid image has no pixels, and 0 >= 0 would
            // pass.
            const bool up =
                shot.isValid() && cardPixels (shot) * 3 >= shot.getWidth() * shot.getHeight();
            // One miss starts the count over, so the hits must come in a row; the nine gaps
            // between ten rounds make at least 180 ms.
            seen = up ? seen + 1 : 0;
            return seen >= rounds;
        });
    return seen >= rounds ? shot : juce::Image();
}
} // namespace ov::testing
