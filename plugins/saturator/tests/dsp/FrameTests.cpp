// The engine's frame: latency of every mode, factor and rate, the effective factor, and the
// two faded switches.

#include "EngineTestHelpers.h"
#include "TapeTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ovsat;
using namespace ovsat::test;

namespace
{
int expectedLatency (bool live, double fs)
{
    return live ? 32 : 128 + tapeDelaySamplesFor (fs);
}
} // namespace

TEST (EngineLatency, TapeDelayAndCompensationTables)
{
    EXPECT_EQ (tapeDelaySamplesFor (44100.0), 120);
    EXPECT_EQ (tapeDelaySamplesFor (48000.0), 130);
    EXPECT_EQ (tapeDelaySamplesFor (96000.0), 256);

    SaturationEngine e;
    const int studio[] = {0, 64, 96}, live[] = {0, 16, 24};
    for (bool isLive : {false, true})
    {
        auto s = settingsFor (modern, warm, 2, isLive);
        e.setSettings (s);
        e.prepare (48000.0, 64);
        for (int i = 0; i < 3; ++i)
        {
            const int f = 2 << i;
            const int expected = isLive ? live[i] : studio[i];
            EXPECT_EQ (e.compensationDelay (f), expected);
            // The filters (taps - 1) / factor late together, plus the ring: the path latency.
            EXPECT_EQ (expected + (e.bank (isLive, f).numTaps() - 1) / f, isLive ? 32 : 128);
        }
    }
}

// Over Studio/Live x factor 2/4/8 x 44.1/48/96 kHz: the reported latency; the dry path (mix 0)
// an exact delay by it; the wet path's phase at 1 and 7 kHz, once the DC blockers' and Hi-Cut's
// phase is taken out, a delay by it too (Modern Hot is memoryless, so nothing else shifts).
TEST (EngineLatency, MeasuredEqualsReportedEverywhere)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (bool live : {false, true})
            for (int factor : {2, 4, 8})
            {
                SCOPED_TRACE (::testing::Message()
                              << fs << (live ? " live " : " studio ") << factor);
                const int L = expectedLatency (live, fs);

                SaturationEngine e;
                auto s = settingsFor (modern, hot, factor, live);
                s.mixPercent = 0.0f;
                e.setSettings (s);
                e.prepare (fs, 512);
                EXPECT_EQ (e.latencySamples(), L);
                EXPECT_EQ (e.appliedFactor(), factor);

                std::vector<float> impulse (2048, 0.0f);
                impulse[100] = 0.5f;
                const auto dry = render (e, {impulse, impulse}, 512);
                for (int i = 0; i < 2048; ++i)
                    ASSERT_EQ (dry[1][(size_t) i], i == 100 + L ? 0.5f : 0.0f) << i;

                s.mixPercent = 100.0f;
                e.setSettings (s);
                e.reset();
                const int n = (int) fs / 10, settle = (int) fs / 5;
                for (double f : {1000.0, 7000.0})
                {
                    e.reset();
                    const auto in = sine (settle + n + L, f, fs, 1e-3);
                    const auto out = render (e, {in, in}, 512);
                    const auto ratio = toneAt (out[0], settle + L, n, f, fs) /
                                       toneAt (in, settle + L, n, f, fs) /
                                       minimumPhaseParts (f, fs);
                    const double w = 2.0 * pi * f / fs;
                    const double residual = std::arg (ratio * std::polar (1.0, w * L));
                    EXPECT_NEAR (L - residual / w, L, 0.01) << f;
                }
            }
}

// Character x flavour x requested factor: the factor in force.
TEST (EngineSwitching, EffectiveFactorTable)
{
    struct Row
    {
        int character, flavour, requested, expected;
    };
    const Row rows[] = {
        {modern, subtle, 2, 2},     {modern, hot, 4, 4},     {modern, broken, 2, 4},
        {modern, broken, 8, 8},     {tube, warm, 2, 2},      {tube, broken, 2, 4},
        {transistor, subtle, 2, 4}, {transistor, hot, 8, 8}, {polynomial, hot, 2, 2},
        {polynomial, broken, 4, 4}, {tape, subtle, 2, 4},    {tape, warm, 4, 4},
        {tape, broken, 8, 8},       {tube, hot, 8, 8},       {polynomial, warm, 4, 4},
    };
    SaturationEngine e;
    for (const auto& r : rows)
    {
        EXPECT_EQ (effectiveFactor (r.requested, r.character, r.flavour), r.expected);
        e.setSettings (settingsFor (r.character, r.flavour, r.requested));
        e.prepare (48000.0, 32);
        EXPECT_EQ (e.appliedFactor(), r.expected) << r.character << " " << r.flavour;
    }
}

TEST (EngineSwitching, BlockSizeZeroPreparesForSingleSamples)
{
    SaturationEngine e;
    e.prepare (48000.0, 0);
    EXPECT_EQ (e.preparedBlockSize(), 1);
    EXPECT_EQ (e.fadeLength(), 240);
    const auto in = sine (300, 440.0, 48000.0, 0.5);
    const auto out = render (e, {in, in}, 300);
    SaturationEngine reference;
    reference.prepare (48000.0, 64);
    EXPECT_EQ (out, render (reference, {in, in}, 64));
}

namespace
{
double raisedCosine (bool out, int i, int F)
{
    const double x = (i + 1.0) / F;
    return 0.5 - 0.5 * std::cos (pi * std::clamp (out ? 1.0 - x : x, 0.0, 1.0));
}

struct SwitchScene
{
    static constexpr double fs = 48000.0;
    static constexpr int F = 240, at = 4096;
    int chunk = 256;
    std::vector<float> in = sine (9000, 220.0, fs, 0.25);

    Stereo2 run (SaturatorSettings before,
                 const std::function<void (SaturationEngine&, int)>& change)
    {
        SaturationEngine e;
        e.setSettings (before);
        e.prepare (fs, 512);
        return render (e, {in, in}, chunk, [&] (int offset) { change (e, offset); });
    }
    Stereo2 steady (SaturatorSettings s)
    {
        return run (s, [] (SaturationEngine&, int) {});
    }
    float dry (int i, int latency) const
    {
        return i >= latency ? in[(size_t) (i - latency)] : 0.0f;
    }
};

double largestStep (const std::vector<float>& x, int from, int to)
{
    double m = 0.0;
    for (int i = from + 1; i < to; ++i)
        m = std::max (m, (double) std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return m;
}
} // namespace

// 2x -> 8x while a driven sine plays: F samples of raised-cosine fade to the delayed dry
// signal, F samples back into the new path, which starts primed (no ramp from cold filters).
TEST (EngineSwitching, FactorChangeFadesToDryAndBack)
{
    SwitchScene scene;
    auto before = settingsFor (modern, warm, 2);
    before.driveDb = 12.0f;
    auto after = before;
    after.oversampling = 8;
    const auto oldPath = scene.steady (before);
    const auto newPath = scene.steady (after);
    const auto out = scene.run (before,
                                [&] (SaturationEngine& e, int offset)
                                {
                                    if (offset == SwitchScene::at)
                                        e.setSettings (after);
                                });
    // The crossfade comes before the tape transport, so the output shows it that much later.
    const int L = 258, F = SwitchScene::F, at = SwitchScene::at + tapeDelaySamplesFor (48000.0);

    for (int i = 0; i < F; ++i)
    {
        const double q = raisedCosine (true, i, F);
        const int j = at + i;
        EXPECT_NEAR (out[0][(size_t) j], (1 - q) * scene.dry (j, L) + q * oldPath[0][(size_t) j],
                     1e-5)
            << i;
        const double q2 = raisedCosine (false, i, F);
        const int k = at + F + i;
        EXPECT_NEAR (out[0][(size_t) k], (1 - q2) * scene.dry (k, L) + q2 * newPath[0][(size_t) k],
                     2e-4)
            << i;
    }
    EXPECT_NEAR (out[0][(size_t) (at + F - 1)], scene.dry (at + F - 1, L), 1e-6);
    for (int j = at + 2 * F; j < 9000; ++j)
        ASSERT_NEAR (out[1][(size_t) j], newPath[1][(size_t) j], 2e-4) << j;

    const double bound = 1.1 * std::max ({largestStep (oldPath[0], at - 512, at + 512),
                                          largestStep (newPath[0], at - 512, at + 1024),
                                          largestStep (out[0], 0, at)});
    EXPECT_LT (largestStep (out[0], at - 1, at + 2 * F + 1), bound);
}

// A second change during the fade-out joins the first: one fade pair, then the latest request.
TEST (EngineSwitching, TwoChangesInOneFadeOutBothApply)
{
    SwitchScene scene;
    scene.chunk = 64;
    auto before = settingsFor (modern, warm, 2);
    before.driveDb = 6.0f;
    auto first = before;
    first.oversampling = 8;
    auto second = first;
    second.character = polynomial;
    second.flavour = hot;
    const auto finalPath = scene.steady (second);

    int appliedCharacter = -1, appliedFactor = -1;
    const auto out = scene.run (before,
                                [&] (SaturationEngine& e, int offset)
                                {
                                    if (offset == SwitchScene::at)
                                        e.setSettings (first);
                                    if (offset == SwitchScene::at + 128)
                                        e.setSettings (second);
                                    appliedCharacter = e.appliedCharacter();
                                    appliedFactor = e.appliedFactor();
                                });
    EXPECT_EQ (appliedCharacter, polynomial);
    EXPECT_EQ (appliedFactor, 8);
    // A second fade pair would dip towards the dry signal (tenths apart); what remains is the
    // output DC blocker forgetting the old character.
    for (int j = SwitchScene::at + 130 + 2 * SwitchScene::F; j < 9000; ++j)
        ASSERT_NEAR (out[0][(size_t) j], finalPath[0][(size_t) j], 1e-3) << j;
}

// Live on mid-stream: F samples down to silence, a reset into Live (latency 32), the switch
// point reported, silence until the new path's first sample comes out 32 samples later, then F
// samples up from silence into what a fresh Live engine plays.
TEST (EngineSwitching, LiveSwitchFadesToSilenceResetsAndFadesIn)
{
    SwitchScene scene;
    auto studio = settingsFor (tube, warm, 4);
    studio.driveDb = 6.0f;
    auto live = studio;
    live.live = true;
    const auto before = scene.steady (studio);
    const int at = SwitchScene::at, F = SwitchScene::F;

    std::vector<int> index;
    std::vector<bool> active;
    std::vector<double> gains;
    SaturationEngine e;
    e.setSettings (studio);
    e.prepare (SwitchScene::fs, 512);
    Stereo2 out{scene.in, scene.in};
    for (int offset = 0; offset < 9000; offset += scene.chunk)
    {
        if (offset == at)
            e.setSettings (live);
        const int len = std::min (scene.chunk, 9000 - offset);
        float* ch[2] = {out[0].data() + offset, out[1].data() + offset};
        e.process (ch, 2, len);
        index.push_back (e.liveSwitchSampleIndex());
        active.push_back (e.liveSwitchWasActive());
        for (int i = 0; i < len; ++i)
            gains.push_back (e.liveFadeGains()[i]);
    }
    EXPECT_TRUE (e.isLive());
    EXPECT_EQ (e.latencySamples(), 32);

    // Chunks of 256 from 4096: the fade-out ends in the first, 240 samples in.
    const int first = at / scene.chunk;
    EXPECT_EQ (index[(size_t) first], F);
    EXPECT_TRUE (active[(size_t) first]);
    EXPECT_TRUE (active[(size_t) first + 1]);
    EXPECT_EQ (index[(size_t) first - 1], -1);
    EXPECT_FALSE (active[(size_t) first - 1]);
    EXPECT_FALSE (active[(size_t) first + 2]);

    const int latency = 32;
    for (int i = 0; i < F; ++i)
    {
        const double g = raisedCosine (true, i, F);
        EXPECT_DOUBLE_EQ (gains[(size_t) (at + i)], g);
        EXPECT_NEAR (out[0][(size_t) (at + i)], g * before[0][(size_t) (at + i)], 1e-6) << i;
        EXPECT_DOUBLE_EQ (gains[(size_t) (at + F + latency + i)], raisedCosine (false, i, F));
    }
    for (int i = 0; i < latency; ++i)
        EXPECT_EQ (gains[(size_t) (at + F + i)], 0.0) << i;
    EXPECT_EQ (out[0][(size_t) (at + F - 1)], 0.0f);

    SaturationEngine fresh;
    fresh.setSettings (live);
    fresh.prepare (SwitchScene::fs, 512);
    std::vector<float> tail (scene.in.begin() + at + F, scene.in.end());
    const auto expected = render (fresh, {tail, tail}, 256);
    for (int i = 0; i < 9000 - at - F; ++i)
    {
        const double g =
            i < latency ? 0.0 : (i < latency + F ? raisedCosine (false, i - latency, F) : 1.0);
        ASSERT_NEAR (out[1][(size_t) (at + F + i)], g * expected[1][(size_t) i], 1e-6) << i;
    }
}
