#pragma once

#include <cstdint>

namespace ovc
{
/** One resolved settings record: what the processor reads from its parameters for a block. */
struct EngineSettings
{
    std::int32_t character = 0;
    std::int32_t legacySource = 0; // carried for the state, not used by the engine
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    bool autoTC = false;
    bool hpfOn = false;
    float hpfHz = 80.0f;
    float colour = 0.0f; // 0..1
    std::int32_t vcaAttackIndex = 4;
    std::int32_t vcaReleaseIndex = 1;
    bool vcaAutoRelease = true;
    std::int32_t vcaRatioIndex = 1;
    float fetAttackMs = 0.8f;
    float fetReleaseMs = 100.0f;
    std::int32_t fetRatioIndex = 0;
    float tubeAttackMs = 50.0f;
    std::int32_t tubeRecoveryIndex = 2;
    std::int32_t tubeMode = 0; // 0 Compress, 1 Limit
    // The processor's own; the engine ignores them.
    float mix = 1.0f;
    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    bool bypass = false;

    bool operator== (const EngineSettings&) const = default;
};

/** Ballistics and static curve of one character for a settings record. */
struct CharacterTiming
{
    double attackMs = 10.0;
    double releaseMs = 100.0;
    double ratio = 4.0;
    double kneeDb = 6.0;
    bool autoRelease = false;
    bool limitCurve = false;
};

/** Harmonic levels of a character's colour at the gain-reduction points 0, 3, 6 and 10 dB. */
struct CharacterProfile
{
    bool active = false;
    double evenDb[4] = {};
    double oddDb[4] = {};
    double evenTrimDb[4] = {};
    double oddTrimDb[4] = {};
};

/** The other characters' controls derived from Modern's attack, release, ratio and auto TC. */
struct CharacterValues
{
    int vcaAttackIndex = 0;
    int vcaReleaseIndex = 0;
    bool vcaAutoRelease = false;
    int vcaRatioIndex = 0;
    float fetAttackMs = 0.02f;
    float fetReleaseMs = 50.0f;
    int fetRatioIndex = 0;
    float tubeAttackMs = 25.0f;
    int tubeRecoveryIndex = 0;
    int tubeMode = 0;
};
} // namespace ovc
