// The matched Natural design: poles by the matched z-transform, zeros fixed or fitted to the
// squared magnitude of the analog section. Closed-form apart from the fit's sums over about 85
// sample points, which the audio thread runs for every section of a band whose design moves:
// they run four points at a time (two with the portable loop), one division each.

#include "MatchedDesign.h"
#include "NaturalDesign.h"

#include "Fft.h"
#include "Stereo.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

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

// S (0) = num[2] / den[2] for finite coefficients (what the complex division gives there,
// without its steps); the division itself otherwise.
bool plainAtDc (const AnalogSection& s) noexcept
{
    bool finite = s.den[2] != 0.0;
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite (s.num[i]) && std::isfinite (s.den[i]);
    return finite;
}

double dcResponse (const AnalogSection& s) noexcept
{
    return plainAtDc (s) ? s.num[2] / s.den[2] : s.evaluate (0.0).real();
}

double dcMagnitude (const AnalogSection& s) noexcept
{
    return plainAtDc (s) ? std::abs (s.num[2] / s.den[2]) : std::abs (s.evaluate (0.0));
}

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
/** Sample points of the squared-magnitude fit (see matchSection) and what each brings to the
    sums apart from the section, laid out to be read eight points at a time. */
struct FitPoints
{
    static constexpr int capacity = 88; // 48 + 12 + 25, to a multiple of 8
    int count = 0;
    alignas (32) double phi[capacity]; // sin^2 (theta / 2)
    alignas (32) double psi[capacity]; // 4 phi (1 - phi) = sin^2 theta
    alignas (32) double w[capacity];   // analog angular frequency of the angle
    alignas (32) double w2[capacity];  // its square
    alignas (32) double weight[capacity];
    alignas (32) double m2phi[capacity], m2psi[capacity], phi4[capacity]; // -2 phi, -2 psi, 4 phi
    alignas (32) double omp[capacity];                                    // 1 - phi

    void add (double phiValue, double psiValue, double wValue, double wt) noexcept
    {
        const int k = count++;
        phi[k] = phiValue;
        psi[k] = psiValue;
        w[k] = wValue;
        w2[k] = wValue * wValue;
        weight[k] = wt;
        m2phi[k] = -2.0 * phiValue;
        m2psi[k] = -2.0 * psiValue;
        phi4[k] = 4.0 * phiValue;
        omp[k] = 1.0 - phiValue;
    }

    void addAngle (double theta, double fs, double wt) noexcept
    {
        const double sn = std::sin (theta / 2.0);
        const double ph = sn * sn;
        add (ph, 4.0 * ph * (1.0 - ph), 2.0 * pi * (theta * fs / (2.0 * pi)), wt);
    }

    /** The first n points of another set. */
    void copyFrom (const FitPoints& o, int n) noexcept
    {
        for (auto member :
             {&FitPoints::phi, &FitPoints::psi, &FitPoints::w, &FitPoints::w2, &FitPoints::weight,
              &FitPoints::m2phi, &FitPoints::m2psi, &FitPoints::phi4, &FitPoints::omp})
            std::copy (o.*member, o.*member + n, this->*member);
        count = n;
    }
};

double fitBandEdge (double fs) noexcept
{
    return 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
}

// The points that depend on the rate only: the 48 logarithmic ones, then the 12 above the band.
struct RatePoints
{
    double fs = 0.0;
    FitPoints points;

    void build (double rate) noexcept
    {
        fs = rate;
        const double wMax = fitBandEdge (rate);
        points.count = 0;
        const auto& ratios = gridRatios();
        for (int i = 0; i < 48; ++i)
            points.addAngle (wMax * ratios.matchLog[i], fs, 1.0);
        for (int i = 1; i <= 12; ++i)
            points.addAngle (wMax + i * (pi - wMax) / 12.0, fs, 0.25);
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

/** sin y and cos y for |y| <= pi / 4, within about an ulp (the kernels' polynomials). */
void sinCosSmall (Stereo y, Stereo& sine, Stereo& cosine) noexcept
{
    const auto c = [] (double v) { return broadcast (v); };
    const Stereo z = y * y;
    const Stereo rs =
        c (8.33333333332248946124e-03) +
        z * (c (-1.98412698298579493134e-04) +
             z * (c (2.75573137070700676789e-06) +
                  z * (c (-2.50507602534068634195e-08) + z * c (1.58969099521155010221e-10))));
    sine = y + (z * y) * (c (-1.66666666666666324348e-01) + z * rs);
    const Stereo rc = z * (c (4.16666666666666019037e-02) +
                           z * (c (-1.38888888888741095749e-03) +
                                z * (c (2.48015872894767294178e-05) +
                                     z * (c (-2.75573143513906633035e-07) +
                                          z * (c (2.08757232129817482790e-09) +
                                               z * c (-1.13596475577881948265e-11))))));
    cosine = c (1.0) - (c (0.5) * z - z * rc);
}

/** The fit's points for one natural frequency: the rate's, then the octaves around thetaC, with
    g and what depends on it; rebuilt only when thetaC changes (the sections of a Butterworth
    cut share it). The points past the real ones repeat the last with weight 0. */
struct MatchGrid
{
    double fs;
    double wMax;
    const RatePoints* rate = nullptr;
    double centre = -1.0, phiC = 0.0, psiC = 0.0;
    RatePoints ownRate;
    int realCount = 0;
    FitPoints points;
    alignas (32) double wg[FitPoints::capacity], wgg[FitPoints::capacity]; // weight g, weight g g
    alignas (32) double ppc[FitPoints::capacity];                          // phi / phiC

    // The parts of |S|^2 that the sections of a cut share: |num|^2, and the square of the
    // denominator's real part (d2 - d0 w^2)^2, each for the coefficients it was made from.
    alignas (32) double numNorm[FitPoints::capacity], denReal[FitPoints::capacity];
    double numMadeFor[3] = {}, denMadeFor[2] = {};
    bool numMade = false, denMade = false;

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
        points.copyFrom (rate->points, rate->points.count);
        addOctaves (thetaC);
        realCount = points.count;
        const int last = points.count - 1;
        while (points.count % 8 != 0)
            points.add (points.phi[last], points.psi[last], points.w[last], 0.0);

        // g = psi - phi psiC / phiC = 4 phi (phiC - phi): both terms of the first form are near
        // 4 phi at low angles, where it would keep only the rounding of their difference.
        const double inverse = 1.0 / phiC;
        for (int k = 0; k < points.count; ++k)
        {
            const double g = 4.0 * points.phi[k] * (phiC - points.phi[k]);
            wg[k] = points.weight[k] * g;
            wgg[k] = wg[k] * g;
            ppc[k] = points.phi[k] * inverse;
        }
        numMade = denMade = false;
    }

    // The points thetaC 2^(i / 8) below wMax, two at a time: sin and cos of theta / 4, then
    // sin (theta / 2) from the double angle (theta < pi, so theta / 4 is within the kernels'
    // range).
    void addOctaves (double thetaC) noexcept
    {
        const auto& ratios = gridRatios();
        double theta[26];
        int n = 0;
        while (n < 25 && thetaC * ratios.octave[n] < wMax)
        {
            theta[n] = thetaC * ratios.octave[n];
            ++n;
        }
        theta[n] = theta[n > 0 ? n - 1 : 0];
        for (int i = 0; i < n; i += 2)
        {
            const Stereo t = load (theta + i);
            Stereo s4, c4;
            sinCosSmall (t * broadcast (0.25), s4, c4);
            const Stereo half = broadcast (2.0) * (s4 * c4);
            const Stereo phi = half * half;
            double out[3][2];
            store (out[0], phi);
            store (out[1], broadcast (4.0) * phi * (broadcast (1.0) - phi));
            store (out[2], broadcast (2.0 * pi) * (t * broadcast (fs) / broadcast (2.0 * pi)));
            for (int h = 0; h < 2 && i + h < n; ++h)
                points.add (out[0][h], out[1][h], out[2][h], 1.0);
        }
    }

    double g (int k) const noexcept { return 4.0 * points.phi[k] * (phiC - points.phi[k]); }

    void prepareSection (const double* num, const double* den) noexcept
    {
        const int n = points.count;
        if (!numMade || num[0] != numMadeFor[0] || num[1] != numMadeFor[1] ||
            num[2] != numMadeFor[2])
        {
            for (int k = 0; k < n; ++k)
            {
                const double nr = num[2] - num[0] * points.w2[k], ni = num[1] * points.w[k];
                numNorm[k] = nr * nr + ni * ni;
            }
            std::copy (num, num + 3, numMadeFor);
            numMade = true;
        }
        if (!denMade || den[0] != denMadeFor[0] || den[2] != denMadeFor[1])
        {
            for (int k = 0; k < n; ++k)
            {
                const double br = den[2] - den[0] * points.w2[k];
                denReal[k] = br * br;
            }
            denMadeFor[0] = den[0];
            denMadeFor[1] = den[2];
            denMade = true;
        }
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
    PoleSums poles; // its matched poles
    double num[3], den[3];
    double B0, R;
};

//==============================================================================
// The sums, per point with t = |D|^2 |S|^2 the target and m the fixed part of the model:
//   w g^2 / t^2 and w g (t - m) / t^2 = w g (v - m v^2), v = 1 / t = |den|^2 / (|D|^2 |num|^2),
// one division instead of the five of the complex division and the two quotients. A point whose
// t is so small that the plain sums clamp it, or whose terms are not finite, sends the section
// to the plain sums (false). The grid holds the section's |num|^2 and (d2 - d0 w^2)^2.
bool fitSums (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept
{
    const Stereo a1 = broadcast (s.poles.a1), a2 = broadcast (s.poles.a2),
                 s0 = broadcast (s.poles.s0), s1 = broadcast (s.poles.s1);
    const Stereo d1 = broadcast (s.den[1]), B0 = broadcast (s.B0), R = broadcast (s.R);
    Stereo gg[2] = {zeroStereo(), zeroStereo()}, gr[2] = {zeroStereo(), zeroStereo()};
    Stereo worst = zeroStereo();
    for (int i = 0; i < g.points.count; i += 4)
        for (int h = 0; h < 2; ++h)
        {
            const int k = i + 2 * h; // points i, i + 1 in one pair, i + 2, i + 3 in the other
            const Stereo re =
                s0 + (a1 * load (g.points.m2phi + k) + a2 * load (g.points.m2psi + k));
            const Stereo t = s1 - a2 * load (g.points.phi4 + k);
            const Stereo dd = re * re + load (g.points.psi + k) * (t * t);
            const Stereo bi = d1 * load (g.points.w + k);
            const Stereo v = (load (g.denReal + k) + bi * bi) / (dd * load (g.numNorm + k));
            const Stereo v2 = v * v;
            const Stereo m = load (g.points.omp + k) * B0 + load (g.ppc + k) * R;
            gg[h] = gg[h] + load (g.wgg + k) * v2;
            gr[h] = gr[h] + load (g.wg + k) * (v - m * v2);
            worst = max (worst, v2);
        }
    const double sumGg = (lane0 (gg[0]) + lane1 (gg[0])) + (lane0 (gg[1]) + lane1 (gg[1]));
    const double sumGr = (lane0 (gr[0]) + lane1 (gr[0])) + (lane0 (gr[1]) + lane1 (gr[1]));
    const double most = std::max (lane0 (worst), lane1 (worst));
    if (!(most <= 1e300) || !std::isfinite (sumGg) || !std::isfinite (sumGr))
        return false;
    sums.gg += sumGg;
    sums.gr += sumGr;
    return true;
}

#if OVEQ_WIDE
// The same, four points per register with fused multiply-adds, two registers per step.
OVEQ_WIDE_TARGET inline void fitStepWide (const MatchGrid& g, int k, const __m256d* c, __m256d& gg,
                                          __m256d& gr, __m256d& worst) noexcept
{
    // c: a1, a2, s0, s1, d1, B0, R
    const __m256d re =
        _mm256_fmadd_pd (c[0], _mm256_load_pd (g.points.m2phi + k),
                         _mm256_fmadd_pd (c[1], _mm256_load_pd (g.points.m2psi + k), c[2]));
    const __m256d t = _mm256_fnmadd_pd (c[1], _mm256_load_pd (g.points.phi4 + k), c[3]);
    const __m256d dd = _mm256_fmadd_pd (
        re, re, _mm256_mul_pd (_mm256_load_pd (g.points.psi + k), _mm256_mul_pd (t, t)));
    const __m256d bi = _mm256_mul_pd (c[4], _mm256_load_pd (g.points.w + k));
    const __m256d v = _mm256_div_pd (_mm256_fmadd_pd (bi, bi, _mm256_load_pd (g.denReal + k)),
                                     _mm256_mul_pd (dd, _mm256_load_pd (g.numNorm + k)));
    const __m256d v2 = _mm256_mul_pd (v, v);
    const __m256d m = _mm256_fmadd_pd (_mm256_load_pd (g.points.omp + k), c[5],
                                       _mm256_mul_pd (_mm256_load_pd (g.ppc + k), c[6]));
    gg = _mm256_fmadd_pd (_mm256_load_pd (g.wgg + k), v2, gg);
    gr = _mm256_fmadd_pd (_mm256_load_pd (g.wg + k), _mm256_fnmadd_pd (m, v2, v), gr);
    worst = _mm256_max_pd (worst, v2);
}

OVEQ_WIDE_TARGET bool fitSumsWide (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept
{
    const __m256d c[7] = {_mm256_set1_pd (s.poles.a1), _mm256_set1_pd (s.poles.a2),
                          _mm256_set1_pd (s.poles.s0), _mm256_set1_pd (s.poles.s1),
                          _mm256_set1_pd (s.den[1]),   _mm256_set1_pd (s.B0),
                          _mm256_set1_pd (s.R)};
    __m256d gg[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()}, gr[2] = {gg[0], gg[0]},
            worst[2] = {gg[0], gg[0]};
    for (int k = 0; k < g.points.count; k += 8)
    {
        fitStepWide (g, k, c, gg[0], gr[0], worst[0]);
        fitStepWide (g, k + 4, c, gg[1], gr[1], worst[1]);
    }
    alignas (32) double a[4], b[4], m[4];
    _mm256_store_pd (a, _mm256_add_pd (gg[0], gg[1]));
    _mm256_store_pd (b, _mm256_add_pd (gr[0], gr[1]));
    _mm256_store_pd (m, _mm256_max_pd (worst[0], worst[1]));
    const double sumGg = (a[0] + a[1]) + (a[2] + a[3]);
    const double sumGr = (b[0] + b[1]) + (b[2] + b[3]);
    const double most = std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
    if (!(most <= 1e300) || !std::isfinite (sumGg) || !std::isfinite (sumGr))
        return false;
    sums.gg += sumGg;
    sums.gr += sumGr;
    return true;
}
#endif

// The plain sums, point by point through complexDivide, for the sections the fast sums leave.
void accumulateChecked (const MatchGrid& grid, const AnalogSection& s, const PoleSums& poles,
                        double B0, double R, FitSums& sums) noexcept
{
    const auto& p = grid.points;
    for (int i = 0; i < grid.realCount; ++i)
    {
        const double g = grid.g (i);
        const double w = p.w[i];
        Complex analog{s.num[2] - s.num[0] * w * w, s.num[1] * w};
        complexDivide (analog, Complex{s.den[2] - s.den[0] * w * w, s.den[1] * w});
        const double tg = poles.normAt (p.phi[i], p.psi[i]) * std::norm (analog);

        const double phi = p.phi[i];
        const double r = tg - (1.0 - phi) * B0 - phi * R / grid.phiC;
        const double norm = std::max (tg * tg, 1e-300);
        sums.gg += p.weight[i] * g * g / norm;
        sums.gr += p.weight[i] * g * r / norm;
    }
}

//==============================================================================
Biquad matchSection (const AnalogSection& s, MatchGrid& grid, bool wide) noexcept
{
    const double fs = grid.fs;
    const double T = 1.0 / fs;
    Biquad b;
    const Complex atNyquist = s.evaluate (fs / 2.0);
    const double H0 = dcMagnitude (s);

    if (isFirstOrder (s))
    {
        const double Hn = std::abs (atNyquist);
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
        b.b0 = b.b2 = (1.0 + b.a1 + b.a2) * dcResponse (s) / (2.0 - 2.0 * t);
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
    const auto poles = PoleSums::of (b.a1, b.a2);
    const double R =
        poles.normAt (phiC, psiC) * std::norm (analogAtAngle (s, thetaC, fs)) - B0 * (1.0 - phiC);

    const FitSection section{
        poles, {s.num[0], s.num[1], s.num[2]}, {s.den[0], s.den[1], s.den[2]}, B0, R};
    grid.prepareSection (s.num, s.den);
    FitSums sums;
    bool fitted = false;
#if OVEQ_WIDE
    if (wide && wideVectors())
        fitted = fitSumsWide (grid, section, sums);
    else
#else
    (void) wide;
#endif
        fitted = fitSums (grid, section, sums);
    if (!fitted)
    {
        sums = {};
        accumulateChecked (grid, s, poles, B0, R, sums);
    }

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

BiquadCascade matchedCascade (const AnalogSections& p, double sampleRate, bool wide) noexcept
{
    BiquadCascade m;
    m.count = p.count;
    MatchGrid grid (sampleRate);
    for (int i = 0; i < p.count; ++i)
        m.sections[i] = matchSection (p.sections[i], grid, wide);
    return m;
}

Biquad designMatchedSection (const AnalogSection& s, double fs) noexcept
{
    MatchGrid grid (fs);
    return matchSection (s, grid, true);
}

} // namespace oveq
