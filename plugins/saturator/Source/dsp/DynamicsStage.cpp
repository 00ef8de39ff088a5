#include "DynamicsStage.h"

#include "StereoMath.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
constexpr double dbPerNeper = 8.685889638065037; // 20 / ln 10

inline double follow (double env, double v, double attack, double release) noexcept
{
    const double k = v > env ? attack : release;
    return (1.0 - k) * v + k * env;
}

inline double toDb (double v) noexcept
{
    return dbPerNeper * std::log (v);
}
} // namespace

uint32_t averageCountLimit (double c) noexcept
{
    if (! (c > 0.0 && c < 1.0))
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
    maxCount = averageCountLimit (veryLongAverage);
}

double DynamicsDetector::process (const DynamicsConstants& k, double a, double b, double c,
                                  double x, double d) noexcept
{
    const double e = dcWet.process (a, k.dcPole);
    const double f = dcDetector.process (d, k.dcPole);

    presence = follow (presence, std::abs (b), k.presenceAttack, k.release);
    const bool present = presence > 0.001;

    keyEnv = follow (keyEnv, std::abs (x), k.keyAttack, k.release);
    detectorEnv = follow (detectorEnv, std::abs (f), k.keyAttack, k.release);

    // How far the saturation pulled the wet level below the key's, against its long average.
    const double difference =
        toDb (std::max (keyEnv, 1e-5)) - toDb (std::max (detectorEnv, 1e-5));
    if (present)
    {
        avgDifference = haveDifference ? k.longAverage * avgDifference +
                                             (1.0 - k.longAverage) * difference
                                       : difference;
        haveDifference = true;
    }

    const double ae = std::abs (e);
    peakEnv = ae > peakEnv ? ae : (1.0 - k.release) * ae + k.release * peakEnv;
    const double peak = toDb (std::max (peakEnv, 1e-5));
    if (present)
    {
        if (havePeak)
        {
            const double w = std::min ((double) count / (count + 1.0), k.longAverage);
            avgPeak = w * avgPeak + (1.0 - w) * peak;
        }
        else
            avgPeak = peak;
        havePeak = true;
    }

    fastEnv = follow (fastEnv, std::abs (b), k.fastAttack, k.release);
    slowEnv = follow (slowEnv, std::abs (b), k.slowAttack, k.release);

    double q = 0.0;
    if (present)
    {
        if (c > 0.0)
        {
            const double transient =
                std::clamp (toDb ((fastEnv + 1e-5) / (slowEnv + 1e-5)), 0.0, 12.0);
            q = (transient * 1.0 + (difference - avgDifference)) * c;
        }
        else
            q = 0.75 * c * std::max (0.0, peak - avgPeak);
    }
    if (q > 0.0)
        q = 18.0 * fastTanh (q / 18.0);
    q = std::clamp (q, -24.0, 24.0);
    const double r = c != 0.0 ? std::pow (10.0, q / 20.0) : 1.0;

    if (present)
    {
        const double w = e * r;
        if (! havePower)
        {
            powerOut = w * w;
            powerIn = e * e;
            havePower = true;
        }
        else
        {
            if (count < k.maxCount)
                ++count;
            const double s = c < 0.0 ? std::min ((double) count / (count + 1.0), k.veryLongAverage)
                                     : k.longAverage;
            powerOut = s * powerOut + (1.0 - s) * w * w;
            powerIn = s * powerIn + (1.0 - s) * e * e;
        }
    }

    if (c == 0.0)
    {
        gLast = 1.0;
        return a;
    }

    // Keep the long-term power where it was.
    const double loudness = havePower ? std::sqrt ((powerIn + 1e-10) / (powerOut + 1e-10)) : 1.0;
    const double gainDb = std::clamp (toDb (loudness * r), -24.0, 24.0);
    double z = std::pow (10.0, gainDb / 20.0);
    if (! (c < 0.0 && z < gLast)) // a falling gain in negative mode applies at once
        z = k.gainSmoothing * gLast + (1.0 - k.gainSmoothing) * z;
    gLast = z;

    const double result = a + (z - 1.0) * e;
    return std::isfinite (result) ? result : 0.0;
}

} // namespace ovsat
