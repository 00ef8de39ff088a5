/*
 * Limits a settings snapshot to usable ranges and raises the oversampling factor where a voicing
 * needs more.
 */
#include "SaturatorSettings.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{

void SaturatorSettings::sanitise() noexcept
{
    // The finite test is needed because std::clamp would let NaN through. Infinity takes the
    // fallback too, so an infinite drive becomes 0 dB, not 36.
    auto fix = [] (float v, float fallback, float lo, float hi)
    { return std::clamp (std::isfinite (v) ? v : fallback, lo, hi); };

    driveDb = fix (driveDb, 0.0f, -12.0f, 36.0f);
    mixPercent = fix (mixPercent, 100.0f, 0.0f, 100.0f);
    toneHz = fix (toneHz, 20000.0f, 500.0f, 20000.0f);
    dynamics = fix (dynamics, 0.0f, -1.0f, 1.0f);
    oversampling = oversampling >= 5 ? 8 : (oversampling < 3 ? 2 : 4);
    flavour = std::clamp (flavour, 0, numFlavours - 1);
}

int effectiveFactor (int requestedFactor, int character, int flavour) noexcept
{
    const int minimum = (flavour == broken || character == transistor || character == tape) ? 4 : 2;
    return std::max (requestedFactor, minimum);
}

} // namespace ovsat
