/*
 * Checks the mode chains numerically, from the vector exponential and logarithm up to the
 * frequency response of whole slots and the PINK gate. SlotRig builds a slot and sends a mono
 * signal through it, and the analog formulas beside it supply the expected response on the same
 * warped frequency axis. The response tests feed sums of sines, let two analysis windows pass
 * while the filters settle, and compare the third with the formulas. A slot keeps its state
 * between calls of run, so each signal gets a new rig.
 */
#include "dsp/ModeChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace ovx;

using std::numbers::pi;

/** A slot planned up to 32x, configured for (mode, factor) at the host rate, coefficients set. */
struct SlotRig
{
    PlanTable plans;
    ModeSlot slot;
    GateCoefficients gate;
    double hostRate;

    SlotRig (int mode, int factor, double rate, double tone, double lowCut = 80.0)
        : hostRate (rate)
    {
        // Sized for 32x whatever factor is run. The order matters: plans come before the rings
        // sized from them, and allocation before configuring and clearing.
        designOversamplingPlans (plans, 32);
        allocateSlot (slot, plans, 32);
        configureSlot (slot, mode, factor, rate, plans, 32);
        clearSlot (slot);
        updateCoefficients (slot, tone, lowCut, true);
        // The gate's coefficients are taken at the host rate, not at factor times it.
        gate = GateCoefficients::forRate (rate);
    }

    /** Runs a mono signal through the whole slot in runs of up to maxChunk samples. */
    std::vector<double> run (const std::vector<double>& x, double drive)
    {
        std::vector<double> y (x.size());
        // The eight entries count on maxChunk being 8; a larger one would leave the rest at zero
        // drive.
        const double drives[maxChunk] = {drive, drive, drive, drive, drive, drive, drive, drive};
        for (size_t i = 0; i < x.size(); i += maxChunk)
        {
            const int n = (int) std::min<size_t> (maxChunk, x.size() - i);
            Pair in[maxChunk], out[maxChunk];
            for (int s = 0; s < n; ++s)
                in[s] = Pair::all (x[i + (size_t) s]);
            processSlot (slot, in, n, drives, gate, out);
            for (int s = 0; s < n; ++s)
                y[i + (size_t) s] = out[s].left();
        }
        return y;
    }
};

//==============================================================================
// Analog prototypes of the tone filters at Omega = tan(pi f / rate): the trapezoidal filters
// match them exactly on that warped axis.
using Complex = std::complex<double>;

double warped (double f, double rate)
{
    return std::tan (pi * f / rate);
}

Complex lowpass2 (double f, double corner, double rate)
{
    const double g = warped (corner, rate), w = warped (f, rate);
    const Complex s (0.0, w);
    return g * g / (s * s + std::sqrt (2.0) * g * s + g * g);
}

Complex highShelf (double f, double corner, double dB, double rate)
{
    const double H = std::pow (10.0, dB / 20.0);
    // The pole sits a factor sqrt(H) above the corner and the zero as far below, so half the gain
    // in dB falls at the corner. For +6 dB at 2400 Hz, H is 1.995 and they lie near 3390 and 1699
    // Hz. The gain is 1 at DC and tends to H.
    const double g = warped (corner * std::sqrt (H), rate);
    const Complex s (0.0, warped (f, rate));
    return (g + H * s) / (g + s);
}

Complex bell (double f, double centre, double dB, double q, double rate)
{
    // A is the square root of the centre gain. The middle terms differ by A * A, and at the centre
    // they are all that remains, so their ratio is the full gain. With dB = 0 the bell is flat.
    const double A = std::pow (10.0, dB / 40.0), k = 1.0 / (q * A);
    const double g = warped (centre, rate);
    const Complex s (0.0, warped (f, rate));
    return (s * s + A * A * k * g * s + g * g) / (s * s + k * g * s + g * g);
}

/** Amplitude of bin `bin` of an n-point stretch. */
double binMagnitude (const std::vector<double>& y, size_t start, int n, int bin)
{
    Complex sum;
    for (int i = 0; i < n; ++i)
        sum += y[start + (size_t) i] * std::polar (1.0, -2.0 * pi * bin * i / n);
    // Scaling by 2 / n returns the amplitude of a sine that fits a whole number of cycles into the
    // stretch; a frequency between bins would leak.
    return 2.0 * std::abs (sum) / n;
}

//==============================================================================
// The shapers' own exponential and logarithm: an error beyond the last few bits would be
// amplified by the difference quotient, up to a million times for the smallest steps.
TEST (VectorMath, MatchesTheStandardLibrary)
{
    constexpr double ulp = 2.220446049250313e-16;
    std::mt19937_64 rng (17);
    std::uniform_real_distribution<double> exponent (-40.0, 0.0), unit (0.0, 1.0);
    // Points that random draws would miss: the ends of the ranges, a t so small that 1 + t rounds
    // to 1 and a plain log would return 0, and values that put exp(x) at 1 / sqrt(2) and 1 + t at
    // sqrt(2).
    const double edgesX[] = {0.0, -40.0, -0.5 * std::log (2.0)},
                 edgesT[] = {1.0, 1.0e-18, std::sqrt (2.0) - 1.0};
    double worstExp = 0.0, worstLog = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const double x = i < 3 ? edgesX[i] : exponent (rng);
        const double t = i < 3 ? edgesT[i] : unit (rng);
        const Pair e = expNonPositive (Pair::of (x, x * 0.5));
        const Pair l = log1pUnit (Pair::of (t, t * t));
        worstExp = std::max ({worstExp, std::abs (e.left() / std::exp (x) - 1.0),
                              std::abs (e.right() / std::exp (x * 0.5) - 1.0)});
        worstLog = std::max ({worstLog, std::abs (l.left() / std::log1p (t) - 1.0),
                              std::abs (l.right() / std::log1p (t * t) - 1.0)});
    }
    EXPECT_LT (worstExp, 4.0 * ulp);
    EXPECT_LT (worstLog, 4.0 * ulp);
    // Zero is tested apart for exactness; for the logarithm a relative error would divide by zero
    // there.
    EXPECT_EQ (log1pUnit (Pair::zero()).left(), 0.0);
    EXPECT_EQ (expNonPositive (Pair::zero()).left(), 1.0);
}

// The midpoint form for tiny steps and the difference quotient for larger ones both give the
// static curve at the midpoint, for every shape the modes use.
TEST (AntiderivativeTanh, SlowInputFollowsTheStaticCurve)
{
    struct Shape
    {
        double k, b;
    };
    const Shape shapes[] = {{1.0, 0.0}, {3.0, 0.0}, {1.0, 0.15}, {1.0, 0.3}, {4.0, 0.0}};
    for (const auto& shape : shapes)
        for (double x : {-3.0, -1.0, -0.2, 0.0, 0.05, 0.7, 2.5, 9.0})
            for (double step : {0.0, 5.0e-7, 4.0e-6, 1.0e-4})
            {
                AntiderivativeTanh stage;
                stage.setShape (shape.k, shape.b);
                Pair block[3] = {Pair::all (x), Pair::all (x + step), Pair::all (x + 2.0 * step)};
                Pair scratch[3];
                stage.processBlock (block, scratch, 3);
                // Output 0 is skipped because it spans the jump from the stage's initial input to
                // x. Output 1 belongs to x + 0.5 * step and output 2 to x + 1.5 * step.
                for (int i = 1; i < 3; ++i)
                {
                    const double mid = x + (i - 0.5) * step;
                    const double curve =
                        std::tanh (shape.k * (mid + shape.b)) - std::tanh (shape.k * shape.b);
                    // O(step^2) from the quotient, rounding / step from the difference.
                    EXPECT_NEAR (block[i].left(), curve, 1.0e-9 + step * step)
                        << "k " << shape.k << " b " << shape.b << " x " << x << " step " << step;
                }
            }
}

TEST (AntiderivativeTanh, LargeInputStaysFiniteAndBounded)
{
    // Mixes huge jumps of both signs with a step of 1e-7 between saturated values. The
    // antiderivative of tanh is a log cosh, and cosh overflows a double once its argument passes
    // about 710, so evaluating it directly would fail here.
    const std::vector<double> xs = {1.0e30, -1.0e30, 1.0e6,      0.0,     -1.0e6, 40.0,
                                    -40.0,  20.0,    20.0000001, -3.0e38, 3.0e38};
    for (double bias : {0.0, 0.3})
    {
        AntiderivativeTanh stage;
        stage.setShape (4.0, bias);
        const double c = std::tanh (4.0 * bias);
        std::vector<Pair> block, scratch (xs.size());
        for (double x : xs)
            block.push_back (Pair::of (x, -x));
        stage.processBlock (block.data(), scratch.data(), (int) block.size());
        for (size_t i = 0; i < block.size(); ++i)
            for (int lane = 0; lane < 2; ++lane)
            {
                const double y = block[i].lane (lane);
                ASSERT_TRUE (std::isfinite (y)) << "input " << xs[i];
                // The output is a mean of the tanh less the constant c, so adding c back must land
                // in -1 to 1. With bias 0.3, c is tanh(1.2) = 0.834 and the output lies between
                // -1.834 and 0.166.
                EXPECT_LE (std::abs (y + c), 1.0 + 1.0e-12) << "input " << xs[i];
            }
    }
}

// Denormal states would cost the audio thread dearly once the input goes silent.
TEST (ModeSlot, FlushLeavesNoDenormals)
{
    SlotRig rig (pink, 8, 48000.0, 0.5);
    auto& s = rig.slot;
    // Only 1e-310 is a true double denormal; -3e-31 is an ordinary number, so the flush has to use
    // a threshold well above the denormal range.
    const Pair denormal = Pair::of (1.0e-310, -3.0e-31);
    for (StateVariable* f : {&s.lowCut, &s.post, static_cast<StateVariable*> (&s.mid)})
        f->s1 = f->s2 = denormal;
    for (OnePole* f : {&s.preA, &s.preB, &s.dcBlocker, static_cast<OnePole*> (&s.shelf)})
        f->s = denormal;
    s.gate = {1.0e-310, 2.0e-35, -1.0e-31};
    Pair block[1] = {denormal}, scratch[1];
    s.s1.processBlock (block, scratch, 1);
    s.s2.processBlock (block, scratch, 1);

    flushDenormals (s);

    const auto zero = [] (Pair p) { return p.left() == 0.0 && p.right() == 0.0; };
    for (StateVariable* f : {&s.lowCut, &s.post, static_cast<StateVariable*> (&s.mid)})
        EXPECT_TRUE (zero (f->s1) && zero (f->s2));
    for (OnePole* f : {&s.preA, &s.preB, &s.dcBlocker, static_cast<OnePole*> (&s.shelf)})
        EXPECT_TRUE (zero (f->s));
    EXPECT_EQ (s.gate.envelope, 0.0);
    EXPECT_EQ (s.gate.gain, 0.0);
    EXPECT_EQ (s.gate.previousGain, 0.0);
    for (const auto* stage : {&s.s1, &s.s2})
    {
        EXPECT_TRUE (zero (stage->previousInput()));
        // A stage keeps F of its previous input beside that input. Zeroing the input alone would
        // give the next difference quotient a mismatched pair, so the stored value must equal a
        // fresh F(0), which need not be zero for a biased shape.
        const Pair f0 = stage->antiderivative (Pair::zero());
        EXPECT_EQ (stage->previousValue().left(), f0.left()) << "F(0) recomputed";
    }
}

//==============================================================================
// Only the post filters depend on the tone, so the ratio of two tone settings at a frequency is
// exactly the ratio of the post-filter formulas at the oversampled rate, whatever the shapers
// do before them. The tones sit on whole bins of the analysis window.
TEST (ModeChains, ToneResponsesFollowTheFilterFormulas)
{
    struct Case
    {
        int mode, factor;
        double rate, tone, reference;
    };
    // The reference is flat for green and pink, where tone 0.5 gives a 0 dB shelf, and for red,
    // where tone 0 gives a 0 dB bell. BLACK has no flat setting, so its reference is the 1500 Hz
    // corner.
    const Case cases[] = {
        {green, 4, 48000.0, 0.0, 0.5}, {green, 32, 48000.0, 1.0, 0.5},
        {pink, 16, 48000.0, 0.0, 0.5}, {pink, 32, 44100.0, 1.0, 0.5},
        {red, 16, 48000.0, 1.0, 0.0},  {red, 8, 48000.0, 0.5, 0.0},
        {black, 2, 48000.0, 1.0, 0.0}, {black, 16, 48000.0, 0.5, 0.0},
        {black, 1, 96000.0, 1.0, 0.0},
    };
    const auto postFilter = [] (int mode, double f, double tone, double rate) -> Complex
    {
        switch (mode)
        {
            case green:
                return highShelf (f, 2400.0, (tone - 0.5) * 12.0, rate);
            case red:
                return bell (f, 750.0, -18.0 * tone, 0.7, rate);
            case black:
                return lowpass2 (f, 1500.0 * std::pow (4.0, tone), rate);
            default:
                return highShelf (f, 4000.0, (tone - 0.5) * 12.0, rate);
        }
    };

    constexpr int window = 4096;
    const double targets[] = {150.0, 750.0, 1500.0, 3000.0, 6000.0, 11000.0, 17000.0};
    for (const auto& c : cases)
    {
        std::vector<int> bins;
        // Rounds each target to a whole bin so that no tone leaks into another: 150 Hz at 48 kHz
        // is bin 12.8, becomes 13 and is played at 152.3 Hz.
        for (double f : targets)
            bins.push_back ((int) std::lround (f * window / c.rate));
        std::vector<double> x (3 * window);
        for (size_t n = 0; n < x.size(); ++n)
            for (size_t b = 0; b < bins.size(); ++b)
                x[n] += 0.04 * std::sin (2.0 * pi * bins[b] * (double) n / window + (double) b);

        SlotRig toned (c.mode, c.factor, c.rate, c.tone),
            reference (c.mode, c.factor, c.rate, c.reference);
        const auto y = toned.run (x, 1.0), yRef = reference.run (x, 1.0);
        // The filters run at the oversampled rate, so their warping uses it, while bins are
        // counted at the host rate.
        const double rate = c.factor * c.rate;
        for (int bin : bins)
        {
            const double f = bin * c.rate / window;
            const double measured =
                20.0 * std::log10 (binMagnitude (y, 2 * window, window, bin) /
                                   binMagnitude (yRef, 2 * window, window, bin));
            const double expected =
                20.0 * std::log10 (std::abs (postFilter (c.mode, f, c.tone, rate)) /
                                   std::abs (postFilter (c.mode, f, c.reference, rate)));
            EXPECT_NEAR (measured, expected, 0.005) << "mode " << c.mode << " factor " << c.factor
                                                    << " tone " << c.tone << " at " << f << " Hz";
        }
    }

    // The named points: shelves +-6 dB well above their corners, the full RED cut at 750 Hz,
    // BLACK's corners at 1500 and 6000 Hz (-3 dB).
    EXPECT_NEAR (20.0 * std::log10 (std::abs (highShelf (20000.0, 2400.0, 6.0, 192000.0))), 6.0,
                 0.3);
    // At the centre the gain is exact at any rate, which allows the tight tolerance; the shelf
    // only approaches its 6 dB.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (bell (750.0, 750.0, -18.0, 0.7, 768000.0))), -18.0,
                 1e-9);
    EXPECT_NEAR (std::abs (lowpass2 (6000.0, 6000.0, 768000.0)), std::sqrt (0.5), 1e-12);
}

// With the shapers in their linear range every chain is a product of its filters: low cut, pre
// filters, the shaper slopes, the antiderivative's half-sample average (1 + z^-1) / 2 per shaper,
// the trim, DC blocker and post filters, all at the oversampled rate, 96 base samples late.
TEST (ModeChains, SmallSignalResponseIsTheLinearChain)
{
    const auto hp1 = [] (double f, double corner, double rate)
    {
        const Complex s (0.0, warped (f, rate));
        return s / (s + warped (corner, rate));
    };
    const auto lp1 = [&] (double f, double corner, double rate)
    { return 1.0 - hp1 (f, corner, rate); };
    const auto hp2 = [] (double f, double corner, double rate)
    {
        const double g = warped (corner, rate);
        const Complex s (0.0, warped (f, rate));
        return s * s / (s * s + std::sqrt (2.0) * g * s + g * g);
    };
    // Derivative of tanh(k * (x + b)) at zero input. For k = 1 and b = 0.3 the tanh is 0.291 and
    // the slope 0.915, so a bias lowers the small-signal gain.
    const auto slope = [] (double k, double b)
    { return k * (1.0 - std::tanh (k * b) * std::tanh (k * b)); };

    struct Case
    {
        int mode, factor;
        double rate, tone, lowCut;
    };
    const Case cases[] = {{green, 8, 48000.0, 0.2, 80.0},
                          {red, 4, 44100.0, 0.7, 200.0},
                          {black, 16, 48000.0, 0.5, 120.0},
                          {pink, 8, 96000.0, 0.9, 80.0}};

    constexpr int window = 4096;
    const double targets[] = {100.0, 400.0, 750.0, 2000.0, 5000.0, 9000.0, 16000.0};
    for (const auto& c : cases)
    {
        const double rate = c.factor * c.rate;
        const auto model = [&] (double f) -> Complex
        {
            // Its magnitude is cos(pi f / rate): for green at 8x and 16 kHz that is cos(pi / 24) =
            // 0.991, so leaving it out would exceed the 0.001 tolerance.
            const Complex average = 0.5 * (1.0 + std::polar (1.0, -2.0 * pi * f / rate));
            // 0.25 is the trim and the 10 Hz high pass the DC blocker. The delay is counted in
            // host samples, so its phase divides by c.rate and not by the oversampled rate.
            const Complex common = hp2 (f, c.lowCut, rate) * 0.25 * hp1 (f, 10.0, rate) *
                                   std::polar (1.0, -2.0 * pi * f * 96.0 / c.rate);
            switch (c.mode)
            {
                case green:
                    // The pre filter adds 0.2 of the direct signal to 0.8 of its high pass, so
                    // lows reach the shaper at a fifth of their level and highs in full.
                    return common * (0.2 + 0.8 * hp1 (f, 720.0, rate)) * average *
                           lowpass2 (f, 6500.0, rate) *
                           highShelf (f, 2400.0, (c.tone - 0.5) * 12.0, rate);
                case red:
                    return common * lp1 (f, 8000.0, rate) * hp1 (f, 180.0, rate) * 3.0 * average *
                           average * lowpass2 (f, 10000.0, rate) *
                           bell (f, 750.0, -18.0 * c.tone, 0.7, rate);
                case black:
                    return common * lp1 (f, 2500.0, rate) * slope (1.0, 0.15) * average *
                           lowpass2 (f, 1500.0 * std::pow (4.0, c.tone), rate);
                default:
                    // One shaper is biased and has slope 0.915, the other has slope 4, and each
                    // adds an average.
                    return common * hp1 (f, 350.0, rate) * slope (1.0, 0.3) * 4.0 * average *
                           average * lowpass2 (f, 12000.0, rate) *
                           highShelf (f, 4000.0, (c.tone - 0.5) * 12.0, rate);
            }
        };

        std::vector<int> bins;
        for (double f : targets)
            bins.push_back ((int) std::lround (f * window / c.rate));
        std::vector<double> x (3 * window);
        for (size_t n = 0; n < x.size(); ++n)
            for (size_t b = 0; b < bins.size(); ++b)
                x[n] += 0.02 * std::sin (2.0 * pi * bins[b] * (double) n / window + (double) b);

        // A tiny drive keeps the shapers linear while the PINK gate sees an open level.
        constexpr double drive = 1.0e-3;
        // The seven sines peak below 0.14, so the driven signal stays under 1.4e-4, where tanh(x)
        // departs from x by about x * x / 3, or 7e-9 of its value.
        SlotRig rig (c.mode, c.factor, c.rate, c.tone, c.lowCut);
        const auto y = rig.run (x, drive);
        for (int bin : bins)
        {
            // Complex sums instead of binMagnitude, because the phase is needed to check the
            // delay. The phase reference common to both cancels in out / in.
            Complex in, out;
            for (int i = 0; i < window; ++i)
            {
                const auto turn = std::polar (1.0, -2.0 * pi * bin * i / window);
                in += x[(size_t) (2 * window + i)] * turn;
                out += y[(size_t) (2 * window + i)] * turn;
            }
            const double f = bin * c.rate / window;
            const Complex expected = drive * model (f);
            // One complex error covers gain and phase. At 16 kHz and a 48 kHz host rate a sample
            // of delay turns the phase by 2.09 rad, so 0.001 corresponds to about 0.0005 sample.
            EXPECT_LT (std::abs (out / in / expected - 1.0), 1.0e-3)
                << "mode " << c.mode << " at " << f << " Hz: " << std::abs (out / in) << " against "
                << std::abs (expected);
        }
    }
}

// The gate: steady levels below -66 dBFS close it, above -54 dBFS open it, a smoothstep between.
TEST (PinkGate, OpensAndClosesAtItsThresholds)
{
    const auto c = GateCoefficients::forRate (48000.0);
    // Time constants of 48 and 2400 samples, which are 1 ms and 50 ms at 48 kHz.
    EXPECT_NEAR (c.attack, 1.0 - std::exp (-1.0 / 48.0), 1e-15);
    EXPECT_NEAR (c.close, 1.0 - std::exp (-1.0 / 2400.0), 1e-15);
    struct Row
    {
        double dB, gain;
    };
    // With t = (dB + 66) / 12 the smoothstep is t * t * (3 - 2 * t): -63 dB gives t = 0.25 and
    // 0.0625 * 2.5 = 0.15625.
    for (const auto& r : {Row{-80.0, 0.0}, Row{-66.5, 0.0}, Row{-63.0, 0.15625}, Row{-60.0, 0.5},
                          Row{-54.0, 1.0}, Row{-40.0, 1.0}})
    {
        // A new gate for each row. 200000 updates are about 83 of the longer time constant, enough
        // to settle within 1e-6.
        PinkGate gate;
        for (int n = 0; n < 200000; ++n)
            updatePinkGate (gate, std::pow (10.0, r.dB / 20.0), c);
        EXPECT_NEAR (gate.gain, r.gain, 1e-6) << r.dB << " dB";
    }

    // Through the whole PINK chain: a 6 kHz tone just under and just over the thresholds.
    for (double dB : {-67.0, -53.0})
    {
        SlotRig rig (pink, 16, 48000.0, 0.5);
        std::vector<double> x (24000);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = std::pow (10.0, dB / 20.0) * std::sin (2.0 * pi * 6000.0 * (double) n / 48000.0);
        EXPECT_EQ (rig.slot.gate.gain, 0.0) << "a cleared slot starts shut";
        // A drive of 4 adds 12 dB. Measured after it, the -67 dB tone would come to -55 dB and
        // hold the gate partly open, so the shut result also shows that the level is taken before
        // the drive.
        const auto y = rig.run (x, 4.0);
        if (dB < -66.0)
        {
            EXPECT_LT (rig.slot.gate.gain, 1e-4);
            double peak = 0.0;
            for (size_t n = 20000; n < y.size(); ++n)
                peak = std::max (peak, std::abs (y[n]));
            EXPECT_LT (peak, 1e-9);
        }
        else
            EXPECT_GT (rig.slot.gate.gain, 0.9999);
    }
}
} // namespace
