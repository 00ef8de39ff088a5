#pragma once

// Uniformly partitioned overlap-save convolution of channels 0 and 1 with one symmetric FIR
// kernel: blocks of 128, FFTs of 256, both channels packed into one complex FFT (exact, the
// kernels are real), and a linear crossfade when a new kernel replaces the old one.

#include <cstddef>
#include <vector>

namespace oveq
{

struct KernelSpectra
{
    static constexpr int blockSize = 128;
    static constexpr int fftSize = 256;

    int sequence = 0;   // the design request it was made for
    int partitions = 0; // ceil (kernel length / 128)
    // partition k at k * 256 .. k * 256 + 255: the spectrum of taps k * 128 .. k * 128 + 127
    std::vector<double> re;
    std::vector<double> im;

    // Sizes both spectra for up to maxPartitions (allocates: prepare time only).
    void allocate (int maxPartitions);
    int capacity() const noexcept { return (int) (re.size() / (std::size_t) fftSize); }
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

    // Allocates: prepare time only.
    void prepare (int partitions, double sampleRate);
    void reset() noexcept;

    // In place on channels 0 and 1; further channels are untouched. The output is the input
    // convolved with kernel (crossfading from outgoing while a crossfade runs), 128 samples late.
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
    void blockStep (const KernelSpectra& kernel, const KernelSpectra& outgoing) noexcept;
    void accumulate (const KernelSpectra& k, double* accRe, double* accIm) noexcept;

    int partitions = 1;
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
};

} // namespace oveq
