// Windows: windows, the pointer and the keyboard focus through the Windows API, the screen read
// through GDI. Under Wine (X11 driver, a window manager) a GDI grab of the screen reads the X
// server's root window, so it holds the window manager's title bars as they show, and a paint
// reaches it once the painting thread next looks at its message queue. Areas are the screen's
// pixels, which are JUCE's at 100 % display scale (as under Wine).

#include "ov_test_screen.h"
#include "ov_test_screen_system.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace ov::testing
{
namespace
{
HWND windowOf (const juce::ComponentPeer& peer)
{
    return (HWND) peer.getNativeHandle();
}
} // namespace

bool haveDisplay()
{
    // A service's (or a non-interactive) window station shows nothing.
    USEROBJECTFLAGS flags{};
    const auto station = GetProcessWindowStation();
    if (station == nullptr ||
        !GetUserObjectInformationW (station, UOI_FLAGS, &flags, sizeof (flags), nullptr) ||
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return false;
    // Under Wine without an X display the desktop still reports a screen size, but no window
    // opens and the screen reads nothing.
    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
        return false;
    const bool readable = GetPixel (screen, 0, 0) != CLR_INVALID;
    ReleaseDC (nullptr, screen);
    return readable;
}

void announceWindowClosed (void* nativeWindow)
{
    NotifyWinEvent (EVENT_OBJECT_DESTROY, static_cast<HWND> (nativeWindow), OBJID_WINDOW,
                    CHILDID_SELF);
}

bool canOpenWindows()
{
    return haveDisplay();
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    // Beyond the screens BitBlt reads black; the X11 version leaves such parts out, as here.
    area = area.getIntersection (
        {GetSystemMetrics (SM_XVIRTUALSCREEN), GetSystemMetrics (SM_YVIRTUALSCREEN),
         GetSystemMetrics (SM_CXVIRTUALSCREEN), GetSystemMetrics (SM_CYVIRTUALSCREEN)});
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
            juce::HeapBlock<juce::uint32> pixels ((size_t) area.getWidth() *
                                                  (size_t) area.getHeight());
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
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    // Where Windows has the window now (JUCE's bounds can lag a move the window manager made).
    POINT origin{0, 0};
    if (!ClientToScreen (windowOf (*peer), &origin))
        return {};
    const auto offset = peer->getComponent().getLocalPoint (&component, juce::Point<int>());
    return {(int) origin.x + offset.x, (int) origin.y + offset.y, component.getWidth(),
            component.getHeight()};
}

void addToDesktopWithTitleBar (juce::Component& component)
{
    component.setOpaque (true);
    component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    // JUCE puts the window's client area where the component is, so at (0, 0) its title bar
    // would lie above the screen. Moved, it keeps a margin: a window manager's frame (under
    // Wine) can reach beyond Windows' own.
    RECT frame{};
    if (auto* peer = component.getPeer();
        peer != nullptr && GetWindowRect (GetAncestor (windowOf (*peer), GA_ROOT), &frame))
    {
        constexpr int margin = 8;
        const int left = GetSystemMetrics (SM_XVIRTUALSCREEN) - (int) frame.left;
        const int top = GetSystemMetrics (SM_YVIRTUALSCREEN) - (int) frame.top;
        if (left > 0 || top > 0)
            component.setTopLeftPosition (
                component.getPosition() +
                juce::Point<int> (left > 0 ? left + margin : 0, top > 0 ? top + margin : 0));
    }
    component.setVisible (true);
    component.toFront (true);
}

juce::Image grabWindow (const juce::Component& component, juce::Rectangle<int> alsoShow)
{
    auto area = shownArea (component);
    auto* peer = component.getPeer();
    if (area.isEmpty() || peer == nullptr)
        return {};
    // The title bar: up to the frame's top, and at least the 28 px the X11 version takes (a
    // window manager's title bar under Wine reaches a little above Windows' frame). Left, right
    // and bottom stay the component's, so the grab holds it at (0, height - its own).
    RECT frame{};
    int top = area.getY() - 28;
    if (GetWindowRect (GetAncestor (windowOf (*peer), GA_ROOT), &frame))
        top = std::min (top, (int) frame.top);
    area.setTop (std::max (0, top));
    if (!alsoShow.isEmpty())
        area = area.getUnion (alsoShow);
    return grabScreen (area);
}

namespace
{
bool hasFocus (const juce::Component& window)
{
    auto* peer = window.getPeer();
    // JUCE counts "no foreground window" as its own, a state the next activation ends.
    DWORD foregroundProcess = 0;
    GetWindowThreadProcessId (GetForegroundWindow(), &foregroundProcess);
    return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess() &&
           foregroundProcess == GetCurrentProcessId();
}

// What a click on the window does: its top-level window comes to the foreground and takes the
// keyboard. Windows lets only the foreground process hand the foreground on; attached to that
// process's input for the call, this one counts as it. (Wine lets any process, and there the
// detach leaves no foreground window at all: the plain call comes first.)
void bringToForeground (HWND window)
{
    const auto top = GetAncestor (window, GA_ROOT);
    if (top == nullptr || !IsWindowVisible (top))
        return;
    if (!SetForegroundWindow (top) || GetForegroundWindow() != top)
    {
        const auto ours = GetCurrentThreadId();
        const auto theirs = GetWindowThreadProcessId (GetForegroundWindow(), nullptr);
        const bool attached =
            theirs != 0 && theirs != ours && AttachThreadInput (ours, theirs, TRUE);
        SetForegroundWindow (top);
        if (attached)
            AttachThreadInput (ours, theirs, FALSE);
    }
    SetFocus (window);
}
} // namespace

bool focusWindow (const juce::Component& window)
{
    if (!haveDisplay())
        return false;
    for (int attempt = 0; attempt < 3 && !hasFocus (window); ++attempt)
    {
        if (auto* peer = window.getPeer())
            bringToForeground (windowOf (*peer));
        pumpUntil ([&] { return hasFocus (window); });
    }
    return hasFocus (window);
}

void movePointer (juce::Point<int> screenPos)
{
    SetCursorPos (screenPos.x, screenPos.y);
}

void system::leftButton (bool down)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput (1, &input, sizeof (input));
}

void system::clickThenKeys (bool withClick, const juce::String& text)
{
    // One SendInput: Windows puts all of it into the input stream at once, in order, and no
    // other input comes between.
    std::vector<INPUT> inputs;
    const auto add = [&inputs] (INPUT input) { inputs.push_back (input); };
    if (withClick)
        for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP})
        {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = flag;
            add (input);
        }
    const auto key = [&add] (WORD vk, bool down)
    {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = (WORD) MapVirtualKeyW (vk, MAPVK_VK_TO_VSC);
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        add (input);
    };
    for (auto c : text)
    {
        // The key and the Shift state the keyboard layout gives the character.
        const SHORT scan = c == '\n' ? (SHORT) VK_RETURN : VkKeyScanW ((WCHAR) c);
        if (scan == -1)
            continue;
        const auto vk = (WORD) (scan & 0xff);
        const bool shifted = (scan & 0x100) != 0;
        if (shifted)
            key (VK_SHIFT, true);
        key (vk, true);
        key (vk, false);
        if (shifted)
            key (VK_SHIFT, false);
    }
    SendInput ((UINT) inputs.size(), inputs.data(), sizeof (INPUT));
}

void system::wakeEventReader()
{
    // Windows queues window messages where the message loop always sees them.
}

void parkPointer()
{
    movePointer ({GetSystemMetrics (SM_CXSCREEN) - 1, GetSystemMetrics (SM_CYSCREEN) - 1});
}
} // namespace ov::testing
