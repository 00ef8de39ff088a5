#include "EqTestSignals.h"

#include "dsp/DelayLine.h"
#include "dsp/EqEngine.h"
#include "dsp/TripleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

using namespace oveq;
using namespace oveq::test;

TEST (EqEngineFrame, LatencyTable)
{
    struct Case
    {
        int phase, quality;
        double fs;
        int latency;
    };
    const Case cases[] = {
        {1, 2, 48000, 4352},
        {1, 2, 44100, 4020},
        {1, 2, 96000, 8448},
        {0, 1, 48000, 128},
        {0, 2, 48000, 128},
        {2, 1, 48000, 128},
        {2, 2, 96000, 128},
        {1, 1, 48000, 128},
        {0, 0, 48000, 0},
        {1, 0, 48000, 0},
        {2, 0, 44100, 0},
        // Out-of-range rates count as the engine's clamped working rate.
        {1, 2, 768000, 32768 + 256},
        {1, 2, 0.0, 4352},
        {1, 2, 4000, 683 + 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ (latencyFor (c.phase, c.quality, c.fs), c.latency)
            << c.phase << " " << c.quality << " " << c.fs;
}

TEST (EqEngineFrame, TripleBufferHandsOverNewest)
{
    TripleBuffer tb;
    int slots[3] = {};
    EXPECT_FALSE (tb.take());
    for (int v : {1, 2, 3})
    {
        slots[tb.writeIndex()] = v;
        tb.publish();
    }
    ASSERT_TRUE (tb.take());
    EXPECT_EQ (slots[tb.readIndex()], 3);
    EXPECT_FALSE (tb.take());

    slots[tb.writeIndex()] = 4;
    tb.publish();
    EXPECT_EQ (slots[tb.readIndex()], 3); // reader keeps its slot until it takes
    ASSERT_TRUE (tb.take());
    EXPECT_EQ (slots[tb.readIndex()], 4);
}

TEST (EqEngineFrame, DelayLineDelaysExactly)
{
    DelayLine d;
    d.resize (10);
    d.setDelay (7);
    std::vector<float> a (32, 0.0f), b (32, 0.0f);
    a[3] = 1.0f;
    b[5] = -2.0f;
    float* ch[2] = {a.data(), b.data()};
    d.process (ch, 2, 20);
    d.process (ch, 2, 0);
    float* rest[2] = {a.data() + 20, b.data() + 20};
    d.process (rest, 2, 12);
    EXPECT_EQ (peakIndex (a), 10);
    EXPECT_EQ (peakIndex (b), 12);
    EXPECT_EQ (b[12], -2.0f);

    d.setDelay (50); // limited to the capacity
    EXPECT_EQ (d.getDelay(), 10);
}

// The reported latency must equal the delay the audio really gets, in every mode.
TEST (EqEngineFrame, ImpulseDelayEqualsLatency)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int phase = 0; phase < 3; ++phase)
            for (int quality = 0; quality < 3; ++quality)
            {
                SCOPED_TRACE (testing::Message()
                              << fs << " phase " << phase << " quality " << quality);
                EqEngine e;
                e.prepare (fs, 512);
                const int latency = latencyFor (phase, quality, fs);
                std::vector<float> ch[2] = {std::vector<float> ((size_t) latency + 2048, 0.0f),
                                            std::vector<float> ((size_t) latency + 2048, 0.0f)};
                ch[0][100] = 1.0f;
                ch[1][100] = -0.5f;
                runEngine (e, flatSettings (phase, quality), ch, 2, 512);
                EXPECT_EQ (peakIndex (ch[0]) - 100, latency);
                EXPECT_EQ (peakIndex (ch[1]) - 100, latency);
                // The oversampled Natural path (also Linear's fallback, playing here since no
                // designer runs) is a delay through its interpolation filters, the others exact.
                const int mode = engineModeFor (phase, quality);
                if (mode != 4 && mode != 5 && mode != 6)
                {
                    EXPECT_EQ (ch[0][(size_t) (100 + latency)], 1.0f);
                    EXPECT_EQ (ch[1][(size_t) (100 + latency)], -0.5f);
                }
            }
}

// Entering a base-rate mode (Live or Minimum) from any other mode starts the bands from cleared
// states; a quality change within Minimum keeps them. Shown with a 20 Hz low cut that has long
// settled on a DC input: cleared states let the DC step through again.
TEST (EqEngineFrame, BaseRateModeEntryClearsBandStates)
{
    struct Case
    {
        int fromPhase, fromQuality, toPhase, toQuality;
        bool cleared;
    };
    const Case cases[] = {{0, 0, 0, 1, true},
                          {0, 1, 0, 0, true},
                          {2, 2, 0, 1, true},
                          {2, 1, 0, 0, true},
                          {0, 1, 0, 2, false}};
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fromPhase << "/" << c.fromQuality << " -> "
                                         << c.toPhase << "/" << c.toQuality);
        BandParams cut;
        cut.active = true;
        cut.filterType = 4;
        cut.freqHz = 20.0f;
        cut.q = 0.707f;
        EqEngine e;
        e.prepare (fs, 512);
        auto s = flatSettings (c.fromPhase, c.fromQuality);
        s.bands[0] = cut;
        std::vector<float> settle[1] = {std::vector<float> ((size_t) fs, 0.5f)};
        runEngine (e, s, settle, 1, 512);

        auto t = flatSettings (c.toPhase, c.toQuality);
        t.bands[0] = cut;
        std::vector<float> ch[1] = {std::vector<float> (4096, 0.5f)};
        runEngine (e, t, ch, 1, 512);
        const double peak = peakAbs (ch[0], 0, 4096);
        if (c.cleared)
            EXPECT_GT (peak, 0.45);
        else
            EXPECT_LT (peak, 0.01);
    }
}

TEST (EqEngineFrame, BypassIsExactAndCrossfades)
{
    const double fs = 48000.0;
    for (int quality : {0, 1})
    {
        SCOPED_TRACE (quality);
        EqEngine e;
        e.prepare (fs, 256);
        auto s = flatSettings (0, quality);
        s.inGainDb = 6.0f;
        s.bypass = true;
        const int latency = latencyFor (0, quality, fs);

        // Fully bypassed from the first block after reset: the delayed input, bit for bit.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> in (4096);
        for (auto& v : in)
            v = dist (rng);
        std::vector<float> ch[1] = {in};
        runEngine (e, s, ch, 1, 256);
        for (int i = latency; i < 4096; ++i)
            ASSERT_EQ (ch[0][(size_t) i], in[(size_t) (i - latency)]) << i;

        // Switching bypass off fades with a raised cosine over 20 ms to the processed signal.
        s.bypass = false;
        const int len = (int) std::lround (fs * 0.02);
        std::vector<float> dc[1] = {std::vector<float> ((size_t) len + 4000, 1.0f)};
        auto s2 = s;
        s2.bypass = true;
        runEngine (e, s2, dc, 1, 256); // settle the delays on DC
        std::vector<float> out[1] = {std::vector<float> ((size_t) len + 100, 1.0f)};
        runEngine (e, s, out, 1, 256);
        const double g = (float) std::pow (10.0, 6.0 * 0.05);
        for (int j = 0; j < len + 100; j += 37)
        {
            const int pos = std::max (0, len - (j + 1));
            const double w = pos < len ? 0.5 - 0.5 * std::cos (pi * pos / len) : 1.0;
            EXPECT_NEAR (out[0][(size_t) j], w * 1.0 + (1.0 - w) * g, 1e-5) << j;
        }
    }
}

// Without a delay the dry copy is taken only for blocks whose fade runs: bypass switched on after
// idle blocks must fade from the input of the same samples (a stale copy would fade from older
// audio), at any block size.
TEST (EqEngineFrame, BypassAfterIdleBlocksFadesFromTheCurrentInput)
{
    const double fs = 48000.0;
    auto s = flatSettings (0, 0);
    s.bands[2].active = true;
    s.bands[2].gainDb = -9.0f;
    s.bands[2].freqHz = 700.0f;
    ASSERT_EQ (latencyFor (0, 0, fs), 0);

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> in (6000);
    for (auto& v : in)
        v = dist (rng);
    const int len = (int) std::lround (fs * 0.02);
    for (int block : {1, 7, 64, 512})
    {
        SCOPED_TRACE (block);
        EqEngine wetOnly, fading;
        wetOnly.prepare (fs, 512);
        fading.prepare (fs, 512);
        const int split = 2048; // idle blocks first
        std::vector<float> wet[1] = {in};
        runEngine (wetOnly, s, wet, 1, block);
        std::vector<float> head[1] = {std::vector<float> (in.begin(), in.begin() + split)};
        std::vector<float> tail[1] = {std::vector<float> (in.begin() + split, in.end())};
        runEngine (fading, s, head, 1, block);
        auto on = s;
        on.bypass = true;
        runEngine (fading, on, tail, 1, block);
        for (int j = 0; j < (int) tail[0].size(); ++j)
        {
            const int pos = std::min (len, j + 1);
            const double w = pos < len ? 0.5 - 0.5 * std::cos (pi * pos / len) : 1.0;
            const double x = in[(size_t) (split + j)], y = wet[0][(size_t) (split + j)];
            ASSERT_NEAR (tail[0][(size_t) j], x * w + y * (1.0 - w), 1e-6) << j;
        }
    }
}

// A NaN or infinity entering the processing must act as silence at that sample.
TEST (EqEngineFrame, NonFiniteInputActsAsZero)
{
    auto s = flatSettings (0, 1);
    s.bands[0].active = true;
    s.bands[0].gainDb = 9.0f;
    s.bands[0].freqHz = 300.0f;
    s.outGainDb = 3.0f;

    auto in = sine (200.0, 48000.0, 4000);
    auto zeroed = in;
    for (int i : {10, 500, 1701, 3000})
    {
        in[(size_t) i] = i == 500 ? std::numeric_limits<float>::infinity()
                                  : std::numeric_limits<float>::quiet_NaN();
        zeroed[(size_t) i] = 0.0f;
    }

    EqEngine a, b;
    a.prepare (48000.0, 512);
    b.prepare (48000.0, 512);
    std::vector<float> x[1] = {in}, y[1] = {zeroed};
    runEngine (a, s, x, 1, 512);
    runEngine (b, s, y, 1, 512);
    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_TRUE (std::isfinite (x[0][(size_t) i])) << i;
        ASSERT_EQ (x[0][(size_t) i], y[0][(size_t) i]) << i;
    }
}

// The gains glide in dB with the 10 ms one-pole; in and out moving in opposite directions keep
// their sum between the two settings' sums, so the product never overshoots either.
TEST (EqEngineFrame, GainChangesAreSmoothed)
{
    const double fs = 48000.0, c = std::exp (-1.0 / (fs * 0.01));
    EqEngine e;
    e.prepare (fs, 128);
    auto s = flatSettings();
    std::vector<float> warm[1] = {std::vector<float> (128, 1.0f)};
    runEngine (e, s, warm, 1, 128);

    s.inGainDb = 6.0f;
    std::vector<float> ch[1] = {std::vector<float> (4800, 1.0f)};
    runEngine (e, s, ch, 1, 128);
    for (int k : {0, 1, 100, 480, 2000, 4799})
        EXPECT_NEAR (ch[0][(size_t) k], std::pow (10.0, 0.3 * (1.0 - std::pow (c, k + 1))), 1e-5)
            << k;
    double last = 1.0;
    for (float y : ch[0])
    {
        // Monotonic, and no sample moves more than the one-pole's first step of the 6 dB.
        ASSERT_GE (y, last - 1e-6);
        ASSERT_LE (y, last * std::pow (10.0, 0.3 * (1.0 - c)) + 1e-6);
        last = y;
    }

    // Opposite extremes: 0 dB in sum on both sides, and at every sample between.
    s.inGainDb = 24.0f;
    s.outGainDb = -24.0f;
    std::vector<float> settle[1] = {std::vector<float> (4800, 0.01f)};
    runEngine (e, s, settle, 1, 128);
    s.inGainDb = -24.0f;
    s.outGainDb = 24.0f;
    std::vector<float> swap[1] = {std::vector<float> (4800, 0.01f)};
    runEngine (e, s, swap, 1, 128);
    for (int k = 0; k < 4800; ++k)
        ASSERT_NEAR (swap[0][(size_t) k], 0.01f, 1e-6) << k;
}

TEST (EqEngineFrame, DesignRequestsOnlyOnChange)
{
    struct Case
    {
        int phase, quality, expected;
    };
    const Case cases[] = {{2, 1, 1}, {1, 2, 1}, {1, 1, 1}, {0, 2, 0}, {2, 0, 0}};
    for (const auto& c : cases)
    {
        EqEngine e;
        e.prepare (48000.0, 64);
        auto s = flatSettings (c.phase, c.quality);
        for (int i = 0; i < 3; ++i)
            e.applySettings (s);
        EXPECT_EQ (e.getRequestsSent(), c.expected) << c.phase << c.quality;
        s.bands[2].thresholdDb = -40.0f; // not part of a design
        e.applySettings (s);
        EXPECT_EQ (e.getRequestsSent(), c.expected);
        s.bands[2].freqHz = 2000.0f;
        e.applySettings (s);
        EXPECT_EQ (e.getRequestsSent(), c.expected * 2);

        while (runDesignJob (e))
        {
        }
        EXPECT_EQ (e.getRequestsDone(), e.getRequestsSent());
    }
}

// Any split of the same audio into blocks must give the same output, sample for sample.
TEST (EqEngineFrame, BlockSizeInvariance)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    std::vector<float> in (9000);
    for (auto& v : in)
        v = dist (rng);

    // Every path (Linear plays its Natural fallback here: no designer runs, so nothing depends
    // on when a design arrives).
    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{0, 2},
                                  std::pair{2, 1}, std::pair{2, 2}, std::pair{1, 2}})
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality);
        auto s = flatSettings (phase, quality);
        s.bands[0] = {true, 0, 400.0f, 2.0f, 6.0f, 12, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
        s.bands[1] = {true, 4, 80.0f, 0.7f, 0.0f, 48, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
        s.bands[2] = {true, 2, 5000.0f, 0.7f, 0.0f, 12, true, -30.0f, -9.0f, 5.0f, 80.0f, 0};
        s.inGainDb = -2.0f;
        s.character = 3;

        std::vector<float> reference;
        for (int block : {4096, 1, 7, 64, 512})
        {
            EqEngine e;
            e.prepare (48000.0, 4096);
            std::vector<float> ch[2] = {in, in};
            runEngine (e, s, ch, 2, block);
            if (reference.empty())
                reference = ch[0];
            else
                ASSERT_EQ (ch[0], reference) << "block " << block;
        }
    }
}

namespace
{
void runStaticChainScript (int phase)
{
    constexpr int segment = 6000;
    static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
    EqSettings bells = flatSettings (phase, phase == 0 ? 0 : 1);
    for (int i = 0; i < 8; ++i)
        bells.bands[i] = band (0, freqs[i], 1.2f, i % 2 == 0 ? 4.0f : -5.0f);
    std::vector<EqSettings> script (10, bells);
    script[1].bands[2].gainDb = 7.0f; // a glide
    script[1].bands[5].freqHz = 3000.0f;
    script[2] = script[1];
    script[2].bands[0].active = false; // ramps: the chain's first band, and one in its middle
    script[2].bands[4].active = false;
    script[3] = script[2];
    script[3].bands[1].dynamic = true;
    script[3].bands[1].thresholdDb = -30.0f;
    script[4] = script[3];
    script[4].bands[6].gainDb = 2.0f;
    script[5] = script[4];
    script[5].bands[3].q = 3.0f;
    // Ramps and hand-overs that end between two control ticks: the band joins the chain at the
    // same tick whatever the split.
    script[6] = script[5];
    script[6].bands[0].active = true;
    script[6].bands[4].active = true;
    script[7] = script[6];
    script[7].bands[1].dynamic = false;
    script[8] = script[7];
    script[8].bands[3].filterType = 4; // a 24 dB/oct cut
    script[8].bands[3].slopeDbPerOct = 24;
    script[9] = script[8];
    script[9].quality = phase == 0 ? 1 : 2; // Minimum, or Natural at 4x: states cleared

    const int n = segment * (int) script.size();
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> input[2] = {std::vector<float> ((size_t) n),
                                   std::vector<float> ((size_t) n)};
    for (int i = 0; i < n; ++i)
    {
        input[0][(size_t) i] = dist (rng);
        // a quiet stretch in each segment, where the bands go quiet and their memories flush
        input[1][(size_t) i] = i % segment > 4000 ? 0.0f : dist (rng);
    }

    std::vector<float> reference[2];
    for (int block : {8192, 1, 7, 33, 512})
    {
        EqEngine e;
        e.prepare (48000.0, 8192);
        std::vector<float> ch[2] = {input[0], input[1]};
        for (int seg = 0; seg < (int) script.size(); ++seg)
            for (int done = 0; done < segment; done += block)
            {
                const int at = seg * segment + done;
                float* m[2] = {ch[0].data() + at, ch[1].data() + at};
                e.applySettings (script[(size_t) seg]);
                e.process (m, 2, nullptr, 0, std::min (block, segment - done));
            }
        if (reference[0].empty())
        {
            reference[0] = ch[0];
            reference[1] = ch[1];
            continue;
        }
        for (int c = 0; c < 2; ++c)
        {
            int firstDiff = -1;
            for (int i = 0; i < n && firstDiff < 0; ++i)
                if (ch[c][(size_t) i] != reference[c][(size_t) i])
                    firstDiff = i;
            ASSERT_EQ (firstDiff, -1) << "block " << block << ", channel " << c;
        }
    }
}
} // namespace

// Static bands keep their filter states in a fused chain from block to block: every other use of
// those states (a glide, a ramp, a band turning dynamic, a mode switch, the flushes) must find
// them current. Settings change at the same samples for every split into blocks, and each split
// gives the same output to the bit, at the base rate (Live, then Minimum) and in the Natural
// path (Standard, then Premium).
TEST (EqEngineFrame, StaticChainBlockSizeInvarianceThroughChanges)
{
    for (const int phase : {0, 2})
    {
        SCOPED_TRACE (phase == 0 ? "Live" : "Natural");
        runStaticChainScript (phase);
    }
}

// After a loud burst, silence rings every band's filters down to exact zeros in every path: a
// memory left to decay ends in subnormal numbers (and can cycle there for good), each operation
// on which costs many times a normal one wherever the caller has not set flush-to-zero. The
// memories are flushed at fixed sample counts, so the output still does not depend on the
// block size.
TEST (EqEngineFrame, SilenceAfterABurstLeavesNoTinyFilterMemories)
{
    constexpr double fs = 48000.0;
    constexpr int burst = 4800, length = burst + 48000;
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> in ((size_t) length, 0.0f);
    for (int i = 0; i < burst; ++i)
        in[(size_t) i] = dist (rng);

    // The filters' memories must be exact zeros; the detectors' envelopes (150 ms releases)
    // are still falling, but none may be left below the flush floor.
    const auto countNonZero = [] (const auto& run)
    {
        const double envelope = std::abs (run.detector.envelope);
        int n = envelope != 0.0 && envelope < 1.0e-30 ? 1 : 0;
        for (int k = 0; k < CascadeStates::maxSections; ++k)
            for (int ch = 0; ch < 2; ++ch)
                for (double v : {run.current.s1[k][ch], run.current.s2[k][ch],
                                 run.outgoing.s1[k][ch], run.outgoing.s2[k][ch]})
                    n += v != 0.0 ? 1 : 0;
        for (int ch = 0; ch < 2; ++ch)
            n += (run.ic1eq[ch] != 0.0 ? 1 : 0) + (run.ic2eq[ch] != 0.0 ? 1 : 0);
        return n;
    };

    // Static bands too: quiet stretches run past ticks, and must still end on the flushes.
    for (auto [phase, quality, dynamic] :
         {std::tuple{0, 0, true}, std::tuple{0, 1, true}, std::tuple{0, 2, true},
          std::tuple{2, 1, true}, std::tuple{2, 2, true}, std::tuple{1, 2, true},
          std::tuple{0, 1, false}, std::tuple{2, 1, false}, std::tuple{2, 2, false}})
    {
        SCOPED_TRACE (testing::Message()
                      << "phase " << phase << " quality " << quality << " dynamic " << dynamic);
        // Every type; the bells and shelves dynamic, so both the cascades and the
        // state-variable filters ring.
        auto s = flatSettings (phase, quality);
        static constexpr int types[8] = {4, 1, 0, 0, 0, 0, 2, 3};
        static constexpr float freqs[8] = {40, 120, 400, 1200, 3000, 5000, 9000, 16000};
        for (int i = 0; i < 8; ++i)
            s.bands[i] = {true,
                          types[i],
                          freqs[i],
                          1.2f,
                          types[i] <= 2 ? 4.0f : 0.0f,
                          24,
                          dynamic && types[i] <= 2 && i % 2 == 0,
                          -30.0f,
                          -6.0f,
                          10.0f,
                          150.0f,
                          0};

        std::vector<float> reference;
        for (int block : {4096, 7, 1000})
        {
            EqEngine e;
            e.prepare (fs, 4096);
            std::vector<float> ch[2] = {in, in};
            runEngine (e, s, ch, 2, block);
            for (int b = 0; b < 8; ++b)
            {
                EXPECT_EQ (countNonZero (e.getBandMemories (b)), 0)
                    << "band " << b << " block " << block;
                EXPECT_EQ (countNonZero (e.getNaturalBandMemories (b)), 0)
                    << "band " << b << " (Natural) block " << block;
            }
            if (reference.empty())
                reference = ch[0];
            else
                ASSERT_EQ (ch[0], reference) << "block " << block;
        }
    }
}

// Neighbouring dynamic bands run together, a piece apart: any split into blocks must still give
// the same output, also while the envelopes cross the thresholds (quiet stretches in the input),
// on the wide loops and the portable ones.
TEST (EqEngineFrame, DynamicNeighboursBlockSizeInvariance)
{
    std::mt19937 rng (12);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    std::vector<float> in (9000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = dist (rng) * ((i / 1500) % 2 == 0 ? 1.0f : 0.002f);

    auto s = flatSettings (0, 0);
    s.bands[0] = {true, 0, 300.0f, 1.5f, 4.0f, 12, true, -20.0f, -9.0f, 3.0f, 60.0f, 0};
    s.bands[1] = {true, 1, 150.0f, 0.7f, -3.0f, 12, true, -26.0f, 6.0f, 40.0f, 8.0f, 0};
    s.bands[2] = {true, 2, 6000.0f, 0.7f, 2.0f, 12, true, -30.0f, -12.0f, 5.0f, 80.0f, 0};
    s.bands[3] = {true, 0, 2000.0f, 3.0f, -2.0f, 12, true, -24.0f, 9.0f, 1.0f, 120.0f, 0};
    s.bands[4] = {true, 0, 900.0f, 1.0f, 1.0f, 12, true, -28.0f, -6.0f, 10.0f, 150.0f, 0};
    // Live, Minimum Standard, and Natural at 2x and 4x (where pairs run a piece apart)
    for (auto [phase, quality] :
         {std::pair{0, 0}, std::pair{0, 1}, std::pair{2, 1}, std::pair{2, 2}})
        for (bool wide : {true, false})
        {
            SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality
                                             << (wide ? " wide" : " portable"));
            s.phaseMode = phase;
            s.quality = quality;
            std::vector<float> reference;
            for (int block : {4096, 1, 7, 64, 100, 512})
            {
                EqEngine e;
                e.allowWideVectors (wide);
                e.prepare (48000.0, 4096);
                std::vector<float> ch[2] = {in, in};
                runEngine (e, s, ch, 2, block);
                if (reference.empty())
                    reference = ch[0];
                else
                    ASSERT_EQ (ch[0], reference) << "block " << block;
            }
        }
}

// The same with the refined designs in before the first block, as an offline render has them,
// and two different channels: the Natural path cuts its stretches between control ticks where a
// block ends, and an odd stretch must give what a whole one gives, with a dynamic band and a
// character stage playing, on the wide loops and the portable ones.
TEST (EqEngineFrame, NaturalBlockSizeInvarianceWithRefinedDesigns)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    std::vector<float> in[2] = {std::vector<float> (16384), std::vector<float> (16384)};
    for (auto& c : in)
        for (auto& v : c)
            v = dist (rng);

    for (auto [phase, quality] : {std::pair{2, 1}, std::pair{2, 2}, std::pair{1, 2}})
        for (const bool wide : {true, false})
        {
            SCOPED_TRACE (testing::Message()
                          << "phase " << phase << " quality " << quality << " wide " << wide);
            auto s = flatSettings (phase, quality);
            s.bands[0] = {true, 0, 1000.0f, 2.0f, 6.0f, 12, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
            s.bands[1] = {true, 3, 80.0f, 0.7f, 0.0f, 24, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
            s.bands[2] = {true, 2, 6000.0f, 0.7f, -4.0f, 12, true, -30.0f, -6.0f, 10.0f, 150.0f, 0};
            s.inGainDb = 2.0f;
            s.character = 3;

            const auto render = [&] (int block)
            {
                EqEngine e;
                e.allowWideVectors (wide);
                e.prepare (48000.0, 4096);
                std::array<std::vector<float>, 2> out = {in[0], in[1]};
                const int n = (int) out[0].size();
                for (int done = 0; done < n; done += block)
                {
                    float* m[2] = {out[0].data() + done, out[1].data() + done};
                    e.applySettings (s);
                    while (runDesignJob (e))
                    {
                    }
                    e.process (m, 2, nullptr, 0, std::min (block, n - done));
                }
                return out;
            };
            const auto reference = render (4096);
            for (int block : {7, 1, 3, 5, 13})
            {
                const auto got = render (block);
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    const auto d =
                        std::mismatch (got[ch].begin(), got[ch].end(), reference[ch].begin());
                    const long at = d.first == got[ch].end() ? -1 : d.first - got[ch].begin();
                    EXPECT_EQ (at, -1) << "blocks of " << block << " differ from sample " << at
                                       << " in channel " << ch;
                }
            }
        }
}
