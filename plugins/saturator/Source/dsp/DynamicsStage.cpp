/*
 * Turns times in seconds into per-sample one-pole factors exp(-1 / (fs * t)) and derives the
 * ceiling of the detector's running count.
 */
#include "DynamicsStage.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{

uint32_t averageCountLimit (double c) noexcept
{
    // Negated so that NaN also returns 1.
    if (!(c > 0.0 && c < 1.0))
        return 1;
    double n = std::ceil (c / (1.0 - c));
    for (int i = 0; i < 4 && n / (n + 1.0) < c; ++i)
        n += 1.0;
    return (uint32_t) std::clamp (n, 1.0, 1073741824.0);
}

void DynamicsConstants::prepare (double fs, double keyAttackSeconds, double pole) noexcept
{
    dcPole = pole;
    keyAttack = std::exp (-1.0 / (fs * keyAttackSeconds));
    fastAttack = std::exp (-1.0 / (0.001 * fs));
    slowAttack = std::exp (-1.0 / (0.015 * fs));
    presenceAttack = std::exp (-1.0 / (0.005 * fs));
    release = std::exp (-1.0 / (0.08 * fs));
    longAverage = std::exp (-1.0 / fs);
    veryLongAverage = std::exp (-1.0 / (4.0 * fs));
    gainSmoothing = std::exp (-1.0 / (0.001 * fs));
    // Needs veryLongAverage from above: its 4 s at 48 kHz give about 192000.
    maxCount = averageCountLimit (veryLongAverage);
}

} // namespace ovsat
