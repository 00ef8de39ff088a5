#pragma once

#include <juce_core/juce_core.h>

namespace ov::ui
{
/** Hands a folder path or a link to the desktop's opener (xdg-open on Linux) as one argument,
    never through a shell. Message thread only. Returns false when the opener did not start. */
bool openWithDesktop (const juce::String& target);
} // namespace ov::ui
