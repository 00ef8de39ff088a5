#pragma once

// The system information a plug-in's help panel copies: the host as JUCE detects it and the
// processor's rate and block size at the moment of asking.

#include "HelpPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ov::help
{
SystemInfo systemInfoOf (const juce::AudioProcessor& processor);
} // namespace ov::help
