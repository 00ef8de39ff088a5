#pragma once

// The transient shaper's editor on a fresh processor, its ticks driven by the test, and drum hits
// played through the processor as a host would.

#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events, screenshots
#include "TransientTestProcessor.h"
#include "TransientTestSignals.h"

#include "editor/TransientEditor.h"

#include <ov_juce_test_main.h>
#include <ov_test_screen.h>

#include <gtest/gtest.h>

#include <memory>

namespace ovt::testing
{
/** A host's transport: -1 reports no position, 0 stopped, 1 playing (time moving on); 2 is
    JUCE's Standalone player, a sample clock moving on with no transport. */
struct FakeTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (state < 0)
            return {};
        PositionInfo info;
        info.setTimeInSamples (time);
        if (state == 2)
            return info;
        info.setIsPlaying (state == 1);
        info.setBpm (120.0);
        return info;
    }

    int state = -1;
    juce::int64 time = 0;
};

struct EditorFixture
{
    EditorFixture()
    {
        processor->setPlayHead (&transport);
        open();
    }

    ~EditorFixture()
    {
        close();
        processor->setPlayHead (nullptr);
    }

    void open()
    {
        editor.reset (dynamic_cast<TransientEditor*> (processor->createEditorIfNeeded()));
        // Ticks come from the test.
        editor->stopTimer();
        editor->graph.stopTimer();
    }

    void close()
    {
        window.reset();
        if (editor == nullptr)
            return;
        // As a host's wrapper does before it deletes the editor.
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    /** The next `seconds` of a drum take through the processor in blocks of 512 (the right
        channel a little quieter). */
    void play (double seconds)
    {
        // Every fixture plays the same take, made once: each hit rings to the take's end, so
        // making it costs more than playing it.
        static const std::vector<float> take = drumTake (48000.0, 48000 * 20);
        juce::MidiBuffer midi;
        const int samples = (int) (seconds * 48000.0);
        for (int done = 0; done < samples; done += 512)
        {
            const int n = std::min (512, samples - done);
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i)
            {
                const float x = take[(played + (std::size_t) i) % take.size()];
                block.setSample (0, i, x);
                block.setSample (1, i, 0.7f * x);
            }
            processor->processBlock (block, midi);
            played += (std::size_t) n;
            if (transport.state == 1 || transport.state == 2)
                transport.time += n;
        }
    }

    /** What the host's transport reports from the next block on: -1 no position, 0 stopped,
        1 playing, 2 a clock and no transport (the Standalone). */
    void setTransport (int state) { transport.state = state; }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    void set (const char* id, float plain) { setPlain (*processor, id, plain); }

    /** Puts the editor in a real window with a title bar as a host does (there must be a
        display) and waits until it shows. */
    bool show()
    {
        window = std::make_unique<ov::testing::HostWindow> (*editor);
        return ov::testing::showInWindow (*window, editor->lookAndFeel.colour (0));
    }

    FakeTransport transport;
    std::unique_ptr<TransientProcessor> processor = makeProcessor();
    std::unique_ptr<TransientEditor> editor;
    std::unique_ptr<ov::testing::HostWindow> window;
    std::size_t played = 0;
};
} // namespace ovt::testing
