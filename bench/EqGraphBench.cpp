// Times one paint of the EQ editor's response graph at its size in the editor (868 x 512),
// software renderer, with eight dynamic bands moving, KickPocket ducking and a character on, in
// each phase mode. Beside it, the plain reference: the same response values computed without
// drawing anything, so the share of the drawing shows.

#include "editor/EqGraph.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using Graph = OrvaneEQAudioProcessorEditor::Graph;

struct Rig
{
    explicit Rig (int phase)
    {
        auto set = [this] (const juce::String& id, float v)
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        };
        static constexpr float freqs[8] = {60, 150, 400, 900, 2000, 4000, 8000, 14000};
        for (int band = 1; band <= 8; ++band)
        {
            const auto b = "b" + juce::String (band);
            set (b + "Type", (float) (band % 3)); // bells and shelves: all can be dynamic
            set (b + "Freq", freqs[band - 1]);
            set (b + "Gain", band % 2 == 0 ? 5.0f : -4.0f);
            set (b + "Q", 1.4f);
            set (b + "Dyn", 1.0f);
            set (b + "On", 1.0f);
        }
        set ("kpEnabled", 1.0f);
        set ("kpKey", 0.0f);
        set ("eqCharacter", 3.0f); // Warm: trim, tilt and scaled bells
        processor.setPhaseAndQuality (phase, 2);
        editor = std::make_unique<OrvaneEQAudioProcessorEditor> (processor);
        editor->stopTimer();
        editor->selectedBand = 3;
        editor->dynamicGainProvider = [] (int i) {
            return oveq::BandDynamicGain{-3.0f - (float) i * 0.25f, 0.0f};
        };
        editor->duckingProvider = [] { return -3.0f; };
        editor->graph->spectrumDb.assign ((size_t) (editor->graph->plotArea().getWidth() / 3),
                                          -50.0f);
    }

    OrvaneEQAudioProcessor processor;
    std::unique_ptr<OrvaneEQAudioProcessorEditor> editor;
};

void graphPaint (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto& graph = *rig.editor->graph;
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true,
                       juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

// The response values one paint evaluates: per band its static, moved and range curves and the
// way back of its movement region, KickPocket's two curves and the summed curve.
void responseValuesOnly (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto& graph = *rig.editor->graph;
    const int back = (int) graph.plotArea().getWidth() / 2 + 1;
    for (auto _ : state)
    {
        const auto c = graph.makeContext();
        double sum = 0.0;
        for (int i = 0; i <= 300; ++i)
        {
            const double f = 20.0 * std::pow (1000.0, i / 300.0);
            for (const auto& band : c.bands)
                for (double gain : {band.gainDb, band.gainDb - 3.0f, band.gainDb + band.rangeDb})
                    sum += Graph::bandResponseDb (c, band, gain, f);
            sum += Graph::totalResponseDb (c, f);
            double re = 1.0, im = 0.0;
            Graph::digitalBandResponse (c.bands[0], c.sampleRate, f, -4.0, re, im);
            Graph::digitalBandResponse (c.bands[0], c.sampleRate, f, -3.0, re, im);
            sum += re;
        }
        for (int n = 0; n < back; ++n)
            for (const auto& band : c.bands)
                sum += Graph::bandResponseDb (c, band, band.gainDb,
                                              20.0 * std::pow (1000.0, n / (double) back));
        benchmark::DoNotOptimize (sum);
    }
}
} // namespace

BENCHMARK (graphPaint)
    ->ArgName ("phase")
    ->Arg (0)
    ->Arg (1)
    ->Arg (2)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (responseValuesOnly)
    ->ArgName ("phase")
    ->Arg (0)
    ->Arg (1)
    ->Arg (2)
    ->Unit (benchmark::kMillisecond);
