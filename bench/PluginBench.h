#pragma once

// A plug-in's processBlock as a host calls it: the real processor with its parameter tree, 48 kHz
// stereo, prepared for and played in blocks of 32, 64 and 512 samples, at each setting a
// benchmark names. Beside it, in turns within one run so the load of a shared machine falls on
// all of them alike: a pass-through processor whose parameter tree is built from the plug-in's
// own layout and whose processBlock is JUCE's plug-in template's (denormals off, surplus outputs
// cleared) reading every parameter once through pointers kept from construction, and the plain
// reference (eight double biquads). Each figure is the median over the turns of a batch's cost
// (CPU time), in ns per sample per channel.
//
// A processor's cost per block is c(n) = F + n v; F, its fixed cost per block, comes from the
// blocks of 32 and 512 of one turn: F = c(32) - 32 (c(512) - c(32)) / 480. The plug-in's F is
// compared with the pass-through's, each the median over the turns, with the spread of the
// middle half of the turns beside it: where the plug-in's work per sample is large, its F is the
// small difference of two large figures and the spread says how far it can be trusted.

#include "BiquadReference.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovbench
{

inline constexpr double benchRate = 48000.0;
inline constexpr int benchBlocks[] = {32, 64, 512};
inline constexpr int numBenchBlocks = 3;

/** Block sizes to play; --blocks=32,512 on the command line plays only those (for a profiler,
    which then sees each block size on its own). */
inline std::vector<int>& playedBlocks()
{
    static std::vector<int> blocks (std::begin (benchBlocks), std::end (benchBlocks));
    return blocks;
}
inline constexpr double fixedCostTarget = 1.5;

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** Reads every parameter of its tree once per block and leaves the audio as it came. */
class PassThrough final : public juce::AudioProcessor
{
public:
    explicit PassThrough (Layout layout)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , parameters (*this, nullptr, "PASSTHROUGH", std::move (layout))
    {
        for (auto* p : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values.push_back (parameters.getRawParameterValue (ranged->paramID));
        snapshot.resize (values.size());
    }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
        for (std::size_t i = 0; i < values.size(); ++i)
            snapshot[i] = values[i]->load (std::memory_order_relaxed);
    }

    const juce::String getName() const override { return "Pass-through"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;

private:
    std::vector<std::atomic<float>*> values;
    std::vector<float> snapshot;
};

/** Sets a parameter by id to a plain value, as a host would (setup only, never timed). */
inline void setPlain (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged && ranged->paramID == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    std::fprintf (stderr, "no parameter %s\n", id.toRawUTF8());
    std::abort();
}

/** One setting of a benchmark: its name and what it does to a fresh processor before prepare. */
struct Setting
{
    std::string name;
    std::function<void (juce::AudioProcessor&)> apply;
};

/** A ceiling on the plug-in's cost against the reference's at one setting and block size. */
struct ReferenceTarget
{
    std::string setting;
    int block = 0;
    double ratio = 0.0;
};

struct Plugin
{
    std::string name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    std::function<Layout()> layout;
    std::vector<Setting> settings;
    std::vector<ReferenceTarget> targets;
    // Input of both channels (the second starts elsewhere in it); noise when empty.
    std::vector<float> source;
};

//==============================================================================
namespace detail
{
inline double threadCpuNs() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

/** Feeds a processor blocks of the source, in place, as a host does. */
class Player
{
public:
    Player (juce::AudioProcessor& p, int blockSize, const std::vector<float>& input)
        : processor (p)
        , block (blockSize)
        , source (input)
        , buffer (2, blockSize)
    {
    }

    void play()
    {
        const auto span = source.size() - (std::size_t) block;
        buffer.copyFrom (0, 0, source.data() + offset, block);
        buffer.copyFrom (1, 0, source.data() + (offset + span / 2) % span, block);
        offset = (offset + (std::size_t) block) % span;
        processor.processBlock (buffer, midi);
    }

private:
    juce::AudioProcessor& processor;
    int block;
    const std::vector<float>& source;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::size_t offset = 0;
};

struct Timed
{
    std::function<void()> play;
    int block = 0;
    int batch = 1;
    std::vector<double> turns; // each turn's batch, ns

    double perBlock (std::size_t turn) const { return turns[turn] / batch; }
};

[[gnu::noinline]] inline double runBatch (Timed& t)
{
    const double t0 = threadCpuNs();
    for (int i = 0; i < t.batch; ++i)
        t.play();
    return threadCpuNs() - t0;
}

inline double fixedCost (double perBlock32, double perBlock512)
{
    return perBlock32 - 32.0 * (perBlock512 - perBlock32) / 480.0;
}

/** The median, and the spread of the middle half (upper quartile less lower). */
struct Spread
{
    double median = 0.0, quartileSpread = 0.0;
};

inline Spread spreadOf (std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort (v.begin(), v.end());
    const auto at = [&v] (double q)
    { return v[(std::size_t) std::lround (q * (double) (v.size() - 1))]; };
    return {at (0.5), at (0.75) - at (0.25)};
}
} // namespace detail

struct SettingResult
{
    std::string setting;
    // ns per sample per channel; 0 for a block size not played
    double plugin[numBenchBlocks]{}, passThrough[numBenchBlocks]{}, reference[numBenchBlocks]{};
    detail::Spread pluginFixed, passFixed; // ns per block; median 0 when not played
};

/** Plays each setting in turns with the pass-through and the reference, all three block sizes. */
inline SettingResult measureSetting (const Plugin& plugin, const Setting& setting, int turns)
{
    const auto& source = plugin.source;
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    std::vector<std::unique_ptr<detail::Player>> players;
    std::vector<std::unique_ptr<BiquadReference>> references;
    std::vector<detail::Timed> timed;

    for (const int block : benchBlocks)
    {
        auto p = plugin.make();
        setting.apply (*p);
        p->setPlayConfigDetails (2, 2, benchRate, block);
        p->prepareToPlay (benchRate, block);
        players.push_back (std::make_unique<detail::Player> (*p, block, source));
        processors.push_back (std::move (p));
    }
    for (const int block : benchBlocks)
    {
        auto p = std::make_unique<PassThrough> (plugin.layout());
        p->setPlayConfigDetails (2, 2, benchRate, block);
        p->prepareToPlay (benchRate, block);
        players.push_back (std::make_unique<detail::Player> (*p, block, source));
        processors.push_back (std::move (p));
    }
    for (const int block : benchBlocks)
        references.push_back (std::make_unique<BiquadReference> (block, benchRate));

    const auto add = [&timed] (std::function<void()> play, int block)
    {
        detail::Timed t;
        t.play = std::move (play);
        t.block = block;
        timed.push_back (std::move (t));
    };
    for (std::size_t i = 0; i < players.size(); ++i)
        add ([player = players[i].get()] { player->play(); }, benchBlocks[i % numBenchBlocks]);
    for (auto& r : references)
        add ([ref = r.get()] { ref->play(); }, r->blockSize());

    // Past the first second (smoothing, fades, first designs), then batches of half a
    // millisecond or more.
    const auto played = [] (const detail::Timed& t)
    {
        const auto& blocks = playedBlocks();
        return std::find (blocks.begin(), blocks.end(), t.block) != blocks.end();
    };
    for (auto& t : timed)
    {
        if (!played (t))
            continue;
        for (int i = 0; i < (int) benchRate / t.block + 1; ++i)
            t.play();
        while (detail::runBatch (t) < 5e5)
            t.batch *= 2;
    }
    for (int turn = 0; turn < turns; ++turn)
        for (auto& t : timed)
            if (played (t))
                t.turns.push_back (detail::runBatch (t));

    const auto perSampleChannel = [] (const detail::Timed& t)
    {
        if (t.turns.empty())
            return 0.0;
        return detail::spreadOf (t.turns).median / ((double) t.batch * t.block * 2);
    };
    const auto fixed = [] (const detail::Timed& at32, const detail::Timed& at512)
    {
        std::vector<double> f;
        for (std::size_t i = 0; i < std::min (at32.turns.size(), at512.turns.size()); ++i)
            f.push_back (detail::fixedCost (at32.perBlock (i), at512.perBlock (i)));
        return detail::spreadOf (f);
    };

    SettingResult r;
    r.setting = setting.name;
    for (int b = 0; b < numBenchBlocks; ++b)
    {
        r.plugin[b] = perSampleChannel (timed[(std::size_t) b]);
        r.passThrough[b] = perSampleChannel (timed[(std::size_t) (numBenchBlocks + b)]);
        r.reference[b] = perSampleChannel (timed[(std::size_t) (2 * numBenchBlocks + b)]);
    }
    r.pluginFixed = fixed (timed[0], timed[2]);
    r.passFixed = fixed (timed[3], timed[5]);
    return r;
}

//==============================================================================
inline void printResults (const Plugin& plugin, const std::vector<SettingResult>& results,
                          int turns)
{
    std::printf ("\n%s, processBlock at 48 kHz stereo: ns per sample per channel, the median of %d "
                 "turns of the plug-in, a pass-through processor with the same parameter tree "
                 "and the reference (eight double biquads, stereo interleaved).\n\n"
                 "| setting | block | plug-in | pass-through | reference | plug-in / reference "
                 "| target |\n|---|---|---|---|---|---|---|\n",
                 plugin.name.c_str(), turns);
    for (const auto& r : results)
        for (int b = 0; b < numBenchBlocks; ++b)
        {
            if (r.plugin[b] <= 0.0)
                continue;
            const double ratio = r.plugin[b] / r.reference[b];
            char target[48] = "-";
            for (const auto& t : plugin.targets)
                if (t.setting == r.setting && t.block == benchBlocks[b])
                    std::snprintf (target, sizeof target, "<= %.2fx%s", t.ratio,
                                   ratio <= t.ratio ? "" : " (missed)");
            std::printf ("| %s | %d | %.3f | %.3f | %.3f | %.3fx | %s |\n", r.setting.c_str(),
                         benchBlocks[b], r.plugin[b], r.passThrough[b], r.reference[b], ratio,
                         target);
        }

    std::printf ("\nFixed cost per block from the blocks of 32 and 512, ns per block (median, and "
                 "the spread of the middle half of the turns):\n\n"
                 "| setting | plug-in | pass-through | ratio | target |\n|---|---|---|---|---|\n");
    for (const auto& r : results)
    {
        if (r.pluginFixed.median == 0.0 && r.passFixed.median == 0.0)
            continue;
        const double ratio = r.pluginFixed.median / r.passFixed.median;
        std::printf ("| %s | %.1f (%.1f) | %.1f (%.1f) | %.2fx | <= %.1fx%s |\n", r.setting.c_str(),
                     r.pluginFixed.median, r.pluginFixed.quartileSpread, r.passFixed.median,
                     r.passFixed.quartileSpread, ratio, fixedCostTarget,
                     ratio <= fixedCostTarget ? "" : " (missed)");
    }
    std::fflush (stdout);
}

//==============================================================================
namespace detail
{
[[gnu::noinline]] inline void warmUp (Player& player, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        player.play();
}

/** The stretch an instruction counter collects (scripts/fixed-cost.sh). */
[[gnu::noinline]] inline void playBatch (Player& player, int blocks)
{
    for (int i = 0; i < blocks; ++i)
    {
        asm volatile ("" ::: "memory"); // kept apart from warmUp's loop
        player.play();
    }
}

/** --play=<setting>,<plugin|pass>,<block>,<blocks>: one processor, past its first second, then
    the given number of blocks in playBatch, for a counter that sees only that call. */
inline int playForCounter (const Plugin& plugin, const juce::String& spec)
{
    const auto fields = juce::StringArray::fromTokens (spec, ",", "");
    const int index = fields[0].getIntValue();
    const int block = fields[2].getIntValue();
    const int blocks = fields[3].getIntValue();
    if (fields.size() != 4 || index < 0 || index >= (int) plugin.settings.size() || block < 1
        || block > 8192 || blocks < 1 || (fields[1] != "plugin" && fields[1] != "pass"))
    {
        std::fprintf (stderr, "--play=<setting 0..%d>,<plugin|pass>,<block>,<blocks>\n",
                      (int) plugin.settings.size() - 1);
        return 2;
    }
    std::unique_ptr<juce::AudioProcessor> p;
    if (fields[1] == "pass")
        p = std::make_unique<PassThrough> (plugin.layout());
    else
    {
        p = plugin.make();
        plugin.settings[(std::size_t) index].apply (*p);
    }
    p->setPlayConfigDetails (2, 2, benchRate, block);
    p->prepareToPlay (benchRate, block);
    Player player (*p, block, plugin.source);
    warmUp (player, (int) benchRate / block + 1);
    playBatch (player, blocks);
    return 0;
}
} // namespace detail

/** Registers one benchmark per setting and runs them; the tables follow Google Benchmark's.
    --settings lists the settings, one a line; --play (see playForCounter) plays one for an
    instruction counter instead. */
inline int runPluginBenchmarks (int argc, char** argv, Plugin plugin, int turns = 50)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (plugin.source.empty())
        plugin.source = noise (1, 512 * 64);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--settings")
        {
            for (const auto& setting : plugin.settings)
                std::printf ("%s\n", setting.name.c_str());
            return 0;
        }
        if (arg.startsWith ("--play="))
            return detail::playForCounter (plugin, arg.fromFirstOccurrenceOf ("=", false, false));
    }

    std::vector<SettingResult> results;
    for (const auto& setting : plugin.settings)
        benchmark::RegisterBenchmark ((plugin.name + "/" + setting.name).c_str(),
                                      [&plugin, &results, setting, turns] (benchmark::State& state)
                                      {
                                          SettingResult r;
                                          for (auto _ : state)
                                              r = measureSetting (plugin, setting, turns);
                                          for (int b = 0; b < numBenchBlocks; ++b)
                                          {
                                              const auto n = std::to_string (benchBlocks[b]);
                                              state.counters["plugin_" + n] = r.plugin[b];
                                              state.counters["ref_" + n] = r.reference[b];
                                          }
                                          state.counters["fixed_ns"] = r.pluginFixed.median;
                                          state.counters["pass_fixed_ns"] = r.passFixed.median;
                                          results.push_back (r);
                                      })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);

    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (!arg.startsWith ("--blocks="))
        {
            args.push_back (argv[i]);
            continue;
        }
        playedBlocks().clear();
        for (const auto& b :
             juce::StringArray::fromTokens (arg.fromFirstOccurrenceOf ("=", false, false), ",", ""))
            playedBlocks().push_back (b.getIntValue());
    }
    argc = (int) args.size();
    argv = args.data();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printResults (plugin, results, turns);
    benchmark::Shutdown();
    return 0;
}

} // namespace ovbench
