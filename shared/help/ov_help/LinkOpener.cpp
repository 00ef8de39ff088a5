#include "LinkOpener.h"

#include <ov_ui/SystemOpen.h>

namespace ov::help
{

void openLinkWithSystem (const juce::String& link)
{
#if JUCE_LINUX || JUCE_BSD
    ov::ui::openWithDesktop (link);
#else
    juce::URL (link).launchInDefaultBrowser();
#endif
}

} // namespace ov::help
