#pragma once

// The squared-magnitude fit of the matched design: its sample points, the grid around a
// section's natural frequency and the weighted sums over it. Internal to the design library,
// and like the matched design built without contracted multiply-adds.

#include "BandDesign.h"
#include "Fft.h"

#include <cmath>

namespace oveq::matched
{
inline constexpr double pi = 3.14159265358979323846;

// Loops over the points in a form the compiler vectorises; the wide versions are the same
// loops for AVX2 (the files that use it contract no multiply-adds, so they give the same values).
#define OVEQ_POINT_LOOP inline __attribute__ ((always_inline))

/** |1 + a1 z^-1 + a2 z^-2|^2 on the unit circle, from phi = sin^2 (theta / 2) and
    psi = 4 phi (1 - phi) = sin^2 theta: with s0 = 1 + a1 + a2 and s1 = a1 + 2 a2,
      re = s0 - 2 (a1 phi + a2 psi),  im^2 = psi (s1 - 4 a2 phi)^2.
    Poles near z = 1 make s0 and s1 small but exact (sums of nearly opposite values), so the
    small values at low angles keep their relative precision, which the complex product, whose
    terms are near 1, loses. */
struct PoleSums
{
    double a1, a2, s0, s1;

    static PoleSums of (double a1, double a2) noexcept
    {
        return {a1, a2, 1.0 + a1 + a2, a1 + 2.0 * a2};
    }

    double normAt (double phi, double psi) const noexcept
    {
        const double re = s0 + (a1 * (-2.0 * phi) + a2 * (-2.0 * psi));
        const double t = s1 - a2 * (4.0 * phi);
        return re * re + psi * t * t;
    }
};

/** Sample points of the squared-magnitude fit, see matchSection. */
struct FitPoints
{
    static constexpr int capacity = 88; // 48 + 12 + 25, to a multiple of 8
    int count = 0;
    alignas (32) double phi[capacity]; // sin^2 (theta / 2)
    alignas (32) double psi[capacity]; // 4 phi (1 - phi) = sin^2 theta
    alignas (32) double w[capacity];   // analog angular frequency of the angle
    alignas (32) double w2[capacity];  // its square
    alignas (32) double weight[capacity];

    void add (double phiValue, double psiValue, double wValue, double wt) noexcept
    {
        const int k = count++;
        phi[k] = phiValue;
        psi[k] = psiValue;
        w[k] = wValue;
        w2[k] = wValue * wValue;
        weight[k] = wt;
    }

    void addAngle (double theta, double fs, double wt) noexcept
    {
        const double sn = std::sin (theta / 2.0);
        const double ph = sn * sn;
        add (ph, 4.0 * ph * (1.0 - ph), 2.0 * pi * (theta * fs / (2.0 * pi)), wt);
    }
};

// The points that depend on the rate only: the 48 logarithmic ones, then the 12 above the band.
struct RatePoints
{
    double fs = 0.0;
    FitPoints points;

    void build (double rate) noexcept;
};

/** The fit's points for one natural frequency, the rate's and then the octaves around thetaC,
    with what each brings to the sums apart from the section, laid out to be read eight at a
    time; rebuilt only when thetaC changes (the sections of a Butterworth cut share it). The
    points past the real ones repeat the last with weight 0. */
struct MatchGrid
{
    static constexpr int capacity = FitPoints::capacity;
    double fs;
    double wMax;
    const RatePoints* rate = nullptr;
    double centre = -1.0, phiC = 0.0, psiC = 0.0;
    RatePoints ownRate;
    bool wide = false;  // the point loops with AVX2
    bool wider = false; // and those that have one with AVX-512
    FitPoints octaves;  // with the padding
    int count = 0, realCount = 0;
    alignas (64) double phi[capacity], psi[capacity];
    // weight g, weight g (1 - phi), weight g phi / phiC, weight g g
    alignas (64) double wg[capacity], wgOmp[capacity], wgPpc[capacity], wgg[capacity];

    // |S|^2 = |num|^2 / (d1^2 w^2 + (d2 - d0 w^2)^2) as w^2 / |num|^2 and (d2 - d0 w^2)^2 /
    // |num|^2: what the sections of a cut share, for the coefficients it was made from.
    alignas (64) double w2n[capacity], drn[capacity];
    double numMadeFor[3] = {}, denMadeFor[2] = {};
    bool sectionMade = false;

    explicit MatchGrid (double sampleRate) noexcept;

    void build (double thetaC) noexcept;

    void weigh (const double* ph, const double* wt, int n, int at, double inverse) noexcept;

    // The points thetaC 2^(i / 8) below wMax, two at a time: sin and cos of theta / 4, then
    // sin (theta / 2) from the double angle (theta < pi, so theta / 4 is within the kernels'
    // range).
    void addOctaves (double thetaC) noexcept;

    double g (int k) const noexcept
    {
        return 4.0 * phi[k] * (phiC - phi[k]);
    }

    void prepareSection (const double* num, const double* den) noexcept;

    void shareSection (const double* num, const double* den, const double* pw, const double* pw2,
                       int n, int at) noexcept;

    // The point k's angular frequency and weight.
    double w (int k) const noexcept
    {
        return k < rate->points.count ? rate->points.w[k] : octaves.w[k - rate->points.count];
    }
    double weight (int k) const noexcept
    {
        return k < rate->points.count ? rate->points.weight[k]
                                      : octaves.weight[k - rate->points.count];
    }
};

// The weighted sums of the fit.
struct FitSums
{
    double gg = 0.0, gr = 0.0;
};

// What a section brings to the sums.
struct FitSection
{
    // |D|^2 = c0 + c1 phi + c2 phi^2 on the unit circle, PoleSums' form regrouped: c0 = s0^2,
    // c1 = 4 (s1^2 - s0 (a1 + 4 a2)) (the slope at phi = 0, from the small sums), c2 = 16 a2.
    // Two multiply-adds per point where that form takes six.
    double c0, c1, c2;
    double d1sq; // den[1]^2
    double B0, R;
};

// The sums, per point with t = |D|^2 |S|^2 the target and m = (1 - phi) B0 + phi R / phiC the
// fixed part of the model: w g^2 / t^2, and w g (t - m) / t^2 = w g (v - m v^2) with
// v = 1 / t, summed as w g v, w g (1 - phi) v^2 and w g phi / phiC v^2, which B0 and R then
// weigh. v = (d1^2 w^2 / |num|^2 + (d2 - d0 w^2)^2 / |num|^2) / |D|^2 is one division, where
// the complex division and the two quotients took five; |D|^2 as in PoleSums. A point whose t
// is so small that the plain sums clamp it, or whose terms are not finite, sends the section
// to the plain sums (false).
struct FitTotals
{
    double gg, wv, ompV2, ppcV2, worst;

    bool apply (const FitSection& s, FitSums& sums) const noexcept
    {
        const double gr = wv - s.B0 * ompV2 - s.R * ppcV2;
        if (!(worst <= 1e300) || !std::isfinite (gg) || !std::isfinite (gr))
            return false;
        sums.gg += gg;
        sums.gr += gr;
        return true;
    }
};

//==============================================================================
bool fitSums (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept;

#if OVEQ_WIDE
// The same, four points per register with fused multiply-adds.
OVEQ_WIDE_TARGET bool fitSumsWide (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept;

// Eight points per register, for S sections that share the grid side by side, so that one
// section's long divisions and sums overlap another's. Each section's sums take the same steps
// whatever S is.
template <int S>
OVEQ_WIDER_TARGET void fitSumsWider (const MatchGrid& g, const FitSection* s,
                                     FitTotals* totals) noexcept;
#endif

// The plain sums, point by point through complexDivide, for the sections the fast sums leave.
void accumulateChecked (const MatchGrid& grid, const AnalogSection& s, const PoleSums& poles,
                        double B0, double R, FitSums& sums) noexcept;

} // namespace oveq::matched
