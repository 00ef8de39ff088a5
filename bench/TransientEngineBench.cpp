// Times the transient engine at 48 kHz stereo in blocks of 512, beside the plain reference form
// of the same arithmetic (tests/ReferenceTransient.h), and the capture writer the processor runs
// after it. Reports the mean (seconds per sample per channel, with an SI prefix: 20n = 20 ns)
// and the worst block in ns per sample per channel.

#include "ReferenceTransient.h"
#include "TransientTestSignals.h"

#include "dsp/CaptureHistory.h"
#include "dsp/TransientEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double fs = 48000.0;

enum class Settings
{
    steady,   // settings stand still, mix 100 %
    mixed,    // settings stand still, mix 60 %
    automated // timing, detector cutoff and output change every block: ramps never rest
};

ovt::TransientEngine::Parameters settingsFor (Settings s, int blockIndex)
{
    ovt::TransientEngine::Parameters p{6.0f, -4.0f, 1.0f, 0.0f, 1.0f, 80.0f, 5.0f};
    if (s == Settings::mixed)
        p.mix = 0.6f;
    if (s == Settings::automated)
    {
        const float phase = (float) (blockIndex % 64) / 64.0f;
        p.timing = 0.7f + phase;
        p.detectHpfHz = 40.0f + 200.0f * phase;
        p.outputDb = -3.0f * phase;
        p.mix = 0.8f;
    }
    return p;
}

struct Timer
{
    double worst = 0.0;
    int blocks = 0;
    std::chrono::steady_clock::time_point t0;

    void start() { t0 = std::chrono::steady_clock::now(); }
    void stop()
    {
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks warm the caches; the worst block is taken after them.
        if (++blocks > 8)
            worst = std::max (worst, std::chrono::duration<double, std::nano> (t1 - t0).count());
    }
    void report (benchmark::State& state, int channels) const
    {
        state.counters["ns_per_sample_ch"] = benchmark::Counter (
            (double) block * channels,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["worst_block_ns_per_sample_ch"] = worst / (block * channels);
    }
};

const std::vector<float>& take()
{
    static const auto signal = ovt::testing::drumTake (fs, (int) fs * 4);
    return signal;
}

template <typename Engine>
void run (benchmark::State& state, Settings settings, bool stereo)
{
    auto engine = std::make_unique<Engine>();
    engine->setParameters (settingsFor (settings, 0));
    engine->prepare (fs);
    std::vector<float> left (block), right (block);
    std::vector<ovt::TransientEngine::SampleInfo> infos (block);
    const auto& source = take();
    size_t offset = 0;
    std::uint64_t position = 0;
    Timer timer;
    for (auto _ : state)
    {
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        std::copy_n (source.begin() + (long) offset, block, right.begin());
        offset = (offset + block) % (source.size() - block);

        timer.start();
        engine->setParameters (settingsFor (settings, timer.blocks));
        if constexpr (std::is_same_v<Engine, ovt::TransientEngine>)
        {
            ovt::TransientEngine::SampleSink sink{infos.data(), 0, position};
            engine->process (left.data(), stereo ? right.data() : nullptr, block, sink);
        }
        else
        {
            engine->process (left.data(), stereo ? right.data() : nullptr, block, infos.data(),
                             position);
        }
        timer.stop();
        position += block;
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (infos.data());
    }
    timer.report (state, stereo ? 2 : 1);
}

void engineSteady (benchmark::State& s)
{
    run<ovt::TransientEngine> (s, Settings::steady, true);
}
void referenceSteady (benchmark::State& s)
{
    run<ovt::testing::ReferenceTransient> (s, Settings::steady, true);
}
void engineMixed (benchmark::State& s)
{
    run<ovt::TransientEngine> (s, Settings::mixed, true);
}
void referenceMixed (benchmark::State& s)
{
    run<ovt::testing::ReferenceTransient> (s, Settings::mixed, true);
}
void engineAutomated (benchmark::State& s)
{
    run<ovt::TransientEngine> (s, Settings::automated, true);
}
void referenceAutomated (benchmark::State& s)
{
    run<ovt::testing::ReferenceTransient> (s, Settings::automated, true);
}
void engineMono (benchmark::State& s)
{
    run<ovt::TransientEngine> (s, Settings::steady, false);
}
void referenceMono (benchmark::State& s)
{
    run<ovt::testing::ReferenceTransient> (s, Settings::steady, false);
}

// The capture writer as the processor drives it per block: reserve, one push per sample with
// its events, publish; no reader, so the frame ring fills and frames are dropped and counted.
void captureWriter (benchmark::State& state)
{
    auto capture = std::make_unique<ovt::CaptureHistory>();
    capture->sampleRate = fs;
    capture->allocate (true);
    const auto& source = take();
    size_t offset = 0;
    Timer timer;
    for (auto _ : state)
    {
        const float* in = source.data() + offset;
        offset = (offset + block) % (source.size() - block);
        timer.start();
        capture->channelCount = 2;
        capture->reserve (block);
        for (int i = 0; i < block; ++i)
            capture->pushSample (in[i], in[i], in[i] * 1.5f, in[i] * 1.5f, 3.5f);
        capture->publish();
        timer.stop();
    }
    timer.report (state, 2);
}
} // namespace

BENCHMARK (engineSteady);
BENCHMARK (referenceSteady);
BENCHMARK (engineMixed);
BENCHMARK (referenceMixed);
BENCHMARK (engineAutomated);
BENCHMARK (referenceAutomated);
BENCHMARK (engineMono);
BENCHMARK (referenceMono);
BENCHMARK (captureWriter);

BENCHMARK_MAIN();
