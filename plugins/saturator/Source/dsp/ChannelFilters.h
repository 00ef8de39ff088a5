#pragma once

// The small base-rate filters of the channel path.

#include "ShaperCurves.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{

// One-pole high-pass y = x - x1 + p y1.
struct DcBlocker
{
    double x1 = 0.0, y1 = 0.0;

    double process (double x, double pole) noexcept
    {
        const double y = x - x1 + pole * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// Topology-preserving one-pole low-pass: v = (x - s) G; L = v + s; s = L + v.
struct OnePoleLowpass
{
    double s = 0.0;

    double process (double x, double G) noexcept
    {
        const double v = (x - s) * G;
        const double low = v + s;
        s = low + v;
        return low;
    }
};

// Transposed direct form II biquad.
struct Biquad
{
    BiquadCoeffs c;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void clearState() noexcept { s1 = s2 = 0.0; }
};

// RBJ cookbook sections, normalised by a0 (the shelf is designShelf).
BiquadCoeffs designPeak (double rate, double freq, double gainDb) noexcept;
BiquadCoeffs designLowpass (double rate, double freq, double alphaDivisor) noexcept;

// 12 dB/octave Butterworth low-pass as a state-variable filter; the coefficients are shared by
// both channels and redesigned only when the cut-off moves.
struct HiCutCoeffs
{
    double cutoff = -1.0;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;

    static double limit (double freq, double rate) noexcept
    {
        return std::clamp (freq, 20.0, 0.49 * rate);
    }

    void design (double freq, double rate) noexcept
    {
        const double c = limit (freq, rate);
        if (c == cutoff)
            return;
        cutoff = c;
        const double g = std::tan (3.14159265358979323846 * c / rate);
        a1 = 1.0 / (1.0 + g * (g + 1.4142135623730951));
        a2 = g * a1;
        a3 = g * a2;
    }
};

struct HiCutState
{
    double s1 = 0.0, s2 = 0.0;

    double process (const HiCutCoeffs& k, double x) noexcept
    {
        const double t3 = x - s2;
        const double t1 = k.a1 * s1 + k.a2 * t3;
        const double t2 = s2 + k.a2 * s1 + k.a3 * t3;
        s1 = 2.0 * t1 - s1;
        s2 = 2.0 * t2 - s2;
        return t2;
    }
};

} // namespace ovsat
