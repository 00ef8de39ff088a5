// A host that switches processing off and on (IAudioProcessor::setProcessing, as hosts do at a
// transport stop and start, or when a track goes quiet) hears no audio from before the stop, and
// what plays next sounds as it does in a freshly prepared instance. And an equaliser state
// restored from another thread while the audio thread plays never bursts.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace ov::hosttest
{
namespace
{
constexpr double restartRate = 48000.0;
constexpr int restartBlock = 512;
constexpr int restartLength = 16384; // past the longest latency and tail (the EQ's Linear path)

struct RestartCase
{
    const PluginRow* row;
    const Configuration* config;

    friend void PrintTo (const RestartCase& c, std::ostream* out)
    {
        *out << c.row->key << " " << c.config->name;
    }
};

std::vector<RestartCase> restartCases()
{
    std::vector<RestartCase> cases;
    for (auto& row : pluginRows())
        for (auto& config : row.processing)
            cases.push_back ({&row, &config});
    return cases;
}

std::string restartCaseName (const ::testing::TestParamInfo<RestartCase>& info)
{
    return (info.param.row->key + "_" + info.param.config->name).toStdString();
}

// An offline instance (a plug-in may finish its background designs first, so every render
// repeats), prepared, and released before it goes.
struct Restartable
{
    std::unique_ptr<juce::AudioPluginInstance> instance;

    ~Restartable()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool create (const PluginRow& row, const Configuration* config)
    {
        juce::String error;
        auto made = createInstance (row.bundle, error);
        if (made == nullptr)
        {
            ADD_FAILURE() << error;
            return false;
        }
        made->setNonRealtime (true);
        if (config != nullptr && !applyConfiguration (*made, *config, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        made->prepareToPlay (restartRate, restartBlock);
        instance = std::move (made);
        settleLatency (*instance);
        return true;
    }

    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input)
    {
        auto audio = input;
        processInBlocks (*instance, audio, restartBlock);
        return audio;
    }
};

juce::AudioBuffer<float> programme (int channels, juce::int64 seed, float gain)
{
    auto audio = noise (channels, restartLength, seed);
    audio.applyGain (gain);
    return audio;
}

float restartPeak (const juce::AudioBuffer<float>& audio, int channels)
{
    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    return peak;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

// Each plug-in's output trim, moved while processing is off: the restart starts at the new
// value, as a fresh instance does, with no glide from the old one.
juce::String outputTrimOf (const PluginRow& row)
{
    static const std::map<juce::String, juce::String> trims{
        {"OrvaneEQ", "outGainDb"},          {"OrvaneSaturator", "outputGain"},
        {"OrvaneDrumGate", "ioGainDb"},     {"OrvaneDistortion", "outputGain"},
        {"OrvaneCompressor", "outputGain"}, {"OrvaneTransientShaper", "output"}};
    const auto found = trims.find (row.key);
    return found != trims.end() ? found->second : juce::String();
}

class HostRestart : public ::testing::TestWithParam<RestartCase>
{
};

// Loud programme, processing off and on through the module's own IAudioProcessor, then silence:
// nothing of the programme may come out (delay lines, filters, oversamplers, convolution and
// envelopes start over, as after a preparation). Then loud programme, off, the output trim moved,
// on again, and a quiet programme: it must sound as in a fresh instance, whose detectors and
// smoothing start from nothing and from the current values.
TEST_P (HostRestart, SwitchedOffAndOnItForgetsWhatPlayedBefore)
{
    auto& row = *GetParam().row;
    const auto* config = GetParam().config;
    Restartable played;
    ASSERT_TRUE (played.create (row, config));
    RawPlugin raw (*played.instance);
    ASSERT_TRUE (raw.valid());
    const int channels = bufferChannels (*played.instance);
    const int outputs = played.instance->getMainBusNumOutputChannels();
    const int latency = pluginLatency (*played.instance);

    played.play (programme (channels, 7, 3.0f));
    ASSERT_TRUE (raw.setProcessing (false));
    ASSERT_TRUE (raw.setProcessing (true));
    juce::AudioBuffer<float> silence (channels, restartLength);
    silence.clear();
    const float after = restartPeak (played.play (silence), outputs);
    EXPECT_LE (after, 1.0e-6f) << "silence after the restart peaks at " << decibels (after)
                               << " dBFS";
    EXPECT_EQ (pluginLatency (*played.instance), latency);

    played.play (programme (channels, 8, 3.0f));
    ASSERT_TRUE (raw.setProcessing (false));
    auto trimmed = *config;
    if (const auto trim = outputTrimOf (row); trim.isNotEmpty())
    {
        trimmed.parameters.push_back ({trim, 0.0f, "-5"});
        juce::String error;
        Configuration moved;
        moved.parameters = {trimmed.parameters.back()};
        ASSERT_TRUE (applyConfiguration (*played.instance, moved, error)) << error;
    }
    ASSERT_TRUE (raw.setProcessing (true));
    const auto quiet = programme (channels, 9, 0.1f);
    const auto restarted = played.play (quiet);

    Restartable fresh;
    ASSERT_TRUE (fresh.create (row, &trimmed));
    const auto expected = fresh.play (quiet);

    double worst = 0.0;
    int worstAt = -1;
    for (int ch = 0; ch < outputs; ++ch)
        for (int i = 0; i < restartLength; ++i)
        {
            const double d = std::abs ((double) restarted.getSample (ch, i) -
                                       (double) expected.getSample (ch, i));
            if (d > worst)
            {
                worst = d;
                worstAt = i;
            }
        }
    const double scale = std::max (1.0e-9, (double) restartPeak (expected, outputs));
    EXPECT_LE (worst, 1.0e-5 * scale)
        << "differs from a fresh instance by " << decibels (worst / scale)
        << " dB of its peak, most at sample " << worstAt;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostRestart);
INSTANTIATE_TEST_SUITE_P (Family, HostRestart, ::testing::ValuesIn (restartCases()),
                          restartCaseName);

//==============================================================================
// The equaliser's states restored while it plays, as a host restores one when the user picks a
// host preset or undoes during playback: from another thread than the audio thread.

constexpr int eqStates = 8;
constexpr int eqRestores = 200;
constexpr int eqRestoreBlocks = 600;

// Every parameter drawn over its range, the phase and quality too; the plug-in's own state bytes.
std::vector<juce::MemoryBlock> randomEqStates (const PluginRow& row, juce::Random& random)
{
    juce::String error;
    auto maker = createInstance (row.bundle, error);
    if (maker == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }
    std::vector<juce::MemoryBlock> states;
    for (int s = 0; s < eqStates; ++s)
    {
        for (auto* p : maker->getParameters())
            p->setValueNotifyingHost (random.nextFloat());
        juce::MemoryBlock hostState;
        maker->getStateInformation (hostState);
        auto xml = pluginState (hostState);
        if (xml == nullptr)
        {
            ADD_FAILURE() << "the host state holds no plug-in state";
            return {};
        }
        xml->setAttribute ("oveqPhase", random.nextInt (3));
        xml->setAttribute ("oveqQuality", random.nextInt (3));
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        states.push_back (state);
    }
    return states;
}

// The state's own peak: restored before a fresh instance is prepared, then played throughout.
float steadyPeak (const PluginRow& row, const juce::MemoryBlock& state,
                  const juce::AudioBuffer<float>& input)
{
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return 0.0f;
    }
    instance->setNonRealtime (true);
    {
        RawPlugin raw (*instance);
        EXPECT_TRUE (raw.setState (state));
    }
    instance->prepareToPlay (restartRate, restartBlock);
    auto audio = input;
    processInBlocks (*instance, audio, restartBlock);
    instance->releaseResources();
    return restartPeak (audio, instance->getMainBusNumOutputChannels());
}

struct RestoreSchedule
{
    std::vector<int> atBlock, state; // restore r before (or while) block atBlock[r] plays
};

RestoreSchedule randomSchedule (juce::Random& random)
{
    RestoreSchedule schedule;
    for (int r = 0; r < eqRestores; ++r)
        schedule.atBlock.push_back (4 + random.nextInt (eqRestoreBlocks - 8));
    std::sort (schedule.atBlock.begin(), schedule.atBlock.end());
    int last = 0;
    for (int r = 0; r < eqRestores; ++r)
    {
        last = (last + 1 + random.nextInt (eqStates - 1)) % eqStates; // never the same again
        schedule.state.push_back (last);
    }
    return schedule;
}

// Plays the programme in real time from state 0 and restores the scheduled states: between
// blocks on the audio thread, or from a thread of their own at the moment they come to. Returns
// the output's peak.
float playWithRestores (const PluginRow& row, const std::vector<juce::MemoryBlock>& states,
                        const RestoreSchedule& schedule, const juce::AudioBuffer<float>& input,
                        bool fromAnotherThread)
{
    juce::String error;
    auto instance = createInstance (row.bundle, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return 0.0f;
    }
    RawPlugin raw (*instance);
    EXPECT_TRUE (raw.setState (states[0]));
    instance->prepareToPlay (restartRate, restartBlock);
    const int outputs = instance->getMainBusNumOutputChannels();

    std::atomic<int> blocksDone{0}, restoresDone{0};
    std::atomic<bool> stop{false};
    std::thread restorer;
    if (fromAnotherThread)
        restorer = std::thread (
            [&]
            {
                for (int r = 0; r < eqRestores && !stop.load(); ++r)
                {
                    while (blocksDone.load() < schedule.atBlock[(size_t) r] && !stop.load())
                        std::this_thread::yield();
                    raw.setState (states[(size_t) schedule.state[(size_t) r]]);
                    restoresDone.store (r + 1);
                }
            });

    auto audio = input;
    juce::MidiBuffer midi;
    const auto hangGuard = juce::Time::getMillisecondCounter() + 120000;
    for (int block = 0, next = 0; block < eqRestoreBlocks; ++block)
    {
        if (fromAnotherThread)
        {
            // The restores land inside the blocks they come to, not all after the programme.
            while (restoresDone.load() < eqRestores &&
                   schedule.atBlock[(size_t) restoresDone.load()] < block - 1 &&
                   juce::Time::getMillisecondCounter() < hangGuard)
                std::this_thread::yield();
        }
        else
        {
            for (; next < eqRestores && schedule.atBlock[(size_t) next] == block; ++next)
                raw.setState (states[(size_t) schedule.state[(size_t) next]]);
        }
        juce::AudioBuffer<float> chunk (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                        block * restartBlock, restartBlock);
        instance->processBlock (chunk, midi);
        blocksDone.store (block + 1);
    }
    stop.store (true);
    if (restorer.joinable())
        restorer.join();
    EXPECT_LT (juce::Time::getMillisecondCounter(), hangGuard) << "the restores hung";
    instance->releaseResources();
    return restartPeak (audio, outputs);
}

// A block plays one whole state, or a fade between two whole states; never a mix of two states'
// bands, gains, character and mode, which can be far louder than either. A fade between two
// outputs each within its own peak stays within the sum of the two peaks, so restores between
// blocks and from another thread at any moment stay within twice the states' highest own peak.
TEST (HostEqRestore, StatesRestoredFromAnotherThreadWhileItPlaysNeverBurst)
{
    const auto* row = findRow ("OrvaneEQ");
    if (row == nullptr)
        GTEST_SKIP() << "the EQ is not built";
    for (const int seed : {79, 8, 9})
    {
        juce::Random random (seed);
        const auto states = randomEqStates (*row, random);
        ASSERT_EQ ((int) states.size(), eqStates);
        const auto schedule = randomSchedule (random);
        const auto input = noise (2, eqRestoreBlocks * restartBlock, seed);

        float own = 0.0f;
        for (auto& state : states)
            own = std::max (own, steadyPeak (*row, state, input));
        const float bound = 2.0f * own;
        const float betweenBlocks = playWithRestores (*row, states, schedule, input, false);
        EXPECT_LE (betweenBlocks, bound)
            << "seed " << seed << ": between blocks " << decibels (betweenBlocks / own)
            << " dB over the states' own peak";
        for (int run = 0; run < 3; ++run)
        {
            const float threaded = playWithRestores (*row, states, schedule, input, true);
            EXPECT_LE (threaded, bound)
                << "seed " << seed << ", run " << run << ": from another thread "
                << decibels (threaded / own) << " dB over the states' own peak";
        }
        RecordProperty ("seed" + std::to_string (seed) + "BetweenBlocksOverOwnDb",
                        juce::String (decibels (betweenBlocks / own), 2).toStdString());
    }
}

} // namespace
} // namespace ov::hosttest
