#include "Oversampler.h"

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

inline double finiteOrZero (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// Four interleaved partial sums keep the adds independent.
inline double dot (const double* a, const double* b, int n) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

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
        upRing.clear();
        downRing.clear();
        delayLine.assign ((size_t) spec.baseDelay + 1, 0.0);
    }
    else
    {
        taps = spec.baseDelay * factor + 1;
        prototype = designKaiserLowpass (taps, spec.cutoffScale * 0.5 / factor, spec.beta);
        tapsPerPhase = (taps + factor - 1) / factor;
        polyphase.assign ((size_t) (factor * tapsPerPhase), 0.0);
        for (int i = 0; i < factor; ++i)
            for (int j = 0; j < tapsPerPhase; ++j)
                if (i + j * factor < taps)
                    polyphase[(size_t) (i * tapsPerPhase + j)] =
                        factor * prototype[(size_t) (i + j * factor)];
        upRing.assign ((size_t) (2 * tapsPerPhase), 0.0);
        downRing.assign ((size_t) (2 * taps), 0.0);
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
        out[i] = dot (history, polyphase.data() + i * P, P);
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

    const int L = taps;
    auto insert = [this, L] (double v)
    {
        downPos = (downPos == 0 ? L : downPos) - 1;
        downRing[(size_t) downPos] = downRing[(size_t) (downPos + L)] = finiteOrZero (v);
    };

    insert (in[0]);
    const double y = dot (prototype.data(), downRing.data() + downPos, L);
    for (int i = 1; i < factor; ++i)
        insert (in[i]);
    return y;
}

} // namespace oveq
