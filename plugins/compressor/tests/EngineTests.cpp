#include "EngineFixture.h"

#include "dsp/BufferOps.h"
#include "dsp/Characters.h"
#include "dsp/StaticCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace ovc;
using namespace ovc::test;

namespace
{
constexpr double fs = 48000.0;

double coefficient (double ms)
{
    return std::exp (-1.0 / (fs * ms * 0.001));
}
} // namespace

// A steady sine compresses to the static curve at its peak level: the peak detector sees the
// sine's peak at every half cycle, and a fast attack with a long release holds the reduction
// there.
TEST (CompressorEngine, SineSettlesOnTheStaticCurve)
{
    struct Row
    {
        int character;
        const char* name;
    };
    for (const Row row : {Row{kModern, "Modern"}, Row{kFet, "FET"}})
    {
        SCOPED_TRACE (row.name);
        auto s = plainSettings (row.character);
        s.thresholdDb = -20.0f;
        s.ratio = 4.0f;
        s.kneeDb = 0.0f;
        s.attackMs = 0.02f;
        s.releaseMs = 2000.0f;
        s.fetAttackMs = 0.02f;
        s.fetReleaseMs = 1100.0f;
        s.fetRatioIndex = 0;
        EngineRun run (s);

        const int n = 48000;
        auto x = makeSignal (2, n);
        x[0] = x[1] = cosine (n, 1000.0, dbToGain (-10.0));
        run.process (x);

        // 10 dB over a hard 4:1 knee: 10 * (1 - 1/4). The FET's feedback loop reaches the same
        // point (2.5 dB left over, times 4 - 1), its 3 dB knee lying below it.
        const double expected = 10.0 * (1.0 - 1.0 / 4.0);
        ASSERT_NEAR (
            staticGainReductionDb (row.character, characterTiming (row.character, s), -10.0, -20.0),
            expected, 1e-6);
        const auto gr = run.gainReduction();
        const auto [lo, hi] = std::minmax_element (gr.end() - 48, gr.end());
        // Between peaks the 2 s release lets go of less than 0.01 dB.
        EXPECT_NEAR (*hi, expected, 0.02);
        EXPECT_GT (*lo, expected - 0.03);
    }
}

// A constant input gives every detector an exact level: the peak level for all characters but
// Opto, whose mean-square level of a constant is 3 dB above it.
TEST (CompressorEngine, ConstantInputSettlesOnEachCharactersStaticCurve)
{
    struct Row
    {
        const char* name;
        int character;
        bool vcaAuto;
        int tubeMode;
    };
    const Row rows[] = {{"Modern", kModern, false, 0},  {"VCA", kVcaBus, false, 0},
                        {"VCA auto", kVcaBus, true, 0}, {"FET", kFet, false, 0},
                        {"Opto", kOpto, false, 0},      {"Tube Compress", kTube, false, 0},
                        {"Tube Limit", kTube, false, 1}};
    const double level = -10.0, thr = -30.0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        auto s = plainSettings (r.character);
        s.thresholdDb = (float) thr;
        s.kneeDb = 6.0f;
        s.vcaAutoRelease = r.vcaAuto;
        s.tubeMode = r.tubeMode;
        s.tubeRecoveryIndex = 0;
        EngineRun run (s);

        const int n = 3 * 48000;
        auto x = makeSignal (2, n, (float) dbToGain (level));
        run.process (x);

        const double detector = r.character == kOpto ? level + 10.0 * std::log10 (2.0) : level;
        const double expected =
            staticGainReductionDb (r.character, characterTiming (r.character, s), detector, thr);
        EXPECT_NEAR (run.records.back().gainReductionDb, expected, 2e-3);
        EXPECT_NEAR (run.engine->getLastGainReductionDb(), expected, 2e-3);
        EXPECT_NEAR (x[1].back(), dbToGain (level - expected), 1e-4);
    }
}

// The audio and its gain are delayed together: an impulse leaves 32 samples later, scaled by the
// reduction computed at its own sample, with nothing before it.
TEST (CompressorEngine, ImpulseComesOut32SamplesLaterWithItsOwnGain)
{
    for (float thresholdDb : {0.0f, -40.0f})
    {
        SCOPED_TRACE (thresholdDb);
        auto s = plainSettings();
        s.thresholdDb = thresholdDb;
        s.ratio = 4.0f;
        s.kneeDb = 0.0f;
        s.attackMs = 1.0f;
        EngineRun run (s);

        auto x = makeSignal (2, 4096);
        const int at = 1000;
        x[0][at] = x[1][at] = 0.5f;
        run.process (x, 256);

        const double target = std::max (0.0, 0.75 * (20.0 * std::log10 (0.5) - thresholdDb));
        const double firstStep = (1.0 - coefficient (1.0)) * target;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
            {
                if (i == at + CompressorEngine::kLatencySamples)
                {
                    if (thresholdDb == 0.0f)
                        EXPECT_EQ (x[(size_t) c][(size_t) i], 0.5f);
                    else
                        EXPECT_NEAR (x[(size_t) c][(size_t) i], 0.5 * dbToGain (-firstStep), 1e-6);
                }
                else
                {
                    ASSERT_EQ (x[(size_t) c][(size_t) i], 0.0f) << c << " at " << i;
                }
            }
        EXPECT_NEAR (run.records[(size_t) at].gainReductionDb, firstStep, 1e-5);
    }
}

// Modern's attack is a one-pole of its time: after a step the reduction is T (1 - a^(k+1)),
// and the output follows it exactly 32 samples later (no anticipation).
TEST (CompressorEngine, ModernAttackIsItsOnePole)
{
    auto s = plainSettings();
    s.thresholdDb = -30.0f;
    s.ratio = 4.0f;
    s.kneeDb = 0.0f;
    s.attackMs = 10.0f;
    s.releaseMs = 100.0f;
    EngineRun run (s);

    const int n = 8192, at = 2000;
    const float a = 0.5f;
    auto x = makeSignal (1, n);
    std::fill (x[0].begin() + at, x[0].end(), a);
    run.process (x, 333);

    const double target = 0.75 * (20.0 * std::log10 (a) + 30.0);
    const double c = coefficient (10.0);
    for (int k = 0; k < n - at - 32; ++k)
    {
        const double expected = target * (1.0 - std::pow (c, k + 1));
        ASSERT_NEAR (run.records[(size_t) (at + k)].gainReductionDb, expected, 1e-4) << k;
        ASSERT_NEAR (x[0][(size_t) (at + 32 + k)], a * dbToGain (-expected), 2e-6) << k;
    }
    for (int i = 0; i < at + 32; ++i)
        ASSERT_EQ (x[0][(size_t) i], 0.0f) << i;
}

// A character change mixes the two slots with a 15 ms raised cosine. On a constant input both
// slots settle to constant gains within a few dozen samples, so the output shows the mix law.
TEST (CompressorEngine, CharacterSwitchCrossfadesOver15msWithoutAStep)
{
    auto s = plainSettings (kModern);
    s.thresholdDb = -30.0f;
    s.ratio = 2.0f;
    s.kneeDb = 0.0f;
    s.attackMs = 1.0f;
    s.fetAttackMs = 0.02f;
    s.fetRatioIndex = 3; // 20:1
    EngineRun run (s);

    const float a = 0.5f;
    const int before = 48000; // a multiple of 16: the switch lands on a coefficient update
    const int n = before + 4000;
    auto x = makeSignal (2, n, a);
    run.process (x, 512, 0, before);
    const double ya = x[0][(size_t) before - 1];

    s.character = kFet;
    run.engine->setSettings (s);
    run.process (x, 512, before, n);

    const int length = run.engine->getCrossfadeLength();
    ASSERT_EQ (length, 720);
    const double yb = x[0].back();
    const double fetGr =
        staticGainReductionDb (kFet, characterTiming (kFet, s), 20.0 * std::log10 (a), -30.0);
    EXPECT_NEAR (yb, a * dbToGain (-fetGr), 1e-5);

    // Output sample k of the crossfade: (1 - m) ya + m yb, m = 0.5 - 0.5 cos (pi (k + 1) / L).
    for (int k = 100; k < length; ++k)
    {
        const double m = 0.5 - 0.5 * std::cos (std::numbers::pi * (k + 1) / length);
        ASSERT_NEAR (x[0][(size_t) (before + k)], (1.0 - m) * ya + m * yb, 1e-5) << k;
    }
    for (int i = before + length; i < n; ++i)
        ASSERT_NEAR (x[0][(size_t) i], yb, 1e-6) << i;

    // A hard switch would move the whole difference within a few samples.
    double worst = 0.0;
    for (int i = before; i < n; ++i)
        worst = std::max (worst, (double) std::fabs (x[0][(size_t) i] - x[0][(size_t) i - 1]));
    EXPECT_LT (worst, 0.01 * std::fabs (ya - yb));
}

TEST (CompressorEngine, ChannelsBeyondEightPassUnchanged)
{
    auto s = plainSettings();
    s.thresholdDb = -40.0f;
    EngineRun run (s);
    auto x = makeSignal (10, 2048);
    for (size_t c = 0; c < 10; ++c)
        x[c] = cosine (2048, 300.0 + 100.0 * (double) c, 0.5);
    const auto original = x;
    run.process (x, 500);

    EXPECT_EQ (x[8], original[8]);
    EXPECT_EQ (x[9], original[9]);
    for (size_t c = 0; c < 8; ++c)
        EXPECT_NE (x[c], original[c]) << c;
}

TEST (CompressorEngine, NonFiniteInputIsCountedAndZeroed)
{
    auto s = plainSettings (kFet);
    s.thresholdDb = -30.0f;
    EngineRun run (s);
    auto x = makeSignal (2, 4096, 0.25f);
    x[0][1000] = std::numeric_limits<float>::quiet_NaN();
    x[1][1000] = std::numeric_limits<float>::infinity();
    x[1][3000] = -std::numeric_limits<float>::infinity();
    run.process (x, 512);

    EXPECT_EQ (run.engine->getNonFiniteInputCount(), 3u);
    EXPECT_EQ (x[0][1032], 0.0f);
    EXPECT_EQ (x[1][1032], 0.0f);
    EXPECT_EQ (x[1][3032], 0.0f);
    for (const auto& ch : x)
        for (float v : ch)
            ASSERT_TRUE (std::isfinite (v));
    for (const auto& r : run.records)
        ASSERT_TRUE (std::isfinite (r.gainReductionDb));
    EXPECT_NEAR (x[0][2000], x[0][990], 1e-5); // back to the settled level
}

TEST (CompressorEngine, EmptyBlocksPublishNothing)
{
    auto s = plainSettings();
    s.thresholdDb = -40.0f;
    EngineRun run (s);
    auto x = makeSignal (2, 1024, 0.5f);
    run.process (x, 1024);

    const auto pair = run.engine->peekGainReductionPair();
    ASSERT_TRUE (pair.isNew());
    const float last = run.engine->getLastGainReductionDb();
    const float blockMax = run.engine->getBlockMaxGainReductionDb();
    float* ptrs[2] = {x[0].data(), x[1].data()};
    run.engine->process (ptrs, 2, 0);
    run.engine->process (ptrs, 2, -5);
    run.engine->process (ptrs, 0, 0);

    const auto after = run.engine->peekGainReductionPair();
    EXPECT_EQ (after.minimumDb, pair.minimumDb);
    EXPECT_EQ (after.maximumDb, pair.maximumDb);
    EXPECT_EQ (run.engine->getLastGainReductionDb(), last);
    EXPECT_EQ (run.engine->getBlockMaxGainReductionDb(), blockMax);
}

// The pair merges every block since it was last taken; taking it puts the sentinel back.
TEST (CompressorEngine, GainReductionPairMergesUntilTaken)
{
    auto s = plainSettings();
    s.thresholdDb = -40.0f;
    s.attackMs = 0.02f;
    EngineRun run (s);
    EXPECT_FALSE (run.engine->takeGainReductionPair().isNew());

    auto quiet = makeSignal (1, 512, 0.0f);
    auto loud = makeSignal (1, 512, 0.5f);
    run.process (quiet);
    run.process (loud);
    const auto pair = run.engine->takeGainReductionPair();
    ASSERT_TRUE (pair.isNew());
    EXPECT_EQ (pair.minimumDb, 0.0f);
    EXPECT_NEAR (pair.maximumDb, 0.75 * (20.0 * std::log10 (0.5) + 40.0), 0.01);
    EXPECT_FALSE (run.engine->takeGainReductionPair().isNew());
}

// A reader that falls behind loses whole chunks, counted; the writer never overtakes it.
TEST (CompressorEngine, FullLevelRingDropsWholeChunks)
{
    auto s = plainSettings();
    EngineRun run (s);
    auto x = makeSignal (1, 40000);
    for (int i = 0; i < 40000; ++i)
        x[0][(size_t) i] = (float) (i % 1000) / 2000.0f;

    std::vector<float*> ptrs{x[0].data()};
    run.engine->process (ptrs.data(), 1, 40000); // nobody reads meanwhile
    const auto written = run.ring->writeIndex.load();
    const auto dropped = run.ring->droppedRecords.load();
    EXPECT_EQ (written % CompressorEngine::kChunkSamples, 0u);
    EXPECT_LE (written, LevelRing::kCapacity);
    EXPECT_EQ (written + dropped, 40000u);

    // What the ring holds is what came out, oldest first.
    run.drain();
    ASSERT_EQ (run.records.size(), written);
    for (size_t i = 32; i < run.records.size(); i += 97)
    {
        EXPECT_EQ (run.records[i].output, x[0][i]);
        EXPECT_EQ (run.records[i].input, (float) ((i - 32) % 1000) / 2000.0f);
    }
}

// Block size must never change the sound: spans, chunks and coefficient updates all follow the
// free-running sample count, through a character change, a quality change and the colour.
TEST (CompressorEngine, BlockSplitInvariance)
{
    auto s = plainSettings (kVcaBus);
    s.thresholdDb = -30.0f;
    s.colour = 0.8f;
    s.vcaAttackIndex = 1;
    const int n = 6240, change = 2080;
    auto source = makeSignal (2, n);
    source[0] = cosine (n, 220.0, 0.6);
    source[1] = cosine (n, 330.0, 0.4);
    for (int i = 0; i < 400; ++i)
        source[0][(size_t) (3000 + i)] *= 0.1f;

    Signal reference;
    for (int block : {2080, 1, 13, 16, 160, 520})
    {
        SCOPED_TRACE (block);
        EngineRun run (s);
        auto x = source;
        run.process (x, block, 0, change);
        auto t = s;
        t.character = kTube;
        t.tubeMode = 1;
        run.engine->setSettings (t);
        run.engine->setRequestedQuality (2);
        run.process (x, block, change, n);
        if (reference.empty())
            reference = x;
        else
            EXPECT_EQ (x, reference);
    }
}

TEST (CompressorEngine, SampleRateIsLimited)
{
    struct Row
    {
        double requested, used;
        int crossfade;
    };
    const Row rows[] = {{4000.0, 8000.0, 120},
                        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 720},
                        {1.0e6, 384000.0, 5760},
                        {44100.0, 44100.0, 662}};
    for (const auto& r : rows)
    {
        CompressorEngine e;
        e.prepare (r.requested);
        EXPECT_EQ (e.getSampleRate(), r.used) << r.requested;
        EXPECT_EQ (e.getCrossfadeLength(), r.crossfade) << r.requested;
    }
}

// Settings that are not finite take their fallbacks and the rest is limited to its range: the
// engine then sounds exactly like one given those values.
TEST (CompressorEngine, SettingsFallBackAndLimit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto odd = plainSettings (kModern);
    odd.thresholdDb = nan;
    odd.ratio = 500.0f;
    odd.attackMs = nan;
    odd.releaseMs = 0.0f;
    odd.kneeDb = std::numeric_limits<float>::infinity();
    odd.makeupDb = -40.0f;
    odd.character = 9;
    auto same = plainSettings (kModern);
    same.thresholdDb = -18.0f;
    same.ratio = 100.0f;
    same.attackMs = 10.0f;
    same.releaseMs = 5.0f;
    same.kneeDb = 6.0f;
    same.makeupDb = -12.0f;

    auto a = makeSignal (2, 4096);
    a[0] = cosine (4096, 200.0, 0.9);
    a[1] = cosine (4096, 300.0, 0.2);
    auto b = a;
    EngineRun (odd).process (a);
    EngineRun (same).process (b);
    EXPECT_EQ (a, b);
}

// The processor's dry copy goes through the same 32-sample delay as the audio: with no gain
// change the two paths are identical.
TEST (CompressorEngine, DryDelayMatchesTheWetPath)
{
    auto s = plainSettings();
    s.thresholdDb = 0.0f;
    EngineRun run (s);
    auto wet = makeSignal (3, 3000);
    for (size_t c = 0; c < 3; ++c)
        wet[c] = cosine (3000, 100.0 * (double) (c + 1), 0.3);
    auto dry = wet;
    std::vector<float*> d;
    for (auto& ch : dry)
        d.push_back (ch.data());
    for (int start = 0; start < 3000; start += 700)
    {
        std::vector<float*> at{d[0] + start, d[1] + start, d[2] + start};
        run.engine->delayDry (at.data(), 3, std::min (700, 3000 - start));
    }
    run.process (wet, 256);
    EXPECT_EQ (wet, dry);
}

// The processor's input step in one pass against the three steps it replaces (a copy cleared of
// non-finite samples, delayDry, applyGain) and a plain scan for the meter's peak, at host block
// sizes that put the delay ring's wrap anywhere in a block, with and without gain.
TEST (CompressorEngine, SplitInputMatchesCopyDelayAndGain)
{
    constexpr int channels = 3, length = 700;
    auto input = makeSignal (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            input[(size_t) c][(size_t) i] = (float) std::sin (0.01 * (i + 1) * (c + 2)) * 2.0f;
    input[0][5] = std::numeric_limits<float>::quiet_NaN();
    input[1][77] = std::numeric_limits<float>::infinity();
    input[2][300] = -std::numeric_limits<float>::infinity();
    input[0][301] = -3.5f; // the largest finite magnitude

    struct Case
    {
        int block;
        float gain;
    };
    const Case cases[] = {{1, 1.0f},  {7, 1.5f},  {13, 1.0f},        {32, 0.25f},
                          {33, 1.0f}, {64, 2.0f}, {100, 1.0000001f}, {512, 0.5f}};
    for (const auto& k : cases)
    {
        EngineRun a (plainSettings()), b (plainSettings());
        auto wetA = input, wetB = input;
        auto dryA = makeSignal (channels, length), dryB = makeSignal (channels, length);
        for (int start = 0; start < length; start += k.block)
        {
            const int n = std::min (k.block, length - start);
            std::vector<float*> wa, wb, da, db;
            for (int c = 0; c < channels; ++c)
            {
                wa.push_back (wetA[(size_t) c].data() + start);
                wb.push_back (wetB[(size_t) c].data() + start);
                da.push_back (dryA[(size_t) c].data() + start);
                db.push_back (dryB[(size_t) c].data() + start);
            }
            copyChannels (da.data(), wa.data(), channels, n);
            for (auto* d : da)
                for (int i = 0; i < n; ++i)
                    d[i] = std::isfinite (d[i]) ? d[i] : 0.0f;
            a.engine->delayDry (da.data(), channels, n);
            applyGain (wa.data(), channels, n, k.gain);

            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    if (!std::isnan (wb[(size_t) c][i]))
                        peak = std::max (peak, std::fabs (wb[(size_t) c][i]));
            const float got = b.engine->splitInput (wb.data(), db.data(), channels, n, k.gain);
            EXPECT_EQ (got, peak) << "block " << k.block << " at " << start;
        }
        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ (dryA[(size_t) c], dryB[(size_t) c]) << "block " << k.block;
            // NaN compares unequal: compare the bits.
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (wetA[(size_t) c][(size_t) i]),
                           std::bit_cast<std::uint32_t> (wetB[(size_t) c][(size_t) i]))
                    << "block " << k.block << " channel " << c << " sample " << i;
        }
    }
}
