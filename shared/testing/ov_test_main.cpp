/*
 * Moves the process into a temporary home, then runs its GoogleTests.
 */
#include "ov_test_home.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ov::testing::enterTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
