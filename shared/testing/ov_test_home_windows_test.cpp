// Windows twin of ov_test_home_test.cpp. JUCE's home folder comes from the shell's known folders
// there, which no variable moves; what a test writes goes to the per-user folder, pointed at the
// temporary home by the JUCE test main.

#include "ov_test_home.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <ov_platform/UserData.h>
#include <gtest/gtest.h>

#include <cstdlib>

// Nothing a test writes may reach the real home folder.
TEST (TestMain, HomeIsTemporaryWithItsOwnUserData)
{
    const auto home = juce::File (juce::String::fromUTF8 (ov::testing::temporaryHome().c_str()));
    EXPECT_TRUE (home.isDirectory());
    EXPECT_TRUE (home.getFileName().startsWith ("ov-test-home-"));

    const auto userData = juce::File (
        juce::String::fromUTF8 (ov::testing::temporaryUserDataFolder().c_str()));
    EXPECT_TRUE (userData.isDirectory());
    EXPECT_TRUE (userData.isAChildOf (home));
    const char* appData = std::getenv ("APPDATA");
    ASSERT_NE (appData, nullptr);
    EXPECT_EQ (juce::File (juce::String::fromUTF8 (appData)), userData);
    EXPECT_EQ (ov::platform::userDataFolder(), userData);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}
