// The tone display draws a model of the mode chains' filters; this checks it against what the
// engine plays. At a low level the shapers are linear, so the engine's gain at a frequency is the
// model's plus a constant: the drive, the shapers' slopes at rest and the chain's 0.25 trim.

#include "dsp/DistortionEngine.h"
#include "editor/ToneResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace ovx;
using Complex = std::complex<double>;
constexpr double twoPi = 6.283185307179586476925286766559;

// Even frequencies, so each sits on a bin of a half-second window.
const double toneFrequencies[] = {20,   30,   50,   80,   120,  200,  300,   500,   750,  1000,
                                  1500, 2500, 4000, 6000, 8000, 10000, 12000, 16000, 20000};

// The filters in front of the shaper, |H| (low cut and the mode's pre-filters), only to pick a
// level for each tone: all reach the shaper at the same small amplitude.
double preShaperGain (int mode, double lowCut, double f)
{
    const Complex s (0.0, twoPi * f);
    const auto w = [] (double fc) { return twoPi * fc; };
    const auto hp1 = [&] (double fc) { return s / (s + w (fc)); };
    const auto lp1 = [&] (double fc) { return w (fc) / (s + w (fc)); };
    const double wl = w (lowCut);
    Complex h = s * s / (s * s + std::sqrt (2.0) * wl * s + wl * wl);
    switch (mode)
    {
        case 0: h *= 0.2 + 0.8 * hp1 (720.0); break;
        case 1: h *= hp1 (180.0) * lp1 (8000.0); break;
        case 2: h *= lp1 (2500.0); break;
        default: h *= hp1 (350.0); break;
    }
    return std::abs (h);
}

// The chain's small-signal gain besides its filters: drive x shaper slopes at rest x 0.25.
double restGainDb (int mode, double gain)
{
    const auto slope = [] (double k, double b)
    {
        const double c = std::cosh (k * b);
        return k / (c * c);
    };
    const double slopes[] = {slope (1, 0), slope (1, 0) * slope (3, 0), slope (1, 0.15),
                             slope (1, 0.3) * slope (4, 0)};
    return driveDbForGain (mode, gain) + 20.0 * std::log10 (slopes[mode] * 0.25);
}

/** The engine's gain in dB at each test frequency, measured with a sum of tones split over the
    two channels (the PINK gate hears the whole sum, which keeps it open). */
std::vector<double> measuredGainsDb (int mode, int quality, double tone, double lowCut,
                                     double rate)
{
    DistortionEngine engine;
    engine.prepare (rate, 2, 32);
    DistortionEngine::Settings s;
    s.mode = mode;
    s.quality = quality;
    s.gain = 0.0;
    s.tone = tone;
    s.lowCut = lowCut;
    engine.setSettings (s);

    const int settle = (int) (0.2 * rate), window = (int) (0.5 * rate);
    const int n = settle + window;
    constexpr double atShaper = 1.5e-3; // per tone, after the pre-filters
    const size_t count = std::size (toneFrequencies);

    std::vector<double> amplitude (count);
    std::vector<float> ch[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
    for (size_t t = 0; t < count; ++t)
    {
        amplitude[t] = atShaper / preShaperGain (mode, lowCut, toneFrequencies[t]);
        const double phase = 0.7 * (double) t; // spread the peaks of the sum
        for (int i = 0; i < n; ++i)
            ch[t % 2][(size_t) i] += (float) (amplitude[t] *
                                              std::sin (twoPi * toneFrequencies[t] * i / rate + phase));
    }

    for (int i = 0; i < n; i += 512)
    {
        float* channels[2] = {ch[0].data() + i, ch[1].data() + i};
        engine.process (channels, 2, std::min (512, n - i));
    }

    std::vector<double> gains (count);
    for (size_t t = 0; t < count; ++t)
    {
        Complex sum;
        const auto& y = ch[t % 2];
        for (int i = settle; i < n; ++i)
            sum += (double) y[(size_t) i] *
                   std::polar (1.0, -twoPi * toneFrequencies[t] * (i - settle) / rate);
        gains[t] = 20.0 * std::log10 (2.0 * std::abs (sum) / window / amplitude[t]);
    }
    return gains;
}
} // namespace

// The chain's 10 Hz DC blocker, which the display leaves out: -0.97 dB at 20 Hz, -0.17 dB at 50 Hz.
double dcBlockerDb (double f)
{
    return 20.0 * std::log10 (f / std::sqrt (f * f + 10.0 * 10.0));
}

// The curve a user sees is the sound they hear. At ULTRA the model and the engine agree within
// 0.15 dB from 20 Hz to 20 kHz once the DC blocker is counted (so the drawn curve is within 1 dB
// of the sound at 20 Hz and 0.2 dB from 50 Hz up). At STANDARD, where the chain runs at 2x to 4x,
// the shapers' half-sample averaging and the filters' warping take off more above a few kHz, so
// there the check stops at 4 kHz.
TEST (ToneModel, MatchesTheEngine)
{
    const struct
    {
        int mode, quality;
        double tone, lowCut, rate, upTo;
    } cases[] = {
        {0, 2, 0.0, 80.0, 48000.0, 20000.0},  {0, 2, 1.0, 200.0, 44100.0, 20000.0},
        {1, 2, 0.0, 80.0, 48000.0, 20000.0},  {1, 2, 1.0, 140.0, 48000.0, 20000.0},
        {2, 2, 0.0, 200.0, 48000.0, 20000.0}, {2, 2, 1.0, 80.0, 44100.0, 20000.0},
        {3, 2, 0.0, 80.0, 48000.0, 20000.0},  {3, 2, 1.0, 200.0, 48000.0, 20000.0},
        {3, 2, 0.5, 120.0, 96000.0, 20000.0}, {0, 0, 0.5, 80.0, 48000.0, 4000.0},
        {1, 0, 0.5, 80.0, 48000.0, 4000.0},   {2, 0, 0.5, 80.0, 48000.0, 4000.0},
        {3, 0, 0.5, 80.0, 48000.0, 4000.0},
    };
    for (const auto& c : cases)
    {
        const auto measured = measuredGainsDb (c.mode, c.quality, c.tone, c.lowCut, c.rate);
        for (size_t t = 0; t < std::size (toneFrequencies); ++t)
        {
            const double f = toneFrequencies[t];
            if (f > c.upTo)
                continue;
            const double model =
                ToneResponse::responseDb (c.mode, c.tone, c.lowCut, f) + restGainDb (c.mode, 0.0);
            EXPECT_NEAR (measured[t] - dcBlockerDb (f), model, 0.15)
                << "mode " << c.mode << " quality " << c.quality << " tone " << c.tone
                << " low cut " << c.lowCut << " at " << f << " Hz, " << c.rate << " Hz";
        }
    }
}
