#pragma once

// The dynamics stage: positive amounts give back the transients the saturation flattened,
// negative amounts tame peaks, 0 leaves the wet signal alone. It changes the level of the
// DC-blocked wet only, keeps its long-term power, and holds its measurements while the dry
// signal is below -60 dBFS. One value per channel: double for one channel, Stereo for both at
// once (the same operations, so each lane gives what a single channel would).

#include "StereoMath.h"

#include <cmath>
#include <cstdint>

namespace ovsat
{

struct DynamicsConstants
{
    double dcPole = 0.9954;
    double keyAttack = 0, fastAttack = 0, slowAttack = 0, presenceAttack = 0, release = 0;
    double longAverage = 0, veryLongAverage = 0, gainSmoothing = 0;
    double maxCount = 1;

    void prepare (double fs, double keyAttackSeconds, double pole) noexcept;
};

// ceil(c / (1 - c)), raised while N / (N + 1) < c (at most four times), limited to 1 .. 2^30.
uint32_t averageCountLimit (double c) noexcept;

template <class V>
class DynamicsDetector
{
public:
    void clear() noexcept { *this = DynamicsDetector{}; }

    // a wet, b dry, c amount (-1..1, the same for every channel), x key, d detector input.
    V process (const DynamicsConstants& k, V a, V b, double c, V x, V d) noexcept;

    V lastGain() const noexcept { return gLast; }

private:
    static V zero() noexcept { return V{} * 0.0; }
    static V one() noexcept { return zero() + 1.0; }

    V wetX1 = zero(), wetY1 = zero(), detX1 = zero(), detY1 = zero();
    V presence = zero(), keyEnv = zero(), detectorEnv = zero(), fastEnv = zero(), slowEnv = zero();
    V peakEnv = zero(), avgDifference = zero(), avgPeak = zero(), powerIn = zero(),
      powerOut = zero();
    V haveDifference = zero(), havePeak = zero(), havePower = zero(); // 0 or 1
    V count = zero();
    V gLast = one();
};

namespace detail
{
template <class V>
inline V follow (V env, V v, double attack, double release) noexcept
{
    const V k = choose (v > env, constant (attack, v), constant (release, v));
    return (1.0 - k) * v + k * env;
}
template <class V>
inline V maxOf (V a, V b) noexcept
{
    return choose (a < b, b, a);
}
template <class V>
inline V minOf (V a, V b) noexcept
{
    return choose (b < a, b, a);
}
template <class V>
inline V clampTo (V v, double lo, double hi) noexcept
{
    return choose (v < lo, constant (lo, v), choose (v > hi, constant (hi, v), v));
}
inline double squareRoot (double v) noexcept
{
    return std::sqrt (v);
}
inline Stereo squareRoot (Stereo v) noexcept
{
    return Stereo{std::sqrt (v[0]), std::sqrt (v[1])};
}
inline double finiteOr0 (double v) noexcept
{
    return std::isfinite (v) ? v : 0.0;
}
inline Stereo finiteOr0 (Stereo v) noexcept
{
    return Stereo{finiteOr0 (v[0]), finiteOr0 (v[1])};
}
} // namespace detail

template <class V>
V DynamicsDetector<V>::process (const DynamicsConstants& k, V a, V b, double c, V x, V d) noexcept
{
    using namespace detail;
    const V zeros = zero(), ones = one();

    // DC blockers y = x - x1 + p y1 on the wet and the detector input.
    const V e = a - wetX1 + k.dcPole * wetY1;
    wetX1 = a;
    wetY1 = e;
    const V f = d - detX1 + k.dcPole * detY1;
    detX1 = d;
    detY1 = f;

    presence = follow (presence, absolute (b), k.presenceAttack, k.release);
    const auto present = presence > 0.001;

    keyEnv = follow (keyEnv, absolute (x), k.keyAttack, k.release);
    detectorEnv = follow (detectorEnv, absolute (f), k.keyAttack, k.release);

    // How far the saturation pulled the wet level below the key's, against its long average.
    const V floor = constant (1e-5, a);
    const V difference =
        fastGainToDb (maxOf (keyEnv, floor)) - fastGainToDb (maxOf (detectorEnv, floor));
    const V nextDifference =
        choose (haveDifference > 0.5,
                k.longAverage * avgDifference + (1.0 - k.longAverage) * difference, difference);
    avgDifference = choose (present, nextDifference, avgDifference);
    haveDifference = choose (present, ones, haveDifference);

    const V ae = absolute (e);
    peakEnv = choose (ae > peakEnv, ae, (1.0 - k.release) * ae + k.release * peakEnv);
    const V peak = fastGainToDb (maxOf (peakEnv, floor));
    const V w = minOf (count / (count + 1.0), constant (k.longAverage, a));
    const V nextPeak = choose (havePeak > 0.5, w * avgPeak + (1.0 - w) * peak, peak);
    avgPeak = choose (present, nextPeak, avgPeak);
    havePeak = choose (present, ones, havePeak);

    fastEnv = follow (fastEnv, absolute (b), k.fastAttack, k.release);
    slowEnv = follow (slowEnv, absolute (b), k.slowAttack, k.release);

    V q;
    if (c > 0.0)
    {
        const V transient = clampTo (fastGainToDb ((fastEnv + 1e-5) / (slowEnv + 1e-5)), 0.0, 12.0);
        q = (transient * 1.0 + (difference - avgDifference)) * c;
    }
    else
        q = 0.75 * c * maxOf (zeros, peak - avgPeak);
    q = choose (present, q, zeros);
    q = choose (q > 0.0, 18.0 * fastTanh (q / 18.0), q);
    q = clampTo (q, -24.0, 24.0);
    const V r = c != 0.0 ? fastDbToGain (q) : ones;

    // Power averages: the correction below keeps the long-term power where it was.
    const V wr = e * r;
    const auto first = havePower < 0.5;
    const V counted = choose (count < k.maxCount, count + 1.0, count);
    const V nextCount = choose (first, count, counted);
    const V s = c < 0.0 ? minOf (nextCount / (nextCount + 1.0), constant (k.veryLongAverage, a))
                        : constant (k.longAverage, a);
    const V nextOut = choose (first, wr * wr, s * powerOut + (1.0 - s) * wr * wr);
    const V nextIn = choose (first, e * e, s * powerIn + (1.0 - s) * e * e);
    powerOut = choose (present, nextOut, powerOut);
    powerIn = choose (present, nextIn, powerIn);
    count = choose (present, nextCount, count);
    havePower = choose (present, ones, havePower);

    if (c == 0.0)
    {
        gLast = ones;
        return a;
    }

    const V loudness =
        choose (havePower > 0.5, squareRoot ((powerIn + 1e-10) / (powerOut + 1e-10)), ones);
    V z = fastDbToGain (clampTo (fastGainToDb (loudness * r), -24.0, 24.0));
    // A falling gain in negative mode applies at once; everything else is smoothed.
    const V smoothed = k.gainSmoothing * gLast + (1.0 - k.gainSmoothing) * z;
    z = c < 0.0 ? choose (z < gLast, z, smoothed) : smoothed;
    gLast = z;

    return finiteOr0 (a + (z - 1.0) * e);
}

} // namespace ovsat
