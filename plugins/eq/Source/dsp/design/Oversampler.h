#pragma once

// Linear-phase polyphase FIR interpolator and decimator pair for one channel, built from one
// Kaiser-windowed sinc. Up then down delays by (taps - 1) / factor base-rate samples: 72 for
// factor 2 with kind 2, 88 for factor 4 with kind 3.

#include <vector>

namespace oveq
{

double besselI0 (double x) noexcept;

// taps coefficients of a Kaiser-windowed sinc low-pass, normalised to unity sum.
std::vector<double> designKaiserLowpass (int taps, double cutoff, double beta);

class Oversampler
{
public:
    // factorCode 1 = 2x, 2 = 4x, 3 = 8x, other = 1x (a pure delay of the kind's base length).
    // Allocates: prepare time only.
    void prepare (int factorCode, int kind);
    void reset() noexcept;

    // Writes factor samples to out.
    void upsample (double x, double* out) noexcept;
    // Reads factor samples, returns one (aligned with the first sub-sample).
    double downsample (const double* in) noexcept;

    int getFactor() const noexcept { return factor; }
    // Base-rate delay of an upsample followed by a downsample.
    int getLatency() const noexcept
    {
        return factor > 1 ? (taps - 1) / factor : (int) delayLine.size() - 1;
    }
    const std::vector<double>& getPrototype() const noexcept { return prototype; }

    static int baseDelayForKind (int kind) noexcept;

private:
    int factorCode = 0;
    int kind = 0;
    int factor = 1;
    int taps = 1;
    int tapsPerPhase = 1;
    std::vector<double> prototype;
    std::vector<double> polyphase;
    std::vector<double> upRing;
    std::vector<double> downRing;
    std::vector<double> delayLine;
    int upPos = 0;
    int downPos = 0;
    int delayPos = 0;
};

} // namespace oveq
