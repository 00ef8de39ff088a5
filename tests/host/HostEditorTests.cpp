// A host opening and closing the editor of each plug-in that has its own, in a real window
// (under Xvfb and a window manager), as a user does while the plug-in plays.

#include "HostHarness.h"

#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace ov::hosttest
{
namespace
{
// The plug-in's module has its own JUCE, whose assertions go to its own log: stderr. The test
// reads what the process wrote there while the editor lived.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        file = std::tmpfile();
        if (file != nullptr)
            ::dup2 (::fileno (file), 2);
    }

    ~StderrCapture() { finish(); }

    juce::String finish()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
            if (file != nullptr)
            {
                std::rewind (file);
                char buffer[4096];
                size_t n;
                while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
                    text += juce::String::fromUTF8 (buffer, (int) n);
                std::fclose (file);
                file = nullptr;
            }
        }
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
    juce::String text;
};

std::vector<const PluginRow*> editorRows()
{
    std::vector<const PluginRow*> rows;
    for (auto& row : pluginRows())
        if (row.editorSize != juce::Point<int>())
            rows.push_back (&row);
    return rows;
}

class HostEditor : public ::testing::TestWithParam<const PluginRow*>
{
};

// The editor opens at its size while the plug-in plays; closing it and then the plug-in leaves
// no window behind and logs no assertion.
TEST_P (HostEditor, OpensAndClosesInAWindowWhilePlaying)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    const auto& row = *GetParam();
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio = noise (bufferChannels (*instance), 512);
    juce::MidiBuffer midi;

    juce::String log;
    {
        StderrCapture capture;
        // Twice: the second time finds what the first one left behind, if anything.
        for (int round = 0; round < 2; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            EXPECT_TRUE (ov::testing::pumpUntil ([&] { return editor->isShowing(); }));
            for (int i = 0; i < 20; ++i)
            {
                instance->processBlock (audio, midi);
                ov::testing::pumpMessages (15);
            }
            EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), row.editorSize);
            EXPECT_EQ (instance->getActiveEditor(), editor.get());
            if (round == 0)
                ov::testing::saveScreenshot (
                    ov::testing::grabScreen (ov::testing::shownArea (*editor)),
                    "host-editor-" + row.key);
            editor.reset();
            ov::testing::pumpMessages (50);
            EXPECT_EQ (instance->getActiveEditor(), nullptr);
        }
        instance->releaseResources();
        instance.reset();
        ov::testing::pumpMessages (100);
        log = capture.finish();
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    std::cerr << log;
    EXPECT_FALSE (log.contains ("JUCE Assertion failure")) << log;
    EXPECT_FALSE (log.contains ("Leaked objects detected")) << log;
}

std::string rowKey (const ::testing::TestParamInfo<const PluginRow*>& param)
{
    return param.param->key.toStdString();
}

INSTANTIATE_TEST_SUITE_P (Family, HostEditor, ::testing::ValuesIn (editorRows()), rowKey);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostEditor);
} // namespace
} // namespace ov::hosttest
