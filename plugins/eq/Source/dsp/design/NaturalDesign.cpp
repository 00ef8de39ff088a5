#include "NaturalDesign.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;

bool isCut (int type) noexcept
{
    return type == highCutType || type == lowCutType;
}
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

//==============================================================================
// Fixed ratios of the sample grids, the same for every design.
struct GridRatios
{
    double matchLog[48];  // 0.001^(1 - (i + 0.5) / 48)
    double refineLog[40]; // 0.001^(1 - (i + 0.5) / 40)
    double octave[25];    // 2^(i / 8), i = -12..12
};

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

const GridRatios& gridRatios() noexcept
{
    static const GridRatios r = makeGridRatios();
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

//==============================================================================
// The refinement's free parameters and how the biquad follows from them.
struct SectionModel
{
    int kind; // 0 second order general, 1 first order general, 2 one zero at DC,
              // 3 two zeros at DC, 4 notch
    int numParams;
    double h0;
    double notchCos;

    static SectionModel of (const AnalogSection& s, double fs) noexcept
    {
        SectionModel m{};
        m.h0 = s.evaluate (0.0).real();
        m.notchCos = std::cos (s.zeroOmega / fs);
        switch (s.zeroKind)
        {
            case AnalogSection::oneZeroAtDc:
                m.kind = 2;
                m.numParams = 2;
                break;
            case AnalogSection::twoZerosAtDc:
                m.kind = 3;
                m.numParams = 3;
                break;
            case AnalogSection::notchZeros:
                m.kind = 4;
                m.numParams = 2;
                break;
            default:
                if (isFirstOrder (s))
                {
                    m.kind = 1;
                    m.numParams = 2;
                }
                else
                {
                    m.kind = 0;
                    m.numParams = 4;
                }
                break;
        }
        return m;
    }

    void toParams (const Biquad& b, double* p) const noexcept
    {
        switch (kind)
        {
            case 0:
                p[0] = b.b0;
                p[1] = b.b1;
                p[2] = b.a1;
                p[3] = b.a2;
                break;
            case 1:
            case 2:
                p[0] = b.b0;
                p[1] = b.a1;
                break;
            case 3:
                p[0] = b.b0;
                p[1] = b.a1;
                p[2] = b.a2;
                break;
            default:
                p[0] = b.a1;
                p[1] = b.a2;
                break;
        }
    }

    Biquad fromParams (const double* p) const noexcept
    {
        Biquad b;
        switch (kind)
        {
            case 0:
                b.b0 = p[0];
                b.b1 = p[1];
                b.a1 = p[2];
                b.a2 = p[3];
                b.b2 = h0 * (1.0 + b.a1 + b.a2) - b.b0 - b.b1;
                break;
            case 1:
                b.b0 = p[0];
                b.a1 = p[1];
                b.b1 = h0 * (1.0 + b.a1) - b.b0;
                break;
            case 2:
                b.b0 = p[0];
                b.a1 = p[1];
                b.b1 = -b.b0;
                break;
            case 3:
                b.b0 = p[0];
                b.a1 = p[1];
                b.a2 = p[2];
                b.b1 = -2.0 * b.b0;
                b.b2 = b.b0;
                break;
            default:
                b.a1 = p[0];
                b.a2 = p[1];
                b.b0 = b.b2 = h0 * (1.0 + b.a1 + b.a2) / (2.0 - 2.0 * notchCos);
                b.b1 = -2.0 * notchCos * b.b0;
                break;
        }
        return b;
    }

    bool firstOrder() const noexcept { return kind == 1 || kind == 2; }

    bool stable (const Biquad& b) const noexcept
    {
        if (firstOrder())
            return std::abs (b.a1) < 0.9999999;
        return std::abs (b.a2) < 0.9999999 && std::abs (b.a1) < b.a2 + 1.0;
    }

    // d ln H / d parameter at one point
    void derivatives (const Biquad& b, const Complex& zi, Complex* d) const noexcept
    {
        const Complex zi2 = zi * zi;
        const Complex N = b.b0 + b.b1 * zi + b.b2 * zi2;
        const Complex D = 1.0 + b.a1 * zi + b.a2 * zi2;
        switch (kind)
        {
            case 0:
                d[0] = (1.0 - zi2) / N;
                d[1] = (zi - zi2) / N;
                d[2] = h0 * zi2 / N - zi / D;
                d[3] = h0 * zi2 / N - zi2 / D;
                break;
            case 1:
                d[0] = (1.0 - zi) / N;
                d[1] = h0 * zi / N - zi / D;
                break;
            case 2:
                d[0] = 1.0 / b.b0;
                d[1] = -zi / D;
                break;
            case 3:
                d[0] = 1.0 / b.b0;
                d[1] = -zi / D;
                d[2] = -zi2 / D;
                break;
            default:
            {
                const double inv = 1.0 / (1.0 + b.a1 + b.a2);
                d[0] = inv - zi / D;
                d[1] = inv - zi2 / D;
                break;
            }
        }
    }
};

struct FitPoint
{
    Complex zi;
    Complex target;
    double weight;
};

struct FitPoints
{
    static constexpr int capacity = 96;
    FitPoint points[capacity];
    int count = 0;

    void add (const AnalogSection& s, double theta, double fs, double weightScale) noexcept
    {
        if (count >= capacity)
            return;
        const Complex target = analogAtAngle (s, theta, fs);
        const double mag = std::abs (target);
        if (!(mag >= 1e-9))
            return;
        points[count++] = {std::polar (1.0, -theta), target,
                           weightScale * std::min (mag / 0.001, 1.0)};
    }

    double cost (const Biquad& b, double lambda) const noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const auto& p = points[i];
            const Complex zi2 = p.zi * p.zi;
            Complex rho = b.b0 + b.b1 * p.zi + b.b2 * zi2;
            complexDivide (rho, 1.0 + b.a1 * p.zi + b.a2 * zi2);
            complexDivide (rho, p.target);
            const double lm = std::log (std::abs (rho));
            const double ph = lambda * std::atan2 (rho.imag(), rho.real());
            sum += p.weight * (lm * lm + ph * ph);
        }
        return sum;
    }
};

// Gaussian elimination with partial pivoting on an n x n system (n <= 4); false on a pivot
// below 1e-300.
bool solve (double a[4][4], double* rhs, int n) noexcept
{
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        if (!(std::abs (a[pivot][col]) >= 1e-300))
            return false;
        if (pivot != col)
        {
            for (int k = 0; k < n; ++k)
                std::swap (a[col][k], a[pivot][k]);
            std::swap (rhs[col], rhs[pivot]);
        }
        for (int r = col + 1; r < n; ++r)
        {
            const double f = a[r][col] / a[col][col];
            for (int k = col; k < n; ++k)
                a[r][k] -= f * a[col][k];
            rhs[r] -= f * rhs[col];
        }
    }
    for (int r = n - 1; r >= 0; --r)
    {
        double v = rhs[r];
        for (int k = r + 1; k < n; ++k)
            v -= a[r][k] * rhs[k];
        rhs[r] = v / a[r][r];
    }
    return true;
}

double sectionWeight (const AnalogSection& s, double cutWeight) noexcept
{
    if (s.cutSection)
        return cutWeight;
    return s.zeroKind == AnalogSection::notchZeros ? 0.3 : 1.0;
}

BiquadCascade refineAll (const AnalogSections& p, const BiquadCascade& matched, double fs,
                         double cutWeight) noexcept
{
    BiquadCascade out = matched;
    for (int i = 0; i < p.count; ++i)
        out.sections[i] = refineSection (p.sections[i], fs, matched.sections[i],
                                         sectionWeight (p.sections[i], cutWeight));
    return out;
}
} // namespace

//==============================================================================
bool NaturalDesignSpec::matches (const NaturalDesignSpec& o) const noexcept
{
    return valid && o.valid && type == o.type && freqHz == o.freqHz && q == o.q &&
           gainDb == o.gainDb && sampleRate == o.sampleRate &&
           (!isCut (type) || slopeDbPerOct == o.slopeDbPerOct);
}

NaturalTolerances naturalTolerances (int quality) noexcept
{
    if (quality == 2)
        return {0.1, 0.25, 0.4, 0.25};
    return {0.25, 0.5, 0.75, 0.5};
}

//==============================================================================
namespace
{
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

Biquad designMatchedSection (const AnalogSection& s, double fs) noexcept
{
    MatchGrid grid (fs);
    return matchSection (s, grid);
}

//==============================================================================
Biquad refineSection (const AnalogSection& s, double fs, const Biquad& start,
                      double lambda) noexcept
{
    const auto model = SectionModel::of (s, fs);
    const int n = model.numParams;

    double params[4] = {};
    model.toParams (start, params);
    Biquad best = model.fromParams (params);

    const double T = 1.0 / fs;
    const double wMax = 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
    const double thetaN =
        isFirstOrder (s) ? T * s.den[2] / s.den[1] : T * std::sqrt (s.den[2] / s.den[0]);

    FitPoints pts;
    const auto& ratios = gridRatios();
    for (int i = 0; i < 40; ++i)
        pts.add (s, wMax * ratios.refineLog[i], fs, 1.0);
    for (int i = -12; i <= 12; ++i)
    {
        const double theta = thetaN * ratios.octave[i + 12];
        if (theta < wMax)
            pts.add (s, theta, fs, 1.0);
    }
    for (int i = 1; i <= 8; ++i)
        pts.add (s, wMax + i * (pi - wMax) / 9.0, fs, 0.25);

    double bestCost = pts.cost (best, lambda);
    if (!model.stable (best) || !std::isfinite (bestCost))
        return start;

    const double lambda2 = lambda * lambda;
    double mu = 0.001;

    for (int pass = 0; pass < 4; ++pass)
    {
        double J[4][4] = {};
        double g[4] = {};
        for (int i = 0; i < pts.count; ++i)
        {
            const auto& p = pts.points[i];
            const Complex zi2 = p.zi * p.zi;
            Complex rho = best.b0 + best.b1 * p.zi + best.b2 * zi2;
            complexDivide (rho, 1.0 + best.a1 * p.zi + best.a2 * zi2);
            complexDivide (rho, p.target);
            const double lm = std::log (std::abs (rho));
            const double ph = std::atan2 (rho.imag(), rho.real());

            Complex d[4];
            model.derivatives (best, p.zi, d);
            for (int j = 0; j < n; ++j)
            {
                g[j] += p.weight * (lm * d[j].real() + lambda2 * ph * d[j].imag());
                for (int k = 0; k < n; ++k)
                    J[j][k] += p.weight *
                               (d[j].real() * d[k].real() + lambda2 * d[j].imag() * d[k].imag());
            }
        }

        bool accepted = false;
        for (int attempt = 0; attempt < 6 && !accepted; ++attempt)
        {
            double a[4][4];
            double delta[4];
            for (int j = 0; j < n; ++j)
            {
                for (int k = 0; k < n; ++k)
                    a[j][k] = J[j][k];
                a[j][j] += 1e-300 + mu * J[j][j];
                delta[j] = -g[j];
            }

            bool better = false;
            double trial[4] = {};
            Biquad candidate;
            double candidateCost = 0.0;
            if (solve (a, delta, n))
            {
                for (int j = 0; j < n; ++j)
                    trial[j] = params[j] + delta[j];
                candidate = model.fromParams (trial);
                if (model.stable (candidate))
                {
                    candidateCost = pts.cost (candidate, lambda);
                    better = std::isfinite (candidateCost) && candidateCost < bestCost;
                }
            }

            if (better)
            {
                std::copy (trial, trial + n, params);
                best = candidate;
                bestCost = candidateCost;
                mu *= 0.3;
                accepted = true;
            }
            else
            {
                mu *= 10.0;
            }
        }

        if (!accepted)
            break;
    }
    return best;
}

//==============================================================================
bool checkNaturalDesign (const AnalogSections& prototype, const BiquadCascade& cascade, double fs,
                         double upperBaseHz, const NaturalTolerances& tol) noexcept
{
    const double upper = std::min (0.4995 * upperBaseHz, 20000.0);

    auto dbDifference = [&] (double f, double& protoDb)
    {
        const double p = std::abs (prototype.evaluate (f));
        const double c = std::abs (cascade.evaluate (f, fs));
        protoDb = 20.0 * std::log10 (std::max (p, 1e-9));
        return std::abs (20.0 * std::log10 (std::max (c, 1e-9)) - protoDb);
    };

    for (int i = 0; i <= 256; ++i)
    {
        const double f = 20.0 * std::pow (upper / 20.0, i / 256.0);
        double protoDb = 0.0;
        const double diff = dbDifference (f, protoDb);
        if (protoDb >= -60.0)
        {
            if (!(diff <= 0.9 * tol.toleranceSweep))
                return false;
        }
        else
        {
            const double p = std::abs (prototype.evaluate (f));
            const double c = std::abs (cascade.evaluate (f, fs));
            if (!(std::abs (c - p) <= 0.0009))
                return false;
        }
    }

    const struct
    {
        double freq, tolerance;
    } points[] = {{10000.0, tol.tolerance10k}, {16000.0, tol.tolerance16k}};
    for (const auto& pt : points)
    {
        if (!(upper > pt.freq))
            continue;
        double protoDb = 0.0;
        const double diff = dbDifference (pt.freq, protoDb);
        if (protoDb >= -60.0 && !(diff <= 0.9 * pt.tolerance))
            return false;
    }
    return true;
}

//==============================================================================
BiquadCascade designNatural (const NaturalDesignSpec& d, bool refine, int quality,
                             StopCheck stop) noexcept
{
    const auto P = makeAnalogBand (d.type, d.freqHz, d.q, d.gainDb, d.slopeDbPerOct);

    BiquadCascade M;
    M.count = P.count;
    MatchGrid grid (d.sampleRate);
    for (int i = 0; i < P.count; ++i)
        M.sections[i] = matchSection (P.sections[i], grid);

    if (!refine)
        return M;

    if (!isCut (d.type))
        return refineAll (P, M, d.sampleRate, 0.05);

    const auto tol = naturalTolerances (quality);
    for (double lambda : {1.0, 0.3, 0.1})
    {
        if (stop())
            return M;
        const auto result = refineAll (P, M, d.sampleRate, lambda);
        if (checkNaturalDesign (P, result, d.sampleRate, d.sampleRate * tol.rateFraction, tol))
            return result;
    }
    if (stop())
        return M;
    return refineAll (P, M, d.sampleRate, 0.05);
}

} // namespace oveq
