// The matched Natural design: poles by the matched z-transform, zeros fixed or fitted to the
// squared magnitude of the analog section. Closed-form apart from the fit's sums (MatchedFit.cpp),
// which run eight points at a time with AVX-512 (a cut's sections side by side), four with AVX2,
// two with the portable loop, one division each.

#include "MatchedDesign.h"
#include "MatchedFit.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace oveq
{
using namespace matched;

namespace
{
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
