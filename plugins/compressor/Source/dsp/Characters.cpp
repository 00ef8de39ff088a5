/*
 * Resolves a character and its settings into concrete timing, curve and colour values. Stepped
 * controls arrive as indices and are looked up in tables with the index limited, continuous ones
 * are limited to the character's range, and Modern's pass straight through. deriveCharacterValues
 * goes the other way, from Modern's continuous values to the nearest steps and ranges, using the
 * same tables and limits as characterTiming. The functions keep no state, so equal inputs give
 * equal results.
 */
#include "Characters.h"

#include <algorithm>
#include <cmath>

namespace ovc
{
int nearestStep (double value, const float* steps, int count) noexcept
{
    // Written as a negated comparison so that NaN also ends here, before the logarithm.
    if (!(value > 0.0) || !std::isfinite (value))
        return 0;

    int best = 0;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i)
    {
        // Distance is a ratio, not a difference: 20 lies equally far from steps of 10 and 40. The
        // steps must be above 0.
        const double distance = std::fabs (std::log (value / static_cast<double> (steps[i])));
        // The margin stops rounding noise from deciding a tie; in that example the step listed
        // first, 10, stays.
        if (i == 0 || distance < bestDistance - 1e-12)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int clampStepIndex (int index, int count) noexcept
{
    // count must be at least 1, or the upper limit would fall below the lower one.
    return std::clamp (index, 0, count - 1);
}

double limitOrLow (double x, double lo, double hi) noexcept
{
    // Tested first because std::clamp would let a NaN through.
    return std::isfinite (x) ? std::clamp (x, lo, hi) : lo;
}

namespace
{
template <std::size_t N>
double stepAt (const std::array<float, N>& steps, int index) noexcept
{
    return static_cast<double> (steps[(std::size_t) clampStepIndex (index, (int) N)]);
}
} // namespace

CharacterTiming characterTiming (int character, const EngineSettings& s) noexcept
{
    CharacterTiming t;
    switch (character)
    {
        case kVcaBus:
            t.attackMs = stepAt (vcaAttackStepsMs, s.vcaAttackIndex);
            t.releaseMs = stepAt (vcaReleaseStepsMs, s.vcaReleaseIndex);
            t.ratio = stepAt (vcaRatioSteps, s.vcaRatioIndex);
            // The knee follows the ratio switch, so the knee table must have an entry matching
            // each ratio step.
            t.kneeDb = stepAt (vcaKneeStepsDb, s.vcaRatioIndex);
            t.autoRelease = s.vcaAutoRelease;
            break;
        case kFet:
            t.attackMs = limitOrLow (s.fetAttackMs, 0.02, 0.8);
            t.releaseMs = limitOrLow (s.fetReleaseMs, 50.0, 1100.0);
            t.ratio = stepAt (fetRatioSteps, s.fetRatioIndex);
            t.kneeDb = stepAt (fetKneeStepsDb, s.fetRatioIndex);
            break;
        case kOpto:
            // The release is programme dependent; the engine's Opto memory supplies it.
            t.attackMs = 10.0;
            t.releaseMs = 0.0;
            t.ratio = 3.0;
            t.kneeDb = 10.0;
            t.autoRelease = true;
            break;
        case kTube:
        {
            // Only mode 1 limits; any other value gives the gentler 1.5:1 curve with the wider
            // knee.
            const bool limit = s.tubeMode == 1;
            t.attackMs = limitOrLow (s.tubeAttackMs, 25.0, 70.0);
            t.releaseMs = stepAt (tubeRecoveryStepsMs, s.tubeRecoveryIndex);
            t.ratio = limit ? 4.0 : 1.5;
            t.kneeDb = limit ? 6.0 : 12.0;
            t.limitCurve = limit;
            break;
        }
        default:
            // Taken as they are, without limits, so the caller has to supply usable values.
            t.attackMs = s.attackMs;
            t.releaseMs = s.releaseMs;
            t.ratio = s.ratio;
            t.kneeDb = s.kneeDb;
            t.autoRelease = s.autoTC;
            break;
    }
    return t;
}

CharacterProfile characterProfile (int character) noexcept
{
    struct Row
    {
        double even[4], odd[4], evenTrim[4], oddTrim[4];
    };
    // The rows follow the order of the character numbers from kVcaBus on, because the lookup below
    // uses character - 1. A change to that order must be made in both places.
    static constexpr Row rows[4] = {
        // VCA / Bus
        {{-93, -84, -78, -72}, {-87, -78, -72, -66}, {0.5, 0.3, 0.1, 0.1}, {1.0, -1.0, -0.5, 0}},
        // FET
        {{-81, -66, -60, -54}, {-75, -60, -54, -48}, {0.5, 0.6, 0.8, 1.1}, {0.9, 1.0, 1.3, 1.9}},
        // Opto
        {{-67, -56, -52, -48}, {-77, -66, -62, -58}, {0.5, 0.3, 0.2, 0.1}, {1.0, 0.4, 0.1, 0}},
        // Tube
        {{-79, -66, -61, -56}, {-76, -63, -58, -53}, {0.5, 0.3, 0.2, 0.1}, {1.0, 0.6, 0.4, 0.2}},
    };

    CharacterProfile p;
    // Also keeps the row index inside the table.
    if (character < kVcaBus || character > kTube)
        return p;

    const Row& r = rows[character - 1];
    p.active = true;
    for (int k = 0; k < 4; ++k)
    {
        p.evenDb[k] = r.even[k];
        p.oddDb[k] = r.odd[k];
        p.evenTrimDb[k] = r.evenTrim[k];
        p.oddTrimDb[k] = r.oddTrim[k];
    }
    return p;
}

CharacterValues deriveCharacterValues (double attackMs, double releaseMs, double ratio,
                                       bool autoTC) noexcept
{
    CharacterValues v;
    v.vcaAttackIndex = nearestStep (attackMs, vcaAttackStepsMs);
    v.vcaReleaseIndex = nearestStep (releaseMs, vcaReleaseStepsMs);
    v.vcaAutoRelease = autoTC;
    v.vcaRatioIndex = nearestStep (ratio, vcaRatioSteps);
    // Modern's range is wider than the FET's, so values are limited rather than matched: an attack
    // of 10 ms becomes 0.8 ms.
    v.fetAttackMs = static_cast<float> (limitOrLow (attackMs, 0.02, 0.8));
    v.fetReleaseMs = static_cast<float> (limitOrLow (releaseMs, 50.0, 1100.0));
    v.fetRatioIndex = nearestStep (ratio, fetRatioSteps);
    v.tubeAttackMs = static_cast<float> (limitOrLow (attackMs, 25.0, 70.0));
    v.tubeRecoveryIndex = nearestStep (releaseMs, tubeRecoveryStepsMs);
    // Limit when the ratio lies nearer 4:1 than 1.5:1 on a log scale (above sqrt 6).
    const double r = std::max (ratio, 1.0);
    // A ratio of 3 is a factor of 2 from 1.5 but only 1.33 from 4, which gives 1; a ratio of 2
    // gives 0. Raising the ratio to at least 1 keeps the logarithms defined for 0 and below.
    v.tubeMode = std::fabs (std::log (r / 1.5)) > std::fabs (std::log (r / 4.0)) ? 1 : 0;
    return v;
}
} // namespace ovc
