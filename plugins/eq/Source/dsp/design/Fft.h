#pragma once

#include <cstdint>
#include <vector>

namespace oveq
{

// In-place iterative radix-2 transform; size = re.size(), a power of two, im the same size.
// The forward transform is unscaled (e^-j), the inverse (e^+j) divides by the size.
void fft (std::vector<double>& re, std::vector<double>& im, bool inverse) noexcept;

// The same on raw arrays of n points.
void fft (double* re, double* im, int n, bool inverse) noexcept;

// The same transform for one size with its tables made once, for the convolver's FFTs on the
// audio thread. The inverse leaves the division by the size to the caller, who usually keeps
// only half of the result.
class FftPlan
{
public:
    // n a power of two, 4 or more (allocates: prepare time only).
    void prepare (int n);
    int size() const noexcept { return n; }

    void forward (double* re, double* im) const noexcept;
    void inverseUnscaled (double* re, double* im) const noexcept;

private:
    template <bool inverse>
    void run (double* re, double* im) const noexcept;

    int n = 0;
    std::vector<std::uint32_t> swaps; // index pairs of the bit-reversal permutation
    // Stage with butterflies h apart: entries h - 1 .. 2h - 2 hold e^(-j pi k / h), k < h.
    std::vector<double> twRe, twIm;
};

} // namespace oveq
