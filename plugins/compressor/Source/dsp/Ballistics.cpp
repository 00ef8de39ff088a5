/*
 * Turns times into one-pole coefficients and crest factor into a release scale, and tabulates the
 * Opto's two release stages so that at() needs only a linear interpolation. build() has to run for
 * the current sample rate before at() is used, since the tables start out as zeros.
 */
#include "Ballistics.h"

#include <algorithm>
#include <cmath>

namespace ovc
{
double timeCoefficient (double sampleRate, double seconds) noexcept
{
    // The negated comparisons also catch NaN, which gives 0 as well.
    if (!(sampleRate > 0.0) || !(seconds > 0.0))
        return 0.0;
    return std::exp (-1.0 / (sampleRate * seconds));
}

double engineSampleRate (double sampleRate) noexcept
{
    if (!std::isfinite (sampleRate))
        return 48000.0;
    return std::clamp (sampleRate, 8000.0, 384000.0);
}

double autoReleaseScale (double crestDb) noexcept
{
    // A crest of 9 dB gives 1, 15 dB gives 0.5; the limits are reached at 21 dB and -3 dB.
    return std::clamp (std::exp2 ((9.0 - crestDb) / 6.0), 0.25, 4.0);
}

double OptoReleaseTables::slowSeconds (int index) noexcept
{
    return 0.12 + 1.18 * index / 256.0;
}

double OptoReleaseTables::fastSeconds (int index) noexcept
{
    const double c = slowSeconds (index);
    // Solves 0.55 exp(-0.06 / fast) + 0.45 exp(-0.06 / c) = 0.5 for the fast time. The slow share
    // stays below 0.45, so the logarithm's argument stays positive. Index 0 gives about 68 ms,
    // index 256 about 29 ms.
    return -0.06 / std::log ((0.5 - 0.45 * std::exp (-0.06 / c)) / 0.55);
}

void OptoReleaseTables::build (double sampleRate) noexcept
{
    for (int i = 0; i < kSize; ++i)
    {
        fast[(size_t) i] = timeCoefficient (sampleRate, fastSeconds (i));
        slow[(size_t) i] = timeCoefficient (sampleRate, slowSeconds (i));
    }
}

OptoReleaseTables::Coefficients OptoReleaseTables::at (double memory) const noexcept
{
    const double v = std::clamp (memory, 0.0, 1.0) * 256.0;
    // Stopping at 255 keeps i + 1 inside the table; memory 1 then gives f = 1 and so the last
    // entry.
    const int i = std::min (static_cast<int> (v), kSize - 2);
    const double f = v - i;
    return {fast[(size_t) i] + f * (fast[(size_t) i + 1] - fast[(size_t) i]),
            slow[(size_t) i] + f * (slow[(size_t) i + 1] - slow[(size_t) i])};
}
} // namespace ovc
