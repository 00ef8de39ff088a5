#pragma once

// The drum gate's editor on a test gate, with its ticks driven by the test.

#include "GateTestSupport.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events, screenshots

#include "editor/PluginEditor.h"

#include <ov_juce_test_main.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <memory>

using Editor = OrvaneDrumGateAudioProcessorEditor;

using ov::ui::test::utf8;

struct EditorFixture
{
    EditorFixture()
    {
        editor.reset (dynamic_cast<Editor*> (gate.createEditor()));
        // Ticks come from the test; the first one ran inside the constructor.
        editor->stopTimer();
    }

    ~EditorFixture() { editor.reset(); }

    /** Puts the editor in a real window (there must be a display) and waits until it is on the
        screen. */
    bool show() { return ov::testing::showInWindow (*editor, editor->lookAndFeel.colour (0)); }

    /** The window as the screen shows it, with its title bar and another area (an open menu). */
    juce::Image grabWindow (juce::Rectangle<int> alsoShow = {}) const
    {
        return ov::testing::grabWindow (*editor, alsoShow);
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** A host or preset changing a parameter on the message thread. */
    void set (const char* id, float plain) { gate.set (id, plain); }

    TestGate gate;
    std::unique_ptr<Editor> editor;
};
