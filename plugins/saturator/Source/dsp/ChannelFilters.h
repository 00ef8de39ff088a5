#pragma once

// The voicing sections and the Hi-Cut of the channel path.

#include "ShaperCurves.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{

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

// One channel (double) or both (Stereo).
template <class V>
struct HiCutState
{
    V s1 = V{} * 0.0, s2 = V{} * 0.0;

    // t3 = x - s2; t1 = a1 s1 + a2 t3; t2 = s2 + a2 s1 + a3 t3; s1 = 2 t1 - s1;
    // s2 = 2 t2 - s2; the low-pass output is t2.
    V process (const HiCutCoeffs& k, V x) noexcept
    {
        const V t3 = x - s2;
        const V t1 = k.a1 * s1 + k.a2 * t3;
        const V t2 = s2 + k.a2 * s1 + k.a3 * t3;
        s1 = 2.0 * t1 - s1;
        s2 = 2.0 * t2 - s2;
        return t2;
    }
};

} // namespace ovsat
