// The drive-dependent gain compensation: the table, its lookup, and what it does to the level.

#include "EngineTestHelpers.h"
#include "GainCompensation.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ovsat;
using namespace ovsat::test;

TEST (GainCompensation, ExactAtTheAnchorsAndLimitedOutside)
{
    const auto& anchors = gainCompensationAnchors();
    const auto& table = gainCompensationTable();
    for (int row = 0; row < gainCompensationRows; ++row)
    {
        for (int a = 0; a < 9; ++a)
        {
            const double anchor = anchors[(size_t) row][(size_t) a];
            EXPECT_EQ (table[(size_t) row][(size_t) (6 * a)], anchors[(size_t) row][(size_t) a]);
            EXPECT_EQ (gainCompensationDb (row, -12.0 + 6 * a), anchor) << row << " " << a;
        }
        // 36 dB reads column 48 (47 to 48 with weight 1); beyond the range, the end columns.
        EXPECT_EQ (gainCompensationDb (row, 36.0), (double) anchors[(size_t) row][8]);
        EXPECT_EQ (gainCompensationDb (row, 80.0), (double) anchors[(size_t) row][8]);
        EXPECT_EQ (gainCompensationDb (row, -40.0), (double) anchors[(size_t) row][0]);
        // Between columns, linear.
        EXPECT_NEAR (gainCompensationDb (row, 3.25),
                     0.75 * table[(size_t) row][15] + 0.25 * table[(size_t) row][16], 1e-6);
        for (double bad : {std::nan (""), (double) INFINITY, (double) -INFINITY})
            EXPECT_EQ (gainCompensationDb (row, bad), 0.0);
    }
}

// The monotone cubic never leaves the range of the two anchors around a column, and it is
// smooth: no column differs from the mean of its neighbours by more than the anchors' own
// second difference allows.
TEST (GainCompensation, FillIsMonotoneBetweenAnchors)
{
    const auto& anchors = gainCompensationAnchors();
    const auto& table = gainCompensationTable();
    for (size_t row = 0; row < (size_t) gainCompensationRows; ++row)
        for (size_t a = 0; a < 8; ++a)
        {
            const float lo = std::min (anchors[row][a], anchors[row][a + 1]);
            const float hi = std::max (anchors[row][a], anchors[row][a + 1]);
            for (size_t j = 1; j < 6; ++j)
            {
                const float v = table[row][6 * a + j];
                EXPECT_GE (v, lo) << row << " " << 6 * a + j;
                EXPECT_LE (v, hi) << row << " " << 6 * a + j;
                // Steps go the anchors' way (or stay flat).
                const float step = v - table[row][6 * a + j - 1];
                EXPECT_GE (step * (anchors[row][a + 1] - anchors[row][a]), 0.0f);
            }
        }
}

// A small tone keeps every memoryless curve on its slope s at 0. Above 0 dB of drive the blend
// b moves that share of the band below 120 Hz (the one-pole low-pass H) out of the driven path
// and back undriven through the low-band curve (slope t): the wet gain at 1 kHz is
// G x |s D (1 - b H) A + t b H A1| x (DC blockers, Hi-Cut), G = 10^(compensation / 20), with
// A and A1 the half-sample averages of the anti-aliased curves (oversampled and base rate).
// Every column and readings between columns, the row of each character and flavour, and the
// compensation lined up with the delayed drive.
TEST (GainCompensation, WetGainOfASmallToneFollowsTheTable)
{
    struct Row
    {
        int character, flavour;
        double slope;
        bool antiAliased;
    };
    const Row rows[] = {{modern, subtle, 2.5, true},     {modern, warm, 2.5, true},
                        {modern, hot, 2.5, false},       {modern, broken, 2.5, false},
                        {transistor, subtle, 1, true},   {transistor, warm, 1, true},
                        {transistor, hot, 1, true},      {polynomial, subtle, 1.5, true},
                        {polynomial, warm, 1.5, true},   {polynomial, hot, 1.5, false},
                        {polynomial, broken, 1.5, false}};
    const double fs = 48000.0, f = 1000.0, w = 2.0 * pi * f / fs;
    const double g = std::tan (pi * 120.0 / fs);
    const auto z1 = std::polar (1.0, -w);
    const auto lowpass = g * (1.0 + z1) / ((1.0 + g) + (g - 1.0) * z1);
    const auto lowBandAverage = (1.0 + z1) / 2.0;
    const int n = 1200, settle = 2400;
    for (const auto& r : rows)
        for (double drive = -12.0; drive <= 36.0; drive += &r == rows ? 1.0 : 3.5)
        {
            SaturationEngine e;
            auto s = settingsFor (r.character, r.flavour);
            s.driveDb = (float) drive;
            e.setSettings (s);
            e.prepare (fs, 512);
            const double amplitude = 1e-4 * std::pow (10.0, -std::max (drive, 0.0) / 20.0);
            const auto in = sine (settle + n, f, fs, amplitude);
            const auto out = render (e, {in}, 512);
            const double gain = std::abs (toneAt (out[0], settle, n, f, fs)) / amplitude;

            const int F = effectiveFactor (2, r.character, r.flavour);
            const auto average = r.antiAliased ? (1.0 + std::polar (1.0, -w / F)) / 2.0 : 1.0;
            const double b = SaturationEngine::lowBandBlend (drive);
            const double t = lowBandShape (r.character).t;
            const double D = std::pow (10.0, drive / 20.0);
            const double G =
                std::pow (10.0, gainCompensationDb (r.flavour + 4 * r.character, drive) / 20.0);
            const double expected = G * std::abs (minimumPhaseParts (f, fs) *
                                                  (r.slope * D * (1.0 - b * lowpass) * average +
                                                   t * b * lowpass * lowBandAverage));
            EXPECT_NEAR (db (gain), db (expected), 0.01)
                << r.character << " " << r.flavour << " " << drive;
        }
}

// The loudness check: a -18 dBFS 1 kHz tone, output RMS against input RMS, across the
// drive range, for every character and flavour; the worst figure per character is printed. The
// given anchors keep the tone within 3 dB at low drive (up to -8 dB) and never let it drop by
// more than 3 dB; above about 0 dB of drive they let it rise (up to about +7 dB at saturation,
// the same at the anchor drives, so not the fill). Transistor Broken gates a tone that stays
// inside its dead zone, so it is left out below 0 dB of drive.
TEST (GainCompensation, LoudnessOfAMinus18dBFSTone)
{
    const char* names[] = {"Modern", "Tube", "Transistor", "Polynomial", "Tape"};
    const double fs = 48000.0, amplitude = std::pow (10.0, -18.0 / 20.0);
    const int n = 2400, settle = 2400;
    const auto in = sine (settle + n, 1000.0, fs, amplitude);
    const double inRms = rms (in, settle, n);
    for (int character = 0; character < 5; ++character)
    {
        double worst = 0.0, worstDrive = 0.0;
        int worstFlavour = 0;
        for (int flavour = 0; flavour < 4; ++flavour)
            for (double drive = -12.0; drive <= 36.0; drive += 4.0)
            {
                if (character == transistor && flavour == broken && drive < 0.0)
                    continue;
                SaturationEngine e;
                auto s = settingsFor (character, flavour);
                s.driveDb = (float) drive;
                e.setSettings (s);
                e.prepare (fs, 512);
                const auto out = render (e, {in}, 512);
                const double level = db (rms (out[0], settle, n) / inRms);
                if (std::abs (level) > std::abs (worst))
                    worst = level, worstDrive = drive, worstFlavour = flavour;
                EXPECT_GT (level, -3.0) << names[character] << " " << flavour << " " << drive;
                if (drive <= -8.0)
                {
                    EXPECT_LT (level, 3.0) << names[character] << " " << flavour << " " << drive;
                }
            }
        std::printf (
            "loudness of a -18 dBFS tone, %-10s worst %+.2f dB (flavour %d, drive %+.0f dB)\n",
            names[character], worst, worstFlavour, worstDrive);
    }
}
