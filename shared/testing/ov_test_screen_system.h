#pragma once

// What each system's screen file gives the shared pieces (ov_test_screen_common.cpp).

namespace ov::testing::system
{
/** Called by the message pump after each round of messages: does what the system's screen
    would have JUCE do between rounds. */
void afterMessages();
} // namespace ov::testing::system
