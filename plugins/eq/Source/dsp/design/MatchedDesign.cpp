// The matched Natural design: poles by the matched z-transform, zeros fixed or fitted to the
// squared magnitude of the analog section. Closed-form apart from the fit's sums over about 85
// sample points, which the audio thread runs for every section of a band whose design moves.

#include "MatchedDesign.h"
#include "NaturalDesign.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;

bool isFirstOrder (const AnalogSection& s) noexcept
{
    return s.den[0] == 0.0;
}

Complex analogAtAngle (const AnalogSection& s, double theta, double fs) noexcept
{
    return s.evaluate (theta * fs / (2.0 * pi));
}

double denominatorSquared (double a1, double a2, const Complex& zi) noexcept
{
    return std::norm (1.0 + a1 * zi + a2 * zi * zi);
}

GridRatios makeGridRatios() noexcept
{
    GridRatios r{};
    for (int i = 0; i < 48; ++i)
        r.matchLog[i] = std::pow (0.001, 1.0 - (i + 0.5) / 48.0);
    for (int i = 0; i < 40; ++i)
        r.refineLog[i] = std::pow (0.001, 1.0 - (i + 0.5) / 40.0);
    for (int i = -12; i <= 12; ++i)
        r.octave[i + 12] = std::pow (2.0, i / 8.0);
    return r;
}

//==============================================================================
// Sample points of the squared-magnitude fit, see designMatchedSection. What depends only on the
// angle, or on the angle and the natural frequency, is computed once and shared by every section
// of a cascade.
struct MatchPoints
{
    static constexpr int capacity = 48;
    int count = 0;
    double w[capacity];                // analog angular frequency of the angle
    double phi[capacity];              // sin^2 (theta / 2)
    double psi[capacity];              // 4 phi (1 - phi)
    double zr[capacity], zi[capacity]; // z^-1
    double weight[capacity];

    void add (double theta, double fs, double wt) noexcept
    {
        const double sn = std::sin (theta / 2.0);
        phi[count] = sn * sn;
        psi[count] = 4.0 * phi[count] * (1.0 - phi[count]);
        // std::polar (1, -theta), with one shared argument reduction
        zr[count] = std::cos (theta);
        zi[count] = -std::sin (theta);
        w[count] = 2.0 * pi * (theta * fs / (2.0 * pi));
        weight[count] = wt;
        ++count;
    }
};

double fitBandEdge (double fs) noexcept
{
    return 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
}

// The point sets that depend on the rate only.
struct RatePoints
{
    double fs = 0.0;
    MatchPoints logPoints, upperPoints;

    void build (double rate) noexcept
    {
        fs = rate;
        const double wMax = fitBandEdge (rate);
        logPoints.count = upperPoints.count = 0;
        const auto& ratios = gridRatios();
        for (int i = 0; i < 48; ++i)
            logPoints.add (wMax * ratios.matchLog[i], fs, 1.0);
        for (int i = 1; i <= 12; ++i)
            upperPoints.add (wMax + i * (pi - wMax) / 12.0, fs, 0.25);
    }
};

// The design rates of the usual host rates at 2x and 4x, built when the library loads; any
// other rate builds its points per design.
struct CommonRatePoints
{
    static constexpr int count = 10;
    RatePoints rates[count];

    const RatePoints* find (double fs) const noexcept
    {
        for (const auto& r : rates)
            if (r.fs == fs)
                return &r;
        return nullptr;
    }
};

CommonRatePoints makeCommonRatePoints() noexcept
{
    CommonRatePoints c;
    const double rates[CommonRatePoints::count] = {64000.0,  88200.0,  96000.0,  128000.0,
                                                   176400.0, 192000.0, 352800.0, 384000.0,
                                                   705600.0, 768000.0};
    for (int i = 0; i < CommonRatePoints::count; ++i)
        c.rates[i].build (rates[i]);
    return c;
}

const CommonRatePoints& commonRatePoints() noexcept
{
    static const CommonRatePoints c = makeCommonRatePoints();
    return c;
}

// Built when the library loads, so that no design, on the audio thread least of all, pays for
// the tables (and whatever order static objects elsewhere are built in, they are ready).
[[maybe_unused]] const bool tablesBuilt = (commonRatePoints(), gridRatios(), true);

// The three point sets of the fit and their g = psi - phi psiC / phiC: the octaves around the
// natural frequency, and g, are rebuilt only when that changes (the sections of a Butterworth
// cut share it).
struct MatchGrid
{
    double fs;
    double wMax;
    const RatePoints* rate = nullptr;
    double centre = -1.0, phiC = 0.0, psiC = 0.0;
    Complex centreDelay; // z^-1 at the natural frequency
    MatchPoints octavePoints;
    double gLog[MatchPoints::capacity], gOctave[MatchPoints::capacity],
        gUpper[MatchPoints::capacity];
    RatePoints ownRate;

    explicit MatchGrid (double sampleRate) noexcept
        : fs (sampleRate)
        , wMax (fitBandEdge (sampleRate))
    {
    }

    void build (double thetaC) noexcept
    {
        if (rate == nullptr)
        {
            rate = commonRatePoints().find (fs);
            if (rate == nullptr)
            {
                ownRate.build (fs);
                rate = &ownRate;
            }
        }
        else if (thetaC == centre)
        {
            return;
        }
        centre = thetaC;
        const double sc = std::sin (thetaC / 2.0);
        phiC = sc * sc;
        psiC = 4.0 * phiC * (1.0 - phiC);
        centreDelay = {std::cos (thetaC), -std::sin (thetaC)};
        octavePoints.count = 0;
        const auto& ratios = gridRatios();
        for (int i = 0; i < 25; ++i)
        {
            const double theta = thetaC * ratios.octave[i];
            if (theta < wMax)
                octavePoints.add (theta, fs, 1.0);
        }
        setCentre (rate->logPoints, gLog);
        setCentre (octavePoints, gOctave);
        setCentre (rate->upperPoints, gUpper);
    }

    void setCentre (const MatchPoints& p, double* g) const noexcept
    {
        for (int i = 0; i < p.count; ++i)
            g[i] = p.psi[i] - p.phi[i] * psiC / phiC;
    }
};

// The weighted sums of the fit.
struct FitSums
{
    double gg = 0.0, gr = 0.0;
};

// The arithmetic is the plain per-point evaluation's, step for step: parts of it cancel heavily
// (poles near z = 1, residuals of a close fit), so any reordering would show in the design.
// The terms are computed apart from the sums, in point order, so that the loop vectorises.
void accumulateFit (const MatchPoints& p, const double* gs, const AnalogSection& s, double a1,
                    double a2, double B0, double R, double phiC, FitSums& sums) noexcept
{
    const double n0 = s.num[0], n1 = s.num[1], n2 = s.num[2];
    const double d0 = s.den[0], d1 = s.den[1], d2 = s.den[2];
    double termGg[MatchPoints::capacity], termGr[MatchPoints::capacity];

    for (int i = 0; i < p.count; ++i)
    {
        const double w = p.w[i];
        const double ar = n2 - n0 * w * w, ai = n1 * w;
        const double br = d2 - d0 * w * w, bi = d1 * w;

        // complexDivide's scaled division, both of its branches as selects; a divisor it
        // treats apart (zero or NaN) makes the terms NaN here, see accumulate
        const bool realLarger = std::abs (br) >= std::abs (bi);
        const double big = realLarger ? br : bi, small = realLarger ? bi : br;
        const double ratio = small / big;
        const double den = big + small * ratio;
        const double reByReal = ar + ai * ratio, reByImag = ai + ar * ratio;
        const double imByReal = ai - ar * ratio, imByImag = ai * ratio - ar;
        const double re = (realLarger ? reByReal : reByImag) / den;
        const double im = (realLarger ? imByReal : imByImag) / den;

        // |1 + a1 z^-1 + a2 z^-2|^2
        const double tr = a2 * p.zr[i], ti = a2 * p.zi[i];
        const double er = (a1 * p.zr[i] + 1.0) + (tr * p.zr[i] - ti * p.zi[i]);
        const double ei = a1 * p.zi[i] + (tr * p.zi[i] + ti * p.zr[i]);
        const double tg = (er * er + ei * ei) * (re * re + im * im);

        const double phi = p.phi[i];
        const double g = gs[i];
        const double r = tg - (1.0 - phi) * B0 - phi * R / phiC;
        const double tg2 = tg * tg;
        const double norm = tg2 < 1e-300 ? 1e-300 : tg2; // std::max, NaN included
        termGg[i] = p.weight[i] * g * g / norm;
        termGr[i] = p.weight[i] * g * r / norm;
    }
    for (int i = 0; i < p.count; ++i)
    {
        sums.gg += termGg[i];
        sums.gr += termGr[i];
    }
}

// The same sums through complexDivide itself.
void accumulateFitChecked (const MatchPoints& p, const double* gs, const AnalogSection& s,
                           double a1, double a2, double B0, double R, double phiC,
                           FitSums& sums) noexcept
{
    for (int i = 0; i < p.count; ++i)
    {
        const double w = p.w[i];
        Complex analog{s.num[2] - s.num[0] * w * w, s.num[1] * w};
        complexDivide (analog, Complex{s.den[2] - s.den[0] * w * w, s.den[1] * w});

        const double tr = a2 * p.zr[i], ti = a2 * p.zi[i];
        const double er = (a1 * p.zr[i] + 1.0) + (tr * p.zr[i] - ti * p.zi[i]);
        const double ei = a1 * p.zi[i] + (tr * p.zi[i] + ti * p.zr[i]);
        const double tg = (er * er + ei * ei) * std::norm (analog);

        const double phi = p.phi[i];
        const double r = tg - (1.0 - phi) * B0 - phi * R / phiC;
        const double norm = std::max (tg * tg, 1e-300);
        sums.gg += p.weight[i] * gs[i] * gs[i] / norm;
        sums.gr += p.weight[i] * gs[i] * r / norm;
    }
}

// The fast sums equal complexDivide's wherever it takes its ordinary path; elsewhere they are
// not finite, and the point set is summed again the plain way.
void accumulate (const MatchPoints& p, const double* gs, const AnalogSection& s, double a1,
                 double a2, double B0, double R, double phiC, FitSums& sums) noexcept
{
    FitSums fast = sums;
    accumulateFit (p, gs, s, a1, a2, B0, R, phiC, fast);
    if (std::isfinite (fast.gg) && std::isfinite (fast.gr))
        sums = fast;
    else
        accumulateFitChecked (p, gs, s, a1, a2, B0, R, phiC, sums);
}

Biquad matchSection (const AnalogSection& s, MatchGrid& grid) noexcept
{
    const double fs = grid.fs;
    const double T = 1.0 / fs;
    Biquad b;
    const Complex atNyquist = s.evaluate (fs / 2.0);
    const double Hn = std::abs (atNyquist);
    const double H0 = std::abs (s.evaluate (0.0));

    if (isFirstOrder (s))
    {
        // matches the magnitudes at DC and at Nyquist
        const double p = std::exp (-(s.den[2] / s.den[1]) * T);
        b.a1 = -p;
        if (s.zeroKind == AnalogSection::oneZeroAtDc)
        {
            b.b0 = (1.0 + p) * Hn / 2.0;
            b.b1 = -b.b0;
        }
        else
        {
            b.b0 = ((1.0 + p) * Hn + (1.0 - p) * H0) / 2.0;
            b.b1 = ((1.0 - p) * H0 - (1.0 + p) * Hn) / 2.0;
        }
        return b;
    }

    // poles by the matched z-transform
    const double f1 = s.den[1] / s.den[0];
    const double e = s.den[2] / s.den[0];
    const double h = f1 * f1 / 4.0 - e;
    const double C = h < 0.0 ? std::cos (std::sqrt (-h) * T) : std::cosh (std::sqrt (h) * T);
    b.a1 = -2.0 * std::exp (-f1 * T / 2.0) * C;
    b.a2 = std::exp (-f1 * T);

    if (s.zeroKind == AnalogSection::notchZeros)
    {
        // zeros on the unit circle at the notch, exact DC gain
        const double t = std::cos (s.zeroOmega * T);
        b.b0 = b.b2 = (1.0 + b.a1 + b.a2) * s.evaluate (0.0).real() / (2.0 - 2.0 * t);
        b.b1 = -2.0 * t * b.b0;
        return b;
    }

    // natural frequency in radians per sample, at most 0.98 pi
    const double thetaC = std::min (std::sqrt (e) * T, 3.078760800517997);

    if (s.zeroKind == AnalogSection::twoZerosAtDc)
    {
        const Complex zi = std::polar (1.0, -thetaC);
        const double D = std::abs (1.0 + b.a1 * zi + b.a2 * zi * zi);
        const double d = D * std::abs (analogAtAngle (s, thetaC, fs)) / std::norm (1.0 - zi);
        b.b0 = b.b2 = d;
        b.b1 = -2.0 * d;
        return b;
    }

    // |c0 + c1 z^-1 + c2 z^-2|^2 = K0 (1 - phi) + K1 phi + K2 4 phi (1 - phi), phi = sin^2
    // (theta/2), K0 = (c0 + c1 + c2)^2, K1 = (c0 - c1 + c2)^2, K2 = -4 c0 c2: fit the numerator's
    // B0, B1, B2 to the target with B0 fixed by DC and the value at thetaC exact.
    const double A0 = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
    const double B0 = H0 * H0 * A0;
    grid.build (thetaC);
    const double phiC = grid.phiC, psiC = grid.psiC;
    const double R = denominatorSquared (b.a1, b.a2, grid.centreDelay) *
                         std::norm (analogAtAngle (s, thetaC, fs)) -
                     B0 * (1.0 - phiC);

    FitSums sums;
    accumulate (grid.rate->logPoints, grid.gLog, s, b.a1, b.a2, B0, R, phiC, sums);
    accumulate (grid.octavePoints, grid.gOctave, s, b.a1, b.a2, B0, R, phiC, sums);
    accumulate (grid.rate->upperPoints, grid.gUpper, s, b.a1, b.a2, B0, R, phiC, sums);

    const double B2 = sums.gg > 0.0 ? sums.gr / sums.gg : 0.0;
    const double B1 = std::max (0.0, (R - B2 * psiC) / phiC);

    const double r0 = std::sqrt (std::max (B0, 0.0));
    double r1 = std::sqrt (B1);
    if (atNyquist.real() < 0.0)
        r1 = -r1;

    b.b1 = (r0 - r1) / 2.0;
    const double W = (r0 + r1) / 2.0;
    const double sign = W >= 0.0 ? 1.0 : -1.0;
    b.b0 = (W + sign * std::sqrt (std::max (W * W + B2, 0.0))) / 2.0;
    b.b2 = W - b.b0;
    return b;
}
} // namespace

//==============================================================================
const GridRatios& gridRatios() noexcept
{
    static const GridRatios r = makeGridRatios();
    return r;
}

BiquadCascade matchedCascade (const AnalogSections& p, double sampleRate) noexcept
{
    BiquadCascade m;
    m.count = p.count;
    MatchGrid grid (sampleRate);
    for (int i = 0; i < p.count; ++i)
        m.sections[i] = matchSection (p.sections[i], grid);
    return m;
}

Biquad designMatchedSection (const AnalogSection& s, double fs) noexcept
{
    MatchGrid grid (fs);
    return matchSection (s, grid);
}

} // namespace oveq
