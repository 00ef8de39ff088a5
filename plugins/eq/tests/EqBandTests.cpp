#include "EqTestSignals.h"

#include "design/BandDesign.h"
#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
using C = std::complex<double>;

// Audio EQ Cookbook response, written from the formulas (not from the design code).
C cookbook (int type, double f0, double fs, double q, double gainDb, double f)
{
    const double w0 = 2.0 * pi * std::min (f0, 0.499 * fs) / fs;
    const double A = std::pow (10.0, gainDb / 40.0), sA = std::sqrt (A);
    const double c = std::cos (w0), s = std::sin (w0), al = s / (2.0 * std::max (q, 0.001));
    double b[3], a[3];
    switch (type)
    {
        case 0:
            b[0] = 1 + al * A;
            b[1] = -2 * c;
            b[2] = 1 - al * A;
            a[0] = 1 + al / A;
            a[1] = -2 * c;
            a[2] = 1 - al / A;
            break;
        case 1:
            b[0] = A * ((A + 1) - (A - 1) * c + 2 * sA * al);
            b[1] = 2 * A * ((A - 1) - (A + 1) * c);
            b[2] = A * ((A + 1) - (A - 1) * c - 2 * sA * al);
            a[0] = (A + 1) + (A - 1) * c + 2 * sA * al;
            a[1] = -2 * ((A - 1) + (A + 1) * c);
            a[2] = (A + 1) + (A - 1) * c - 2 * sA * al;
            break;
        case 2:
            b[0] = A * ((A + 1) + (A - 1) * c + 2 * sA * al);
            b[1] = -2 * A * ((A - 1) + (A + 1) * c);
            b[2] = A * ((A + 1) + (A - 1) * c - 2 * sA * al);
            a[0] = (A + 1) - (A - 1) * c + 2 * sA * al;
            a[1] = 2 * ((A - 1) - (A + 1) * c);
            a[2] = (A + 1) - (A - 1) * c - 2 * sA * al;
            break;
        case 3:
            b[0] = (1 - c) / 2;
            b[1] = 1 - c;
            b[2] = (1 - c) / 2;
            a[0] = 1 + al;
            a[1] = -2 * c;
            a[2] = 1 - al;
            break;
        case 4:
            b[0] = (1 + c) / 2;
            b[1] = -(1 + c);
            b[2] = (1 + c) / 2;
            a[0] = 1 + al;
            a[1] = -2 * c;
            a[2] = 1 - al;
            break;
        default:
            b[0] = 1;
            b[1] = -2 * c;
            b[2] = 1;
            a[0] = 1 + al;
            a[1] = -2 * c;
            a[2] = 1 - al;
            break;
    }
    const C z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
}

// Expected magnitude of a band: cut slopes other than 12 dB/oct are bilinear Butterworth filters
// of order slope/6, |H|^2 = 1 / (1 + (W/W0)^(2N)) with W = tan (pi f / fs).
double expectedMagnitude (const BandParams& b, double fs, double f)
{
    if ((b.filterType == 3 || b.filterType == 4) && b.slopeDbPerOct != 12)
    {
        const double order = b.slopeDbPerOct / 6.0;
        const double ratio =
            std::tan (pi * f / fs) / std::tan (pi * std::min ((double) b.freqHz, 0.499 * fs) / fs);
        const double r = b.filterType == 3 ? ratio : 1.0 / ratio;
        return 1.0 / std::sqrt (1.0 + std::pow (r, 2.0 * order));
    }
    return std::abs (cookbook (b.filterType, b.freqHz, fs, b.q, b.gainDb, f));
}

EqSettings withBand (const BandParams& b, int index = 0)
{
    auto s = flatSettings();
    s.bands[index] = b;
    return s;
}
} // namespace

// The band heard from the first sample after prepare must be the designed filter: checks the
// design, the engine's section arithmetic and that nothing fades in from defaults.
TEST (EqBands, MagnitudeMatchesDesignFormula)
{
    std::vector<BandParams> cases;
    for (float f : {100.0f, 1000.0f, 8000.0f})
        for (float g : {12.0f, -6.0f})
            for (float q : {0.5f, 4.0f})
                cases.push_back (band (0, f, q, g));
    for (int type : {1, 2})
        for (float f : {200.0f, 3000.0f})
            for (float g : {9.0f, -12.0f})
                for (float q : {0.707f, 2.0f})
                    cases.push_back (band (type, f, q, g));
    for (float f : {500.0f, 5000.0f})
        for (float q : {2.0f, 10.0f})
            cases.push_back (band (5, f, q, 0.0f));
    for (int type : {3, 4})
        for (float f : {150.0f, 4000.0f})
        {
            for (int slope : {6, 12, 18, 24, 36, 48, 72, 96})
                cases.push_back (band (type, f, 0.7071068f, 0.0f, slope));
            cases.push_back (band (type, f, 3.0f, 0.0f, 12));
        }

    // 2^16 samples hold every case's impulse response down past -60 dB of decay. Float rounding
    // between sections leaves an error floor near -100 dB, which stays below 0.02 dB wherever the
    // response is above -40 dB; only those points are compared.
    constexpr int order = 16, length = 1 << order;
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (const auto& b : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << "fs " << fs << " type " << b.filterType << " f " << b.freqHz << " q "
                          << b.q << " gain " << b.gainDb << " slope " << b.slopeDbPerOct);
            EqEngine e;
            e.prepare (fs, 4096);
            std::vector<float> ch[1] = {std::vector<float> ((size_t) length, 0.0f)};
            ch[0][0] = 1.0f;
            runEngine (e, withBand (b), ch, 1, 4096);
            const auto mag = magnitudeSpectrum (ch[0], order);

            for (int p = 0; p < 48; ++p)
            {
                const double fProbe = 25.0 * std::pow (0.45 * fs / 25.0, p / 47.0);
                const int bin = (int) std::lround (fProbe * length / fs);
                const double f = bin * fs / length;
                const double expected = expectedMagnitude (b, fs, f);
                if (20.0 * std::log10 (expected) < -40.0)
                    continue;
                EXPECT_NEAR (20.0 * std::log10 (mag[(size_t) bin]), 20.0 * std::log10 (expected),
                             0.02)
                    << "at " << f;
            }
        }
}

// Static bands that stand still keep their fused chain from block to block: a change of their
// settings must still reach it. Eight bells settle, some of them change and settle again, and
// the response heard then is the product of the new bells' design formulas; a change of the
// set of bands in the chain (one switched off) too.
TEST (EqBands, SettledBandsPlayTheirNewSettings)
{
    constexpr double fs = 48000.0;
    constexpr int order = 15, length = 1 << order;
    static constexpr float freqs[8] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
    EqSettings before = flatSettings();
    for (int i = 0; i < 8; ++i)
        before.bands[i] = band (0, freqs[i], 1.2f, i % 2 == 0 ? 4.0f : -5.0f);
    EqSettings gains = before, without = before;
    for (int i : {1, 2, 6})
        gains.bands[i].gainDb = -gains.bands[i].gainDb + 2.0f;
    without.bands[4].active = false;

    for (const EqSettings* after : {&gains, &without})
    {
        SCOPED_TRACE (after == &gains ? "gains changed" : "a band off");
        EqEngine e;
        e.prepare (fs, 512);
        const EqSettings* const first = &before;
        for (const EqSettings* s : {first, after})
        {
            std::vector<float> silence[1] = {std::vector<float> ((size_t) fs, 0.0f)};
            runEngine (e, *s, silence, 1, 64);
        }
        std::vector<float> ch[1] = {std::vector<float> ((size_t) length, 0.0f)};
        ch[0][0] = 1.0f;
        runEngine (e, *after, ch, 1, 64);
        const auto mag = magnitudeSpectrum (ch[0], order);
        for (int p = 0; p < 40; ++p)
        {
            const double fProbe = 30.0 * std::pow (0.45 * fs / 30.0, p / 39.0);
            const int bin = (int) std::lround (fProbe * length / fs);
            const double f = bin * fs / length;
            double expected = 1.0;
            for (const auto& b : after->bands)
                if (b.active)
                    expected *= expectedMagnitude (b, fs, f);
            EXPECT_NEAR (20.0 * std::log10 (mag[(size_t) bin]), 20.0 * std::log10 (expected),
                         0.02)
                << "at " << f;
        }
    }
}

// Switching a band on or off ramps its contribution linearly over 30 ms.
TEST (EqBands, SwitchOnAndOffRampOverCrossfade)
{
    const double fs = 48000.0;
    const int ramp = (int) std::lround (fs * 0.03);
    // A low shelf at 20 kHz is a plain gain of A^2 for DC.
    const auto shelf = band (1, 20000.0f, 0.707f, 6.0f);
    const double dcGain = std::pow (10.0, 6.0 / 20.0);

    EqEngine e;
    e.prepare (fs, 64);
    std::vector<float> warm[1] = {std::vector<float> (4800, 1.0f)};
    runEngine (e, withBand (shelf), warm, 1, 64);
    ASSERT_NEAR (warm[0].back(), dcGain, 1e-4);

    // Off: ramps out with the last settings; a frequency change during the ramp is not heard.
    auto off = shelf;
    off.active = false;
    off.freqHz = 30.0f;
    std::vector<float> out[1] = {std::vector<float> ((size_t) ramp + 500, 1.0f)};
    runEngine (e, withBand (off), out, 1, 64);
    // The switch is seen at the next control tick (at most 16 samples later).
    for (int k = 0; k < ramp + 500; k += 50)
    {
        const double hi = 1.0 + (dcGain - 1.0) * std::clamp (1.0 - (k - 16.0) / ramp, 0.0, 1.0);
        const double lo = 1.0 + (dcGain - 1.0) * std::clamp (1.0 - (k + 1.0) / ramp, 0.0, 1.0);
        EXPECT_GE (out[0][(size_t) k], lo - 1e-4) << k;
        EXPECT_LE (out[0][(size_t) k], hi + 1e-4) << k;
    }
    EXPECT_EQ (out[0].back(), 1.0f);

    // On again: fresh states, contribution ramps in.
    std::vector<float> on[1] = {std::vector<float> ((size_t) ramp + 500, 1.0f)};
    runEngine (e, withBand (shelf), on, 1, 64);
    for (int k = 20; k < ramp + 500; k += 50)
    {
        const double lo = 1.0 + (dcGain - 1.0) * std::clamp ((k - 16.0) / ramp, 0.0, 1.0);
        const double hi = 1.0 + (dcGain - 1.0) * std::clamp ((k + 1.0) / ramp, 0.0, 1.0);
        EXPECT_GE (on[0][(size_t) k], lo - 2e-3) << k;
        EXPECT_LE (on[0][(size_t) k], hi + 2e-3) << k;
    }
    EXPECT_NEAR (on[0].back(), dcGain, 1e-3);
}

namespace
{
// Largest sample-to-sample step of x over [from, to).
double maxStep (const std::vector<float>& x, int from, int to)
{
    double m = 0.0;
    for (int i = std::max (1, from); i < std::min (to, (int) x.size()); ++i)
        m = std::max (m, (double) std::abs (x[(size_t) i] - x[(size_t) (i - 1)]));
    return m;
}
} // namespace

// Changes of band structure (type, cut slope, static <-> dynamic) must not click, at the base
// rate or in the Natural path. A sine of
// amplitude a and frequency f moves by at most 2 a sin (pi f / fs) per sample; a crossfade
// between two filtered versions of it, each at most a gain g, stays below g times that plus
// the crossfade's own step (g a / crossfade length). A click from reused or cleared states is
// many times larger.
TEST (EqBands, StructuralChangesAreClickFree)
{
    struct Case
    {
        const char* what;
        BandParams from, to;
        double maxGain;
    };
    auto dynamicBell = band (0, 1000.0f, 1.0f, 12.0f);
    dynamicBell.dynamic = true;
    dynamicBell.thresholdDb = 0.0f; // the dynamics never act: only the structure changes
    dynamicBell.rangeDb = 0.0f;
    auto staticBell = dynamicBell;
    staticBell.dynamic = false;

    const Case cases[] = {
        {"low cut 12 -> 48", band (4, 400.0f, 0.707f, 0.0f, 12), band (4, 400.0f, 0.707f, 0.0f, 48),
         1.1},
        {"bell -> high shelf", band (0, 1000.0f, 1.0f, 12.0f), band (2, 1000.0f, 1.0f, 12.0f), 4.2},
        {"high cut -> notch", band (3, 3000.0f, 0.707f, 0.0f, 24), band (5, 1200.0f, 2.0f, 0.0f),
         1.1},
        {"static -> dynamic with gain", staticBell, dynamicBell, 4.2},
        {"dynamic -> static with gain", dynamicBell, staticBell, 4.2},
    };

    const double fs = 48000.0, f = 1000.0, a = 0.2;
    const int n = (int) (fs * 0.8);
    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{2, 2}})
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.what << ", phase " << phase << " quality " << quality);
        const auto withBand = [phase = phase, quality = quality] (const BandParams& b)
        {
            auto s = flatSettings (phase, quality);
            s.bands[0] = b;
            return s;
        };
        EqEngine e;
        e.prepare (fs, 256);
        auto x = sine (f, fs, n, a);
        // Split off the tone's zero crossings, so a jump would show at full size.
        const int split = n / 2 + 12;
        std::vector<float> first[1] = {std::vector<float> (x.begin(), x.begin() + split)};
        std::vector<float> second[1] = {std::vector<float> (x.begin() + split, x.end())};
        runEngine (e, withBand (c.from), first, 1, 256);
        runEngine (e, withBand (c.to), second, 1, 256);

        std::vector<float> y = first[0];
        y.insert (y.end(), second[0].begin(), second[0].end());
        const double bound =
            c.maxGain * 2.0 * a * std::sin (pi * f / fs) + c.maxGain * a / (fs * 0.03) * 2.0;
        EXPECT_LT (maxStep (y, n / 4, n), bound);
    }
}

// A cut's slope change keeps the old filter for min (0.3 s, its 60 dB decay length) and then
// crossfades linearly in 30 ms.
TEST (EqBands, SlopeChangeHoldsThenCrossfades)
{
    const double fs = 48000.0;
    const auto from = band (4, 400.0f, 0.707f, 0.0f, 12), to = band (4, 400.0f, 0.707f, 0.0f, 48);
    const int hold = std::min ((int) std::lround (fs * 0.3),
                               decayLength (designCut (4, 400.0, fs, 0.707, 48), 60.0));
    const int fade = (int) std::lround (fs * 0.03);

    // A 200 Hz tone: -12 dB through the 12 dB/oct cut, -48 dB through the 48 dB/oct one.
    const double f = 200.0;
    const double g12 = expectedMagnitude (from, fs, f), g48 = expectedMagnitude (to, fs, f);
    EqEngine e;
    e.prepare (fs, 128);
    std::vector<float> warm[1] = {sine (f, fs, 24000, 1.0)};
    runEngine (e, withBand (from), warm, 1, 128);

    const int n = hold + fade + 6000;
    std::vector<float> ch[1] = {std::vector<float> ((size_t) n)};
    for (int i = 0; i < n; ++i)
        ch[0][(size_t) i] = (float) std::sin (2.0 * pi * f * (i + 24000) / fs);
    runEngine (e, withBand (to), ch, 1, 128);

    const int period = (int) (fs / f);
    EXPECT_NEAR (peakAbs (ch[0], hold - 2 * period, hold - 16), g12, g12 * 0.02);
    EXPECT_NEAR (peakAbs (ch[0], hold + fade + 3000, n), g48, g48 * 0.05);
}

// A change of type to a resonant Bell (Q above 2) may hold the old filter for up to 2.5 s
// instead of 0.3 s, at the base rate and in the Natural path: a 20 Hz Bell of Q 18 and +24 dB
// needs far longer than 2.5 s to settle, so the old shelf plays for the whole long cap.
TEST (EqBands, ResonantBellHoldsForTheLongCap)
{
    const double fs = 48000.0, f = 20.0, amp = 0.05;
    const auto from = band (1, 20.0f, 0.707f, -6.0f), to = band (0, 20.0f, 18.0f, 24.0f);
    const double gFrom = std::abs (makeAnalogBand (1, 20.0, 0.707, -6.0, 12).evaluate (f));
    const int cap = (int) std::lround (fs * 2.5), fade = (int) std::lround (fs * 0.03);
    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{2, 2}})
    {
        SCOPED_TRACE (quality);
        const int latency = latencyFor (phase, quality, fs);
        auto s = withBand (from);
        s.phaseMode = phase;
        s.quality = quality;
        EqEngine e;
        e.prepare (fs, 512);
        const int warm = 48 * 512;
        std::vector<float> w[1] = {sine (f, fs, warm, amp)};
        runEngine (e, s, w, 1, 512);

        auto t = withBand (to);
        t.phaseMode = phase;
        t.quality = quality;
        const int n = cap + fade + (int) fs / 4;
        std::vector<float> ch[1] = {std::vector<float> ((size_t) n)};
        for (int i = 0; i < n; ++i)
            ch[0][(size_t) i] = (float) (amp * std::sin (2.0 * pi * f * (i + warm) / fs));
        runEngine (e, t, ch, 1, 512);

        const int period = (int) (fs / f);
        // Still the shelf long after a short cap, and up to the long one (the bands sit
        // inside the oversampled path, before its full latency).
        EXPECT_NEAR (peakAbs (ch[0], latency + (int) fs, latency + (int) fs + period), amp * gFrom,
                     amp * gFrom * 0.03);
        EXPECT_NEAR (peakAbs (ch[0], cap - 2 * period, cap - 16), amp * gFrom, amp * gFrom * 0.03);
        // Then the Bell, already well above the shelf.
        EXPECT_GT (peakAbs (ch[0], latency + cap + fade, n), 4.0 * amp * gFrom);
    }
}

// A parameter that keeps moving after a type change must not keep the old type playing: the
// old structure stops at most one hold cap (0.3 s here) after the change, at the base rate and
// in the Natural path.
TEST (EqBands, MovingParameterCannotExtendHold)
{
    const double fs = 48000.0;
    const auto bell = band (0, 1000.0f, 1.0f, 12.0f);
    auto shelf = band (2, 1000.0f, 1.0f, 12.0f);
    const double f = 6000.0; // the shelf lifts it by ~12 dB, the bell far less
    const double gShelf = expectedMagnitude (shelf, fs, f), gBell = expectedMagnitude (bell, fs, f);
    ASSERT_GT (gShelf / gBell, 2.0);

    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{2, 2}})
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality);
        const auto settingsFor = [phase = phase, quality = quality] (const BandParams& b)
        {
            auto s = flatSettings (phase, quality);
            s.bands[0] = b;
            return s;
        };
        EqEngine e;
        e.prepare (fs, 32);
        std::vector<float> warm[1] = {sine (f, fs, 9600, 0.1)};
        runEngine (e, settingsFor (bell), warm, 1, 32);

        const int n = (int) (fs * 0.6);
        std::vector<float> y;
        for (int done = 0; done < n; done += 32)
        {
            shelf.freqHz = 1000.0f + 20.0f * (float) std::sin (done * 0.01); // keeps moving
            std::vector<float> ch[1] = {std::vector<float> (32)};
            for (int i = 0; i < 32; ++i)
                ch[0][(size_t) i] = (float) (0.1 * std::sin (2.0 * pi * f * (9600 + done + i) / fs));
            runEngine (e, settingsFor (shelf), ch, 1, 32);
            y.insert (y.end(), ch[0].begin(), ch[0].end());
        }
        const int after = (int) (fs * (0.3 + 0.03)) + 1000 + latencyFor (phase, quality, fs);
        EXPECT_GT (peakAbs (y, after, n), 0.1 * gShelf * 0.9);
    }
}

namespace
{
// Steady gain of a dynamic bell at its centre, keyed by a DC sidechain of the given level.
double keyedBellGainDb (float thresholdDb, float rangeDb, double keyDb, bool keyPresent)
{
    const double fs = 48000.0, f0 = 1000.0;
    auto b = band (0, (float) f0, 1.0f, 0.0f);
    b.dynamic = true;
    b.externalKey = 1;
    b.thresholdDb = thresholdDb;
    b.rangeDb = rangeDb;
    b.attackMs = 1.0f;
    b.releaseMs = 5.0f;

    EqEngine e;
    e.prepare (fs, 512);
    const int n = 24000;
    std::vector<float> ch[1] = {sine (f0, fs, n, 0.25)};
    std::vector<float> key[1] = {
        std::vector<float> ((size_t) n, (float) std::pow (10.0, keyDb / 20.0))};
    runEngine (e, withBand (b), ch, 1, 512, keyPresent ? key : nullptr, keyPresent ? 1 : 0);
    return 20.0 * std::log10 (peakAbs (ch[0], n - 2000, n) / 0.25);
}
} // namespace

// The dynamic law: range x min (1, max (0, level - threshold) / 24) dB.
TEST (EqBands, DynamicGainFollowsThresholdAndRange)
{
    struct Case
    {
        float threshold, range;
        double keyDb;
        double expectedDb;
    };
    const Case cases[] = {
        {-24.0f, -6.0f, -12.0, -3.0}, {-24.0f, -6.0f, 0.0, -6.0},    {-24.0f, -6.0f, -30.0, 0.0},
        {-24.0f, 6.0f, -12.0, 3.0},   {-40.0f, -12.0f, -34.0, -3.0}, {-10.0f, -9.0f, 0.0, -3.75},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (keyedBellGainDb (c.threshold, c.range, c.keyDb, true), c.expectedDb, 0.05)
            << c.threshold << " " << c.range << " " << c.keyDb;

    // Keyed from the sidechain with no key: the band stays at its static gain.
    EXPECT_NEAR (keyedBellGainDb (-24.0f, -6.0f, 0.0, false), 0.0, 0.01);
}

// Attack and release follow the one-pole envelope with exp (-1 / (fs tau)).
TEST (EqBands, DynamicTimeConstants)
{
    struct Case
    {
        float attackMs, releaseMs;
    };
    const Case cases[] = {{10.0f, 150.0f}, {1.0f, 40.0f}, {100.0f, 1000.0f}};
    const double fs = 48000.0;
    const float threshold = -60.0f, range = -24.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.attackMs << " / " << c.releaseMs);
        auto b = band (0, 1000.0f, 1.0f, 0.0f);
        b.dynamic = true;
        b.externalKey = 1;
        b.thresholdDb = threshold;
        b.rangeDb = range;
        b.attackMs = c.attackMs;
        b.releaseMs = c.releaseMs;
        const auto s = withBand (b);

        EqEngine e;
        e.prepare (fs, 16);
        const double ca = std::exp (-1.0 / (fs * c.attackMs * 0.001));
        const double cr = std::exp (-1.0 / (fs * c.releaseMs * 0.001));
        const auto law = [&] (double env)
        {
            const double level = 20.0 * std::log10 (std::max (1e-9, env));
            return range * std::min (1.0, std::max (0.0, level - threshold) / 24.0);
        };

        std::vector<float> x (16, 0.0f), key (16, 0.1f);
        double env = 0.0;
        for (int block = 0; block < 200; ++block)
        {
            float* m[1] = {x.data()};
            const float* k[1] = {key.data()};
            e.applySettings (s);
            e.process (m, 1, k, 1, 16);
            for (int i = 0; i < 16; ++i)
                env = (1.0 - ca) * 0.1 + ca * env;
            EXPECT_NEAR (e.getBandDynamicGainDb (0), law (env), 1e-3) << block;
        }
        std::fill (key.begin(), key.end(), 0.0f);
        for (int block = 0; block < 200; ++block)
        {
            float* m[1] = {x.data()};
            const float* k[1] = {key.data()};
            e.applySettings (s);
            e.process (m, 1, k, 1, 16);
            for (int i = 0; i < 16; ++i)
                env = cr * env;
            EXPECT_NEAR (e.getBandDynamicGainDb (0), law (env), 1e-3) << block;
        }
    }
}

// Non-finite sidechain samples count as zero in the dynamic bands' detectors, at the base rate
// and in the Natural path. Infinities matter most: an infinite envelope never decays again.
TEST (EqBands, NonFiniteKeyCountsAsZero)
{
    auto b = band (0, 1000.0f, 1.0f, 0.0f);
    b.dynamic = true;
    b.externalKey = 1;
    const int n = 4800;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::vector<float> clean (n, 0.5f), dirty = clean;
    for (int i = 100, j = 0; i < n; i += 97, ++j)
    {
        dirty[(size_t) i] = bad[j % 3];
        clean[(size_t) i] = 0.0f;
    }

    for (auto [phase, quality] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{2, 2}})
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase << " quality " << quality);
        auto s = flatSettings (phase, quality);
        s.bands[0] = b;
        EqEngine a, c;
        a.prepare (48000.0, 480);
        c.prepare (48000.0, 480);
        std::vector<float> x1[1] = {sine (1000.0, 48000.0, n)}, x2[1] = {x1[0]};
        std::vector<float> k1[1] = {dirty}, k2[1] = {clean};
        runEngine (a, s, x1, 1, 480, k1, 1);
        runEngine (c, s, x2, 1, 480, k2, 1);
        EXPECT_EQ (x1[0], x2[0]);
        EXPECT_TRUE (std::isfinite (a.getBandDynamicGainDb (0)));
    }
}

TEST (EqBands, SanitiseBand)
{
    BandParams b;
    b.slopeDbPerOct = 30;
    b.filterType = 7;
    b.freqHz = std::numeric_limits<float>::quiet_NaN();
    b.q = 100.0f;
    EXPECT_EQ (sanitiseBand (b).slopeDbPerOct, 36);
    EXPECT_EQ (sanitiseBand (b).filterType, 0);
    EXPECT_EQ (sanitiseBand (b).freqHz, 1000.0f);
    EXPECT_EQ (sanitiseBand (b).q, 18.0f);
    b.filterType = 5;
    b.dynamic = true;
    EXPECT_FALSE (sanitiseBand (b).dynamic);
    for (auto [in, out] :
         {std::pair{1, 6}, {7, 12}, {13, 18}, {24, 24}, {49, 72}, {73, 96}, {500, 96}})
    {
        b.slopeDbPerOct = in;
        EXPECT_EQ (sanitiseBand (b).slopeDbPerOct, out) << in;
    }
}
