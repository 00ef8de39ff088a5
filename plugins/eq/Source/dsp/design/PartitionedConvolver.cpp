/*
 * Convolves two channels with a long kernel by overlap-save in two partition sizes: short blocks
 * for the kernel's start, done at each block step, and long blocks for the rest, whose work is
 * spread over a cycle of steps. process gathers input while it plays the block made before, so
 * output lags by one block, and a full block runs blockStep. Both channels travel as one complex
 * signal, which a real kernel keeps apart. A changed kernel makes the tail redo what was computed
 * ahead, and during a crossfade the outgoing kernel runs alongside. prepare must come before
 * process.
 */
#include "PartitionedConvolver.h"
#include "Stereo.h"

#include <algorithm>
#include <cmath>
#if OVEQ_WIDE
    #include <immintrin.h>
#endif

namespace oveq
{

namespace
{
// acc += sum over count (up to 8) partitions of x_p h_p, over the n bins of an n-point spectrum;
// the accumulators stay in registers across the partitions. The kernels are real, so
// h[n - k] = conj (h[k]): each block of bins k is done with its mirror n - k, and the kernel's
// upper half is never read (a quarter less memory to stream). Bins 1 .. n/2 go in blocks (n/2 a
// multiple of the block); bin n/2 is its own mirror, and both lanes that hold it store the same
// sum. Bin 0 is done alone.
void multiplyAdd (const double* const* xr, const double* const* xi, const double* const* hr,
                  const double* const* hi, int count, int n, double* accRe, double* accIm) noexcept
{
    // With n = 16 the first block is bins 1 to 4 with mirror 12 to 15 and the last is 5 to 8 with
    // mirror 8 to 11, so bin 8 is in both. The sums are added to what accRe and accIm hold, so a
    // caller starting a new sum must clear them.
    for (int k = 1; k <= n / 2; k += 4)
    {
        const int m = n - k - 3; // the mirror block: bins n-k-3 .. n-k
        Stereo r0 = load (accRe + k), r1 = load (accRe + k + 2);
        Stereo i0 = load (accIm + k), i1 = load (accIm + k + 2);
        Stereo s0 = load (accRe + m), s1 = load (accRe + m + 2);
        Stereo j0 = load (accIm + m), j1 = load (accIm + m + 2);
        for (int p = 0; p < count; ++p)
        {
            const Stereo ar0 = load (xr[p] + k), ar1 = load (xr[p] + k + 2);
            const Stereo ai0 = load (xi[p] + k), ai1 = load (xi[p] + k + 2);
            const Stereo br0 = load (hr[p] + k), br1 = load (hr[p] + k + 2);
            const Stereo bi0 = load (hi[p] + k), bi1 = load (hi[p] + k + 2);
            r0 = r0 + (ar0 * br0 - ai0 * bi0);
            i0 = i0 + (ar0 * bi0 + ai0 * br0);
            r1 = r1 + (ar1 * br1 - ai1 * bi1);
            i1 = i1 + (ar1 * bi1 + ai1 * br1);
            // mirror bins against conj (h), in reversed order
            const Stereo cr0 = swapLanes (br1), cr1 = swapLanes (br0);
            const Stereo ci0 = swapLanes (bi1), ci1 = swapLanes (bi0);
            const Stereo mr0 = load (xr[p] + m), mr1 = load (xr[p] + m + 2);
            const Stereo mi0 = load (xi[p] + m), mi1 = load (xi[p] + m + 2);
            s0 = s0 + (mr0 * cr0 + mi0 * ci0);
            j0 = j0 + (mi0 * cr0 - mr0 * ci0);
            s1 = s1 + (mr1 * cr1 + mi1 * ci1);
            j1 = j1 + (mi1 * cr1 - mr1 * ci1);
        }
        store (accRe + m, s0);
        store (accRe + m + 2, s1);
        store (accIm + m, j0);
        store (accIm + m + 2, j1);
        store (accRe + k, r0);
        store (accRe + k + 2, r1);
        store (accIm + k, i0);
        store (accIm + k + 2, i1);
    }
    double r = accRe[0], i = accIm[0];
    for (int p = 0; p < count; ++p)
    {
        r += xr[p][0] * hr[p][0] - xi[p][0] * hi[p][0];
        i += xr[p][0] * hi[p][0] + xi[p][0] * hr[p][0];
    }
    accRe[0] = r;
    accIm[0] = i;
}

#if OVEQ_WIDE
// The same eight bins and their mirrors at a time with AVX2 and FMA.
OVEQ_WIDE_TARGET
void multiplyAddWide (const double* const* xr, const double* const* xi, const double* const* hr,
                      const double* const* hi, int count, int n, double* accRe,
                      double* accIm) noexcept
{
    constexpr int reverse = 0x1B;
    // Blocks of eight need n / 2 to be a multiple of 8. At n = 16 the single block is bins 1 to 8
    // with mirror 8 to 15.
    for (int k = 1; k <= n / 2; k += 8)
    {
        const int m = n - k - 7; // the mirror block: bins n-k-7 .. n-k
        __m256d r0 = _mm256_loadu_pd (accRe + k), r1 = _mm256_loadu_pd (accRe + k + 4);
        __m256d i0 = _mm256_loadu_pd (accIm + k), i1 = _mm256_loadu_pd (accIm + k + 4);
        __m256d s0 = _mm256_loadu_pd (accRe + m), s1 = _mm256_loadu_pd (accRe + m + 4);
        __m256d j0 = _mm256_loadu_pd (accIm + m), j1 = _mm256_loadu_pd (accIm + m + 4);
        for (int p = 0; p < count; ++p)
        {
            const __m256d ar0 = _mm256_loadu_pd (xr[p] + k), ar1 = _mm256_loadu_pd (xr[p] + k + 4);
            const __m256d ai0 = _mm256_loadu_pd (xi[p] + k), ai1 = _mm256_loadu_pd (xi[p] + k + 4);
            const __m256d br0 = _mm256_loadu_pd (hr[p] + k), br1 = _mm256_loadu_pd (hr[p] + k + 4);
            const __m256d bi0 = _mm256_loadu_pd (hi[p] + k), bi1 = _mm256_loadu_pd (hi[p] + k + 4);
            r0 = _mm256_fnmadd_pd (ai0, bi0, _mm256_fmadd_pd (ar0, br0, r0));
            i0 = _mm256_fmadd_pd (ai0, br0, _mm256_fmadd_pd (ar0, bi0, i0));
            r1 = _mm256_fnmadd_pd (ai1, bi1, _mm256_fmadd_pd (ar1, br1, r1));
            i1 = _mm256_fmadd_pd (ai1, br1, _mm256_fmadd_pd (ar1, bi1, i1));
            const __m256d cr0 = _mm256_permute4x64_pd (br1, reverse);
            const __m256d cr1 = _mm256_permute4x64_pd (br0, reverse);
            const __m256d ci0 = _mm256_permute4x64_pd (bi1, reverse);
            const __m256d ci1 = _mm256_permute4x64_pd (bi0, reverse);
            const __m256d mr0 = _mm256_loadu_pd (xr[p] + m), mr1 = _mm256_loadu_pd (xr[p] + m + 4);
            const __m256d mi0 = _mm256_loadu_pd (xi[p] + m), mi1 = _mm256_loadu_pd (xi[p] + m + 4);
            s0 = _mm256_fmadd_pd (mi0, ci0, _mm256_fmadd_pd (mr0, cr0, s0));
            j0 = _mm256_fnmadd_pd (mr0, ci0, _mm256_fmadd_pd (mi0, cr0, j0));
            s1 = _mm256_fmadd_pd (mi1, ci1, _mm256_fmadd_pd (mr1, cr1, s1));
            j1 = _mm256_fnmadd_pd (mr1, ci1, _mm256_fmadd_pd (mi1, cr1, j1));
        }
        _mm256_storeu_pd (accRe + m, s0);
        _mm256_storeu_pd (accRe + m + 4, s1);
        _mm256_storeu_pd (accIm + m, j0);
        _mm256_storeu_pd (accIm + m + 4, j1);
        _mm256_storeu_pd (accRe + k, r0);
        _mm256_storeu_pd (accRe + k + 4, r1);
        _mm256_storeu_pd (accIm + k, i0);
        _mm256_storeu_pd (accIm + k + 4, i1);
    }
    double r = accRe[0], i = accIm[0];
    for (int p = 0; p < count; ++p)
    {
        r = std::fma (xr[p][0], hr[p][0], r) - xi[p][0] * hi[p][0];
        i = std::fma (xr[p][0], hi[p][0], i) + xi[p][0] * hr[p][0];
    }
    accRe[0] = r;
    accIm[0] = i;
}
#endif
} // namespace

// Makes room for maxPartitions blocks and marks none as used; a negative count is taken as 0.
// partitionKernel does not grow this room, so a longer kernel is cut to fit.
void KernelSpectra::allocate (int maxPartitions)
{
    capacityParts = std::max (maxPartitions, 0);
    re.assign (entriesFor (capacityParts), 0.0);
    im.assign (entriesFor (capacityParts), 0.0);
    partitions = 0;
}

// Splits the kernel into zero-padded blocks and stores their spectra, the first ones short and the
// rest long. out.sequence is left alone, and process relies on that number to notice a kernel
// rewritten in place at the same length, so the caller has to change it.
void partitionKernel (const double* taps, int length, KernelSpectra& out) noexcept
{
    constexpr int B = KernelSpectra::blockSize, N = KernelSpectra::fftSize;
    constexpr int LB = KernelSpectra::tailBlock, LN = KernelSpectra::tailFftSize;
    const int parts = std::min ((std::max (length, 0) + B - 1) / B, out.capacity());
    const int used = std::min (std::max (length, 0), parts * B); // cut to the capacity
    out.partitions = parts;
    double workRe[LN], workIm[LN];
    for (int k = 0; k < KernelSpectra::headCount (parts); ++k)
    {
        // The second half stays zero: the circular product then wraps only into the first half of
        // the result, which the convolver throws away.
        std::fill (workRe, workRe + N, 0.0);
        std::fill (workIm, workIm + N, 0.0);
        const int first = k * B, last = std::min (used, first + B);
        std::copy (taps + first, taps + last, workRe);
        fft (workRe, workIm, N, false);
        std::copy (workRe, workRe + N, out.re.begin() + (std::ptrdiff_t) k * N);
        std::copy (workIm, workIm + N, out.im.begin() + (std::ptrdiff_t) k * N);
    }
    // Long blocks begin where the short ones end. Entries past the used count keep older spectra,
    // which out.partitions hides from the convolver.
    for (int t = 0; t < KernelSpectra::tailCount (parts); ++t)
    {
        std::fill (workRe, workRe + LN, 0.0);
        std::fill (workIm, workIm + LN, 0.0);
        const int first = KernelSpectra::headPartitions * B + t * LB;
        const int last = std::min (used, first + LB);
        std::copy (taps + first, taps + last, workRe);
        fft (workRe, workIm, LN, false);
        const auto at = (std::ptrdiff_t) KernelSpectra::tailOffset (t);
        std::copy (workRe, workRe + LN, out.re.begin() + at);
        std::copy (workIm, workIm + LN, out.im.begin() + at);
    }
}

// Copies the entries both have room for, without allocating; a smaller target keeps fewer
// partitions. The sequence goes along, so process can tell that a kernel it already uses has been
// overwritten.
void copyKernelSpectra (const KernelSpectra& from, KernelSpectra& to) noexcept
{
    const size_t n = std::min (from.re.size(), to.re.size());
    std::copy (from.re.begin(), from.re.begin() + (std::ptrdiff_t) n, to.re.begin());
    std::copy (from.im.begin(), from.im.begin() + (std::ptrdiff_t) n, to.im.begin());
    to.sequence = from.sequence;
    to.partitions = std::min (from.partitions, to.capacity());
}

//==============================================================================
void PartitionedConvolver::prepare (int numPartitions, double sampleRate, bool wideAllowed)
{
    partitions = std::max (1, numPartitions);
    headParts = KernelSpectra::headCount (partitions);
    tailParts = KernelSpectra::tailCount (partitions);
    // 20 ms in whole blocks, rounded up and at least one.
    crossfadeBlocks = std::max (1, (int) std::ceil (sampleRate * 0.02 / blockSize));
    fdlRe.assign ((size_t) headParts * fftSize, 0.0);
    fdlIm.assign ((size_t) headParts * fftSize, 0.0);
    for (auto* v : {&fftRe, &fftIm, &accRe, &accIm, &oldAccRe, &oldAccIm})
        v->assign (fftSize, 0.0);
    // One slot more than the tail has partitions: redoing the block now playing reads spectra one
    // long block older, so its last partition looks tailParts slots back from the newest.
    const size_t tailSlots = tailParts > 0 ? (size_t) tailParts + 1 : 0;
    tailFdlRe.assign (tailSlots * tailFftSize, 0.0);
    tailFdlIm.assign (tailSlots * tailFftSize, 0.0);
    for (auto* v : {&tailAccRe, &tailAccIm, &tailOldAccRe, &tailOldAccIm, &tailWorkRe, &tailWorkIm,
                    &tailOutRe, &tailOutIm})
        v->assign (tailFftSize, 0.0);
    wide = wideAllowed && wideVectors();
    shortFft.prepare (fftSize, wideAllowed);
    longFft.prepare (tailFftSize, wideAllowed);
    reset();
}

// Clears the signal history and any crossfade but not the kernels, which the caller passes to
// process. Forgetting lastKernel makes the next process call treat its kernel as new.
void PartitionedConvolver::reset() noexcept
{
    std::fill (fdlRe.begin(), fdlRe.end(), 0.0);
    std::fill (fdlIm.begin(), fdlIm.end(), 0.0);
    std::fill (tailFdlRe.begin(), tailFdlRe.end(), 0.0);
    std::fill (tailFdlIm.begin(), tailFdlIm.end(), 0.0);
    for (auto* v : {&tailAccRe, &tailAccIm, &tailOldAccRe, &tailOldAccIm})
        std::fill (v->begin(), v->end(), 0.0);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (std::begin (previousInput[c]), std::end (previousInput[c]), 0.0);
        std::fill (std::begin (input[c]), std::end (input[c]), 0.0);
        std::fill (std::begin (output[c]), std::end (output[c]), 0.0);
        std::fill (std::begin (oldOutput[c]), std::end (oldOutput[c]), 0.0);
        std::fill (std::begin (tailInput[c]), std::end (tailInput[c]), 0.0);
        for (auto* t : {tailCurrent, tailNext, tailCurrentOld, tailNextOld})
            std::fill (std::begin (t[c]), std::end (t[c]), 0.0);
    }
    pos = fdlIndex = fadeRemaining = 0;
    fadeTotal = 0;
    fading = false;
    fadeStart = fadeStep = 0.0;
    phase = tailIndex = tailDone = 0;
    nextHasOld = currentHasOld = false;
    lastKernel = nullptr;
    lastSequence = lastKernelParts = 0;
    kernelChanged = true;
}

void PartitionedConvolver::process (float* const* channels, int numChannels, int numSamples,
                                    const KernelSpectra& kernel,
                                    const KernelSpectra& outgoing) noexcept
{
    // The tail is computed ahead, so a switch of kernel has to be noticed here. Address, sequence
    // and length are compared, not the spectra. The flag stays up until the next blockStep has
    // acted on it.
    if (&kernel != lastKernel || kernel.sequence != lastSequence ||
        kernel.partitions != lastKernelParts)
    {
        kernelChanged = true;
        lastKernel = &kernel;
        lastSequence = kernel.sequence;
        lastKernelParts = kernel.partitions;
    }

    const int nc = std::clamp (numChannels, 0, 2);
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, blockSize - pos);
        // Input is stored before output overwrites the same buffer. A missing channel is fed
        // zeros, so its history stays in step.
        for (int c = 0; c < 2; ++c)
        {
            double* in = input[c] + pos;
            if (c < nc)
                for (int j = 0; j < run; ++j)
                    in[j] = channels[c][i + j];
            else
                std::fill (in, in + run, 0.0);
        }

        for (int c = 0; c < nc; ++c)
        {
            float* out = channels[c] + i;
            const double* y = output[c] + pos;
            if (fading && fadeTotal > 0)
            {
                const double* old = oldOutput[c] + pos;
                for (int j = 0; j < run; ++j)
                {
                    const double b = fadeStart + (pos + j) * fadeStep;
                    out[j] = (float) ((1.0 - b) * old[j] + b * y[j]);
                }
            }
            else
            {
                for (int j = 0; j < run; ++j)
                    out[j] = (float) y[j];
            }
        }

        i += run;
        pos += run;
        if (pos == blockSize)
        {
            pos = 0;
            blockStep (kernel, outgoing);
        }
    }
}

void PartitionedConvolver::mac (const double* const* xr, const double* const* xi,
                                const double* const* hr, const double* const* hi, int count,
                                int n, double* outRe, double* outIm) const noexcept
{
#if OVEQ_WIDE
    if (wide)
    {
        multiplyAddWide (xr, xi, hr, hi, count, n, outRe, outIm);
        return;
    }
#endif
    multiplyAdd (xr, xi, hr, hi, count, n, outRe, outIm);
}

// Adds up the short partitions in the frequency domain and transforms back once. Slot fdlIndex is
// the newest block, and partition p goes with the block p steps older. The result is unscaled and
// only its second half is usable, so the caller scales and picks.
void PartitionedConvolver::accumulateHead (const KernelSpectra& k, double* outRe,
                                           double* outIm) noexcept
{
    std::fill (accRe.begin(), accRe.end(), 0.0);
    std::fill (accIm.begin(), accIm.end(), 0.0);
    // Limited by the history kept, the partitions in use and the room allocated, so a short
    // kernel's unused entries are not read.
    const int count = std::min ({headParts, KernelSpectra::headCount (k.partitions),
                                 KernelSpectra::headCount (k.capacity())});
    const double *xr[KernelSpectra::headPartitions], *xi[KernelSpectra::headPartitions],
        *hr[KernelSpectra::headPartitions], *hi[KernelSpectra::headPartitions];
    for (int p = 0; p < count; ++p)
    {
        const auto slot = (size_t) ((fdlIndex + p) % headParts) * fftSize;
        xr[p] = fdlRe.data() + slot;
        xi[p] = fdlIm.data() + slot;
        hr[p] = k.re.data() + (size_t) p * fftSize;
        hi[p] = k.im.data() + (size_t) p * fftSize;
    }
    mac (xr, xi, hr, hi, count, fftSize, accRe.data(), accIm.data());
    shortFft.inverseUnscaled (accRe.data(), accIm.data(), outRe, outIm);
}

int PartitionedConvolver::usedTail (const KernelSpectra& k) const noexcept
{
    return std::min ({tailParts, KernelSpectra::tailCount (k.partitions),
                      KernelSpectra::tailCount (k.capacity())});
}

// Adds the tail partitions first to last - 1 to the given sums. age 0 pairs partition 0 with the
// newest long spectrum, age 1 with the one before it, from which the block now playing is made.
// Calls with adjoining ranges add up to one full pass, which lets blockStep split the work.
void PartitionedConvolver::accumulateTail (const KernelSpectra& k, int first, int last, int age,
                                           double* outRe, double* outIm) noexcept
{
    last = std::min (last, usedTail (k));
    const int slots = tailParts + 1;
    constexpr int group = 8;
    const double *xr[group], *xi[group], *hr[group], *hi[group];
    for (int p0 = first; p0 < last; p0 += group)
    {
        const int count = std::min (group, last - p0);
        for (int j = 0; j < count; ++j)
        {
            const int p = p0 + j;
            const auto slot = (size_t) ((tailIndex + age + p) % slots) * tailFftSize;
            xr[j] = tailFdlRe.data() + slot;
            xi[j] = tailFdlIm.data() + slot;
            hr[j] = k.re.data() + KernelSpectra::tailOffset (p);
            hi[j] = k.im.data() + KernelSpectra::tailOffset (p);
        }
        mac (xr, xi, hr, hi, count, tailFftSize, outRe, outIm);
    }
}

// Turns a finished spectrum into one long block per channel. The first half holds wrapped samples
// and is dropped; 1 / tailFftSize undoes the gain of a forward and inverse pair.
void PartitionedConvolver::finishTail (double* re, double* im, double (*out)[tailBlock]) noexcept
{
    longFft.inverseUnscaled (re, im, tailOutRe.data(), tailOutIm.data());
    constexpr double scale = 1.0 / tailFftSize;
    for (int i = 0; i < tailBlock; ++i)
    {
        out[0][i] = tailOutRe[(size_t) (tailBlock + i)] * scale;
        out[1][i] = tailOutIm[(size_t) (tailBlock + i)] * scale;
    }
}

// Returns a running total, not a share: with 20 partitions it is 3, 11, 20 and 20, so the four
// phases do 3, 8, 9 and 0. With one partition phases 0 and 1 do nothing and phase 2 does it.
int PartitionedConvolver::tailPartsDoneAfter (int ph) const noexcept
{
    // Phase 0 also runs the forward transform and phase 3 the inverse: the multiplications
    // lean on the two phases between.
    switch (ph)
    {
        case 0:
            return tailParts * 3 / 20;
        case 1:
            return tailParts * 11 / 20;
        default:
            return tailParts;
    }
}

// Makes the next block of output from the block just filled. The order matters: the new spectrum
// joins the history first, then the tail moves on, keeps the outgoing state if a fade starts and
// only then redoes its work for a new kernel; last, head and tail are summed.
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
    fdlIndex = (fdlIndex == 0 ? headParts : fdlIndex) - 1;
    shortFft.forward (fftRe.data(), fftIm.data(), fdlRe.data() + (size_t) fdlIndex * fftSize,
                      fdlIm.data() + (size_t) fdlIndex * fftSize);

    // The first step after a reset is phase 1, so phase 0 comes when the fourth block has
    // completed a long one. The results of a cycle play during the next, a wait that the head's
    // partitions cover.
    phase = (phase + 1) % tailRatio;
    const bool fadingNow = fadeRemaining >= 1;
    if (tailParts > 0)
    {
        // Phases 1, 2, 3 and 0 fill quarters 0, 1, 2 and 3 of the new half.
        const int quarter = (phase + tailRatio - 1) % tailRatio;
        for (int c = 0; c < 2; ++c)
            std::copy (std::begin (input[c]), std::end (input[c]),
                       tailInput[c] + tailBlock + quarter * blockSize);

        if (phase == 0)
        {
            // The block finished at the last phase of the previous cycle starts to play. It is
            // moved out here because this cycle will write tailNext again.
            for (int c = 0; c < 2; ++c)
            {
                std::copy (std::begin (tailNext[c]), std::end (tailNext[c]), tailCurrent[c]);
                std::copy (std::begin (tailNextOld[c]), std::end (tailNextOld[c]),
                           tailCurrentOld[c]);
            }
            currentHasOld = nextHasOld;

            tailIndex = (tailIndex == 0 ? tailParts + 1 : tailIndex) - 1;
            const auto at = (size_t) tailIndex * tailFftSize;
            longFft.forward (tailInput[0], tailInput[1], tailFdlRe.data() + at,
                             tailFdlIm.data() + at);
            for (int c = 0; c < 2; ++c)
                std::copy (tailInput[c] + tailBlock, tailInput[c] + tailFftSize, tailInput[c]);

            for (auto* v : {&tailAccRe, &tailAccIm, &tailOldAccRe, &tailOldAccIm})
                std::fill (v->begin(), v->end(), 0.0);
            tailDone = 0;
            // Holds until a portion is made without the outgoing kernel; nothing has been summed
            // yet, so both sums are still equal.
            nextHasOld = true;
        }

        // A crossfade starting: what was made so far is the outgoing kernel's.
        if (fadingNow && fadeRemaining == fadeTotal)
        {
            // Has to run before the kernelChanged step, which overwrites these buffers with the
            // new kernel's results. Without the copy the outgoing side of the fade would lose its
            // own tail.
            for (int c = 0; c < 2; ++c)
                std::copy (std::begin (tailCurrent[c]), std::end (tailCurrent[c]),
                           tailCurrentOld[c]);
            std::copy (tailAccRe.begin(), tailAccRe.end(), tailOldAccRe.begin());
            std::copy (tailAccIm.begin(), tailAccIm.end(), tailOldAccIm.begin());
            currentHasOld = nextHasOld = true;
        }

        // A new kernel: make again with it what the old one made ahead of time.
        if (kernelChanged)
        {
            // Without this the old kernel's tail would play on under the new kernel's head.
            // tailNext needs no redo: it is filled at the last phase and becomes tailCurrent at
            // the very next step, before this point is reached.
            std::fill (tailWorkRe.begin(), tailWorkRe.end(), 0.0);
            std::fill (tailWorkIm.begin(), tailWorkIm.end(), 0.0);
            accumulateTail (kernel, 0, tailParts, 1, tailWorkRe.data(), tailWorkIm.data());
            finishTail (tailWorkRe.data(), tailWorkIm.data(), tailCurrent);
            std::fill (tailAccRe.begin(), tailAccRe.end(), 0.0);
            std::fill (tailAccIm.begin(), tailAccIm.end(), 0.0);
            // Covers only the partitions already summed, on the newest spectra; the rest follow
            // below with the new kernel.
            accumulateTail (kernel, 0, tailDone, 0, tailAccRe.data(), tailAccIm.data());
        }

        const int end = tailPartsDoneAfter (phase);
        if (end > tailDone)
        {
            accumulateTail (kernel, tailDone, end, 0, tailAccRe.data(), tailAccIm.data());
            // Outside a fade the outgoing sum falls behind and is no longer complete, so it is
            // marked as not to be used.
            if (fadingNow)
                accumulateTail (outgoing, tailDone, end, 0, tailOldAccRe.data(),
                                tailOldAccIm.data());
            else
                nextHasOld = false;
            tailDone = end;
        }
        if (phase == tailRatio - 1)
        {
            finishTail (tailAccRe.data(), tailAccIm.data(), tailNext);
            if (nextHasOld)
                finishTail (tailOldAccRe.data(), tailOldAccIm.data(), tailNextOld);
        }
    }
    kernelChanged = false;

    constexpr double scale = 1.0 / fftSize;
    const int slice = phase * blockSize;
    accumulateHead (kernel, fftRe.data(), fftIm.data());
    // keep the second half (overlap-save discards the first)
    for (int i = 0; i < blockSize; ++i)
    {
        output[0][i] = fftRe[(size_t) (blockSize + i)] * scale;
        output[1][i] = fftIm[(size_t) (blockSize + i)] * scale;
    }
    if (tailParts > 0)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                output[c][i] += tailCurrent[c][slice + i];

    fading = false;
    // No fade in this block, so process plays output alone and the outgoing kernel is not touched.
    if (fadeRemaining < 1)
    {
        fadeTotal = 0;
        return;
    }

    accumulateHead (outgoing, oldAccRe.data(), oldAccIm.data());
    for (int i = 0; i < blockSize; ++i)
    {
        oldOutput[0][i] = oldAccRe[(size_t) (blockSize + i)] * scale;
        oldOutput[1][i] = oldAccIm[(size_t) (blockSize + i)] * scale;
    }
    if (tailParts > 0)
    {
        // If no outgoing block was kept, the current one serves both sides and the tail does not
        // fade.
        const auto& old = currentHasOld ? tailCurrentOld : tailCurrent;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                oldOutput[c][i] += old[c][slice + i];
    }

    fading = true;
    const int c = fadeRemaining, d = fadeTotal;
    // With d = 4 the blocks start at 0, 0.25, 0.5 and 0.75, and each rises by 0.25 over its
    // samples, so they join without a jump. The share ends one step short of 1, and the block
    // after that is the new kernel alone.
    fadeStart = (double) (d - c) / d;
    fadeStep = 1.0 / (d * (double) blockSize);
    fadeRemaining = c - 1;
}

} // namespace oveq
