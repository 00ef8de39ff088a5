#pragma once

// Handing a folder to the file manager and a link to the browser or mail program.

#include <juce_core/juce_core.h>

namespace ov::platform
{
/** Shows the folder in the file manager. False, with nothing started, when it is not a folder or
    the opener did not start. The path reaches the system's opener as one argument (xdg-open on
    Linux, ShellExecute on Windows), never through a shell. Message thread. */
bool openFolder (const juce::File& folder);

/** Opens an http, https or mailto link in the user's browser or mail program. Any other link is
    refused (false), so no path, program or other scheme is ever started from a link. Message
    thread. */
bool openLink (const juce::String& link);

/** The links openLink hands on: "https://", "http://" or "mailto:" with something after it, and
    no space, tab, double quote or angle bracket that could end the link inside a command line. */
bool isOpenableLink (const juce::String& link);
} // namespace ov::platform
