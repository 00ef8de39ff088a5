// Every automatable float parameter of every plug-in, through the bundle as a host drives it:
// a value moved while playing sounds the same whatever the host's block size. A glide that runs
// over one host block (or restarts on each) is as long as the block, and fails here.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ov::hosttest
{
namespace
{
constexpr double floatRate = 48000.0;
constexpr int floatMaxBlock = 8192;
// A multiple of every block size but 7 (whose last block before it is shorter, as hosts do).
constexpr int floatMoveAt = 8192;
constexpr int floatLength = floatMoveAt + 8192;

struct FloatParameter
{
    juce::String id;
};

// The float rows of the committed parameter table.
std::vector<FloatParameter> floatParameters (const juce::File& table)
{
    std::vector<FloatParameter> floats;
    juce::StringArray lines;
    table.readLines (lines);
    for (auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        if (fields.size() >= 10 && fields[3] == "float")
            floats.push_back ({fields[1]});
    }
    return floats;
}

/** How a plug-in's floats are checked. `base` makes them heard (set before the first prepare).
    `contexts`: settings a parameter needs besides `base` to be heard (set before its cases,
    back to what they were after). `skipped`: parameters that only repeat another one's code.
    Every other move must be heard. `tolerance`: the largest
    difference allowed, relative to the output's peak; 0 asks for bit-identical output, which
    every engine gives that steps its glides per sample and cuts host blocks into sub-blocks
    without a trace. */
struct FloatRules
{
    juce::String key;
    std::vector<ParameterSetting> base;
    std::vector<std::pair<juce::String, std::vector<ParameterSetting>>> contexts;
    juce::StringArray skipped;
    double tolerance = 0.0;

    std::vector<ParameterSetting> contextOf (const juce::String& id) const
    {
        for (auto& [owner, settings] : contexts)
            if (owner == id)
                return settings;
        return {};
    }
};

const FloatRules* floatRulesFor (const juce::String& key)
{
    static const std::vector<FloatRules> rules = []
    {
        std::vector<FloatRules> r;

        // Band 1 a dynamic bell, the KickPocket on and keyed by the input itself; bands 2 to 8
        // run band 1's code.
        FloatRules eq;
        eq.key = "OrvaneEQ";
        eq.base = {{"b1On", 1.0f, {}},
                   {"b1Gain", 0.0f, "6"},
                   {"b1Dyn", 1.0f, {}},
                   {"kpEnabled", 1.0f, {}},
                   {"kpKey", 0.0f, {}}};
        // The key high-pass acts on the sidechain key only, where its move was not heard in
        // the KickPocket's ducking of this noise.
        eq.skipped.add ("scHpfHz");
        for (int band = 2; band <= 8; ++band)
            for (auto* suffix : {"Freq", "Gain", "Q", "Thresh", "Range", "Attack", "Release"})
                eq.skipped.add ("b" + juce::String (band) + suffix);
        r.push_back (eq);

        FloatRules saturator;
        saturator.key = "OrvaneSaturator";
        saturator.base = {{"drive", 0.0f, "9"}};
        r.push_back (saturator);

        r.push_back ({"OrvaneDistortion", {}, {}, {}, 0.0});

        // The characters' own controls are heard in their character (FET 2, Tube 4 of 0..4).
        FloatRules compressor;
        compressor.key = "OrvaneCompressor";
        for (auto* id : {"fetAttack", "fetRelease"})
            compressor.contexts.push_back ({id, {{"charMode", 0.5f, {}}}});
        for (auto* id : {"vmAttack", "colour"})
            compressor.contexts.push_back ({id, {{"charMode", 1.0f, {}}}});
        r.push_back (compressor);

        r.push_back ({"OrvaneDrumGate", {}, {}, {}, 0.0});

        // Attack and sustain shaping on, so that the detector's settings are heard.
        FloatRules transient;
        transient.key = "OrvaneTransientShaper";
        transient.base = {{"attack", 0.0f, "9"}, {"sustain", 0.0f, "-6"}};
        r.push_back (transient);
        return r;
    }();
    for (auto& rule : rules)
        if (rule.key == key)
            return &rule;
    return nullptr;
}

// Noise in bursts (a loud 1024 samples in every 4096, quiet between), so that gates, detectors
// and envelopes open and close while the value moves.
juce::AudioBuffer<float> burstNoise (int channels, int samples)
{
    auto audio = noise (channels, samples, 9);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, audio.getSample (c, i) * ((i % 4096) < 1024 ? 2.0f : 0.05f));
    return audio;
}

// The harness's replayed instance, with this check's base settings.
struct FloatPlayer : ReplayedInstance
{
    bool create (const PluginRow& row, const FloatRules& rules)
    {
        return ReplayedInstance::create (row, rules.base);
    }

    /** Prepared with `id` at `before`; `after` set at `floatMoveAt`, then played on. */
    juce::AudioBuffer<float> render (const juce::String& id, float before, float after,
                                     int blockSize)
    {
        set (id, before);
        if (prepared)
            instance->releaseResources();
        instance->prepareToPlay (floatRate, floatMaxBlock);
        prepared = true;
        auto audio = burstNoise (bufferChannels (*instance), floatLength);
        juce::AudioBuffer<float> first (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0,
                                        floatMoveAt);
        juce::AudioBuffer<float> rest (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       floatMoveAt, floatLength - floatMoveAt);
        processInBlocks (*instance, first, blockSize);
        set (id, after);
        processInBlocks (*instance, rest, blockSize);
        return audio;
    }
};

struct FloatDifference
{
    int at = -1, channel = 0;
    double largest = 0.0;
};

FloatDifference floatDifference (const juce::AudioBuffer<float>& a,
                                 const juce::AudioBuffer<float>& b, int channels)
{
    FloatDifference d;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double e = std::abs ((double) a.getSample (c, i) - (double) b.getSample (c, i));
            if (e != 0.0 && (d.at < 0 || i < d.at))
            {
                d.at = i;
                d.channel = c;
            }
            if (!(e <= d.largest)) // NaN counts as the largest
                d.largest = std::isnan (e) ? INFINITY : e;
        }
    return d;
}

double peakOf (const juce::AudioBuffer<float>& a, int channels)
{
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
        peak = std::max (peak, (double) a.getMagnitude (c, 0, a.getNumSamples()));
    return peak;
}

class HostFloat : public ::testing::TestWithParam<const PluginRow*>
{
protected:
    const FloatRules* rules = nullptr;
    std::vector<FloatParameter> floats;

    void SetUp() override
    {
        rules = floatRulesFor (GetParam()->key);
        const auto all = floatParameters (GetParam()->parameterTable);
        if (all.empty())
            GTEST_SKIP() << GetParam()->key << " has no float parameter";
        ASSERT_NE (rules, nullptr) << GetParam()->key << " has float parameters but no rules here";
        for (auto& f : all)
            if (!rules->skipped.contains (f.id))
                floats.push_back (f);
    }
};

// Two moves each way through the range, at blocks of 1, 7, 32, 64 and 4096 against one block
// of 8192 before the move and one after.
TEST_P (HostFloat, ValueMovedWhilePlayingDoesNotDependOnBlockSize)
{
    const int blocks[] = {1, 7, 32, 64, 4096};
    const std::pair<float, float> moves[] = {{0.3f, 0.75f}, {0.9f, 0.1f}};
    FloatPlayer reference, player;
    ASSERT_TRUE (reference.create (*GetParam(), *rules));
    ASSERT_TRUE (player.create (*GetParam(), *rules));
    const int channels = reference.instance->getMainBusNumOutputChannels();

    for (auto& parameter : floats)
    {
        const float initial = findParameter (*reference.instance, parameter.id)->getValue();
        auto context = rules->contextOf (parameter.id);
        for (auto& setting : context)
        {
            // Kept for the way back (the base's value or the default).
            const float before = findParameter (*reference.instance, setting.id)->getValue();
            reference.set (setting.id, setting.normalised);
            player.set (setting.id, setting.normalised);
            setting.normalised = before;
        }
        for (auto [from, to] : moves)
        {
            const auto expected = reference.render (parameter.id, from, to, floatMaxBlock);
            const auto unmoved = reference.render (parameter.id, from, from, floatMaxBlock);
            EXPECT_GE (floatDifference (expected, unmoved, channels).at, floatMoveAt)
                << parameter.id << " " << from << " -> " << to << " is not heard";
            const double allowed = rules->tolerance * peakOf (expected, channels);
            for (int block : blocks)
            {
                const auto audio = player.render (parameter.id, from, to, block);
                const auto d = floatDifference (expected, audio, channels);
                EXPECT_LE (d.largest, allowed)
                    << parameter.id << " " << from << " -> " << to << " at sample " << floatMoveAt
                    << ": blocks of " << block << " differ from blocks of " << floatMaxBlock
                    << " by up to " << d.largest << " (peak " << peakOf (expected, channels)
                    << "), first at sample " << d.at << " in channel " << d.channel;
            }
        }
        reference.set (parameter.id, initial);
        player.set (parameter.id, initial);
        for (auto& setting : context)
        {
            reference.set (setting.id, setting.normalised);
            player.set (setting.id, setting.normalised);
        }
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostFloat);
INSTANTIATE_TEST_SUITE_P (Family, HostFloat, ::testing::ValuesIn (familyRows()), rowKey);
} // namespace
} // namespace ov::hosttest
