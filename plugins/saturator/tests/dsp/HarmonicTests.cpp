// Harmonics 2..9 of a -6 dBFS 1 kHz sine through every character and flavour (Live, 8x, drive
// 0 dB, 48 kHz, exact DFT bins). The memoryless curves are checked against the curve itself:
// the harmonics of f(A sin) with the linear stages after the curve (the output DC blocker and
// the Hi-Cut) and the anti-aliasing average (cos(w / 2F)) applied; to 0.05 dB, and to 0.25 dB
// for the two hard clips (Transistor Warm and Hot), whose slowly falling harmonics fold back
// from above 192 kHz and which the anti-aliasing averages as a curve, not as a filter after
// it. All twenty are checked
// against a committed table; to regenerate it after a deliberate change of sound, run
//   OVSAT_WRITE_HARMONICS=<source>/tests/data/harmonics.txt ovsat_dsp_tests
//   --gtest_filter='Harmonics.*'

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace ovsat;
using namespace ovsat::test;

namespace
{
// At 48 kHz one period is 48 samples, and the ninth harmonic, 9 kHz, is still well below half the
// sample rate.
constexpr double harmonicFs = 48000.0, harmonicF0 = 1000.0, harmonicAmplitude = 0.5;
constexpr int harmonics = 9;
constexpr double floorDb = -140.0;

using Levels = std::array<double, harmonics + 1>; // [h] in dB against the fundamental

// Measures by rendering a sine through a fresh engine and reading one bin per harmonic, each
// divided by the bin at 1 kHz. Entry 1 is therefore 0 dB, and entry 0 stays 0 and unused.
Levels engineHarmonics (int character, int flavour)
{
    SaturationEngine e;
    e.setSettings (settingsFor (character, flavour, 8, true));
    e.prepare (harmonicFs, 512);
    // The first 12000 samples (0.25 s) let the filters settle. The 4800 measured hold exactly 100
    // periods of the fundamental and 100 h of harmonic h, so no harmonic leaks into another's bin;
    // keep n a multiple of 48.
    const int settle = 12000, n = 4800;
    const auto out = render (e, {sine (settle + n, harmonicF0, harmonicFs, harmonicAmplitude)}, 512);
    Levels l{};
    const double fundamental = std::abs (toneAt (out[0], settle, n, harmonicF0, harmonicFs));
    for (int h = 1; h <= harmonics; ++h)
        l[(size_t) h] = std::max (
            floorDb, db (std::abs (toneAt (out[0], settle, n, harmonicF0 * h, harmonicFs)) / fundamental));
    return l;
}

// Predicts the same levels without the engine: one period of the sine goes through the bare curve,
// a DFT takes its harmonics, and each is scaled by the gain of the linear stages that follow.
Levels curveHarmonics (const std::function<double (double)>& curve, bool antiAliased)
{
    const double w = 2.0 * pi * harmonicF0 / harmonicFs;
    const double p = 1.0 - 220.5 / harmonicFs;
    const auto z1 = std::polar (1.0, -w);
    // The input DC blocker has to be counted before the curve, because a nonlinear curve's
    // harmonics depend on the level reaching it. Its gain at 1 kHz is about 1.0017, so the curve
    // sees roughly 0.5008.
    const double shaperAmplitude = harmonicAmplitude * std::abs ((1.0 - z1) / (1.0 - p * z1));
    // With 8192 points only orders from 8183 up fold onto the first nine. The sums stay unscaled
    // since only ratios to c[1] are used.
    const int points = 8192;
    std::array<std::complex<double>, harmonics + 1> c{};
    for (int i = 0; i < points; ++i)
    {
        const double theta = 2.0 * pi * i / points;
        const double y = curve (shaperAmplitude * std::sin (theta));
        for (int h = 1; h <= harmonics; ++h)
            c[(size_t) h] += y * std::polar (1.0, -h * theta);
    }
    auto after = [&] (int h)
    {
        const double wh = h * w;
        const auto zh = std::polar (1.0, -wh);
        const double dcOut = std::abs ((1.0 - zh) / (1.0 - p * zh));
        // The tangents follow the bilinear transform's frequency warping: at 20 kHz the ratio is 1
        // and the gain 1/sqrt(2), about -3 dB.
        const double ratio = std::tan (wh / 2.0) / std::tan (pi * 20000.0 / harmonicFs);
        const double hiCut = 1.0 / std::sqrt (1.0 + std::pow (ratio, 4));
        // Averaging two neighbouring samples at 8x gives this cosine; at h = 9 it costs only about
        // 0.02 dB.
        const double average = antiAliased ? std::cos (wh / (2.0 * 8)) : 1.0;
        return dcOut * hiCut * average;
    };
    Levels l{};
    for (int h = 1; h <= harmonics; ++h)
        l[(size_t) h] = std::max (
            floorDb, db (std::abs (c[(size_t) h]) * after (h) / (std::abs (c[1]) * after (1))));
    return l;
}

std::string goldenPath()
{
    return std::string (OV_TEST_SOURCE_DIR) + "/tests/data/harmonics.txt";
}
} // namespace

TEST (Harmonics, MemorylessCurvesMatchTheirModel)
{
    struct Row
    {
        int character, flavour;
        std::function<double (double)> f;
        bool antiAliased;
        // Rows that leave this out get 0.05 dB; only the two hard clips set their own.
        double tolerance = 0.05;
    };
    using namespace curves;
    const Row rows[] = {
        {modern, subtle, ModernSubtle::f, true},
        {modern, warm, ModernWarm::f, true},
        {modern, hot, ModernHot::f, false},
        {modern, broken, ModernBroken::f, false},
        {transistor, subtle, TransistorSubtle::f, true},
        {transistor, warm, TransistorWarm::f, true, 0.25},
        {transistor, hot, TransistorHot::f, true, 0.25},
        {polynomial, subtle, PolynomialSubtle::f, true},
        {polynomial, warm, PolynomialWarm::f, true},
        {polynomial, hot, PolynomialHot::f, false},
        {polynomial, broken, PolynomialBroken::f, false},
    };
    for (const auto& r : rows)
    {
        const auto measured = engineHarmonics (r.character, r.flavour);
        const auto model = curveHarmonics (r.f, r.antiAliased);
        for (int h = 2; h <= harmonics; ++h)
        {
            // Near silence a tiny residue makes a large dB error, so below -80 dB only an upper
            // limit is checked. It sits 5 dB higher to leave room for a model value just under the
            // threshold.
            if (model[(size_t) h] > -80.0)
                EXPECT_NEAR (measured[(size_t) h], model[(size_t) h], r.tolerance)
                    << r.character << " " << r.flavour << " h" << h;
            else
                EXPECT_LT (measured[(size_t) h], -75.0)
                    << r.character << " " << r.flavour << " h" << h;
        }
    }
}

TEST (Harmonics, EveryCharacterMatchesTheCommittedTable)
{
    std::ostringstream table;
    table
        << "# Harmonics 2..9 of a -6 dBFS 1 kHz sine, dB against the fundamental (Live, 8x, drive\n"
           "# 0 dB, 48 kHz; "
        << floorDb << " = at or below). Columns: character flavour h2 .. h9.\n";
    // Filled with character outermost and flavour innermost, the order the committed lines must
    // have too.
    std::vector<std::pair<std::string, Levels>> rows;
    for (int character = 0; character < 5; ++character)
        for (int flavour = 0; flavour < 4; ++flavour)
        {
            const auto l = engineHarmonics (character, flavour);
            table << character << " " << flavour;
            char buf[32];
            for (int h = 2; h <= harmonics; ++h)
            {
                // Three decimals round by at most 0.0005 dB, far inside the 0.01 dB tolerance used
                // below.
                std::snprintf (buf, sizeof buf, " %.3f", l[(size_t) h]);
                table << buf;
            }
            table << "\n";
            rows.push_back ({std::to_string (character) + " " + std::to_string (flavour), l});
        }

    // Comes before the committed file is opened, so a table can be written when none exists yet.
    // The skip also leaves the test, so nothing is compared in that run.
    if (const char* out = std::getenv ("OVSAT_WRITE_HARMONICS"))
    {
        std::ofstream (out) << table.str();
        GTEST_SKIP() << "wrote " << out;
    }

    std::ifstream in (goldenPath());
    ASSERT_TRUE (in.good()) << goldenPath();
    std::string line;
    size_t row = 0;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        // Stops at a surplus line before it could index past the measured rows.
        ASSERT_LT (row, rows.size());
        std::istringstream fields (line);
        int character = -1, flavour = -1;
        fields >> character >> flavour;
        EXPECT_EQ (std::to_string (character) + " " + std::to_string (flavour), rows[row].first);
        for (int h = 2; h <= harmonics; ++h)
        {
            // If a line is too short the value stays 0 dB, which a harmonic weaker than the
            // fundamental fails to match.
            double golden = 0.0;
            fields >> golden;
            const double measured = rows[row].second[(size_t) h];
            // Entries at or near the -140 dB floor need only stay below -110 dB, not repeat
            // exactly.
            if (golden > -120.0)
                EXPECT_NEAR (measured, golden, 0.01) << rows[row].first << " h" << h;
            else
                EXPECT_LT (measured, -110.0) << rows[row].first << " h" << h;
        }
        ++row;
    }
    // Catches a table that ends early, which the loop alone would accept.
    EXPECT_EQ (row, rows.size());
}
