#pragma once

// The system clipboard. JUCE drives it on each system (the X selection, the Windows clipboard);
// the family reaches it only here.

#include <juce_core/juce_core.h>

namespace ov::platform
{
/** Message thread. Without a display (Linux) it silently does nothing. */
void copyTextToClipboard (const juce::String& text);
juce::String textFromClipboard();
} // namespace ov::platform
