// The straightforward matched design, kept for the tests: every sample point evaluated from
// scratch with the library's sine and cosine and the complex division. |D|^2 and g are written
// in the forms that keep their precision at low angles (see poleNorm), as the designs use them.
#include "ReferenceMatchedDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oveq::reference
{
// |1 + a1 z^-1 + a2 z^-2|^2 at z = e^(j theta) as the real part (1 + a1 + a2) - 2 (a1 phi + a2
// psi) and the imaginary part's square psi (a1 + 2 a2 - 4 a2 phi)^2, phi = sin^2 (theta / 2),
// psi = sin^2 theta: the small values near poles at z = 1 without the complex product's loss.
double poleNorm (double a1, double a2, double theta) noexcept
{
    const double sn = std::sin (theta / 2.0);
    const double phi = sn * sn, psi = 4.0 * phi * (1.0 - phi);
    const double re = (1.0 + a1 + a2) - 2.0 * (a1 * phi + a2 * psi);
    const double t = (a1 + 2.0 * a2) - 4.0 * a2 * phi;
    return re * re + psi * t * t;
}

namespace
{
using std::numbers::pi;
bool isFirstOrder (const AnalogSection& s) noexcept
{
    return s.den[0] == 0.0;
}

Complex analogAtAngle (const AnalogSection& s, double theta, double fs) noexcept
{
    return s.evaluate (theta * fs / (2.0 * pi));
}

double denominatorSquared (double a1, double a2, double theta) noexcept
{
    return poleNorm (a1, a2, theta);
}

//==============================================================================
// Least-squares match of the squared numerator magnitude, see designMatchedSection.
struct SquaredMagnitudeFit
{
    const AnalogSection& s;
    double fs, a1, a2, B0, R, phiC, psiC;
    double Sgg = 0.0, Sgr = 0.0;

    double target (double theta) const noexcept
    {
        return denominatorSquared (a1, a2, theta) * std::norm (analogAtAngle (s, theta, fs));
    }

    void add (double theta, double w) noexcept
    {
        const double sn = std::sin (theta / 2.0);
        const double phi = sn * sn;
        const double tg = target (theta);
        // psi - phi psiC / phiC, without its cancellation at low angles
        const double g = 4.0 * phi * (phiC - phi);
        const double r = tg - (1.0 - phi) * B0 - phi * R / phiC;
        const double norm = std::max (tg * tg, 1e-300);
        Sgg += w * g * g / norm;
        Sgr += w * g * r / norm;
    }
};

} // namespace

Biquad designMatchedSection (const AnalogSection& s, double fs, const Biquad* poles) noexcept
{
    const double T = 1.0 / fs;
    Biquad b;
    const double Hn = std::abs (s.evaluate (fs / 2.0));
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
    b.a1 = poles != nullptr ? poles->a1 : -2.0 * std::exp (-f1 * T / 2.0) * C;
    b.a2 = poles != nullptr ? poles->a2 : std::exp (-f1 * T);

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
    SquaredMagnitudeFit fit{s, fs, b.a1, b.a2, 0.0, 0.0, 0.0, 0.0};
    fit.B0 = H0 * H0 * A0;
    const double sc = std::sin (thetaC / 2.0);
    fit.phiC = sc * sc;
    fit.psiC = 4.0 * fit.phiC * (1.0 - fit.phiC);
    // The target at the centre as |num|^2 / |den|^2: the fit leaves it exact, so the designs take
    // these steps to the bit.
    const double wc = 2.0 * pi * (thetaC * fs / (2.0 * pi));
    const double nr = s.num[2] - s.num[0] * wc * wc, ni = s.num[1] * wc;
    const double dr = s.den[2] - s.den[0] * wc * wc, di = s.den[1] * wc;
    fit.R = denominatorSquared (b.a1, b.a2, thetaC) * ((nr * nr + ni * ni) / (dr * dr + di * di)) -
            fit.B0 * (1.0 - fit.phiC);

    const double wMax = 2.0 * pi * std::min (0.49 * fs, 20000.0) / fs;
    for (int i = 0; i < 48; ++i)
        fit.add (wMax * std::pow (0.001, 1.0 - (i + 0.5) / 48.0), 1.0);
    for (int i = -12; i <= 12; ++i)
    {
        const double theta = thetaC * std::pow (2.0, i / 8.0);
        if (theta < wMax)
            fit.add (theta, 1.0);
    }
    for (int i = 1; i <= 12; ++i)
        fit.add (wMax + i * (pi - wMax) / 12.0, 0.25);

    const double B2 = fit.Sgg > 0.0 ? fit.Sgr / fit.Sgg : 0.0;
    const double B1 = std::max (0.0, (fit.R - B2 * fit.psiC) / fit.phiC);

    const double r0 = std::sqrt (std::max (fit.B0, 0.0));
    double r1 = std::sqrt (B1);
    if (s.evaluate (fs / 2.0).real() < 0.0)
        r1 = -r1;

    b.b1 = (r0 - r1) / 2.0;
    const double W = (r0 + r1) / 2.0;
    const double sign = W >= 0.0 ? 1.0 : -1.0;
    b.b0 = (W + sign * std::sqrt (std::max (W * W + B2, 0.0))) / 2.0;
    b.b2 = W - b.b0;
    return b;
}

BiquadCascade designNaturalQuick (const NaturalDesignSpec& d, const BiquadCascade* poles) noexcept
{
    const auto P = makeAnalogBand (d.type, d.freqHz, d.q, d.gainDb, d.slopeDbPerOct);
    BiquadCascade M;
    M.count = P.count;
    for (int i = 0; i < P.count; ++i)
        M.sections[i] = reference::designMatchedSection (
            P.sections[i], d.sampleRate, poles != nullptr ? &poles->sections[i] : nullptr);
    return M;
}

} // namespace oveq::reference
