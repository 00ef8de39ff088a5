// The curve model the graphs draw: the static curves against their formulas, Tape's loop, and
// the harmonics card against its own definition and against the engine's real output.

#include "editor/CurveModel.h"
#include "editor/PluginEditor.h"

#include "../dsp/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace ovsat;
using ovsat::test::pi;

double sech2 (double u)
{
    const double c = std::cosh (u);
    return 1.0 / (c * c);
}

// The Tube curve written out from its definition: bias b, asymmetry a dB, slope K at rest.
double tubeFormula (double b, double a, double x)
{
    const double K = 1.2612922518665521;
    const double t = std::tanh (2.5 * b), n = K / (2.5 * sech2 (2.5 * b));
    if (a == 0.0)
        return (std::tanh (2.5 * (b + x)) - t) * n;
    const double P = std::max ((1.0 - t) * n, 1e-6), N = (1.0 - t) * n * std::pow (10.0, a / 20.0);
    return x >= 0.0 ? P * std::tanh (K * x / P) : N * std::tanh (K * x / N);
}

// Signed area a closed path encloses (shoelace over its flattened points).
double enclosedArea (const juce::Path& path)
{
    double area = 0.0;
    juce::PathFlatteningIterator it (path, {}, 1e-4f);
    while (it.next())
        area += (double) it.x1 * it.y2 - (double) it.x2 * it.y1;
    return area / 2.0;
}
} // namespace

TEST (CurveModel, StaticCurvesFollowTheirFormulas)
{
    struct Row
    {
        int character, flavour;
        double x, want;
    };
    const double tanh22 = std::tanh (2.2);
    const Row rows[] = {
        {modern, subtle, 0.3, 2.0 * std::tanh (0.375)},
        {modern, warm, -0.3, std::tanh (-0.75)},
        {modern, hot, 0.3, 0.75 / std::pow (1.0 + std::pow (0.75 / 0.8, 5.0), 0.2)},
        {modern, hot, -2.0, -5.0 / std::pow (1.0 + std::pow (5.0 / 0.8, 5.0), 0.2)},
        {modern, broken, 0.3, 0.8 * std::sin (0.9375)},
        {modern, broken, 0.9, 0.8 * std::sin (2.8125)}, // past the fold
        {tube, subtle, 0.3, tubeFormula (0.2, 0.0, 0.3)},
        {tube, warm, -0.4, tubeFormula (0.25, 0.0, -0.4)},
        {tube, hot, 0.5, tubeFormula (0.3, 9.0, 0.5)},
        {tube, hot, -0.5, tubeFormula (0.3, 9.0, -0.5)},
        {tube, broken, -1.5, tubeFormula (0.55, 9.0, -1.5)},
        {transistor, subtle, 0.9, 0.6 * std::tanh (1.5)},
        {transistor, warm, 0.7, 0.4},
        {transistor, warm, -0.7, -0.4},
        {transistor, hot, 0.7, 0.25},
        {transistor, hot, -0.7, -0.4},
        {transistor, hot, 0.1, 0.1},
        // Broken: a dead zone of +-0.04, then 1.6 x the rest within -0.35 .. 0.22.
        {transistor, broken, 0.03, 0.0},
        {transistor, broken, -0.04, 0.0},
        {transistor, broken, 0.1, 1.6 * 0.06},
        {transistor, broken, -0.1, -1.6 * 0.06},
        {transistor, broken, 0.5, 0.22},
        {transistor, broken, -0.5, -0.35},
        {polynomial, subtle, 1.0, 2.0 * (0.75 - 0.0625)},
        {polynomial, subtle, 5.0, 2.0},
        {polynomial, warm, 0.5, 0.75 - 0.0625},
        {polynomial, warm, -3.0, -1.0},
        {polynomial, hot, 0.35, 0.7 * 0.4 * (1.875 - 1.25 * 0.16 + 0.375 * 0.0256)},
        {polynomial, broken, 0.3, 0.6 * (0.75 - 0.0625)},
        {polynomial, broken, 0.9, 0.6 * (0.75 - 0.0625)}, // folded back to a = 0.5
        {tape, subtle, 0.5, 2.0 * std::tanh (0.55) / tanh22},
        {tape, broken, -0.5, 0.7 * std::tanh (-1.1 / 0.7) / tanh22},
        // Out of range: the flavour is clamped and an unknown character is Modern.
        {7, warm, 0.3, std::tanh (0.75)},
        {-1, subtle, 0.3, 2.0 * std::tanh (0.375)},
        {modern, 9, 0.3, 0.8 * std::sin (0.9375)},
        {transistor, -2, 0.9, 0.6 * std::tanh (1.5)},
    };
    for (const auto& r : rows)
        EXPECT_NEAR (staticCurve (r.character, r.flavour, r.x), r.want, 1e-12)
            << r.character << " " << r.flavour << " at " << r.x;

    // Every Tube flavour leaves rest with the same slope K.
    for (int flavour = 0; flavour < 4; ++flavour)
    {
        const double h = 1e-6;
        const double slope = (staticCurve (tube, flavour, h) - staticCurve (tube, flavour, -h)) / (2 * h);
        EXPECT_NEAR (slope, 1.2612922518665521, 1e-6) << flavour;
        EXPECT_NEAR (staticCurve (tube, flavour, 0.0), 0.0, 1e-15) << flavour;
    }
}

// Tape's loop settles and encloses an area (hysteresis); a static curve takes two passes and
// traces the same line back, so it encloses none.
TEST (CurveModel, TransferCurvePasses)
{
    struct Row
    {
        int character, flavour;
        float driveDb;
        bool loop;
    };
    const Row rows[] = {
        {tape, hot, 0.0f, true},      {tape, broken, 6.0f, true}, {tape, subtle, -6.0f, true},
        {modern, warm, 0.0f, false},  {tube, hot, 12.0f, false},  {transistor, broken, 0.0f, false},
        {polynomial, hot, 0.0f, false},
    };
    for (const auto& r : rows)
    {
        OrvaneSaturatorEditor::Display d;
        d.setCurve (r.character, r.flavour, r.driveDb);
        const double area = std::abs (enclosedArea (d.curvePath));
        if (r.loop)
        {
            EXPECT_GE (d.curvePasses, 2) << r.character << " " << r.flavour;
            EXPECT_LT (d.curvePasses, 16) << "settled before the last pass";
            EXPECT_GT (area, 0.01) << r.character << " " << r.flavour;
        }
        else
        {
            EXPECT_EQ (d.curvePasses, 2) << r.character << " " << r.flavour;
            EXPECT_LT (area, 1e-6) << r.character << " " << r.flavour;
        }
        const auto box = d.curvePath.getBounds();
        EXPECT_GE (box.getX(), -1.0f);
        EXPECT_LE (box.getRight(), 1.0f);
    }

    // At +36 dB the curve flattens against the +-1.2 clamp (Modern Subtle would reach 2).
    OrvaneSaturatorEditor::Display d;
    d.setCurve (modern, subtle, 36.0f);
    const auto box = d.curvePath.getBounds();
    EXPECT_FLOAT_EQ (box.getY(), -1.2f);
    EXPECT_FLOAT_EQ (box.getBottom(), 1.2f);

    // The same curve again is no rebuild; a drive step of 0.05 dB is.
    d.trailCount = 5;
    d.setCurve (modern, subtle, 36.04f);
    EXPECT_EQ (d.trailCount, 5);
    d.setCurve (modern, subtle, 36.1f);
    EXPECT_EQ (d.trailCount, 0);
}

TEST (CurveModel, HarmonicsTable)
{
    struct Row
    {
        int character, flavour;
        float driveDb;
        bool evens; // a second harmonic above the card's -60 dB floor; else no even one
    };
    const Row rows[] = {
        {modern, warm, 0.0f, false},      {modern, subtle, 12.0f, false},
        {transistor, warm, 0.0f, false},  {transistor, hot, 0.0f, true},
        {tube, hot, 0.0f, true},          {tube, warm, 0.0f, true},
        {polynomial, broken, 0.0f, false}, {tape, warm, 0.0f, false},
    };
    for (const auto& r : rows)
    {
        const auto h = computeHarmonics (r.character, r.flavour, r.driveDb);
        EXPECT_FLOAT_EQ (h[0], 0.0f);
        if (r.evens)
            EXPECT_GT (h[1], -60.0f) << r.character << " " << r.flavour;
        else
            for (int k = 2; k <= 9; k += 2)
                EXPECT_LT (h[(size_t) k - 1], -60.0f) << r.character << " " << r.flavour << " h" << k;
        EXPECT_GT (h[2], -60.0f) << "every character here has a third harmonic";
    }

    // Modern Warm at 0 dB: its third harmonic against the Fourier integral of tanh(1.25 sin)
    // evaluated finely.
    double c1 = 0.0, c3 = 0.0;
    for (int i = 0; i < 65536; ++i)
    {
        const double th = 2.0 * pi * i / 65536;
        const double y = std::tanh (1.25 * std::sin (th));
        c1 += y * std::sin (th);
        c3 += y * std::sin (3.0 * th);
    }
    EXPECT_NEAR (computeHarmonics (modern, warm, 0.0f)[2], 20.0 * std::log10 (std::abs (c3 / c1)), 1e-3);

    // A fundamental that vanishes (inside Transistor Broken's dead zone) stays finite.
    for (const float level : computeHarmonics (transistor, broken, -40.0f))
        EXPECT_TRUE (std::isfinite (level));
}

// The card against the engine: a -6 dBFS 1 kHz sine through the engine (Live, 8x, 48 kHz, drive
// 0 dB), its harmonics by exact DFT bins. For the memoryless characters the card is within
// 0.3 dB of the engine for every harmonic it draws (above -60 dB), 1 dB for the two hard clips
// (their upper harmonics hang on where the clip starts, which the engine's DC blocker and
// anti-aliasing move a little), and a harmonic it leaves out is below -55 dB in the engine too.
// Tube and Tape are a model on the card (no supply sag, shelves, emphasis or low band): there
// the same family of harmonics shows and the second and third are within 8 dB.
TEST (CurveModel, HarmonicsCardAgreesWithTheEngine)
{
    using namespace ovsat::test;
    constexpr double fs = 48000.0, f0 = 1000.0;
    auto engineHarmonics = [&] (int character, int flavour)
    {
        SaturationEngine e;
        e.setSettings (settingsFor (character, flavour, 8, true));
        e.prepare (fs, 512);
        const int settle = 12000, n = 4800;
        const auto out = render (e, {sine (settle + n, f0, fs, 0.5)}, 512);
        const double fundamental = std::abs (toneAt (out[0], settle, n, f0, fs));
        std::array<double, 10> l{};
        for (int k = 2; k <= 9; ++k)
            l[(size_t) k] = db (std::abs (toneAt (out[0], settle, n, f0 * k, fs)) / fundamental);
        return l;
    };

    struct Row
    {
        int character, flavour;
        double tolerance;
    };
    const Row memoryless[] = {
        {modern, subtle, 0.3},     {modern, warm, 0.3},       {modern, hot, 0.3},
        {modern, broken, 0.3},     {transistor, subtle, 0.3}, {transistor, warm, 1.0},
        {transistor, hot, 1.0},    {polynomial, subtle, 0.3}, {polynomial, warm, 0.3},
        {polynomial, hot, 0.3},    {polynomial, broken, 0.3},
    };
    for (const auto& r : memoryless)
    {
        const auto engine = engineHarmonics (r.character, r.flavour);
        const auto card = computeHarmonics (r.character, r.flavour, 0.0f);
        for (int k = 2; k <= 9; ++k)
            if (card[(size_t) k - 1] > -60.0f)
                EXPECT_NEAR (engine[(size_t) k], card[(size_t) k - 1], r.tolerance)
                    << r.character << " " << r.flavour << " h" << k;
            else
                EXPECT_LT (engine[(size_t) k], -55.0) << r.character << " " << r.flavour << " h" << k;
    }

    for (const int character : {tube, tape})
        for (int flavour = 0; flavour < 4; ++flavour)
        {
            const auto engine = engineHarmonics (character, flavour);
            const auto card = computeHarmonics (character, flavour, 0.0f);
            for (int k = 2; k <= 3; ++k)
                if (character == tube || k == 3)
                {
                    EXPECT_NEAR (engine[(size_t) k], card[(size_t) k - 1], 8.0)
                        << character << " " << flavour << " h" << k;
                }
            for (int k = 2; k <= 8; k += 2)
                if (character == tape)
                {
                    EXPECT_LT (engine[(size_t) k], -100.0) << flavour << " h" << k;
                    EXPECT_LT (card[(size_t) k - 1], -100.0f) << flavour << " h" << k;
                }
        }
}
