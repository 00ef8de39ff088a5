#pragma once

// Linear-phase polyphase FIR interpolator and decimator pair for one channel, built from one
// Kaiser-windowed sinc. Up then down delays by (taps - 1) / factor base-rate samples: 72 for
// factor 2 with kind 2, 88 for factor 4 with kind 3.

#include <cstddef>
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

    // The phases, for block versions of the same filters (factor 2 or more): tapsPerPhase
    // coefficients each. Interpolator phase i weighs the input 0, 1, ... samples back; decimator
    // phase s the sub-sample s of the call 0, 1, ... back for s = 0, else of the call 1, 2, ...
    // back. A phase of one nonzero tap gives its index, else -1.
    int getTapsPerPhase() const noexcept { return tapsPerPhase; }
    const double* interpolatorPhase (int i) const noexcept
    {
        return polyphase.data() + (std::size_t) (i * tapsPerPhase);
    }
    const double* decimatorPhase (int s) const noexcept
    {
        return decimatorPhases.data() + (std::size_t) (s * tapsPerPhase);
    }
    int interpolatorSingleTap (int i) const noexcept { return upSingle[(std::size_t) i]; }
    int decimatorSingleTap (int s) const noexcept { return downSingle[(std::size_t) s]; }

    static int baseDelayForKind (int kind) noexcept;

private:
    int factorCode = 0;
    int kind = 0;
    int factor = 1;
    int taps = 1;
    int tapsPerPhase = 1;
    std::vector<double> prototype;
    // Phase i of the interpolator: factor * prototype[i + j * factor]; phase s of the decimator
    // (the sub-samples s of past calls): prototype[k * factor - s], k from 0 for s = 0, else 1.
    std::vector<double> polyphase;
    std::vector<double> decimatorPhases;
    // A phase whose taps all vanish but one (a band-limited prototype's zeros: phase 0 of a
    // half- or quarter-band one) is that one tap: its index, or -1 for a full phase.
    std::vector<int> upSingle, downSingle;
    std::vector<double> upRing;
    std::vector<double> downRing; // factor rings of 2 * tapsPerPhase, each sample stored twice
    std::vector<double> delayLine;
    int upPos = 0;
    int downPos = 0;
    int delayPos = 0;
};

/** Both channels of an Oversampler of factor 2 or 4 over stretches of samples, the channels
    interleaved in pairs at the oversampled rate. The sums are the per-channel ones, regrouped:
    the prototype is symmetric, so the interpolator's phases i and F - i (and the decimator's
    taps n and taps - 1 - n) share one multiply on the sum and the difference of their two
    samples, and the phase that is a single tap is that tap. With AVX2 and FMA (unless
    wideAllowed is false) two base-rate samples run in one register, and a stretch's odd last
    sample takes the same steps: the output does not depend on where stretches are cut. */
class StereoOversampler
{
public:
    // Allocates: prepare time only. Other factors or kinds run the two Oversamplers.
    void prepare (int factorCode, int kind, bool wideAllowed = true);
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }
    int getLatency() const noexcept { return channels[0].getLatency(); }

    // len base-rate samples of each channel (r null: zeros) to len * factor pairs.
    void upsample (const float* l, const float* r, int len, double* out2) noexcept;
    // len * factor pairs to len base-rate samples of each channel (r null: left out).
    void downsample (const double* in2, int len, float* l, float* r) noexcept;

private:
    void slideUp (int len) noexcept;
    void slideDown (int len) noexcept;

    Oversampler channels[2]; // the prototype, and the plain path for other kinds
    bool folded = false, wide = false;
    int factor = 1;
    int half = 0; // the interpolator's phases have 2 half taps; the decimator spans 2 half
                  // base-rate samples
    double center = 0.0, downCenter = 0.0;
    // Per phase i in 1 .. F/2: the half sums of the mirrored pairs and their half differences.
    std::vector<double> upSum, upDiff;
    // Per r in 1 .. F-1 and q below half: h[F q + r].
    std::vector<double> downTaps;
    int capacity = 0;             // pairs per ring beyond the history
    std::vector<double> upRing;   // pairs: history, then the stretch
    std::vector<double> downRing; // factor planes of pairs, one per sub-sample
    int upPos = 0, downPos = 0;   // where the next sample goes
};

} // namespace oveq
