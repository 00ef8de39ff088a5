// A host opening and closing the editor of every bundle that has its own, in a real window.

#include "HostHarness.h"

#include <ov_juce_test_main.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

namespace ov::hosttest
{
namespace
{
std::vector<const PluginRow*> rowsWithEditors()
{
    std::vector<const PluginRow*> rows;
    for (auto& row : pluginRows())
        if (row.editorSize != juce::Point<int>())
            rows.push_back (&row);
    return rows;
}

std::string rowName (const ::testing::TestParamInfo<const PluginRow*>& info)
{
    return info.param->key.toStdString();
}

class HostEditor : public ::testing::TestWithParam<const PluginRow*>
{
};

// The editor opens at its size while the plug-in plays, and closing it and then the plug-in
// leaves no window behind and logs no assertion.
TEST_P (HostEditor, OpensAndClosesInAWindow)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "no display";
    auto& row = *GetParam();
    const int assertionsBefore = ov::testing::juceAssertionCount();
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();

    juce::String error;
    auto instance = createInstance (row.bundle, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        auto audio = noise (bufferChannels (*instance), 48000);
        for (int i = 0; i < 10; ++i)
        {
            processInBlocks (*instance, audio, 512); // the editor's meters have something to show
            pumpMessages (50);
        }
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), row.editorSize);
        EXPECT_EQ (instance->getActiveEditor(), editor.get());
    }
    pumpMessages (100);
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
    instance->releaseResources();
    instance.reset();
    pumpMessages (100);

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ (ov::testing::juceAssertionCount(), assertionsBefore);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostEditor);
INSTANTIATE_TEST_SUITE_P (Family, HostEditor, ::testing::ValuesIn (rowsWithEditors()), rowName);
} // namespace
} // namespace ov::hosttest
