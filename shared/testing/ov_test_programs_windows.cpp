// Windows: other programs' windows (the Standalone apps a test starts), found and read through
// the Windows API. Not yet able to: each reports nothing, so the tests that need it skip.

#include "ov_test_screen.h"

#include <windows.h>

namespace ov::testing
{
NativeWindow findProgramWindow (int, const juce::String&) { return 0; }

juce::Rectangle<int> programWindowArea (NativeWindow) { return {}; }

std::pair<juce::Point<int>, juce::Point<int>> sizeLimits (NativeWindow) { return {}; }

bool requestSize (NativeWindow, juce::Point<int>) { return false; }
} // namespace ov::testing
