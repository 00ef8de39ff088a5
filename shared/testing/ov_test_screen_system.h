#pragma once

// What each system's screen file gives the shared pieces (ov_test_screen_common.cpp).

namespace ov::testing::system
{
/** Presses (true) or releases the left mouse button where the pointer is, through the window
    system. */
void leftButton (bool down);
} // namespace ov::testing::system
