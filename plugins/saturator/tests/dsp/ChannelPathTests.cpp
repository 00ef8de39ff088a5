// The channel path: the dry path, robustness, the Hi-Cut, the band split and block invariance.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace ovsat;
using namespace ovsat::test;

// Mix 0 is the input delayed by the latency, bit for bit: every character in Live, every one
// but Tape in Studio (Tape's wow and flutter move the dry signal too).
TEST (ChannelPath, MixZeroIsTheDelayedInput)
{
    const auto l = noise (3000, 1, 0.9f), r = noise (3000, 2, 0.9f);
    for (bool live : {false, true})
        for (int character = 0; character < 5; ++character)
            for (int flavour = 0; flavour < 4; ++flavour)
            {
                if (!live && character == tape)
                    continue;
                SaturationEngine e;
                auto s = settingsFor (character, flavour, 8, live);
                s.mixPercent = 0.0f;
                s.driveDb = 20.0f;
                s.dynamics = -0.7f;
                s.toneHz = 3000.0f;
                e.setSettings (s);
                e.prepare (48000.0, 512);
                const int L = e.latencySamples();
                const auto out = render (e, {l, r}, 300);
                for (int i = 0; i < 3000; ++i)
                {
                    ASSERT_EQ (out[0][(size_t) i], i < L ? 0.0f : l[(size_t) (i - L)])
                        << live << character << flavour << " " << i;
                    ASSERT_EQ (out[1][(size_t) i], i < L ? 0.0f : r[(size_t) (i - L)])
                        << live << character << flavour << " " << i;
                }
            }
}

// NaN and infinities in the input, for all twenty characters and flavours, in both modes and
// with dynamics on: the output stays finite, and once they have passed the path plays on.
// Samples near the float limit, driven by 36 dB, stay finite too (they would overflow the
// float shaper input and leave an infinity in the curves' states).
TEST (ChannelPath, NonFiniteInputGivesFiniteOutput)
{
    auto in = sine (12000, 440.0, 48000.0, 0.5);
    const float bad[] = {std::nanf (""), INFINITY, -INFINITY};
    for (int i = 0; i < 150; ++i)
        in[(size_t) (1000 + i * 7)] = bad[i % 3];
    auto huge = sine (4000, 440.0, 48000.0, 0.5);
    huge[1000] = 3.3e38f;
    huge[1003] = -3.3e38f;
    for (bool live : {false, true})
        for (int character = 0; character < 5; ++character)
            for (int flavour = 0; flavour < 4; ++flavour)
            {
                SaturationEngine e;
                auto s = settingsFor (character, flavour, 4, live);
                s.driveDb = 24.0f;
                s.dynamics = flavour % 2 == 0 ? 0.8f : -0.8f;
                e.setSettings (s);
                e.prepare (48000.0, 256);
                const auto out = render (e, {in, in}, 256);
                double late = 0.0;
                for (int i = 0; i < 12000; ++i)
                {
                    ASSERT_TRUE (std::isfinite (out[0][(size_t) i]))
                        << live << character << flavour << " " << i;
                    if (i > 9000)
                        late = std::max (late, (double) std::abs (out[1][(size_t) i]));
                }
                EXPECT_GT (late, 0.01) << live << character << flavour;
                EXPECT_LT (late, 4.0) << live << character << flavour;

                s.driveDb = 36.0f;
                e.setSettings (s);
                e.reset();
                const auto hugeOut = render (e, {huge, huge}, 256);
                for (int i = 0; i < 4000; ++i)
                    ASSERT_TRUE (std::isfinite (hugeOut[1][(size_t) i]))
                        << live << character << flavour << " " << i;
            }

    // Tape's curve keeps state at the oversampled rate: after the spike has rung out of the
    // input DC blocker (about 0.4 s from 3.3e38), it plays again.
    SaturationEngine e;
    auto s = settingsFor (tape, warm, 4);
    s.driveDb = 36.0f;
    e.setSettings (s);
    e.prepare (48000.0, 256);
    auto longer = sine (60000, 440.0, 48000.0, 0.5);
    longer[1000] = 3.3e38f;
    const auto out = render (e, {longer}, 256);
    EXPECT_GT (rms (out[0], 50000, 10000), 0.01);
}

// The Hi-Cut's cut-off stays within 20 Hz .. 0.49 fs, and its response is the bilinear
// Butterworth |H|^2 = 1 / (1 + (tan(w/2) / tan(pi fc / fs))^4) there.
TEST (ChannelPath, HiCutLimitsAndResponse)
{
    struct Row
    {
        double requested, fs, expected;
    };
    const Row rows[] = {{20000.0, 32000.0, 15680.0},
                        {20000.0, 48000.0, 20000.0},
                        {30000.0, 48000.0, 23520.0},
                        {5.0, 48000.0, 20.0},
                        {1000.0, 96000.0, 1000.0}};
    for (const auto& r : rows)
    {
        HiCutCoeffs k;
        k.design (r.requested, r.fs);
        EXPECT_DOUBLE_EQ (k.cutoff, r.expected);
        HiCutState<double> st;
        std::vector<double> h (8192);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = st.process (k, i == 0 ? 1.0 : 0.0);
        for (double f : {r.expected / 4, r.expected, std::min (2 * r.expected, 0.45 * r.fs)})
        {
            std::complex<double> sum = 0.0;
            for (size_t i = 0; i < h.size(); ++i)
                sum += h[i] * std::polar (1.0, -2.0 * pi * f * (double) i / r.fs);
            const double ratio = std::tan (pi * f / r.fs) / std::tan (pi * r.expected / r.fs);
            EXPECT_NEAR (std::abs (sum), 1.0 / std::sqrt (1.0 + std::pow (ratio, 4)), 1e-6) << f;
        }
    }
}

namespace
{
// Total harmonic distortion (harmonics 2..9 against the fundamental) of the steady output.
double thd (int character, int flavour, double freq, double amplitude, double drive)
{
    const double fs = 48000.0;
    SaturationEngine e;
    auto s = settingsFor (character, flavour);
    s.driveDb = (float) drive;
    e.setSettings (s);
    e.prepare (fs, 512);
    const int n = 48000 / 40 * 8, settle = 24000;
    const auto in = sine (settle + n, freq, fs, amplitude);
    const auto out = render (e, {in}, 512);
    double harmonics = 0.0;
    for (int h = 2; h <= 9; ++h)
        harmonics += std::norm (toneAt (out[0], settle, n, freq * h, fs));
    return std::sqrt (harmonics) / std::abs (toneAt (out[0], settle, n, freq, fs));
}
} // namespace

// At 18 dB of drive and above the band below 120 Hz leaves the driven path: a 40 Hz tone keeps
// only its upper share (a first-order split leaves |j f/fc / (1 + j f/fc)| = 0.32 of it) in the
// shaper and distorts far less than a 1 kHz tone of the same level; with the blend at 0 the
// two distort alike.
TEST (ChannelPath, LowBandBypassesTheShaperAtHighDrive)
{
    const double low = thd (modern, warm, 40.0, 0.05, 24.0);
    const double high = thd (modern, warm, 1000.0, 0.05, 24.0);
    EXPECT_LT (db (low), db (high) - 10.0);
    // Drive 0 dB keeps the whole band driven: the same shaper level (0.05 x 10^(24/20) = 0.79)
    // distorts the 40 Hz tone like the 1 kHz one.
    const double lowUndriven = thd (modern, warm, 40.0, 0.79, 0.0);
    const double highUndriven = thd (modern, warm, 1000.0, 0.79, 0.0);
    EXPECT_NEAR (db (lowUndriven), db (highUndriven), 2.0);
}

// Constant settings: one block, single samples and odd chunks give the same output, bit for
// bit, with every stateful stage at work.
TEST (ChannelPath, BlockSplitInvariance)
{
    const auto l = noise (6000, 3, 0.8f), r = noise (6000, 4, 0.3f);
    const std::pair<int, int> cases[] = {
        {tube, hot}, {tape, broken}, {transistor, broken}, {modern, subtle}};
    for (auto [character, flavour] : cases)
        for (bool live : {false, true})
        {
            auto s = settingsFor (character, flavour, 4, live);
            s.driveDb = 9.0f;
            s.dynamics = character == tape ? -0.6f : 0.6f;
            s.toneHz = 7000.0f;
            s.mixPercent = 70.0f;
            Stereo2 outs[3];
            const int chunks[] = {512, 1, 37};
            for (int c = 0; c < 3; ++c)
            {
                SaturationEngine e;
                e.setSettings (s);
                e.prepare (48000.0, 512);
                outs[c] = render (e, {l, r}, chunks[c]);
            }
            EXPECT_EQ (outs[0], outs[1]) << character << " " << live;
            EXPECT_EQ (outs[0], outs[2]) << character << " " << live;
        }
}

// The channels run side by side and never meet: one channel alone gives what the left one of a
// pair gives, bit for bit, whatever the right one carries.
TEST (ChannelPath, OneChannelEqualsTheLeftOfTwo)
{
    const auto l = noise (8000, 5, 0.7f), r = noise (8000, 6, 0.9f);
    for (auto [character, flavour] :
         {std::pair{tube, hot}, std::pair{tape, broken}, std::pair{modern, warm}})
    {
        auto s = settingsFor (character, flavour, 8);
        s.driveDb = 12.0f;
        s.dynamics = -0.5f;
        SaturationEngine mono, pair;
        mono.setSettings (s);
        pair.setSettings (s);
        mono.prepare (48000.0, 256);
        pair.prepare (48000.0, 256);
        EXPECT_EQ (render (mono, {l}, 256)[0], render (pair, {l, r}, 256)[0]) << character;
    }
}
