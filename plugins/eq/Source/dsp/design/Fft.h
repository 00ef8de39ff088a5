#pragma once

#include <vector>

namespace oveq
{

// In-place iterative radix-2 transform; size = re.size(), a power of two, im the same size.
// The forward transform is unscaled (e^-j), the inverse (e^+j) divides by the size.
void fft (std::vector<double>& re, std::vector<double>& im, bool inverse) noexcept;

// The same on raw arrays of n points.
void fft (double* re, double* im, int n, bool inverse) noexcept;

} // namespace oveq
