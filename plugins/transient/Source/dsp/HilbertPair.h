#pragma once

// The detector's analytic-signal filter: two chains of second-order allpass stages whose outputs
// are 90 degrees apart over the audio band (a polyphase half-band design moved by a quarter of
// the sample rate), so their squared sum follows the signal's envelope without rectifier ripple.

namespace ovt
{

constexpr int maxHilbertCoefficients = 16;

/** Allpass coefficients of one pair: the even chain takes coefficients 0, 2, 4 ..., the odd
    chain 1, 3, 5 ... */
struct HilbertPair
{
    int count = 1;
    double coefficients[maxHilbertCoefficients]{};

    int evenCount() const noexcept { return (count + 1) / 2; }
    int oddCount() const noexcept { return count / 2; }
};

/** 32 steps of a <- (a + b) / 2, b <- sqrt (a b), taken together; returns a. */
double arithmeticGeometricMean (double a, double b) noexcept;

/** Half-band elliptic design with 48 dB stop-band attenuation and a transition band of
    min (0.1, 40 / rate) of the rate. */
HilbertPair designHilbertPair (double sampleRate) noexcept;

/** Allpass outputs smaller than this are flushed to zero, so silence decays to exact zeros. */
constexpr double allpassFloor = 1.0e-30;

/** One second-order allpass stage in z^-2: y = c (x + y[n-2]) - x[n-2]. */
struct AllpassStage
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double in, double c) noexcept
    {
        double out = c * (in + y2) - x2;
        if (out < allpassFloor && out > -allpassFloor)
            out = 0.0;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    }
};

/** One channel's pair in its plain form: the squared magnitude of the analytic signal. */
struct HilbertFilter
{
    HilbertPair design;
    AllpassStage stages[maxHilbertCoefficients];
    double delayedOdd = 0.0;

    void reset() noexcept;

    /** delayedOdd^2 + even^2, where delayedOdd is the odd chain's output one sample ago. */
    double processPower (double in) noexcept
    {
        double even = in, odd = in;
        for (int k = 0; k < design.count; k += 2)
            even = stages[k].process (even, design.coefficients[k]);
        for (int k = 1; k < design.count; k += 2)
            odd = stages[k].process (odd, design.coefficients[k]);
        const double power = delayedOdd * delayedOdd + even * even;
        delayedOdd = odd;
        return power;
    }
};

} // namespace ovt
