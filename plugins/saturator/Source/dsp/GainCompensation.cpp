/*
 * Turns a drive setting into an output gain in dB through a table worked out at compile time. Nine
 * points per row, 6 dB apart, are widened by fillRow into 49 columns 1 dB apart, and fillTable
 * does this for every row. At run time gainCompensationDb only clamps, indexes and interpolates
 * between two neighbouring columns. All the data is constant, so the lookups need no set-up and no
 * order of calls.
 */
#include "GainCompensation.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
using Anchors = std::array<std::array<float, 9>, gainCompensationRows>;

// Four consecutive rows belong to one character, so row 5 is character 1 with flavour 1, and its
// third entry, 2.38 dB, applies at 0 dB drive.
constexpr Anchors anchors{{
    {5.29f, -0.63f, -6.33f, -11.30f, -14.60f, -17.19f, -19.36f, -20.65f, -21.31f},
    {5.35f, -0.35f, -5.44f, -9.66f, -12.14f, -13.54f, -14.70f, -15.32f, -15.63f},
    {5.17f, -0.70f, -5.77f, -9.66f, -11.71f, -12.58f, -13.32f, -13.70f, -13.93f},
    {5.26f, -0.46f, -5.50f, -9.35f, -11.42f, -11.79f, -12.33f, -11.15f, -10.77f},
    {11.70f, 6.25f, 1.20f, -3.29f, -6.14f, -8.33f, -10.29f, -11.26f, -11.69f},
    {11.96f, 6.88f, 2.38f, -1.78f, -4.67f, -7.41f, -10.51f, -12.00f, -12.74f},
    {11.49f, 6.50f, 2.73f, -0.46f, -2.96f, -4.51f, -6.57f, -8.02f, -8.73f},
    {12.18f, 7.57f, 4.24f, 1.34f, -1.05f, -2.61f, -4.57f, -6.31f, -7.26f},
    {13.23f, 7.37f, 1.89f, -2.81f, -5.74f, -7.81f, -9.53f, -10.48f, -10.96f},
    {13.00f, 7.00f, 1.41f, -3.04f, -5.32f, -6.43f, -7.28f, -7.69f, -7.90f},
    {13.44f, 7.48f, 2.29f, -1.79f, -3.94f, -4.85f, -5.56f, -5.89f, -6.05f},
    {14.33f, 7.62f, 1.61f, -2.02f, -3.71f, -4.24f, -4.70f, -5.02f, -5.33f},
    {9.73f, 3.75f, -2.20f, -7.63f, -11.72f, -15.37f, -18.42f, -20.23f, -21.14f},
    {9.72f, 3.77f, -2.00f, -7.03f, -10.30f, -12.55f, -14.26f, -15.14f, -15.56f},
    {9.68f, 3.82f, -1.62f, -6.22f, -8.91f, -10.44f, -11.64f, -12.25f, -12.56f},
    {9.66f, 3.81f, -1.54f, -5.88f, -8.26f, -9.05f, -9.46f, -9.00f, -8.05f},
    {11.75f, 5.77f, -0.20f, -6.64f, -12.46f, -16.46f, -18.97f, -20.26f, -20.87f},
    {11.81f, 5.75f, -1.04f, -7.34f, -10.94f, -12.77f, -13.93f, -14.62f, -14.98f},
    {12.07f, 6.17f, -0.67f, -6.63f, -9.85f, -11.39f, -12.26f, -12.45f, -12.52f},
    {12.29f, 6.44f, 0.23f, -5.67f, -8.56f, -9.90f, -10.13f, -10.24f, -10.28f},
}};

constexpr double absolute (double v)
{
    return v < 0.0 ? -v : v;
}

constexpr bool sameSign (double a, double b)
{
    // Zero agrees with neither sign. A flat secant therefore gives slope 0 below and never reaches
    // the division by it.
    return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0);
}

// Fritsch-Carlson slopes on equally spaced points: the harmonic mean of the neighbouring
// secants where they agree in sign, 0 at a local extremum; shape-preserving three-point ends.
constexpr std::array<float, gainCompensationColumns> fillRow (const std::array<float, 9>& y)
{
    constexpr int points = 9;
    constexpr double h = 6.0;
    double secant[points - 1] = {};
    for (int i = 0; i < points - 1; ++i)
        secant[i] = ((double) y[(size_t) i + 1] - (double) y[(size_t) i]) / h;

    double slope[points] = {};
    // In the first row the first two secants are -0.987 and -0.95 dB per dB, so the slope at the
    // second point is their harmonic mean, about -0.968.
    for (int i = 1; i < points - 1; ++i)
        slope[i] = sameSign (secant[i - 1], secant[i])
                       ? 2.0 / (1.0 / secant[i - 1] + 1.0 / secant[i])
                       : 0.0;

    auto endSlope = [] (double s0, double s1)
    {
        // One-sided estimate from the two nearest secants; the tests below stop it from pointing
        // against the end segment or growing beyond three times its secant.
        double d = (3.0 * s0 - s1) / 2.0;
        if (!sameSign (d, s0))
            d = 0.0;
        else if (!sameSign (s0, s1) && absolute (d) > absolute (3.0 * s0))
            d = 3.0 * s0;
        return d;
    };
    slope[0] = endSlope (secant[0], secant[1]);
    slope[points - 1] = endSlope (secant[points - 2], secant[points - 3]);

    std::array<float, gainCompensationColumns> row{};
    for (int i = 0; i < points - 1; ++i)
        for (int j = 0; j < 6; ++j)
        {
            // At j = 0 only h00 is non-zero, so every sixth column reproduces its measured point
            // exactly.
            const double t = j / 6.0;
            const double t2 = t * t, t3 = t2 * t;
            const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0, h10 = t3 - 2.0 * t2 + t;
            const double h01 = -2.0 * t3 + 3.0 * t2, h11 = t3 - t2;
            row[(size_t) (6 * i + j)] = (float) (h00 * y[(size_t) i] + h10 * h * slope[i] +
                                                 h01 * y[(size_t) i + 1] + h11 * h * slope[i + 1]);
        }
    // The loops stop at column 6 * 7 + 5 = 47, so the last point is copied in here.
    row[gainCompensationColumns - 1] = y[points - 1];
    return row;
}

constexpr GainCompensationTable fillTable()
{
    GainCompensationTable t{};
    for (size_t r = 0; r < gainCompensationRows; ++r)
        t[r] = fillRow (anchors[r]);
    return t;
}

constexpr GainCompensationTable table = fillTable();
} // namespace

const Anchors& gainCompensationAnchors() noexcept
{
    return anchors;
}

const GainCompensationTable& gainCompensationTable() noexcept
{
    return table;
}

double gainCompensationDb (int row, double driveDb) noexcept
{
    // This has to come first: a NaN would pass through std::clamp, and converting it to int is
    // undefined.
    if (!std::isfinite (driveDb))
        return 0.0;
    const auto& r = table[(size_t) std::clamp (row, 0, gainCompensationRows - 1)];
    const double x = std::clamp (driveDb, -12.0, 36.0) + 12.0;
    // At 36 dB x is 48, and the limit of 47 keeps i + 1 inside the row while the fraction becomes
    // 1. A drive of 3.5 dB gives x = 15.5 and lands halfway between columns 15 and 16.
    const int i = std::min ((int) x, gainCompensationColumns - 2);
    return (double) r[(size_t) i] + ((double) r[(size_t) i + 1] - (double) r[(size_t) i]) * (x - i);
}

} // namespace ovsat
