// Times the drum gate's processBlock at 48 kHz stereo in blocks of 512 (and at 192 kHz, and with
// Auto Learn listening), beside a plain envelope follower with a gated gain ramp of the same
// shape. Reports the mean (seconds per sample per channel, with an SI prefix: 5n = 5 ns) and the
// worst block in ns per sample per channel.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr int block = 512;

// Two seconds of drum-like input: a decaying hit every 250 ms over a quiet noise floor, so the
// gate goes through all of its states.
std::vector<float> drumTrack (double rate)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int n = (int) (rate * 2.0) / block * block;
    const int period = (int) (rate * 0.25);
    const float decay = (float) std::exp (-1.0 / (rate * 0.04));
    std::vector<float> x ((size_t) n);
    float env = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        env = (i % period == 0) ? 0.8f : env * decay;
        x[(size_t) i] = noise (rng) * (env + 0.002f);
    }
    return x;
}

template <typename Process>
void timeBlocks (benchmark::State& state, double rate, Process&& process,
                 const std::function<void()>& betweenBlocks = {})
{
    const auto source = drumTrack (rate);
    juce::AudioBuffer<float> audio (2, block);
    double worst = 0.0;
    size_t offset = 0;
    int blocks = 0;
    for (auto _ : state)
    {
        audio.copyFrom (0, 0, source.data() + offset, block);
        audio.copyFrom (1, 0, source.data() + offset, block, 0.7f);
        offset = (offset + block) % source.size();
        if (betweenBlocks)
        {
            state.PauseTiming();
            betweenBlocks();
            state.ResumeTiming();
        }

        const auto t0 = std::chrono::steady_clock::now();
        process (audio);
        const auto t1 = std::chrono::steady_clock::now();
        // The first blocks warm the caches; the worst block is taken after them.
        if (++blocks > 8)
            worst = std::max (worst, std::chrono::duration<double, std::nano> (t1 - t0).count());
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) block * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters["worst_block_ns_per_sample_ch"] = worst / (block * 2);
}

void runGate (benchmark::State& state, double rate, bool learning)
{
    OrvaneDrumGateAudioProcessor gate;
    gate.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    // A learn lasts five seconds; a new one starts as soon as one ends.
    std::function<void()> restartLearn;
    if (learning)
        restartLearn = [&gate]
        {
            gate.timerCallback();
            if (gate.learnStatus != ovdg::LearnStatus::Listening)
                gate.startAutoLearn();
        };
    timeBlocks (
        state, rate, [&] (juce::AudioBuffer<float>& audio) { gate.processBlock (audio, midi); },
        restartLearn);
}

// The plain reference: a stereo-linked peak follower (instant attack, 1 ms release), one
// threshold and a linear gain ramp between the floor and 1, applied to both channels.
struct ReferenceGate
{
    float env = 0.0f, coef = 0.0f, threshold = 0.0316f;
    double gain = 0.001, floor = 0.001, up = 0.0, down = 0.0;

    void prepare (double rate)
    {
        coef = (float) std::exp (-1.0 / (rate * 0.001));
        up = (1.0 - floor) / (rate * 0.0005);
        down = (1.0 - floor) / (rate * 0.03);
    }

    void process (juce::AudioBuffer<float>& audio)
    {
        float* l = audio.getWritePointer (0);
        float* r = audio.getWritePointer (1);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float p = std::max (std::abs (l[i]), std::abs (r[i]));
            env = p >= env ? p : p + (env - p) * coef;
            gain = env >= threshold ? std::min (gain + up, 1.0) : std::max (gain - down, floor);
            l[i] *= (float) gain;
            r[i] *= (float) gain;
        }
    }
};
} // namespace

void gate48k (benchmark::State& s)
{
    runGate (s, 48000.0, false);
}
void gate48kLearning (benchmark::State& s)
{
    runGate (s, 48000.0, true);
}
void gate192k (benchmark::State& s)
{
    runGate (s, 192000.0, false);
}
void engine48k (benchmark::State& state)
{
    ovdg::GateEngine engine;
    engine.prepare (48000.0);
    std::vector<float> peaks (block), gains (block), envelopes (block);
    timeBlocks (state, 48000.0,
                [&] (juce::AudioBuffer<float>& audio)
                {
                    const float* l = audio.getReadPointer (0);
                    const float* r = audio.getReadPointer (1);
                    for (int i = 0; i < block; ++i)
                        peaks[(size_t) i] = std::max (std::abs (l[i]), std::abs (r[i]));
                    engine.process (peaks.data(), gains.data(), envelopes.data(), block);
                    benchmark::DoNotOptimize (gains.data());
                });
}
void reference48k (benchmark::State& state)
{
    ReferenceGate reference;
    reference.prepare (48000.0);
    timeBlocks (state, 48000.0,
                [&] (juce::AudioBuffer<float>& audio) { reference.process (audio); });
}

BENCHMARK (reference48k);
BENCHMARK (gate48k);
BENCHMARK (engine48k);
BENCHMARK (gate48kLearning);
BENCHMARK (gate192k);

// The processor needs JUCE's message manager (its timer, its preset manager).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
