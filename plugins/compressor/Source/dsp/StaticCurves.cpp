/*
 * Turns levels into decibels of gain reduction. The feed-forward knee works on the input level and
 * answers directly; the feedback knee and the limit curve work on the output level, so
 * staticGainReductionDb has to solve for the reduction that reproduces itself. The limit curve is
 * a table that build must fill before at is used; limitCurveTable does this once.
 */
#include "StaticCurves.h"

#include "CompressorSteps.h"

#include <algorithm>
#include <cmath>

namespace ovc
{
double softKneeGainReductionDb (double levelDb, double thresholdDb, double ratio,
                                double kneeDb) noexcept
{
    const double x = levelDb - thresholdDb;
    const double slope = 1.0 - 1.0 / ratio;
    // A knee this narrow counts as hard, which also keeps the division by kneeDb away from zero.
    if (kneeDb < 1e-6)
        return x > 0.0 ? x * slope : 0.0;
    if (2.0 * x < -kneeDb)
        return 0.0;
    if (2.0 * x > kneeDb)
        return x * slope;
    // The parabola meets the straight part: at 4:1 with a 6 dB knee, x = 3 gives 36 * 0.75 / 12 =
    // 2.25 dB, the same as x * slope.
    const double k = x + 0.5 * kneeDb;
    return k * k * slope / (2.0 * kneeDb);
}

CurvePoint feedbackKnee (double h, double ratio, double kneeDb) noexcept
{
    // An output overshoot h belongs to an input overshoot of h * ratio; the difference is the
    // reduction, so 1 dB over at 4:1 needs 3 dB.
    const double r1 = ratio - 1.0;
    if (kneeDb < 1e-6)
        return h > 0.0 ? CurvePoint{h * r1, r1} : CurvePoint{};
    const double half = 0.5 * kneeDb;
    if (h < -half)
        return {};
    if (h > half)
        return {h * r1, r1};
    const double k = half + h;
    return {k * k * r1 / (2.0 * kneeDb), r1 * k / kneeDb};
}

namespace
{
// dg/dh above the quadratic start: 3 (4:1) below 12 dB, a smoothstep to 19 (20:1) at 20 dB.
double limitSlope (double g) noexcept
{
    const double z = std::clamp ((g - 12.0) / 8.0, 0.0, 1.0);
    return 3.0 + 16.0 * (3.0 * z * z - 2.0 * z * z * z);
}
} // namespace

void LimitCurve::build() noexcept
{
    constexpr double joinDb = 0.75;
    constexpr int subSteps = 8;
    const double h = 1.0 / (kStepsPerDb * subSteps);

    for (int i = 0; i < kSize; ++i)
    {
        const double x = kStartDb + i / kStepsPerDb;
        if (x <= joinDb)
        {
            const double r = 2.0 - std::sqrt (std::max (1.0 - x, 0.0));
            g[(size_t) i] = r * r; // 0 at -3, 1 at 0, 2.25 with slope 3 at 0.75
            continue;
        }
        // Classical Runge-Kutta from the previous entry (the join lies on the grid).
        double y = g[(size_t) i - 1];
        // The slope depends on y alone, so x need not advance with the eight sub-steps.
        for (int s = 0; s < subSteps; ++s)
        {
            const double k1 = limitSlope (y);
            const double k2 = limitSlope (y + 0.5 * h * k1);
            const double k3 = limitSlope (y + 0.5 * h * k2);
            const double k4 = limitSlope (y + h * k3);
            y += h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        }
        g[(size_t) i] = y;
    }
}

CurvePoint LimitCurve::at (double overshootDb) const noexcept
{
    constexpr double endDb = kStartDb + (kSize - 1) / kStepsPerDb;
    // The negated test also gives NaN zero reduction.
    if (!(overshootDb > kStartDb))
        return {};
    if (overshootDb >= endDb)
        return {(overshootDb - endDb) * 19.0 + g[kSize - 1], 19.0};

    const double pos = (overshootDb - kStartDb) * kStepsPerDb;
    const int i = std::min (static_cast<int> (pos), kSize - 2);
    const double a = g[(size_t) i], b = g[(size_t) i + 1];
    return {a + (pos - i) * (b - a), kStepsPerDb * (b - a)};
}

const LimitCurve& limitCurveTable() noexcept
{
    static const LimitCurve table = []
    {
        LimitCurve t;
        t.build();
        return t;
    }();
    return table;
}

double staticGainReductionDb (int character, const CharacterTiming& t, double levelDb,
                              double thresholdDb) noexcept
{
    if (character != kFet && character != kOpto && character != kTube)
        return softKneeGainReductionDb (levelDb, thresholdDb, t.ratio, t.kneeDb);

    const LimitCurve* limit = t.limitCurve ? &limitCurveTable() : nullptr;
    double lo = 0.0;
    // At hi the output overshoot is at least 1 dB below -kneeDb, where the feedback knee asks for
    // nothing, so the root lies below hi. With 4:1, no knee and a level 12 dB over, m = 3 * (12 -
    // m) settles at 9 dB.
    double hi = std::max (levelDb - thresholdDb + t.kneeDb, 0.0) + 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double m = 0.5 * (lo + hi);
        const double h = levelDb - m - thresholdDb;
        const double f = limit != nullptr ? limit->at (h).gainReductionDb
                                          : feedbackKneeAt (h, t.ratio, t.kneeDb);
        if (m < f)
            lo = m;
        else
            hi = m;
    }
    return 0.5 * (lo + hi);
}
} // namespace ovc
