#include "EngineFixture.h"

#include "dsp/Characters.h"
#include "dsp/CompressorSteps.h"
#include "dsp/PolyphaseFir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

using namespace ovc;
using namespace ovc::test;

namespace
{
constexpr double colourFs = 48000.0;

/** Amplitude of the component at hz over samples [from, from + count). */
template <typename Sequence>
double amplitudeAt (const Sequence& x, int from, int count, double hz)
{
    std::complex<double> sum;
    for (int n = 0; n < count; ++n)
        sum += (double) x[(size_t) (from + n)] *
               std::polar (1.0, -2.0 * std::numbers::pi * hz * n / colourFs);
    return 2.0 * std::abs (sum) / count;
}

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

Signal runEngine (const EngineSettings& s, int quality, const std::vector<float>& input)
{
    EngineRun run (s, colourFs, quality);
    auto x = makeSignal (2, (int) input.size());
    x[0] = x[1] = input;
    run.process (x);
    return x;
}

template <int E>
void checkDesign()
{
    SCOPED_TRACE (E);
    PolyphaseDesign<E> d;
    d.design();
    constexpr int n = PolyphaseDesign<E>::kTaps;
    const int m = (n - 1) / 2;
    const double fc = 0.46 / E;
    double sum = 0.0, raw = 0.0;
    for (int k = 0; k < n; ++k)
        raw += (k == m ? 2.0 * fc
                       : std::sin (2.0 * std::numbers::pi * fc * (k - m)) /
                             (std::numbers::pi * (k - m))) *
               std::cyl_bessel_i (0.0, 7.0 * std::sqrt (1.0 - std::pow ((k - m) / (double) m, 2))) /
               std::cyl_bessel_i (0.0, 7.0);
    for (int k = 0; k < n; ++k)
    {
        const double t = k - m;
        const double sinc =
            k == m ? 2.0 * fc : std::sin (2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double window = std::cyl_bessel_i (0.0, 7.0 * std::sqrt (1.0 - (t / m) * (t / m))) /
                              std::cyl_bessel_i (0.0, 7.0);
        EXPECT_NEAR (d.prototype[(size_t) k], sinc * window / raw, 1e-13) << k;
        EXPECT_EQ (d.prototype[(size_t) k], d.prototype[(size_t) (n - 1 - k)]) << k;
        sum += d.prototype[(size_t) k];
    }
    EXPECT_NEAR (sum, 1.0, 1e-13);

    // Each phase of the interpolator has gain E at DC between them: unity after the stuffing.
    for (int l = 0; l < E; ++l)
    {
        double phase = 0.0;
        for (float c : d.phases[l])
            phase += c;
        EXPECT_NEAR (phase, 1.0, 1e-3) << l;
    }
}

template <int E>
void checkCascade (double hz)
{
    SCOPED_TRACE (testing::Message() << E << "x at " << hz << " Hz");
    PolyphaseDesign<E> d;
    d.design();
    PolyphaseFir<E> fir;
    const auto x = cosine (2000, hz, 0.5);
    std::vector<float> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        float up[(std::size_t) E];
        fir.interpolate (d, x[n], up);
        y[n] = fir.decimate (d, up);
    }
    // Both filters are linear phase, 16 base samples each.
    for (size_t n = 200; n < x.size(); ++n)
        ASSERT_NEAR (y[n], x[n - 32], 1e-3) << n;
}
} // namespace

TEST (CompressorColour, OversamplingFiltersFollowTheirDesign)
{
    for (double v : {0.0, 1.0, 3.5, 7.0})
        EXPECT_NEAR (besselI0 (v), std::cyl_bessel_i (0.0, v), 1e-12 * std::cyl_bessel_i (0.0, v));
    checkDesign<2>();
    checkDesign<4>();
    for (double hz : {1000.0, 15000.0})
    {
        checkCascade<2> (hz);
        checkCascade<4> (hz);
    }
}

// With no colour, or in Modern, no filter runs: every quality gives the plain path, bit for bit,
// and the plain path is the delayed input times the delayed gain.
TEST (CompressorColour, NoColourIsThePlainPathExactly)
{
    auto input = cosine (9600, 440.0, 0.7);
    for (int i = 3000; i < 3400; ++i)
        input[(size_t) i] *= 0.05f;

    for (int character : {kModern, kVcaBus, kFet, kOpto, kTube})
    {
        SCOPED_TRACE (character);
        auto plain = plainSettings (character);
        plain.thresholdDb = -30.0f;
        plain.makeupDb = 3.0f;
        const auto reference = runEngine (plain, 0, input);

        EngineRun run (plain);
        auto x = makeSignal (1, (int) input.size());
        x[0] = input;
        run.process (x);
        for (size_t n = 32; n < input.size(); ++n)
            ASSERT_NEAR (x[0][n],
                         input[n - 32] * dbToGain (3.0 - run.records[n - 32].gainReductionDb), 1e-5)
                << n;

        for (int quality : {1, 2})
            EXPECT_EQ (runEngine (plain, quality, input), reference) << quality;
        if (character == kModern)
        {
            auto coloured = plain;
            coloured.colour = 1.0f;
            for (int quality : {0, 1, 2})
                EXPECT_EQ (runEngine (coloured, quality, input), reference) << quality;
        }
    }
}

// The colour's harmonics sit where the calibration puts them: at no gain reduction, a -18 dBFS
// sine into VCA / Bus gets the profile's level at the first point. The expected amplitudes come
// from the shaping curve applied to the sine in the test.
TEST (CompressorColour, HarmonicLevelsFollowTheCalibration)
{
    const auto profile = characterProfile (kVcaBus);
    const double level = -18.0, a = dbToGain (level);
    const double even =
        2.0 * dbToGain (profile.evenDb[0] + profile.evenTrimDb[0] + 6.020599913 - level);
    const double odd =
        2.0 * dbToGain (profile.oddDb[0] + profile.oddTrimDb[0] + 12.04119983 - 2.0 * level);
    std::vector<double> shaped (4800);
    for (int n = 0; n < 4800; ++n)
    {
        const double x = a * std::cos (2.0 * std::numbers::pi * 1000.0 * n / colourFs);
        const double s = x / std::sqrt (4.0 * x * x + 1.0);
        shaped[(size_t) n] = odd * s * s * s + even * s * s;
    }
    const double second = amplitudeAt (shaped, 0, 4800, 2000.0);
    const double third = amplitudeAt (shaped, 0, 4800, 3000.0);
    const double fundamental = a + amplitudeAt (shaped, 0, 4800, 1000.0); // the odd part adds to it

    auto s = plainSettings (kVcaBus);
    s.thresholdDb = 0.0f;
    s.colour = 1.0f;
    const auto input = cosine (48000, 1000.0, a);
    for (int quality : {0, 1, 2})
    {
        SCOPED_TRACE (quality);
        const auto y = runEngine (s, quality, input);
        const int from = 48000 - 4800;
        EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (y[0], from, 4800, 2000.0) / second), 0.0,
                     0.05);
        EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (y[0], from, 4800, 3000.0) / third), 0.0, 0.05);
        EXPECT_NEAR (amplitudeAt (y[0], from, 4800, 1000.0), fundamental, a * 1e-5);
    }
}

// The oversampled colour is computed from the undelayed signal and comes out of its filters
// 32 samples later, exactly where the plain path is: the colour terms of all qualities line up
// (a misalignment would comb-filter the harmonics against the plain path).
TEST (CompressorColour, OversampledColourStaysAlignedWithThePlainPath)
{
    auto s = plainSettings (kFet);
    s.thresholdDb = -40.0f; // a hot drive
    s.fetAttackMs = 0.02f;
    s.colour = 1.0f;
    auto plain = s;
    plain.colour = 0.0f;

    std::vector<float> input (9600, 0.0f);
    const auto tone = cosine (4800, 200.0, 0.5);
    std::copy (tone.begin(), tone.end(), input.begin() + 2400); // an abrupt onset
    const auto reference = runEngine (plain, 0, input)[0];
    const auto c0 = difference (runEngine (s, 0, input)[0], reference);

    for (int quality : {1, 2})
    {
        SCOPED_TRACE (quality);
        const auto c = difference (runEngine (s, quality, input)[0], reference);
        int bestLag = 99;
        double best = -1.0;
        for (int lag = -8; lag <= 8; ++lag)
        {
            double r = 0.0;
            for (int n = 2000; n < 7600; ++n)
                r += (double) c0[(size_t) n] * c[(size_t) (n + lag)];
            if (r > best)
            {
                best = r;
                bestLag = lag;
            }
        }
        EXPECT_EQ (bestLag, 0);
        double err = 0.0, energy = 0.0;
        for (int n = 2000; n < 7600; ++n)
        {
            err += std::pow (c[(size_t) n] - c0[(size_t) n], 2);
            energy += std::pow (c0[(size_t) n], 2);
        }
        EXPECT_LT (std::sqrt (err / energy), 0.1);
    }
}

// A quality change fades the colour term out over 10 ms, switches the filters and fades it back
// in; the compressed signal underneath never changes.
TEST (CompressorColour, QualityChangeFadesOnlyTheColour)
{
    auto s = plainSettings (kFet);
    s.thresholdDb = -40.0f;
    s.colour = 1.0f;
    auto plain = s;
    plain.colour = 0.0f;
    const int n = 24000, change = 9600;
    const auto input = cosine (n, 1000.0, 0.25);

    const auto p = runEngine (plain, 0, input)[0];
    const auto c0 = difference (runEngine (s, 0, input)[0], p);
    const auto c2 = difference (runEngine (s, 2, input)[0], p);

    EngineRun run (s, colourFs, 0);
    auto x = makeSignal (1, n);
    x[0] = input;
    run.process (x, 480, 0, change);
    run.engine->setRequestedQuality (2);
    run.process (x, 480, change, n);
    const auto c = difference (x[0], p);

    const int length = run.engine->getQualityFadeLength();
    ASSERT_EQ (length, 480);
    double peak0 = 0.0, peak2 = 0.0;
    for (int i = change - 4800; i < change; ++i)
    {
        ASSERT_EQ (c[(size_t) i], c0[(size_t) i]) << i;
        peak0 = std::max (peak0, (double) std::fabs (c0[(size_t) i]));
        peak2 = std::max (peak2, (double) std::fabs (c2[(size_t) i]));
    }
    ASSERT_GT (peak0, 1e-4);

    for (int k = 0; k < length; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos (std::numbers::pi * (k + 1) / length);
        ASSERT_NEAR (c[(size_t) (change + k)], (1.0 - w) * c0[(size_t) (change + k)], 1e-6) << k;
        // Fading in from cleared filters: the colour's AC part, plus at first the DC of its even
        // harmonics, which the cleared 5 Hz blocker has not removed yet.
        ASSERT_LE (std::fabs (c[(size_t) (change + length + k)]), w * 3.0 * peak2 + 1e-6) << k;
    }
    EXPECT_EQ (run.engine->getActiveQuality(), 2);

    const int from = n - 4800;
    for (double hz : {2000.0, 3000.0})
        EXPECT_NEAR (
            20.0 * std::log10 (amplitudeAt (c, from, 4800, hz) / amplitudeAt (c2, from, 4800, hz)),
            0.0, 0.05)
            << hz;
}
