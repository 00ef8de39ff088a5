#include "LinearPhaseDesigner.h"
#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;

double toDb (double magnitude) noexcept
{
    return 20.0 * std::log10 (std::max (magnitude, 1e-9));
}
} // namespace

int LinearPhaseDesigner::halfLengthFor (double fs) noexcept
{
    return (int) ((std::llround (fs * 4096.0) + 47999) / 48000);
}

void LinearPhaseDesigner::prepare (double fs)
{
    sampleRate = fs;
    halfLength = halfLengthFor (fs);
    length = 2 * halfLength + 1;
    fftSize = 2;
    while (fftSize < 4 * halfLength + 2)
        fftSize *= 2;
    specRe.assign ((size_t) fftSize, 0.0);
    specIm.assign ((size_t) fftSize, 0.0);
    kernel.assign ((size_t) length, 0.0);
    numPrototypes = numNotches = 0;
}

double LinearPhaseDesigner::target (double f) const noexcept
{
    Complex h{1.0, 0.0};
    for (int i = 0; i < numPrototypes; ++i)
        h *= prototypes[i].evaluate (f);
    double t = std::abs (h);
    if (tiltSections.count > 0)
        t *= std::abs (tiltSections.evaluate (f) * tiltFactor);
    return t;
}

double LinearPhaseDesigner::errorAt (double f) const noexcept
{
    const double upper = std::min (0.45 * sampleRate, 20000.0);
    const double tg = target (f);
    if (f > upper || tg < 0.01 || kernel.empty())
        return 0.0;

    // the exact response of the centred kernel, K (f) = sum kernel[i] e^{-j 2 pi f (i - M) / fs}
    double re = 0.0, im = 0.0;
    const double w = 2.0 * pi * f / sampleRate;
    for (int i = 0; i < length; ++i)
    {
        const double phase = -w * (i - halfLength);
        re += kernel[(size_t) i] * std::cos (phase);
        im += kernel[(size_t) i] * std::sin (phase);
    }
    return std::abs (toDb (std::hypot (re, im)) - toDb (tg));
}

LinearDesignReport LinearPhaseDesigner::designFromPrototypes (const AnalogSections& tilt,
                                                              double tiltGain, KernelSpectra& out,
                                                              StopCheck stop) noexcept
{
    LinearDesignReport report;
    tiltSections = tilt;
    tiltFactor = tiltGain;

    const int N = fftSize, M = halfLength, L = length;
    if ((int) specRe.size() != N || (int) kernel.size() != L)
    {
        report.ok = false; // not prepared
        return report;
    }

    // Zero-phase target spectrum; each notch below f flips the sign, as a true notch does.
    std::fill (specRe.begin(), specRe.end(), 0.0);
    std::fill (specIm.begin(), specIm.end(), 0.0);
    // Stop checks inside the long loops too, so that a stop never waits for a whole pass
    // of a designer that a busy machine holds up.
    constexpr int checkEvery = 4096;
    for (int k = 0; k <= N / 2; ++k)
    {
        if (k % checkEvery == checkEvery - 1 && stop())
        {
            report.ok = false;
            report.stopped = true;
            return report;
        }
        const double f = k * sampleRate / N;
        double v = target (f);
        for (int i = 0; i < numNotches; ++i)
            if (notchFreqs[i] < f)
                v = -v;
        specRe[(size_t) k] = v;
        if (k > 0 && k < N / 2)
            specRe[(size_t) (N - k)] = v;
    }
    if (stop())
    {
        report.ok = false;
        report.stopped = true;
        return report;
    }
    fft (specRe, specIm, true);

    // Centre, taper both ends over W taps, then make it exactly symmetric.
    const int W = M / 4 < 2 ? 1 : M / 4;
    for (int k = 0; k < L; ++k)
    {
        const int n = M - std::abs (k - M);
        const double window = n < W ? 0.5 - 0.5 * std::cos ((n + 0.5) * pi / W) : 1.0;
        kernel[(size_t) k] = window * specRe[(size_t) ((k - M + N) % N)];
    }
    for (int k = 0; k < M; ++k)
    {
        const double mean = 0.5 * (kernel[(size_t) k] + kernel[(size_t) (L - 1 - k)]);
        kernel[(size_t) k] = kernel[(size_t) (L - 1 - k)] = mean;
    }

    if (stop())
    {
        report.ok = false;
        report.stopped = true;
        return report;
    }

    // Measure the kernel against the target on the FFT grid.
    std::fill (specRe.begin(), specRe.end(), 0.0);
    std::fill (specIm.begin(), specIm.end(), 0.0);
    std::copy (kernel.begin(), kernel.end(), specRe.begin());
    fft (specRe, specIm, false);

    // A non-finite target or kernel counts as an error rather than being skipped, so it can
    // never be reported as a good design.
    bool finite = true;
    const double upper = std::min (0.45 * sampleRate, 20000.0);
    for (int k = 1; k <= N / 2; ++k)
    {
        if (k % checkEvery == 0 && stop())
        {
            report.ok = false;
            report.stopped = true;
            return report;
        }
        const double f = k * sampleRate / N;
        if (f < 20.0)
            continue;
        if (f > upper)
            break;
        const double tg = target (f);
        if (tg < 0.01)
            continue;
        const double error =
            std::abs (toDb (std::hypot (specRe[(size_t) k], specIm[(size_t) k])) - toDb (tg));
        if (std::isfinite (error))
            report.maxErrorDb = std::max (report.maxErrorDb, error);
        else
            finite = false;
    }

    if (stop())
    {
        report.ok = false;
        report.stopped = true;
        return report;
    }

    report.error10kDb = errorAt (10000.0);
    report.error16kDb = errorAt (16000.0);
    for (int k = 0; k < M; ++k)
        report.asymmetry = std::max (report.asymmetry,
                                     std::abs (kernel[(size_t) k] - kernel[(size_t) (L - 1 - k)]));

    if (!finite)
        report.maxErrorDb = std::numeric_limits<double>::infinity();

    report.ok = report.maxErrorDb <= 0.25 && report.error10kDb <= 0.1 && report.error16kDb <= 0.1 &&
                report.asymmetry == 0.0;
    if (report.ok)
        partitionKernel (kernel.data(), L, out);
    return report;
}

} // namespace oveq
