#pragma once

// Output gain that keeps each character's loudness near its input's across the drive range.
// Row = flavour + 4 x character; column i belongs to a drive of (i - 12) dB.

#include <array>

namespace ovsat
{

constexpr int gainCompensationRows = 20;
constexpr int gainCompensationColumns = 49;

using GainCompensationTable =
    std::array<std::array<float, gainCompensationColumns>, gainCompensationRows>;

// The measured points, every sixth column (-12, -6, ... 36 dB).
const std::array<std::array<float, 9>, gainCompensationRows>& gainCompensationAnchors() noexcept;

// Every column: a monotone (shape-preserving) cubic through the measured points.
const GainCompensationTable& gainCompensationTable() noexcept;

// dB for a drive, read linearly between columns; 0 for a non-finite drive.
double gainCompensationDb (int row, double driveDb) noexcept;

} // namespace ovsat
