// Times the EQ engine: eight active bands at 48 kHz stereo in blocks of 512, in every path.
// Reports the mean (seconds per sample per channel, shown with an SI prefix: 20n = 20 ns) and the
// worst block in ns per sample per channel.

#include "dsp/EqEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
oveq::EqSettings eightBands (bool dynamic, int quality)
{
    static constexpr int types[8] = {4, 1, 0, 0, 0, 5, 2, 3};
    static constexpr float freqs[8] = {40, 120, 400, 1200, 3000, 5000, 9000, 16000};
    oveq::EqSettings s;
    s.quality = quality;
    for (int i = 0; i < 8; ++i)
    {
        auto& b = s.bands[i];
        b.active = true;
        b.filterType = types[i];
        b.freqHz = freqs[i];
        b.q = 1.2f;
        b.gainDb = (b.filterType <= 2) ? (i % 2 == 0 ? 4.0f : -5.0f) : 0.0f;
        b.slopeDbPerOct = 24;
        b.dynamic = dynamic && b.filterType <= 2;
        b.thresholdDb = -30.0f;
        b.rangeDb = -6.0f;
    }
    return s;
}

struct Case
{
    bool dynamic = false;
    int quality = 0, phase = 0, character = 0;
    bool kickPocket = false;
    double fs = 48000.0;
    bool glidingCuts = false;  // eight 96 dB/oct High Cuts whose frequency moves every block
    bool serveDesigns = false; // the designer's results are in before timing starts
};

void runEngine (benchmark::State& state, const Case& c)
{
    constexpr int block = 512;
    const double fs = c.fs;
    oveq::EqEngine engine;
    engine.prepare (fs, block);
    auto settings = eightBands (c.dynamic, c.quality);
    settings.phaseMode = c.phase;
    settings.character = c.character;
    settings.kickPocket.enabled = c.kickPocket;
    settings.kickPocket.internalKey = true;
    if (c.glidingCuts)
        for (int i = 0; i < 8; ++i)
        {
            auto& b = settings.bands[i];
            b.filterType = 3;
            b.slopeDbPerOct = 96;
            b.gainDb = 0.0f;
            b.dynamic = false;
            b.freqHz = 2000.0f + 1500.0f * (float) i;
        }

    if (c.serveDesigns)
    {
        std::vector<float> l (block, 0.0f), r (block, 0.0f);
        for (int i = 0; i < 100; ++i)
        {
            float* ch[2] = {l.data(), r.data()};
            engine.applySettings (settings);
            engine.process (ch, 2, nullptr, 0, block);
            while (oveq::runDesignJob (engine))
            {
            }
        }
    }

    std::vector<float> left (block), right (block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> source ((size_t) block * 64);
    for (auto& v : source)
        v = noise (rng);

    double worst = 0.0;
    size_t offset = 0;
    int blocks = 0;
    for (auto _ : state)
    {
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        std::copy_n (source.begin() + (long) offset, block, right.begin());
        offset = (offset + block) % source.size();
        float* ch[2] = {left.data(), right.data()};

        if (c.glidingCuts)
            for (int i = 0; i < 8; ++i)
                settings.bands[i].freqHz =
                    2000.0f + 1500.0f * (float) i + (float) (blocks % 50) * 20.0f;

        const auto t0 = std::chrono::steady_clock::now();
        engine.applySettings (settings);
        engine.process (ch, 2, nullptr, 0, block);
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks after prepare warm the caches; the worst block is taken after them.
        if (++blocks > 8)
            worst = std::max (worst, std::chrono::duration<double, std::nano> (t1 - t0).count());
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) block * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters["worst_block_ns_per_sample_ch"] = worst / (block * 2);
}

void staticBandsLive (benchmark::State& s)
{
    runEngine (s, {});
}
void dynamicBandsLive (benchmark::State& s)
{
    runEngine (s, {.dynamic = true});
}
void staticBandsStandard (benchmark::State& s)
{
    runEngine (s, {.quality = 1});
}
void characterStandard (benchmark::State& s)
{
    runEngine (s, {.quality = 1, .character = (int) s.range (0)});
}
void kickPocketLive (benchmark::State& s)
{
    runEngine (s, {.kickPocket = true});
}
void naturalStandard (benchmark::State& s)
{
    runEngine (s, {.quality = 1, .phase = 2});
}
void naturalPremium (benchmark::State& s)
{
    runEngine (s, {.quality = 2, .phase = 2});
}
void naturalPremiumDynamic (benchmark::State& s)
{
    runEngine (s, {.dynamic = true, .quality = 2, .phase = 2});
}
void naturalGlidingCuts (benchmark::State& s)
{
    runEngine (s, {.quality = (int) s.range (0), .phase = 2, .glidingCuts = true});
}
void linearPremium (benchmark::State& s)
{
    runEngine (s, {.quality = 2, .phase = 1, .fs = (double) s.range (0), .serveDesigns = true});
}
void linearPremiumFallback (benchmark::State& s)
{
    runEngine (s, {.dynamic = true,
                   .quality = 2,
                   .phase = 1,
                   .fs = (double) s.range (0),
                   .serveDesigns = true});
}
void flatLive (benchmark::State& state)
{
    constexpr int block = 512;
    oveq::EqEngine engine;
    engine.prepare (48000.0, block);
    oveq::EqSettings s;
    std::vector<float> left (block, 0.1f), right (block, 0.1f);
    for (auto _ : state)
    {
        float* ch[2] = {left.data(), right.data()};
        engine.applySettings (s);
        engine.process (ch, 2, nullptr, 0, block);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) block * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
} // namespace

// One quick (matched, unrefined) Natural design of a 96 dB/oct cut: what a gliding steep band
// costs the audio thread at every control tick.
void quickNaturalDesign96 (benchmark::State& state)
{
    auto spec = oveq::naturalSpecForBand (3, 96, 8000.0, 0.707, 0.0, 192000.0);
    for (auto _ : state)
    {
        spec.freqHz += 0.01;
        benchmark::DoNotOptimize (oveq::designNatural (spec, false, 2));
    }
}

BENCHMARK (quickNaturalDesign96);
BENCHMARK (flatLive);
BENCHMARK (staticBandsLive);
BENCHMARK (dynamicBandsLive);
BENCHMARK (staticBandsStandard);
BENCHMARK (characterStandard)->DenseRange (1, 4); // Gentle, Cool, Warm, Aggressive
BENCHMARK (kickPocketLive);
BENCHMARK (naturalStandard);
BENCHMARK (naturalPremium);
BENCHMARK (naturalPremiumDynamic);
BENCHMARK (naturalGlidingCuts)
    ->Arg (1)
    ->Arg (2); // worst control tick: quick designs of 8 x 8 sections
BENCHMARK (linearPremium)->Arg (48000)->Arg (96000);
BENCHMARK (linearPremiumFallback)->Arg (48000)->Arg (96000);

BENCHMARK_MAIN();
