#pragma once

#include <juce_core/juce_core.h>

namespace ov::help
{

/** Hands an external link to the system's handler (ov::platform::openLink: only web and mail
    links, as one argument with no shell between, so no character of the link is interpreted). */
void openLinkWithSystem (const juce::String& link);

} // namespace ov::help
