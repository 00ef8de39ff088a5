// What the 30 Hz tick marks dirty, seen through a window stand-in: nothing when nothing changed,
// the graph when what it draws changed, the band card when its title row changed.

#include "EditorFixture.h"

#include <ov_test_pictures.h>
#include <ov_test_repaints.h>

using namespace oveq::test;

TEST (EqEditorRefresh, StillTicksMarkNothingAndChangesMarkWhatShowsThem)
{
    EditorFixture f;
    f.addBell (2, 1000.0f, 6.0f);
    f.addBell (5, 6000.0f, -3.0f);
    ov::testing::PeerHost host (*f.editor);
    const auto graph = f.editor->graph->getBounds();

    f.tick (2);
    host.takeDirty();
    f.tick (3);
    EXPECT_TRUE (host.takeDirty().isEmpty()) << "a tick with nothing new";

    f.setPlain ("b2Gain", 3.0f); // automation: the graph shows it on the next tick
    f.tick();
    const auto dirty = host.takeDirty();
    EXPECT_TRUE (dirty.containsRectangle (graph));
    EXPECT_TRUE (graph.contains (dirty.getBounds()));

    // The band card repaints when its title row (band and position) changes, not every tick.
    f.editor->editBand (5);
    f.tick();
    host.takeDirty();
    f.tick (2);
    EXPECT_TRUE (host.takeDirty().isEmpty()) << "the open band card, nothing new";
    f.editor->deleteBand (2); // band 5 is now 1 of 1
    host.takeDirty();
    f.tick();
    EXPECT_TRUE (host.takeDirty().containsRectangle (f.editor->bandPopup->getBounds()));
}

namespace
{
// Painted a tick at a time into one window image, only where each tick marked dirty (the graph
// composing its picture from its looks where the spectrum moved), the editor looks as painted
// whole: a spectrum moving under a music-like signal, a selection changed between two ticks and
// a tick after a pause; in both window formats, and bypassed (the spectrum dimmed).
void expectPaintedWhereMarkedAsWhole (juce::Image::PixelFormat format, bool bypassed)
{
    OrvaneEQAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto editor = std::make_unique<OrvaneEQAudioProcessorEditor> (processor);
    editor->stopTimer();
    auto set = [&processor] (const juce::String& id, float v)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    for (auto [id, v] : {std::pair{"b1Type", 0.0f}, {"b1Freq", 120.0f}, {"b1Gain", 4.0f},
                         {"b1On", 1.0f}, {"b3Type", 0.0f}, {"b3Freq", 2500.0f},
                         {"b3Gain", -5.0f}, {"b3Q", 2.5f}, {"b3On", 1.0f}})
        set (id, v);
    set ("eqBypass", bypassed ? 1.0f : 0.0f);

    ov::testing::PeerHost host (*editor);
    juce::Image window (format, editor->getWidth(), editor->getHeight(), true,
                        juce::SoftwareImageType());
    auto paint = [&] (const juce::RectangleList<int>& region)
    {
        if (region.isEmpty())
            return;
        juce::LowLevelGraphicsSoftwareRenderer context (window, {}, region);
        host.recorder().handlePaint (context);
    };
    paint (juce::RectangleList<int> (editor->getLocalBounds()));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    juce::uint32 noise = 12345u;
    int compared = 0, worst = 0, spectrumOnly = 0;
    for (int t = 0; t < 90; ++t)
    {
        for (int b = 0; b < (t == 60 ? 40 : 3); ++b) // a pause before tick 60
        {
            ov::testing::fillSignal (buffer, position, noise);
            processor.processBlock (buffer, midi);
        }
        if (t == 40)
            editor->selectBand (3);
        editor->timerCallback();
        const auto dirty = host.takeDirty();
        if (!dirty.containsRectangle (editor->graph->getBounds()))
            ++spectrumOnly;
        paint (dirty);
        if (t % 15 != 14)
            continue;
        editor->graph->incremental = false;
        const auto whole = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        editor->graph->incremental = true;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = window.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                worst = std::max ({worst, std::abs (a.getRed() - b.getRed()),
                                   std::abs (a.getGreen() - b.getGreen()),
                                   std::abs (a.getBlue() - b.getBlue())});
            }
        ++compared;
    }
    ASSERT_EQ (compared, 6);
    EXPECT_GT (spectrumOnly, 0) << "no tick repainted less than the whole graph";
    EXPECT_LE (worst, 2); // an edge rasterised within a part rounds a level apart
    editor.reset();
    processor.releaseResources();
}
} // namespace

TEST (EqEditorRefresh, PaintedWhereMarkedLooksAsPaintedWhole)
{
    for (auto [format, bypassed] : {std::pair{juce::Image::ARGB, false},
                                    {juce::Image::RGB, false},
                                    {juce::Image::ARGB, true}})
    {
        SCOPED_TRACE (testing::Message() << (format == juce::Image::RGB ? "RGB" : "ARGB")
                                         << (bypassed ? ", bypassed" : ""));
        expectPaintedWhereMarkedAsWhole (format, bypassed);
    }
}
