// Times the EQ engine at 48 kHz stereo in blocks of 512 of noise, in every path, beside a plain
// reference measured in the same run: eight double-precision biquads in transposed direct form
// II with fixed coefficients, both channels interleaved. Each case reports its mean (ns per
// sample per channel, CPU time) and its worst block after the first second: each block's least
// time over five runs of the same blocks, so what the machine does drops out and what the engine
// does stays, beside the worst block of one run as it came. The table at the end gives every
// case as a ratio to the reference, with its target: the reference runs in turns with each case
// (half a millisecond of the case, then as many blocks of the reference), so the load of a shared
// machine moves both alike.
//
// The case "designer on the audio core" runs the processor with its designer thread and must be
// run on one core (taskset -c 0 oveq_bench): it plays in real time, a parameter moving every
// block once Linear plays, and reports its worst block in wall time against the same run with
// nothing moving. A third run moves the parameter from the start: no kernel then matches the
// newest request, so the Natural fallback plays throughout (its blocks are counted).
//
// The quiet cases play, in every mode, silence after a loud burst and noise of 1e-38, each
// against the same case playing noise in turns in the same run (at most 1.25x): the engine as
// called here and with the CPU flushing denormals, and the processor with its default settings.

#include "BiquadReference.h"
#include "PluginProcessor.h"
#include "design/BandDesign.h"
#include "dsp/EqEngine.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double rate = 48000.0;
constexpr int firstSecond = (int) (rate / block) + 1;

struct Result
{
    double worstNs = 0.0; // worst block after the first second, per sample and channel
    double onePassNs = 0.0; // the same from one run as it came, interruptions included
    double ratio = 0.0;     // cost against the reference's, measured in turns with it
    double referenceNs = 0.0; // the reference's cost in those turns
};
std::map<std::string, Result>& results()
{
    static std::map<std::string, Result> r;
    return r;
}

struct FallbackShare
{
    int fromStart = 0, fromStartBlocks = 0, others = 0;
};
FallbackShare& fallbackShare()
{
    static FallbackShare f;
    return f;
}

double threadCpuNs()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

std::vector<float> noise (std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v ((size_t) block * 64);
    for (auto& x : v)
        x = d (rng);
    return v;
}

void report (benchmark::State& state, const std::string& name, double worstBlockNs)
{
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter ((double) block * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters["worst_block_ns_per_sample_ch"] = worstBlockNs / (block * 2);
    results()[name].worstNs = worstBlockNs / (block * 2);
}

//==============================================================================
// The reference: eight bells, fixed coefficients, both channels in one register.
struct Reference : ovbench::BiquadReference
{
    Reference()
        : BiquadReference (block, rate)
    {
    }
};

void reference (benchmark::State& state)
{
    Reference ref;
    for (auto _ : state)
        ref.play();
    report (state, "reference", 0.0);
}

//==============================================================================
oveq::EqSettings eightBells()
{
    static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
    oveq::EqSettings s;
    for (int i = 0; i < 8; ++i)
    {
        auto& b = s.bands[i];
        b.active = true;
        b.filterType = 0;
        b.freqHz = freqs[i];
        b.q = 1.2f;
        b.gainDb = i % 2 == 0 ? 4.0f : -5.0f;
        b.thresholdDb = -30.0f;
        b.rangeDb = -6.0f;
    }
    return s;
}

// Every type, cuts at 24 dB/oct; the shelves and bells can be dynamic (six of the eight).
oveq::EqSettings eightBands (bool dynamic)
{
    static constexpr int types[8] = {4, 1, 0, 0, 0, 0, 2, 3};
    static constexpr float freqs[8] = {40, 120, 400, 1200, 3000, 5000, 9000, 16000};
    oveq::EqSettings s;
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

// What a case plays: noise; silence, after a first second of noise at full scale and ten
// seconds of silence; or noise of 1e-38 at most, below the smallest normal float.
enum class Input
{
    noise,
    silenceAfterBurst,
    tinyNoise
};

struct Case
{
    oveq::EqSettings settings;
    int phase = 0, quality = 0, character = 0;
    bool kickPocket = false;
    double fs = rate;
    bool glidingCuts = false;  // eight 96 dB/oct High Cuts whose frequency moves every block
    bool serveDesigns = false; // the designer's results are in before timing starts
    Input input = Input::noise;
    bool noDenormals = false; // the CPU flushes denormals, as the processor has it
};

// One engine playing a case: prepared, set and past its first second, where requests are
// served as a designer that keeps up would and crossfades are done. Two runs of one case play
// the same blocks from the same state.
class EngineRun
{
public:
    explicit EngineRun (const Case& caseToPlay)
        : c (caseToPlay)
        , settings (c.settings)
    {
        engine->prepare (c.fs, block);
        settings.phaseMode = c.phase;
        settings.quality = c.quality;
        settings.character = c.character;
        settings.kickPocket.enabled = c.kickPocket;
        settings.kickPocket.internalKey = true;
        if (c.glidingCuts)
            for (int i = 0; i < 8; ++i)
            {
                auto& b = settings.bands[i];
                b.active = true;
                b.filterType = 3;
                b.slopeDbPerOct = 96;
                b.gainDb = 0.0f;
                b.dynamic = false;
                b.freqHz = 2000.0f + 1500.0f * (float) i;
            }
        if (c.input == Input::silenceAfterBurst)
            for (auto& x : source)
                x *= 2.0f;
        if (c.input == Input::tinyNoise)
            for (auto& x : source)
                x *= 2.0e-38f;
        for (int i = 0; i < firstSecond; ++i)
        {
            play();
            if (c.serveDesigns)
                while (oveq::runDesignJob (*engine))
                {
                }
        }
        if (c.input == Input::silenceAfterBurst)
        {
            // Ringing filters take seconds to end in subnormal numbers (and may cycle there).
            std::fill (source.begin(), source.end(), 0.0f);
            for (int i = 0; i < 10 * firstSecond; ++i)
                play();
        }
    }

    void play()
    {
        if (c.noDenormals)
        {
            juce::ScopedNoDenormals flush;
            playBlock();
        }
        else
            playBlock();
    }

private:
    void playBlock()
    {
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        std::copy_n (source.begin() + (long) offset, block, right.begin());
        offset = (offset + block) % source.size();
        float* ch[2] = {left.data(), right.data()};
        if (c.glidingCuts)
            for (int i = 0; i < 8; ++i)
                settings.bands[i].freqHz =
                    2000.0f + 1500.0f * (float) i + (float) (blocks % 50) * 20.0f;
        engine->applySettings (settings);
        engine->process (ch, 2, nullptr, 0, block);
        ++blocks;
        benchmark::DoNotOptimize (left.data());
    }

    Case c;
    oveq::EqSettings settings;
    std::unique_ptr<oveq::EqEngine> engine = std::make_unique<oveq::EqEngine>();
    std::vector<float> source = noise (1);
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    size_t offset = 0;
    int blocks = 0;
};

double steadyNs()
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The worst block the engine itself makes: each block's time is the least over several runs of
// the same blocks from the same state, so an interruption of the machine (which lands in one
// run) drops out while anything the engine does at a given block stays in every run. The clock's
// own cost is taken off. `onePass` gets the worst block of the first run as it came, CPU time.
double worstBlockNs (const Case& c, double& onePass)
{
    constexpr int runs = 5, timed = 4 * firstSecond;
    std::vector<double> least ((size_t) timed, 1e300);
    double clockCost = 1e300;
    onePass = 0.0;
    for (int r = 0; r < runs; ++r)
    {
        EngineRun run (c);
        for (int i = 0; i < timed; ++i)
        {
            const double c0 = r == 0 ? threadCpuNs() : 0.0;
            const double t0 = steadyNs();
            run.play();
            const double t1 = steadyNs();
            if (r == 0)
                onePass = std::max (onePass, threadCpuNs() - c0);
            least[(size_t) i] = std::min (least[(size_t) i], t1 - t0);
            clockCost = std::min (clockCost, steadyNs() - t1);
        }
    }
    return std::max (0.0, *std::max_element (least.begin(), least.end()) - clockCost);
}

// The case's cost against another's, in turns of at least half a millisecond each (CPU time),
// so a change of the machine's load between the two falls on both.
template <typename Run, typename Against>
void measureBeside (Run& run, Against& ref, Result& result)
{
    const auto timeBlocks = [] (auto& player, int n)
    {
        const double t0 = threadCpuNs();
        for (int i = 0; i < n; ++i)
            player.play();
        return threadCpuNs() - t0;
    };
    int n = 1;
    while (timeBlocks (run, n) < 5e5)
        n *= 2;
    double engineNs = 0.0, referenceNs = 0.0;
    for (int turn = 0; turn < 40; ++turn)
    {
        engineNs += timeBlocks (run, n);
        referenceNs += timeBlocks (ref, n);
    }
    result.ratio = engineNs / referenceNs;
    result.referenceNs = referenceNs / (40.0 * n * block * 2);
}

// The case's cost against the reference's.
void measureBesideReference (EngineRun& run, Result& result)
{
    Reference ref;
    measureBeside (run, ref, result);
}

void runEngine (benchmark::State& state, const std::string& name, Case c)
{
    {
        EngineRun run (c);
        for (auto _ : state)
            run.play();
        measureBesideReference (run, results()[name]);
    }
    double onePass = 0.0;
    const double worst = worstBlockNs (c, onePass);
    report (state, name, worst);
    results()[name].onePassNs = onePass / (block * 2);
}

#define OV_ENGINE_CASE(function, ...)                                                            \
    void function (benchmark::State& s) { runEngine (s, #function, Case{__VA_ARGS__}); }         \
    BENCHMARK (function)

OV_ENGINE_CASE (flatLive, .settings = oveq::EqSettings{});
OV_ENGINE_CASE (bellsLive, .settings = eightBells());
OV_ENGINE_CASE (bellsMinimumStandard, .settings = eightBells(), .quality = 1);
OV_ENGINE_CASE (bellsMinimumPremium, .settings = eightBells(), .quality = 2);
OV_ENGINE_CASE (sixDynamicLive, .settings = eightBands (true));
OV_ENGINE_CASE (gentleStandard, .settings = eightBells(), .quality = 1,
                .character = 1);
OV_ENGINE_CASE (coolStandard, .settings = eightBells(), .quality = 1,
                .character = 2);
OV_ENGINE_CASE (warmStandard, .settings = eightBells(), .quality = 1,
                .character = 3);
OV_ENGINE_CASE (aggressiveStandard, .settings = eightBells(),
                .quality = 1, .character = 4);
OV_ENGINE_CASE (bellsNaturalStandard, .settings = eightBells(), .phase = 2, .quality = 1, .serveDesigns = true);
OV_ENGINE_CASE (bellsNaturalPremium, .settings = eightBells(), .phase = 2, .quality = 2, .serveDesigns = true);
OV_ENGINE_CASE (bellsLinearPremium, .settings = eightBells(), .phase = 1, .quality = 2, .serveDesigns = true);
OV_ENGINE_CASE (kickPocketLive, .settings = eightBells(), .kickPocket = true);
// Further paths, without a target of their own.
OV_ENGINE_CASE (staticBandsLive, .settings = eightBands (false));
OV_ENGINE_CASE (naturalPremiumDynamic, .settings = eightBands (true), .phase = 2, .quality = 2, .serveDesigns = true);
OV_ENGINE_CASE (naturalGlidingCutsStandard, .settings = oveq::EqSettings{}, .phase = 2, .quality = 1, .glidingCuts = true);
OV_ENGINE_CASE (naturalGlidingCutsPremium, .settings = oveq::EqSettings{}, .phase = 2, .quality = 2, .glidingCuts = true);
OV_ENGINE_CASE (linearPremium96k, .settings = eightBells(), .phase = 1, .quality = 2, .fs = 96000.0,
                .serveDesigns = true);
OV_ENGINE_CASE (linearFallback, .settings = eightBands (true), .phase = 1, .quality = 2, .serveDesigns = true);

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

//==============================================================================
// The processor in real time with its designer thread, Linear Premium: the worst block (wall
// time) with a band's gain moving every block from block movingFrom on (never when negative).
struct Worst
{
    double wallNs = 0.0, cpuNs = 0.0; // wall time holds the designer's share of the core
    int blocks = 0, fallbackBlocks = 0; // timed blocks, and those the Natural fallback played
};

Worst designerWorstBlock (int movingFrom, int seconds)
{
    OrvaneEQAudioProcessor proc;
    proc.setPlayConfigDetails (2, 2, rate, block);
    proc.setPhaseAndQuality (1, 2);
    const auto set = [&proc] (const juce::String& id, float value)
    {
        for (auto* p : proc.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r && r->paramID == id)
                r->setValueNotifyingHost (r->convertTo0to1 (value));
    };
    static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
    for (int i = 0; i < 8; ++i)
    {
        const auto prefix = "b" + juce::String (i + 1);
        set (prefix + "On", 1.0f);
        set (prefix + "Freq", freqs[i]);
        set (prefix + "Gain", i % 2 == 0 ? 4.0f : -5.0f);
    }
    proc.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto source = noise (2);
    const auto period = std::chrono::duration<double> (block / rate);
    auto next = std::chrono::steady_clock::now();
    Worst worst;
    const int total = seconds * firstSecond;
    for (int b = 0; b < total; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source.data() + (size_t) ((b % 64) * block), block);
        if (movingFrom >= 0 && b >= movingFrom)
            set ("b3Gain", 4.0f + 3.0f * (float) std::sin (b * 0.05));
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuNs();
        proc.processBlock (buffer, midi);
        const double c1 = threadCpuNs();
        const auto t1 = std::chrono::steady_clock::now();
        if (b >= firstSecond)
        {
            ++worst.blocks;
            worst.fallbackBlocks += proc.engine.getPublishedFallback() ? 1 : 0;
            worst.wallNs = std::max (worst.wallNs,
                                     std::chrono::duration<double, std::nano> (t1 - t0).count());
            worst.cpuNs = std::max (worst.cpuNs, c1 - c0);
        }
        // The host calls again one period later; the designer works in between.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }
    proc.releaseResources();
    return worst;
}

void designerOnTheAudioCore (benchmark::State& state)
{
    Worst still, moving, movingFromStart;
    for (auto _ : state)
    {
        still = designerWorstBlock (-1, 4);
        moving = designerWorstBlock (firstSecond, 4);
        movingFromStart = designerWorstBlock (0, 4);
    }
    state.counters["still_worst_block_ms"] = still.wallNs * 1e-6;
    state.counters["moving_worst_block_ms"] = moving.wallNs * 1e-6;
    state.counters["still_worst_block_cpu_ms"] = still.cpuNs * 1e-6;
    state.counters["moving_worst_block_cpu_ms"] = moving.cpuNs * 1e-6;
    results()["designer: still worst block"].worstNs = still.wallNs / (block * 2);
    results()["designer: moving worst block"].worstNs = moving.wallNs / (block * 2);
    results()["designer: still worst block, cpu"].worstNs = still.cpuNs / (block * 2);
    results()["designer: moving worst block, cpu"].worstNs = moving.cpuNs / (block * 2);
    results()["designer: moving from the start"].worstNs = movingFromStart.wallNs / (block * 2);
    results()["designer: moving from the start, cpu"].worstNs =
        movingFromStart.cpuNs / (block * 2);
    fallbackShare() = {movingFromStart.fallbackBlocks, movingFromStart.blocks,
                       moving.fallbackBlocks + still.fallbackBlocks};
}
BENCHMARK (designerOnTheAudioCore)->Iterations (1)->Unit (benchmark::kMillisecond);

//==============================================================================
// Quiet input in every mode: silence after a loud burst, and noise below the smallest normal
// float, each against the same mode playing noise, in turns in the same run. Twice: as the
// engine is called here, and with the CPU flushing denormals as the processor has it.
struct QuietRow
{
    std::string name, label;
    double target; // ratio to the same mode with noise
};
std::vector<QuietRow>& quietRows()
{
    static std::vector<QuietRow> r;
    return r;
}

void runQuiet (benchmark::State& state, const std::string& name, Case c)
{
    EngineRun run (c);
    for (auto _ : state)
        run.play();
    Case loud = c;
    loud.input = Input::noise;
    EngineRun noiseRun (loud);
    measureBeside (run, noiseRun, results()[name]);
}

struct QuietMode
{
    const char* name;
    int phase, quality;
    bool serveDesigns;
};
constexpr QuietMode quietModes[] = {
    {"MinimumLive", 0, 0, false},    {"MinimumStandard", 0, 1, false},
    {"MinimumPremium", 0, 2, false}, {"NaturalStandard", 2, 1, true},
    {"NaturalPremium", 2, 2, true},  {"LinearPremium", 1, 2, true},
};

struct QuietBands
{
    const char* tag;
    const char* name;
    oveq::EqSettings (*settings)();
};
const QuietBands quietBands[] = {
    {"Flat", "flat", [] { return oveq::EqSettings{}; }},
    {"Bells", "eight static bells", eightBells},
    {"Dynamic", "eight bands, six dynamic", [] { return eightBands (true); }},
};

const bool quietRegistered = []
{
    for (const auto& m : quietModes)
        for (const auto& bands : quietBands)
            for (bool noDenormals : {false, true})
                for (Input input : {Input::silenceAfterBurst, Input::tinyNoise})
                {
                    const bool tiny = input == Input::tinyNoise;
                    const std::string name = std::string ("quiet") + m.name + bands.tag +
                                             (tiny ? "TinyNoise" : "SilenceAfterBurst") +
                                             (noDenormals ? "NoDenormals" : "");
                    const std::string label =
                        std::string (m.name) + ", " + bands.name + ", " +
                        (tiny ? "1e-38 noise" : "silence after a burst") +
                        (noDenormals ? ", CPU flushing denormals" : "");
                    Case c{.settings = bands.settings(), .phase = m.phase, .quality = m.quality};
                    c.serveDesigns = m.serveDesigns;
                    c.input = input;
                    c.noDenormals = noDenormals;
                    quietRows().push_back ({name, label, 1.25});
                    benchmark::RegisterBenchmark (name.c_str(), [name, c] (benchmark::State& s)
                                                  { runQuiet (s, name, c); });
                }
    return true;
}();

// The same through the processor (default settings but the mode), as a host plays it: the
// processor sets flush-to-zero itself.
class ProcessorRun
{
public:
    ProcessorRun (const QuietMode& m, Input input)
    {
        proc.setPlayConfigDetails (2, 2, rate, block);
        proc.setPhaseAndQuality (m.phase, m.quality);
        proc.setNonRealtime (true); // designs are waited for
        proc.prepareToPlay (rate, block);
        source = noise (3);
        const float scale = input == Input::tinyNoise ? 2.0e-38f : 2.0f;
        if (input != Input::noise)
            for (auto& x : source)
                x *= scale;
        for (int i = 0; i < firstSecond; ++i)
            play();
        if (input == Input::silenceAfterBurst)
        {
            std::fill (source.begin(), source.end(), 0.0f);
            for (int i = 0; i < 10 * firstSecond; ++i)
                play();
        }
        proc.setNonRealtime (false);
    }

    ~ProcessorRun() { proc.releaseResources(); }

    void play()
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source.data() + offset, block);
        offset = (offset + block) % source.size();
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

private:
    OrvaneEQAudioProcessor proc;
    juce::AudioBuffer<float> buffer{2, block};
    juce::MidiBuffer midi;
    std::vector<float> source;
    size_t offset = 0;
};

const bool quietProcessorRegistered = []
{
    for (const auto& m : quietModes)
        for (Input input : {Input::silenceAfterBurst, Input::tinyNoise})
        {
            const std::string name =
                std::string ("quietProcessor") + m.name +
                (input == Input::tinyNoise ? "TinyNoise" : "SilenceAfterBurst");
            const std::string label =
                std::string ("processor, ") + m.name + ", default settings, " +
                (input == Input::tinyNoise ? "1e-38 noise" : "silence after a burst");
            quietRows().push_back ({name, label, 1.25});
            benchmark::RegisterBenchmark (
                name.c_str(),
                [name, m, input] (benchmark::State& s)
                {
                    ProcessorRun run (m, input);
                    for (auto _ : s)
                        run.play();
                    ProcessorRun noiseRun (m, Input::noise);
                    measureBeside (run, noiseRun, results()[name]);
                });
        }
    return true;
}();

void printQuietTable()
{
    std::printf ("\nQuiet input, each against the same mode with noise measured in turns with "
                 "it.\n\n| case (48 kHz stereo, 512 blocks) | noise beside it, ns/sample/ch | "
                 "ratio | target |\n|---|---|---|---|\n");
    for (const auto& row : quietRows())
    {
        const auto res = results().find (row.name);
        if (res == results().end() || res->second.ratio <= 0.0)
            continue;
        std::printf ("| %s | %.2f | %.2fx | <= %.2fx%s |\n", row.label.c_str(),
                     res->second.referenceNs, res->second.ratio, row.target,
                     res->second.ratio <= row.target ? "" : " (missed)");
    }
}

//==============================================================================
/** Keeps each run's mean for the table. */
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto it = run.counters.find ("ns_per_sample_ch");
            if (it != run.counters.end())
                means[run.benchmark_name()] = it->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns (runs);
    }
    std::map<std::string, double> means;
};

struct Row
{
    const char* benchmark;
    const char* label;
    double target;     // ratio to the reference, 0: none
    bool staticCase;   // its worst block must stay within 3x its mean
};

constexpr Row rows[] = {
    {"flatLive", "flat, Live", 0.25, true},
    {"bellsLive", "eight static bells, Live", 1.5, true},
    {"bellsMinimumStandard", "eight static bells, Minimum Standard", 1.5, true},
    {"bellsMinimumPremium", "eight static bells, Minimum Premium", 1.5, true},
    {"sixDynamicLive", "eight bands, six dynamic, Live", 4.0, false},
    {"gentleStandard", "Gentle at Standard", 5.0, true},
    {"coolStandard", "Cool at Standard", 5.0, true},
    {"warmStandard", "Warm at Standard", 5.0, true},
    {"aggressiveStandard", "Aggressive at Standard", 5.0, true},
    {"bellsNaturalStandard", "Natural Standard, eight static bells", 6.0, true},
    {"bellsNaturalPremium", "Natural Premium, eight static bells", 10.0, true},
    {"bellsLinearPremium", "Linear Premium, eight static bells", 4.0, true},
    {"kickPocketLive", "KickPocket on, internal key, eight static bells, Live", 2.5, false},
    {"staticBandsLive", "eight bands of every type, Live", 0.0, true},
    {"naturalPremiumDynamic", "Natural Premium, six dynamic", 0.0, false},
    {"naturalGlidingCutsStandard", "Natural Standard, eight gliding 96 dB/oct cuts", 0.0, false},
    {"naturalGlidingCutsPremium", "Natural Premium, eight gliding 96 dB/oct cuts", 0.0, false},
    {"linearPremium96k", "Linear Premium at 96 kHz, eight static bells", 0.0, true},
    {"linearFallback", "Linear Premium fallback, six dynamic", 0.0, false},
};

void printTable (const TableReporter& reporter)
{
    if (const auto ref = reporter.means.find ("reference"); ref != reporter.means.end())
        std::printf ("\nreference (eight double biquads, stereo interleaved): %.2f ns per sample "
                     "per channel\n",
                     ref->second);
    std::printf ("\nEach ratio is against the reference measured in turns with the case.\n\n"
                 "| case (48 kHz stereo, 512 blocks) | ns/sample/ch | reference beside it | ratio "
                 "| target | worst block / mean | one run as it came |\n"
                 "|---|---|---|---|---|---|---|\n");
    for (const auto& row : rows)
    {
        const auto it = reporter.means.find (row.benchmark);
        const auto res = results().find (row.benchmark);
        if (it == reporter.means.end() || res == results().end() || res->second.ratio <= 0.0)
            continue;
        const double ratio = res->second.ratio, worst = res->second.worstNs;
        char target[32] = "-";
        if (row.target > 0.0)
            std::snprintf (target, sizeof target, "<= %.2gx%s", row.target,
                           ratio <= row.target ? "" : " (missed)");
        char spread[32] = "-";
        if (worst > 0.0)
            std::snprintf (spread, sizeof spread, "%.2f%s", worst / it->second,
                           row.staticCase && worst / it->second > 3.0 ? " (over 3)" : "");
        char onePass[32] = "-";
        if (res->second.onePassNs > 0.0)
            std::snprintf (onePass, sizeof onePass, "%.2f", res->second.onePassNs / it->second);
        std::printf ("| %s | %.2f | %.2f | %.2fx | %s | %s | %s |\n", row.label, it->second,
                     res->second.referenceNs, ratio, target, spread, onePass);
    }
    // Wall time of the worst block shows how much of the core the designer took; its CPU time
    // is the audio thread's own work (a new kernel's crossfade).
    const auto ms = [] (const char* key)
    {
        const auto it = results().find (key);
        return it != results().end() ? it->second.worstNs * block * 2 * 1e-6 : 0.0;
    };
    const double still = ms ("designer: still worst block"),
                 moving = ms ("designer: moving worst block");
    if (still > 0.0)
    {
        std::printf ("| Linear Premium in real time, designer on the audio core: worst block, a "
                     "parameter moving every block once Linear plays, against still | %.3f ms vs "
                     "%.3f ms (CPU %.3f vs %.3f) | - | %.2fx | <= 3x | - | - |\n",
                     moving, still, ms ("designer: moving worst block, cpu"),
                     ms ("designer: still worst block, cpu"), moving / still);
        const auto& f = fallbackShare();
        std::printf ("| the same, moving from the start: Natural fallback in %d of %d blocks (%d "
                     "in the other two runs) | %.3f ms (CPU %.3f) | - | %.2fx | - | - | - |\n",
                     f.fromStart, f.fromStartBlocks, f.others,
                     ms ("designer: moving from the start"),
                     ms ("designer: moving from the start, cpu"),
                     ms ("designer: moving from the start") / still);
    }
}
} // namespace

BENCHMARK (reference);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printTable (reporter);
    printQuietTable();
    benchmark::Shutdown();
    return 0;
}
