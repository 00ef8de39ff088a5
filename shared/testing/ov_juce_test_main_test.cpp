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

// Nothing a test writes may reach the real home folder.
TEST (TestMain, HomeIsTemporaryAndJuceFollowsIt)
{
#if JUCE_WINDOWS
    // JUCE's Windows home is the shell's profile folder, which no variable moves (under Wine it is
    // the run's own prefix); the per-user folder, where the family writes, is pointed at the
    // temporary home instead.
    EXPECT_EQ (ov::platform::userDataFolder(),
               juce::File (juce::String::fromUTF8 (ov::testing::temporaryUserDataFolder().c_str())));
    EXPECT_TRUE (ov::platform::userDataFolder().getFullPathName().contains ("ov-test-home-"));
#else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home.getFullPathName().toStdString(), ov::testing::temporaryHome());
    EXPECT_TRUE (home.getFileName().startsWith ("ov-test-home-"));
#endif
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}
