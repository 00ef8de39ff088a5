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

// Filled before main, so the audio thread only reads it.
const Tables tables;

} // namespace oveq::gainmath
