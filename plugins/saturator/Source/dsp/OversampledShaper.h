#pragma once

// The oversampled waveshaper of both channels: zero-stuffing and interpolation, the curve of the
// character and flavour at the oversampled rate, decimation. The two channels run side by side
// in the filters; each has its own curve state.

#include "KaiserFir.h"
#include "ShaperCurves.h"

#include <vector>

namespace ovsat
{

class OversampledShaper
{
public:
    static constexpr int lanes = 2;

    // Sizes every buffer for blocks of up to maxBlock base-rate samples. Allocates.
    void prepare (int maxBlock, double baseRate);
    // FIR histories and curve states of both lanes.
    void clear() noexcept;
    // One lane's FIR histories and curve state.
    void clearLane (int lane) noexcept;
    // Forgets the configured factor, character and flavour.
    void unconfigure() noexcept;

    // Constants of the curve at factor x base rate; flavour limited to 0..3.
    void configure (int factor, int character, int flavour) noexcept;

    // n base-rate samples of lanes 0 and 1 (in[1] may be null: that lane gets silence).
    void process (const float* const* in, float* const* out, int numLanes, int n,
                  const FirBank& bank, int character, int flavour) noexcept;

    // One oversampled sample of one lane through the configured curve.
    double shape (double x, int lane, int character, int flavour) noexcept;

    // Starting level of the level envelopes (both Tube envelopes and the Transistor gate's).
    void setEnvelopes (int lane, double level) noexcept;

    struct LaneState
    {
        AdaaState adaa;
        double tubeEnv1 = 0.0, tubeEnv2 = 0.0;
        double gateEnv = 0.0, gate = 1.0;
        double tapeM = 0.0, tapeY1 = 0.0;
        double pre1 = 0.0, pre2 = 0.0, de1 = 0.0, de2 = 0.0;
    };

    struct Constants
    {
        double tubeAttack1 = 0, tubeRelease1 = 0, tubeAttack2 = 0, tubeRelease2 = 0;
        double gateAttack = 0, gateRelease = 0, gateOpen = 0, gateClose = 0;
        TubeRow tube{};
        double tubeScale = 0, tubeNegative = 0;
        BiquadCoeffs preEmphasis, deEmphasis;
        double tapeLevel = 1, tapeBacklash = 0, tapeSmoothing = 1;
    };

private:
    template <int kind>
    double shapeOne (double x, LaneState& s) const noexcept;
    template <int kind>
    void shapeBlock (const Stereo* in, Stereo* out, int count, int numLanes) noexcept;
    void shapeBlock (const Stereo* in, Stereo* out, int count, int numLanes, int kind) noexcept;

    double baseRate = 48000.0;
    int maxBlock = 1;
    int factor = -1, character = -1, flavour = -1;
    int curve = 0; // curveKind of the configured character and flavour
    Constants k;
    LaneState state[lanes];

    // The filter inputs are written on through room beyond one block, and only moved back to
    // the front (history and all) when a block no longer fits: the move's cost is then spread
    // over many blocks instead of paid by each one.
    static constexpr int historyLength = 256;
    static constexpr int upRoom = 1024, downRoom = 4096;
    std::vector<Stereo> upInput;   // history, then the block's base-rate input, from upPos
    std::vector<Stereo> upOutput;  // the block, oversampled
    std::vector<Stereo> downInput; // history, then the shaped block, from downPos
    std::vector<Stereo> result;    // decimated block
    size_t upPos = historyLength, downPos = historyLength;
};

// Which curve a character and flavour use, as one index for dispatch.
int curveKind (int character, int flavour) noexcept;

} // namespace ovsat
