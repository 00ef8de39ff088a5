// Every choice parameter of every plug-in, through the bundle as a host drives it: a value set
// after preparing and before the first block sounds the same whatever the host's block size, and
// the same value switched while playing in small blocks has completed once the plug-in's fade or
// pre-roll is over. A change that a plug-in starts over on every block (because it is handed
// the same settings each block) never completes with small blocks, and fails both.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ov::hosttest
{
namespace
{
constexpr double choiceRate = 48000.0;
constexpr int choiceMaxBlock = 4096;

struct ChoiceParameter
{
    juce::String id;
    int defaultIndex = 0;
    int count = 0;

    float normalised (int index) const { return (float) index / (float) (count - 1); }
};

// The choice rows of the committed parameter table: id, default index and number of steps.
std::vector<ChoiceParameter> choiceParameters (const juce::File& table)
{
    std::vector<ChoiceParameter> choices;
    juce::StringArray lines;
    table.readLines (lines);
    for (auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        if (fields.size() >= 10 && fields[3] == "choice")
            choices.push_back ({fields[1], fields[6].getIntValue(),
                                juce::StringArray::fromTokens (fields[9], "|", {}).size()});
    }
    return choices;
}

/** How a plug-in's choices are checked. `base` makes the choices heard (parameters set once,
    before the first prepare). `switchSamples`: the longest a switch may take to complete, from
    the plug-in's own fade or pre-roll time plus the delay between that fade and the output.
    `slow`: values whose own time constants carry the old state on past that (a glide or
    ballistics the value's design holds), with the time after which they have let go.
    `skipped`: parameters that only repeat another one's code and are left out to keep the
    sweep short. `followedUp`: parameters whose move the plug-in follows with a parameter write
    of its own on the message thread; after their cases that write is let in before the next
    case starts.

    Block sizes are compared bit for bit: every engine here counts its control ticks, fades and
    pre-rolls in samples and cuts the host's blocks into its own sub-blocks without a trace in
    the output (the host sweep's block-size test holds them to that already). */
struct SlowValue
{
    juce::String id;
    int index = 0;
    int samples = 0;
};

struct ChoiceRules
{
    juce::String key;
    std::vector<ParameterSetting> base;
    int switchSamples = 0;
    std::vector<SlowValue> slow;
    juce::StringArray skipped, followedUp;

    int switchTime (const juce::String& id, int index) const
    {
        for (auto& v : slow)
            if (v.id == id && v.index == index)
                return v.samples;
        return switchSamples;
    }
};

const ChoiceRules* rulesFor (const juce::String& key)
{
    static const std::vector<ChoiceRules> rules = [] {
        std::vector<ChoiceRules> r;

        // A static bell on band 1 (type and slope changes go through the band's hold and 30 ms
        // crossfade, the hold at most 0.3 s at this Q), the KickPocket on (audition: 20 ms fade),
        // the character's 15 ms wait and 20 ms crossfade. Minimum Live: no latency. Bands 2 to 8
        // run the same code as band 1.
        ChoiceRules eq;
        eq.key = "OrvaneEQ";
        eq.base = {{"b1On", 1.0f, {}}, {"b1Gain", 0.0f, "6"}, {"kpEnabled", 1.0f, {}}};
        eq.switchSamples = (int) (0.33 * choiceRate);
        for (int band = 2; band <= 8; ++band)
            for (auto* suffix : {"Type", "Slope", "Key"})
                eq.skipped.add ("b" + juce::String (band) + suffix);
        r.push_back (eq);

        // Character, flavour and factor: 5 ms out to the dry signal, 5 ms back, ahead of the
        // tape transport's delay (130 samples at 48 kHz).
        ChoiceRules saturator;
        saturator.key = "OrvaneSaturator";
        saturator.base = {{"drive", 0.0f, "9"}};
        saturator.switchSamples = 2 * 240 + 130;
        // Tape: its wow and flutter depths glide in from 0 with a 0.1 s one-pole.
        saturator.slow = {{"character", 4, 2 * 240 + 130 + (int) (0.35 * choiceRate)}};
        r.push_back (saturator);

        // Mode and quality: a 97-sample pre-roll, then a 20 ms smoothstep at the slot's output.
        ChoiceRules distortion;
        distortion.key = "OrvaneDistortion";
        distortion.switchSamples = 97 + 960;
        r.push_back (distortion);

        // Character: a 15 ms crossfade between two slots, the engine's 32-sample delay after
        // it; the other choices act at once. The incoming character takes over the gain
        // reduction and moves it with its own ballistics: 50 ms more for those to let go.
        ChoiceRules compressor;
        compressor.key = "OrvaneCompressor";
        compressor.switchSamples = 720 + 32 + (int) (0.05 * choiceRate);
        // Tube takes over the old gain reduction and moves it with its own 50 ms attack and
        // 600 ms recovery.
        compressor.slow = {{"charMode", 4, 720 + 32 + (int) (0.35 * choiceRate)}};
        // The legacy character switch is followed by a "charMode" write on the processor's next
        // timer tick.
        compressor.followedUp = {"character"};
        r.push_back (compressor);
        return r;
    }();
    for (auto& rule : rules)
        if (rule.key == key)
            return &rule;
    return nullptr;
}

// The harness's replayed instance, with this check's base settings.
struct Player : ReplayedInstance
{
    bool create (const PluginRow& row, const ChoiceRules& rules)
    {
        return ReplayedInstance::create (row, rules.base);
    }

    void restart()
    {
        if (prepared)
            instance->releaseResources();
        instance->prepareToPlay (choiceRate, choiceMaxBlock);
        prepared = true;
    }

    /** Moves the choice back to its default and plays a block, so the plug-in sees the move. */
    void moveBack (const ChoiceParameter& choice)
    {
        set (choice.id, choice.normalised (choice.defaultIndex));
        auto audio = noise (bufferChannels (*instance), 64, 5);
        processInBlocks (*instance, audio, 64);
    }

    /** Prepared with `id` at `before`; `after` set at sample `at` (0: before the first block). */
    juce::AudioBuffer<float> render (const ChoiceParameter& choice, float before, float after,
                                     int at, int length, int blockSize)
    {
        set (choice.id, before);
        restart();
        auto audio = noise (bufferChannels (*instance), length, 5);
        juce::AudioBuffer<float> first (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0,
                                        at);
        juce::AudioBuffer<float> rest (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       at, length - at);
        if (at > 0)
            processInBlocks (*instance, first, blockSize);
        set (choice.id, after);
        processInBlocks (*instance, rest, blockSize);
        return audio;
    }
};

double rmsOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>* b, int channels,
              int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < to; ++i)
        {
            const double d = a.getSample (c, i) - (b != nullptr ? b->getSample (c, i) : 0.0f);
            sum += d * d;
        }
    return std::sqrt (sum / std::max (1, channels * (to - from)));
}

class HostChoice : public ::testing::TestWithParam<const PluginRow*>
{
protected:
    const ChoiceRules* rules = nullptr;
    std::vector<ChoiceParameter> choices;

    // After the cases of a followed-up choice: every player moves it back, the plug-in's own
    // writes come in (a timer tick of its message thread), and every choice is at its default.
    void letFollowUpsIn (const ChoiceParameter& choice, std::initializer_list<Player*> players)
    {
        if (!rules->followedUp.contains (choice.id))
            return;
        for (auto* p : players)
            p->moveBack (choice);
        pumpMessages (50);
        for (auto* p : players)
            for (auto& c : choices)
                p->set (c.id, c.normalised (c.defaultIndex));
    }

    void SetUp() override
    {
        rules = rulesFor (GetParam()->key);
        const auto all = choiceParameters (GetParam()->parameterTable);
        if (all.empty())
            GTEST_SKIP() << GetParam()->key << " has no choice parameter";
        ASSERT_NE (rules, nullptr) << GetParam()->key << " has choice parameters but no rules here";
        for (auto& c : all)
            if (!rules->skipped.contains (c.id))
                choices.push_back (c);
    }
};

TEST_P (HostChoice, ValueSetBeforeTheFirstBlockDoesNotDependOnBlockSize)
{
    constexpr int length = 4096; // past every plug-in's switch time but the EQ's hold
    const int blocks[] = {1, 7, 32, 64};
    Player reference, players[std::size (blocks)];
    ASSERT_TRUE (reference.create (*GetParam(), *rules));
    for (auto& p : players)
        ASSERT_TRUE (p.create (*GetParam(), *rules));
    const int channels = reference.instance->getMainBusNumOutputChannels();

    for (auto& choice : choices)
    {
        for (int value = 0; value < choice.count; ++value)
        {
            if (value == choice.defaultIndex)
                continue;
            const float from = choice.normalised (choice.defaultIndex);
            const float to = choice.normalised (value);
            const auto expected = reference.render (choice, from, to, 0, length, choiceMaxBlock);
            for (size_t b = 0; b < std::size (blocks); ++b)
            {
                const auto audio = players[b].render (choice, from, to, 0, length, blocks[b]);
                int channel = 0;
                const int at = firstDifference (expected, audio, channels, channel);
                EXPECT_EQ (at, -1) << choice.id << " = " << value << ": blocks of " << blocks[b]
                                   << " differ from blocks of " << choiceMaxBlock << " from sample "
                                   << at << " in channel " << channel;
            }
            reference.set (choice.id, from);
            for (auto& p : players)
                p.set (choice.id, from);
        }
        letFollowUpsIn (choice, {&reference, &players[0], &players[1], &players[2], &players[3]});
    }
}

// Switched at blocks of 32 while noise plays: the output is the same as with the switch made at
// the same sample in blocks of 4096 (a switch that restarts every block would never end). And
// after the switch time it is the new value's (an instance that had it from the start): within a
// quarter of how far the old and the new value's outputs lie apart, which leaves room for states
// the old value left behind (filters, envelopes) still decaying, but not for a fade still
// running or a switch not made.
TEST_P (HostChoice, ValueSwitchedWhilePlayingCompletesInItsTime)
{
    constexpr int block = 32, switchAt = choiceMaxBlock, window = 2048;
    Player player, large;
    ASSERT_TRUE (player.create (*GetParam(), *rules));
    ASSERT_TRUE (large.create (*GetParam(), *rules));
    const int channels = player.instance->getMainBusNumOutputChannels();

    for (auto& choice : choices)
    {
        const float from = choice.normalised (choice.defaultIndex);
        for (int value = 0; value < choice.count; ++value)
        {
            if (value == choice.defaultIndex)
                continue;
            const float to = choice.normalised (value);
            const int start = switchAt + rules->switchTime (choice.id, value);
            const int length = start + window;
            const auto old = player.render (choice, from, from, 0, length, block);
            const auto fresh = player.render (choice, to, to, 0, length, block);
            const auto switched = player.render (choice, from, to, switchAt, length, block);
            const auto inLarge = large.render (choice, from, to, switchAt, length, choiceMaxBlock);
            large.set (choice.id, from);

            int channel = 0;
            const int at = firstDifference (inLarge, switched, channels, channel);
            EXPECT_EQ (at, -1) << choice.id << " = " << value << ": switched in blocks of " << block
                               << ", the output differs from blocks of " << choiceMaxBlock
                               << " from sample " << at << " in channel " << channel;

            const double apart = rmsOf (fresh, &old, channels, start, length);
            const double left = rmsOf (fresh, &switched, channels, start, length);
            const double level = rmsOf (fresh, nullptr, channels, start, length);
            EXPECT_LE (left, 0.25 * apart + 1.0e-6 * level)
                << choice.id << " = " << value << ": " << start - switchAt
                << " samples after the switch, the output is " << left / level
                << " of its RMS away from the new value's (old and new lie " << apart / level
                << " apart)";
        }
        player.set (choice.id, from);
        letFollowUpsIn (choice, {&player, &large});
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostChoice);
INSTANTIATE_TEST_SUITE_P (Family, HostChoice, ::testing::ValuesIn (familyRows()), rowKey);
} // namespace
} // namespace ov::hosttest
