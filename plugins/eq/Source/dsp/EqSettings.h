#pragma once

#include <cstdint>

namespace oveq
{

/** One band, decoded from the parameters. */
struct BandParams
{
    bool active = false;
    std::int32_t filterType =
        0; // 0 Bell, 1 Low Shelf, 2 High Shelf, 3 High Cut, 4 Low Cut, 5 Notch
    float freqHz = 1000.0f;
    float q = 1.0f;
    float gainDb = 0.0f;
    std::int32_t slopeDbPerOct = 12;
    bool dynamic = false;
    float thresholdDb = -24.0f;
    float rangeDb = -6.0f;
    float attackMs = 10.0f;
    float releaseMs = 150.0f;
    std::int32_t externalKey = 0; // 1: the detector listens to the sidechain ("Key 3/4")

    bool operator== (const BandParams&) const = default;
};

/** The KickPocket settings, in plain units. */
struct KickPocketParams
{
    bool enabled = false;
    float freqHz = 70.0f;
    float q = 1.0f;
    float depthDb = -4.0f;
    float thresholdDb = -24.0f;
    float attackMs = 3.0f;
    float recoveryMs = 120.0f;
    float kneeDb = 6.0f;
    bool bypass = false;
    std::int32_t audition = 0; // 0 Off, 1 Listen, 2 Delta
    bool internalKey = false;
};

/** One snapshot of everything the engine needs. */
struct EqSettings
{
    BandParams bands[8];
    KickPocketParams kickPocket;
    std::int32_t phaseMode = 0; // effective phase: 0 Minimum, 1 Linear, 2 Natural
    float inGainDb = 0.0f;
    float outGainDb = 0.0f;
    bool bypass = false;
    std::int32_t quality = 0;   // 0 Live, 1 Standard, 2 Premium
    std::int32_t character = 0; // 0 Clean, 1 Gentle, 2 Cool, 3 Warm, 4 Aggressive
};

} // namespace oveq
