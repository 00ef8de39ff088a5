/*
 * Computes second-order filter coefficients in the order b0, b1, b2, a1, a2, each divided by a0.
 */
#include "ChannelFilters.h"

namespace ovsat
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

BiquadCoeffs designPeak (double rate, double freq, double gainDb) noexcept
{
    // The gain at freq is A squared, hence 40 and not 20: 6 dB gives A = 1.41 and a gain of 2.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * freq / rate;
    const double alpha = std::sin (w) / 2.0;
    const double cw = std::cos (w);
    const double a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0, -2.0 * cw / a0,
            (1.0 - alpha / A) / a0};
}

BiquadCoeffs designLowpass (double rate, double freq, double alphaDivisor) noexcept
{
    const double w = 2.0 * pi * freq / rate;
    // The divisor is 2Q.
    const double alpha = std::sin (w) / alphaDivisor;
    const double cw = std::cos (w);
    const double a0 = 1.0 + alpha;
    const double b = (1.0 - cw) / 2.0;
    return {b / a0, (1.0 - cw) / a0, b / a0, -2.0 * cw / a0, (1.0 - alpha) / a0};
}

} // namespace ovsat
