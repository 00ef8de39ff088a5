#pragma once

// The compressor's editor on a real processor, with its ticks driven by the test.

#include "PresetTestSupport.h" // ScopedEnv
#include "ProcessorTestSupport.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events, screenshots

#include "editor/PluginEditor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetNames.h"

#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace ovc::testing
{
using Editor = OrvaneCompressorEditor;

using ov::ui::test::utf8;

/** Delivers what is waiting in the message queue (a bounded number, so a message that posts
    itself again cannot hold the test). */
inline void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** A click as JUCE delivers it: triggerClick posts it to the message queue. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    deliverMessages();
}

struct EditorFixture
{
    EditorFixture()
        : processor (makeProcessor())
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        editor->stopTimer(); // ticks come from the test
    }

    ~EditorFixture()
    {
        window.reset();
        editor.reset();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** A host or a knob changing one parameter on the message thread. */
    void set (const char* id, float plainValue) { setPlain (*processor, id, plainValue); }

    /** Loads a factory preset the way the preset bar does: inside a settings update, with the
        edited check suspended, then the preset becomes the clean current one. */
    void loadFactory (int index, const std::function<void()>& duringLoad = {})
    {
        editor->presetLoading = true;
        auto update = processor->beginSettingsUpdate();
        ovc::applyFactoryPreset (processor->parameters, ovc::factoryPresets[(size_t) index]);
        if (duringLoad)
            duringLoad();
        processor->publishSettings (update);
        editor->markPresetClean (juce::String (ovc::factoryPresetId (index)));
        editor->presetLoading = false;
        editor->refreshPresetLabel();
    }

    juce::String presetLabel() const { return editor->presetNameButton->getButtonText(); }
    bool processorEdited() const { return processor->getCurrentPreset().second; }

    /** Puts the editor in a real window as a host does (there must be a display) and waits until
        it shows. */
    bool show()
    {
        window = std::make_unique<ov::testing::HostWindow> (*editor);
        return ov::testing::showInWindow (*window, editor->lookAndFeel.colour (0));
    }

    /** The window as the screen shows it, with its title bar. */
    juce::Image grabWindow() const
    {
        return ov::testing::grabWindow (*editor);
    }

    std::unique_ptr<OrvaneCompressorProcessor> processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<ov::testing::HostWindow> window;
};
} // namespace ovc::testing
