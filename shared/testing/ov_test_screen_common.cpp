#include "ov_test_screen.h"

// JUCE's own message pump (Linux and Windows alike); runDispatchLoopUntil needs modal loops,
// which this build leaves off.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace ov::testing
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

bool pumpUntil (const std::function<bool()>& done, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        pumpMessages (20);
    }
    return true;
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (OV_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && image.isValid())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace ov::testing
