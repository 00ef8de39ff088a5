#pragma once

// The system clipboard (the X selection, the Windows clipboard); the family reaches it only here.
// One file per system (ClipboardLinux.cpp, ClipboardWindows.cpp).

#include <juce_core/juce_core.h>

namespace ov::platform
{
/** Message thread. Without a display (Linux) it silently does nothing. On Windows each waits up
    to a tenth of a second for another program that has the clipboard open. */
void copyTextToClipboard (const juce::String& text);
juce::String textFromClipboard();
} // namespace ov::platform
