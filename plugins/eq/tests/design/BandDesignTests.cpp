/*
 * Checks the band filter maths in two stages. The digital cascades are compared with analog
 * prototypes whose frequency axis is warped to match the bilinear transform, once from their
 * coefficients and once from a measured impulse response. The prototypes are then held against
 * closed-form gains and Butterworth magnitudes, so an error shared by both designs still shows.
 * Further tests pin section counts, clamps, complex division, the character tilt and Q scaling,
 * and the decay estimate that sets how long a response must be measured. The tests share no
 * mutable state and can run in any order.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

using namespace oveq;
using namespace oveq::test;

namespace
{
struct BandCase
{
    int type;
    int slope;
    double freq;
    double q;
    double gainDb;
};

// Cuts can need several sections, so designCut picks the count from the slope. The other types are
// one biquad, and for them the slope is not read.
BiquadCascade designed (const BandCase& c, double fs)
{
    if (c.type == highCutType || c.type == lowCutType)
        return designCut (c.type, c.freq, fs, c.q, c.slope);
    BiquadCascade one;
    one.count = 1;
    one.sections[0] = designBiquad (c.type, c.freq, fs, c.q, c.gainDb);
    return one;
}

// The bilinear transform prewarped at the (clamped) corner: the digital response at f is the
// analog prototype at f0 * tan (pi f / fs) / tan (pi f0 / fs).
double warpedAnalogMagnitude (const BandCase& c, double fs, double f)
{
    // The same clamped corner must feed the warp and the prototype. A 30000 Hz band at 48 kHz is
    // compared as one at 23952 Hz; at 96 kHz the limit is 47904 Hz and the band keeps its
    // frequency.
    const double f0 = std::min (c.freq, 0.499 * fs);
    // At f = f0 the two tangents cancel and the corner maps to itself. With fs 48000 and f0 12000
    // the divisor is tan (pi / 4) = 1, so 6000 Hz reads the prototype at 12000 * 0.4142 = 4971 Hz.
    // The tangent diverges at fs / 2, so f has to stay below it.
    const double fa = f0 * std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
    return std::abs (makeAnalogBand (c.type, f0, c.q, c.gainDb, c.slope).evaluate (fa));
}

// Builds 336 cases: for each of the 12 frequency and Q pairs, 12 from the types with a single
// biquad and 16 from the two cuts at eight slopes.
std::vector<BandCase> allBandCases()
{
    std::vector<BandCase> cases;
    // 30000 Hz lies above half the sample rate at 44.1 and 48 kHz, which brings the corner clamp
    // into play there.
    for (double f : {35.0, 1000.0, 12000.0, 30000.0})
    {
        for (double q : {0.4, 0.707, 3.0})
        {
            for (int type : {0, 1, 2, 5})
                for (double g : {-12.0, 4.5, 18.0})
                    cases.push_back ({type, 12, f, q, type == notchType ? 0.0 : g});
            for (int type : {3, 4})
                for (int slope : {6, 12, 18, 24, 36, 48, 72, 96})
                    cases.push_back ({type, slope, f, q, 0.0});
        }
    }
    return cases;
}

std::string describe (const BandCase& c, double fs)
{
    return "type " + std::to_string (c.type) + " slope " + std::to_string (c.slope) + " f " +
           std::to_string (c.freq) + " q " + std::to_string (c.q) + " gain " +
           std::to_string (c.gainDb) + " fs " + std::to_string (fs);
}
} // namespace

// Coefficients evaluated on the unit circle follow the prewarped analog prototype for every
// type and slope.
TEST (BandDesign, CoefficientResponseFollowsWarpedPrototype)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        // Stopping at 0.49 fs keeps the tangent in the warp finite.
        const auto freqs = logFrequencies (10.0, 0.49 * fs, 60);
        for (const auto& c : allBandCases())
        {
            const auto cascade = designed (c, fs);
            for (double f : freqs)
            {
                const double want = warpedAnalogMagnitude (c, fs, f);
                // Deep in a stopband or notch the magnitude is a small difference of larger terms,
                // so rounding alone could exceed the tight dB tolerance.
                if (toDb (want) < -120.0)
                    continue;
                const double got = std::abs (cascade.evaluate (f, fs));
                ASSERT_NEAR (toDb (got), toDb (want), 1e-6) << describe (c, fs) << " at " << f;
            }
        }
    }
}

// The filters measured by running an impulse through them give the same magnitudes.
TEST (BandDesign, MeasuredResponseFollowsWarpedPrototype)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        const auto freqs = logFrequencies (20.0, 0.45 * fs, 12);
        for (const auto& c : allBandCases())
        {
            if (c.freq == 30000.0)
                continue; // the clamp is covered above
            const auto cascade = designed (c, fs);
            // A tail cut off 300 dB down has no visible effect on levels compared down to -100 dB.
            // The clamp bounds the work to 4096 to 262144 samples, also when decayLength returns 0
            // or INT_MAX.
            const int length = std::clamp (decayLength (cascade, 300.0), 4096, 1 << 18);
            const auto h = impulseResponse (cascade, length);
            for (double f : freqs)
            {
                const double want = warpedAnalogMagnitude (c, fs, f);
                if (toDb (want) < -100.0)
                    continue;
                // The tolerance is wider than for the coefficients because this magnitude is
                // summed from a long run of individually rounded samples.
                ASSERT_NEAR (toDb (dtftMagnitude (h, f, fs)), toDb (want), 1e-4)
                    << describe (c, fs) << " at " << f;
            }
        }
    }
}

TEST (BandDesign, CutStructureBySlope)
{
    struct Row
    {
        // firstOrderFirst says that section 0 has no z^-2 terms, which is how an odd order is made
        // up.
        int slope, count;
        bool firstOrderFirst;
    };
    // Slopes between the standard ones take the next steeper structure: 7 is built like 12, 13
    // like 18, and 50 gets the six sections of 72. Beyond 96 the count stays at 8, as the 200 row
    // shows.
    const Row rows[] = {{1, 1, true},   {6, 1, true},   {7, 1, false},  {12, 1, false},
                        {13, 2, true},  {18, 2, true},  {19, 2, false}, {20, 2, false},
                        {24, 2, false}, {36, 3, false}, {48, 4, false}, {50, 6, false},
                        {72, 6, false}, {73, 8, false}, {200, 8, false}};
    for (const auto& r : rows)
    {
        for (int type : {3, 4})
        {
            const auto c = designCut (type, 500.0, 48000.0, 0.707, r.slope);
            ASSERT_EQ (c.count, r.count) << r.slope;
            EXPECT_EQ (c.sections[0].b2 == 0.0 && c.sections[0].a2 == 0.0, r.firstOrderFirst)
                << r.slope;
            // Sections past count must keep a unity b0 and not hold leftovers of a design.
            for (int i = c.count; i < 8; ++i)
                EXPECT_EQ (c.sections[i].b0, 1.0);
            // The analog prototype has to split into the same number of sections as the digital
            // cascade.
            const auto a = makeAnalogBand (type, 500.0, 0.707, 0.0, r.slope);
            ASSERT_EQ (a.count, r.count);
            for (int i = 0; i < a.count; ++i)
                EXPECT_TRUE (a.sections[i].cutSection);
        }
    }

    // The Butterworth sections are the cookbook biquads of the table's Qs, to the bit (the
    // cascade computes their shared angle once).
    const std::vector<double> tables[] = {
        {0.541196100146197, 1.3065629648763766},
        {0.5176380902050415, 0.7071067811865475, 1.9318516525781368},
        {0.5097955791041592, 0.6013448869350453, 0.8999762231364157, 2.5629154477415055},
        {0.5043144802900764, 0.541196100146197, 0.6302362070051323, 0.8213398158522908,
         1.3065629648763764, 3.830648787770191},
        {0.5024192861881557, 0.5224986149396889, 0.5669440348163577, 0.6468217833599901,
         0.7881546234512502, 1.060677685990347, 1.7224470982383342, 5.101148618689155}};
    // Pairs with tables by index. A section's Q is 1 / (2 cos (angle)); for 24 dB/oct, order 4,
    // the angles pi / 8 and 3 pi / 8 give 0.5412 and 1.3066. The digital sections run from the
    // lowest Q to the highest, the reverse of the analog prototype's order.
    const int tableSlopes[] = {24, 36, 48, 72, 96};
    for (int t = 0; t < 5; ++t)
        for (int type : {3, 4})
            for (double f : {31.0, 2500.0, 23999.0, 30000.0})
            {
                // The Q of 3.0 matches no table entry, so the comparison fails if it reaches a
                // section. At 48 kHz both 23999 and 30000 Hz lie above the 23952 Hz limit, so the
                // clamp must act alike in both designs.
                const auto c = designCut (type, f, 48000.0, 3.0, tableSlopes[t]);
                ASSERT_EQ (c.count, (int) tables[t].size());
                for (int i = 0; i < c.count; ++i)
                {
                    const auto want = designBiquad (type, f, 48000.0, tables[t][(size_t) i], 0.0);
                    const auto& got = c.sections[i];
                    EXPECT_TRUE (got.b0 == want.b0 && got.b1 == want.b1 && got.b2 == want.b2 &&
                                 got.a1 == want.a1 && got.a2 == want.a2)
                        << tableSlopes[t] << " dB/oct, section " << i << ", " << f << " Hz";
                }
            }

    // 18 dB/oct: the second section is the Q 1 biquad.
    const auto c18 = designCut (4, 200.0, 48000.0, 5.0, 18);
    // A third-order Butterworth is a first-order section times a biquad of Q 1. The cut is asked
    // for Q 5, which must not show in the poles.
    const auto q1 = designBiquad (4, 200.0, 48000.0, 1.0, 0.0);
    EXPECT_EQ (c18.sections[1].a1, q1.a1);
    EXPECT_EQ (c18.sections[1].a2, q1.a2);

    // The user's Q is used only at 12 dB/oct.
    const auto resonant = designCut (3, 1000.0, 48000.0, 5.0, 12);
    // A second-order cut has a magnitude equal to its Q at the corner, here 5 or 13.98 dB, and
    // prewarping puts that point exactly at 1000 Hz.
    EXPECT_NEAR (toDb (std::abs (resonant.evaluate (1000.0, 48000.0))), toDb (5.0), 1e-9);
    const auto steep = designCut (3, 1000.0, 48000.0, 5.0, 24);
    const auto steepDefault = designCut (3, 1000.0, 48000.0, 0.707, 24);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (steep.sections[i].a1, steepDefault.sections[i].a1);
}

// The analog prototypes against their defining properties, independent of the digital designs
// (which are checked against these): the gain at the centre, DC and far above, the Q as the
// distance of the half-gain points (x+ - x- = 1 / Q with |1 - x^2| = x / Q), and every cut
// slope as the Butterworth magnitude |H|^2 = 1 / (1 + x^(+-2n)).
TEST (BandDesign, AnalogPrototypesMeetTheirDefinitions)
{
    const double f0 = 1000.0;
    auto db = [] (const AnalogSections& a, double f) { return toDb (std::abs (a.evaluate (f))); };
    for (double q : {0.3, 1.0, 4.0})
    {
        // Positive root of x^2 + x / Q - 1 = 0, the lower half-gain point as a ratio to f0. The
        // upper one lies 1 / Q higher: Q 1 gives 0.618 and 1.618, whose product is 1.
        const double lo = (std::sqrt (1.0 / (q * q) + 4.0) - 1.0 / q) / 2.0;
        const double hi = lo + 1.0 / q;
        for (double g : {-12.0, 5.0})
        {
            const auto bell = makeAnalogBand (0, f0, q, g, 12);
            EXPECT_NEAR (db (bell, f0), g, 1e-9);
            EXPECT_NEAR (db (bell, 0.0), 0.0, 1e-9);
            // 1e9 Hz stands in for infinity. The response has merely approached its limit there,
            // hence the looser tolerance.
            EXPECT_NEAR (db (bell, 1e9), 0.0, 1e-6);
            EXPECT_NEAR (db (bell, lo * f0), g / 2.0, 1e-9) << q;
            EXPECT_NEAR (db (bell, hi * f0), g / 2.0, 1e-9) << q;

            const auto low = makeAnalogBand (1, f0, q, g, 12);
            const auto high = makeAnalogBand (2, f0, q, g, 12);
            EXPECT_NEAR (db (low, 0.0), g, 1e-9);
            EXPECT_NEAR (db (low, 1e9), 0.0, 1e-6);
            // A shelf passes through half its dB gain at the corner whatever the Q: -12 dB gives
            // -6 dB at f0.
            EXPECT_NEAR (db (low, f0), g / 2.0, 1e-9);
            EXPECT_NEAR (db (high, 0.0), 0.0, 1e-9);
            EXPECT_NEAR (db (high, 1e9), g, 1e-6);
            EXPECT_NEAR (db (high, f0), g / 2.0, 1e-9);
        }
        const auto notch = makeAnalogBand (5, f0, q, 0.0, 12);
        EXPECT_LT (std::abs (notch.evaluate (f0)), 1e-12);
        EXPECT_NEAR (db (notch, 0.0), 0.0, 1e-12);
        // Where |1 - x^2| = x / Q the real and imaginary parts of the notch's denominator are
        // equal, so the magnitude is 1 / sqrt (2), or -3.01 dB.
        EXPECT_NEAR (db (notch, lo * f0), -10.0 * std::log10 (2.0), 1e-9) << q;
        EXPECT_NEAR (db (notch, hi * f0), -10.0 * std::log10 (2.0), 1e-9) << q;
    }

    struct Row
    {
        int slope, order;
    };
    // Each order adds 6 dB per octave, so the order is the slope divided by 6.
    for (const Row r : {Row{6, 1}, Row{12, 2}, Row{18, 3}, Row{24, 4}, Row{36, 6}, Row{48, 8},
                        Row{72, 12}, Row{96, 16}})
    {
        for (int type : {3, 4})
        {
            // The 12 dB/oct cut uses this Q directly, so it needs full precision: 0.707 would be
            // 0.0013 dB off at the corner, far outside the 1e-9 tolerance.
            const auto cut = makeAnalogBand (type, f0, 0.7071067811865475, 0.0, r.slope);
            for (double x : {0.1, 0.5, 0.9, 1.0, 1.3, 2.0, 8.0})
            {
                // Type 3 falls as x rises and type 4 is its mirror image. For order 2, type 3 at x
                // = 2 and type 4 at x = 0.5 both give 1 + 2^4 = 17, or -12.30 dB.
                const double ratio = type == 3 ? x : 1.0 / x;
                const double want = -10.0 * std::log10 (1.0 + std::pow (ratio, 2.0 * r.order));
                // Leaves out the most extreme points, such as order 16 at x = 8, about -289 dB.
                if (want > -250.0)
                {
                    EXPECT_NEAR (db (cut, x * f0), want, 1e-9)
                        << "type " << type << " slope " << r.slope << " x " << x;
                }
            }
        }
    }
}

TEST (BandDesign, AnalogButterworthSectionsRunHighestQFirst)
{
    const auto a = makeAnalogBand (3, 1000.0, 0.707, 0.0, 96);
    ASSERT_EQ (a.count, 8);
    const double w = 2.0 * pi * 1000.0;
    // den[1] holds w / Q, so dividing w by it gives back the section's Q.
    EXPECT_NEAR (w / a.sections[0].den[1], 5.101148618689155, 1e-9);
    EXPECT_NEAR (w / a.sections[7].den[1], 0.5024192861881557, 1e-9);
    // Butterworth: -3.01 dB at the corner, 96 dB per octave further up.
    EXPECT_NEAR (toDb (std::abs (a.evaluate (1000.0))), -3.0103, 1e-3);
    // Three octaves above the corner the 1 in 1 + x^32 no longer matters, and doubling the
    // frequency costs 16 * 6.02 = 96.33 dB.
    EXPECT_NEAR (toDb (std::abs (a.evaluate (16000.0))) - toDb (std::abs (a.evaluate (8000.0))),
                 -96.33, 0.05);
}

TEST (BandDesign, EdgeCases)
{
    const double fs = 48000.0;
    // Frequencies above 0.499 fs design at 0.499 fs; q 0 designs with 0.001.
    const auto clamped = designBiquad (0, 40000.0, fs, 1.0, 6.0);
    // 0.499 * 48000 is 23952 Hz, so the 40000 Hz request must give identical coefficients.
    const auto at499 = designBiquad (0, 0.499 * fs, fs, 1.0, 6.0);
    EXPECT_EQ (clamped.a1, at499.a1);
    EXPECT_EQ (clamped.b0, at499.b0);
    const auto q0 = designBiquad (5, 1000.0, fs, 0.0, 0.0);
    const auto q001 = designBiquad (5, 1000.0, fs, 0.001, 0.0);
    EXPECT_EQ (q0.a2, q001.a2);

    // 0 dB bells and shelves are the identity.
    for (int type : {0, 1, 2})
    {
        const auto b = designBiquad (type, 800.0, fs, 0.9, 0.0);
        // Identity here means that numerator and denominator coincide. b1 and b2 need not be zero,
        // they have to cancel a1 and a2.
        EXPECT_NEAR (b.b0, 1.0, 1e-15);
        EXPECT_NEAR (b.b1, b.a1, 1e-15);
        EXPECT_NEAR (b.b2, b.a2, 1e-15);
    }

    // Types above 5: a notch digitally, a flat prototype.
    const auto seven = designBiquad (7, 1000.0, fs, 1.0, 6.0);
    const auto notch = designBiquad (5, 1000.0, fs, 1.0, 6.0);
    EXPECT_EQ (seven.b1, notch.b1);
    const auto flat = makeAnalogBand (7, 1000.0, 1.0, 6.0, 12);
    EXPECT_EQ (flat.count, 0);
    // With no sections the response is an empty product, exactly 1, and the 6 dB gain has no
    // effect.
    EXPECT_EQ (flat.evaluate (1234.0), Complex (1.0, 0.0));
}

TEST (BandDesign, ComplexDivide)
{
    Complex a{3.0, 4.0};
    // Divides in place: (3 + 4i)(1 + 2i) / 5 = (-5 + 10i) / 5 = -1 + 2i.
    complexDivide (a, Complex{1.0, -2.0});
    EXPECT_NEAR (a.real(), -1.0, 1e-15);
    EXPECT_NEAR (a.imag(), 2.0, 1e-15);

    // Scaling keeps huge parts from overflowing.
    Complex big{1e300, 1e300};
    // Squaring 1e300 for the usual |divisor|^2 would exceed the double range of about 1.8e308.
    complexDivide (big, Complex{1e300, 1e300});
    EXPECT_NEAR (big.real(), 1.0, 1e-15);
    EXPECT_NEAR (big.imag(), 0.0, 1e-15);

    // A NaN in either part of the divisor must reach both parts of the result.
    for (const Complex& bad : {Complex (std::nan (""), 1.0), Complex (1.0, std::nan (""))})
    {
        Complex x{1.0, 1.0};
        complexDivide (x, bad);
        EXPECT_TRUE (std::isnan (x.real()) && std::isnan (x.imag()));
    }

    // An exact zero divisor divides each part by zero: infinities, NaN for a zero part.
    Complex x{2.0, -3.0};
    complexDivide (x, Complex (0.0, 0.0));
    EXPECT_EQ (x.real(), std::numeric_limits<double>::infinity());
    EXPECT_EQ (x.imag(), -std::numeric_limits<double>::infinity());
    Complex y{1.0, 0.0};
    complexDivide (y, Complex (0.0, 0.0));
    EXPECT_EQ (y.real(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (y.imag()));
}

TEST (BandDesign, CharacterTilt)
{
    struct Row
    {
        int character, analogCount;
        double at20, at20k, tolerance;
    };
    // A tolerance of 0 demands exactly 0 dB, so characters 0 and 4 must have no tilt at all, not a
    // nearly flat one.
    const Row rows[] = {{0, 0, 0.0, 0.0, 0.0},
                        {1, 1, 0.00016, -0.198, 5e-4},
                        {3, 2, 0.49997, -0.4958, 5e-4},
                        {4, 0, 0.0, 0.0, 0.0}};
    for (const auto& r : rows)
    {
        const auto t = makeCharacterTiltAnalog (r.character);
        EXPECT_EQ (t.count, r.analogCount);
        // The analog evaluate leaves out the gain that normalises the tilt to 0 dB at 1 kHz, so it
        // is multiplied in here. The digital tilt below needs no such factor.
        auto db = [&t] (double f) { return toDb (std::abs (t.evaluate (f)) * t.gain); };
        EXPECT_NEAR (db (1000.0), 0.0, 1e-12);
        EXPECT_NEAR (db (20.0), r.at20, r.tolerance) << r.character;
        EXPECT_NEAR (db (20000.0), r.at20k, r.tolerance) << r.character;
    }
    EXPECT_EQ (makeCharacterTiltAnalog (4).gain, 1.0);

    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        for (int ch = 0; ch < 5; ++ch)
        {
            const auto d = makeCharacterTiltDigital (ch, fs);
            // Indexed by character; the digital section counts equal the analog ones where both
            // are listed.
            const int expected[] = {0, 1, 2, 2, 0};
            EXPECT_EQ (d.count, expected[ch]);
            EXPECT_NEAR (toDb (std::abs (d.evaluate (1000.0, fs))), 0.0, 1e-12);
            // The digital tilt follows the analog one at low and middle frequencies.
            const auto a = makeCharacterTiltAnalog (ch);
            for (double f : {30.0, 150.0, 3000.0})
                EXPECT_NEAR (toDb (std::abs (d.evaluate (f, fs))),
                             toDb (std::abs (a.evaluate (f)) * a.gain), 0.01);
        }
    }
}

TEST (BandDesign, CharacterScaledQ)
{
    struct Row
    {
        int character, type;
        float q, gain, expected;
    };
    // The same 12 dB widens or narrows differently by sign: 1.65 for a boost, 1.35 for a cut.
    // Types 1 and 5 keep their Q. Scaled values are held between 0.1 and 18, as 0.05 and 17 show,
    // while characters 0 and 9 return q unchanged, even 0.05.
    const Row rows[] = {
        {4, 0, 1.0f, 12.0f, 1.65f},  {4, 0, 1.0f, -12.0f, 1.35f}, {3, 0, 1.0f, 6.0f, 0.945625f},
        {1, 0, 1.0f, 24.0f, 0.99f},  {2, 0, 2.0f, 9.0f, 2.0f},    {0, 0, 0.05f, 12.0f, 0.05f},
        {4, 5, 3.0f, 0.0f, 3.0f},    {4, 1, 3.0f, 12.0f, 3.0f},   {3, 0, 0.05f, 0.0f, 0.1f},
        {4, 0, 17.0f, 12.0f, 18.0f}, {9, 0, 2.0f, 12.0f, 2.0f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR (characterScaledQ (r.character, r.type, r.q, r.gain), r.expected, 1e-6)
            << r.character << " " << r.type << " " << r.q << " " << r.gain;
}

// The decay estimate must agree with the envelope of a real impulse response.
TEST (BandDesign, DecayLength)
{
    BiquadCascade identity;
    // Three default sections pass the signal straight through, so there is nothing to decay.
    identity.count = 3;
    EXPECT_EQ (decayLength (identity, 60.0), 0);
    EXPECT_EQ (decayLength (BiquadCascade{}, 60.0), 0);

    BiquadCascade onCircle;
    onCircle.count = 1;
    // The order is b0, b1, b2, a1, a2. The poles are a complex pair with product a2 = 1, so they
    // sit on the unit circle and the ringing never dies away.
    onCircle.sections[0] = {1.0, 0.0, 0.0, -1.5, 1.0};
    EXPECT_EQ (decayLength (onCircle, 60.0), INT_MAX);

    // Real poles: 0.9 and 0.5 -> the slower one, ceil (3 ln 10 / -ln 0.9).
    BiquadCascade real;
    real.count = 1;
    real.sections[0] = {1.0, 0.0, 0.0, -1.4, 0.45};
    // z^2 - 1.4 z + 0.45 factors into (z - 0.9)(z - 0.5). 60 dB is a factor of 1000, so 6.908 /
    // 0.10536 = 65.56 rounds up to 66 samples.
    EXPECT_EQ (decayLength (real, 60.0), (int) std::ceil (3.0 * std::log (10.0) / -std::log (0.9)));

    // A resonant bell: after decayLength samples the response is 60 dB (plus the start
    // transient's margin) below its early peak.
    BiquadCascade bell;
    bell.count = 1;
    bell.sections[0] = designBiquad (0, 200.0, 48000.0, 10.0, 12.0);
    const int n = decayLength (bell, 60.0);
    // One period at 200 Hz is 240 samples, so 2000 more samples cover about eight cycles and catch
    // the envelope's peak, not a zero crossing.
    const auto h = impulseResponse (bell, n + 2000);
    double early = 0.0, late = 0.0;
    // Starts at 1 because h[0] is the direct b0 term, not part of the ringing whose decay is
    // measured.
    for (int i = 1; i < 1000; ++i)
        early = std::max (early, std::abs (h[(size_t) i]));
    for (int i = n; i < n + 2000; ++i)
        late = std::max (late, std::abs (h[(size_t) i]));
    // The two bounds catch errors both ways: above -55 dB the estimate is too short, below -65 dB
    // it is needlessly long.
    EXPECT_LT (toDb (late) - toDb (early), -55.0);
    EXPECT_GT (toDb (late) - toDb (early), -65.0);
}
