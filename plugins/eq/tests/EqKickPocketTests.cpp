#include "EqTestSignals.h"

#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
EqSettings kickPocketOn (bool internalKey, float depth, int audition = 0, bool bypass = false)
{
    auto s = flatSettings();
    auto& k = s.kickPocket;
    k.enabled = true;
    k.internalKey = internalKey;
    k.freqHz = 70.0f;
    k.q = 1.0f;
    k.depthDb = depth;
    k.thresholdDb = -60.0f; // every test tone is far above: full depth
    k.kneeDb = 0.0f;
    k.audition = audition;
    k.bypass = bypass;
    return s;
}
} // namespace

// Fully ducked, the bell cut at the KickPocket frequency takes the depth off a tone there.
TEST (EqKickPocket, DucksTheBandByTheDepth)
{
    struct Case
    {
        bool internalKey;
        float depth;
        bool keyConnected;
        double expectedDb;
    };
    const Case cases[] = {
        {true, -4.0f, false, -4.0},
        {true, -12.0f, false, -12.0},
        {false, -6.0f, true, -6.0},
        {false, -6.0f, false, 0.0}, // Key 3/4 with no sidechain: no ducking
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.internalKey << " " << c.depth << " " << c.keyConnected);
        EqEngine e;
        e.prepare (fs, 512);
        const int n = 48000;
        std::vector<float> ch[1] = {sine (70.0, fs, n, 0.5)};
        std::vector<float> key[1] = {sine (70.0, fs, n, 0.5)};
        runEngine (e, kickPocketOn (c.internalKey, c.depth), ch, 1, 512,
                   c.keyConnected ? key : nullptr, c.keyConnected ? 1 : 0);
        EXPECT_NEAR (20.0 * std::log10 (peakAbs (ch[0], n - 4000, n) / 0.5), c.expectedDb, 0.05);
        EXPECT_NEAR (e.getKickPocketDuckingDb(), c.expectedDb, 0.01);
    }
}

// Listen plays what the detector hears, Delta what the ducking removes (nothing when the
// KickPocket is bypassed); both replace the output after their fade.
TEST (EqKickPocket, AuditionListenAndDelta)
{
    const double fs = 48000.0;
    struct Case
    {
        int audition;
        bool bypass;
        double expectedPeak; // of a 70 Hz tone of 0.5
    };
    const Case cases[] = {
        {1, false, 0.5},                                 // band-pass at its centre: unity
        {2, false, 0.5 * (1.0 - std::pow (10.0, -0.3))}, // the part a 6 dB cut removes
        {2, true, 0.0},
        {0, false, 0.5 * std::pow (10.0, -0.3)}, // the ducked signal
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.audition << " " << c.bypass);
        EqEngine e;
        e.prepare (fs, 512);
        const int n = 48000;
        std::vector<float> ch[1] = {sine (70.0, fs, n, 0.5)};
        runEngine (e, kickPocketOn (true, -6.0f, c.audition, c.bypass), ch, 1, 512);
        EXPECT_NEAR (peakAbs (ch[0], n - 4000, n), c.expectedPeak, 0.01);
    }
}

// Audition and ducking are part of the processed signal: both stay aligned at every latency.
TEST (EqKickPocket, AuditionArrivesAtTheReportedLatency)
{
    const double fs = 48000.0;
    for (int quality : {0, 1})
    {
        EqEngine e;
        e.prepare (fs, 256);
        auto s = kickPocketOn (true, -6.0f, 1);
        s.quality = quality;
        const int latency = latencyFor (0, quality, fs);
        const int n = 24000;
        std::vector<float> ch[1] = {std::vector<float> ((size_t) n, 0.0f)};
        // Listen from the first block (no fade), then an impulse.
        ch[0][12000] = 1.0f;
        runEngine (e, s, ch, 1, 256);
        int first = 0;
        while (first < n && ch[0][(size_t) first] == 0.0f)
            ++first;
        EXPECT_EQ (first, 12000 + latency) << quality;
    }
}
