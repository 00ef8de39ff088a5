/*
 * Builds the analog prototype of a band, turns it into biquads with the matched design and, on
 * request, refines each biquad towards its own analog section. The refinement is a damped
 * least-squares search on log magnitude and phase, over the few coefficients that the section's
 * zeros and DC gain leave free. A weight lambda sets how much phase counts against magnitude. Cuts
 * try falling weights until the whole cascade passes a magnitude check, and other bands are
 * refined once without it. The matched cascade is the start of every refinement and the answer
 * when the caller stops early.
 */
#include "NaturalDesign.h"

#include "MatchedDesign.h"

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
// A zero s^2 coefficient marks first order. refineSection relies on this test to avoid dividing by
// den[0] when it finds the natural frequency.
bool isFirstOrder (const AnalogSection& s) noexcept
{
    return s.den[0] == 0.0;
}

// Evaluates the prototype at the frequency in Hz that the digital angle stands for: at fs = 48000,
// theta = pi / 2 gives 12000 Hz and pi gives 24000 Hz.
Complex analogAtAngle (const AnalogSection& s, double theta, double fs) noexcept
{
    return s.evaluate (theta * fs / (2.0 * pi));
}

//==============================================================================
// The refinement's free parameters and how the biquad follows from them.
struct SectionModel
{
    int kind; // 0 second order general, 1 first order general, 2 one zero at DC,
              // 3 two zeros at DC, 4 notch
    int numParams;
    // Gain at 0 Hz, held fixed by kinds 0, 1 and 4: fromParams solves a numerator coefficient from
    // it, so no step of the search can move the DC gain.
    double h0;
    // Cosine of the digital angle of the notch zeros, which keeps them on the unit circle at that
    // angle whatever the poles do.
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
                // The order is tested only here, so a section with one zero at DC is treated as
                // first order by its zero kind alone.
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

    // Keeps the free coefficients only. The order of p must agree with fromParams and derivatives,
    // since the solver's steps are matched to them by index.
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
                // At z = 1 the gain is (b0 + b1 + b2) / (1 + a1 + a2), so choosing b2 this way
                // makes it h0 exactly for any four parameters.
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
                // The numerator b0 (1 - 2 cos z^-1 + z^-2) equals b0 (2 - 2 cos) at z = 1, and b0
                // is scaled so that this over 1 + a1 + a2 gives h0.
                b.b0 = b.b2 = h0 * (1.0 + b.a1 + b.a2) / (2.0 - 2.0 * notchCos);
                b.b1 = -2.0 * notchCos * b.b0;
                break;
        }
        return b;
    }

    bool firstOrder() const noexcept { return kind == 1 || kind == 2; }

    // Poles inside the unit circle: the stability triangle for second order, |a1| < 1 for first. A
    // NaN coefficient fails the comparisons and so counts as unstable.
    bool stable (const Biquad& b) const noexcept
    {
        if (firstOrder())
            return std::abs (b.a1) < 0.9999999;
        return std::abs (b.a2) < 0.9999999 && std::abs (b.a1) < b.a2 + 1.0;
    }

    // d ln H / d parameter at one point
    void derivatives (const Biquad& b, const Complex& zi, Complex* d) const noexcept
    {
        // The real part of each derivative is the change of log magnitude and the imaginary part
        // the change of phase. The dependent coefficients move too: in kind 0 a step in b0 takes
        // the same amount off b2, hence 1 - zi2, and a step in a1 adds h0 to b2, hence the h0 zi2
        // / N term. Any change to fromParams needs the matching change here.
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
    // z^-1 at the point's angle, e^(-j theta).
    Complex zi;
    Complex target;
    double weight;
};

// The points stay the same for a whole refinement, so costs of different candidates can be
// compared directly.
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
        // The cost divides by the target and takes a logarithm, so a point at or near a zero of
        // the prototype, or one that is NaN, is left out.
        if (!(mag >= 1e-9))
            return;
        // Weight fades in proportion below a magnitude of 0.001 (-60 dB): a target of 0.0001
        // counts a tenth, so deep stopband points don't dominate the logarithmic error.
        points[count++] = {std::polar (1.0, -theta), target,
                           weightScale * std::min (mag / 0.001, 1.0)};
    }

    // With rho the digital response over the target, a perfect point gives log magnitude 0 and
    // phase 0. A gain 1 % high adds about 0.0001, as does a phase error of 0.01 rad at lambda = 1;
    // at lambda = 0.1 that phase error adds a hundredth of it.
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
    // Works in place: a is destroyed and rhs ends as the solution, so callers that retry must
    // refill both.
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused as well.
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
    // Back substitution from the last row up, where the entries of rhs below r already hold solved
    // unknowns.
    for (int r = n - 1; r >= 0; --r)
    {
        double v = rhs[r];
        for (int k = r + 1; k < n; ++k)
            v -= a[r][k] * rhs[k];
        rhs[r] = v / a[r][r];
    }
    return true;
}

// The lambda for a section: the caller's value for sections of a cut, otherwise 0.3 for a notch
// and 1 for the rest.
double sectionWeight (const AnalogSection& s, double cutWeight) noexcept
{
    if (s.cutSection)
        return cutWeight;
    return s.zeroKind == AnalogSection::notchZeros ? 0.3 : 1.0;
}

// Fits each section alone against the prototype section of the same index, so both must list their
// sections in the same order.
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
    // Comparison is exact, and the slope counts for cuts only. A spec that isn't valid matches
    // nothing, not even itself.
    return valid && o.valid && type == o.type && freqHz == o.freqHz && q == o.q &&
           gainDb == o.gainDb && sampleRate == o.sampleRate &&
           (!isCut (type) || slopeDbPerOct == o.slopeDbPerOct);
}

NaturalTolerances naturalTolerances (int quality) noexcept
{
    if (quality == 2)
        return {0.1, 0.25, 0.4, 0.25};
    // Every quality other than 2 gets this set, whose four values are all larger.
    return {0.25, 0.5, 0.75, 0.5};
}

//==============================================================================
Biquad refineSection (const AnalogSection& s, double fs, const Biquad& start,
                      double lambda) noexcept
{
    const auto model = SectionModel::of (s, fs);
    const int n = model.numParams;

    double params[4] = {};
    model.toParams (start, params);
    // Going through the parameters imposes the model's constraints, so this can differ slightly
    // from start even before any step is taken.
    Biquad best = model.fromParams (params);

    const double T = 1.0 / fs;
    // Top of the fitted band as an angle: 20 kHz, or 0.49 fs at lower rates. At 48 kHz it is about
    // 2.618.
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
    // Eight points evenly between the band's top and pi, short of both ends, at a quarter weight.
    // They restrain the response up there without ruling the fit; with the 40 and at most 25
    // before them they stay within the capacity.
    for (int i = 1; i <= 8; ++i)
        pts.add (s, wMax + i * (pi - wMax) / 9.0, fs, 0.25);

    double bestCost = pts.cost (best, lambda);
    // Without a stable start of finite cost there is nothing to improve on, and the caller's
    // biquad goes back unchanged.
    if (!model.stable (best) || !std::isfinite (bestCost))
        return start;

    const double lambda2 = lambda * lambda;
    double mu = 0.001;

    for (int pass = 0; pass < 4; ++pass)
    {
        // Gauss-Newton sums: J gathers products of first derivatives and g is half the cost's
        // gradient. Lambda is squared in both because cost squares the scaled phase.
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
                // Damping scales with each diagonal term, so it suits parameters of different
                // sizes. A small mu gives nearly the full Gauss-Newton step, a large one a short
                // step downhill.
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
                // Stability comes before cost, since an unstable biquad can still match the
                // magnitude on the unit circle.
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
                // A refused step is retried with ten times the damping from the same J and g.
                // Starting at 0.001, six refusals in a row try values up to 100.
                mu *= 10.0;
            }
        }

        // The next pass would rebuild the same sums around the same biquad, so the search ends
        // with the best one found.
        if (!accepted)
            break;
    }
    return best;
}

//==============================================================================
bool checkNaturalDesign (const AnalogSections& prototype, const BiquadCascade& cascade, double fs,
                         double upperBaseHz, const NaturalTolerances& tol) noexcept
{
    // Limits the check to just under half of upperBaseHz. A base of 24000 Hz gives 11988 Hz, so
    // the 10 kHz point below is tested and the 16 kHz one is skipped.
    const double upper = std::min (0.4995 * upperBaseHz, 20000.0);

    auto dbDifference = [&] (double f, double& protoDb)
    {
        const double p = std::abs (prototype.evaluate (f));
        const double c = std::abs (cascade.evaluate (f, fs));
        // The floor of 1e-9, or -180 dB, keeps the logarithm finite at a zero of the response.
        protoDb = 20.0 * std::log10 (std::max (p, 1e-9));
        return std::abs (20.0 * std::log10 (std::max (c, 1e-9)) - protoDb);
    };

    for (int i = 0; i <= 256; ++i)
    {
        // Logarithmic steps with both ends included: for an upper limit of 20 kHz, i = 128 falls
        // near 632 Hz.
        const double f = 20.0 * std::pow (upper / 20.0, i / 256.0);
        double protoDb = 0.0;
        const double diff = dbDifference (f, protoDb);
        if (protoDb >= -60.0)
        {
            // Only nine tenths of the tolerance is allowed, so 0.5 dB passes up to 0.45. A NaN
            // difference fails.
            if (!(diff <= 0.9 * tol.toleranceSweep))
                return false;
        }
        else
        {
            // Below -60 dB small absolute errors become large in dB, so the magnitudes are
            // compared linearly instead.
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
BiquadCascade designNatural (const NaturalDesignSpec& d, bool refine, int quality, StopCheck stop,
                             bool wide) noexcept
{
    const auto P = makeAnalogBand (d.type, d.freqHz, d.q, d.gainDb, d.slopeDbPerOct);

    const BiquadCascade M = matchedCascade (P, d.sampleRate, wide);

    if (!refine)
        return M;

    // The 0.05 reaches only sections marked as part of a cut; the others take their weight from
    // sectionWeight.
    if (!isCut (d.type))
        return refineAll (P, M, d.sampleRate, 0.05);

    const auto tol = naturalTolerances (quality);
    // Each try starts again from the matched cascade. A lower lambda gives up phase accuracy to
    // let the magnitude fit better, so the first result that passes keeps the most phase weight.
    for (double lambda : {1.0, 0.3, 0.1})
    {
        // Polled before each refinement, not during one, so a stop takes effect once the current
        // try is done.
        if (stop())
            return M;
        const auto result = refineAll (P, M, d.sampleRate, lambda);
        if (checkNaturalDesign (P, result, d.sampleRate, d.sampleRate * tol.rateFraction, tol))
            return result;
    }
    if (stop())
        return M;
    // Last resort when no try passed: the lowest phase weight, returned without a check.
    return refineAll (P, M, d.sampleRate, 0.05);
}

} // namespace oveq
