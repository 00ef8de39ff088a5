// The waveshaper curves: values, bounds, and the anti-derivative anti-aliasing.

#include "OversampledShaper.h"
#include "SaturatorSettings.h"
#include "ShaperCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ovsat;

namespace
{
constexpr double k = tubeSlope;

// The first sample through a fresh shaper: no previous input, so the static curve.
double firstSample (int character, int flavour, double x)
{
    OversampledShaper s;
    s.prepare (1, 48000.0);
    s.configure (4, character, flavour);
    return s.shape (x, 0, character, flavour);
}
} // namespace

TEST (ShaperCurves, FunctionTable)
{
    struct Row
    {
        const char* name;
        std::function<double (double)> f;
        double x, y;
    };
    const double tubeHotNegative = k * std::pow (std::cosh (0.75), 2) / 2.5 *
                                   std::pow (10.0, 9.0 / 20.0) * (1.0 - std::tanh (0.75));
    const Row rows[] = {
        {"cubicClip2", cubicClip2, 1.0, 1.375},
        {"cubicClip2", cubicClip2, 3.0, 2.0},
        {"cubicClip2", cubicClip2, -5.0, -2.0},
        {"quinticClip", quinticClip, 0.35, (1.875 - 1.25 * 0.16 + 0.375 * 0.0256) * 0.7 * 0.4},
        {"quinticClip", quinticClip, 1.0, 0.7},
        {"quinticClip", quinticClip, -9.0, -0.7},
        {"foldCubic", foldCubic, 0.3, 0.4125},
        {"foldCubic", foldCubic, 0.6, 0.6},
        {"foldCubic", foldCubic, 0.9, 0.4125},
        {"foldCubic", foldCubic, 1.2, 0.0},
        {"foldCubic", foldCubic, -0.3, -0.4125},
        {"foldCubic", foldCubic, 2.4, 0.0},
        {"triangle", triangleWave, 0.5, 0.5},
        {"triangle", triangleWave, 3.0, -1.0},
        {"triangle", triangleWave, -1.5, -0.5},
        {"asymTanh+", [] (double x) { return asymmetricTanhClip (x, 0.8, 0.3); }, 0.5,
         0.8 * std::tanh (k * 0.5 / 0.8)},
        {"asymTanh-", [] (double x) { return asymmetricTanhClip (x, 0.8, 0.3); }, -0.5,
         0.3 * std::tanh (-k * 0.5 / 0.3)},
        {"asymTanh pos 0", [] (double x) { return asymmetricTanhClip (x, 0.0, 0.3); }, 1.0,
         1e-6 * std::tanh (k / 1e-6)},
        {"tubeNegCeiling subtle", [] (double) { return tubeNegativeCeiling (tubeRow (subtle)); },
         0.0, 0.0},
        {"tubeNegCeiling hot", [] (double) { return tubeNegativeCeiling (tubeRow (hot)); }, 0.0,
         tubeHotNegative},
        {"cubicClipIntegral", cubicClipIntegral, 0.5, 0.75 * 0.25 - 0.125 * 0.0625},
        {"cubicClipIntegral", cubicClipIntegral, -2.0, 1.625},
        {"logCoshIntegral", [] (double x) { return logCoshIntegral (x, 2.0, 0.5); }, 0.3,
         0.125 * std::log (std::cosh (1.2))},
        {"logCosh large", logCosh, 400.0, 400.0 - std::log (2.0)},
        {"logCosh large-", logCosh, -800.0, 800.0 - std::log (2.0)},
        {"Modern Subtle", [] (double x) { return firstSample (modern, subtle, x); }, 0.4,
         2.0 * std::tanh (0.5)},
        {"Modern Warm", [] (double x) { return firstSample (modern, warm, x); }, 0.4,
         std::tanh (1.0)},
        {"Modern Hot", [] (double x) { return firstSample (modern, hot, x); }, 0.32,
         0.8 / std::pow (2.0, 0.2)},
        {"Modern Broken", [] (double x) { return firstSample (modern, broken, x); }, 0.2,
         0.8 * std::sin (0.625)},
        {"Transistor Subtle", [] (double x) { return firstSample (transistor, subtle, x); }, 0.3,
         0.6 * std::tanh (0.5)},
        {"Transistor Warm", [] (double x) { return firstSample (transistor, warm, x); }, -0.5,
         -0.4},
        {"Transistor Hot+", [] (double x) { return firstSample (transistor, hot, x); }, 0.5, 0.25},
        {"Transistor Hot-", [] (double x) { return firstSample (transistor, hot, x); }, -0.5, -0.4},
        // The gate starts open and takes its first closing step (the envelope is still low).
        {"Transistor Broken", [] (double x) { return firstSample (transistor, broken, x); }, 0.1,
         1.6 * 0.06 * std::exp (-1.0 / (0.0013 * 4 * 48000.0))},
        {"Transistor Broken dead", [] (double x) { return firstSample (transistor, broken, x); },
         -0.035, 0.0},
        {"Polynomial Subtle", [] (double x) { return firstSample (polynomial, subtle, x); }, 1.0,
         1.375},
        {"Polynomial Warm", [] (double x) { return firstSample (polynomial, warm, x); }, 0.5,
         0.6875},
        {"Polynomial Hot", [] (double x) { return firstSample (polynomial, hot, x); }, 2.0, 0.7},
        {"Polynomial Broken", [] (double x) { return firstSample (polynomial, broken, x); }, 0.9,
         0.4125},
    };
    for (const auto& r : rows)
        EXPECT_NEAR (r.f (r.x), r.y, 1e-12) << r.name << " at " << r.x;
}

// Small-signal slope k at rest for every Tube flavour, and the first Tube sample from rest:
// both envelopes follow |x| by their attack, bias and sag as written.
TEST (ShaperCurves, TubeAtRest)
{
    for (int fl = 0; fl < 4; ++fl)
    {
        const TubeRow& row = tubeRow (fl);
        const double m = tubeRestScale (row.bias);
        const double slope = 2.5 / std::pow (std::cosh (2.5 * row.bias), 2) * m;
        EXPECT_NEAR (slope, k, 1e-12) << fl;

        const double x = 1e-3;
        const double r = 4 * 48000.0;
        const double e1 = (1 - std::exp (-1 / (0.003 * r))) * x,
                     e2 = (1 - std::exp (-1 / (0.012 * r))) * x;
        const double bias = std::tanh (e1) * row.biasDepth + row.bias, o = std::tanh (2.5 * bias);
        const double xs = x / (1 + std::tanh (e2) * row.sag);
        const double expected =
            row.asymmetryDb > 0 ? asymmetricTanhClip (xs, (1 - o) * m, tubeNegativeCeiling (row))
                                : (std::tanh (2.5 * (xs + bias)) - o) * m;
        // A difference of two tanh near 0.5: a few ulp of them, absolute.
        EXPECT_NEAR (firstSample (tube, fl, x), expected, 1e-15) << fl;
        EXPECT_NEAR (firstSample (tube, fl, 1e-7) / 1e-7, k, 1e-4) << fl;
    }
}

// Over a slow sweep of +-20 (anti-aliased where the curve is), the ceilings hold.
TEST (ShaperCurves, Bounds)
{
    struct Row
    {
        int character, flavour;
        double lo, hi;
    };
    const Row rows[] = {{modern, hot, -0.8, 0.8},      {polynomial, hot, -0.7, 0.7},
                        {transistor, hot, -0.4, 0.25}, {transistor, warm, -0.4, 0.4},
                        {modern, broken, -0.8, 0.8},   {polynomial, broken, -0.6, 0.6}};
    for (const auto& r : rows)
    {
        OversampledShaper s;
        s.prepare (1, 48000.0);
        s.configure (2, r.character, r.flavour);
        double lo = 0, hi = 0;
        for (int i = -200000; i <= 200000; ++i)
        {
            const double y = s.shape (i * 1e-4, 0, r.character, r.flavour);
            lo = std::min (lo, y);
            hi = std::max (hi, y);
        }
        // The divided difference of two integrals near 8 over a step of 1e-4 rounds by ~1e-11.
        EXPECT_GE (lo, r.lo - 1e-9) << r.character << " " << r.flavour;
        EXPECT_LE (hi, r.hi + 1e-9) << r.character << " " << r.flavour;
        EXPECT_NEAR (lo, r.lo, 1e-3);
        EXPECT_NEAR (hi, r.hi, 1e-3);
    }
}

namespace
{
struct AdaaCurve
{
    const char* name;
    int character, flavour;
    std::function<double (double)> f;
    bool kinked; // a limiter: its mean over a step across the knee is not its midpoint value
};
const AdaaCurve adaaCurves[] = {
    {"Modern Subtle", modern, subtle, curves::ModernSubtle::f, false},
    {"Modern Warm", modern, warm, curves::ModernWarm::f, false},
    {"Transistor Subtle", transistor, subtle, curves::TransistorSubtle::f, false},
    {"Transistor Warm", transistor, warm, curves::TransistorWarm::f, true},
    {"Transistor Hot", transistor, hot, curves::TransistorHot::f, true},
    {"Polynomial Subtle", polynomial, subtle, curves::PolynomialSubtle::f, false},
    {"Polynomial Warm", polynomial, warm, curves::PolynomialWarm::f, false},
};

double twoSamples (const AdaaCurve& c, double x1, double x)
{
    OversampledShaper s;
    s.prepare (1, 48000.0);
    s.configure (2, c.character, c.flavour);
    s.shape (x1, 0, c.character, c.flavour);
    return s.shape (x, 0, c.character, c.flavour);
}
} // namespace

// Just below and just above the 1e-5 step where the divided difference takes over, the two
// branches agree (the divided difference is the curve's mean over the step); and a step of 0.1
// gives the mean of the curve over it, (F(x) - F(x1)) / (x - x1), by numerical integration.
TEST (ShaperAntiAliasing, ContinuousAcrossTheSmallStepBranch)
{
    for (const auto& c : adaaCurves)
        for (double x1 : {-1.3, -0.4, -0.05, 0.0, 0.2, 0.25, 0.4, 0.9, 1.9, 2.0, 5.0})
        {
            const double below = twoSamples (c, x1, x1 + 0.999e-5);
            const double above = twoSamples (c, x1, x1 + 1.001e-5);
            EXPECT_NEAR (below, above, 1e-7) << c.name << " at " << x1;

            double mean = 0.0;
            const int steps = 20000;
            for (int i = 0; i < steps; ++i)
                mean += c.f (x1 + 0.1 * (i + 0.5) / steps);
            mean /= steps;
            EXPECT_NEAR (twoSamples (c, x1, x1 + 0.1), mean, 1e-7) << c.name << " at " << x1;
        }
}

// A slow input: the anti-aliased curve equals the static curve at the midpoint of each step
// (at a limiter's knee within an eighth of the step, the most a kink can move a mean).
TEST (ShaperAntiAliasing, MatchesTheStaticCurveOnSlowInput)
{
    for (const auto& c : adaaCurves)
    {
        OversampledShaper s;
        s.prepare (1, 48000.0);
        s.configure (8, c.character, c.flavour);
        const double w = 2.0 * 3.141592653589793 * 10.0 / 384000.0, largestStep = 1.5 * w;
        double previous = 0.0, worst = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const double x = 1.5 * std::sin (w * i);
            const double y = s.shape (x, 0, c.character, c.flavour);
            if (i > 0)
                worst = std::max (worst, std::abs (y - c.f ((x + previous) / 2)));
            previous = x;
        }
        EXPECT_LT (worst, c.kinked ? largestStep / 8 : 1e-6) << c.name;
    }
}

// Transistor Broken: a signal inside the 0.04 dead zone gives 0; after silence has closed the
// gate, a lone spike passes (almost) nothing, a sustained tone opens it.
TEST (ShaperCurves, TransistorBrokenGateAndDeadZone)
{
    OversampledShaper s;
    s.prepare (1, 48000.0);
    s.configure (4, transistor, broken);
    double lo = 0.0, hi = 0.0;
    auto run = [&] (double amplitude, int n)
    {
        lo = hi = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double y = s.shape (amplitude * std::sin (i * 0.01), 0, transistor, broken);
            lo = std::min (lo, y);
            hi = std::max (hi, y);
        }
    };
    run (0.039, 20000);
    EXPECT_EQ (lo, 0.0);
    EXPECT_EQ (hi, 0.0);
    run (0.0, 20000);
    EXPECT_LT (std::abs (s.shape (0.3, 0, transistor, broken)), 1e-6);
    run (0.0, 20000);
    run (0.3, 40000);
    EXPECT_NEAR (hi, 0.22, 1e-9);
    EXPECT_NEAR (lo, -0.35, 1e-9);
}
