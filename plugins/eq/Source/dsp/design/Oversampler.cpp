/*
 * Designs one Kaiser-windowed low-pass, cuts it into phases and runs them over rings of past
 * samples. prepare fills both phase tables and marks the phases that shrink to a single tap;
 * upsample and downsample then read these tables, each with its own rings and position. The rings
 * are filled backwards and hold each sample twice, which makes the recent history one contiguous
 * run. At factor 1 the pair is a plain delay, taken wholly in downsample.
 */
#include "Oversampler.h"

#include "Stereo.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;

struct KindSpec
{
    int baseDelay;
    double cutoffScale; // times 0.5 / F
    double beta;
};

KindSpec kindSpec (int kind) noexcept
{
    switch (kind)
    {
        case 1:
            return {8, 0.9, 5.0};
        case 2:
            return {72, 1.0, 10.5};
        case 3:
            return {88, 1.0, 12.75};
        default:
            return {32, 0.92, 7.0};
    }
}

// A NaN or infinity let into a ring would spoil the outputs until it had passed the last tap, so
// it enters as silence.
inline double finiteOrZero (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// Eight partial sums in four registers: enough independent adds to hide their latency.
inline double dot (const double* a, const double* b, int n) noexcept
{
    Stereo s0 = zeroStereo(), s1 = zeroStereo(), s2 = zeroStereo(), s3 = zeroStereo();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        s0 += load (a + i) * load (b + i);
        s1 += load (a + i + 2) * load (b + i + 2);
        s2 += load (a + i + 4) * load (b + i + 4);
        s3 += load (a + i + 6) * load (b + i + 6);
    }
    for (; i + 2 <= n; i += 2)
        s0 += load (a + i) * load (b + i);
    const Stereo s = (s0 + s1) + (s2 + s3);
    double sum = lane0 (s) + lane1 (s);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}
} // namespace

// Sums the power series of I0: term k is ((x / 2)^k / k!)^2, made from the term before by the
// factor (x / 2k)^2. For the largest beta here, 12.75, the terms shrink from k = 7 on, so 49 are
// ample.
double besselI0 (double x) noexcept
{
    double sum = 1.0, t = 1.0;
    for (int k = 1; k <= 49; ++k)
    {
        const double r = x / (2.0 * k);
        t *= r * r;
        sum += t;
    }
    return sum;
}

// The taps lie symmetric about c = (taps - 1) / 2, and cutoff is a fraction of the sampling rate.
// One tap gives the single value 1; zero or fewer give an empty vector.
std::vector<double> designKaiserLowpass (int taps, double cutoff, double beta)
{
    std::vector<double> h ((size_t) std::max (taps, 0));
    const double c = (taps - 1) / 2.0;
    const double i0Beta = besselI0 (beta);
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const double d = i - c;
        const double sinc = d == 0.0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * d) / (pi * d);
        const double r = c > 0.0 ? d / c : 0.0;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[(size_t) i] = sinc * window;
        sum += h[(size_t) i];
    }
    for (auto& v : h)
        v /= sum;
    return h;
}

int Oversampler::baseDelayForKind (int k) noexcept
{
    return kindSpec (k).baseDelay;
}

void Oversampler::prepare (int newFactorCode, int newKind)
{
    factorCode = newFactorCode;
    kind = newKind;
    factor = factorCode == 1 ? 2 : factorCode == 2 ? 4 : factorCode == 3 ? 8 : 1;
    const auto spec = kindSpec (kind);

    if (factor == 1)
    {
        taps = 1;
        tapsPerPhase = 1;
        prototype.assign (1, 1.0);
        polyphase.clear();
        decimatorPhases.clear();
        upSingle.clear();
        downSingle.clear();
        upRing.clear();
        downRing.clear();
        // One slot more than the delay, since downsample writes before it reads: kind 2 takes 73
        // slots to delay by 72 samples.
        delayLine.assign ((size_t) spec.baseDelay + 1, 0.0);
    }
    else
    {
        // An odd length puts the peak on a tap and makes the round trip a whole number of
        // base-rate samples: kind 2 at 2x has 72 * 2 + 1 = 145 taps, 73 per phase.
        taps = spec.baseDelay * factor + 1;
        prototype = designKaiserLowpass (taps, spec.cutoffScale * 0.5 / factor, spec.beta);
        tapsPerPhase = (taps + factor - 1) / factor;
        polyphase.assign ((size_t) (factor * tapsPerPhase), 0.0);
        // The gain of factor makes up for the zeros that interpolation puts between inputs. Only
        // phase 0 fills its last tap; in the others that index lies past the prototype and the tap
        // stays 0.
        for (int i = 0; i < factor; ++i)
            for (int j = 0; j < tapsPerPhase; ++j)
                if (i + j * factor < taps)
                    polyphase[(size_t) (i * tapsPerPhase + j)] =
                        factor * prototype[(size_t) (i + j * factor)];
        upRing.assign ((size_t) (2 * tapsPerPhase), 0.0);

        // The decimator by phases: for the call t the sum runs over prototype[n] times the
        // sample n insertions ago, which is sub-sample (-n mod factor) of call t - ceil (n / F).
        decimatorPhases.assign ((size_t) (factor * tapsPerPhase), 0.0);
        for (int ph = 0; ph < factor; ++ph)
            for (int k = 0; k < tapsPerPhase; ++k)
            {
                // At 4x phase 0 takes taps 0, 4, 8 and so on, phase 1 takes 3, 7, 11 and phase 3
                // takes 1, 5, 9.
                const int n = (k + (ph == 0 ? 0 : 1)) * factor - ph;
                if (n >= 0 && n < taps)
                    decimatorPhases[(size_t) (ph * tapsPerPhase + k)] = prototype[(size_t) n];
            }
        downRing.assign ((size_t) (2 * factor * tapsPerPhase), 0.0);

        double largest = 0.0;
        for (double h : prototype)
            largest = std::max (largest, std::abs (h));
        // Finds the one tap of a phase that counts. The limit is relative to the largest tap
        // because the sinc's zeros come out as rounding residue, not as exact zeros; a second tap
        // above the limit means a full phase.
        const auto single = [this, largest] (const std::vector<double>& phases, int ph, double scale)
        {
            int found = -1;
            for (int j = 0; j < tapsPerPhase; ++j)
                if (std::abs (phases[(size_t) (ph * tapsPerPhase + j)]) > 1e-13 * scale * largest)
                {
                    if (found >= 0)
                        return -1;
                    found = j;
                }
            return found;
        };
        upSingle.assign ((size_t) factor, -1);
        downSingle.assign ((size_t) factor, -1);
        for (int ph = 0; ph < factor; ++ph)
        {
            upSingle[(size_t) ph] = single (polyphase, ph, (double) factor);
            downSingle[(size_t) ph] = single (decimatorPhases, ph, 1.0);
        }
        delayLine.clear();
    }
    reset();
}

void Oversampler::reset() noexcept
{
    std::fill (upRing.begin(), upRing.end(), 0.0);
    std::fill (downRing.begin(), downRing.end(), 0.0);
    std::fill (delayLine.begin(), delayLine.end(), 0.0);
    upPos = downPos = delayPos = 0;
}

void Oversampler::upsample (double x, double* out) noexcept
{
    if (factor == 1)
    {
        out[0] = x;
        return;
    }

    const int P = tapsPerPhase;
    upPos = (upPos == 0 ? P : upPos) - 1;
    x = finiteOrZero (x);
    // Each sample is stored twice, P apart, so the dot product never wraps.
    upRing[(size_t) upPos] = upRing[(size_t) (upPos + P)] = x;
    const double* history = upRing.data() + upPos;
    for (int i = 0; i < factor; ++i)
    {
        const int one = upSingle[(size_t) i];
        out[i] = one >= 0 ? history[one] * polyphase[(size_t) (i * P + one)]
                          : dot (history, polyphase.data() + i * P, P);
    }
}

double Oversampler::downsample (const double* in) noexcept
{
    if (factor == 1)
    {
        if (delayLine.empty())
            return in[0];
        delayLine[(size_t) delayPos] = in[0];
        delayPos = (delayPos + 1) % (int) delayLine.size();
        return delayLine[(size_t) delayPos];
    }

    // Sub-sample s joins ring s; ring 0 holds this call's first sub-sample at its head, the
    // others start one call back.
    const int P = tapsPerPhase;
    downPos = (downPos == 0 ? P : downPos) - 1;
    double y = 0.0;
    for (int s = 0; s < factor; ++s)
    {
        double* ring = downRing.data() + (size_t) (2 * P * s);
        const double* h = decimatorPhases.data() + (size_t) (s * P);
        if (s == 0)
            ring[downPos] = ring[downPos + P] = finiteOrZero (in[0]);
        const double* history = ring + downPos;
        const int one = downSingle[(size_t) s];
        y += one >= 0 ? history[one] * h[one] : dot (history, h, P);
    }
    // The later sub-samples count from the next call on.
    const int next = downPos == 0 ? P - 1 : downPos - 1;
    // next is the slot downPos moves to on the next call, so history[0] of ring s is then this
    // call's sub-sample s, which belongs to tap factor - s.
    for (int s = 1; s < factor; ++s)
    {
        double* ring = downRing.data() + (size_t) (2 * P * s);
        ring[next] = ring[next + P] = finiteOrZero (in[s]);
    }
    return y;
}

} // namespace oveq
