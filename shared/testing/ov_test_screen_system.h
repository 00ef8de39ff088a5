#pragma once

// What each system's screen file gives the shared pieces (ov_test_screen_common.cpp).

namespace ov::testing::system
{
/** Presses (true) or releases the left mouse button where the pointer is, through the window
    system. */
void leftButton (bool down);

/** Sends the window system the press and release of the left button where the pointer is (when
    `withClick`), then a key press and release for each character, in one go. */
void clickThenKeys (bool withClick, const juce::String& text);

/** Called when the message loop has nothing to do: lets JUCE see window-system events that
    already reached the process but that its loop would not notice by itself. */
void wakeEventReader();
} // namespace ov::testing::system
