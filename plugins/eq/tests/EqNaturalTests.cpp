#include "EqTestSignals.h"

#include "PluginProcessor.h"
#include "design/BandDesign.h"
#include "dsp/EqEngine.h"
#include "EqFactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oveq;
using namespace oveq::test;

namespace
{
// Worst deviation in dB of the engine's impulse response from the analog prototype over
// 20 Hz .. 18 kHz (points where the prototype is above -30 dB), after the designer has served
// the request and its refined design has taken over.
double worstErrorDb (const BandParams& b, int phase, int quality, double fs)
{
    EqEngine e;
    e.prepare (fs, 512);
    auto s = flatSettings (phase, quality);
    s.bands[0] = b;

    // Settle: post the request, let the designer answer, let the crossfade to the refined
    // design finish.
    std::vector<float> warm[1] = {std::vector<float> (512, 0.0f)};
    runEngine (e, s, warm, 1, 512);
    while (runDesignJob (e))
    {
    }
    std::vector<float> settle[1] = {std::vector<float> ((size_t) fs / 4, 0.0f)};
    runEngine (e, s, settle, 1, 512);

    constexpr int order = 15, length = 1 << order;
    const int latency = latencyFor (phase, quality, fs);
    std::vector<float> ch[1] = {std::vector<float> ((size_t) (length + latency), 0.0f)};
    ch[0][0] = 1.0f;
    runEngine (e, s, ch, 1, 512);
    // The whole response from the impulse on: the interpolation filters ring before their
    // centre as much as after it.
    const auto mag = magnitudeSpectrum (ch[0], order);
    const auto prototype = makeAnalogBand (b.filterType, b.freqHz, b.q, b.gainDb, b.slopeDbPerOct);

    double worst = 0.0;
    for (int p = 0; p < 60; ++p)
    {
        const double fProbe = 20.0 * std::pow (18000.0 / 20.0, p / 59.0);
        const int bin = (int) std::lround (fProbe * length / fs);
        const double f = bin * fs / length;
        const double expected = 20.0 * std::log10 (std::abs (prototype.evaluate (f)));
        if (expected < -30.0)
            continue;
        const double err = std::abs (20.0 * std::log10 (mag[(size_t) bin]) - expected);
        worst = std::max (worst, err);
    }
    return worst;
}
} // namespace

// Natural follows the analog prototype up to the top of the audio band; the base-rate
// (bilinear) design visibly does not near Nyquist. The bounds sit inside the design rule's
// sweep tolerances (0.75 dB Standard, 0.4 dB Premium), interpolation filters included.
TEST (EqNatural, FollowsAnalogPrototype)
{
    struct Case
    {
        BandParams b;
        double minimumPhaseAtLeastDb; // how far the base-rate design is off
    };
    const Case cases[] = {
        {band (0, 10000.0f, 2.0f, 12.0f), 1.0},
        {band (0, 6000.0f, 1.0f, -9.0f), 0.5},
        {band (2, 8000.0f, 0.707f, 6.0f), 0.3},
        {band (3, 12000.0f, 0.707f, 0.0f, 12), 1.0},
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.b.filterType << " f " << c.b.freqHz);
        const double standard = worstErrorDb (c.b, 2, 1, fs);
        const double premium = worstErrorDb (c.b, 2, 2, fs);
        const double minimum = worstErrorDb (c.b, 0, 1, fs);
        EXPECT_LT (standard, 0.5);
        EXPECT_LT (premium, 0.25);
        EXPECT_GT (minimum, c.minimumPhaseAtLeastDb);
    }
}

// Requests posted faster than the designer serves them collapse into the newest one.
TEST (EqNatural, DesignerServesTheNewestRequest)
{
    EqEngine e;
    e.prepare (48000.0, 64);
    auto s = flatSettings (2, 2);
    s.bands[0] = band (0, 1000.0f, 1.0f, 3.0f);
    for (int i = 0; i < 10; ++i)
    {
        s.bands[0].gainDb = (float) i;
        e.applySettings (s);
    }
    EXPECT_EQ (e.getRequestsSent(), 10);
    EXPECT_TRUE (runDesignJob (e));
    EXPECT_FALSE (runDesignJob (e));
    EXPECT_EQ (e.getRequestsDone(), 10);
}

namespace
{
// Runs `settings` in Linear at Premium, serving design requests between blocks, until the
// engine has left its Natural fallback (or the time runs out).
void settleLinear (EqEngine& e, const EqSettings& s, int blocks)
{
    std::vector<float> ch[1] = {std::vector<float> (512, 0.0f)};
    for (int i = 0; i < blocks; ++i)
    {
        std::fill (ch[0].begin(), ch[0].end(), 0.0f);
        runEngine (e, s, ch, 1, 512);
        while (runDesignJob (e))
        {
        }
    }
}
} // namespace

// With the kernel of the current request, Linear is a pure convolution: the response is
// symmetric about the latency and follows the analog prototype.
TEST (EqLinear, KernelTakesOverAndIsLinearPhase)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        EqEngine e;
        e.prepare (fs, 512);
        auto s = flatSettings (1, 2);
        s.bands[0] = band (0, 2000.0f, 1.5f, 8.0f);
        settleLinear (e, s, 40);
        EXPECT_FALSE (e.getPublishedFallback());
        EXPECT_FALSE (e.hasDesignFailed());

        // N + 256: the kernel's centre, the convolver's block (128), the 4x colour stage (88)
        // and the output padding (40).
        const int latency = latencyFor (1, 2, fs);
        EXPECT_EQ (latency, linearHalfLength (fs) + 256);
        const int n = 1 << 15;
        std::vector<float> ch[1] = {std::vector<float> ((size_t) n, 0.0f)};
        ch[0][0] = 1.0f;
        runEngine (e, s, ch, 1, 512);
        EXPECT_EQ (peakIndex (ch[0]), latency);
        for (int k = 1; k < 2000; k += 7)
            EXPECT_NEAR (ch[0][(size_t) (latency + k)], ch[0][(size_t) (latency - k)], 1e-5) << k;

        const auto mag = magnitudeSpectrum (ch[0], 15);
        const auto prototype = makeAnalogBand (0, 2000.0, 1.5, 8.0, 12);
        for (double f : {100.0, 1000.0, 2000.0, 5000.0, 12000.0})
        {
            const int bin = (int) std::lround (f * n / fs);
            EXPECT_NEAR (20.0 * std::log10 (mag[(size_t) bin]),
                         20.0 * std::log10 (std::abs (prototype.evaluate (bin * fs / n))), 0.25)
                << f;
        }
    }
}

// A dynamic band needs the Natural fallback; it takes over after the pre-roll without a
// dropout, and when the band is static again Linear comes back. The latency stays Linear's.
TEST (EqLinear, FallbackWhileDynamicAndBack)
{
    const double fs = 48000.0;
    EqEngine e;
    e.prepare (fs, 512);
    auto s = flatSettings (1, 2);
    s.bands[0] = band (0, 2000.0f, 1.5f, 8.0f);
    settleLinear (e, s, 20);
    ASSERT_FALSE (e.getPublishedFallback());

    // A 500 Hz tone all through; the 2 kHz bell hardly touches it in either path.
    const double f = 500.0, a = 0.25;
    long sample = 0;
    double lowest = 1.0;
    const auto run = [&] (const EqSettings& settings, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float> ch[1] = {std::vector<float> (512)};
            for (int i = 0; i < 512; ++i, ++sample)
                ch[0][(size_t) i] = (float) (a * std::sin (2.0 * pi * f * (double) sample / fs));
            runEngine (e, settings, ch, 1, 512);
            lowest = std::min (lowest, peakAbs (ch[0], 0, 512));
            while (runDesignJob (e))
            {
            }
        }
    };
    run (s, 20);
    const double level = lowest;

    s.bands[1] = band (0, 300.0f, 1.0f, 0.0f);
    s.bands[1].dynamic = true;
    s.bands[1].thresholdDb = 0.0f; // the dynamics never act
    run (s, 60);                   // pre-roll of about N + 128 + the band's settling, then 20 ms
    EXPECT_TRUE (e.getPublishedFallback());
    EXPECT_EQ (e.getCurrentLatency(), latencyFor (1, 2, fs));

    s.bands[1].dynamic = false;
    s.bands[1].active = false;
    run (s, 20);
    EXPECT_FALSE (e.getPublishedFallback());
    EXPECT_GT (lowest, 0.9 * level); // no block fell silent or dipped on the way
}

// Entering Linear again after band edits must not play the old kernel: until the kernel of
// the current request arrives, the Natural fallback plays.
TEST (EqLinear, StaleKernelIsNeverPlayed)
{
    const double fs = 48000.0;
    EqEngine e;
    e.prepare (fs, 512);
    auto s = flatSettings (1, 2);
    s.bands[0] = band (0, 2000.0f, 1.5f, 8.0f);
    settleLinear (e, s, 20);
    ASSERT_FALSE (e.getPublishedFallback());

    auto natural = s;
    natural.phaseMode = 2;
    natural.bands[0].gainDb = -8.0f;
    std::vector<float> ch[1] = {std::vector<float> (512, 0.0f)};
    for (int i = 0; i < 4; ++i)
        runEngine (e, natural, ch, 1, 512); // edits while Natural plays; no designer runs

    auto back = natural;
    back.phaseMode = 1;
    runEngine (e, back, ch, 1, 512);
    EXPECT_TRUE (e.getPublishedFallback());
    settleLinear (e, back, 20);
    EXPECT_FALSE (e.getPublishedFallback());
}

// A linear design that misses its tolerances for the current request runs the Natural
// fallback at Linear's latency instead of the last valid curve.
TEST (EqLinear, FailedDesignRunsNaturalFallback)
{
    const double fs = 48000.0;
    EqEngine e;
    e.prepare (fs, 512);
    auto s = flatSettings (1, 2);
    s.bands[0] = band (0, 2000.0f, 1.5f, 8.0f);
    settleLinear (e, s, 20);
    ASSERT_FALSE (e.getPublishedFallback());

    s.bands[1] = band (4, 30.0f, 0.707f, 0.0f, 48); // too steep for the kernel's length
    settleLinear (e, s, 60);
    EXPECT_TRUE (e.hasDesignFailed());
    EXPECT_TRUE (e.getPublishedFallback());
    EXPECT_EQ (e.getCurrentLatency(), latencyFor (1, 2, fs));
}

// The oversampled signal lags its input by the interpolator; a sidechain key must reach the
// dynamic bands as late (44 samples at 4x, 36 at 2x).
TEST (EqNatural, KeyIsAlignedWithTheOversampledSignal)
{
    for (auto [quality, delay] : {std::pair{1, 36}, std::pair{2, 44}})
    {
        EqEngine e;
        e.prepare (48000.0, 8);
        auto s = flatSettings (2, quality);
        s.bands[0] = band (0, 1000.0f, 1.0f, 0.0f);
        s.bands[0].dynamic = true;
        s.bands[0].externalKey = 1;
        s.bands[0].thresholdDb = -60.0f;
        s.bands[0].rangeDb = -12.0f;

        const int keyStart = 300;
        int first = -1;
        float x = 0.0f, k = 0.0f;
        for (int i = 0; i < 600 && first < 0; ++i)
        {
            x = 0.0f;
            k = i >= keyStart ? 0.5f : 0.0f;
            float* m[1] = {&x};
            const float* kp[1] = {&k};
            e.applySettings (s);
            e.process (m, 1, kp, 1, 1);
            if (e.getBandDynamicGainDb (0) != 0.0f)
                first = i;
        }
        EXPECT_EQ (first - keyStart, delay) << quality;
    }
}

namespace
{
double maxStepOf (const std::vector<float>& x, int from)
{
    double m = 0.0;
    for (size_t i = (size_t) std::max (1, from); i < x.size(); ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}

// Runs a sine through the Natural path at Premium, switching from settings a to b half way,
// serving the designer between blocks; returns the largest sample-to-sample step after warm-up.
double naturalStep (const EqSettings& a, const EqSettings& b, double f, double amp)
{
    const double fs = 48000.0;
    EqEngine e;
    e.prepare (fs, 256);
    const int n = 188 * 256;
    const auto x = sine (f, fs, n, amp);
    std::vector<float> y;
    for (int done = 0; done < n; done += 256)
    {
        std::vector<float> ch[1] = {std::vector<float> (x.begin() + done, x.begin() + done + 256)};
        runEngine (e, done < n / 2 ? a : b, ch, 1, 256);
        if (done < n / 4) // the refined design takes over early, before the switch
            while (runDesignJob (e))
            {
            }
        y.insert (y.end(), ch[0].begin(), ch[0].end());
    }
    return maxStepOf (y, n / 8);
}
} // namespace

// Quick -> refined hand-over and static <-> dynamic switches are crossfades: no sample-to-sample
// step beyond the tone's own (2 a sin (pi f / fs) times the band's gain, plus the fade's share).
TEST (EqNatural, DesignChangesAreClickFree)
{
    const double f = 1000.0, amp = 0.2, g = 4.0; // +12 dB bell at the tone
    const double bound = g * 2.0 * amp * std::sin (pi * f / 48000.0) * 1.1;

    auto staticBell = flatSettings (2, 2);
    staticBell.bands[0] = band (0, 1000.0f, 1.0f, 12.0f);
    auto dynamicBell = staticBell;
    dynamicBell.bands[0].dynamic = true;
    dynamicBell.bands[0].thresholdDb = 0.0f; // never acts
    dynamicBell.bands[0].rangeDb = 0.0f;

    EXPECT_LT (naturalStep (staticBell, staticBell, f, amp), bound) << "quick -> refined";
    EXPECT_LT (naturalStep (staticBell, dynamicBell, f, amp), bound) << "static -> dynamic";
    EXPECT_LT (naturalStep (dynamicBell, staticBell, f, amp), bound) << "dynamic -> static";
}

namespace
{
// Magnitude response (dB) at the probe frequencies of a settled engine, impulse at sample 0.
std::vector<double> settledResponseDb (const EqSettings& s, const std::vector<double>& freqs)
{
    const double fs = 48000.0;
    EqEngine e;
    e.prepare (fs, 512);
    settleLinear (e, s, 40);
    constexpr int order = 15, length = 1 << order;
    std::vector<float> ch[1] = {std::vector<float> ((size_t) length, 0.0f)};
    ch[0][0] = 1.0f;
    runEngine (e, s, ch, 1, 512);
    const auto mag = magnitudeSpectrum (ch[0], order);
    std::vector<double> out;
    for (double f : freqs)
        out.push_back (20.0 * std::log10 (mag[(size_t) std::lround (f * length / fs)]));
    return out;
}
// Linear and Natural (the same curve, phase switched) settle within the sum of their design
// tolerances.
void expectLinearAgreesWithNatural (const EqSettings& linear, const std::vector<double>& freqs)
{
    auto natural = linear;
    natural.phaseMode = 2;
    const auto lin = settledResponseDb (linear, freqs);
    const auto nat = settledResponseDb (natural, freqs);
    for (size_t i = 0; i < freqs.size(); ++i)
        EXPECT_NEAR (lin[i], nat[i], 0.35) << freqs[i];
}
} // namespace

// Linear and Natural Premium draw the same curve (both follow the analog prototypes), within
// the sum of their design tolerances.
TEST (EqLinear, AgreesWithNaturalPremium)
{
    auto curve = flatSettings (1, 2);
    curve.bands[0] = band (4, 40.0f, 0.707f, 0.0f, 24);
    curve.bands[1] = band (1, 120.0f, 0.707f, 2.5f);
    curve.bands[2] = band (0, 450.0f, 1.2f, -3.0f);
    curve.bands[3] = band (0, 3000.0f, 0.9f, 2.0f);
    curve.bands[4] = band (2, 10000.0f, 0.707f, 3.0f);
    std::vector<double> freqs;
    for (int p = 0; p < 40; ++p)
        freqs.push_back (30.0 * std::pow (18000.0 / 30.0, p / 39.0));

    for (int character : {0, 3})
    {
        SCOPED_TRACE (character);
        curve.character = character;
        expectLinearAgreesWithNatural (curve, freqs);
    }
}

// The same for every factory curve: each preset's values through the parameter tree, then
// Linear against Natural at Premium.
TEST (EqLinear, FactoryCurvesAgreeWithNaturalPremium)
{
    std::vector<double> freqs;
    for (int p = 0; p < 24; ++p)
        freqs.push_back (30.0 * std::pow (18000.0 / 30.0, p / 23.0));
    for (const auto& preset : makeCategoryPresets())
    {
        SCOPED_TRACE (preset.name);
        OrvaneEQAudioProcessor proc;
        for (const auto& v : preset.values)
            if (auto* param = proc.parameters.getParameter (v.id))
                param->setValueNotifyingHost (param->convertTo0to1 (v.value));
        auto curve = readEqSettings (proc.parameters);
        ASSERT_TRUE (std::any_of (std::begin (curve.bands), std::end (curve.bands),
                                  [] (const BandParams& b) { return b.active; }));
        curve.phaseMode = 1;
        curve.quality = 2;
        expectLinearAgreesWithNatural (curve, freqs);
    }
}

// A change of type at 4x plays the old filter for min (0.3 s, ceil (60 dB decay / 4)) samples of
// the base rate, then crossfades linearly in 30 ms.
TEST (EqNatural, TypeChangeHoldsThenCrossfades)
{
    const double fs = 48000.0;
    // Same frequency: only the structure changes (a gliding frequency would re-arm the hold).
    const auto from = band (0, 1000.0f, 1.0f, 12.0f), to = band (4, 1000.0f, 0.707f, 0.0f, 48);
    const auto spec = naturalSpecForBand (4, 48, 1000.0, 0.707, 0.0, 4.0 * fs);
    const int decay = decayLength (designNatural (spec, false, 2), 60.0);
    const int hold = std::min ((int) std::lround (fs * 0.3), (decay + 3) / 4);
    const int fade = (int) std::lround (fs * 0.03);

    // A 600 Hz tone: lifted by the bell, about -35 dB through the cut.
    const double f = 600.0;
    const double gFrom = std::abs (makeAnalogBand (0, 1000.0, 1.0, 12.0, 12).evaluate (f));
    const double gTo = std::abs (makeAnalogBand (4, 1000.0, 0.707, 0.0, 48).evaluate (f));
    EqEngine e;
    e.prepare (fs, 128);
    auto s = flatSettings (2, 2);
    s.bands[0] = from;
    std::vector<float> warm[1] = {sine (f, fs, 24064, 1.0)};
    runEngine (e, s, warm, 1, 128);

    s.bands[0] = to;
    const int n = hold + fade + 8000;
    std::vector<float> ch[1] = {std::vector<float> ((size_t) n)};
    for (int i = 0; i < n; ++i)
        ch[0][(size_t) i] = (float) std::sin (2.0 * pi * f * (i + 24064) / fs);
    runEngine (e, s, ch, 1, 128);

    const int period = (int) (fs / f), latency = latencyFor (2, 2, fs);
    EXPECT_NEAR (peakAbs (ch[0], hold - 2 * period, hold - 16), gFrom, gFrom * 0.02);
    EXPECT_NEAR (peakAbs (ch[0], hold + fade + latency + 4000, n), gTo, gTo * 0.1);
}

// The quick -> refined hand-over must be a 30 ms raised cosine. Measured on the part of a
// tone that the two designs treat differently: its 10 %..90 % rise takes (acos (-0.8) -
// acos (0.8)) / pi = 0.590 of the fade (a linear fade would take 0.8, a 20 ms fade 0.39 of 30 ms).
TEST (EqNatural, RefinedHandOverIsA30MsRaisedCosine)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        const int block = 128, served = 64 * block;
        const int fade = (int) std::lround (fs * 0.03);
        const int n = served + (4 * fade + block - 1) / block * block;
        auto s = flatSettings (2, 2);
        s.bands[0] = band (0, 14000.0f, 4.0f, 15.0f);
        const auto x = sine (15000.0, fs, n, 0.25);

        // A is served at `served`, B never (quick for ever), C at once (refined long before).
        EqEngine a, b, c;
        for (auto* e : {&a, &b, &c})
            e->prepare (fs, block);
        std::vector<float> y[3] = {x, x, x};
        for (int done = 0; done < n; done += block)
        {
            EqEngine* engines[3] = {&a, &b, &c};
            for (int k = 0; k < 3; ++k)
            {
                std::vector<float> ch[1] = {
                    std::vector<float> (x.begin() + done, x.begin() + done + block)};
                runEngine (*engines[k], s, ch, 1, block);
                std::copy (ch[0].begin(), ch[0].end(), y[k].begin() + done);
            }
            if (done + block == served)
                while (runDesignJob (a))
                {
                }
            while (runDesignJob (c))
            {
            }
        }
        const auto &ya = y[0], &yb = y[1], &yc = y[2];
        for (int i = 0; i < served; ++i)
            ASSERT_EQ (ya[(size_t) i], yb[(size_t) i]) << i;

        // Share of the refined design's difference that A plays, over windows of 32 samples,
        // from well after C's own hand-over.
        const int w = 32, from = served / 2;
        std::vector<double> share;
        for (int i = from; i + w <= n; ++i)
        {
            double num = 0.0, den = 0.0;
            for (int k = i; k < i + w; ++k)
            {
                const double d = (double) yc[(size_t) k] - yb[(size_t) k];
                num += ((double) ya[(size_t) k] - yb[(size_t) k]) * d;
                den += d * d;
            }
            ASSERT_GT (den, 1.0e-6 * w) << "the designs must differ at the tone";
            share.push_back (num / den);
        }
        const auto firstAt = [&] (double level)
        {
            for (int i = 0; i < (int) share.size(); ++i)
                if (share[(size_t) i] >= level)
                    return from + i;
            return -1;
        };
        const int t10 = firstAt (0.1), t90 = firstAt (0.9);
        EXPECT_GT (t10, served);
        EXPECT_NEAR (t90 - t10, 0.5903 * fade, 0.01 * fade);
        EXPECT_NEAR (share.back(), 1.0, 0.01);
    }
}

// Linear -> Natural when a band turns dynamic: Linear plays on for the pre-roll (N + max (88,
// 15 ms, the bands' settling) + 128), then a 20 ms raised cosine brings in Natural delayed by
// N + 128. Back to static: once the matching kernel is there, 15 ms of Natural, then a 20 ms
// crossfade to Linear, after which the output is the pure Linear one.
TEST (EqLinear, TransitionsFollowTheirTimes)
{
    const double fs = 48000.0;
    const int block = 128, n = linearHalfLength (fs);
    const int pre = (int) std::lround (fs * 0.015), fade = (int) std::lround (fs * 0.02);
    const int toDynamic = 100, toStatic = 180, blocks = 220;
    auto still = flatSettings (1, 2);
    still.bands[0] = band (0, 1000.0f, 1.0f, 8.0f);
    auto moving = still;
    moving.bands[0].dynamic = true;
    moving.bands[0].thresholdDb = 0.0f; // never acts
    moving.bands[0].rangeDb = 0.0f;
    auto natural = moving;
    natural.phaseMode = 2;

    // A switches; L stays static Linear; M is Natural Premium with the dynamic band.
    EqEngine a, l, m;
    for (auto* e : {&a, &l, &m})
        e->prepare (fs, block);
    const auto x = sine (700.0, fs, blocks * block, 0.25);
    std::vector<float> y[3] = {x, x, x};
    std::vector<bool> fallback;
    for (int b = 0; b < blocks; ++b)
    {
        const EqSettings* s[3] = {b >= toDynamic && b < toStatic ? &moving : &still, &still,
                                  &natural};
        EqEngine* engines[3] = {&a, &l, &m};
        for (int k = 0; k < 3; ++k)
        {
            std::vector<float> ch[1] = {
                std::vector<float> (x.begin() + b * block, x.begin() + (b + 1) * block)};
            runEngine (*engines[k], *s[k], ch, 1, block);
            std::copy (ch[0].begin(), ch[0].end(), y[k].begin() + b * block);
            while (runDesignJob (*engines[k]))
            {
            }
        }
        fallback.push_back (a.getPublishedFallback());
    }
    ASSERT_FALSE (fallback[(size_t) toDynamic - 1]);

    // Forward: share of M (delayed to Linear's latency) that A plays, over windows of 32.
    const int delay = n + 128, w = 32;
    const auto share = [&] (int i)
    {
        double num = 0.0, den = 0.0;
        for (int k = i; k < i + w; ++k)
        {
            const double d = (double) y[2][(size_t) (k - delay)] - y[1][(size_t) k];
            num += ((double) y[0][(size_t) k] - y[1][(size_t) k]) * d;
            den += d * d;
        }
        return num / den;
    };
    const auto firstAt = [&] (double level)
    {
        for (int i = toDynamic * block; i < toStatic * block; ++i)
            if (share (i) >= level)
                return i;
        return -1;
    };
    const auto spec = naturalSpecForBand (0, 12, 1000.0, 1.0, 8.0, 4.0 * fs);
    const int settle = (decayLength (designNatural (spec, false, 2), 60.0) + 3) / 4;
    const int preRoll = n + std::max ({88, pre, settle}) + 128;
    // Weight 0.1 at 0.2048 of the fade after the pre-roll, seen after the 40-sample output delay
    // at the window's centre.
    const int expected10 = toDynamic * block + preRoll - 1 + (int) std::lround (0.2048 * fade) +
                           (latencyFor (1, 2, fs) - (n + 216)) - w / 2;
    const int t10 = firstAt (0.1), t90 = firstAt (0.9);
    EXPECT_NEAR (t10, expected10, 4);
    // (0.590 of the fade for a raised cosine; the window and the two Natural runs' slight
    // differences blur it by a few samples; a linear 20 ms fade would take 768.)
    EXPECT_NEAR (t90 - t10, 0.5903 * fade, 0.015 * fade);
    EXPECT_TRUE (fallback[(size_t) toStatic - 1]);

    // Back: the kernel of the static request arrives after block toStatic; the takeover then
    // ends 15 + 20 ms later, and from there A is the pure Linear output.
    const int takeoverStart = (toStatic + 1) * block;
    const int takeoverEnd = takeoverStart + pre + fade; // first sample after the crossfade
    EXPECT_TRUE (fallback[(size_t) (takeoverEnd - 1) / block - 1]);
    EXPECT_FALSE (fallback[(size_t) (takeoverEnd - 1) / block]);
    const int out = latencyFor (1, 2, fs) - (n + 216);
    double natShare = 0.0;
    for (int i = takeoverStart + out; i < takeoverStart + pre + out; ++i)
        natShare = std::max (natShare, (double) std::abs (y[0][(size_t) i] - y[1][(size_t) i]));
    EXPECT_GT (natShare, 0.01); // Natural still plays through the pre-delay
    for (int i = takeoverEnd + out; i < blocks * block; ++i)
        ASSERT_EQ (y[0][(size_t) i], y[1][(size_t) i]) << i - takeoverEnd;
}
