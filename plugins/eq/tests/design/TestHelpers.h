#pragma once

#include "design/BandDesign.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace oveq::test
{

using std::numbers::pi;

// Reference filter run, transposed direct form II, written here independently of the engine.
inline std::vector<double> impulseResponse (const BiquadCascade& c, int length)
{
    std::vector<double> out ((size_t) length);
    double s1[8] = {}, s2[8] = {};
    for (int n = 0; n < length; ++n)
    {
        double x = n == 0 ? 1.0 : 0.0;
        for (int k = 0; k < c.count; ++k)
        {
            const auto& b = c.sections[k];
            const double y = b.b0 * x + s1[k];
            s1[k] = b.b1 * x - b.a1 * y + s2[k];
            s2[k] = b.b2 * x - b.a2 * y;
            x = y;
        }
        out[(size_t) n] = x;
    }
    return out;
}

// |sum x[n] e^{-j w n}| for w = 2 pi f / fs
inline double dtftMagnitude (const std::vector<double>& x, double freqHz, double sampleRate)
{
    const double w = 2.0 * pi * freqHz / sampleRate;
    // rotate a phasor instead of calling cos/sin per sample; re-normalise now and then
    double cr = 1.0, ci = 0.0, re = 0.0, im = 0.0;
    const double stepR = std::cos (w), stepI = -std::sin (w);
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * cr;
        im += x[n] * ci;
        const double nr = cr * stepR - ci * stepI;
        ci = cr * stepI + ci * stepR;
        cr = nr;
        if ((n & 1023) == 1023)
        {
            const double m = std::hypot (cr, ci);
            cr /= m;
            ci /= m;
        }
    }
    return std::hypot (re, im);
}

inline double toDb (double m)
{
    return 20.0 * std::log10 (std::max (m, 1e-30));
}

inline std::vector<double> logFrequencies (double lo, double hi, int n)
{
    std::vector<double> f;
    for (int i = 0; i < n; ++i)
        f.push_back (lo * std::pow (hi / lo, (double) i / (n - 1)));
    return f;
}

} // namespace oveq::test
