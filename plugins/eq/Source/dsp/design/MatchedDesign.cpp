// The matched Natural design: poles by the matched z-transform, zeros fixed or fitted to the
// squared magnitude of the analog section. Closed-form apart from the fit's sums over about 85
// sample points, which the audio thread runs for every section of a band whose design moves:
// they run eight points at a time with AVX-512 (a cut's sections side by side), four with AVX2,
// two with the portable loop, one division each.

#include "MatchedDesign.h"
#include "NaturalDesign.h"

#include "Fft.h"
#include "GainMath.h"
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

/** Re S (j pi fs) < 0. With no s term in the numerator the real part's sign is the product of
    the real parts' signs, as the complex division finds it; otherwise the division itself. */
bool nyquistNegative (const AnalogSection& s, double fs) noexcept
{
    const double w = 2.0 * pi * (fs / 2.0);
    const double nr = s.num[2] - s.num[0] * w * w, dr = s.den[2] - s.den[0] * w * w;
    const double di = s.den[1] * w;
    if (s.num[1] == 0.0 && std::isfinite (nr) && std::isfinite (dr) && std::isfinite (di) &&
        di != 0.0)
        return nr != 0.0 && dr != 0.0 && (nr < 0.0) != (dr < 0.0);
    return s.evaluate (fs / 2.0).real() < 0.0;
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

    /** The same as c0 + c1 phi + c2 phi^2: c0 = s0^2, c1 = 4 (s1^2 - s0 (a1 + 4 a2)) (the
        slope at phi = 0, from the small sums), c2 = 16 a2. Two multiply-adds per point where
        the form above takes six. */
    void quadratic (double& c0, double& c1, double& c2) const noexcept
    {
        c0 = s0 * s0;
        c1 = 4.0 * (s1 * s1 - s0 * (a1 + 4.0 * a2));
        c2 = 16.0 * a2;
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

// Loops over the points in a form the compiler vectorises; the wide versions are the same
// loops for AVX2 (this file contracts no multiply-adds, so they give the same values).
#define OVEQ_POINT_LOOP inline __attribute__ ((always_inline))

// g = psi - phi psiC / phiC = 4 phi (phiC - phi): both terms of the first form are near 4 phi
// at low angles, where it would keep only the rounding of their difference.
OVEQ_POINT_LOOP void weighPoints (const double* __restrict ph, const double* __restrict wt, int n,
                                  double centrePhi, double inverse, double* __restrict a,
                                  double* __restrict b, double* __restrict c,
                                  double* __restrict d) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const double g = 4.0 * ph[k] * (centrePhi - ph[k]);
        const double weighted = wt[k] * g;
        a[k] = weighted;
        b[k] = weighted * (1.0 - ph[k]);
        c[k] = weighted * (ph[k] * inverse);
        d[k] = weighted * g;
    }
}

OVEQ_POINT_LOOP void sharePoints (const double* num, const double* den, const double* __restrict w,
                                  const double* __restrict w2, int n, double* __restrict a,
                                  double* __restrict b) noexcept
{
    const double n0 = num[0], n1 = num[1], n2 = num[2], d0 = den[0], d2 = den[2];
    for (int k = 0; k < n; ++k)
    {
        const double nr = n2 - n0 * w2[k], ni = n1 * w[k];
        const double br = d2 - d0 * w2[k];
        const double inverse = 1.0 / (nr * nr + ni * ni);
        a[k] = w2[k] * inverse;
        b[k] = br * br * inverse;
    }
}

#if OVEQ_WIDE
OVEQ_WIDE_TARGET void weighPointsWide (const double* ph, const double* wt, int n, double centrePhi,
                                       double inverse, double* a, double* b, double* c,
                                       double* d) noexcept
{
    weighPoints (ph, wt, n, centrePhi, inverse, a, b, c, d);
}

OVEQ_WIDE_TARGET void sharePointsWide (const double* num, const double* den, const double* w,
                                       const double* w2, int n, double* a, double* b) noexcept
{
    sharePoints (num, den, w, w2, n, a, b);
}

OVEQ_WIDER_TARGET void weighPointsWider (const double* ph, const double* wt, int n,
                                         double centrePhi, double inverse, double* a, double* b,
                                         double* c, double* d) noexcept
{
    weighPoints (ph, wt, n, centrePhi, inverse, a, b, c, d);
}

OVEQ_WIDER_TARGET void sharePointsWider (const double* num, const double* den, const double* w,
                                         const double* w2, int n, double* a, double* b) noexcept
{
    sharePoints (num, den, w, w2, n, a, b);
}

/** The octave points' phi, psi and w from their angles (n padded to four), as addOctaves does. */
OVEQ_WIDE_TARGET void octavePointsWide (const double* theta, int n, double fs, double* phi,
                                        double* psi, double* w) noexcept
{
    for (int i = 0; i < n; i += 4)
    {
        const __m256d t = _mm256_loadu_pd (theta + i);
        __m256d s4, c4;
        sinCosQuarter4 (_mm256_mul_pd (t, _mm256_set1_pd (0.25)), s4, c4);
        const __m256d half = _mm256_mul_pd (_mm256_set1_pd (2.0), _mm256_mul_pd (s4, c4));
        const __m256d ph = _mm256_mul_pd (half, half);
        _mm256_storeu_pd (phi + i, ph);
        _mm256_storeu_pd (psi + i, _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (4.0), ph),
                                                  _mm256_sub_pd (_mm256_set1_pd (1.0), ph)));
        _mm256_storeu_pd (w + i,
                          _mm256_mul_pd (_mm256_set1_pd (2.0 * pi),
                                         _mm256_div_pd (_mm256_mul_pd (t, _mm256_set1_pd (fs)),
                                                        _mm256_set1_pd (2.0 * pi))));
    }
}
#endif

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

        const auto& r = rate->points;
        octaves.count = 0;
        addOctaves (thetaC);
        realCount = r.count + octaves.count;
        const int last = octaves.count - 1;
        while ((r.count + octaves.count) % 8 != 0)
            octaves.add (octaves.phi[last], octaves.psi[last], octaves.w[last], 0.0);
        count = r.count + octaves.count;
        std::copy (r.phi, r.phi + r.count, phi);
        std::copy (r.psi, r.psi + r.count, psi);
        std::copy (octaves.phi, octaves.phi + octaves.count, phi + r.count);
        std::copy (octaves.psi, octaves.psi + octaves.count, psi + r.count);
        const double inverse = 1.0 / phiC;
        weigh (r.phi, r.weight, r.count, 0, inverse);
        weigh (octaves.phi, octaves.weight, octaves.count, r.count, inverse);
        sectionMade = false;
    }

    void weigh (const double* ph, const double* wt, int n, int at, double inverse) noexcept
    {
#if OVEQ_WIDE
        if (wider)
        {
            weighPointsWider (ph, wt, n, phiC, inverse, wg + at, wgOmp + at, wgPpc + at, wgg + at);
            return;
        }
        if (wide)
        {
            weighPointsWide (ph, wt, n, phiC, inverse, wg + at, wgOmp + at, wgPpc + at, wgg + at);
            return;
        }
#endif
        weighPoints (ph, wt, n, phiC, inverse, wg + at, wgOmp + at, wgPpc + at, wgg + at);
    }

    // The points thetaC 2^(i / 8) below wMax, two at a time: sin and cos of theta / 4, then
    // sin (theta / 2) from the double angle (theta < pi, so theta / 4 is within the kernels'
    // range).
    void addOctaves (double thetaC) noexcept
    {
        const auto& ratios = gridRatios();
        double theta[28];
        int n = 0;
        while (n < 25 && thetaC * ratios.octave[n] < wMax)
        {
            theta[n] = thetaC * ratios.octave[n];
            ++n;
        }
        for (int i = n; i < 28; ++i)
            theta[i] = theta[n > 0 ? n - 1 : 0];
#if OVEQ_WIDE
        if (wide)
        {
            double ph[28], ps[28], wv[28];
            octavePointsWide (theta, n, fs, ph, ps, wv);
            for (int i = 0; i < n; ++i)
                octaves.add (ph[i], ps[i], wv[i], 1.0);
            return;
        }
#endif
        for (int i = 0; i < n; i += 2)
        {
            const Stereo t = load (theta + i);
            Stereo s4, c4;
            sinCosQuarter (t * broadcast (0.25), s4, c4);
            const Stereo half = broadcast (2.0) * (s4 * c4);
            const Stereo ph = half * half;
            double out[3][2];
            store (out[0], ph);
            store (out[1], broadcast (4.0) * ph * (broadcast (1.0) - ph));
            store (out[2], broadcast (2.0 * pi) * (t * broadcast (fs) / broadcast (2.0 * pi)));
            for (int h = 0; h < 2 && i + h < n; ++h)
                octaves.add (out[0][h], out[1][h], out[2][h], 1.0);
        }
    }

    double g (int k) const noexcept
    {
        return 4.0 * phi[k] * (phiC - phi[k]);
    }

    void prepareSection (const double* num, const double* den) noexcept
    {
        if (sectionMade && num[0] == numMadeFor[0] && num[1] == numMadeFor[1] &&
            num[2] == numMadeFor[2] && den[0] == denMadeFor[0] && den[2] == denMadeFor[1])
            return;
        const auto& r = rate->points;
        shareSection (num, den, r.w, r.w2, r.count, 0);
        shareSection (num, den, octaves.w, octaves.w2, octaves.count, r.count);
        std::copy (num, num + 3, numMadeFor);
        denMadeFor[0] = den[0];
        denMadeFor[1] = den[2];
        sectionMade = true;
    }

    void shareSection (const double* num, const double* den, const double* pw, const double* pw2,
                       int n, int at) noexcept
    {
#if OVEQ_WIDE
        if (wider)
        {
            sharePointsWider (num, den, pw, pw2, n, w2n + at, drn + at);
            return;
        }
        if (wide)
        {
            sharePointsWide (num, den, pw, pw2, n, w2n + at, drn + at);
            return;
        }
#endif
        sharePoints (num, den, pw, pw2, n, w2n + at, drn + at);
    }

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
    // |D|^2 = c0 + c1 phi + c2 phi^2 on the unit circle (see PoleSums::quadratic)
    double c0, c1, c2;
    double d1sq; // den[1]^2
    double B0, R;
};

//==============================================================================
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

bool fitSums (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept
{
    const Stereo c0 = broadcast (s.c0), c1 = broadcast (s.c1), c2 = broadcast (s.c2),
                 d1sq = broadcast (s.d1sq);
    Stereo acc[2][4], worst = zeroStereo();
    for (auto& h : acc)
        for (auto& v : h)
            v = zeroStereo();
    for (int i = 0; i < g.count; i += 4)
        for (int h = 0; h < 2; ++h)
        {
            const int k = i + 2 * h; // points i, i + 1 in one pair, i + 2, i + 3 in the other
            const Stereo phi = load (g.phi + k);
            const Stereo dd = (c2 * phi + c1) * phi + c0;
            const Stereo v = (d1sq * load (g.w2n + k) + load (g.drn + k)) / dd;
            const Stereo v2 = v * v;
            acc[h][0] = acc[h][0] + load (g.wgg + k) * v2;
            acc[h][1] = acc[h][1] + load (g.wg + k) * v;
            acc[h][2] = acc[h][2] + load (g.wgOmp + k) * v2;
            acc[h][3] = acc[h][3] + load (g.wgPpc + k) * v2;
            worst = max (worst, v2);
        }
    double total[4];
    for (int q = 0; q < 4; ++q)
        total[q] =
            (lane0 (acc[0][q]) + lane1 (acc[0][q])) + (lane0 (acc[1][q]) + lane1 (acc[1][q]));
    const FitTotals t{total[0], total[1], total[2], total[3],
                      std::max (lane0 (worst), lane1 (worst))};
    return t.apply (s, sums);
}

#if OVEQ_WIDE
// The same, four points per register with fused multiply-adds.
OVEQ_WIDE_TARGET inline void fitStepWide (const MatchGrid& g, int k, const __m256d* c, __m256d* acc,
                                          __m256d& worst) noexcept
{
    // c: c0, c1, c2, d1^2
    const __m256d phi = _mm256_load_pd (g.phi + k);
    const __m256d dd = _mm256_fmadd_pd (_mm256_fmadd_pd (c[2], phi, c[1]), phi, c[0]);
    const __m256d v = _mm256_div_pd (
        _mm256_fmadd_pd (c[3], _mm256_load_pd (g.w2n + k), _mm256_load_pd (g.drn + k)), dd);
    const __m256d v2 = _mm256_mul_pd (v, v);
    acc[0] = _mm256_fmadd_pd (_mm256_load_pd (g.wgg + k), v2, acc[0]);
    acc[1] = _mm256_fmadd_pd (_mm256_load_pd (g.wg + k), v, acc[1]);
    acc[2] = _mm256_fmadd_pd (_mm256_load_pd (g.wgOmp + k), v2, acc[2]);
    acc[3] = _mm256_fmadd_pd (_mm256_load_pd (g.wgPpc + k), v2, acc[3]);
    worst = _mm256_max_pd (worst, v2);
}

OVEQ_WIDE_TARGET bool fitSumsWide (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept
{
    const __m256d c[4] = {_mm256_set1_pd (s.c0), _mm256_set1_pd (s.c1), _mm256_set1_pd (s.c2),
                          _mm256_set1_pd (s.d1sq)};
    // Two sets of sums (points 8 m .. 8 m + 3 and 8 m + 4 .. 8 m + 7), so that no sum waits
    // for its previous multiply-add at every step.
    __m256d acc[2][4], worst = _mm256_setzero_pd();
    for (auto& h : acc)
        for (auto& v : h)
            v = _mm256_setzero_pd();
    for (int k = 0; k < g.count; k += 8)
    {
        fitStepWide (g, k, c, acc[0], worst);
        fitStepWide (g, k + 4, c, acc[1], worst);
    }
    double total[4];
    for (int q = 0; q < 4; ++q)
    {
        alignas (32) double a[4];
        _mm256_store_pd (a, _mm256_add_pd (acc[0][q], acc[1][q]));
        total[q] = (a[0] + a[1]) + (a[2] + a[3]);
    }
    alignas (32) double m[4];
    _mm256_store_pd (m, worst);
    const FitTotals t{total[0], total[1], total[2], total[3],
                      std::max (std::max (m[0], m[1]), std::max (m[2], m[3]))};
    return t.apply (s, sums);
}

// Eight points per register, for S sections that share the grid side by side, so that one
// section's long divisions and sums overlap another's. Each section's sums take the same steps
// whatever S is.
template <int S>
OVEQ_WIDER_TARGET void fitSumsWider (const MatchGrid& g, const FitSection* s,
                                     FitTotals* totals) noexcept
{
    __m512d acc[(size_t) S][4], worst[(size_t) S];
    for (int j = 0; j < S; ++j)
    {
        for (auto& v : acc[j])
            v = _mm512_setzero_pd();
        worst[j] = _mm512_setzero_pd();
    }
    for (int k = 0; k < g.count; k += 8)
    {
        const __m512d phi = _mm512_load_pd (g.phi + k), w2n = _mm512_load_pd (g.w2n + k),
                      drn = _mm512_load_pd (g.drn + k);
        for (int j = 0; j < S; ++j)
        {
            const __m512d dd = _mm512_fmadd_pd (
                _mm512_fmadd_pd (_mm512_set1_pd (s[j].c2), phi, _mm512_set1_pd (s[j].c1)), phi,
                _mm512_set1_pd (s[j].c0));
            const __m512d v =
                _mm512_div_pd (_mm512_fmadd_pd (_mm512_set1_pd (s[j].d1sq), w2n, drn), dd);
            const __m512d v2 = _mm512_mul_pd (v, v);
            acc[j][0] = _mm512_fmadd_pd (_mm512_load_pd (g.wgg + k), v2, acc[j][0]);
            acc[j][1] = _mm512_fmadd_pd (_mm512_load_pd (g.wg + k), v, acc[j][1]);
            acc[j][2] = _mm512_fmadd_pd (_mm512_load_pd (g.wgOmp + k), v2, acc[j][2]);
            acc[j][3] = _mm512_fmadd_pd (_mm512_load_pd (g.wgPpc + k), v2, acc[j][3]);
            worst[j] = _mm512_max_pd (worst[j], v2);
        }
    }
    for (int j = 0; j < S; ++j)
    {
        double total[5];
        for (int q = 0; q < 5; ++q)
        {
            alignas (64) double a[8];
            _mm512_store_pd (a, q < 4 ? acc[j][q] : worst[j]);
            total[q] = q < 4 ? ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]))
                             : std::max (std::max (std::max (a[0], a[1]), std::max (a[2], a[3])),
                                         std::max (std::max (a[4], a[5]), std::max (a[6], a[7])));
        }
        totals[j] = {total[0], total[1], total[2], total[3], total[4]};
    }
}
#endif

// The plain sums, point by point through complexDivide, for the sections the fast sums leave.
void accumulateChecked (const MatchGrid& grid, const AnalogSection& s, const PoleSums& poles,
                        double B0, double R, FitSums& sums) noexcept
{
    for (int i = 0; i < grid.realCount; ++i)
    {
        const double g = grid.g (i);
        const double w = grid.w (i);
        Complex analog{s.num[2] - s.num[0] * w * w, s.num[1] * w};
        complexDivide (analog, Complex{s.den[2] - s.den[0] * w * w, s.den[1] * w});
        const double tg = poles.normAt (grid.phi[i], grid.psi[i]) * std::norm (analog);

        const double phi = grid.phi[i];
        const double r = tg - (1.0 - phi) * B0 - phi * R / grid.phiC;
        const double norm = std::max (tg * tg, 1e-300);
        sums.gg += grid.weight (i) * g * g / norm;
        sums.gr += grid.weight (i) * g * r / norm;
    }
}

//==============================================================================
// The rounds that treat every section alike run over arrays of eight, one lane a section, in
// loops the compiler vectorises (a lane rounds as the scalar steps would; this file contracts
// no multiply-adds): the poles' angles, what a fit starts from, and the fitted zeros.
constexpr int lanes = AnalogSections::maxSections;

/** Second-order poles by the matched z-transform, before the library calls: f1 = den[1] /
    den[0], e = den[2] / den[0], h = f1^2 / 4 - e, and the angle sqrt (-h) T of a complex pair
    (0 for a real one). */
struct PoleLanes
{
    alignas (64) double den0[lanes], den1[lanes], den2[lanes];
    alignas (64) double f1[lanes], h[lanes], angle[lanes];
};

OVEQ_POINT_LOOP void poleAngles (PoleLanes& p, double T) noexcept
{
    for (int k = 0; k < lanes; ++k)
    {
        const double f1 = p.den1[k] / p.den0[k];
        const double e = p.den2[k] / p.den0[k];
        const double h = f1 * f1 / 4.0 - e;
        const double angle = std::sqrt (-h) * T;
        p.f1[k] = f1;
        p.h[k] = h;
        p.angle[k] = h < 0.0 ? angle : 0.0;
    }
}

/** The sections whose numerators are fitted, in the order found: for each its poles, den[1],
    the DC part B0 and the sign at Nyquist, then its fit's centre values and sums, and its
    zeros. */
struct FitLanes
{
    int count = 0;
    int index[lanes] = {};
    double centre[lanes] = {};
    alignas (64) double a1[lanes], a2[lanes], den1[lanes], B0[lanes];
    alignas (64) double flip[lanes]; // -1 where Re S at Nyquist < 0, else 1
    alignas (64) double phiC[lanes], psiC[lanes], R[lanes];
    alignas (64) double gg[lanes], gr[lanes];
    alignas (64) double b0[lanes], b1[lanes], b2[lanes];
};

/** What each section brings to its fit at a centre, with the parts the sections share there:
    w = 2 pi (thetaC fs / 2 pi), |num|^2 = nr^2 + ni^2, dr = den[2] - den[0] w^2. R is the
    target at the centre less B0 (1 - phiC), the target |D|^2 |num|^2 / |den|^2 with |D|^2 as
    PoleSums has it: the fit leaves it exact, and the tests' reference takes the same steps. */
struct FitStarts
{
    alignas (64) double R[lanes], c0[lanes], c1[lanes], c2[lanes], d1sq[lanes];
};

OVEQ_POINT_LOOP void fitStarts (const FitLanes& f, FitStarts& out, double phiC, double psiC,
                                double w, double numNorm, double dr) noexcept
{
    for (int k = 0; k < lanes; ++k)
    {
        const double a1 = f.a1[k], a2 = f.a2[k];
        const double s0 = 1.0 + a1 + a2, s1 = a1 + 2.0 * a2;
        const double re = s0 + (a1 * (-2.0 * phiC) + a2 * (-2.0 * psiC));
        const double t = s1 - a2 * (4.0 * phiC);
        const double poleNorm = re * re + psiC * t * t;
        const double di = f.den1[k] * w;
        const double analog = numNorm / (dr * dr + di * di);
        out.R[k] = poleNorm * analog - f.B0[k] * (1.0 - phiC);
        out.c0[k] = s0 * s0;
        out.c1[k] = 4.0 * (s1 * s1 - s0 * (a1 + 4.0 * a2));
        out.c2[k] = 16.0 * a2;
        out.d1sq[k] = f.den1[k] * f.den1[k];
    }
}

/** The zeros from the fitted B2 = gr / gg, with B0 and the value at thetaC exact. */
OVEQ_POINT_LOOP void fittedZeros (FitLanes& f) noexcept
{
    for (int k = 0; k < lanes; ++k)
    {
        const double quotient = f.gr[k] / f.gg[k];
        const double B2 = f.gg[k] > 0.0 ? quotient : 0.0;
        const double B1 = std::max (0.0, (f.R[k] - B2 * f.psiC[k]) / f.phiC[k]);

        const double r0 = std::sqrt (std::max (f.B0[k], 0.0));
        const double root = std::sqrt (B1);
        const double r1 = f.flip[k] < 0.0 ? -root : root;

        f.b1[k] = (r0 - r1) / 2.0;
        const double W = (r0 + r1) / 2.0;
        const double sign = W >= 0.0 ? 1.0 : -1.0;
        const double b0 = (W + sign * std::sqrt (std::max (W * W + B2, 0.0))) / 2.0;
        f.b0[k] = b0;
        f.b2[k] = W - b0;
    }
}

void poleAnglesPortable (PoleLanes& p, double T) noexcept
{
    poleAngles (p, T);
}
void fitStartsPortable (const FitLanes& f, FitStarts& out, double phiC, double psiC, double w,
                        double numNorm, double dr) noexcept
{
    fitStarts (f, out, phiC, psiC, w, numNorm, dr);
}
void fittedZerosPortable (FitLanes& f) noexcept
{
    fittedZeros (f);
}

#if OVEQ_WIDE
OVEQ_WIDER_TARGET void poleAnglesWider (PoleLanes& p, double T) noexcept
{
    poleAngles (p, T);
}
OVEQ_WIDER_TARGET void fitStartsWider (const FitLanes& f, FitStarts& out, double phiC, double psiC,
                                       double w, double numNorm, double dr) noexcept
{
    fitStarts (f, out, phiC, psiC, w, numNorm, dr);
}
OVEQ_WIDER_TARGET void fittedZerosWider (FitLanes& f) noexcept
{
    fittedZeros (f);
}
OVEQ_WIDE_TARGET void poleAnglesWide (PoleLanes& p, double T) noexcept
{
    poleAngles (p, T);
}
OVEQ_WIDE_TARGET void fitStartsWide (const FitLanes& f, FitStarts& out, double phiC, double psiC,
                                     double w, double numNorm, double dr) noexcept
{
    fitStarts (f, out, phiC, psiC, w, numNorm, dr);
}
OVEQ_WIDE_TARGET void fittedZerosWide (FitLanes& f) noexcept
{
    fittedZeros (f);
}
#endif

// Which of the three versions of a loop runs: 2 AVX-512, 1 AVX2, 0 the portable one.
int loopLevel (bool wide) noexcept
{
    return wide && widerVectors() ? 2 : (wide && wideVectors() ? 1 : 0);
}

/** What the second-order sections of a cascade with the same numerator, den[0] and den[2] (a
    Butterworth cut's) have in common: the DC magnitude and the natural frequency. */
struct SharedParts
{
    bool made = false;
    double num[3] = {}, den0 = 0.0, den2 = 0.0;
    bool den1Finite = false;
    double H0 = 0.0, thetaC = 0.0;

    // The DC magnitude also depends on whether den[1] is finite (see plainAtDc).
    bool fits (const AnalogSection& s) const noexcept
    {
        return made && s.num[0] == num[0] && s.num[1] == num[1] && s.num[2] == num[2] &&
               s.den[0] == den0 && s.den[2] == den2 && std::isfinite (s.den[1]) == den1Finite;
    }

    void take (const AnalogSection& s, double dcMagnitudeValue, double centre) noexcept
    {
        std::copy (s.num, s.num + 3, num);
        den0 = s.den[0];
        den2 = s.den[2];
        den1Finite = std::isfinite (s.den[1]);
        H0 = dcMagnitudeValue;
        thetaC = centre;
        made = true;
    }
};

/** The section's zeros where they are closed-form (true), else its entry in the fits; the
    poles of a second-order section are in b already. */
bool matchClosedForm (const AnalogSection& s, int index, double fs, double T, Biquad& b,
                      FitLanes& fits, SharedParts& shared) noexcept
{
    if (isFirstOrder (s))
    {
        const double H0 = dcMagnitude (s);
        const double Hn = std::abs (s.evaluate (fs / 2.0));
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
        return true;
    }

    // the poles are in b already (see matchedCascade)
    if (s.zeroKind == AnalogSection::notchZeros)
    {
        // zeros on the unit circle at the notch, exact DC gain
        const double t = std::cos (s.zeroOmega * T);
        b.b0 = b.b2 = (1.0 + b.a1 + b.a2) * dcResponse (s) / (2.0 - 2.0 * t);
        b.b1 = -2.0 * t * b.b0;
        return true;
    }

    if (!shared.fits (s))
    {
        // natural frequency in radians per sample, at most 0.98 pi
        const double e = s.den[2] / s.den[0];
        shared.take (s, dcMagnitude (s), std::min (std::sqrt (e) * T, 3.078760800517997));
    }
    const double thetaC = shared.thetaC;

    if (s.zeroKind == AnalogSection::twoZerosAtDc)
    {
        const Complex zi = std::polar (1.0, -thetaC);
        const double D = std::abs (1.0 + b.a1 * zi + b.a2 * zi * zi);
        const double d = D * std::abs (analogAtAngle (s, thetaC, fs)) / std::norm (1.0 - zi);
        b.b0 = b.b2 = d;
        b.b1 = -2.0 * d;
        return true;
    }

    // |c0 + c1 z^-1 + c2 z^-2|^2 = K0 (1 - phi) + K1 phi + K2 4 phi (1 - phi), phi = sin^2
    // (theta/2), K0 = (c0 + c1 + c2)^2, K1 = (c0 - c1 + c2)^2, K2 = -4 c0 c2: fit the numerator's
    // B0, B1, B2 to the target with B0 fixed by DC and the value at thetaC exact.
    const int k = fits.count++;
    fits.index[k] = index;
    const double A0 = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
    fits.B0[k] = shared.H0 * shared.H0 * A0;
    fits.flip[k] = nyquistNegative (s, fs) ? -1.0 : 1.0;
    fits.centre[k] = thetaC;
    fits.a1[k] = b.a1;
    fits.a2[k] = b.a2;
    fits.den1[k] = s.den[1];
    return false;
}

/** The fit's sums of the sections first .. last - 1 of f, at the grid built for their centre
    and prepared for their shared parts (equal numerators, den[0] and den[2]). */
void fitSections (const AnalogSections& p, FitLanes& f, int first, int last, MatchGrid& grid,
                  int level) noexcept
{
    const auto& s0 = p.sections[f.index[first]];
    const double w = 2.0 * pi * (grid.centre * grid.fs / (2.0 * pi));
    const double nr = s0.num[2] - s0.num[0] * w * w, ni = s0.num[1] * w;
    const double dr = s0.den[2] - s0.den[0] * w * w;
    FitStarts starts;
#if OVEQ_WIDE
    if (level == 2)
        fitStartsWider (f, starts, grid.phiC, grid.psiC, w, nr * nr + ni * ni, dr);
    else if (level == 1)
        fitStartsWide (f, starts, grid.phiC, grid.psiC, w, nr * nr + ni * ni, dr);
    else
#endif
        fitStartsPortable (f, starts, grid.phiC, grid.psiC, w, nr * nr + ni * ni, dr);

    FitSection sections[lanes];
    const int n = last - first;
    for (int j = 0; j < n; ++j)
    {
        const int k = first + j;
        f.phiC[k] = grid.phiC;
        f.psiC[k] = grid.psiC;
        f.R[k] = starts.R[k];
        sections[j] = {starts.c0[k], starts.c1[k], starts.c2[k], starts.d1sq[k], f.B0[k], f.R[k]};
    }

    FitSums sums[lanes];
    bool fitted[lanes] = {};
#if OVEQ_WIDE
    if (level == 2)
    {
        FitTotals totals[lanes];
        for (int j = 0; j < n;)
        {
            const int take = std::min (n - j, 4);
            if (take == 4)
                fitSumsWider<4> (grid, sections + j, totals + j);
            else if (take == 3)
                fitSumsWider<3> (grid, sections + j, totals + j);
            else if (take == 2)
                fitSumsWider<2> (grid, sections + j, totals + j);
            else
                fitSumsWider<1> (grid, sections + j, totals + j);
            j += take;
        }
        for (int j = 0; j < n; ++j)
            fitted[j] = totals[j].apply (sections[j], sums[j]);
    }
    else if (level == 1)
    {
        for (int j = 0; j < n; ++j)
            fitted[j] = fitSumsWide (grid, sections[j], sums[j]);
    }
    else
#endif
    {
        for (int j = 0; j < n; ++j)
            fitted[j] = fitSums (grid, sections[j], sums[j]);
    }
    for (int j = 0; j < n; ++j)
    {
        const int k = first + j;
        if (!fitted[j])
        {
            sums[j] = {};
            accumulateChecked (grid, p.sections[f.index[k]], PoleSums::of (f.a1[k], f.a2[k]),
                               f.B0[k], f.R[k], sums[j]);
        }
        f.gg[k] = sums[j].gg;
        f.gr[k] = sums[j].gr;
    }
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
    // In rounds: the poles, the closed-form zeros, the fits, then the fitted zeros. Each round's
    // sections are independent, so their long divisions, roots and library calls overlap, and
    // the rounds alike for every section run side by side.
    BiquadCascade m;
    m.count = p.count;
    const double T = 1.0 / sampleRate;
    const int level = loopLevel (wide);

    PoleLanes poles;
    int second[lanes], secondCount = 0;
    for (int i = 0; i < p.count; ++i)
    {
        const auto& s = p.sections[i];
        if (isFirstOrder (s))
            continue; // its pole comes with its zeros
        poles.den0[secondCount] = s.den[0];
        poles.den1[secondCount] = s.den[1];
        poles.den2[secondCount] = s.den[2];
        second[secondCount++] = i;
    }
    for (int k = secondCount; k < lanes; ++k)
        poles.den0[k] = poles.den1[k] = poles.den2[k] = 1.0;
#if OVEQ_WIDE
    if (level == 2)
        poleAnglesWider (poles, T);
    else if (level == 1)
        poleAnglesWide (poles, T);
    else
#endif
        poleAnglesPortable (poles, T);

    int pairs[lanes];
    double f1s[lanes], angles[lanes], a1s[lanes], a2s[lanes];
    int complexCount = 0;
    for (int k = 0; k < secondCount; ++k)
    {
        const int i = second[k];
        const double f1 = poles.f1[k], h = poles.h[k], angle = poles.angle[k];
        if (h < 0.0 && angle < 1.0e5)
        {
            pairs[complexCount] = i;
            f1s[complexCount] = f1;
            angles[complexCount] = angle;
            ++complexCount;
            continue;
        }
        const double C = h < 0.0 ? std::cos (angle) : std::cosh (std::sqrt (h) * T);
        m.sections[i].a1 = -2.0 * std::exp (-f1 * T / 2.0) * C;
        m.sections[i].a2 = std::exp (-f1 * T);
    }
    complexPoles (f1s, angles, T, complexCount, a1s, a2s, wide);
    for (int k = 0; k < complexCount; ++k)
    {
        m.sections[pairs[k]].a1 = a1s[k];
        m.sections[pairs[k]].a2 = a2s[k];
    }

    FitLanes fits;
    SharedParts shared;
    for (int i = 0; i < p.count; ++i)
        matchClosedForm (p.sections[i], i, sampleRate, T, m.sections[i], fits, shared);
    if (fits.count == 0)
        return m;
    // the lanes past the fits: a flat section's values, so that no lane computes with garbage
    for (int k = fits.count; k < lanes; ++k)
    {
        fits.a1[k] = fits.a2[k] = 0.0;
        fits.den1[k] = fits.B0[k] = fits.flip[k] = 1.0;
        fits.gg[k] = fits.gr[k] = fits.R[k] = fits.phiC[k] = fits.psiC[k] = 1.0;
    }

    // Runs of sections with the same centre and shared parts fit side by side.
    MatchGrid grid (sampleRate);
    grid.wide = level >= 1;
    grid.wider = level == 2;
    for (int k = 0; k < fits.count;)
    {
        const auto& first = p.sections[fits.index[k]];
        int last = k + 1;
        while (last < fits.count && fits.centre[last] == fits.centre[k])
        {
            const auto& s = p.sections[fits.index[last]];
            if (!(s.num[0] == first.num[0] && s.num[1] == first.num[1] &&
                  s.num[2] == first.num[2] && s.den[0] == first.den[0] && s.den[2] == first.den[2]))
                break;
            ++last;
        }
        grid.build (fits.centre[k]);
        grid.prepareSection (first.num, first.den);
        fitSections (p, fits, k, last, grid, level);
        k = last;
    }

#if OVEQ_WIDE
    if (level == 2)
        fittedZerosWider (fits);
    else if (level == 1)
        fittedZerosWide (fits);
    else
#endif
        fittedZerosPortable (fits);
    for (int k = 0; k < fits.count; ++k)
    {
        auto& b = m.sections[fits.index[k]];
        b.b0 = fits.b0[k];
        b.b1 = fits.b1[k];
        b.b2 = fits.b2[k];
    }
    return m;
}

Biquad designMatchedSection (const AnalogSection& s, double fs) noexcept
{
    AnalogSections one;
    one.count = 1;
    one.sections[0] = s;
    return matchedCascade (one, fs, true).sections[0];
}

} // namespace oveq
