#pragma once

// The distortion's editor on a fresh processor, with its ticks driven by the test.

#include "TestDistortion.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events, screenshots

#include "editor/DistortionEditor.h"

#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <memory>

namespace ovx::testing
{
using ov::ui::test::utf8;

struct EditorFixture
{
    EditorFixture() { open(); }
    ~EditorFixture() { editor.reset(); }

    void open()
    {
        editor.reset (dynamic_cast<DistortionEditor*> (processor.createEditor()));
        // Ticks come from the test.
        editor->stopTimer();
    }

    /** The processor as a host prepares it. */
    void prepare (double rate, int block = 512)
    {
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** Puts the editor in a real window (there must be a display) and waits until it is shown. */
    bool show() { return ov::testing::showInWindow (*editor, editor->lookAndFeel.colour (0)); }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** A host or preset changing a parameter on the message thread. */
    void set (const char* id, float plain) { setPlain (processor.parameters, id, plain); }
    float get (const char* id) const { return plain (processor.parameters, id); }

    ov::ui::KnobWithValue& knob (const char* id)
    {
        for (size_t i = 0; i < knobSpecs().size(); ++i)
            if (juce::String (knobSpecs()[i].id) == id)
                return *editor->knobs[i];
        return *editor->knobs.front();
    }

    DistortionProcessor processor;
    std::unique_ptr<DistortionEditor> editor;
};
} // namespace ovx::testing
