#include "ov_platform/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::platform
{
// JUCE speaks the X selection.
void copyTextToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String textFromClipboard()
{
    return juce::SystemClipboard::getTextFromClipboard();
}
} // namespace ov::platform
