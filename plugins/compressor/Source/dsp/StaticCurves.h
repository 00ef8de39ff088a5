#pragma once

// Static curves of the gain computers: the feed-forward soft knee (Modern, VCA / Bus), the
// feedback knee (FET, Opto, Tube) and the Tube's limit curve, and the static gain reduction a
// steady level gets from each character.

#include "CompressorTypes.h"

#include <array>

namespace ovc
{
/** A required gain reduction (dB) and its slope against the overshoot. */
struct CurvePoint
{
    double gainReductionDb = 0.0;
    double slope = 0.0;
};

/** Feed-forward soft knee: the gain reduction for an input level. */
double softKneeGainReductionDb (double levelDb, double thresholdDb, double ratio,
                                double kneeDb) noexcept;

/** Feedback knee: the gain reduction required at an output overshoot h (output level minus
    threshold), with its slope. */
CurvePoint feedbackKnee (double overshootDb, double ratio, double kneeDb) noexcept;
inline double feedbackKneeAt (double overshootDb, double ratio, double kneeDb) noexcept
{
    return feedbackKnee (overshootDb, ratio, kneeDb).gainReductionDb;
}

/** The Tube's Limit curve g(h) over h = -3 .. 9 dB in steps of 1/128 dB: 4:1 below 12 dB of gain
    reduction, rising smoothly to 20:1 from 20 dB. */
struct LimitCurve
{
    static constexpr int kSize = 1537;
    static constexpr double kStartDb = -3.0;
    static constexpr double kStepsPerDb = 128.0;

    std::array<double, kSize> g{};

    void build() noexcept;
    CurvePoint at (double overshootDb) const noexcept;
};

/** One table for everything off the audio thread (graphs, learners), built on first use. */
const LimitCurve& limitCurveTable() noexcept;
inline double limitCurveAt (double overshootDb) noexcept
{
    return limitCurveTable().at (overshootDb).gainReductionDb;
}

/** Settled gain reduction of a steady detector level: the soft knee for Modern and VCA / Bus; the
    feedback equilibrium (found by bisection) for FET, Opto and Tube. */
double staticGainReductionDb (int character, const CharacterTiming& timing, double levelDb,
                              double thresholdDb) noexcept;
} // namespace ovc
