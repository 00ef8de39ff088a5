#pragma once

#include <juce_core/juce_core.h>

namespace ov::help
{

/** Hands an external link to the system's handler. On Linux xdg-open gets the link as its one
    argument, with no shell between, so no character of the link is ever interpreted. */
void openLinkWithSystem (const juce::String& link);

} // namespace ov::help
