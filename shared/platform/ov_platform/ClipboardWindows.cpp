#include "ov_platform/Clipboard.h"

#include <windows.h>

namespace ov::platform
{
namespace
{
/** Opens the clipboard, waiting a little while another program has it open: clipboard viewers and
    managers (Wine's own among them) open it right after every change, so a copy followed at once
    by a read would often find it taken. At most about a tenth of a second. */
bool openClipboard()
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (OpenClipboard (nullptr) != 0)
            return true;
        Sleep (5);
    }
    return false;
}
} // namespace

void copyTextToClipboard (const juce::String& text)
{
    if (!openClipboard())
        return;
    if (EmptyClipboard() != 0)
    {
        const auto bytes = juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) +
                           sizeof (WCHAR);
        if (auto memory = GlobalAlloc (GMEM_MOVEABLE | GMEM_ZEROINIT, bytes))
        {
            if (auto* data = static_cast<WCHAR*> (GlobalLock (memory)))
            {
                text.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (data),
                                  bytes);
                GlobalUnlock (memory);
                if (SetClipboardData (CF_UNICODETEXT, memory) == nullptr)
                    GlobalFree (memory); // the clipboard did not take it
            }
            else
            {
                GlobalFree (memory);
            }
        }
    }
    CloseClipboard();
}

juce::String textFromClipboard()
{
    juce::String result;
    if (!openClipboard())
        return result;
    if (auto memory = GetClipboardData (CF_UNICODETEXT))
    {
        if (const auto* data = static_cast<const WCHAR*> (GlobalLock (memory)))
        {
            // Up to the terminator, within what the block holds.
            const auto most = GlobalSize (memory) / sizeof (WCHAR);
            size_t n = 0;
            while (n < most && data[n] != 0)
                ++n;
            result = juce::String (juce::CharPointer_UTF16 (
                                       reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (data)),
                                   n);
            GlobalUnlock (memory);
        }
    }
    CloseClipboard();
    return result;
}
} // namespace ov::platform
