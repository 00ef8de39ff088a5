// Times the distortion's signal path, 48 kHz stereo in blocks of 512, for each mode at the factor
// each quality runs it at (one mode slot, then the whole engine, and the engine with the mode
// changed every block), beside a plain reference of one slot's work: one channel at a time,
// direct-form FIR stages of the same lengths over the zero-stuffed signal, the same filters and
// plain tanh shapers. Reports the mean (seconds per sample per channel, shown with an SI prefix:
// 20n = 20 ns) and the worst block in ns per sample per channel.

#include "dsp/DistortionEngine.h"
#include "dsp/ModeChains.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Factors at 48 kHz: mode x quality (Standard, High, Ultra).
constexpr int factors[4][3] = {{4, 8, 32}, {4, 8, 16}, {2, 4, 16}, {4, 8, 16}};

std::string factorLabel (int factor)
{
    char text[16];
    std::snprintf (text, sizeof (text), "x%d", factor);
    return text;
}

std::vector<float> noiseSource()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> source ((size_t) block * 64);
    for (auto& v : source)
        v = noise (rng);
    return source;
}

template <typename ProcessBlock>
void timeBlocks (benchmark::State& state, ProcessBlock&& process)
{
    const auto source = noiseSource();
    std::vector<float> left (block), right (block);
    double worst = 0.0;
    size_t offset = 0;
    int blocks = 0;
    for (auto _ : state)
    {
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        std::copy_n (source.begin() + (long) ((offset + block * 7) % source.size()), block,
                     right.begin());
        offset = (offset + block) % source.size();

        const auto t0 = std::chrono::steady_clock::now();
        process (left.data(), right.data());
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks warm the caches; the worst block is taken after them.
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

//==============================================================================
/** One mode slot, as the engine runs it: runs of eight base samples at a steady drive. */
void modeSlot (benchmark::State& state)
{
    const int mode = (int) state.range (0), quality = (int) state.range (1);
    ovx::PlanTable plans;
    ovx::designOversamplingPlans (plans, 32);
    ovx::ModeSlot slot;
    ovx::allocateSlot (slot, plans, 32);
    ovx::configureSlot (slot, mode, factors[mode][quality], rate, plans, 32);
    ovx::clearSlot (slot);
    ovx::updateCoefficients (slot, 0.5, 80.0, true);
    const auto gate = ovx::GateCoefficients::forRate (rate);
    const double drives[ovx::maxChunk] = {4, 4, 4, 4, 4, 4, 4, 4};
    state.SetLabel (factorLabel (slot.factor));

    timeBlocks (state,
                [&] (float* left, float* right)
                {
                    ovx::Pair in[ovx::maxChunk], out[ovx::maxChunk];
                    for (int i = 0; i < block; i += ovx::maxChunk)
                    {
                        for (int s = 0; s < ovx::maxChunk; ++s)
                            in[s] = ovx::Pair::of (left[i + s], right[i + s]);
                        ovx::processSlot (slot, in, ovx::maxChunk, drives, gate, out);
                        for (int s = 0; s < ovx::maxChunk; ++s)
                        {
                            left[i + s] = (float) out[s].left();
                            right[i + s] = (float) out[s].right();
                        }
                    }
                });
}

//==============================================================================
// The plain reference, one channel at a time.

struct DirectFir
{
    std::vector<double> h, line;
    size_t pos = 0;

    explicit DirectFir (const ovx::HalfbandStage& s)
    {
        const int v = s.halfLength;
        h.assign ((size_t) (4 * v + 1), 0.0);
        h[(size_t) (2 * v)] = s.centre;
        for (int i = 0; i < v; ++i)
            h[(size_t) (2 * i + 1)] = h[(size_t) (4 * v - 2 * i - 1)] = s.taps[(size_t) i];
        line.assign (h.size(), 0.0);
    }

    double process (double x)
    {
        pos = (pos == 0 ? line.size() : pos) - 1;
        line[pos] = x;
        // y = sum of h[j] x[n - j] over the circular line, in its two runs.
        const size_t first = line.size() - pos;
        double y = 0.0;
        for (size_t j = 0; j < first; ++j)
            y += h[j] * line[pos + j];
        for (size_t j = first; j < h.size(); ++j)
            y += h[j] * line[j - first];
        return y;
    }
};

struct PlainOnePole
{
    double G, s = 0.0;
    PlainOnePole (double corner, double fs)
    {
        const double g = std::tan (pi * corner / fs);
        G = g / (1.0 + g);
    }
    double low (double u)
    {
        const double d = G * (u - s), l = s + d;
        s = l + d;
        return l;
    }
};

struct PlainSvf
{
    double k = std::sqrt (2.0), a1, a2, a3, s1 = 0.0, s2 = 0.0;
    PlainSvf (double corner, double fs)
    {
        const double g = std::tan (pi * corner / fs);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double low (double u, double* high = nullptr)
    {
        const double t = u - s2, band = a1 * s1 + a2 * t, lo = s2 + a2 * s1 + a3 * t;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * lo - s2;
        if (high != nullptr)
            *high = u - k * band - lo;
        return lo;
    }
};

/** One channel of one mode: the same cascade lengths, filters and shaper count. */
struct PlainChannel
{
    int mode, stages;
    std::vector<DirectFir> up, down;
    PlainSvf lowCut, post;
    PlainOnePole preA, dc, shelf;
    std::vector<double> a, b;

    PlainChannel (int m, int factor)
        : mode (m)
        , stages (0)
        , lowCut (80.0, rate * factor)
        , post (6500.0, rate * factor)
        , preA (720.0, rate * factor)
        , dc (10.0, rate * factor)
        , shelf (2400.0, rate * factor)
    {
        while ((1 << stages) < factor)
            ++stages;
        const auto plan = ovx::designPlan (factor);
        for (int k = 0; k < stages; ++k)
        {
            up.emplace_back (plan.stages[(size_t) k]);
            down.emplace_back (plan.stages[(size_t) k]);
        }
        a.resize ((size_t) factor);
        b.resize ((size_t) factor);
    }

    double process (double x, double drive)
    {
        // Up: zero-stuff and filter every sample, stage by stage.
        a[0] = x;
        int n = 1;
        for (int k = 0; k < stages; ++k)
        {
            for (int i = 0; i < n; ++i)
            {
                b[(size_t) (2 * i)] = 2.0 * up[(size_t) k].process (a[(size_t) i]);
                b[(size_t) (2 * i + 1)] = 2.0 * up[(size_t) k].process (0.0);
            }
            n *= 2;
            std::swap (a, b);
        }
        for (int i = 0; i < n; ++i)
        {
            double h;
            lowCut.low (a[(size_t) i], &h);
            double p = drive * (h - preA.low (h));
            p = std::tanh (p);
            if (mode == ovx::red || mode == ovx::pink)
                p = std::tanh (3.0 * p);
            double hp;
            const double d = 0.25 * p - dc.low (0.25 * p);
            const double l = post.low (d, &hp);
            a[(size_t) i] = l + (l - shelf.low (l));
        }
        // Down: filter every sample, keep every other one.
        for (int k = stages - 1; k >= 0; --k)
        {
            n /= 2;
            for (int i = 0; i < n; ++i)
            {
                b[(size_t) i] = down[(size_t) k].process (a[(size_t) (2 * i)]);
                down[(size_t) k].process (a[(size_t) (2 * i + 1)]);
            }
            std::swap (a, b);
        }
        return a[0];
    }
};

void plainReference (benchmark::State& state)
{
    const int mode = (int) state.range (0), quality = (int) state.range (1);
    const int factor = factors[mode][quality];
    PlainChannel left (mode, factor), right (mode, factor);
    state.SetLabel (factorLabel (factor));
    timeBlocks (state,
                [&] (float* l, float* r)
                {
                    for (int i = 0; i < block; ++i)
                        l[i] = (float) left.process (l[i], 4.0);
                    for (int i = 0; i < block; ++i)
                        r[i] = (float) right.process (r[i], 4.0);
                });
}

//==============================================================================
/** The whole engine (smoothers, dry delay, mix and level around the slot) at steady settings. */
void engine (benchmark::State& state)
{
    ovx::DistortionEngine e;
    e.prepare (rate, 2, 32);
    ovx::DistortionEngine::Settings s;
    s.mode = (int) state.range (0);
    s.quality = (int) state.range (1);
    s.mix = 0.8;
    e.setSettings (s);
    state.SetLabel (factorLabel (e.activeSlot().factor));
    timeBlocks (state,
                [&] (float* left, float* right)
                {
                    float* ch[2] = {left, right};
                    e.setSettings (s);
                    e.process (ch, 2, block);
                });
}

/** The worst sustained load: the mode changes every block between GREEN and PINK at Ultra, so
    both slots run nearly all the time (a change that comes while mixing waits for the swap). */
void engineModeEveryBlock (benchmark::State& state)
{
    ovx::DistortionEngine e;
    e.prepare (rate, 2, 32);
    ovx::DistortionEngine::Settings s;
    e.setSettings (s);
    int blocks = 0;
    timeBlocks (state,
                [&] (float* left, float* right)
                {
                    float* ch[2] = {left, right};
                    s.mode = (++blocks % 2) == 0 ? ovx::green : ovx::pink;
                    e.setSettings (s);
                    e.process (ch, 2, block);
                });
}

void modesAndQualities (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({"mode", "quality"});
    for (int mode = 0; mode < 4; ++mode)
        for (int quality = 0; quality < 3; ++quality)
            b->Args ({mode, quality});
}
} // namespace

BENCHMARK (modeSlot)->Apply (modesAndQualities);
BENCHMARK (plainReference)->Apply (modesAndQualities);
BENCHMARK (engine)->Apply (modesAndQualities);
BENCHMARK (engineModeEveryBlock);

BENCHMARK_MAIN();
