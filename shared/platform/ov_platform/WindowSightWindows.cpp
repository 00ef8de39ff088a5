#include "ov_platform/WindowSight.h"

#include <dwmapi.h>
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ov::platform
{
// Windows says nothing when a window is covered, so the windows above it are looked at: the
// window cannot be seen when what shows of it on the screens is covered whole by visible windows
// above its top-level window (see-through ones, layered or transparent to the mouse, do not
// cover). Asked a few times a second while it shows, at a display's tick while it does not, and
// when the window is about to paint, move or size (its frame first) while it counted as unseen: a
// window restored is sized and painted before it shows, so its displays are refreshed just before
// (hooks on the thread's messages). Uncovered, or back from another desktop, a window is not asked
// to paint (the compositor keeps its pixels): while one of ours is out of sight, the system's
// window events (another window moved, sized, hidden, closed, minimised, brought forward; a window
// cloaked or uncloaked) make it ask again at once.
struct WindowSight::State
{
    HWND window = nullptr;
    std::function<void()> onSeenAgain;
    bool seen = true, asked = false;
    DWORD askedAt = 0;
};

namespace
{
// Milliseconds between two questions while the window shows, and while it does not.
constexpr DWORD askEveryWhileSeen = 100, askEveryWhileHidden = 30;

bool cloaked (HWND w)
{
    // On another virtual desktop, or hidden by the shell while it still counts as visible.
    DWORD value = 0;
    return DwmGetWindowAttribute (w, DWMWA_CLOAKED, &value, sizeof (value)) == S_OK && value != 0;
}

RECT visibleBounds (HWND w)
{
    // Without the invisible resize borders that windows have since Windows 10.
    RECT r{};
    if (DwmGetWindowAttribute (w, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof (r)) != S_OK)
        GetWindowRect (w, &r);
    return r;
}

bool askSeen (HWND window);

/** The sights of this thread (the message thread) and the hook that sees their paint messages
    before they are handled. */
struct PaintWatch
{
    static PaintWatch& get()
    {
        static PaintWatch watch;
        return watch;
    }

    void add (WindowSight::State& s)
    {
        sights.push_back (&s);
        if (hook == nullptr)
        {
            // Posted paint messages, and those sent (UpdateWindow, RedrawWindow's update now) with
            // the moves and sizes that come before a window shows again.
            hook = SetWindowsHookExW (WH_GETMESSAGE, &PaintWatch::onMessage, nullptr,
                                      GetCurrentThreadId());
            sentHook = SetWindowsHookExW (WH_CALLWNDPROC, &PaintWatch::onSent, nullptr,
                                          GetCurrentThreadId());
        }
    }

    void remove (WindowSight::State& s)
    {
        sights.erase (std::remove (sights.begin(), sights.end(), &s), sights.end());
        followUnseen();
        if (sights.empty() && hook != nullptr)
        {
            UnhookWindowsHookEx (hook);
            if (sentHook != nullptr)
                UnhookWindowsHookEx (sentHook);
            hook = sentHook = nullptr;
        }
    }

    static LRESULT CALLBACK onMessage (int code, WPARAM removing, LPARAM message)
    {
        const auto* m = reinterpret_cast<const MSG*> (message);
        if (code == HC_ACTION && removing == PM_REMOVE && m->message == WM_PAINT)
            get().aboutToPaint (m->hwnd);
        return CallNextHookEx (nullptr, code, removing, message);
    }

    static LRESULT CALLBACK onSent (int code, WPARAM fromThread, LPARAM message)
    {
        const auto* m = reinterpret_cast<const CWPSTRUCT*> (message);
        // A window restored has its frame painted (JUCE paints the whole window then), is moved
        // and sized before WM_PAINT, and a renderer that paints at the screen's refresh (JUCE's
        // Direct2D one) may paint it without waiting for WM_PAINT.
        if (code == HC_ACTION &&
            (m->message == WM_PAINT || m->message == WM_NCPAINT || m->message == WM_ERASEBKGND ||
             m->message == WM_WINDOWPOSCHANGED || m->message == WM_SIZE))
            get().aboutToPaint (m->hwnd);
        return CallNextHookEx (nullptr, code, fromThread, message);
    }

    void aboutToPaint (HWND painted)
    {
        askUnseenAgain ([painted] (HWND w)
                        { return w == painted || IsChild (painted, w) || IsChild (w, painted); });
    }

    /** Listens to the system's window events while any of ours is out of sight, and only then:
        the events of every window on the desktop come to this thread. */
    void followUnseen()
    {
        const bool anyUnseen = std::any_of (sights.begin(), sights.end(),
                                            [] (const WindowSight::State* s) { return !s->seen; });
        if (anyUnseen == !events.empty())
            return;
        if (!anyUnseen)
        {
            for (auto e : events)
                UnhookWinEvent (e);
            events.clear();
            return;
        }
        static constexpr std::pair<DWORD, DWORD> ranges[] = {
            {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
            {EVENT_SYSTEM_MOVESIZEEND, EVENT_SYSTEM_MINIMIZEEND},
            {EVENT_OBJECT_DESTROY, EVENT_OBJECT_REORDER}, // destroy, show, hide, reorder
            {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE},
            {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},
        };
        for (const auto& [first, last] : ranges)
            if (auto e = SetWinEventHook (first, last, nullptr, &PaintWatch::onWindowEvent, 0, 0,
                                          WINEVENT_OUTOFCONTEXT))
                events.push_back (e);
    }

    static void CALLBACK onWindowEvent (HWINEVENTHOOK, DWORD, HWND w, LONG object, LONG child,
                                        DWORD, DWORD)
    {
        if (w != nullptr && object == OBJID_WINDOW && child == CHILDID_SELF)
            get().askUnseenAgain ([] (HWND) { return true; });
    }

    /** Asks again for each of ours out of sight that `concerned` picks, and tells those that can
        be seen now. */
    template <typename Concerned>
    void askUnseenAgain (Concerned&& concerned)
    {
        if (inCall)
            return;
        for (auto* s : std::vector<WindowSight::State*> (sights))
        {
            if (s->seen || !concerned (s->window) ||
                std::find (sights.begin(), sights.end(), s) == sights.end())
                continue;
            s->seen = askSeen (s->window);
            s->askedAt = GetTickCount();
            if (s->seen && s->onSeenAgain)
            {
                inCall = true;
                s->onSeenAgain();
                inCall = false;
            }
        }
        followUnseen();
    }

    std::vector<WindowSight::State*> sights;
    HHOOK hook = nullptr, sentHook = nullptr;
    std::vector<HWINEVENTHOOK> events;
    bool inCall = false;
};

bool askSeen (HWND window)
{
    if (!IsWindow (window))
        return true;
    const HWND top = GetAncestor (window, GA_ROOT);
    if (!IsWindowVisible (window) || IsIconic (top) || cloaked (top))
        return false;

    RECT client{};
    GetClientRect (window, &client);
    MapWindowPoints (window, nullptr, reinterpret_cast<POINT*> (&client), 2);
    const RECT screens{GetSystemMetrics (SM_XVIRTUALSCREEN), GetSystemMetrics (SM_YVIRTUALSCREEN),
                       GetSystemMetrics (SM_XVIRTUALSCREEN) + GetSystemMetrics (SM_CXVIRTUALSCREEN),
                       GetSystemMetrics (SM_YVIRTUALSCREEN) +
                           GetSystemMetrics (SM_CYVIRTUALSCREEN)};
    RECT shown{};
    if (!IntersectRect (&shown, &client, &screens))
        return false;

    HRGN left = CreateRectRgnIndirect (&shown);
    int kind = SIMPLEREGION;
    for (HWND above = GetWindow (top, GW_HWNDPREV); above != nullptr && kind != NULLREGION;
         above = GetWindow (above, GW_HWNDPREV))
    {
        const auto extended = GetWindowLongPtrW (above, GWL_EXSTYLE);
        if (!IsWindowVisible (above) || IsIconic (above) || cloaked (above) ||
            (extended & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) != 0)
            continue;
        const RECT bounds = visibleBounds (above);
        HRGN cover = CreateRectRgnIndirect (&bounds);
        kind = CombineRgn (left, left, cover, RGN_DIFF);
        DeleteObject (cover);
    }
    DeleteObject (left);
    return kind != NULLREGION;
}
} // namespace

WindowSight::WindowSight (void* nativeWindow, std::function<void()> onSeenAgain)
    : state (std::make_unique<State>())
{
    state->window = static_cast<HWND> (nativeWindow);
    state->onSeenAgain = std::move (onSeenAgain);
    if (state->window != nullptr)
        PaintWatch::get().add (*state);
}

WindowSight::~WindowSight()
{
    if (state->window != nullptr)
        PaintWatch::get().remove (*state);
}

bool WindowSight::canBeSeen()
{
    if (state->window == nullptr)
        return true;
    const DWORD now = GetTickCount();
    if (!state->asked ||
        now - state->askedAt >= (state->seen ? askEveryWhileSeen : askEveryWhileHidden))
    {
        state->seen = askSeen (state->window);
        state->askedAt = now;
        state->asked = true;
    }
    return state->seen;
}
} // namespace ov::platform
