#pragma once

// Partitioned overlap-save convolution of channels 0 and 1 with one symmetric FIR kernel, both
// channels packed into one complex FFT (exact, the kernels are real), and a linear crossfade
// when a new kernel replaces the old one.
//
// The output is one block of 128 late. The kernel's first taps run in blocks of 128 (FFTs of
// 256), which is all the latency needs; the rest runs in blocks of 512 (FFTs of 1024), whose
// result is needed only a block of 512 later, so that work is spread over the four short
// blocks in between. The output is the same as with blocks of 128 throughout, at a fraction of
// the cost.

#include "Fft.h"

#include <cstddef>
#include <vector>

namespace oveq
{

struct KernelSpectra
{
    static constexpr int blockSize = 128;
    static constexpr int fftSize = 256;
    // The long partitions: tailRatio short blocks each, starting after headPartitions short
    // ones (2 * 512 - 128 taps: a long block's result is due one long block after its input).
    static constexpr int tailRatio = 4;
    static constexpr int tailBlock = blockSize * tailRatio;
    static constexpr int tailFftSize = 2 * tailBlock;
    static constexpr int headPartitions = 2 * tailRatio - 1;

    int sequence = 0;   // the design request it was made for
    int partitions = 0; // ceil (kernel length / 128)
    // Short partition k (k < headPartitions) at k * 256: the 256-point spectrum of taps
    // k * 128 .. k * 128 + 127. Long partition t after them, at headPartitions * 256 + t * 1024:
    // the 1024-point spectrum of the 512 taps from (headPartitions + 4 t) * 128.
    std::vector<double> re;
    std::vector<double> im;

    static int headCount (int parts) noexcept { return parts < headPartitions ? parts : headPartitions; }
    static int tailCount (int parts) noexcept
    {
        return parts > headPartitions ? (parts - headPartitions + tailRatio - 1) / tailRatio : 0;
    }
    static std::size_t entriesFor (int parts) noexcept
    {
        return (std::size_t) headCount (parts) * fftSize + (std::size_t) tailCount (parts) * tailFftSize;
    }
    static std::size_t tailOffset (int t) noexcept
    {
        return (std::size_t) headPartitions * fftSize + (std::size_t) t * tailFftSize;
    }

    // Sizes both spectra for up to maxPartitions short blocks of taps (allocates: prepare time
    // only).
    void allocate (int maxPartitions);
    int capacity() const noexcept { return capacityParts; }

private:
    int capacityParts = 0;
};

// Fills out's partition spectra and count. No allocation: out must be allocated; a kernel
// longer than its capacity is cut to it.
void partitionKernel (const double* taps, int length, KernelSpectra& out) noexcept;

// Copies a kernel's contents into another of the same capacity without allocating.
void copyKernelSpectra (const KernelSpectra& from, KernelSpectra& to) noexcept;

class PartitionedConvolver
{
public:
    static constexpr int blockSize = KernelSpectra::blockSize;
    static constexpr int fftSize = KernelSpectra::fftSize;

    // Allocates: prepare time only. The length is partitions short blocks; past the first
    // headPartitions it is rounded up to whole long partitions. wideAllowed false keeps to
    // the portable loops (tests run both).
    void prepare (int partitions, double sampleRate, bool wideAllowed = true);
    void reset() noexcept;

    // In place on channels 0 and 1; further channels are untouched. The output is the input
    // convolved with kernel (crossfading from outgoing while a crossfade runs), 128 samples late.
    // A kernel takes effect at the next block of 128; another kernel object, or one with another
    // sequence, counts as a new kernel. When a crossfade starts, outgoing holds the kernel that
    // played until then.
    void process (float* const* channels, int numChannels, int numSamples,
                  const KernelSpectra& kernel, const KernelSpectra& outgoing) noexcept;

    // Starts a crossfade over crossfadeBlocks blocks; the caller has just copied the kernel
    // in use into outgoing and taken the fresh one.
    void startCrossfade() noexcept { fadeRemaining = fadeTotal = crossfadeBlocks; }
    bool crossfadeRunning() const noexcept { return fadeRemaining >= 1; }

    int getPartitions() const noexcept { return partitions; }
    int getCrossfadeBlocks() const noexcept { return crossfadeBlocks; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }

private:
    static constexpr int tailBlock = KernelSpectra::tailBlock;
    static constexpr int tailFftSize = KernelSpectra::tailFftSize;
    static constexpr int tailRatio = KernelSpectra::tailRatio;

    void blockStep (const KernelSpectra& kernel, const KernelSpectra& outgoing) noexcept;
    void accumulateHead (const KernelSpectra& k, double* accRe, double* accIm) noexcept;
    // Adds long partitions first .. last - 1 of k against the long delay line, the newest input
    // age slots back, into acc.
    void accumulateTail (const KernelSpectra& k, int first, int last, int age, double* accRe,
                         double* accIm) noexcept;
    int usedTail (const KernelSpectra& k) const noexcept;
    void mac (const double* const* xr, const double* const* xi, const double* const* hr,
              const double* const* hi, int count, int n, double* outRe,
              double* outIm) const noexcept;
    // The long result's second half, scaled, into out.
    void finishTail (double* accRe, double* accIm, double (*out)[tailBlock]) noexcept;
    // Where this phase's share of the long partitions ends.
    int tailPartsDoneAfter (int phase) const noexcept;

    int partitions = 1;
    int headParts = 1, tailParts = 0;
    int pos = 0;
    int fdlIndex = 0;
    int crossfadeBlocks = 1;
    int fadeRemaining = 0;
    int fadeTotal = 0;
    bool fading = false;
    double fadeStart = 0.0;
    double fadeStep = 0.0;
    std::vector<double> fdlRe, fdlIm;
    std::vector<double> fftRe, fftIm;
    std::vector<double> accRe, accIm;
    std::vector<double> oldAccRe, oldAccIm;
    double previousInput[2][blockSize] = {};
    double input[2][blockSize] = {};
    double output[2][blockSize] = {};
    double oldOutput[2][blockSize] = {};
    FftPlan shortFft, longFft;

    // Long partitions. Phase counts the short blocks: at phase 0 a long input block is complete,
    // its spectrum enters the long delay line (one slot longer than the partitions, so the block
    // that plays can be made again) and the result for the next long block starts; the result
    // that was made over the last four short blocks starts to play.
    int phase = 0;
    int tailIndex = 0;
    int tailDone = 0; // long partitions accumulated into the next result
    bool nextHasOld = false, currentHasOld = false;
    const KernelSpectra* lastKernel = nullptr;
    int lastSequence = 0, lastKernelParts = 0;
    bool kernelChanged = true;
    std::vector<double> tailFdlRe, tailFdlIm;
    std::vector<double> tailAccRe, tailAccIm, tailOldAccRe, tailOldAccIm;
    std::vector<double> tailWorkRe, tailWorkIm, tailOutRe, tailOutIm;
    bool wide = false;
    double tailInput[2][tailFftSize] = {};
    double tailCurrent[2][tailBlock] = {}, tailNext[2][tailBlock] = {};
    double tailCurrentOld[2][tailBlock] = {}, tailNextOld[2][tailBlock] = {};
};

} // namespace oveq
