#pragma once

#include "ov_ui/LookAndFeel.h"
#include <ov_test_processor.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace ov::ui::test
{
/** Text from UTF-8 bytes (juce::String's own constructor takes ASCII only). */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

inline juce::MouseEvent
mouseEvent (juce::Component& c, float x, float y,
            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, {x, y}, now, 1, false);
}

inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Paints with a callback into a fresh transparent ARGB image. */
inline juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                              juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& predicate)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++n;
    return n;
}

inline int countNonTransparent (const juce::Image& image, juce::Rectangle<int> area)
{
    return countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() > 0; });
}

inline bool identical (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** Writes a PNG into <build>/screenshots/ for a person to look at. */
inline void writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (OV_BUILD_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The open popup menu's window on the desktop, or null. */
inline juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i))
            if (c->isVisible() && juce::String (typeid (*c).name()).contains ("MenuWindow"))
                return c;
    return nullptr;
}

/** What checkMenuOnScreen saw of the menu while it was open. */
struct MenuSeen
{
    bool stayedOpen = false; // when not, nothing else here was seen
    juce::Image shot;
    juce::Rectangle<int> bounds;
    const juce::LookAndFeel* lookAndFeel = nullptr;
};

/** Opens a menu from a real window with `open` and checks it on the screen for the kit's look:
    the panel background, the highlighted row (Down highlights the first item) and the
    accent-bright header and highlight text. The menu is left open. A menu that never stays open
    (see ov::testing::withMenu) is not checked: stayedOpen tells the caller. */
inline MenuSeen checkMenuOnScreen (juce::Component& window, const std::function<void()>& open,
                                   const juce::String& what)
{
    const auto& p = defaultPalette();
    MenuSeen seen;
    int panel = 0, row = 0, bright = 0;
    juce::Component::SafePointer<juce::Component> menu;
    auto look = [&]
    {
        if (menu == nullptr)
            return;
        seen.shot = ov::testing::grabScreen (menu->getScreenBounds());
        if (!seen.shot.isValid())
            return;
        const auto all = seen.shot.getBounds();
        panel = countPixels (seen.shot, all, [&] (juce::Colour c) { return near (c, p.panel, 2); });
        row =
            countPixels (seen.shot, all, [&] (juce::Colour c) { return near (c, p.accentDim, 2); });
        bright = countPixels (seen.shot, all,
                              [&] (juce::Colour c) { return near (c, p.accentBright, 24); });
    };
    auto painted = [&] { return panel > seen.shot.getWidth() * seen.shot.getHeight() / 2; };
    auto highlighted = [&] { return row > 10 * seen.shot.getWidth(); };

    auto attempt = [&]
    {
        open();
        menu = findMenuWindow();
        EXPECT_NE (menu, nullptr) << what << ": no menu opened";
        if (menu == nullptr)
            return true;
        seen.lookAndFeel = &menu->getLookAndFeel();
        seen.bounds = menu->getScreenBounds();
        panel = row = bright = 0;
        seen.shot = {};

        // Waits for the menu to reach the screen; the bound is one only a hang would reach.
        ov::testing::pumpUntil (
            [&]
            {
                look();
                return menu == nullptr || painted();
            });
        if (menu == nullptr)
            return false;
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        ov::testing::pumpUntil (
            [&]
            {
                look();
                return menu == nullptr || highlighted();
            });
        return menu != nullptr;
    };
    seen.stayedOpen = ov::testing::withMenu (window, what, attempt);
    if (!seen.stayedOpen || menu == nullptr)
        return seen;
    EXPECT_TRUE (seen.shot.isValid()) << what;
    EXPECT_TRUE (painted()) << what << ": background, " << panel << " px";
    EXPECT_TRUE (highlighted()) << what << ": highlighted row, " << row << " px";
    EXPECT_GT (bright, 10) << what << ": header and highlighted text";
    return seen;
}

/** A real screen grab of a window with its title bar, and of another screen area with it (an
    open menu, say). */
inline juce::Image grabWindow (juce::Component& window, juce::Rectangle<int> alsoShow = {})
{
    return ov::testing::grabWindow (window, alsoShow);
}

/** The window (a component on the desktop) as the screen shows it, without a title bar, once two
    grabs in a row agree: the last repaint has reached the screen. */
inline juce::Image settledOnScreen (juce::Component& window)
{
    juce::Image previous, shot;
    ov::testing::pumpUntil (
        [&]
        {
            ov::testing::pumpMessages (60);
            previous = shot;
            shot = ov::testing::grabScreen (ov::testing::shownArea (window));
            return previous.isValid() && identical (previous, shot);
        });
    return shot;
}

/** Pixels of the area (window coordinates) where the settled screen differs from a full paint
    of the window: what its repaints left out, such as a glow that never showed or stayed behind.
    The screen's area goes to build/screenshots/ under the name. */
inline int staleOnScreen (juce::Component& window, juce::Rectangle<int> area,
                          const juce::String& screenshot)
{
    const auto shot = settledOnScreen (window);
    const auto fresh = snapshot (window);
    area = area.getIntersection (window.getLocalBounds());
    if (shot.getBounds() != fresh.getBounds())
        return area.getWidth() * area.getHeight();
    writeScreenshot (shot.getClippedImage (area), screenshot);
    int stale = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            stale += near (shot.getPixelAt (x, y), fresh.getPixelAt (x, y), 4) ? 0 : 1;
    return stale;
}

/** Waits until the window's own paint has reached the screen. */
inline bool waitUntilShown (juce::Component& window)
{
    return ov::testing::pumpUntil (
        [&]
        {
            const auto shot =
                ov::testing::grabScreen (ov::testing::shownArea (window).removeFromTop (4));
            return shot.isValid() && near (shot.getPixelAt (1, 1), activePalette->background, 2);
        });
}

/** A processor with the parameters the kit binds to. */
class TestProcessor : public ov::testing::StubProcessor
{
public:
    TestProcessor()
        : state (*this, nullptr, "PARAMS",
                 {std::make_unique<juce::AudioParameterFloat> (
                      juce::ParameterID{"inGainDb", 1}, "In",
                      juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f),
                  std::make_unique<juce::AudioParameterFloat> (
                      juce::ParameterID{"outGainDb", 1}, "Out",
                      juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 1.5f),
                  std::make_unique<juce::AudioParameterFloat> (
                      juce::ParameterID{"freq", 1}, "Freq",
                      juce::NormalisableRange<float> (20.0f, 20000.0f), 1000.0f),
                  std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"bypass", 1},
                                                              "Bypass", false)})
    {
    }

    juce::AudioProcessorValueTreeState state;
};

/** Records gesture begins, value changes and gesture ends as "b", "v", "e". */
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        events.push_back ("v");
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        events.push_back ("b");
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        events.push_back ("e");
    }

    std::string joined() const
    {
        std::string s;
        for (auto& e : events)
            s += e;
        return s;
    }
    std::vector<std::string> events;
};

/** Sets the glow preference for the duration of a test without touching the file. */
struct ScopedGlow
{
    explicit ScopedGlow (bool on)
        : previous (glowEnabled)
    {
        glowEnabled = on;
    }
    ~ScopedGlow() { glowEnabled = previous; }
    bool previous;
};

} // namespace ov::ui::test
