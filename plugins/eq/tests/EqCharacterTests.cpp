#include "EqTestSignals.h"

#include "design/CharacterStage.h"
#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
EqSettings someBands (int quality, int character)
{
    auto s = flatSettings (0, quality);
    s.character = character;
    s.bands[0] = {true, 0, 300.0f, 2.0f, 6.0f, 12, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
    s.bands[1] = {true, 4, 50.0f, 0.7f, 0.0f, 24, false, -24.0f, -6.0f, 10.0f, 150.0f, 0};
    return s;
}
} // namespace

// Clean adds nothing but the Minimum-phase latency: Standard and Premium equal Live delayed,
// bit for bit, stereo, at every common rate.
TEST (EqCharacter, CleanEqualsLiveDelayed)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        const int n = 8192;
        auto in = sine (440.0, fs, n, 0.4);
        for (int i = 0; i < n; i += 3)
            in[(size_t) i] += 0.1f * (float) std::sin (i * 0.37);
        const auto other = sine (3000.0, fs, n, 0.3);

        EqEngine live;
        live.prepare (fs, 512);
        std::vector<float> ref[2] = {in, other};
        runEngine (live, someBands (0, 0), ref, 2, 512);

        for (int quality : {1, 2})
        {
            EqEngine e;
            e.prepare (fs, 512);
            std::vector<float> ch[2] = {in, other};
            runEngine (e, someBands (quality, 0), ch, 2, 512);
            const int latency = latencyFor (0, quality, fs);
            for (int c = 0; c < 2; ++c)
                for (int i = latency; i < n; ++i)
                    ASSERT_EQ (ch[c][(size_t) i], ref[c][(size_t) (i - latency)])
                        << fs << " quality " << quality << " channel " << c << " at " << i;
        }
    }
}

// Harmonic levels of a -18 dBFS sine, relative to the fundamental.
TEST (EqCharacter, HarmonicLevels)
{
    struct Case
    {
        int character;
        double h2Db, h3Db; // 0: none
    };
    const Case cases[] = {{1, -67.8, -81.6}, {2, 0.0, -69.6}, {3, -53.8, -75.6}, {4, -61.9, -59.7}};
    const double fs = 48000.0;
    constexpr int order = 15, length = 1 << order;
    // A tone on an exact bin: f = 683 * fs / N, so no window is needed.
    const double f = 683.0 * fs / length;
    for (int quality : {0, 1, 2})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << "quality " << quality << " character " << c.character);
            EqEngine e;
            e.prepare (fs, 1024);
            auto s = flatSettings (0, quality);
            s.character = c.character;
            const int settle = 24000;
            std::vector<float> ch[1] = {
                sine (f, fs, settle + length, std::pow (10.0, -18.0 / 20.0))};
            runEngine (e, s, ch, 1, 1024);
            const std::vector<float> tail (ch[0].begin() + settle, ch[0].end());
            const auto mag = magnitudeSpectrum (tail, order);
            const double fundamental = mag[683];
            const auto rel = [&] (int h)
            { return 20.0 * std::log10 (std::max (1e-12, mag[(size_t) (683 * h)]) / fundamental); };
            // Levels within 0.5 dB: the tilt moves the harmonics by up to ~0.3 dB against the
            // fundamental at these frequencies, the rest is float rounding.
            if (c.h2Db != 0.0)
                EXPECT_NEAR (rel (2), c.h2Db, 0.5);
            else
                EXPECT_LT (rel (2), -120.0);
            EXPECT_NEAR (rel (3), c.h3Db, 0.5);
        }
}

// A character change keeps the old sound for 15 ms, then crossfades with a 20 ms raised cosine.
TEST (EqCharacter, ChangeCrossfadesAfterPreDelay)
{
    const double fs = 48000.0;
    const int pre = (int) std::lround (fs * 0.015), fade = (int) std::lround (fs * 0.02);
    const double gain = std::pow (10.0, characterTrimDb (4) / 20.0); // Aggressive: flat tilt, trim

    EqEngine e;
    e.prepare (fs, 256);
    const double
        f = 997.0,
        a = 0.01; // quiet: the harmonics (and their share of the fundamental) stay below -90 dB
    std::vector<float> warm[1] = {sine (f, fs, 4096, a)};
    runEngine (e, flatSettings(), warm, 1, 256);

    const int n = pre + fade + 2000;
    std::vector<float> ch[1] = {std::vector<float> ((size_t) n)};
    for (int i = 0; i < n; ++i)
        ch[0][(size_t) i] = (float) (a * std::sin (2.0 * pi * f * (i + 4096) / fs));
    const auto in = ch[0];
    auto s = flatSettings();
    s.character = 4;
    runEngine (e, s, ch, 1, 256);

    for (int i = 0; i < n; ++i)
    {
        if (std::abs (in[(size_t) i]) < 0.5 * a)
            continue;
        double c = 0.0;
        if (i >= pre)
            c = 0.5 - 0.5 * std::cos (std::min ((i - pre + 1) / (double) fade, 1.0) * pi);
        EXPECT_NEAR (ch[0][(size_t) i] / in[(size_t) i], 1.0 + (gain - 1.0) * c, 1e-3) << i;
    }
}

// A second change while the first crossfade runs must wait for it to finish, then make its own
// 15 ms + 20 ms crossfade (the change starts at the first block after the first one ends).
TEST (EqCharacter, SecondChangeWaitsForTheFirst)
{
    const double fs = 48000.0;
    const int block = 256;
    const int pre = (int) std::lround (fs * 0.015), fade = (int) std::lround (fs * 0.02);
    const double gain = std::pow (10.0, characterTrimDb (4) / 20.0); // Aggressive: flat tilt, trim
    const auto rise = [&] (int i, int start)
    {
        return i < start + pre
                   ? 0.0
                   : 0.5 - 0.5 * std::cos (std::min ((i - start - pre + 1) / (double) fade, 1.0) *
                                           pi);
    };
    const int secondStart = (pre + fade + block - 1) / block * block;

    for (int quality : {0, 1, 2})
    {
        SCOPED_TRACE (quality);
        const int latency = latencyFor (0, quality, fs);
        const int stageDelay = quality == 0 ? 0 : (quality == 1 ? 72 : 88);
        const double f = 997.0, a = 0.01; // quiet: the harmonics stay below -90 dB
        const int warmUp = 16 * block, n = secondStart + (pre + fade) / block * block + 4 * block;
        const auto x = sine (f, fs, warmUp + n, a);

        EqEngine e;
        e.prepare (fs, block);
        std::vector<float> warm[1] = {std::vector<float> (x.begin(), x.begin() + warmUp)};
        runEngine (e, flatSettings (0, quality), warm, 1, block);

        // Aggressive for the first block only, Clean again from the second on.
        std::vector<float> y (x.begin() + warmUp, x.end());
        for (int done = 0; done < n; done += block)
        {
            auto s = flatSettings (0, quality);
            s.character = done == 0 ? 4 : 0;
            std::vector<float> ch[1] = {
                std::vector<float> (y.begin() + done, y.begin() + done + block)};
            runEngine (e, s, ch, 1, block);
            std::copy (ch[0].begin(), ch[0].end(), y.begin() + done);
        }

        for (int i = 0; i < n; ++i)
        {
            const double in = x[(size_t) (warmUp + i - latency)];
            if (std::abs (in) < 0.5 * a)
                continue;
            // The crossfade runs at the stage; the output delay follows it.
            const int t = i - (latency - stageDelay);
            const double aggressive = rise (t, 0) * (1.0 - rise (t, secondStart));
            ASSERT_NEAR (y[(size_t) i] / in, 1.0 + (gain - 1.0) * aggressive, 1e-3) << i;
        }
    }
}
