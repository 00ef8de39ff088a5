// JUCE's Standalone window, as each app of the family opens it, in this process: with no audio
// output open it says so (the Windows build patches JUCE's notice for it), where it used to show
// an empty device box in Settings and nothing else. A screenshot is left in build/screenshots/.

#include <ov_test_processor.h>
#include <ov_test_screen.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
// JUCE's own Standalone wrapper, header only.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

namespace
{
// An effect's buses, as the family's: stereo in and out, so JUCE's wrapper also mutes the input.
struct NoticeTestProcessor : ov::testing::StubProcessor
{
    NoticeTestProcessor()
        : StubProcessor (BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
};

juce::Label* findNotice (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child);
            label != nullptr && label->getName() == "notification")
            return label;
        if (auto* inside = findNotice (*child))
            return inside;
    }
    return nullptr;
}

bool noOutputOpen (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    return device == nullptr || device->getActiveOutputChannels().isZero();
}

const juce::String noOutputText = "No audio output could be opened. Choose one in Settings.";
} // namespace

// The wrapper makes its processor through the plug-in's own entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NoticeTestProcessor();
}

namespace
{
TEST (StandaloneWindow, SaysWhenNoAudioOutputCouldBeOpened)
{
    juce::StandaloneFilterWindow window ("Notice test", juce::Colours::black, nullptr, false);
    auto* content = window.getContentComponent();
    ASSERT_NE (content, nullptr);
    auto* notice = findNotice (*content);
    ASSERT_NE (notice, nullptr);
    auto& devices = window.getDeviceManager();
    if (noOutputOpen (devices))
    {
        EXPECT_TRUE (notice->isVisible());
        EXPECT_EQ (notice->getText(), noOutputText);
        ov::testing::saveScreenshot (
            content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f),
            "standalone-no-audio-output");
    }
    else
    {
        // With an output open only the muted input is told.
        EXPECT_EQ (notice->getText(), "Audio input is muted to avoid feedback loop");
        // An output the system cannot open takes its place: the device goes, and the notice says
        // so.
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = "No such output";
        setup.inputDeviceName = {};
        devices.setAudioDeviceSetup (setup, true);
        devices.dispatchPendingMessages();
        if (!noOutputOpen (devices))
            GTEST_SKIP() << "this system opened an output anyway";
        EXPECT_TRUE (notice->isVisible());
        EXPECT_EQ (notice->getText(), noOutputText);
    }

    // Turning the input on again leaves the notice saying what is still wrong.
    window.getPluginHolder()->getMuteInputValue().setValue (false);
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getText(), noOutputText);
}
} // namespace
