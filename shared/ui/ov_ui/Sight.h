#pragma once

// Whether a display's refresh has anyone to show it to. Every editor's refresh ticks ask it first
// and do nothing while it says no, so a minimised, covered or hidden editor paints nothing.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::ui
{
/** False when the component is on a window and it or a parent is hidden or the window cannot
    be seen: minimised, on another desktop, covered whole by other windows (as the window system
    tells, ov::platform::WindowSight). True off any window, where nothing is painted anyway: an
    editor's first tick in its constructor still fills its displays. A component told no has its
    timer's callback run as soon as its window can be seen again, before the window is
    repainted, so the first picture shown is current. Message thread only. */
bool canBeSeen (juce::Component&);

/** How often a display's refresh timer ticks while canBeSeenOrSlow finds its window out of sight
    (the window system's own news of its return refreshes it at once). */
constexpr int unseenRefreshIntervalMs = 250;

/** canBeSeen for a display's own refresh timer, asked at the top of its tick: while the window
    cannot be seen, the timer ticks every unseenIntervalMs instead of at its own rate, and
    as soon as the window can be seen again it is back at its own rate and its callback runs,
    before the window is repainted. A component or parent hidden leaves the rate alone (nothing
    tells when it shows again). The timer must live as long as the component; a timer whose own
    interval is already as long keeps it. */
bool canBeSeenOrSlow (juce::Component&, juce::Timer&,
                      int unseenIntervalMs = unseenRefreshIntervalMs);
} // namespace ov::ui
