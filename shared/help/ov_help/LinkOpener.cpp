/*
 * Passes a link unchanged to the platform layer's opener.
 */
#include "LinkOpener.h"

#include <ov_platform/Open.h>

namespace ov::help
{

void openLinkWithSystem (const juce::String& link)
{
    ov::platform::openLink (link);
}

} // namespace ov::help
