#include "ov_juce_test_main.h"
#include "ov_test_home.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <ov_platform/UserData.h>
#include <gtest/gtest.h>

// A jassert in a release build must still be seen by the test run.
TEST (TestMain, JuceAssertionsAreCounted)
{
    const int before = ov::testing::juceAssertionCount();
    {
        ov::testing::ExpectJuceAssertions expected;
        jassertfalse;
    }
    EXPECT_EQ (ov::testing::juceAssertionCount(), before + 1);
}
