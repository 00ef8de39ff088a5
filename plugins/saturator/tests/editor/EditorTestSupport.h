#pragma once

// The saturator's editor on a fresh processor, its ticks driven by the test.

#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events, screenshots

#include "editor/PluginEditor.h"

#include <ov_juce_test_main.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// JUCE's own message dispatch step (juce_events), which its modal loops use.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using Editor = OrvaneSaturatorEditor;

using ov::ui::test::utf8;

/** Runs every message posted so far. */
inline void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

struct EditorFixture
{
    EditorFixture()
    {
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        // Ticks come from the test; the first one ran inside the constructor.
        editor->stopTimer();
    }

    ~EditorFixture()
    {
        // As a host's wrapper does before it deletes the editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** As a host prepares: the rate and block size, then prepareToPlay. */
    void prepare (double rate, int block = 512)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** A host or a preset changing a parameter on the message thread. */
    void set (const char* id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float get (const char* id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Queues {input, output} pairs for the editor as the audio thread would. */
    int queue (int count, float inputStart = 0.0f)
    {
        int s1 = 0, n1 = 0, s2 = 0, n2 = 0;
        processor.analysisFifo.prepareToWrite (count, s1, n1, s2, n2);
        int k = 0;
        for (auto [start, size] : {std::pair{s1, n1}, std::pair{s2, n2}})
            for (int i = 0; i < size; ++i, ++k)
                processor.analysisBuffer[(size_t) (start + i)] = {inputStart + (float) k * 1e-5f,
                                                                  -(float) k * 1e-5f};
        processor.analysisFifo.finishedWrite (k);
        return k;
    }

    /** Puts the editor in a real window (there must be a display) and waits until its paint has
        reached the screen. */
    bool show() { return ov::testing::showInWindow (*editor, editor->lookAndFeel.colour (0)); }

    OrvaneSaturatorProcessor processor;
    std::unique_ptr<Editor> editor;
};
