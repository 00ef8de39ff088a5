// The editor's tick on the message thread while the audio thread plays: the analyser ring, the
// peak, the band mask and the read-outs meet without a lock. Run under ThreadSanitizer.

#include "EditorFixture.h"

#include <atomic>
#include <thread>

using namespace oveq::test;

TEST (EqEditorThreads, TickWhileTheAudioThreadWrites)
{
    EditorFixture f;
    f.addBell (1, 1000.0f, 6.0f);
    f.setPlain ("b1Dyn", 1.0f);
    f.setPlain ("kpEnabled", 1.0f);
    f.processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;
            float phase = 0.0f;
            while (!stop.load())
            {
                for (int i = 0; i < 256; ++i, phase += 0.13f)
                    for (int ch = 0; ch < 4; ++ch)
                        buffer.setSample (ch, i, 1.2f * std::sin (phase));
                f.processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    // Enough ticks to meet the writer many times, bounded by a count, not by time. CLIP is seen
    // lit at some tick: under load the last 1.5 s worth of ticks may pass without a block.
    int ticks = 0;
    bool clipSeen = false;
    while (ticks < 200 || blocks.load() < 200)
    {
        f.tick();
        clipSeen = clipSeen || f.editor->isClipLit();
        ++ticks;
        if (ticks > 100000)
            break;
    }
    stop.store (true);
    audio.join();
    f.processor.releaseResources();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_TRUE (clipSeen);
    EXPECT_FALSE (f.editor->graph->spectrumDb.empty());
}
