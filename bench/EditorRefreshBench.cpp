// What each of the six editors costs the message thread while it refreshes: the editor is built on
// its processor, which is fed a fixed music-like signal; one second of its timers' ticks runs at
// their rates, and what they mark dirty is painted in software at a 60 Hz vertical blank as JUCE
// 7's Linux window does (the dirty rectangles' union, clipped, through the software renderer,
// opaque components hiding what lies below). Neon on and off. The time shown is CPU ms per second
// of refresh (ticks and paints; the audio is not counted), after two seconds to settle. Beside
// each editor, the plain reference: a face of the editor's size that repaints one meter-sized
// rectangle per 30 Hz tick, through the same window.
//
// Run under a display for the fonts of a real session: scripts/with-display.sh
// taskset -c 2 build/bench/ov_editor_refresh_bench

#include "refresh/RefreshRig.h"

#include <ov_test_home.h>

#include <benchmark/benchmark.h>

namespace
{
using Factory = std::unique_ptr<juce::AudioProcessor> (*)();

struct Editor
{
    const char* name;
    Factory make;
};

const Editor editors[] = {
    {"eq", makeEqProcessor},
    {"saturator", makeSaturatorProcessor},
    {"compressor", makeCompressorProcessor},
    {"drumgate", makeDrumgateProcessor},
    {"distortion", makeDistortionProcessor},
    {"transient", makeTransientProcessor},
};

constexpr double settleSeconds = 2.0;

void report (benchmark::State& state, const ovbench::Stretch& total, int seconds)
{
    state.counters["ticks/s"] = (double) total.ticks / seconds;
    state.counters["paints/s"] = (double) total.paints / seconds;
    state.counters["kpx/s"] = (double) total.paintedPixels / 1000.0 / seconds;
}

// After a settling stretch, each iteration is one second of refresh; its CPU time is the time.
void measure (benchmark::State& state, ovbench::Rig& rig)
{
    rig.run (settleSeconds);
    ovbench::Stretch total;
    int seconds = 0;
    for (auto _ : state)
    {
        const auto s = rig.run (1.0);
        state.SetIterationTime (s.cpuSeconds);
        total.ticks += s.ticks;
        total.paints += s.paints;
        total.paintedPixels += s.paintedPixels;
        ++seconds;
    }
    report (state, total, seconds);
}

void editorRefresh (benchmark::State& state, Editor editor, bool neon)
{
    ovbench::setNeon (neon);
    ovbench::Rig rig (editor.make());
    measure (state, rig);
    ovbench::setNeon (true);
}

void reference (benchmark::State& state, Editor editor)
{
    int width = 0, height = 0;
    {
        // The editor's own size.
        ovbench::Rig sized (editor.make());
        width = sized.content().getWidth();
        height = sized.content().getHeight();
    }
    ovbench::Rig rig (ovbench::makeReferenceFace (width, height));
    measure (state, rig);
}

void registerAll()
{
    for (const auto& e : editors)
    {
        for (bool neon : {true, false})
            benchmark::RegisterBenchmark (
                (std::string ("EditorRefresh/") + e.name + (neon ? "/neon" : "/plain")).c_str(),
                [e, neon] (benchmark::State& s) { editorRefresh (s, e, neon); })
                ->UseManualTime()
                ->Iterations (3)
                ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((std::string ("Reference/") + e.name).c_str(),
                                      [e] (benchmark::State& s) { reference (s, e); })
            ->UseManualTime()
            ->Iterations (3)
            ->Unit (benchmark::kMillisecond);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // The glow preference is a file in the user's folder: this run keeps its own.
    ov::testing::enterTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juce;
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
