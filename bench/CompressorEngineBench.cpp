// Times the compressor engine at 48 kHz stereo in blocks of 512: each character on the plain
// path, each coloured character at each quality, and character switches (a 15 ms crossfade in
// every tenth block). Reports the mean (seconds per sample per channel, shown with an SI prefix:
// 20n = 20 ns) and the worst block in ns per sample per channel. The "reference" cases do the same
// work written plainly (per-sample pow and log, channel by channel; oversampling by zero-stuffing
// and full-rate filtering), for scale.

#include "dsp/CompressorEngine.h"
#include "dsp/CompressorSteps.h"
#include "dsp/PolyphaseFir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<float> noise()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v ((size_t) kBlock * 64);
    for (auto& x : v)
        x = d (rng);
    return v;
}

/** Runs body (left, right) once per iteration on fresh noise and reports mean and worst block. */
template <typename Body>
void timeBlocks (benchmark::State& state, Body&& body)
{
    static const auto source = noise();
    std::vector<float> left (kBlock), right (kBlock);
    double worst = 0.0;
    size_t offset = 0;
    int blocks = 0;
    for (auto _ : state)
    {
        std::copy_n (source.begin() + (long) offset, kBlock, left.begin());
        std::copy_n (source.begin() + (long) ((offset + 4096) % source.size()), kBlock,
                     right.begin());
        offset = (offset + kBlock) % source.size();

        const auto t0 = std::chrono::steady_clock::now();
        body (left.data(), right.data(), blocks);
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks after prepare warm the caches; the worst block is taken after them.
        if (++blocks > 8)
            worst = std::max (worst, std::chrono::duration<double, std::nano> (t1 - t0).count());
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) kBlock * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    state.counters["worst_block_ns_per_sample_ch"] = worst / (kBlock * 2);
}

ovc::EngineSettings settingsFor (int character, float colour)
{
    ovc::EngineSettings s;
    s.character = character;
    s.thresholdDb = -30.0f;
    s.hpfOn = true;
    s.hpfHz = 120.0f;
    s.colour = colour;
    s.makeupDb = 4.0f;
    return s;
}

void runEngine (benchmark::State& state, int character, float colour, int quality,
                bool switching = false)
{
    auto engine = std::make_unique<ovc::CompressorEngine>();
    auto ring = std::make_unique<ovc::LevelRing>();
    engine->setSettings (settingsFor (character, colour));
    engine->setRequestedQuality (quality);
    engine->setLevelRing (ring.get());
    engine->prepare (kRate);
    engine->reset();
    std::vector<ovc::LevelRecord> drained (kBlock);

    timeBlocks (state,
                [&] (float* l, float* r, int block)
                {
                    if (switching && block % 10 == 0)
                        engine->setSettings (
                            settingsFor (block % 20 == 0 ? ovc::kFet : ovc::kTube, colour));
                    float* ch[2] = {l, r};
                    engine->process (ch, 2, kBlock);
                    ring->pop (drained.data(), kBlock);
                });
}

void character (benchmark::State& s)
{
    runEngine (s, (int) s.range (0), 0.0f, 0);
}
void colour (benchmark::State& s)
{
    runEngine (s, (int) s.range (0), 1.0f, (int) s.range (1));
}
void switching (benchmark::State& s)
{
    runEngine (s, ovc::kFet, 1.0f, (int) s.range (0), true);
}

//==============================================================================
// The same work, written plainly.

/** A feed-forward peak compressor: per sample a logarithm, the soft knee, a one-pole, a power of
    ten, and 32-sample delays of the gain and of each channel. */
struct PlainCompressor
{
    float delay[2][64] = {};
    float gains[64] = {};
    unsigned w = 0;
    double gr = 0.0, hpIn[2] = {}, hpOut[2] = {};
    const double attack = std::exp (-1.0 / (kRate * 0.010));
    const double release = std::exp (-1.0 / (kRate * 0.100));
    const double hp = std::exp (-2.0 * 3.14159265358979 * 120.0 / kRate);

    float step (float* const* ch, int n)
    {
        double peak = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            const double x = ch[c][n];
            hpOut[c] = hp * (hpOut[c] + x - hpIn[c]);
            hpIn[c] = x;
            peak = std::max (peak, std::fabs (hpOut[c]));
        }
        const double level = 20.0 * std::log10 (std::max (peak, 1e-6));
        const double over = level + 30.0;
        const double target =
            over > 3.0 ? over * 0.75 : (over > -3.0 ? (over + 3) * (over + 3) * 0.0625 : 0.0);
        const double c = target > gr ? attack : release;
        gr = (1.0 - c) * target + c * gr;
        const auto g = (float) std::pow (10.0, (4.0 - gr) / 20.0);
        gains[w & 63] = g;
        const float gd = gains[(w - 32) & 63];
        for (int ch2 = 0; ch2 < 2; ++ch2)
        {
            delay[ch2][w & 63] = ch[ch2][n];
            ch[ch2][n] = delay[ch2][(w - 32) & 63] * gd;
        }
        ++w;
        return g;
    }
};

void referencePlain (benchmark::State& state)
{
    PlainCompressor comp;
    timeBlocks (state,
                [&] (float* l, float* r, int)
                {
                    float* ch[2] = {l, r};
                    for (int n = 0; n < kBlock; ++n)
                        comp.step (ch, n);
                });
}

/** The colour at E times the rate: zero-stuffing, the full prototype at the high rate, the
    shaper on every oversampled sample, and the full prototype again before keeping one sample in
    E. Histories are circular with a modulo per tap. */
template <int E>
void referenceColour (benchmark::State& state)
{
    ovc::PolyphaseDesign<E> design;
    design.design();
    constexpr int taps = ovc::PolyphaseDesign<E>::kTaps;
    std::vector<float> h (design.prototype.begin(), design.prototype.end());
    PlainCompressor comp;
    std::vector<float> up[2], shaped[2];
    for (int c = 0; c < 2; ++c)
    {
        up[c].assign (taps, 0.0f);
        shaped[c].assign (taps, 0.0f);
    }
    int pos = 0;
    float dcIn[2] = {}, dcOut[2] = {};
    const auto r = (float) std::exp (-2.0 * 3.14159265358979 * 5.0 / kRate);

    auto fir = [&] (const std::vector<float>& x)
    {
        float y = 0.0f;
        for (int t = 0; t < taps; ++t)
            y += h[(size_t) t] * x[(size_t) ((pos + t) % taps)];
        return y;
    };

    timeBlocks (state,
                [&] (float* l, float* rr, int)
                {
                    float* ch[2] = {l, rr};
                    for (int n = 0; n < kBlock; ++n)
                    {
                        const float in[2] = {l[n], rr[n]};
                        const float g = comp.step (ch, n);
                        float out[2] = {};
                        for (int k = 0; k < E; ++k)
                        {
                            pos = (pos + taps - 1) % taps;
                            for (int c = 0; c < 2; ++c)
                            {
                                up[c][(size_t) pos] = k == 0 ? E * in[c] * g : 0.0f;
                                const float y = fir (up[c]);
                                const float s = y / std::sqrt (4.0f * y * y + 1.0f);
                                shaped[c][(size_t) pos] = 1e-3f * s * s * s + 1e-3f * s * s;
                                const float d = fir (shaped[c]);
                                if (k == 0)
                                    out[c] = d;
                            }
                        }
                        for (int c = 0; c < 2; ++c)
                        {
                            const float dc = out[c] - dcIn[c] + r * dcOut[c];
                            dcIn[c] = out[c];
                            dcOut[c] = dc;
                            ch[c][n] += dc;
                        }
                    }
                });
}
} // namespace

// Characters: 0 Modern, 1 VCA / Bus, 2 FET, 3 Opto, 4 Tube; qualities 0, 1, 2 = 1x, 2x, 4x.
BENCHMARK (character)->DenseRange (0, 4);
BENCHMARK (colour)->ArgsProduct ({{1, 2, 3, 4}, {0, 1, 2}});
BENCHMARK (switching)->DenseRange (0, 2);
BENCHMARK (referencePlain);
BENCHMARK (referenceColour<2>);
BENCHMARK (referenceColour<4>);

BENCHMARK_MAIN();
