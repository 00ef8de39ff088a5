// The tape transport: depths, the motion it makes, dropouts, repeatability and bypass.

#include "EngineTestHelpers.h"
#include "ShaperCurves.h"
#include "TapeTransport.h"

#include <gtest/gtest.h>

using namespace ovsat;
using namespace ovsat::test;

// Wow depth / (2 pi 0.55 Hz) and flutter depth / (2 pi 6.5 Hz), in samples.
TEST (TapeTransport, DepthTable)
{
    const TapeDepths s = tapeDepthSamples (subtle, 48000.0);
    EXPECT_NEAR (s.wow, 8.33, 0.005);
    EXPECT_NEAR (s.flutter, 0.235, 0.0005);
    for (int flavour = 0; flavour < 4; ++flavour)
        for (double fs : {44100.0, 96000.0})
        {
            const auto d = tapeDepthSamples (flavour, fs);
            EXPECT_NEAR (d.wow, tapeRow (flavour).wowDepth / (2 * pi * 0.55) * fs, 1e-9);
            EXPECT_NEAR (d.flutter, tapeRow (flavour).flutterDepth / (2 * pi * 6.5) * fs, 1e-9);
            // The base delay covers the widest excursion, 1.1 wow + flutter, with room for the
            // interpolator's two samples ahead.
            EXPECT_GE (tapeDelaySamplesFor (fs), 1.1 * d.wow + d.flutter + 3) << flavour;
        }
}

// A ramp passes the cubic interpolator exactly, so input minus output is the delay itself:
// around the base delay by at most 1.1 x wow + flutter, and it does move that far.
TEST (TapeTransport, MotionStaysWithinTheBaseDelay)
{
    for (int flavour = 0; flavour < 4; ++flavour)
    {
        TapeTransport t;
        t.prepare (48000.0);
        const auto depth = tapeDepthSamples (flavour, 48000.0);
        t.setDepthTargets (depth);
        double lo = 1e9, hi = -1e9;
        for (int n = 0; n < 4 * 48000; ++n)
        {
            const Stereo y = t.process (Stereo{(double) n, -2.0 * n});
            if (n < 48000)
                continue;
            const double excursion = n - y[0] - t.baseDelay();
            ASSERT_NEAR (-2.0 * n - y[1], -2.0 * (n - y[0]), 1e-6); // both lanes move together
            lo = std::min (lo, excursion);
            hi = std::max (hi, excursion);
        }
        const double limit = 1.1 * depth.wow + depth.flutter;
        EXPECT_LE (std::max (-lo, hi), limit) << flavour;
        EXPECT_GE (std::max (-lo, hi), 0.6 * depth.wow) << flavour;
    }
}

// Broken: the first dropout 0.7 s after a reset, 30 to 150 ms long, 6 to 18 dB deep, with
// 5 ms edges (each step the last one times exp(-1/(0.005 fs))).
TEST (TapeTransport, BrokenDropouts)
{
    for (double fs : {44100.0, 48000.0})
    {
        TapeTransport t;
        t.prepare (fs);
        t.setDropouts (true);
        std::vector<double> g;
        for (int n = 0; n < (int) (3.0 * fs); ++n)
            g.push_back (t.nextDropoutGain());

        int start = 0;
        while (g[(size_t) start] == 1.0)
            ++start;
        EXPECT_EQ (start, (int) (0.7 * fs) - 1);
        int end = start + 1;
        while (g[(size_t) end] < g[(size_t) end - 1])
            ++end;
        const int length = end - start;
        EXPECT_GE (length, (int) (0.03 * fs));
        EXPECT_LE (length, (int) (0.15 * fs) + 1);
        const double depth = db (g[(size_t) end - 1]);
        EXPECT_GE (depth, -18.0);
        EXPECT_LE (depth, -6.0 * 0.99);

        const double step = 1.0 - std::exp (-1.0 / (0.005 * fs));
        for (int i = start + 2; i < start + 40; ++i)
            EXPECT_NEAR ((g[(size_t) i] - g[(size_t) i - 1]) /
                             (g[(size_t) i - 1] - g[(size_t) i - 2]),
                         1.0 - step, 1e-9);

        // Off again: the gain returns to exactly 1.
        t.setDropouts (false);
        double last = 0.0;
        for (int n = 0; n < (int) fs; ++n)
            last = t.nextDropoutGain();
        EXPECT_EQ (last, 1.0);
    }
}

// The whole engine with Tape Broken, wow, flutter, dropouts and dynamics: two renders after a
// reset are bit-identical.
TEST (TapeTransport, RendersRepeatAfterReset)
{
    SaturationEngine e;
    auto s = settingsFor (tape, broken, 4);
    s.driveDb = 8.0f;
    s.dynamics = 0.4f;
    e.setSettings (s);
    e.prepare (48000.0, 512);
    const auto in = sine (96000, 330.0, 48000.0, 0.4);
    const auto first = render (e, {in, in}, 512);
    e.reset();
    const auto second = render (e, {in, in}, 333);
    EXPECT_EQ (first, second);
    // The first dropout shows at the output 0.7 s after the reset, plus the transport's delay.
    const int at = (int) (0.7 * 48000) + e.tapeDelaySamples();
    EXPECT_LT (rms (first[0], at + 480, 480), 0.5 * rms (first[0], at - 1440, 960));
}

// Bypass (with the mix at 0, as the processor sets it) during Tape playback: the transport
// blends into a plain delay with a 3 ms one-pole, and ends exactly there.
TEST (TapeTransport, BypassBecomesAPlainDelay)
{
    SaturationEngine e;
    auto s = settingsFor (tape, broken, 4);
    s.mixPercent = 0.0f;
    e.setSettings (s);
    e.prepare (48000.0, 480);
    const auto in = sine (48000, 220.0, 48000.0, 0.8);
    const int at = 24000, L = e.latencySamples();
    const auto out = render (e, {in}, 480,
                             [&] (int offset)
                             {
                                 if (offset == at)
                                 {
                                     s.bypass = true;
                                     e.setSettings (s);
                                 }
                             });
    auto error = [&] (int from, int to)
    {
        double m = 0.0;
        for (int i = from; i < to; ++i)
            m = std::max (m, (double) std::abs (out[0][(size_t) i] - in[(size_t) (i - L)]));
        return m;
    };
    const double moving = error (at - 4800, at);
    EXPECT_GT (moving, 0.01); // wow and flutter move the dry signal
    const double k = std::exp (-1.0 / (0.003 * 48000.0));
    for (int ms : {3, 10, 20})
        EXPECT_LE (error (at + ms * 48, at + ms * 48 + 48),
                   std::pow (k, ms * 48) * 2.0 * 0.8 + 1e-7)
            << ms;
    EXPECT_EQ (error (at + 4800, 48000), 0.0);
}
