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
} // namespace ov::ui
