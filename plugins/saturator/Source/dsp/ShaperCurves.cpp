/*
 * Holds the constant tables of the voicings and derives a clipping ceiling and shelf filter
 * coefficients. The lookups return references to static rows, valid for the whole run, and clamp
 * an index outside the table to its first or last row.
 */
#include "ShaperCurves.h"

namespace ovsat
{
namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr TubeRow tubeRows[4] = {
    {0.2, 0.15, 0.25, 1.0, 14000.0, 0.0},
    {0.25, 0.3, 0.5, 1.5, 12000.0, 0.0},
    {0.3, 0.5, 0.9, 2.0, 10000.0, 9.0},
    {0.55, 0.4, 2.0, 2.0, 7000.0, 9.0},
};

constexpr TapeRow tapeRows[4] = {
    {0.0006, 0.0002, 3.0, 1.5, 80.0, 16000.0, false, 2.0, 0.36, 0.35},
    {0.002, 0.0006, 6.0, 2.0, 70.0, 10000.0, false, 1.0, 0.36, 0.35},
    {0.004, 0.001, 8.0, 2.5, 65.0, 7500.0, false, 0.8, 0.5, 0.35},
    {0.008, 0.003, 10.0, 3.0, 60.0, 5500.0, true, 0.7, 0.8, 0.2},
};

// Tape's pair is 2.2 / tanh 2.2 and 1 / tanh 2.2.
constexpr LowBandShape lowBandShapes[5] = {
    {2.5, 1.0}, {tubeSlope, 1.0}, {1.0, 0.4}, {1.5, 1.0}, {2.2546917649618403, 1.0248598931644728},
};
} // namespace

const TubeRow& tubeRow (int flavour) noexcept
{
    return tubeRows[std::clamp (flavour, 0, 3)];
}

const TapeRow& tapeRow (int flavour) noexcept
{
    return tapeRows[std::clamp (flavour, 0, 3)];
}

const LowBandShape& lowBandShape (int character) noexcept
{
    return lowBandShapes[std::clamp (character, 0, 4)];
}

// A tanh biased this way has 1 - tanh(2.5 bias) left above its rest point. Scaled to the rest
// slope and raised by asymmetryDb, that becomes the negative ceiling: bias 0.3 with 9 dB gives
// 0.846 * 2.818 * 0.365, about 0.87. Rows without asymmetry return 0.
double tubeNegativeCeiling (const TubeRow& row) noexcept
{
    if (row.asymmetryDb <= 0.0)
        return 0.0;
    return tubeRestScale (row.bias) * std::pow (10.0, row.asymmetryDb / 20.0) *
           (1.0 - std::tanh (2.5 * row.bias));
}

BiquadCoeffs designShelf (double rate, double freq, double gainDb, bool high) noexcept
{
    // Dividing by 40 makes A the square root of the shelf's linear gain: 12 dB gives A near 2 and
    // a gain near 4. At 0 dB A is 1, numerator and denominator match, and the signal passes
    // unchanged.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * freq / rate;
    const double cw = std::cos (w);
    const double beta = 2.0 * std::sqrt (A) * std::sin (w) / 2.0 * std::sqrt (2.0);
    const double ap = A + 1.0, am = A - 1.0;

    double b0, b1, b2, a0, a1, a2;
    if (high)
    {
        b0 = A * (ap + am * cw + beta);
        b1 = -2.0 * A * (am + ap * cw);
        b2 = A * (ap + am * cw - beta);
        a0 = ap - am * cw + beta;
        a1 = 2.0 * (am - ap * cw);
        a2 = ap - am * cw - beta;
    }
    else
    {
        b0 = A * (ap - am * cw + beta);
        b1 = 2.0 * A * (am - ap * cw);
        b2 = A * (ap - am * cw - beta);
        a0 = ap + am * cw + beta;
        a1 = -2.0 * (am + ap * cw);
        a2 = ap + am * cw - beta;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace ovsat
