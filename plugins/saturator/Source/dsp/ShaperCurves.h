#pragma once

// The static waveshaper curves, their integrals for first-order anti-derivative anti-aliasing,
// and the per-flavour tables of the stateful characters. The editor draws the same functions.

#include "StereoMath.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{

// Small-signal slope of the Tube curve at rest.
constexpr double tubeSlope = 1.2612922518665521;
constexpr double ln2 = 0.69314718055994530942;

struct TubeRow
{
    double bias, biasDepth, sag, shelfDb, lowpassHz, asymmetryDb;
};

struct TapeRow
{
    double wowDepth, flutterDepth, emphasisDb, peakDb, peakHz, lowpassHz;
    bool dropouts;
    double level, backlashWidth, smoothing;
};

// y = o tanh(t x / o) on the undriven low band.
struct LowBandShape
{
    double t, o;
};

const TubeRow& tubeRow (int flavour) noexcept;
const TapeRow& tapeRow (int flavour) noexcept;
const LowBandShape& lowBandShape (int character) noexcept;

struct BiquadCoeffs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// RBJ shelf with slope 1, normalised by a0.
BiquadCoeffs designShelf (double rate, double freq, double gainDb, bool high) noexcept;

//==============================================================================
inline double clamp1 (double u) noexcept
{
    return std::clamp (u, -1.0, 1.0);
}

// P(u) = 1.5u - 0.5u^3
inline double cubicP (double u) noexcept
{
    return 1.5 * u - 0.5 * u * u * u;
}

// ln cosh(u), in the form |u| + ln(1 + e^(-2|u|)) - ln 2 that never overflows.
inline double logCosh (double u) noexcept
{
    return fastLogCosh (u);
}

inline double cubicClip2 (double x) noexcept
{
    return 2.0 * cubicP (clamp1 (x / 2.0));
}

// Ceiling 0.7, slope 1.5 at 0.
inline double quinticClip (double x) noexcept
{
    const double u = clamp1 (x * 0.8 / 0.7);
    const double u2 = u * u;
    return (1.875 - 1.25 * u2 + 0.375 * u2 * u2) * 0.7 * u;
}

// Triangle wave of period 4 and amplitude 1, T(z) = asin(sin(z pi/2)) / (pi/2).
inline double triangleWave (double z) noexcept
{
    const double w = z + 1.0 - 4.0 * std::floor ((z + 1.0) * 0.25); // 0 .. 4
    return w < 2.0 ? w - 1.0 : 3.0 - w;
}

inline double foldCubic (double x) noexcept
{
    return 0.6 * cubicP (clamp1 (triangleWave (x / 0.6)));
}

inline double asymmetricTanhClip (double x, double pos, double neg) noexcept
{
    if (x >= 0.0)
    {
        const double q = std::max (pos, 1e-6);
        return q * std::tanh (tubeSlope * x / q);
    }
    return neg * std::tanh (tubeSlope * x / neg);
}

// Slope factor that gives the biased Tube curve the slope tubeSlope at rest.
inline double tubeRestScale (double bias) noexcept
{
    const double c = std::cosh (2.5 * bias);
    return tubeSlope / (2.5 / (c * c));
}

double tubeNegativeCeiling (const TubeRow& row) noexcept;

// Integral of P(clamp1(u)).
inline double cubicClipIntegral (double u) noexcept
{
    if (std::abs (u) < 1.0)
    {
        const double u2 = u * u;
        return 0.75 * u2 - 0.125 * u2 * u2;
    }
    return std::abs (u) - 0.375;
}

// Integral of o tanh(t x / o).
inline double logCoshIntegral (double x, double t, double o) noexcept
{
    return (o * o / t) * logCosh (t * x / o);
}

//==============================================================================
// The stateless curves, each with its integral where it is anti-aliased.
namespace curves
{
// (The integrals built on ln cosh also take both lanes at once.)
struct ModernSubtle
{
    static double f (double x) noexcept { return 2.0 * std::tanh (1.25 * x); }
    template <class V>
    static V F (V x) noexcept
    {
        return 1.6 * fastLogCosh (1.25 * x);
    }
};
struct ModernWarm
{
    static double f (double x) noexcept { return std::tanh (2.5 * x); }
    template <class V>
    static V F (V x) noexcept
    {
        return fastLogCosh (2.5 * x) / 2.5;
    }
};
struct ModernHot
{
    static double f (double x) noexcept
    {
        const double u = 3.125 * x;
        const double a = std::abs (u);
        const double a2 = a * a;
        return 0.8 * u / std::pow (1.0 + a2 * a2 * a, 0.2);
    }
};
struct ModernBroken
{
    static double f (double x) noexcept { return 0.8 * std::sin (3.125 * x); }
};
struct TransistorSubtle
{
    static double f (double x) noexcept { return 0.6 * std::tanh (x / 0.6); }
    template <class V>
    static V F (V x) noexcept
    {
        return 0.36 * fastLogCosh (x / 0.6);
    }
};
struct TransistorWarm
{
    static double f (double x) noexcept { return std::clamp (x, -0.4, 0.4); }
    static double F (double x) noexcept
    {
        if (x <= -0.4)
            return -0.4 * x - 0.08;
        if (x >= 0.4)
            return 0.4 * x - 0.08;
        return x * x / 2.0;
    }
};
struct TransistorHot
{
    static double f (double x) noexcept { return std::clamp (x, -0.4, 0.25); }
    static double F (double x) noexcept
    {
        if (x <= -0.4)
            return -0.4 * x - 0.08;
        if (x >= 0.25)
            return 0.25 * x - 0.03125;
        return x * x / 2.0;
    }
};
// A dead zone of +-0.04, then 1.6 times the rest, clipped to -0.35..0.22 (before its gate).
struct TransistorBroken
{
    static double f (double x) noexcept
    {
        const double d = x > 0.0 ? std::max (x - 0.04, 0.0) : std::min (x + 0.04, 0.0);
        return d > 0.0 ? std::min (1.6 * d, 0.22) : std::max (1.6 * d, -0.35);
    }
};
struct PolynomialSubtle
{
    static double f (double x) noexcept { return cubicClip2 (x); }
    static double F (double x) noexcept { return 4.0 * cubicClipIntegral (x / 2.0); }
};
struct PolynomialWarm
{
    static double f (double x) noexcept { return cubicP (clamp1 (x)); }
    static double F (double x) noexcept { return cubicClipIntegral (x); }
};
struct PolynomialHot
{
    static double f (double x) noexcept { return quinticClip (x); }
};
struct PolynomialBroken
{
    static double f (double x) noexcept { return foldCubic (x); }
};
} // namespace curves

// Previous input of a first-order anti-derivative anti-aliased curve (with its integral).
struct AdaaState
{
    double x1 = 0.0, integral1 = 0.0;
    bool hasPrevious = false;
};

// The rest of a step once F(x) and the divided difference are known (the two-lane loop
// computes those for both lanes at once).
template <class Curve>
inline double adaaStep (double x, double integral, double divided, AdaaState& s) noexcept
{
    double y;
    if (!s.hasPrevious)
        y = Curve::f (x);
    else if (std::abs (x - s.x1) >= 1e-5)
        y = divided;
    else
        y = Curve::f ((x + s.x1) * 0.5);
    s.x1 = x;
    s.integral1 = integral;
    s.hasPrevious = true;
    return y;
}

// y = (F(x) - F(x1)) / (x - x1); the curve at the midpoint when the step is tiny.
template <class Curve>
inline double adaa (double x, AdaaState& s) noexcept
{
    const double integral = Curve::F (x);
    return adaaStep<Curve> (x, integral, (integral - s.integral1) / (x - s.x1), s);
}

} // namespace ovsat
