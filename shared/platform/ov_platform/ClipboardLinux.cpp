#include "ov_platform/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::platform
{
// JUCE already speaks each system's clipboard (the X selection, the Windows clipboard).
void copyTextToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String textFromClipboard()
{
    return juce::SystemClipboard::getTextFromClipboard();
}
} // namespace ov::platform
