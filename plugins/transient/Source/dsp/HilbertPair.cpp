/*
 * Designs the two allpass chains whose outputs differ by 90 degrees and clears the filter that
 * runs them. The design turns a transition width into an elliptic modulus and its nome q, picks an
 * odd order from q, then sums fast-converging series in q for each coefficient. The caller keeps
 * the returned HilbertPair and redoes it when the sample rate changes, since the transition width
 * depends on the rate.
 */
#include "HilbertPair.h"

#include <algorithm>
#include <cmath>

namespace ovt
{

double arithmeticGeometricMean (double a, double b) noexcept
{
    for (int i = 0; i < 32; ++i)
    {
        // The new mean waits in a local because the square root still needs the old a.
        const double mean = 0.5 * (a + b);
        b = std::sqrt (a * b);
        a = mean;
    }
    return a;
}

namespace
{
// Theta-function series stop before the first term whose power of q is this small; the
// term cap only bounds the loop for a nome near 1 (absurd rates).
constexpr double seriesFloor = 1.0e-100;
constexpr int maxSeriesTerms = 4096;
} // namespace

HilbertPair designHilbertPair (double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    // The transition stays below a quarter of the rate, so t and k are below 1 and q lies between
    // 0 and 1.
    const double tb = std::min (0.1, 40.0 / sampleRate);
    const double t = std::tan ((1.0 - 2.0 * tb) * pi / 4.0);
    const double k = t * t;
    const double kPrime = std::sqrt (1.0 - k * k);
    const double q =
        std::exp (-pi * arithmeticGeometricMean (1.0, kPrime) / arithmeticGeometricMean (1.0, k));

    // Order for 48 dB: the smallest odd order whose ripple term reaches a^2 / 16.
    const double p = std::pow (10.0, -4.8);
    const double a = p / (1.0 - p);
    // At 48 kHz q is about 0.26 and m comes to 19, which gives nine coefficients.
    const double m = std::ceil (std::log (a * a / 16.0) / std::log (q));
    // Clamping happens in double, so the cast to int cannot overflow.
    const double limited = std::clamp (m, 1.0, 2.0 * maxHilbertCoefficients + 1.0);
    int order = (int) limited;
    if (order % 2 == 0)
        ++order;

    HilbertPair pair;
    pair.count = std::clamp ((order - 1) / 2, 1, maxHilbertCoefficients);
    const int n = 2 * pair.count + 1;

    for (int i = 1; i <= pair.count; ++i)
    {
        double num = 0.0;
        for (int j = 0; j < maxSeriesTerms; ++j)
        {
            const double power = std::pow (q, (double) (j * (j + 1)));
            if (power <= seriesFloor)
                break;
            const double sign = (j % 2 == 0) ? 1.0 : -1.0;
            num += sign * power * std::sin ((2.0 * j + 1.0) * i * pi / n);
        }
        num *= std::pow (q, 0.25);

        double den = 0.5;
        for (int j = 1; j < maxSeriesTerms; ++j)
        {
            const double power = std::pow (q, (double) j * j);
            if (power <= seriesFloor)
                break;
            const double sign = (j % 2 == 0) ? 1.0 : -1.0;
            den += sign * power * std::cos (2.0 * j * i * pi / n);
        }

        const double w = num / den;
        const double w2 = w * w;
        const double x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        pair.coefficients[i - 1] = (1.0 - x) / (1.0 + x);
    }
    return pair;
}

// Clears the signal memory only; design keeps its coefficients.
void HilbertFilter::reset() noexcept
{
    for (auto& s : stages)
        s = {};
    delayedOdd = 0.0;
}

} // namespace ovt
