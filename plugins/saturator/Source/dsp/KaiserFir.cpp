/*
 * Computes Kaiser-windowed sinc filters and runs them, either on one channel or on two lanes at
 * once with a change of sample rate. FirBank::design must come before the two kernels, since it
 * lays out the taps they read: by phase for upsample and whole for downsample. The kernels keep no
 * signal state. They read past inputs at negative indices, so the caller must keep enough valid
 * samples in front of the block, whereas firProcess carries its past in a separate history buffer.
 */
#include "KaiserFir.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
constexpr double pi = 3.14159265358979323846;

Stereo both (double v) noexcept
{
    return Stereo{v, v};
}
} // namespace

// Sums the power series (x * x / 4)^k / (k!)^2, deriving each term from the one before. For x = 2
// the terms are 1, 1, 0.25, 0.0278 and so on, adding up to about 2.28.
double besselI0 (double x) noexcept
{
    const double y = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 40; ++k)
    {
        term *= y / ((double) k * k);
        sum += term;
        if (term < 1e-16 * sum)
            break;
    }
    return sum;
}

std::vector<double> designKaiserLowpass (int taps, double cutoff, double beta)
{
    std::vector<double> h ((size_t) std::max (taps, 0));
    // An even tap count puts the centre between two taps: 1.5 for 4 taps, 2 for 5.
    const double centre = (taps - 1) / 2.0;
    const double i0Beta = besselI0 (beta);
    for (int i = 0; i < taps; ++i)
    {
        const double d = i - centre;
        // At the centre the quotient would be 0 / 0; its limit is 2 * cutoff.
        const double sinc =
            std::abs (d) < 1e-9 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * d) / (pi * d);
        // Position in the window from -1 to 1. A single tap has no span to divide by and sits at
        // the peak.
        const double r = taps < 2 ? 0.0 : 2.0 * i / (taps - 1) - 1.0;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[(size_t) i] = window * sinc;
    }
    return h;
}

void firProcess (double* x, int count, const std::vector<double>& taps, double* history,
                 double* scratch, double gain) noexcept
{
    const int T = (int) taps.size();
    if (T == 0 || count <= 0)
        return;
    // Copying the input out first is what allows x to be overwritten below. The scratch buffer
    // needs room for T - 1 + count values.
    std::copy_n (history, T - 1, scratch);
    std::copy_n (x, count, scratch + T - 1);
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < T; ++j)
            sum += taps[(size_t) j] * scratch[T - 1 + i - j];
        x[i] = gain * sum;
    }
    // Also right for blocks shorter than the history: with T = 4 and count = 2 it keeps
    // scratch[2..4], one old input and both new ones.
    std::copy_n (scratch + count, T - 1, history);
}

//==============================================================================
void FirBank::design (int numTaps, double cutoff, double beta, int factor)
{
    // phaseStart and phaseLength have eight entries, which sets the upper limit.
    fac = std::clamp (factor, 1, 8);
    taps = designKaiserLowpass (numTaps, cutoff, beta);
    wide.clear();
    for (double t : taps)
        wide.push_back (both (t));

    phaseTaps.clear();
    maxPhaseLength = 1;
    for (int p = 0; p < fac; ++p)
    {
        phaseStart[p] = (int) phaseTaps.size();
        // With 7 taps and a factor of 2, phase 0 gets taps 0, 2, 4, 6 and phase 1 gets 1, 3, 5, so
        // phases can differ in length.
        for (int j = p; j < numTaps; j += fac)
            phaseTaps.push_back (both (taps[(size_t) j]));
        phaseLength[p] = (int) phaseTaps.size() - phaseStart[p];
        maxPhaseLength = std::max (maxPhaseLength, phaseLength[p]);
    }
}

// Four outputs at a time share each tap load and keep four independent sums in flight; each
// sum still runs over its taps in ascending order.
void FirBank::upsample (const Stereo* in, int n, Stereo* out) const noexcept
{
    const int F = fac;
    // Zero-stuffing spreads each input over F outputs, and this gain restores the level.
    const Stereo gain = both ((double) F);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const Stereo* x = in + k;
        for (int p = 0; p < F; ++p)
        {
            const Stereo* t = phaseTaps.data() + phaseStart[p];
            const int Q = phaseLength[p];
            Stereo a0{}, a1{}, a2{}, a3{};
            for (int q = 0; q < Q; ++q)
            {
                const Stereo c = t[q];
                a0 += c * x[-q];
                a1 += c * x[1 - q];
                a2 += c * x[2 - q];
                a3 += c * x[3 - q];
            }
            out[k * F + p] = gain * a0;
            out[(k + 1) * F + p] = gain * a1;
            out[(k + 2) * F + p] = gain * a2;
            out[(k + 3) * F + p] = gain * a3;
        }
    }
    // Handles the up to three inputs left over: for n = 10, the last two.
    for (; k < n; ++k)
    {
        const Stereo* x = in + k;
        for (int p = 0; p < F; ++p)
        {
            const Stereo* t = phaseTaps.data() + phaseStart[p];
            const int Q = phaseLength[p];
            Stereo a{};
            for (int q = 0; q < Q; ++q)
                a += t[q] * x[-q];
            out[k * F + p] = gain * a;
        }
    }
}

void FirBank::downsample (const Stereo* in, int n, Stereo* out) const noexcept
{
    const int F = fac;
    const int T = numTaps();
    const Stereo* t = wide.data();
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        // Outputs lie F inputs apart, so filtered samples that decimation would discard are never
        // computed.
        const Stereo* x0 = in + k * F;
        const Stereo* x1 = x0 + F;
        const Stereo* x2 = x1 + F;
        const Stereo* x3 = x2 + F;
        Stereo a0{}, a1{}, a2{}, a3{};
        for (int j = 0; j < T; ++j)
        {
            const Stereo c = t[j];
            a0 += c * x0[-j];
            a1 += c * x1[-j];
            a2 += c * x2[-j];
            a3 += c * x3[-j];
        }
        out[k] = a0;
        out[k + 1] = a1;
        out[k + 2] = a2;
        out[k + 3] = a3;
    }
    for (; k < n; ++k)
    {
        const Stereo* x = in + k * F;
        Stereo a{};
        for (int j = 0; j < T; ++j)
            a += t[j] * x[-j];
        out[k] = a;
    }
}

} // namespace ovsat
