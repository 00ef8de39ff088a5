#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::ui
{
/** Switches the component's window to JUCE's software renderer, so every host draws the editor
    the same way. Does nothing before the component has a window; call it from
    visibilityChanged and parentHierarchyChanged. Message thread only. */
void useSoftwareRenderer (juce::Component& component);
} // namespace ov::ui
