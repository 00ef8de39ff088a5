/*
 * Fills the shared exponential and logarithm tables once, and rebuilds a power law's own table
 * from their centres when its parameters change.
 */
#include "GainMath.h"

namespace oveq::gainmath
{

Tables::Tables() noexcept
{
    for (int j = 0; j < expSteps; ++j)
        exp2[j] = std::exp2 ((double) j / expSteps);
    for (int j = 0; j < logSteps; ++j)
    {
        centre[j] = 1.0 + (j + 0.5) / logSteps;
        logCentre[j] = std::log (centre[j]);
        inverseCentre[j] = 1.0 / centre[j];
    }
}

} // namespace oveq::gainmath

namespace oveq
{
void ClampedPowerLaw::make (double x0, double p, double c) noexcept
{
    using namespace gainmath;
    // madeX0 starts at -1, which no valid x0 equals, so the first call fills the table.
    if (x0 == madeX0 && p == madeP && c == madeC)
        return;
    madeX0 = x0;
    madeP = p;
    madeC = c;
    inverseThreshold = 1.0 / x0;
    double binomial = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        // Each coefficient comes from the last: p = 0.5 gives 0.5, then 0.5 * -0.5 / 2 = -0.125.
        binomial *= (p - k) / (k + 1);
        series[k] = binomial;
    }
    for (int e = 0; e < octaves; ++e)
        for (int j = 0; j < logSteps; ++j)
        {
            // Must match the index clampedPower reads from u's bits: u = 3 = 2 * 1.5 gives e = 1,
            // j = 32, entry 96.
            auto& entry = entries[e * logSteps + j];
            entry.value = c * std::exp (p * (e * 0.69314718055994530942 + tables.logCentre[j]));
            entry.inverse = std::ldexp (tables.inverseCentre[j], -e);
        }
}
} // namespace oveq

namespace oveq::gainmath
{
// Filled before main, so the audio thread only reads it.
const Tables tables;

} // namespace oveq::gainmath
