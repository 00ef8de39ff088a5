#pragma once

// The four distortion chains (GREEN, RED, BLACK, PINK) and the mode slot that runs one of them
// between an interpolator and a decimator. A chain runs stage by stage over the oversampled
// pairs of up to `maxChunk` base-rate samples, each with its own drive.

#include "Oversampling.h"

#include <array>
#include <vector>

namespace ovx
{

enum Mode
{
    green = 0,
    red = 1,
    black = 2,
    pink = 3
};

/** Base-rate samples per chain run: the coefficient tick, so coefficients hold over a run. */
constexpr int maxChunk = 8;

/** Trapezoidal state-variable filter; its high, band and low outputs are used. */
struct StateVariable
{
    double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    Pair s1 = Pair::zero(), s2 = Pair::zero();
};

/** The RED mid bell: a state-variable filter plus its band gain (A^2 - 1) k. */
struct BellFilter : StateVariable
{
    double bell = 0.0;
};

/** Trapezoidal one-pole. */
struct OnePole
{
    double G = 0.0;
    Pair s = Pair::zero();
};

/** High shelf: one-pole low-pass plus the linear gain H of the band above it. */
struct ShelfFilter : OnePole
{
    double highGain = 1.0;
};

/** tanh(k (u + b)) - tanh(k b), made alias-poor by first-order antiderivative processing. */
class AntiderivativeTanh
{
public:
    /** Sets the shape and resets the state. */
    void setShape (double slope, double bias) noexcept;
    /** xPrev = 0, FPrev = F(0). */
    void resetState() noexcept;
    /** Takes the other stage's previous input and recomputes the previous value with this
        stage's own shape. */
    void copyStateFrom (const AntiderivativeTanh& other) noexcept;
    void flushDenormals() noexcept;
    /** In place over `count` pairs; `scratch` holds at least `count` pairs. */
    void processBlock (Pair* x, Pair* scratch, int count) noexcept;

    /** F(x) = ln(2 cosh z) / k - c x with z = k (x + b), written so that large |z| neither
        overflows nor loses precision. */
    Pair antiderivative (Pair x) const noexcept;

    double slope() const noexcept { return k; }
    double bias() const noexcept { return b; }
    Pair previousInput() const noexcept { return xPrev; }
    Pair previousValue() const noexcept { return FPrev; }

private:
    double k = 1.0, b = 0.0, c = 0.0, inverseK = 1.0;
    Pair xPrev = Pair::zero(), FPrev = Pair::zero();
};

/** Per-sample coefficients 1 - e^(-1/(t fs)) of the PINK gate, at the host rate. */
struct GateCoefficients
{
    double attack = 0.0, release = 0.0, open = 0.0, close = 0.0;

    static GateCoefficients forRate (double hostRate) noexcept;
};

struct PinkGate
{
    double envelope = 0.0, gain = 0.0, previousGain = 0.0;
};

/** One base-rate step of the PINK gate from the level e of the pre-filtered input: gain moves
    toward 0 below -66 dBFS, 1 above -54 dBFS, a smoothstep between. */
void updatePinkGate (PinkGate& gate, double e, const GateCoefficients& c) noexcept;

struct ModeSlot;
using ChainFunction = void (*) (ModeSlot&, const double* drives, int baseSamples,
                                const GateCoefficients&);

/** The chains, in place over the slot's block: `baseSamples` runs of `factor` pairs, run s
    driven by drives[s]. The PINK chain also steps the slot's gate once per run. */
void processGreen (ModeSlot&, const double* drives, int baseSamples,
                   const GateCoefficients&) noexcept;
void processRed (ModeSlot&, const double* drives, int baseSamples,
                 const GateCoefficients&) noexcept;
void processBlack (ModeSlot&, const double* drives, int baseSamples,
                   const GateCoefficients&) noexcept;
void processPink (ModeSlot&, const double* drives, int baseSamples,
                  const GateCoefficients&) noexcept;

/** One complete chain with its own interpolator and decimator. */
struct ModeSlot
{
    int mode = green;
    int factor = 1;
    double oversampledRate = 48000.0;

    StateVariable lowCut, post;
    BellFilter mid;
    OnePole preA, preB, dcBlocker;
    ShelfFilter shelf;
    AntiderivativeTanh s1, s2;
    PinkGate gate;

    double driveDb = -1.0, drive = 1.0; // drive cache
    double cachedTone = -1.0, cachedLowCut = -1.0, cachedRate = -1.0;
    int cachedMode = 0;

    HalfbandInterpolator interpolator;
    HalfbandDecimator decimator;
    ChainFunction chain = &processGreen;

    std::vector<Pair> block, scratch;          // maxChunk x maxFactor pairs each
    std::array<double, 1 << maxStages> ramp{}; // (j + 1) / factor, the PINK gate's ramp
};

/** Sizes the slot's rings and blocks for the plans up to maxFactor (prepare time). */
void allocateSlot (ModeSlot& slot, const PlanTable& plans, int maxFactor);

/** Mode (0 ... 3), factor (a power of two, limited to the designed plans), oversampled rate,
    plans and shapes; the decimator is emptied and the shaper states reset. */
void configureSlot (ModeSlot& slot, int mode, int factor, double hostRate, const PlanTable& plans,
                    int maxFactor) noexcept;

/** Empties every ring and zeroes every filter, shaper and gate state. */
void clearSlot (ModeSlot& slot) noexcept;

/** Coefficients for the smoothed tone (0 ... 1) and low cut (Hz); nothing when tone, low cut,
    rate and mode equal the cached values, unless forced. */
void updateCoefficients (ModeSlot& slot, double tone, double lowCut, bool force) noexcept;

/** Whether updateCoefficients (not forced) would leave the slot as it is. */
bool coefficientsCurrent (const ModeSlot& slot, double tone, double lowCut) noexcept;

/** Flushes filter, shaper and gate states below 1e-30 to zero. */
void flushDenormals (ModeSlot& slot) noexcept;

/** g = tan(pi f / rate) of a corner, limited to 0.49 x rate. */
double prewarp (double corner, double rate) noexcept;
void designOnePole (OnePole& filter, double corner, double rate) noexcept;
/** k = sqrt 2: a Butterworth low-pass (and high-pass from the same filter). */
void designLowpass (StateVariable& filter, double corner, double rate) noexcept;
void designHighShelf (ShelfFilter& shelf, double corner, double rate, double dB) noexcept;

/** The slot's whole path for `count` (<= maxChunk) base-rate pairs: each input into the
    history and through the interpolator, the chain over the oversampled block, the decimator
    back to one pair per input. */
void processSlot (ModeSlot& slot, const Pair* in, int count, const double* drives,
                  const GateCoefficients& gate, Pair* out) noexcept;

} // namespace ovx
