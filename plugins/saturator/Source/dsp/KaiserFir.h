#pragma once

// Kaiser-windowed FIR low-pass filters of the oversampled path, the plain single-channel FIR
// they are defined by, and the stereo polyphase kernels that run them.

#include "StereoMath.h"

#include <vector>

namespace ovsat
{

double besselI0 (double x) noexcept;

// Taps of a windowed sinc cutting at `cutoff` cycles per sample; not normalised.
std::vector<double> designKaiserLowpass (int taps, double cutoff, double beta);

// y[i] = gain * sum_j taps[j] * scratch[T - 1 + i - j], where scratch holds the T - 1 previous
// inputs (history) and then the count new ones. In place; the history moves on.
void firProcess (double* x, int count, const std::vector<double>& taps, double* history,
                 double* scratch, double gain) noexcept;

// One FIR split into `factor` phases for interpolation after zero-stuffing, and kept whole for
// decimation. Both kernels add the same products in the same order as firProcess and only skip
// products with the stuffed zeros, so their results equal it (up to the sign of a zero).
class FirBank
{
public:
    void design (int numTaps, double cutoff, double beta, int factor);

    int factor() const noexcept { return fac; }
    int numTaps() const noexcept { return (int) taps.size(); }
    const std::vector<double>& coefficients() const noexcept { return taps; }

    // Base-rate samples the interpolator reads before its first new input.
    int upHistory() const noexcept { return maxPhaseLength - 1; }
    // Oversampled samples the decimator reads before its first new input.
    int downHistory() const noexcept { return numTaps() - 1; }

    // in[-upHistory() .. n-1] -> out[0 .. n*factor-1], with the interpolation gain `factor`.
    void upsample (const Stereo* in, int n, Stereo* out) const noexcept;
    // in[-downHistory() .. n*factor-1] -> out[0 .. n-1], every factor-th filtered sample.
    void downsample (const Stereo* in, int n, Stereo* out) const noexcept;

private:
    std::vector<double> taps;
    std::vector<Stereo> wide;      // taps, each in both lanes
    std::vector<Stereo> phaseTaps; // phase p: taps[p], taps[p + F], ... in both lanes
    int phaseStart[8] = {};
    int phaseLength[8] = {};
    int maxPhaseLength = 1;
    int fac = 1;
};

} // namespace ovsat
