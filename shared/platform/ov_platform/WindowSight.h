#pragma once

// Whether anyone can see a window: the window system's answer, asked cheaply enough for a
// display's refresh tick. One file per system (WindowSightLinux.cpp, WindowSightWindows.cpp).

#include <functional>
#include <memory>

namespace ov::platform
{
/** Follows one native window (an X window, an HWND). It cannot be seen while it is minimised,
    unmapped (another desktop), or covered whole by other windows; where the system cannot tell
    (no display connection, a compositing desktop that reports no covering), it counts as seen.
    Message thread only. */
class WindowSight
{
public:
    /** onSeenAgain is called on the message thread as soon as the window can be seen again,
        before it is repainted (X11: on the server's visibility event, which comes before the
        exposure; Windows: as its first paint message is taken, or as the system tells of a
        window over it moved, hidden or closed, which the compositor shows without a paint). */
    WindowSight (void* nativeWindow, std::function<void()> onSeenAgain);
    ~WindowSight();

    WindowSight (const WindowSight&) = delete;
    WindowSight& operator= (const WindowSight&) = delete;

    /** Cheap: the system is asked at most ten times a second while the window is seen (a
        window that goes out of sight is found within 0.1 s), less often while it is not (X11:
        twice a second, as its events tell its return; Windows: every 30 ms, and at once on the
        system's news of another window moved, hidden or closed); other calls give the last
        answer. */
    bool canBeSeen();

    struct State; // the system's own, in its file

private:
    std::unique_ptr<State> state;
};
} // namespace ov::platform
