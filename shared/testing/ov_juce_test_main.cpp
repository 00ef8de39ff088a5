#include "ov_juce_test_main.h"
#include "ov_test_home.h"

#include <juce_events/juce_events.h>
#include <ov_platform/UserData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace ov::testing
{
namespace
{
std::atomic<int> assertionCount { 0 };
std::atomic<int> expectDepth { 0 };

// JUCE_LOG_ASSERTIONS routes every jassert to the current Logger, on whatever thread it fires.
class AssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
        {
            assertionCount.fetch_add (1);
            if (expectDepth.load() == 0)
                ADD_FAILURE() << message;
        }
    }
};
} // namespace

int juceAssertionCount() { return assertionCount.load(); }

ExpectJuceAssertions::ExpectJuceAssertions() { expectDepth.fetch_add (1); }
ExpectJuceAssertions::~ExpectJuceAssertions() { expectDepth.fetch_sub (1); }
} // namespace ov::testing

int main (int argc, char** argv)
{
    ov::testing::enterTemporaryHome();
#if JUCE_WINDOWS
    // The per-user folder is pointed at the temporary home's here, the one place for it: on
    // Windows it follows the shell's known folders, not the variables the home sets. (On Linux
    // HOME decides it, and tests take it away through HOME.)
    ov::platform::overrideUserDataFolderForTests (
        juce::File (juce::String::fromUTF8 (ov::testing::temporaryUserDataFolder().c_str())));
#endif
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        // Makes this thread the message thread for the whole run.
        juce::ScopedJuceInitialiser_GUI juce;
        ov::testing::AssertionLogger logger;
        juce::Logger::setCurrentLogger (&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger (nullptr);
    }
    return result;
}
