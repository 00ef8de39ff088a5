/*
 * Computes the low-pass coefficients for 2x and 4x oversampling. design writes a Kaiser-windowed
 * sinc, scales it to unity gain at DC and copies it into the padded interpolation and decimation
 * tables, which hold zeros until then.
 */
#include "PolyphaseFir.h"

#include <cmath>
#include <numbers>

namespace ovc
{
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    const double half = 0.5 * x;
    for (int j = 1; j <= 49; ++j)
    {
        term *= half / j; // (x/2)^j / j!
        sum += term * term;
    }
    return sum;
}

template <int E>
void PolyphaseDesign<E>::design() noexcept
{
    constexpr int m = (kTaps - 1) / 2;
    constexpr double beta = 7.0;
    const double fc = 0.46 / E;
    const double i0Beta = besselI0 (beta);

    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k)
    {
        const double t = k - m;
        const double sinc =
            k == m ? 2.0 * fc : std::sin (2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double r = t / m;
        prototype[(size_t) k] = sinc * besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta;
        sum += prototype[(size_t) k];
    }
    for (auto& h : prototype)
        h /= sum;

    // Interpolation spreads one input over E outputs, so the phases are scaled by E to sum to
    // about one each. For E = 2, phase 1 takes k = 1, 3 .. 63 and ends in zeros.
    for (int l = 0; l < E; ++l)
        for (int j = 0; j < kPaddedPhaseTaps; ++j)
        {
            const int k = l + j * E;
            phases[l][j] = k < kTaps ? static_cast<float> (E * prototype[(size_t) k]) : 0.0f;
        }
    for (int k = 0; k < kPaddedTaps; ++k)
        taps[k] = k < kTaps ? static_cast<float> (prototype[(size_t) k]) : 0.0f;
}

template struct PolyphaseDesign<2>;
template struct PolyphaseDesign<4>;
} // namespace ovc
