#pragma once

// The curve model the display draws and the harmonics card analyses: the engine's own shaper
// functions without their envelopes, and Tape as a backlash with smoothing.

#include <array>

namespace ovsat
{

/** The static curve of a character and flavour at the driven input x. The flavour is clamped to
    0..3 and a character outside 1..4 uses Modern's curves. Tape (4) gives its memoryless curve
    m tanh(2.2 x / m) / tanh 2.2. */
double staticCurve (int character, int flavour, double x);

/** Tape as the graphs model it: the input over the flavour's level follows a play of +-w (the
    backlash), and a one-pole smoothing follows the tanh of both. Starts at rest. */
struct TapeCurveModel
{
    double backlash = 0.0; // c
    double smooth = 0.0;   // d

    double process (int flavour, double x) noexcept;
};

/** The curve the graphs run: Tape through its model, every other character static. */
double modelCurve (int character, int flavour, double x, TapeCurveModel& tape);

/** Harmonics 1..9 of a sine of peak 0.5 (about -6 dBFS) driven by driveDb through the model,
    in dB against harmonic 1. */
std::array<float, 9> computeHarmonics (int character, int flavour, float driveDb);

} // namespace ovsat
