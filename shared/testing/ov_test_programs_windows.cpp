// Windows: other programs' windows (the Standalone apps a test starts), found and read through
// the Windows API. A window handle fits NativeWindow: Windows keeps window handles within 32 bits
// so that 32- and 64-bit programs can share them.

#include "ov_test_screen.h"

#include <windows.h>

#include <string>

namespace ov::testing
{
namespace
{
HWND handleOf (NativeWindow window)
{
    return (HWND) (ULONG_PTR) window;
}

struct WindowSearch
{
    DWORD processId = 0;
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK visitTopLevelWindow (HWND hwnd, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*> (context);
    DWORD processId = 0;
    GetWindowThreadProcessId (hwnd, &processId);
    if (processId != search.processId || !IsWindowVisible (hwnd) || IsIconic (hwnd) ||
        GetWindow (hwnd, GW_OWNER) != nullptr)
        return TRUE;
    // Another process's window: its text is read as stored, without a message to a program
    // that may hang.
    wchar_t text[256] = {};
    const int length = GetWindowTextW (hwnd, text, (int) std::size (text));
    if (search.title.compare (0, std::wstring::npos, text, (size_t) length) != 0)
        return TRUE;
    search.found = hwnd;
    return FALSE;
}

// What the window's frame adds to its client area, in width and height.
juce::Point<int> frameExtra (HWND hwnd)
{
    RECT window{}, client{};
    if (!GetWindowRect (hwnd, &window) || !GetClientRect (hwnd, &client))
        return {};
    return {(int) (window.right - window.left) - (int) client.right,
            (int) (window.bottom - window.top) - (int) client.bottom};
}
} // namespace

NativeWindow findProgramWindow (int processId, const juce::String& title)
{
    WindowSearch search;
    search.processId = (DWORD) processId;
    search.title = title.toWideCharPointer();
    EnumWindows (visitTopLevelWindow, reinterpret_cast<LPARAM> (&search));
    return (NativeWindow) (ULONG_PTR) search.found;
}

juce::Rectangle<int> programWindowArea (NativeWindow window)
{
    const auto hwnd = handleOf (window);
    RECT client{};
    POINT origin{};
    if (window == 0 || !IsWindow (hwnd) || !GetClientRect (hwnd, &client) ||
        !ClientToScreen (hwnd, &origin))
        return {};
    return {(int) origin.x, (int) origin.y, (int) client.right, (int) client.bottom};
}

std::pair<juce::Point<int>, juce::Point<int>> sizeLimits (NativeWindow window)
{
    const auto hwnd = handleOf (window);
    const auto area = programWindowArea (window);
    if (area.isEmpty())
        return {};
    // Without a sizing border no drag on its edge resizes a window: it allows its own size only.
    if ((GetWindowLongW (hwnd, GWL_STYLE) & WS_THICKFRAME) == 0)
    {
        const juce::Point<int> size (area.getWidth(), area.getHeight());
        return {size, size};
    }
    // Otherwise the window says what it allows when asked (zero where it sets nothing); the
    // system marshals the answer between processes.
    MINMAXINFO info{};
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW (hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM> (&info),
                             SMTO_ABORTIFHUNG, 5000, &result) == 0)
        return {};
    const auto extra = frameExtra (hwnd);
    std::pair<juce::Point<int>, juce::Point<int>> limits;
    if (info.ptMinTrackSize.x > 0 && info.ptMinTrackSize.y > 0)
        limits.first =
            juce::Point<int> ((int) info.ptMinTrackSize.x, (int) info.ptMinTrackSize.y) - extra;
    if (info.ptMaxTrackSize.x > 0 && info.ptMaxTrackSize.y > 0)
        limits.second =
            juce::Point<int> ((int) info.ptMaxTrackSize.x, (int) info.ptMaxTrackSize.y) - extra;
    return limits;
}

bool requestSize (NativeWindow window, juce::Point<int> size)
{
    const auto hwnd = handleOf (window);
    const auto before = programWindowArea (window);
    if (before.isEmpty())
        return false;
    // Each call returns once the window's own thread has handled it. With no window manager to
    // refuse a size (a window without a sizing border has no hints Windows enforces), the
    // program answers by keeping it or by putting its own size back.
    const auto extra = frameExtra (hwnd);
    SetWindowPos (hwnd, nullptr, 0, 0, size.x + extra.x, size.y + extra.y,
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    const auto answered = [&]
    {
        const auto now = programWindowArea (window);
        return now.getWidth() != size.x || now.getHeight() != size.y;
    };
    // The program puts its size back on a later turn of its own loop, where it last stood with
    // that size: the move waits for that answer, or a loaded machine has the answer undo it. A
    // size kept keeps this waiting to the bound; only a window that takes it (a fault for the
    // tests that ask) pays that.
    pumpUntil (answered);
    // Near the screen's top-left corner, where all of it shows.
    const int to = before.getX() == 40 ? 60 : 40;
    SetWindowPos (hwnd, nullptr, to, to, 0, 0,
                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    const auto moved = [&]
    { return programWindowArea (window).getPosition() != before.getPosition(); };
    pumpUntil (moved);
    return moved();
}
} // namespace ov::testing
