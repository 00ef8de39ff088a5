#include "TestHelpers.h"
#include "design/NaturalDesign.h"

#include <gtest/gtest.h>

using namespace oveq;
using namespace oveq::test;

namespace
{
constexpr double hostRate = 48000.0;

struct Row
{
    int type, slope;
    double freq, q, gain;
    bool baseDeviates; // the bilinear base-rate design misses the prototype below 18 kHz
};

const Row accuracyRows[] = {
    {0, 12, 10000.0, 1.0, 6.0, true},     {0, 12, 16000.0, 2.0, -9.0, true},
    {0, 12, 1000.0, 0.7, 12.0, false},    {1, 12, 9000.0, 0.707, 12.0, true},
    {2, 12, 10000.0, 0.707, -12.0, true}, {5, 12, 12000.0, 2.0, 0.0, true},
    {3, 12, 12000.0, 0.707, 0.0, true},   {3, 12, 12000.0, 5.0, 0.0, true},
    {3, 96, 15000.0, 0.0, 0.0, true},     {3, 36, 18000.0, 0.0, 0.0, true},
    {4, 18, 5000.0, 0.0, 0.0, true},      {4, 96, 80.0, 0.0, 0.0, false},
    {4, 12, 40.0, 5.0, 0.0, false},
};

BiquadCascade baseRateDesign (const Row& r)
{
    if (r.type == 3 || r.type == 4)
        return designCut (r.type, r.freq, hostRate, r.q, r.slope);
    BiquadCascade c;
    c.count = 1;
    c.sections[0] = designBiquad (r.type, r.freq, hostRate, r.q, r.gain);
    return c;
}

// Largest dB error against the prototype from 20 Hz to 18 kHz, where the prototype is above -60 dB.
template <typename Response>
double worstErrorDb (const AnalogSections& p, Response&& response)
{
    double worst = 0.0;
    for (double f : logFrequencies (20.0, 18000.0, 200))
    {
        const double want = magnitudeDb (p.evaluate (f), 1e-9);
        if (want >= -60.0)
            worst = std::max (worst, std::abs (magnitudeDb (response (f), 1e-9) - want));
    }
    return worst;
}
} // namespace

// The refined Natural design follows the analog prototype up to 18 kHz within the accuracy
// rule, computed from its coefficients and measured by filtering an impulse, where the
// base-rate design measurably does not.
TEST (NaturalDesign, FollowsPrototypeWhereBaseRateDoesNot)
{
    for (int quality : {1, 2})
    {
        const auto tol = naturalTolerances (quality);
        const double rate = hostRate * (quality == 2 ? 4 : 2);
        for (const auto& r : accuracyRows)
        {
            const NaturalDesignSpec spec{r.type, r.slope, r.freq, r.q, r.gain, rate, true};
            const auto P = makeAnalogBand (r.type, r.freq, r.q, r.gain, r.slope);
            const auto natural = designNatural (spec, true, quality);
            ASSERT_EQ (natural.count, P.count);
            const std::string what = "quality " + std::to_string (quality) + " type " +
                                     std::to_string (r.type) + " slope " +
                                     std::to_string (r.slope) + " f " + std::to_string (r.freq);

            const double err =
                worstErrorDb (P, [&] (double f) { return natural.evaluate (f, rate); });
            EXPECT_LE (err, 0.9 * tol.toleranceSweep) << what;
            for (const auto& [f, t] :
                 {std::pair{10000.0, tol.tolerance10k}, std::pair{16000.0, tol.tolerance16k}})
            {
                const double want = magnitudeDb (P.evaluate (f), 1e-9);
                const double got = magnitudeDb (natural.evaluate (f, rate), 1e-9);
                EXPECT_TRUE (want < -60.0 || std::abs (got - want) <= 0.9 * t)
                    << what << " at " << f;
            }
            EXPECT_TRUE (checkNaturalDesign (P, natural, rate, hostRate, tol)) << what;

            const int length = std::clamp (decayLength (natural, 300.0), 4096, 1 << 19);
            const auto h = impulseResponse (natural, length);
            for (double f : {100.0, 1000.0, 5000.0, 12000.0, 18000.0})
            {
                const double want = magnitudeDb (P.evaluate (f), 1e-9);
                if (want >= -60.0)
                {
                    EXPECT_NEAR (toDb (dtftMagnitude (h, f, rate)), want, 0.9 * tol.toleranceSweep)
                        << what << " at " << f;
                }
            }

            const auto base = baseRateDesign (r);
            const double baseErr =
                worstErrorDb (P, [&] (double f) { return base.evaluate (f, hostRate); });
            if (r.baseDeviates)
            {
                EXPECT_GT (baseErr, 0.9 * tol.toleranceSweep) << what;
            }
        }
    }
}

// The accuracy rule accepts and refuses by its tolerances: a flat offset of the whole cascade,
// a deviation near 18 kHz (tested only when the base rate reaches it), and the linear rule
// below -60 dB.
TEST (NaturalDesign, AccuracyRule)
{
    auto offsetBy = [] (BiquadCascade c, double db)
    {
        c.sections[c.count].b0 = std::pow (10.0, db / 20.0);
        ++c.count;
        return c;
    };
    auto withPeak = [] (BiquadCascade c, double rate, double freq, double db)
    {
        c.sections[c.count++] = designBiquad (0, freq, rate, 12.0, db);
        return c;
    };

    const auto P = makeAnalogBand (0, 1000.0, 1.0, 6.0, 12);
    struct Case
    {
        const char* what;
        int quality;
        double baseRate;
        double offsetDb;
        double peakHz, peakDb;
        bool accepted;
    };
    const Case cases[] = {
        {"premium 0.08 dB flat", 2, 48000.0, 0.08, 0.0, 0.0, true},
        {"premium 0.1 dB flat (10 kHz point)", 2, 48000.0, 0.1, 0.0, 0.0, false},
        {"standard 0.2 dB flat", 1, 48000.0, 0.2, 0.0, 0.0, true},
        {"standard 0.24 dB flat", 1, 48000.0, 0.24, 0.0, 0.0, false},
        {"premium 0.5 dB at 18 kHz", 2, 48000.0, 0.0, 18000.0, 0.5, false},
        {"standard 0.5 dB at 18 kHz", 1, 48000.0, 0.0, 18000.0, 0.5, true},
        {"standard 0.8 dB at 18 kHz", 1, 48000.0, 0.0, 18000.0, 0.8, false},
        {"premium 0.5 dB at 18 kHz, host 32 kHz", 2, 32000.0, 0.0, 18000.0, 0.5, true},
        {"standard 0.8 dB at 18 kHz, host 32 kHz", 1, 32000.0, 0.0, 18000.0, 0.8, true},
        {"premium 0.3 dB at 16 kHz (16 kHz point)", 2, 44100.0, 0.0, 16000.0, 0.3, false},
        {"premium 0.3 dB at 16 kHz, host 32 kHz: no 16 kHz point", 2, 32000.0, 0.0, 16000.0, 0.3,
         true},
        {"premium 0.15 dB at 10 kHz, host 32 kHz: the 10 kHz point", 2, 32000.0, 0.0, 10000.0, 0.15,
         false},
    };
    for (const auto& c : cases)
    {
        const double rate = c.baseRate * (c.quality == 2 ? 4 : 2);
        const auto tol = naturalTolerances (c.quality);
        auto cascade = designNatural ({0, 12, 1000.0, 1.0, 6.0, rate, true}, true, c.quality);
        if (c.offsetDb != 0.0)
            cascade = offsetBy (cascade, c.offsetDb);
        if (c.peakDb != 0.0)
            cascade = withPeak (cascade, rate, c.peakHz, c.peakDb);
        EXPECT_EQ (checkNaturalDesign (P, cascade, rate, rate * tol.rateFraction, tol), c.accepted)
            << c.what;
    }

    // A steep low cut: far below -60 dB the dB values disagree, the linear rule accepts.
    const auto lc = makeAnalogBand (4, 1000.0, 0.0, 0.0, 96);
    const auto lcDesign = designNatural ({4, 96, 1000.0, 0.0, 0.0, 96000.0, true}, true, 1);
    EXPECT_TRUE (checkNaturalDesign (lc, lcDesign, 96000.0, 48000.0, naturalTolerances (1)));
    BiquadCascade flat;
    EXPECT_FALSE (checkNaturalDesign (lc, flat, 96000.0, 48000.0, naturalTolerances (1)));
}

TEST (NaturalDesign, RefinementScheduleAndStop)
{
    // Cuts are checked after each phase weight (1, 0.3, 0.1) and otherwise returned from the
    // last, unchecked 0.05 fit; the stop check is consulted before each.
    int calls = 0;
    auto count = [&calls]
    {
        ++calls;
        return false;
    };
    designNatural ({4, 96, 1000.0, 0.0, 0.0, 96000.0, true}, true, 1, StopCheck::of (count));
    EXPECT_EQ (calls, 1); // accepted at weight 1
    calls = 0;
    designNatural ({3, 96, 15000.0, 0.0, 0.0, 96000.0, true}, true, 1, StopCheck::of (count));
    EXPECT_EQ (calls, 3); // accepted at weight 0.1
    calls = 0;
    const NaturalDesignSpec hard{3, 96, 10000.0, 0.0, 0.0, 96000.0, true};
    const auto hardResult = designNatural (hard, true, 1, StopCheck::of (count));
    EXPECT_EQ (calls, 4);
    ASSERT_EQ (hardResult.count, 8);
    const auto hardPrototype = makeAnalogBand (3, 10000.0, 0.0, 0.0, 96);
    const auto hardMatched = designNatural (hard, false, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (
            hardResult.sections[i].a1,
            refineSection (hardPrototype.sections[i], 96000.0, hardMatched.sections[i], 0.05).a1);
    calls = 0;
    designNatural ({0, 12, 1000.0, 1.0, 3.0, 96000.0, true}, true, 1, StopCheck::of (count));
    EXPECT_EQ (calls, 0); // no check for other types

    // A stop request abandons the refinement.
    auto stopNow = [] { return true; };
    const auto stopped = designNatural (hard, true, 1, StopCheck::of (stopNow));
    const auto quick = designNatural (hard, false, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (stopped.sections[i].a1, quick.sections[i].a1);
}

// The matched design of a general-numerator section is exact at DC and at the section's
// natural frequency (a slip in the constraint that fixes B1 from B0 and the theta_c target
// would miss one of them); the refinement keeps the DC gain exact through its derived
// coefficient.
TEST (NaturalDesign, MatchedSectionsExactAtDcAndNaturalFrequency)
{
    struct Case
    {
        int type, slope;
        double freq, q, gain;
    };
    const Case cases[] = {{0, 12, 1000.0, 1.0, 6.0},    {0, 12, 15000.0, 2.0, -9.0},
                          {1, 12, 9000.0, 0.707, 12.0}, {2, 12, 10000.0, 0.707, -12.0},
                          {1, 12, 60.0, 0.5, -6.0},     {3, 12, 12000.0, 5.0, 0.0},
                          {3, 96, 15000.0, 0.0, 0.0},   {3, 18, 4000.0, 0.0, 0.0}};
    for (double rate : {96000.0, 192000.0})
    {
        for (const auto& c : cases)
        {
            const auto p = makeAnalogBand (c.type, c.freq, c.q, c.gain, c.slope);
            for (int i = 0; i < p.count; ++i)
            {
                const auto& s = p.sections[i];
                const auto b = designMatchedSection (s, rate);
                const double h0 = std::abs (s.evaluate (0.0));
                EXPECT_NEAR (std::abs (b.evaluate (0.0, rate)), h0, 1e-9 * h0)
                    << c.type << " " << c.freq << " section " << i;
                if (s.den[0] != 0.0)
                {
                    const double thetaC =
                        std::min (std::sqrt (s.den[2] / s.den[0]) / rate, 0.98 * pi);
                    const double f = thetaC * rate / (2.0 * pi);
                    const double want = std::abs (s.evaluate (f));
                    EXPECT_NEAR (std::abs (b.evaluate (f, rate)), want, 1e-9 * want)
                        << c.type << " " << c.freq << " section " << i;
                }
                const auto refined = refineSection (s, rate, b, 1.0);
                EXPECT_NEAR (std::abs (refined.evaluate (0.0, rate)), h0, 1e-9 * h0)
                    << c.type << " " << c.freq << " section " << i;

                // The free coefficient of |N|^2 = B0 (1 - phi) + B1 phi + B2 4 phi (1 - phi),
                // with B1 tied to B2 by the exact value at theta_c, minimises the relative
                // squared error over the sample points: moving it either way costs more.
                if (s.den[0] != 0.0 && s.zeroKind == AnalogSection::generalZeros)
                {
                    const double thetaC =
                        std::min (std::sqrt (s.den[2] / s.den[0]) / rate, 0.98 * pi);
                    auto phiOf = [] (double t) { return std::pow (std::sin (t / 2.0), 2.0); };
                    auto target = [&] (double t)
                    {
                        const Complex zi = std::polar (1.0, -t);
                        return std::norm (1.0 + b.a1 * zi + b.a2 * zi * zi) *
                               std::norm (s.evaluate (t * rate / (2.0 * pi)));
                    };
                    const double B0 = std::pow (b.b0 + b.b1 + b.b2, 2.0);
                    const double B2 = -4.0 * b.b0 * b.b2;
                    const double phiC = phiOf (thetaC), psiC = 4.0 * phiC * (1.0 - phiC);
                    const double R = target (thetaC) - B0 * (1.0 - phiC);
                    const double wMax = 2.0 * pi * std::min (0.49 * rate, 20000.0) / rate;
                    std::vector<std::pair<double, double>> points;
                    for (int k = 0; k < 48; ++k)
                        points.push_back ({wMax * std::pow (0.001, 1.0 - (k + 0.5) / 48.0), 1.0});
                    for (int k = -12; k <= 12; ++k)
                        if (thetaC * std::pow (2.0, k / 8.0) < wMax)
                            points.push_back ({thetaC * std::pow (2.0, k / 8.0), 1.0});
                    for (int k = 1; k <= 12; ++k)
                        points.push_back ({wMax + k * (pi - wMax) / 12.0, 0.25});
                    auto misfit = [&] (double b2)
                    {
                        const double b1 = (R - b2 * psiC) / phiC;
                        double sum = 0.0;
                        for (const auto& [t, w] : points)
                        {
                            const double phi = phiOf (t), tg = target (t);
                            const double e =
                                B0 * (1.0 - phi) + b1 * phi + b2 * 4.0 * phi * (1.0 - phi) - tg;
                            sum += w * e * e / std::max (tg * tg, 1e-300);
                        }
                        return sum;
                    };
                    const double step = 1e-3 * std::abs (B2) + 1e-12;
                    EXPECT_LE (misfit (B2), misfit (B2 + step)) << c.type << " section " << i;
                    EXPECT_LE (misfit (B2), misfit (B2 - step)) << c.type << " section " << i;
                }
            }
        }
    }
}

namespace
{
// The refinement's objective over its fit points: sum w [(ln |rho|)^2 + (lambda arg rho)^2]
// with rho = H / S.
double fitCost (const AnalogSection& s, double fs, const Biquad& b, double lambda)
{
    const double wMax = 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
    const double thetaN =
        s.den[0] == 0.0 ? s.den[2] / s.den[1] / fs : std::sqrt (s.den[2] / s.den[0]) / fs;
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 40; ++i)
        points.push_back ({wMax * std::pow (0.001, 1.0 - (i + 0.5) / 40.0), 1.0});
    for (int i = -12; i <= 12; ++i)
        if (thetaN * std::pow (2.0, i / 8.0) < wMax)
            points.push_back ({thetaN * std::pow (2.0, i / 8.0), 1.0});
    for (int i = 1; i <= 8; ++i)
        points.push_back ({wMax + i * (pi - wMax) / 9.0, 0.25});

    double cost = 0.0;
    for (const auto& [theta, weight] : points)
    {
        const double f = theta * fs / (2.0 * pi);
        const Complex target = s.evaluate (f);
        if (std::abs (target) < 1e-9)
            continue;
        const Complex rho = b.evaluate (f, fs) / target;
        const double lm = std::log (std::abs (rho)), ph = lambda * std::arg (rho);
        cost += weight * std::min (std::abs (target) / 0.001, 1.0) * (lm * lm + ph * ph);
    }
    return cost;
}
} // namespace

// The refinement lowers its objective below the matched start (the matched design fits the
// magnitude only, so it is never the optimum of the complex fit): a refinement that takes no
// step, or steps the wrong way, fails here.
TEST (NaturalDesign, RefinementLowersTheFitCost)
{
    struct Case
    {
        int type, slope;
        double freq, q, gain;
    };
    const Case cases[] = {{0, 12, 10000.0, 1.0, 6.0}, {1, 12, 9000.0, 0.707, 12.0},
                          {2, 12, 3000.0, 2.0, -6.0}, {5, 12, 12000.0, 2.0, 0.0},
                          {3, 96, 15000.0, 0.0, 0.0}, {3, 6, 8000.0, 0.0, 0.0},
                          {4, 18, 5000.0, 0.0, 0.0},  {4, 12, 2000.0, 3.0, 0.0}};
    for (double rate : {96000.0, 192000.0})
        for (const auto& c : cases)
        {
            const auto p = makeAnalogBand (c.type, c.freq, c.q, c.gain, c.slope);
            for (int i = 0; i < p.count; ++i)
                for (double lambda : {1.0, 0.3, 0.05})
                {
                    const auto& s = p.sections[i];
                    const auto start = designMatchedSection (s, rate);
                    const auto refined = refineSection (s, rate, start, lambda);
                    EXPECT_LT (fitCost (s, rate, refined, lambda), fitCost (s, rate, start, lambda))
                        << c.type << " " << c.freq << " section " << i << " weight " << lambda;
                }
        }
}

TEST (NaturalDesign, EdgeCases)
{
    const double rate = 96000.0;

    // 0 dB bell: the identity.
    for (bool refine : {false, true})
    {
        const auto c = designNatural ({0, 12, 2000.0, 1.5, 0.0, rate, true}, refine, 1);
        ASSERT_EQ (c.count, 1);
        EXPECT_NEAR (c.sections[0].b0, 1.0, 1e-9);
        EXPECT_NEAR (c.sections[0].b1, c.sections[0].a1, 1e-9);
        EXPECT_NEAR (c.sections[0].b2, c.sections[0].a2, 1e-9);
    }

    // Notch: zeros on the unit circle at the notch, DC gain 1, refined or not.
    for (bool refine : {false, true})
    {
        const auto c = designNatural ({5, 12, 3000.0, 4.0, 0.0, rate, true}, refine, 1);
        const auto& s = c.sections[0];
        EXPECT_EQ (s.b0, s.b2);
        EXPECT_NEAR (s.b1, -2.0 * std::cos (2.0 * pi * 3000.0 / rate) * s.b0, 1e-15);
        EXPECT_LT (std::abs (c.evaluate (3000.0, rate)), 1e-12);
        EXPECT_NEAR (std::abs (c.evaluate (0.0, rate)), 1.0, 1e-12);
    }

    // Second-order low cut: both zeros at z = 1.
    for (bool refine : {false, true})
    {
        const auto c = designNatural ({4, 12, 120.0, 0.8, 0.0, rate, true}, refine, 1);
        EXPECT_EQ (c.sections[0].b0, c.sections[0].b2);
        EXPECT_EQ (c.sections[0].b1, -2.0 * c.sections[0].b0);
    }

    // A natural frequency above 0.49 fs matches the magnitude at 0.98 pi.
    {
        const auto p = makeAnalogBand (0, 60000.0, 1.0, 6.0, 12);
        const auto b = designMatchedSection (p.sections[0], rate);
        const double f = 0.98 * rate / 2.0;
        EXPECT_NEAR (std::abs (b.evaluate (f, rate)), std::abs (p.evaluate (f)), 1e-9);
        EXPECT_NEAR (std::abs (b.evaluate (0.0, rate)), 1.0, 1e-12);
    }

    // First-order matched sections meet the prototype at DC and Nyquist.
    for (int type : {3, 4})
    {
        const auto p = makeAnalogBand (type, 5000.0, 0.0, 0.0, 6);
        const auto b = designMatchedSection (p.sections[0], rate);
        EXPECT_NEAR (std::abs (b.evaluate (rate / 2.0, rate)), std::abs (p.evaluate (rate / 2.0)),
                     1e-12);
        EXPECT_NEAR (std::abs (b.evaluate (0.0, rate)), std::abs (p.evaluate (0.0)), 1e-12);
    }

    // An unstable start comes back unchanged.
    const auto p = makeAnalogBand (0, 1000.0, 1.0, 6.0, 12);
    const Biquad unstable{1.0, -1.9, 0.95, -1.9, 1.2};
    const auto r = refineSection (p.sections[0], rate, unstable, 1.0);
    EXPECT_EQ (r.a2, 1.2);
    EXPECT_EQ (r.b1, -1.9);

    // A type above 5: empty.
    EXPECT_EQ (designNatural ({6, 12, 1000.0, 1.0, 3.0, rate, true}, true, 2).count, 0);
    EXPECT_EQ (designNatural ({3, 96, 1000.0, 0.0, 0.0, rate, true}, false, 2).count, 8);

    // Matching designs: exact values, both valid, the slope only for cuts.
    NaturalDesignSpec a{0, 12, 1000.0, 1.0, 3.0, rate, true};
    auto b = a;
    EXPECT_TRUE (a.matches (b));
    b.slopeDbPerOct = 24;
    EXPECT_TRUE (a.matches (b));
    b.type = 3;
    a.type = 3;
    EXPECT_FALSE (a.matches (b));
    b = a;
    b.valid = false;
    EXPECT_FALSE (a.matches (b));
    b = a;
    b.freqHz = std::nextafter (1000.0, 2000.0);
    EXPECT_FALSE (a.matches (b));
}
