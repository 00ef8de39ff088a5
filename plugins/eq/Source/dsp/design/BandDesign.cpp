/*
 * Turns a band's type, frequency, Q, gain and slope into filter coefficients, in two parallel
 * forms: digital biquads for a given sample rate, and analog sections in s that know no sample
 * rate. Both forms choose the number of cut sections from the same slope limits, and both can be
 * evaluated to a complex response at a frequency, with sections in series multiplied together. The
 * character tilts are built from the same designs, then measured at 1 kHz to set their gain. The
 * rest scales a bell's Q by character and derives from the poles how long a cascade rings.
 */
#include "BandDesign.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// Butterworth section Qs of even order 2N, lowest first, as the cut designs use them.
constexpr double q24[] = {0.541196100146197, 1.3065629648763766};
// At the corner a section's magnitude equals its Q, so a table's product is the cascade's level
// there: 0.5176 x 0.7071 x 1.9319 = 0.7071, or -3 dB. Changing one Q alone moves that level.
constexpr double q36[] = {0.5176380902050415, 0.7071067811865475, 1.9318516525781368};
constexpr double q48[] = {0.5097955791041592, 0.6013448869350453, 0.8999762231364157,
                          2.5629154477415055};
constexpr double q72[] = {0.5043144802900764, 0.541196100146197,  0.6302362070051323,
                          0.8213398158522908, 1.3065629648763764, 3.830648787770191};
constexpr double q96[] = {0.5024192861881557, 0.5224986149396889, 0.5669440348163577,
                          0.6468217833599901, 0.7881546234512502, 1.060677685990347,
                          1.7224470982383342, 5.101148618689155};

// zi is one sample's delay, z^-1. The denominator's leading coefficient is taken as 1, so the
// section must already be divided by its a0.
Complex biquadAt (const Biquad& s, const Complex& zi) noexcept
{
    const Complex zi2 = zi * zi;
    Complex n = s.b0 + s.b1 * zi + s.b2 * zi2;
    complexDivide (n, 1.0 + s.a1 * zi + s.a2 * zi2);
    return n;
}

// e^(-jw), with w the angle per sample. The cascades compute it once and pass it to all their
// sections.
Complex unitDelayAt (double freqHz, double sampleRate) noexcept
{
    const double w = 2.0 * pi * freqHz / sampleRate;
    return {std::cos (w), -std::sin (w)};
}

struct TiltShelves
{
    double lowDb, highDb;
};

// Gains in dB; the corner frequencies are fixed in the two tilt makers, which turn away characters
// outside 1 to 3 before they ask.
TiltShelves tiltFor (int character) noexcept
{
    switch (character)
    {
        case 1:
            return {0.0, -0.2};
        case 2:
            return {-0.35, 0.35};
        case 3:
            return {0.5, -0.5};
        default:
            return {0.0, 0.0};
    }
}

// Coefficients run from the highest power of s down, so a first-order section has a zero in front:
// s / (s + w) for the low cut, w / (s + w) for any other type. w is in radians per second. The
// passband gain is 1 in both.
AnalogSection cutFirstOrder (int type, double w) noexcept
{
    AnalogSection s;
    s.cutSection = true;
    s.den[0] = 0.0;
    s.den[1] = 1.0;
    s.den[2] = w;
    if (type == lowCutType)
    {
        s.num[0] = 0.0;
        s.num[1] = 1.0;
        s.num[2] = 0.0;
        s.zeroKind = AnalogSection::oneZeroAtDc;
    }
    else
    {
        s.num[0] = 0.0;
        s.num[1] = 0.0;
        s.num[2] = w;
    }
    return s;
}

// The denominator is s^2 + (w / qs) s + w^2, so qs must not be zero. At w itself the first and
// last terms cancel and the magnitude is qs.
AnalogSection cutSecondOrder (int type, double w, double qs) noexcept
{
    AnalogSection s;
    s.cutSection = true;
    s.den[0] = 1.0;
    s.den[1] = w / qs;
    s.den[2] = w * w;
    if (type == lowCutType)
    {
        s.num[0] = 1.0;
        s.num[1] = 0.0;
        s.num[2] = 0.0;
        s.zeroKind = AnalogSection::twoZerosAtDc;
    }
    else
    {
        s.num[0] = 0.0;
        s.num[1] = 0.0;
        s.num[2] = w * w;
    }
    return s;
}

// The analog prototypes' Butterworth section Qs for N = 2, 3, 4, 6 and 8 sections, highest
// first: 1 / (2 cos ((2 (N - 1 - i) + 1) pi / (4 N))), made once.
struct AnalogButterworth
{
    double qs[9][8];

    AnalogButterworth() noexcept
    {
        // For n = 2, i = 0 gives 1 / (2 cos (3 pi / 8)) = 1.3066 and i = 1 gives 1 / (2 cos (pi /
        // 8)) = 0.5412. Only these rows are filled; butterworthSections returns no other count,
        // and a new one must be added here too.
        for (int n : {2, 3, 4, 6, 8})
            for (int i = 0; i < n; ++i)
                qs[n][i] = 1.0 / (2.0 * std::cos ((2.0 * (n - 1 - i) + 1.0) * pi / (4.0 * n)));
    }
};

const double* analogButterworthQs (int n) noexcept
{
    // The language builds a local static once, even with several threads calling; after that the
    // table is only read.
    static const AnalogButterworth table;
    return table.qs[n];
}

// Made when the library loads, so no design on the audio thread waits for it.
[[maybe_unused]] const bool butterworthMade = analogButterworthQs (2) != nullptr;

// Even-order Butterworth section count for slopes above 18 dB/oct.
int butterworthSections (int slope) noexcept
{
    // A slope between two steps takes the steeper one: 30 gives three sections, and anything above
    // 72 gives eight. The limits must stay equal to those in designCut, or the analog and digital
    // cuts would differ in order.
    if (slope <= 24)
        return 2;
    if (slope <= 36)
        return 3;
    if (slope <= 48)
        return 4;
    if (slope <= 72)
        return 6;
    return 8;
}
} // namespace

//==============================================================================
void complexDivide (Complex& a, const Complex& b) noexcept
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double br = b.real(), bi = b.imag();

    if (std::isnan (br) || std::isnan (bi))
    {
        a = {nan, nan};
        return;
    }

    // Copied out first because a also receives the result, and its old parts are needed for both
    // new ones.
    const double ar = a.real(), ai = a.imag();

    // An exact zero divides both parts by zero: infinities, or NaN for a zero part.
    if (br == 0.0 && bi == 0.0)
    {
        a = {ar / br, ai / br};
        return;
    }

    // Dividing through by the larger part of b keeps |r| at 1 or below and avoids squaring the
    // parts, which could overflow. For (1 + 2i) / (3 + 4i) the other branch runs: r = 0.75, d =
    // 6.25, giving 0.44 + 0.08i.
    if (std::abs (br) >= std::abs (bi))
    {
        const double r = bi / br;
        const double d = br + bi * r;
        // Two infinite parts make r, and so d, NaN; both parts of the result are then NaN.
        if (std::isnan (d) || d == 0.0)
            a = {nan, nan};
        else
            a = {(ar + ai * r) / d, (ai - ar * r) / d};
    }
    else
    {
        const double r = br / bi;
        const double d = bi + br * r;
        if (std::isnan (d) || d == 0.0)
            a = {nan, nan};
        else
            a = {(ar * r + ai) / d, (ai * r - ar) / d};
    }
}

// The floor keeps the logarithm away from zero and must be positive: 1e-6 limits the result to
// -120 dB. A NaN magnitude passes through, since std::max returns its first argument when the
// comparison fails.
double magnitudeDb (const Complex& h, double floor) noexcept
{
    return 20.0 * std::log10 (std::max (std::abs (h), floor));
}

//==============================================================================
Complex Biquad::evaluate (double freqHz, double sampleRate) const noexcept
{
    return biquadAt (*this, unitDelayAt (freqHz, sampleRate));
}

// No sections give a response of 1. The count is limited to the array's size before it is used as
// a loop bound.
Complex BiquadCascade::evaluate (double freqHz, double sampleRate) const noexcept
{
    const Complex zi = unitDelayAt (freqHz, sampleRate);
    Complex h{1.0, 0.0};
    for (int i = 0; i < std::min (count, maxSections); ++i)
        h *= biquadAt (sections[i], zi);
    return h;
}

// The product starts from the set's gain, so the result includes the level correction of a tilt.
Complex BiquadSections::evaluate (double freqHz, double sampleRate) const noexcept
{
    const Complex zi = unitDelayAt (freqHz, sampleRate);
    Complex h{gain, 0.0};
    for (int i = 0; i < std::min (count, 2); ++i)
        h *= biquadAt (sections[i], zi);
    return h;
}

Complex AnalogSection::evaluate (double freqHz) const noexcept
{
    const double w = 2.0 * pi * freqHz;
    // With s = jw, s^2 is -w^2, so the outer coefficients make the real part and the middle one
    // the imaginary part. At a bell's centre the real parts cancel, leaving (A w^2 / Q) / (w^2 /
    // (A Q)) = A^2.
    Complex n{num[2] - num[0] * w * w, num[1] * w};
    complexDivide (n, Complex{den[2] - den[0] * w * w, den[1] * w});
    return n;
}

// The set's gain is not part of this product, unlike in BiquadSections::evaluate; whoever needs
// the corrected level multiplies it in.
Complex AnalogSections::evaluate (double freqHz) const noexcept
{
    Complex h{1.0, 0.0};
    for (int i = 0; i < std::min (count, maxSections); ++i)
        h *= sections[i].evaluate (freqHz);
    return h;
}

//==============================================================================
namespace
{
/** The cookbook biquad from its angle's cosine and sine and the gain's A and sqrt (A). */
Biquad cookbookBiquad (int type, double c, double s, double A, double sA, double q) noexcept
{
    // The lower limit on q keeps a zero or negative Q from dividing by zero or turning alpha
    // negative, which would put the poles outside the unit circle.
    const double alpha = s / (2.0 * std::max (q, 0.001));

    double b0, b1, b2, a0, a1, a2;

    switch (type)
    {
        case bellType:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha / A;
            break;
        case lowShelfType:
            // The gain is A^2 at DC and 1 at half the sample rate. The high shelf below is the
            // same form with the cosine's sign turned, which swaps the two ends.
            b0 = A * ((A + 1.0) - (A - 1.0) * c + 2.0 * sA * alpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - 2.0 * sA * alpha);
            a0 = (A + 1.0) + (A - 1.0) * c + 2.0 * sA * alpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - 2.0 * sA * alpha;
            break;
        case highShelfType:
            b0 = A * ((A + 1.0) + (A - 1.0) * c + 2.0 * sA * alpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - 2.0 * sA * alpha);
            a0 = (A + 1.0) - (A - 1.0) * c + 2.0 * sA * alpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - 2.0 * sA * alpha;
            break;
        case highCutType:
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = (1.0 - c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;
        case lowCutType:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;
        default: // notch, and any other value
            // The zeros lie on the unit circle at the angle w0, so the response there is zero
            // whatever q is; q sets only the width.
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;
    }

    // Dividing by a0 gives the leading 1 that biquadAt and decayLength count on.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
} // namespace

Biquad designBiquad (int type, double freqHz, double sampleRate, double q, double gainDb) noexcept
{
    // Held just under half the sample rate (22005.9 Hz at 44100) so that the sine, and with it
    // alpha, stays positive; beyond half the rate the poles would leave the unit circle.
    const double w0 = 2.0 * pi * std::min (freqHz, 0.499 * sampleRate) / sampleRate;
    // The divisor is 40, not 20, because bells and shelves reach A^2: at +6 dB A is 1.4125 and A^2
    // is 1.995.
    const double A = std::pow (10.0, gainDb / 40.0);
    return cookbookBiquad (type, std::cos (w0), std::sin (w0), A, std::sqrt (A), q);
}

Biquad designFirstOrder (int type, double freqHz, double sampleRate) noexcept
{
    // The tangent makes the bilinear transform hit the corner exactly, and the limit keeps it
    // finite, at about 318 at most. At a quarter of the sample rate K = 1, so a high cut becomes
    // b0 = b1 = 0.5 with a1 = 0.
    const double K = std::tan (pi * std::min (freqHz, 0.499 * sampleRate) / sampleRate);
    const double n = 1.0 / (1.0 + K);
    Biquad b;
    if (type == highCutType)
    {
        b.b0 = K * n;
        b.b1 = K * n;
    }
    else
    {
        b.b0 = n;
        b.b1 = -n;
    }
    b.a1 = (K - 1.0) * n;
    return b;
}

BiquadCascade designCut (int type, double freqHz, double sampleRate, double q, int slope) noexcept
{
    BiquadCascade c;
    c.count = 1;

    if (slope <= 6)
    {
        c.sections[0] = designFirstOrder (type, freqHz, sampleRate);
        return c;
    }
    if (slope <= 12)
    {
        // The one slope range in which the caller's q counts; the other cuts have fixed Qs.
        c.sections[0] = designBiquad (type, freqHz, sampleRate, q, 0.0);
        return c;
    }
    if (slope <= 18)
    {
        c.count = 2;
        c.sections[0] = designFirstOrder (type, freqHz, sampleRate);
        // A Q of 1 beside a first-order section makes a third-order Butterworth: 0.7071 x 1 at the
        // corner, again -3 dB.
        c.sections[1] = designBiquad (type, freqHz, sampleRate, 1.0, 0.0);
        return c;
    }

    const double* table = q96;
    c.count = 8;
    if (slope <= 24)
    {
        table = q24;
        c.count = 2;
    }
    else if (slope <= 36)
    {
        table = q36;
        c.count = 3;
    }
    else if (slope <= 48)
    {
        table = q48;
        c.count = 4;
    }
    else if (slope <= 72)
    {
        table = q72;
        c.count = 6;
    }

    // The sections share the angle (and a gain of 0 dB): designBiquad's values, computed once.
    const double w0 = 2.0 * pi * std::min (freqHz, 0.499 * sampleRate) / sampleRate;
    const double cosine = std::cos (w0), sine = std::sin (w0);
    for (int i = 0; i < c.count; ++i)
        c.sections[i] = cookbookBiquad (type, cosine, sine, 1.0, 1.0, table[i]);
    return c;
}

//==============================================================================
AnalogSections makeAnalogBand (int type, double freqHz, double q, double gainDb, int slope) noexcept
{
    AnalogSections out;
    // An unknown type leaves the set without sections, whereas cookbookBiquad treats one as a
    // notch.
    if (type < 0 || type > 5)
        return out;

    // No limit at half the sample rate here: an analog prototype may have its corner at any
    // frequency.
    const double w = 2.0 * pi * freqHz;
    const double Q = std::max (q, 0.001);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double sA = std::sqrt (A);

    // count is both the fill level and the next free index. A cut above 72 dB/oct adds eight
    // sections, the most a band needs, so the array must hold at least that many.
    auto add = [&out] (const AnalogSection& s) { out.sections[out.count++] = s; };

    auto general = [] (double n0, double n1, double n2, double d0, double d1, double d2)
    {
        AnalogSection s;
        s.num[0] = n0;
        s.num[1] = n1;
        s.num[2] = n2;
        s.den[0] = d0;
        s.den[1] = d1;
        s.den[2] = d2;
        return s;
    };

    switch (type)
    {
        case bellType:
            add (general (1.0, A * w / Q, w * w, 1.0, w / (A * Q), w * w));
            break;
        case lowShelfType:
            add (general (A, A * sA * w / Q, A * A * w * w, A, sA * w / Q, w * w));
            break;
        case highShelfType:
            // As s grows the ratio tends to A^2, and at s = 0 it is A w^2 / (A w^2) = 1. The low
            // shelf above has these two ends swapped.
            add (general (A * A, A * sA * w / Q, A * w * w, 1.0, sA * w / Q, A * w * w));
            break;
        case notchType:
        {
            auto s = general (1.0, 0.0, w * w, 1.0, w / Q, w * w);
            // Records that the zeros sit on the imaginary axis at w, in radians per second, so
            // that a reader of the section need not solve for them.
            s.zeroKind = AnalogSection::notchZeros;
            s.zeroOmega = w;
            add (s);
            break;
        }
        default: // the cuts
            if (slope <= 6)
            {
                add (cutFirstOrder (type, w));
            }
            else if (slope <= 12)
            {
                add (cutSecondOrder (type, w, Q));
            }
            else if (slope <= 18)
            {
                add (cutFirstOrder (type, w));
                add (cutSecondOrder (type, w, 1.0));
            }
            else
            {
                const int n = butterworthSections (slope);
                const double* qs = analogButterworthQs (n);
                // The highest Q comes first here and last in designCut; the order does not change
                // the product of the responses.
                for (int i = 0; i < n; ++i)
                    add (cutSecondOrder (type, w, qs[i]));
            }
            break;
    }
    return out;
}

void addTiltShelf (AnalogSections& sections, int shelfType, double freqHz, double gainDb) noexcept
{
    // A 0 dB shelf would be a section that changes nothing, so it is left out: character 1 gets
    // only its high shelf. A full set is left as it is.
    if (gainDb == 0.0 || sections.count >= AnalogSections::maxSections)
        return;
    const auto band = makeAnalogBand (shelfType, freqHz, 0.707, gainDb, 12);
    sections.sections[sections.count++] = band.sections[0];
}

AnalogSections makeCharacterTiltAnalog (int character) noexcept
{
    AnalogSections t;
    if (character < 1 || character > 3)
        return t;

    const auto shelves = tiltFor (character);
    addTiltShelf (t, lowShelfType, 150.0, shelves.lowDb);
    addTiltShelf (t, highShelfType, 6000.0, shelves.highDb);
    // Both shelves still have some effect at 1 kHz, so the level is measured with them in place
    // and inverted; the tilt then leaves 1 kHz unchanged.
    t.gain = 1.0 / std::abs (t.evaluate (1000.0));
    return t;
}

BiquadSections makeCharacterTiltDigital (int character, double sampleRate) noexcept
{
    BiquadSections t;
    if (character < 1 || character > 3)
        return t;

    const auto shelves = tiltFor (character);
    // Character 1 has a low shelf of 0 dB, so it is skipped, as addTiltShelf does for the analog
    // set.
    if (character == 2 || character == 3)
        t.sections[t.count++] =
            designBiquad (lowShelfType, 150.0, sampleRate, 0.707, shelves.lowDb);

    // Cookbook high shelf with alpha = sin (w0) / 1.414, the same as Q 0.707.
    t.sections[t.count++] = designBiquad (highShelfType, 6000.0, sampleRate, 0.707, shelves.highDb);

    // evaluate multiplies by t.gain, so the measurement must come before the gain is changed.
    t.gain = 1.0 / std::abs (t.evaluate (1000.0, sampleRate));
    return t;
}

float characterScaledQ (int character, int filterType, float q, float gainDb) noexcept
{
    // Returned as it came, without the limits applied at the end.
    if (character == 0 || filterType != bellType)
        return q;

    double factor = 1.0, boost = 0.0, cut = 0.0;
    switch (character)
    {
        case 1:
            factor = 0.9;
            boost = 0.1;
            cut = 0.1;
            break;
        case 2:
            break;
        case 3:
            factor = 0.85;
            boost = 0.45;
            cut = 0.1;
            break;
        case 4:
            boost = 0.65;
            cut = 0.35;
            break;
        default:
            break;
    }

    // The gain's effect grows with its square and stops growing at 12 dB. For character 3 with q =
    // 1 and +6 dB, g = 0.5 and the result is 0.85 x (1 + 0.45 x 0.25) = 0.9456; at -6 dB the
    // smaller cut factor gives 0.8713.
    const double g = std::min (std::abs ((double) gainDb), 12.0) / 12.0;
    const double k = gainDb >= 0.0f ? boost : cut;
    const double scaled = (double) q * factor * (1.0 + k * g * g);
    return (float) std::clamp (scaled, 0.1, 18.0);
}

// Samples until the slowest pole of the cascade has fallen by decayDb, which is given as a
// positive number. The sections' combined build-up is not counted, only the largest pole radius.
int decayLength (const BiquadCascade& cascade, double decayDb) noexcept
{
    double r = 0.0;
    for (int i = 0; i < std::min (cascade.count, BiquadCascade::maxSections); ++i)
    {
        const auto& s = cascade.sections[i];
        // The discriminant of z^2 + a1 z + a2. Below zero the poles are a conjugate pair whose
        // product is a2, so each has radius sqrt (a2); otherwise they are real and the larger
        // magnitude counts.
        const double D = s.a1 * s.a1 - 4.0 * s.a2;
        double radius;
        if (D < 0.0)
        {
            radius = std::sqrt (std::max (s.a2, 0.0));
        }
        else
        {
            const double sd = std::sqrt (D);
            radius = std::max (std::abs ((-s.a1 - sd) / 2.0), std::abs ((sd - s.a1) / 2.0));
        }
        r = std::max (r, radius);
    }

    if (!(r > 0.0))
        return 0;
    // A pole on or outside the unit circle never decays, and the logarithm below would be zero or
    // of the wrong sign.
    if (r >= 1.0)
        return INT_MAX;

    // Solves r^n = 10^(-decayDb / 20), rounded up. For r = 0.5 and 60 dB it is 6.908 / 0.693 =
    // 9.97, so 10 samples.
    const double n = std::ceil ((decayDb / -20.0) * std::log (10.0) / std::log (r));
    // A radius very close to 1 can give more samples than an int holds, and converting such a
    // value is undefined. Written as a negation so that NaN also ends here.
    if (!(n < (double) INT_MAX))
        return INT_MAX;
    return (int) n;
}

} // namespace oveq
