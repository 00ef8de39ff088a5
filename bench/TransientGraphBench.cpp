// The transient graph at the editor's size (908 x 342, a 720-column plot), software renderer,
// fed with drum hits rendered through the processor (attack +9 dB, sustain -8 dB, so boosts,
// cuts, overs and markers everywhere). Per view: one summary (the rebuild's work) and one paint.
// Beside them, plain references of the same work: the summary with a linear scan of the ring
// for every column, and the bars drawn one fillRect at a time.

#include "PluginProcessor.h"
#include "TransientTestSignals.h"
#include "graph/CaptureFrameReader.h"
#include "graph/GraphStyle.h"
#include "graph/TransientGraph.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace ov::ui::graph;

// 0 SCROLL 5 s (frames), 1 SCROLL 250 ms (raw), 2 TRIGGER, 3 FREEZE of 5 s zoomed x2.
struct Rig
{
    // Order matters: the audio has to be in the model before the rebuild, and view 3 is frozen and
    // zoomed only after that. The benchmarks then measure the state left here and feed no more
    // audio.
    explicit Rig (int view)
    {
        // Takes v in the parameter's own unit, such as 9 for +9 dB, and converts it, since a host
        // sets parameters on a 0 to 1 scale.
        auto set = [this] (const char* id, float v)
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        };
        set ("attack", 9.0f);
        set ("sustain", -8.0f);
        processor.prepareToPlay (48000.0, 512);
        model.channel = channelBoth;
        model.repeat = true;
        model.gainRangeDb = 24.0f;
        model.windowMs = view == 1 ? 250.0 : 5000.0;
        // View 3 also starts as a scroll of 5 s, so it has something to freeze later.
        model.viewMode = view == 2 ? viewTrigger : viewScroll;
        model.armTrigger();
        // With the timer stopped, the graph changes only through the calls made here.
        graph.stopTimer();
        graph.setSize (908, 342);

        const auto take = ovt::testing::drumTake (48000.0, 48000 * 5);
        juce::MidiBuffer midi;
        for (int at = 0; at < (int) take.size(); at += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int i = 0; i < 512; ++i)
            {
                block.setSample (0, i, take[(size_t) (at + i)]);
                block.setSample (1, i, 0.7f * take[(size_t) (at + i)]);
            }
            processor.processBlock (block, midi);
            if (at % 48000 == 0)
                reader.drain (model); // the capture keeps 8192 frames
        }
        graph.rebuild();
        if (view == 3)
        {
            graph.setView (viewFreeze);
            graph.zoom (-1, 2.0);
        }
        graph.hoverX = graph.wavePlot.getCentreX();
    }

    // The order of these members counts: the reader takes the address of the processor's capture
    // and the graph is built on the model, so both sources are constructed first and destroyed
    // last.
    ovt::TransientProcessor processor;
    GraphModel model;
    CaptureFrameReader reader{&processor.capture};
    TransientGraph graph{model, {}};
};

// Cleared once, when created. The benchmarks reuse one image for all iterations, so each pass
// draws over the pixels of the one before.
juce::Image canvas (const TransientGraph& g)
{
    return juce::Image (juce::Image::ARGB, g.getWidth(), g.getHeight(), true,
                        juce::SoftwareImageType());
}

void summary (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    for (auto _ : state)
    {
        auto view = rig.model.buildView (rig.graph.wavePlot.getWidth());
        benchmark::DoNotOptimize (view.columns.data());
    }
}

// The frame path of the summary with a scan from the oldest frame for every column.
void summaryPlainScan (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    const auto& m = rig.model;
    const auto& v = m.view;
    for (auto _ : state)
    {
        // New columns for each pass, since hasData has to start out false; their allocation is
        // part of the time.
        std::vector<GraphColumn> columns (v.columns.size());
        for (std::uint64_t k = 0; k < columns.size(); ++k)
        {
            // A column covers the samples from `from` up to but not including `to`. Zoomed in so
            // far that both edges fall on sample 1000, it still covers 1000 to 1001, never
            // nothing.
            const auto from = v.columnToSample (k), to = std::max (from + 1, v.columnToSample (k + 1));
            auto& c = columns[(size_t) k];
            double sum = 0.0;
            for (std::uint64_t i = 0; i < m.count; ++i)
            {
                const auto& f = m.frameAt (i);
                // A frame that ends exactly at `from` or starts at `to` lies outside; one that
                // straddles an edge counts in both columns. The scan goes on past the column's
                // end, so the cost is columns times frames.
                if (f.end() <= from || f.startSample >= to)
                    continue;
                const float lo = std::min (f.minInL, f.minInR), hi = std::max (f.maxInL, f.maxInR);
                const float olo = std::min (f.minOutL, f.minOutR), ohi = std::max (f.maxOutL, f.maxOutR);
                // The first frame sets the extremes instead of being compared with the initial
                // values: a column whose lowest sample is 0.2 would otherwise report a minimum of
                // 0. That is why hasData is set last.
                c.inMin = c.hasData ? std::min (c.inMin, lo) : lo;
                c.inMax = c.hasData ? std::max (c.inMax, hi) : hi;
                c.outMin = c.hasData ? std::min (c.outMin, olo) : olo;
                c.outMax = c.hasData ? std::max (c.outMax, ohi) : ohi;
                c.gainMin = c.hasData ? std::min (c.gainMin, f.minGainDb) : f.minGainDb;
                c.gainMax = c.hasData ? std::max (c.gainMax, f.maxGainDb) : f.maxGainDb;
                // Weighted by length: 64 samples at 6 dB and 32 at 0 dB give 384 / 96 = 4 dB, not
                // 3.
                sum += (double) f.meanGainDb * f.sampleCount;
                c.present += (std::uint64_t) f.sampleCount;
                c.hasData = true;
            }
            c.gainMean = c.hasData ? (float) (sum / (double) c.present) : 0.0f;
        }
        benchmark::DoNotOptimize (columns.data());
    }
}

void paint (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto image = canvas (rig.graph);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.graph.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

// Only the part of the paint that barsOneByOne repeats, so those two compare directly.
void bars (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto image = canvas (rig.graph);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.graph.drawWaveform (g);
        rig.graph.drawGain (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

// The same bars and curves, each bar its own fill.
void barsOneByOne (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto image = canvas (rig.graph);
    const auto& gr = rig.graph;
    const auto& c = graphColours();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        const auto& v = rig.model.view;
        // The rows may come in either order and both are included: 100 and 97 give y 97 and height
        // 4. Equal rows still draw one pixel.
        auto bar = [&] (int x, int a, int b)
        { g.fillRect (x, std::min (a, b), 1, std::abs (b - a) + 1); };
        for (int k = 0; k < (int) v.columns.size(); ++k)
        {
            const auto& col = v.columns[(size_t) k];
            if (!col.hasData)
                continue;
            const int x = gr.wavePlot.getX() + k;
            g.setColour (c.input);
            bar (x, gr.amplitudeToY (col.inMax), gr.amplitudeToY (col.inMin));
            g.setColour (c.output);
            bar (x, gr.amplitudeToY (col.outMax), gr.amplitudeToY (col.outMin));
            // The mean picks the colour, with 0 dB counted as boost, while the bar spans the
            // extremes. Alpha 71 of 255, about 28 %, lets the waveform show through.
            g.setColour ((col.gainMean >= 0.0f ? c.boost : c.cut).withAlpha ((juce::uint8) 71));
            bar (x, gr.gainRow (col.gainMax), gr.gainRow (col.gainMin));
        }
        juce::Path boost, cut;
        for (const auto& run : gr.gainRuns())
            for (int k = run.first; k <= run.last; ++k)
            {
                auto& p = run.boost ? boost : cut;
                // Half a pixel to the right puts the point in the middle of its column's one-pixel
                // bar.
                const juce::Point<float> at ((float) (gr.wavePlot.getX() + k) + 0.5f,
                                             gr.gainToY (v.columns[(size_t) k].gainMean));
                // Each run opens its own subpath, so no line bridges the gap between two runs of
                // the same kind.
                k == run.first ? p.startNewSubPath (at) : p.lineTo (at);
            }
        const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered,
                                           juce::PathStrokeType::butt);
        g.setColour (c.boost);
        g.strokePath (boost, stroke);
        const float dashes[] = {5.0f, 2.0f};
        juce::Path dashed;
        // The result is already the outline of the dashes, 5 long with gaps of 2, so it is filled
        // below rather than stroked.
        stroke.createDashedStroke (dashed, cut, dashes, 2);
        g.setColour (c.cut);
        g.fillPath (dashed);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}
} // namespace

#define VIEWS ArgName ("view")->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMicrosecond)
BENCHMARK (summary)->VIEWS;
// View 1 is left out because it is summarised from raw samples, while the plain scan reads frames.
BENCHMARK (summaryPlainScan)->ArgName ("view")->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (paint)->VIEWS;
BENCHMARK (bars)->VIEWS;
BENCHMARK (barsOneByOne)->VIEWS;
