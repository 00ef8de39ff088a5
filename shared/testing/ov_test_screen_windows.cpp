// Windows: the screen is read through GDI; what the X11 version learns from the X server and
// its window manager (focus hand-overs, other programs' windows and size hints) reports "no
// screen" here, so the tests that need it skip.

#include "ov_test_screen.h"

#include <windows.h>

namespace ov::testing
{
bool haveDisplay() { return false; }

bool canOpenWindows() { return GetSystemMetrics (SM_CXSCREEN) > 0; }

juce::Image grabScreen (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};
    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
        return {};
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = CreateCompatibleBitmap (screen, area.getWidth(), area.getHeight());
    juce::Image image;
    if (memory != nullptr && bitmap != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(),
                    area.getY(), SRCCOPY))
        {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof (info.bmiHeader);
            info.bmiHeader.biWidth = area.getWidth();
            info.bmiHeader.biHeight = -area.getHeight(); // top row first
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            juce::HeapBlock<juce::uint32> pixels ((size_t) area.getWidth() * (size_t) area.getHeight());
            SelectObject (memory, previous);
            if (GetDIBits (memory, bitmap, 0, (UINT) area.getHeight(), pixels.get(), &info,
                           DIB_RGB_COLORS) == area.getHeight())
            {
                image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
                juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        const auto p = pixels[(size_t) y * (size_t) area.getWidth() + (size_t) x];
                        out.setPixelColour (x, y,
                                            juce::Colour ((juce::uint8) (p >> 16),
                                                          (juce::uint8) (p >> 8), (juce::uint8) p));
                    }
            }
        }
        else
            SelectObject (memory, previous);
    }
    if (bitmap != nullptr)
        DeleteObject (bitmap);
    if (memory != nullptr)
        DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
}

juce::Rectangle<int> shownArea (const juce::Component& component)
{
    if (component.getPeer() == nullptr)
        return {};
    return component.getScreenBounds();
}

bool showInWindow (juce::Component&, juce::Colour) { return false; }

juce::Image grabWindow (const juce::Component&, juce::Rectangle<int>) { return {}; }

juce::Image grabWindowWhenSettled (const juce::Component&, juce::Rectangle<int>) { return {}; }

bool focusWindow (const juce::Component&) { return false; }

bool withMenu (const juce::Component&, const juce::String&, const std::function<bool()>&)
{
    return false;
}

void movePointer (juce::Point<int>) {}

void parkPointer() {}

juce::Image hoverUntilTipShows (const juce::TooltipWindow&, const juce::Component&,
                                juce::Point<int>, juce::Colour)
{
    return {};
}
} // namespace ov::testing
