#pragma once

// The detector's optional high-pass: a second-order Butterworth (Q = 1/sqrt 2) that only the
// detector hears, so low rumble or bleed does not trigger the shaper.

#include <algorithm>
#include <cmath>

namespace ovt
{

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** High-pass at 2^log2Hz Hz, at most 0.499 of the rate. */
inline BiquadCoefficients designDetectorHighPass (double log2Hz, double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double f = std::min (std::exp2 (log2Hz), 0.499 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0 + cosW) / 2.0 / a0;
    c.b1 = -(1.0 + cosW) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

/** Below this, input and output count as silence; two such samples in a row clear the state. */
constexpr double highPassSilence = 1.0e-20;

/** One channel in transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2;
    s2 = b2 x - a2 y. */
struct DetectorHighPassFilter
{
    double s1 = 0.0, s2 = 0.0;
    int silentCount = 0;

    void reset() noexcept
    {
        s1 = s2 = 0.0;
        silentCount = 0;
    }

    double process (double in, const BiquadCoefficients& c) noexcept
    {
        double out = c.b0 * in + s1;
        if (!std::isfinite (out))
        {
            s1 = s2 = 0.0;
            out = 0.0;
        }
        else
        {
            s1 = c.b1 * in - c.a1 * out + s2;
            s2 = c.b2 * in - c.a2 * out;
        }
        if (std::abs (in) < highPassSilence && std::abs (out) < highPassSilence)
        {
            if (++silentCount >= 2)
                s1 = s2 = 0.0;
        }
        else
        {
            silentCount = 0;
        }
        return out;
    }
};

} // namespace ovt
