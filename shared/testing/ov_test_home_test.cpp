#include "ov_test_home.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

// Nothing a test writes may reach the real home folder.
TEST (TestMain, HomeIsTemporaryAndJuceFollowsIt)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home.getFullPathName().toStdString(), ov::testing::temporaryHome());
    EXPECT_TRUE (home.getFileName().startsWith ("ov-test-home-"));
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}
