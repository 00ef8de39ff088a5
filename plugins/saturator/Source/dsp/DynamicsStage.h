#pragma once

// The dynamics stage of one channel: positive amounts give back the transients the saturation
// flattened, negative amounts tame peaks, 0 leaves the wet signal alone. It changes the level
// of the DC-blocked wet only, keeps its long-term power, and holds its measurements while the
// dry signal is below -60 dBFS.

#include "ChannelFilters.h"

#include <cstdint>

namespace ovsat
{

struct DynamicsConstants
{
    double dcPole = 0.9954;
    double keyAttack = 0, fastAttack = 0, slowAttack = 0, presenceAttack = 0, release = 0;
    double longAverage = 0, veryLongAverage = 0, gainSmoothing = 0;
    uint32_t maxCount = 1;

    void prepare (double fs, double keyAttackSeconds, double pole) noexcept;
};

// ceil(c / (1 - c)), raised while N / (N + 1) < c (at most four times), limited to 1 .. 2^30.
uint32_t averageCountLimit (double c) noexcept;

class DynamicsDetector
{
public:
    void clear() noexcept { *this = DynamicsDetector{}; }

    // a wet, b dry, c amount (-1..1), x key, d detector input.
    double process (const DynamicsConstants& k, double a, double b, double c, double x,
                    double d) noexcept;

    double lastGain() const noexcept { return gLast; }

private:
    DcBlocker dcWet, dcDetector;
    double presence = 0, keyEnv = 0, detectorEnv = 0, fastEnv = 0, slowEnv = 0, peakEnv = 0;
    double avgDifference = 0, avgPeak = 0, powerIn = 0, powerOut = 0;
    bool haveDifference = false, havePeak = false, havePower = false;
    uint32_t count = 0;
    double gLast = 1.0;
};

} // namespace ovsat
