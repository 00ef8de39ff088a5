#include "PartitionedConvolver.h"
#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

void KernelSpectra::allocate (int maxPartitions)
{
    re.assign ((size_t) std::max (maxPartitions, 0) * fftSize, 0.0);
    im.assign ((size_t) std::max (maxPartitions, 0) * fftSize, 0.0);
    partitions = 0;
}

void partitionKernel (const double* taps, int length, KernelSpectra& out) noexcept
{
    constexpr int B = KernelSpectra::blockSize, N = KernelSpectra::fftSize;
    const int parts = std::min ((std::max (length, 0) + B - 1) / B, out.capacity());
    out.partitions = parts;
    double workRe[N], workIm[N];
    for (int k = 0; k < parts; ++k)
    {
        std::fill (workRe, workRe + N, 0.0);
        std::fill (workIm, workIm + N, 0.0);
        const int first = k * B, last = std::min (length, first + B);
        std::copy (taps + first, taps + last, workRe);
        fft (workRe, workIm, N, false);
        std::copy (workRe, workRe + N, out.re.begin() + (std::ptrdiff_t) k * N);
        std::copy (workIm, workIm + N, out.im.begin() + (std::ptrdiff_t) k * N);
    }
}

void copyKernelSpectra (const KernelSpectra& from, KernelSpectra& to) noexcept
{
    const size_t n = std::min (from.re.size(), to.re.size());
    std::copy (from.re.begin(), from.re.begin() + (std::ptrdiff_t) n, to.re.begin());
    std::copy (from.im.begin(), from.im.begin() + (std::ptrdiff_t) n, to.im.begin());
    to.sequence = from.sequence;
    to.partitions = std::min (from.partitions, to.capacity());
}

//==============================================================================
void PartitionedConvolver::prepare (int numPartitions, double sampleRate)
{
    partitions = std::max (1, numPartitions);
    crossfadeBlocks = std::max (1, (int) std::ceil (sampleRate * 0.02 / blockSize));
    fdlRe.assign ((size_t) partitions * fftSize, 0.0);
    fdlIm.assign ((size_t) partitions * fftSize, 0.0);
    for (auto* v : {&fftRe, &fftIm, &accRe, &accIm, &oldAccRe, &oldAccIm})
        v->assign (fftSize, 0.0);
    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (fdlRe.begin(), fdlRe.end(), 0.0);
    std::fill (fdlIm.begin(), fdlIm.end(), 0.0);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (std::begin (previousInput[c]), std::end (previousInput[c]), 0.0);
        std::fill (std::begin (input[c]), std::end (input[c]), 0.0);
        std::fill (std::begin (output[c]), std::end (output[c]), 0.0);
        std::fill (std::begin (oldOutput[c]), std::end (oldOutput[c]), 0.0);
    }
    pos = fdlIndex = fadeRemaining = 0;
    fadeTotal = 0;
    fading = false;
    fadeStart = fadeStep = 0.0;
}

void PartitionedConvolver::process (float* const* channels, int numChannels, int numSamples,
                                    const KernelSpectra& kernel,
                                    const KernelSpectra& outgoing) noexcept
{
    const int nc = std::clamp (numChannels, 0, 2);
    for (int i = 0; i < numSamples; ++i)
    {
        input[0][pos] = nc > 0 ? channels[0][i] : 0.0;
        input[1][pos] = nc > 1 ? channels[1][i] : 0.0;

        for (int c = 0; c < nc; ++c)
        {
            double y = output[c][pos];
            if (fading && fadeTotal > 0)
            {
                const double b = fadeStart + pos * fadeStep;
                y = (1.0 - b) * oldOutput[c][pos] + b * y;
            }
            channels[c][i] = (float) y;
        }

        if (++pos == blockSize)
        {
            pos = 0;
            blockStep (kernel, outgoing);
        }
    }
}

void PartitionedConvolver::accumulate (const KernelSpectra& k, double* outRe,
                                       double* outIm) noexcept
{
    std::fill (outRe, outRe + fftSize, 0.0);
    std::fill (outIm, outIm + fftSize, 0.0);
    const int count = std::min ({partitions, k.partitions, k.capacity()});
    for (int p = 0; p < count; ++p)
    {
        const int slot = (fdlIndex + p) % partitions;
        const double* xr = fdlRe.data() + (size_t) slot * fftSize;
        const double* xi = fdlIm.data() + (size_t) slot * fftSize;
        const double* hr = k.re.data() + (size_t) p * fftSize;
        const double* hi = k.im.data() + (size_t) p * fftSize;
        for (int b = 0; b < fftSize; ++b)
        {
            outRe[b] += xr[b] * hr[b] - xi[b] * hi[b];
            outIm[b] += xr[b] * hi[b] + xi[b] * hr[b];
        }
    }
    fft (outRe, outIm, fftSize, true);
}

void PartitionedConvolver::blockStep (const KernelSpectra& kernel,
                                      const KernelSpectra& outgoing) noexcept
{
    // overlap-save input: the previous block then the new one, channel 1 in the imaginary part
    for (int c = 0; c < 2; ++c)
    {
        double* dst = c == 0 ? fftRe.data() : fftIm.data();
        std::copy (std::begin (previousInput[c]), std::end (previousInput[c]), dst);
        std::copy (std::begin (input[c]), std::end (input[c]), dst + blockSize);
        std::copy (std::begin (input[c]), std::end (input[c]), std::begin (previousInput[c]));
    }
    fft (fftRe, fftIm, false);

    fdlIndex = (fdlIndex == 0 ? partitions : fdlIndex) - 1;
    std::copy (fftRe.begin(), fftRe.end(), fdlRe.begin() + (std::ptrdiff_t) fdlIndex * fftSize);
    std::copy (fftIm.begin(), fftIm.end(), fdlIm.begin() + (std::ptrdiff_t) fdlIndex * fftSize);

    accumulate (kernel, accRe.data(), accIm.data());
    // keep the second half (overlap-save discards the first)
    std::copy (accRe.begin() + blockSize, accRe.end(), std::begin (output[0]));
    std::copy (accIm.begin() + blockSize, accIm.end(), std::begin (output[1]));

    fading = false;
    if (fadeRemaining < 1)
    {
        fadeTotal = 0;
        return;
    }

    accumulate (outgoing, oldAccRe.data(), oldAccIm.data());
    std::copy (oldAccRe.begin() + blockSize, oldAccRe.end(), std::begin (oldOutput[0]));
    std::copy (oldAccIm.begin() + blockSize, oldAccIm.end(), std::begin (oldOutput[1]));

    fading = true;
    const int c = fadeRemaining, d = fadeTotal;
    fadeStart = (double) (d - c) / d;
    fadeStep = 1.0 / (d * (double) blockSize);
    fadeRemaining = c - 1;
}

} // namespace oveq
