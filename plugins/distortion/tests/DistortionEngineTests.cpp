#include "dsp/DistortionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace ovx;
using Settings = DistortionEngine::Settings;

using std::numbers::pi;

struct Engine
{
    DistortionEngine engine;

    explicit Engine (double rate, Settings s = {}, int maxFactor = 32)
    {
        engine.prepare (rate, 2, maxFactor);
        engine.setSettings (s);
    }

    /** Processes [from, to) of a stereo signal in place, in blocks of at most `block`. */
    void run (std::vector<float>& l, std::vector<float>& r, size_t from, size_t to, int block = 512)
    {
        for (size_t i = from; i < to; i += (size_t) block)
        {
            const int n = (int) std::min<size_t> ((size_t) block, to - i);
            float* ch[2] = {l.data() + i, r.data() + i};
            engine.process (ch, 2, n);
        }
    }
};

std::vector<float> sine (size_t n, double freq, double amplitude, double rate, double phase = 0.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * pi * freq * (double) i / rate + phase));
    return x;
}

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

Settings with (int mode, int quality = 2)
{
    Settings s;
    s.mode = mode;
    s.quality = quality;
    return s;
}

//==============================================================================
TEST (DistortionEngine, FactorForModeQualityAndRate)
{
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    // [mode][quality][rate]
    const int expected[4][3][5] = {
        {{4, 4, 2, 2, 1}, {8, 8, 4, 4, 2}, {32, 32, 16, 16, 8}}, // GREEN
        {{4, 4, 2, 2, 1}, {8, 8, 4, 4, 2}, {16, 16, 8, 8, 4}},   // RED
        {{2, 2, 1, 1, 1}, {4, 4, 2, 2, 1}, {16, 16, 8, 8, 4}},   // BLACK
        {{4, 4, 2, 2, 1}, {8, 8, 4, 4, 2}, {32, 16, 16, 8, 4}},  // PINK
    };
    for (int mode = 0; mode < 4; ++mode)
        for (int quality = 0; quality < 3; ++quality)
            for (int r = 0; r < 5; ++r)
                EXPECT_EQ (oversamplingFactorFor (mode, quality, rates[r]),
                           expected[mode][quality][r])
                    << "mode " << mode << " quality " << quality << " at " << rates[r];
    EXPECT_EQ (oversamplingFactorFor (green, 7, 48000.0), 32) << "quality clamped";
    EXPECT_EQ (oversamplingFactorFor (green, -1, 48000.0), 4);

    // What the engine runs: the factor, its rate, and the cap at maxFactor.
    struct Run
    {
        int mode, quality;
        double rate;
        int maxFactor, factor;
    };
    for (const auto& r : {Run{pink, 2, 44100.0, 32, 32}, Run{pink, 2, 48000.0, 32, 16},
                          Run{green, 2, 96000.0, 32, 16}, Run{black, 0, 96000.0, 32, 1},
                          Run{green, 2, 48000.0, 8, 8}})
    {
        Engine e (r.rate, with (r.mode, r.quality), r.maxFactor);
        EXPECT_EQ (e.engine.activeSlot().factor, r.factor);
        EXPECT_EQ (e.engine.activeSlot().oversampledRate, r.factor * r.rate);
    }
}

TEST (DistortionEngine, DriveForGain)
{
    struct Row
    {
        int mode;
        double gain, dB;
    };
    for (const auto& r : {Row{green, 0.0, 0.0}, Row{green, 1.0 / 3.0, 12.0}, Row{green, 1.0, 36.0},
                          Row{red, 0.0, 12.0}, Row{red, 1.0, 48.0}, Row{pink, 0.5, 30.0},
                          Row{black, 0.0, 6.0}, Row{black, 1.0, 42.0}, Row{9, 1.0, 36.0},
                          Row{-1, 0.5, 18.0}, Row{red, 2.0, 48.0}, Row{black, -1.0, 6.0}})
        EXPECT_NEAR (driveDbForGain (r.mode, r.gain), r.dB, 1e-12)
            << "mode " << r.mode << " gain " << r.gain;
}

TEST (DistortionEngine, SettingsAreReplacedAndClamped)
{
    Engine e (48000.0);
    Settings s;
    s.mode = 4;
    s.gain = std::nan ("");
    s.tone = 3.0;
    s.lowCut = 20.0;
    s.mix = -std::numeric_limits<double>::infinity();
    s.level = 40.0;
    s.quality = 9;
    e.engine.setSettings (s);
    const auto& got = e.engine.getSettings();
    EXPECT_EQ (got.mode, green);
    EXPECT_DOUBLE_EQ (got.gain, 1.0 / 3.0);
    EXPECT_EQ (got.tone, 1.0);
    EXPECT_EQ (got.lowCut, 80.0);
    EXPECT_EQ (got.mix, 1.0);
    EXPECT_EQ (got.level, 12.0);
    EXPECT_EQ (got.quality, 2);
}

// mix 0 is the input 96 samples late times the level, bit for bit: the dry path carries the
// same latency as the oversampled one.
TEST (DistortionEngine, MixZeroIsTheDelayedInputTimesTheLevel)
{
    Settings s = with (red);
    s.mix = 0.0;
    s.level = -7.5;
    const double gain = std::pow (10.0, -7.5 / 20.0);
    for (int channels : {1, 2})
    {
        Engine e (44100.0, s);
        auto l = noise (3000, 1), r = noise (3000, 2);
        const auto inL = l, inR = r;
        if (channels == 2)
            e.run (l, r, 0, l.size(), 100);
        else
            for (size_t i = 0; i < l.size(); i += 100)
            {
                float* ch[1] = {l.data() + i};
                e.engine.process (ch, 1, 100);
            }
        for (size_t n = 0; n < l.size(); ++n)
        {
            const float wantL = n < 96 ? 0.0f : (float) (gain * inL[n - 96]);
            ASSERT_TRUE (sameBits (l[n], wantL)) << channels << " channels, sample " << n;
            if (channels == 2)
                ASSERT_TRUE (sameBits (r[n], n < 96 ? 0.0f : (float) (gain * inR[n - 96])))
                    << "sample " << n;
            else
                ASSERT_EQ (r[n], inR[n]) << "the unused channel is left alone";
        }
    }
}

TEST (DistortionEngine, NonFiniteInputGivesFiniteOutput)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        Engine e (48000.0, with (mode));
        auto l = sine (8000, 440.0, 0.5, 48000.0), r = l;
        l[100] = std::numeric_limits<float>::quiet_NaN();
        r[2000] = std::numeric_limits<float>::infinity();
        l[5000] = -std::numeric_limits<float>::infinity();
        for (size_t i = 6000; i < 6064; ++i)
            l[i] = r[i] = std::numeric_limits<float>::quiet_NaN();
        e.run (l, r, 0, l.size());
        for (size_t n = 0; n < l.size(); ++n)
            ASSERT_TRUE (std::isfinite (l[n]) && std::isfinite (r[n]))
                << "mode " << mode << " sample " << n;
        float tail = 0.0f;
        for (size_t n = 7000; n < l.size(); ++n)
            tail = std::max (tail, std::abs (l[n]));
        EXPECT_GT (tail, 0.01f) << "still processing after the bad samples";
    }
}

//==============================================================================
// A mode change: 97 samples of the old mode exactly, then a smoothstep over 20 ms. The new mode
// here is PINK below its gate, whose output is exactly zero, so the output is the old mode's
// times (1 - weight).
TEST (DistortionEngine, ModeChangePlaysThePreRollThenASmoothstep)
{
    constexpr double rate = 48000.0;
    const size_t at = 4096, length = 12000;
    const auto x = sine (length, 3000.0, std::pow (10.0, -75.0 / 20.0), rate);
    Engine switching (rate, with (green)), reference (rate, with (green));
    auto l = x, r = x, refL = x, refR = x;
    switching.run (l, r, 0, at);
    reference.run (refL, refR, 0, at);

    switching.engine.setSettings (with (pink));
    EXPECT_TRUE (switching.engine.isCrossfading());
    EXPECT_EQ (switching.engine.preRollLeft(), 97);
    switching.run (l, r, at, length);
    reference.run (refL, refR, at, length);

    const int fade = switching.engine.getCrossfadeLength();
    ASSERT_EQ (fade, 960);
    for (size_t n = 0; n < at + 97; ++n)
        ASSERT_TRUE (sameBits (l[n], refL[n])) << "sample " << n << " is not the old mode";
    double worst = 0.0, peak = 0.0;
    for (int p = 1; p <= fade; ++p)
    {
        const size_t n = at + 96 + (size_t) p;
        const double a = (double) p / fade, weight = (3.0 - 2.0 * a) * a * a;
        worst = std::max (worst, std::abs (l[n] - refL[n] * (1.0 - weight)));
        peak = std::max (peak, (double) std::abs (refL[n]));
    }
    ASSERT_GT (peak, 1e-6);
    EXPECT_LT (worst, 1e-6 * peak) << "crossfade off the smoothstep (float rounding aside)";
    for (size_t n = at + 97 + (size_t) fade; n < length; ++n)
        ASSERT_EQ (l[n], 0.0f) << "sample " << n;
    EXPECT_FALSE (switching.engine.isCrossfading());
    EXPECT_EQ (switching.engine.activeSlot().mode, pink);
}

// Changing back within the pre-roll cancels the change: not one sample differs from an engine
// that never changed.
TEST (DistortionEngine, ChangeBackDuringPreRollMakesNoCrossfade)
{
    const auto x = sine (6000, 700.0, 0.3, 48000.0);
    Engine switching (48000.0, with (black)), reference (48000.0, with (black));
    auto l = x, r = x, refL = x, refR = x;
    switching.run (l, r, 0, 2000);
    switching.engine.setSettings (with (red));
    switching.run (l, r, 2000, 2050);
    EXPECT_EQ (switching.engine.preRollLeft(), 47);
    switching.engine.setSettings (with (black));
    EXPECT_FALSE (switching.engine.isCrossfading());
    switching.run (l, r, 2050, x.size());
    reference.run (refL, refR, 0, x.size());
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_TRUE (sameBits (l[n], refL[n]) && sameBits (r[n], refR[n])) << "sample " << n;
}

// A change that comes while mixing waits for the swap, then starts at once with a full pre-roll.
TEST (DistortionEngine, ChangeDuringMixingFollowsTheSwap)
{
    Engine e (48000.0, with (green));
    auto l = sine (8000, 500.0, 0.3, 48000.0), r = l;
    e.run (l, r, 0, 1000);
    e.engine.setSettings (with (red));
    e.run (l, r, 1000, 1200); // 97 of pre-roll, 103 mixing
    e.engine.setSettings (with (pink));
    EXPECT_TRUE (e.engine.isCrossfading());
    EXPECT_EQ (e.engine.otherSlot().mode, red) << "the running change is kept";
    const size_t swap = 1000 + 97 + 960;
    e.run (l, r, 1200, swap);
    EXPECT_EQ (e.engine.activeSlot().mode, red);
    EXPECT_TRUE (e.engine.isCrossfading());
    EXPECT_EQ (e.engine.otherSlot().mode, pink);
    EXPECT_EQ (e.engine.preRollLeft(), 97);
}

// Only the quality changes: the new slot takes over the filter, shaper and gate states, so the
// crossfade joins two nearly equal signals; a new mode starts from cleared states instead.
TEST (DistortionEngine, QualityOnlyChangeKeepsTheState)
{
    constexpr double rate = 48000.0;
    const size_t at = 9000, length = 12000;
    const auto x = sine (length, 220.0, 0.25, rate);
    Settings high = with (pink, 1), ultra = with (pink, 2);
    Engine switching (rate, high), reference (rate, high);
    auto l = x, r = x, refL = x, refR = x;
    switching.run (l, r, 0, at);
    reference.run (refL, refR, 0, at);
    switching.engine.setSettings (ultra);
    ASSERT_TRUE (switching.engine.isCrossfading());

    const auto& from = switching.engine.activeSlot();
    const auto& to = switching.engine.otherSlot();
    EXPECT_EQ (to.factor, 16);
    EXPECT_EQ (to.dcBlocker.s.left(), from.dcBlocker.s.left());
    EXPECT_EQ (to.post.s2.left(), from.post.s2.left());
    EXPECT_EQ (to.gate.gain, from.gate.gain);
    EXPECT_EQ (to.s2.previousInput().left(), from.s2.previousInput().left());

    switching.run (l, r, at, length);
    reference.run (refL, refR, at, length);
    // The crossfade strays from the old output no further than the new quality's steady output
    // does (with cleared states the new slot's start-up adds several times that).
    Engine ultraAll (rate, ultra);
    auto uL = x, uR = x;
    ultraAll.run (uL, uR, 0, length);
    double deviation = 0.0, between = 0.0;
    for (size_t n = at; n < at + 97 + 960; ++n)
    {
        deviation = std::max (deviation, (double) std::abs (l[n] - refL[n]));
        between = std::max (between, (double) std::abs (uL[n] - refL[n]));
    }
    EXPECT_LT (deviation, 1.2 * between);
}

// Runs cut anywhere give the same output: the coefficient ticks, crossfades and smoothers do not
// depend on where blocks start. Settings change at the same samples in every run.
TEST (DistortionEngine, OutputDoesNotDependOnBlockSize)
{
    const auto x = noise (9000, 7);
    std::vector<Settings> changes (3);
    changes[0] = with (green, 1);
    changes[1] = with (pink, 2);
    changes[1].tone = 0.9;
    changes[1].gain = 0.8;
    changes[1].mix = 0.6;
    changes[2] = with (pink, 0);
    changes[2].lowCut = 190.0;
    changes[2].level = -5.0;
    const size_t when[] = {0, 1500, 5003};

    const auto render = [&] (int block, int channels)
    {
        Engine e (44100.0, changes[0]);
        auto l = x, r = x;
        for (size_t c = 0; c < 3; ++c)
        {
            e.engine.setSettings (changes[c]);
            const size_t end = c == 2 ? x.size() : when[c + 1];
            for (size_t i = when[c]; i < end; i += (size_t) block)
            {
                const int n = (int) std::min<size_t> ((size_t) block, end - i);
                float* ch[2] = {l.data() + i, r.data() + i};
                e.engine.process (ch, channels, n);
            }
        }
        return l;
    };
    const auto reference = render (4096, 2);
    for (int channels : {1, 2})
        for (int block : {1, 3, 8, 13, 512})
        {
            const auto y = render (block, channels);
            for (size_t n = 0; n < x.size(); ++n)
                ASSERT_TRUE (sameBits (y[n], reference[n]))
                    << "blocks of " << block << ", " << channels << " channels, sample " << n;
        }
}

// Coefficient ticks fall on the samples 7, 15, 23 ... counted from the first processed one, also
// after a stretch in which tone and low cut rested (where the runs follow the blocks and no tick
// runs): a tone change made at any phase is taken into the coefficients at the next such sample
// and at every eighth one after it.
TEST (DistortionEngine, CoefficientTicksKeepTheirPhaseThroughARest)
{
    const auto x = noise (1100, 11);
    for (int block : {1, 13, 512})
        for (int change = 1000; change < 1008; ++change)
        {
            Engine e (48000.0, with (red, 1));
            auto l = x, r = x;
            e.run (l, r, 0, (size_t) change, block);
            auto s = with (red, 1);
            s.tone = 0.9;
            e.engine.setSettings (s);

            std::vector<int> ticks;
            for (int i = change; i < change + 24; ++i)
            {
                const double before = e.engine.activeSlot().cachedTone;
                e.run (l, r, (size_t) i, (size_t) i + 1, 1);
                if (e.engine.activeSlot().cachedTone != before)
                    ticks.push_back (i);
            }
            const int next = change + (7 - change % 8 + 8) % 8;
            EXPECT_EQ (ticks, (std::vector<int>{next, next + 8, next + 16}))
                << "blocks of " << block << ", change at " << change;
        }
}
} // namespace
