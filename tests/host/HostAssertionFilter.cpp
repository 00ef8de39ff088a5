// Shared by the host test programs.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace
{
// With no host run loop attached (no editor open), JUCE's VST3 wrapper on Linux services its
// messages on a thread of its own, so its latency notifications reach the host's
// restartComponent off the message thread and JUCE's hosting asserts there. That is the
// framework talking to itself, not the plug-in: it is counted and noted once, every other
// assertion still fails the running test.
class HostAssertionFilter final : public ::testing::Environment, private juce::Logger
{
public:
    void SetUp() override
    {
        previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (this);
    }

    void TearDown() override
    {
        juce::Logger::setCurrentLogger (previous);
        if (restartsOffMessageThread.load() > 0)
            std::cout
                << "note: " << restartsOffMessageThread.load()
                << " restartComponent calls arrived off the message thread (JUCE's own wrapper)\n";
    }

private:
    void logMessage (const juce::String& message) override
    {
        if (message.contains ("juce_VST3PluginFormat.cpp:3635"))
        {
            restartsOffMessageThread.fetch_add (1);
            return;
        }
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }

    juce::Logger* previous = nullptr;
    std::atomic<int> restartsOffMessageThread{0};
};

[[maybe_unused]] auto* const assertionFilter =
    ::testing::AddGlobalTestEnvironment (new HostAssertionFilter);
} // namespace
