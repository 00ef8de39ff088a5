#pragma once

// Attack and sustain-start events from the detector's two measures. An attack is attackness
// crossing 0.4 upwards, at most one per 15 ms hold-off, and the detector re-arms only once
// attackness fell below 0.2; each attack arms one sustain start, reported once the tail has
// qualified for 2 ms and stamped with the tail's first sample.

#include <cmath>
#include <cstdint>

namespace ovt
{

/** A level in dB, floored at -300 (and -300 for silence). */
inline double envelopeLevelDb (double h) noexcept
{
    if (!(h > 0.0))
        return -300.0;
    const double db = 20.0 * std::log10 (h);
    return db < -300.0 ? -300.0 : db;
}

struct TransientEvents
{
    bool attack = false;
    bool sustainStart = false;
    double attackLevelDb = 0.0;
    double sustainLevelDb = 0.0;
    std::int64_t sustainSample = -1;
};

struct TransientEventDetector
{
    static constexpr double fireLevel = 0.4;
    static constexpr double rearmLevel = 0.2;
    static constexpr double tailAttackness = 0.1;
    static constexpr double tailSustainness = 0.1;

    std::int64_t samplesSinceAttack = -1; // -1: no attack yet
    bool attackArmed = true;
    bool sustainArmed = false;
    int sustainRun = 0;
    std::int64_t sustainRunStart = 0; // processed-sample count at the run's first sample
    double sustainRunEnvelope = 0.0;  // envelope at the run's first sample
    std::int64_t attackHoldOff = 720;
    int sustainRunNeeded = 96;
    std::uint64_t processed = 0;
    double previousAttackness = 0.0;

    void reset() noexcept
    {
        samplesSinceAttack = -1;
        attackArmed = true;
        sustainArmed = false;
        sustainRun = 0;
        previousAttackness = 0.0;
    }

    /** A stream break: a sustain start still being measured would belong to the old stream. */
    void cancelSustain() noexcept
    {
        sustainRun = 0;
        sustainArmed = false;
    }

    /** One sample: attackness m, sustainness s (already weighted by 1 - m), envelope h, and the
        capture position of this sample. The decisions are taken without branches where they
        flip from sample to sample (attackness on noise); only events themselves branch. */
    TransientEvents step (double m, double s, double h, std::uint64_t position) noexcept
    {
        TransientEvents e;
        samplesSinceAttack += samplesSinceAttack >= 0 ? 1 : 0;

        const bool fires = attackArmed & (m >= fireLevel) & (previousAttackness < fireLevel) &
                           ((samplesSinceAttack < 0) | (samplesSinceAttack >= attackHoldOff));
        // Disarmed, it re-arms once attackness is below 0.2; armed, it disarms when it fires.
        attackArmed = attackArmed ? !fires : (m < rearmLevel);
        // Every sample, so "crossed upwards" compares with the sample just before.
        previousAttackness = m;

        if (fires) [[unlikely]]
        {
            sustainArmed = true;
            samplesSinceAttack = 0;
            sustainRun = 0;
            e.attack = true;
            e.attackLevelDb = envelopeLevelDb (h);
        }
        else if (sustainArmed)
        {
            const bool qualifies = (m < tailAttackness) & (s > tailSustainness);
            const bool first = qualifies & (sustainRun == 0);
            sustainRunStart = first ? (std::int64_t) processed : sustainRunStart;
            sustainRunEnvelope = first ? h : sustainRunEnvelope;
            sustainRun = qualifies ? sustainRun + 1 : 0;
            if (sustainRun >= sustainRunNeeded) [[unlikely]]
            {
                e.sustainStart = true;
                e.sustainLevelDb = envelopeLevelDb (sustainRunEnvelope);
                e.sustainSample =
                    (std::int64_t) position - ((std::int64_t) processed - sustainRunStart);
                sustainArmed = false;
            }
        }
        ++processed;
        return e;
    }
};

} // namespace ovt
