// Times the saturation engine at 48 kHz stereo in blocks of 512, beside a plain reference of
// the same oversampling work in the same run: zero-stuffing, a direct-form FIR of the same
// length up, the Modern Hot curve per oversampled sample, the FIR down, decimation, channel by
// channel (against the engine's shaper alone), and a tanh per base-rate sample.
// Reports the mean (seconds per sample per channel, shown with an SI prefix: 20n = 20 ns) and
// the worst block in ns per sample per channel.

#include "KaiserFir.h"
#include "OversampledShaper.h"
#include "SaturationEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double fs = 48000.0;

std::vector<float> noiseSource()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v ((size_t) block * 64);
    for (auto& x : v)
        x = d (rng);
    return v;
}

template <class ProcessBlock>
void timeBlocks (benchmark::State& state, ProcessBlock&& processBlock)
{
    const auto source = noiseSource();
    std::vector<float> left (block), right (block);
    double worst = 0.0;
    size_t offset = 0;
    int blocks = 0;
    for (auto _ : state)
    {
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        std::copy_n (source.begin() + (long) offset, block, right.begin());
        offset = (offset + block) % source.size();
        const auto t0 = std::chrono::steady_clock::now();
        processBlock (left.data(), right.data(), blocks);
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks after prepare warm the caches; the worst block is taken after them.
        if (++blocks > 8)
            worst = std::max (worst, std::chrono::duration<double, std::nano> (t1 - t0).count());
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) block * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters["worst_block_ns_per_sample_ch"] = worst / (block * 2);
}

struct Case
{
    int character = ovsat::tube, flavour = ovsat::hot, factor = 8;
    bool live = false;
    float dynamics = 0.3f;
    int switchEvery = 0; // blocks between character changes (0: none)
};

void runEngine (benchmark::State& state, const Case& c)
{
    ovsat::SaturationEngine engine;
    ovsat::SaturatorSettings s;
    s.character = c.character;
    s.flavour = c.flavour;
    s.oversampling = c.factor;
    s.live = c.live;
    s.driveDb = 12.0f;
    s.dynamics = c.dynamics;
    s.toneHz = 12000.0f;
    engine.setSettings (s);
    engine.prepare (fs, block);
    timeBlocks (state,
                [&] (float* l, float* r, int n)
                {
                    if (c.switchEvery > 0 && n % c.switchEvery == 0)
                    {
                        s.character =
                            s.character == c.character ? (c.character + 1) % 5 : c.character;
                        engine.setSettings (s);
                    }
                    float* ch[2] = {l, r};
                    engine.process (ch, 2, block);
                });
}

// The same oversampling and curve as shaperOnly, done the plain way.
void plainReference (benchmark::State& state)
{
    const int F = (int) state.range (0);
    const auto taps = ovsat::designKaiserLowpass (257, 0.45 / F, 8.0);
    std::vector<double> work ((size_t) (block * F)), scratch ((size_t) (block * F + 256));
    std::vector<double> up[2], down[2];
    for (int c = 0; c < 2; ++c)
    {
        up[c].assign (256, 0.0);
        down[c].assign (256, 0.0);
    }
    timeBlocks (state,
                [&] (float* l, float* r, int)
                {
                    float* ch[2] = {l, r};
                    for (int c = 0; c < 2; ++c)
                    {
                        std::fill (work.begin(), work.end(), 0.0);
                        for (int i = 0; i < block; ++i)
                            work[(size_t) (i * F)] = ch[c][i];
                        ovsat::firProcess (work.data(), block * F, taps, up[c].data(),
                                           scratch.data(), F);
                        for (auto& v : work)
                            v = ovsat::curves::ModernHot::f (v);
                        ovsat::firProcess (work.data(), block * F, taps, down[c].data(),
                                           scratch.data(), 1.0);
                        for (int i = 0; i < block; ++i)
                            ch[c][i] = (float) work[(size_t) (i * F)];
                    }
                });
}

// The engine's oversampled shaper alone, the same work as the plain reference: up, Modern Hot
// (a memoryless tanh-like curve, no anti-aliasing) at every oversampled sample, down.
void shaperOnly (benchmark::State& state)
{
    const int F = (int) state.range (0);
    ovsat::FirBank bank;
    bank.design (257, 0.45 / F, 8.0, F);
    ovsat::OversampledShaper shaper;
    shaper.prepare (block, fs);
    timeBlocks (state,
                [&] (float* l, float* r, int)
                {
                    const float* in[2] = {l, r};
                    float* out[2] = {l, r};
                    shaper.process (in, out, 2, block, bank, ovsat::modern, ovsat::hot);
                });
}

// A tanh per base-rate sample: the floor of any saturator.
void plainTanh (benchmark::State& state)
{
    timeBlocks (state,
                [&] (float* l, float* r, int)
                {
                    for (int i = 0; i < block; ++i)
                    {
                        l[i] = std::tanh (2.5f * l[i]);
                        r[i] = std::tanh (2.5f * r[i]);
                    }
                });
}

void studio8xTubeHot (benchmark::State& s)
{
    runEngine (s, {});
}
void studio8xTapeHot (benchmark::State& s)
{
    runEngine (s, {.character = ovsat::tape});
}
void studio8xHot (benchmark::State& s)
{
    runEngine (s, {.character = (int) s.range (0)});
}
void studio2xModernWarm (benchmark::State& s)
{
    runEngine (s, {.character = ovsat::modern, .flavour = ovsat::warm, .factor = 2});
}
void studio8xTubeHotNoDynamics (benchmark::State& s)
{
    runEngine (s, {.dynamics = 0.0f});
}
void live8xTubeHot (benchmark::State& s)
{
    runEngine (s, {.live = true});
}
void live2xModernWarm (benchmark::State& s)
{
    runEngine (s, {.character = ovsat::modern, .flavour = ovsat::warm, .factor = 2, .live = true});
}
// A character change every 8 blocks: the worst block holds a fade-out's end and the priming.
void studio8xTubeHotSwitching (benchmark::State& s)
{
    runEngine (s, {.switchEvery = 8});
}
} // namespace

BENCHMARK (plainTanh);
BENCHMARK (plainReference)->Arg (2)->Arg (8);
BENCHMARK (shaperOnly)->Arg (2)->Arg (8);
BENCHMARK (studio8xTubeHot);
BENCHMARK (studio8xTapeHot);
BENCHMARK (studio8xHot)->DenseRange (0, 4); // Modern, Tube, Transistor, Polynomial, Tape
BENCHMARK (studio8xTubeHotNoDynamics);
BENCHMARK (studio2xModernWarm);
BENCHMARK (live8xTubeHot);
BENCHMARK (live2xModernWarm);
BENCHMARK (studio8xTubeHotSwitching);

BENCHMARK_MAIN();
