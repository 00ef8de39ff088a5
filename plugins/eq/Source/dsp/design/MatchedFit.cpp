// The matched design's fit: the points where it compares the digital section with the analog
// one, and its sums, which the audio thread runs for every fitted section of a band whose design
// moves.

#include "MatchedFit.h"
#include "MatchedDesign.h"

#include "Stereo.h"

#if OVEQ_WIDE
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace oveq::matched
{

namespace
{
GridRatios makeGridRatios() noexcept
{
    GridRatios r{};
    for (int i = 0; i < 48; ++i)
        r.matchLog[i] = std::pow (0.001, 1.0 - (i + 0.5) / 48.0);
    for (int i = 0; i < 40; ++i)
        r.refineLog[i] = std::pow (0.001, 1.0 - (i + 0.5) / 40.0);
    // octave[12] is exactly the centre's ratio 1; the ends are 2^-1.5 = 0.354 and 2^1.5 = 2.83.
    // addOctaves relies on the rising order.
    for (int i = -12; i <= 12; ++i)
        r.octave[i + 12] = std::pow (2.0, i / 8.0);
    return r;
}

// The upper edge of the fitted band in radians per sample: 20 kHz, or 0.49 fs where that is lower.
// At 96 kHz it is 2 pi 20000 / 96000 = 1.309; the second limit keeps it at or below 0.98 pi.
double fitBandEdge (double fs) noexcept
{
    return 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
}

// The design rates of the usual host rates at 2x and 4x, built when the library loads; any
// other rate builds its points per design.
struct CommonRatePoints
{
    static constexpr int count = 10;
    RatePoints rates[count];

    // Exact comparison is enough, since the listed rates are whole numbers a double holds exactly.
    // A rate that is off by any amount gives nullptr, and MatchGrid::build then makes its own
    // points.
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
    // A function's static is made on the first call, so a caller that runs during static
    // initialisation still finds the table complete; the build in turn pulls in gridRatios the
    // same way.
    static const CommonRatePoints c = makeCommonRatePoints();
    return c;
}

// Built when the library loads, so that no design, on the audio thread least of all, pays for
// the tables (and whatever order static objects elsewhere are built in, they are ready).
[[maybe_unused]] const bool tablesBuilt = (commonRatePoints(), gridRatios(), true);

// g = psi - phi psiC / phiC = 4 phi (phiC - phi): both terms of the first form are near 4 phi
// at low angles, where it would keep only the rounding of their difference.
OVEQ_POINT_LOOP void weighPoints (const double* __restrict ph, const double* __restrict wt, int n,
                                  double centrePhi, double inverse, double* __restrict a,
                                  double* __restrict b, double* __restrict c,
                                  double* __restrict d) noexcept
{
    // With v = 1 / target, accumulateChecked's terms split into parts known before the poles are:
    // gg sums d v^2, and gr sums a v less B0 times b v^2 less R times c v^2. A point at the centre
    // has g = 0 and adds nothing.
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

// The part of |den|^2 / |num|^2 that does not involve den[1]: a section adds it up as den[1]^2 a +
// b. That is why sections differing only in den[1] can use one set of arrays, at one division a
// point.
OVEQ_POINT_LOOP void sharePoints (const double* num, const double* den, const double* __restrict w,
                                  const double* __restrict w2, int n, double* __restrict a,
                                  double* __restrict b) noexcept
{
    // Copies in locals, so that the loop need not read the coefficients again after each store.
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
// The arithmetic stays in weighPoints alone; this wrapper and the Wider one only set the
// instruction set it is compiled for, so a change there reaches every width.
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
    // Writes whole groups of four, so theta and the three outputs need room for n rounded up to a
    // multiple of four.
    for (int i = 0; i < n; i += 4)
    {
        const __m256d t = _mm256_loadu_pd (theta + i);
        __m256d s4, c4;
        // The angles are below pi, so their quarters stay below pi / 4. Doubling gives sin (theta
        // / 2) = 2 sin (theta / 4) cos (theta / 4), whose square is phi; psi = 4 phi (1 - phi) is
        // then sin^2 theta.
        sinCosQuarter4 (_mm256_mul_pd (t, _mm256_set1_pd (0.25)), s4, c4);
        const __m256d half = _mm256_mul_pd (_mm256_set1_pd (2.0), _mm256_mul_pd (s4, c4));
        const __m256d ph = _mm256_mul_pd (half, half);
        _mm256_storeu_pd (phi + i, ph);
        _mm256_storeu_pd (psi + i, _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (4.0), ph),
                                                  _mm256_sub_pd (_mm256_set1_pd (1.0), ph)));
        // Going through hertz and back, instead of plain theta fs, repeats the steps fitSections
        // takes for the centre's w.
        _mm256_storeu_pd (w + i,
                          _mm256_mul_pd (_mm256_set1_pd (2.0 * pi),
                                         _mm256_div_pd (_mm256_mul_pd (t, _mm256_set1_pd (fs)),
                                                        _mm256_set1_pd (2.0 * pi))));
    }
}
#endif

#if OVEQ_WIDE
// One step of four points. The loads are aligned ones, so the grid's arrays must be aligned to 32
// bytes and k a multiple of four.
OVEQ_WIDE_TARGET inline void fitStepWide (const MatchGrid& g, int k, const __m256d* c, __m256d* acc,
                                          __m256d& worst) noexcept
{
    // c: c0, c1, c2, d1^2
    const __m256d phi = _mm256_load_pd (g.phi + k);
    // The poles' |D|^2 as a quadratic in phi, with the coefficients from fitStarts. For a1 = -1,
    // a2 = 0.25 they are 0.0625, 1 and 4; at Nyquist (phi = 1) they add up to 5.0625 = (1 + 1 +
    // 0.25)^2, as they must.
    const __m256d dd = _mm256_fmadd_pd (_mm256_fmadd_pd (c[2], phi, c[1]), phi, c[0]);
    // v is the reciprocal of the fit's target: |den|^2 / |num|^2 over |D|^2, in a single division.
    const __m256d v = _mm256_div_pd (
        _mm256_fmadd_pd (c[3], _mm256_load_pd (g.w2n + k), _mm256_load_pd (g.drn + k)), dd);
    const __m256d v2 = _mm256_mul_pd (v, v);
    acc[0] = _mm256_fmadd_pd (_mm256_load_pd (g.wgg + k), v2, acc[0]);
    acc[1] = _mm256_fmadd_pd (_mm256_load_pd (g.wg + k), v, acc[1]);
    acc[2] = _mm256_fmadd_pd (_mm256_load_pd (g.wgOmp + k), v2, acc[2]);
    acc[3] = _mm256_fmadd_pd (_mm256_load_pd (g.wgPpc + k), v2, acc[3]);
    worst = _mm256_max_pd (worst, v2);
}
#endif
} // namespace

void RatePoints::build (double rate) noexcept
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

// Only the rate and the band edge are set here; the rate's points are looked up or built by the
// first call of build.
MatchGrid::MatchGrid (double sampleRate) noexcept
    : fs (sampleRate)
    , wMax (fitBandEdge (sampleRate))
{
}

// Must run before prepareSection, which reads the points chosen here. thetaC has to be above 0,
// since the weights divide by phiC.
void MatchGrid::build (double thetaC) noexcept
{
    // No rate yet means no earlier build, so the centre is compared only from the second call on.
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
        // Same centre: points and weights still hold, and so does whatever prepareSection made for
        // them.
        return;
    }
    centre = thetaC;
    const double sc = std::sin (thetaC / 2.0);
    phiC = sc * sc;
    psiC = 4.0 * phiC * (1.0 - phiC);

    const auto& r = rate->points;
    octaves.count = 0;
    addOctaves (thetaC);
    // Taken before the padding, so that accumulateChecked visits the real points only.
    realCount = r.count + octaves.count;
    const int last = octaves.count - 1;
    // The sums' loops have no remainder step, so the total must be a multiple of eight: 60 + 25 =
    // 85 points become 88. The fillers repeat the last octave point, which keeps their v an
    // ordinary value, and weight 0 keeps them out of the sums.
    while ((r.count + octaves.count) % 8 != 0)
        octaves.add (octaves.phi[last], octaves.psi[last], octaves.w[last], 0.0);
    count = r.count + octaves.count;
    std::copy (r.phi, r.phi + r.count, phi);
    std::copy (r.psi, r.psi + r.count, psi);
    std::copy (octaves.phi, octaves.phi + octaves.count, phi + r.count);
    std::copy (octaves.psi, octaves.psi + octaves.count, psi + r.count);
    const double inverse = 1.0 / phiC;
    // The rate's points come first and the octave points follow from r.count on; prepareSection
    // must fill its arrays in the same order.
    weigh (r.phi, r.weight, r.count, 0, inverse);
    weigh (octaves.phi, octaves.weight, octaves.count, r.count, inverse);
    // The octave points have moved, so the shared parts computed at the old ones no longer belong
    // to them.
    sectionMade = false;
}

// Fills n entries of the four weight arrays from position at. wider is tested before wide because
// matchedCascade sets both for AVX-512.
void MatchGrid::weigh (const double* ph, const double* wt, int n, int at, double inverse) noexcept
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

// Adds points an eighth of an octave apart, from 1.5 octaves below the centre to 1.5 above,
// stopping at the band edge. At 96 kHz a centre of 1 kHz gets all 25; one of 12 kHz gets 18, as
// the next would lie at 20.2 kHz.
void MatchGrid::addOctaves (double thetaC) noexcept
{
    const auto& ratios = gridRatios();
    // 25 rounded up to a multiple of four, the room octavePointsWide needs.
    double theta[28];
    int n = 0;
    while (n < 25 && thetaC * ratios.octave[n] < wMax)
    {
        theta[n] = thetaC * ratios.octave[n];
        ++n;
    }
    // Gives the vector steps a proper angle in the places past n; their results are not added.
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
        // With an odd n the last pair's second value is filler and is dropped.
        for (int h = 0; h < 2 && i + h < n; ++h)
            octaves.add (out[0][h], out[1][h], out[2][h], 1.0);
    }
}

// Computes what sections with equal numerator, den[0] and den[2] share at the present points, and
// keeps it until one of these or the centre changes. den[1] is left out of the comparison because
// sharePoints does not use it.
void MatchGrid::prepareSection (const double* num, const double* den) noexcept
{
    if (sectionMade && num[0] == numMadeFor[0] && num[1] == numMadeFor[1] &&
        num[2] == numMadeFor[2] && den[0] == denMadeFor[0] && den[2] == denMadeFor[1])
        return;
    const auto& r = rate->points;
    shareSection (num, den, r.w, r.w2, r.count, 0);
    // octaves.count includes the fillers: the sums compute v there too, so their shared parts must
    // be filled in.
    shareSection (num, den, octaves.w, octaves.w2, octaves.count, r.count);
    std::copy (num, num + 3, numMadeFor);
    denMadeFor[0] = den[0];
    denMadeFor[1] = den[2];
    sectionMade = true;
}

void MatchGrid::shareSection (const double* num, const double* den, const double* pw,
                              const double* pw2, int n, int at) noexcept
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

//==============================================================================
bool fitSums (const MatchGrid& g, const FitSection& s, FitSums& sums) noexcept
{
    const Stereo c0 = broadcast (s.c0), c1 = broadcast (s.c1), c2 = broadcast (s.c2),
                 d1sq = broadcast (s.d1sq);
    Stereo acc[2][4], worst = zeroStereo();
    for (auto& h : acc)
        for (auto& v : h)
            v = zeroStereo();
    // No remainder step is needed, as build pads count to a multiple of eight.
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
            // The largest 1 / target^2 goes to apply along with the sums.
            worst = max (worst, v2);
        }
    double total[4];
    for (int q = 0; q < 4; ++q)
        total[q] =
            (lane0 (acc[0][q]) + lane1 (acc[0][q])) + (lane0 (acc[1][q]) + lane1 (acc[1][q]));
    const FitTotals t{total[0], total[1], total[2], total[3],
                      std::max (lane0 (worst), lane1 (worst))};
    // When this is false, fitSections clears the sums and takes them again with accumulateChecked.
    return t.apply (s, sums);
}

#if OVEQ_WIDE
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
        // Joins the two sets lane by lane, then the four lanes in pairs. The order of the
        // additions decides the last bits of the result.
        _mm256_store_pd (a, _mm256_add_pd (acc[0][q], acc[1][q]));
        total[q] = (a[0] + a[1]) + (a[2] + a[3]);
    }
    alignas (32) double m[4];
    _mm256_store_pd (m, worst);
    const FitTotals t{total[0], total[1], total[2], total[3],
                      std::max (std::max (m[0], m[1]), std::max (m[2], m[3]))};
    return t.apply (s, sums);
}

// Sums S sections in one pass over the points. They share the loads of phi, w2n and drn, so they
// must have the same numerator, den[0] and den[2]; only c0, c1, c2 and d1sq differ. It returns raw
// totals and leaves apply to the caller.
template <int S>
OVEQ_WIDER_TARGET void fitSumsWider (const MatchGrid& g, const FitSection* s,
                                     FitTotals* totals) noexcept
{
    // Five running registers a section: at S = 4 these are 20 of AVX-512's 32, which leaves room
    // for the loaded points.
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
        // The first four are sums over the eight lanes; the fifth, the worst value, takes their
        // maximum instead.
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

// The template's body is in this file while MatchedDesign.cpp calls it, so each size used there
// has to be instantiated here; another size would not link without its own line.
template void fitSumsWider<1> (const MatchGrid&, const FitSection*, FitTotals*) noexcept;
template void fitSumsWider<2> (const MatchGrid&, const FitSection*, FitTotals*) noexcept;
template void fitSumsWider<3> (const MatchGrid&, const FitSection*, FitTotals*) noexcept;
template void fitSumsWider<4> (const MatchGrid&, const FitSection*, FitTotals*) noexcept;
#endif

// The slow form of the sums, point by point with the full complex division, for sections whose
// fast sums were refused. It adds to what sums holds, so the caller clears it first.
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
        // What B2 has to explain. The numerator is B0 (1 - phi) + B1 phi + B2 psi, and keeping R
        // exact at the centre makes B1 = (R - B2 psiC) / phiC; the remainder is then B2 g, and
        // least squares gives B2 = gr / gg.
        const double r = tg - (1.0 - phi) * B0 - phi * R / grid.phiC;
        // Dividing by the target squared makes the errors relative, so a deep cut counts as much
        // as a boost. The floor keeps the division defined where the target is 0 or its square
        // underflows.
        const double norm = std::max (tg * tg, 1e-300);
        sums.gg += grid.weight (i) * g * g / norm;
        sums.gr += grid.weight (i) * g * r / norm;
    }
}

} // namespace oveq::matched

namespace oveq
{
const GridRatios& gridRatios() noexcept
{
    // Made on the first call, which tablesBuilt forces at load; later calls only return the
    // reference.
    static const GridRatios r = matched::makeGridRatios();
    return r;
}
} // namespace oveq
