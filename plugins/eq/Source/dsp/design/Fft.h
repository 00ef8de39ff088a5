#pragma once

#include <cstdint>
#include <vector>

// The hot loops of the transform and the convolver have a second version for CPUs with AVX2
// and FMA, chosen at run time (GCC or Clang on x86-64).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    #define OVEQ_WIDE 1
    #define OVEQ_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
    // A few of the Natural path's loops have a third version for AVX-512.
    #define OVEQ_WIDER_TARGET __attribute__ ((target ("avx512f,avx2,fma")))
#else
    #define OVEQ_WIDE 0
    #define OVEQ_WIDE_TARGET
    #define OVEQ_WIDER_TARGET
#endif

namespace oveq
{

// In-place iterative radix-2 transform; size = re.size(), a power of two, im the same size.
// The forward transform is unscaled (e^-j), the inverse (e^+j) divides by the size.
void fft (std::vector<double>& re, std::vector<double>& im, bool inverse) noexcept;

// The same on raw arrays of n points.
void fft (double* re, double* im, int n, bool inverse) noexcept;

// Whether this CPU runs the wide versions.
bool wideVectors() noexcept;

// Whether the loops that have an AVX-512 version run it: the CPU has it (and wideVectors())
// and it is allowed, as it is unless a test turns it off to run the AVX2 versions.
bool widerVectors() noexcept;
void allowWiderVectors (bool allowed) noexcept;

// The same transform for one size with its tables made once, for the convolver's FFTs on the
// audio thread. Out of place (the input is read in bit-reversed order by the first pass), and
// the inverse leaves the division by the size to the caller, who usually keeps only half of
// the result.
class FftPlan
{
public:
    // n a power of two, 4 or more (allocates: prepare time only). The wide version runs when
    // the CPU has it, unless wideAllowed is false (tests run both).
    void prepare (int n, bool wideAllowed = true);
    int size() const noexcept { return n; }

    // in and out must not overlap.
    void forward (const double* inRe, const double* inIm, double* outRe,
                  double* outIm) const noexcept;
    void inverseUnscaled (const double* inRe, const double* inIm, double* outRe,
                          double* outIm) const noexcept;

private:
    template <bool inverse>
    void run (const double* inRe, const double* inIm, double* re, double* im) const noexcept;

    int n = 0;
    bool wide = false;
    std::vector<std::uint32_t> groupBase; // where the first pass reads group m
    std::vector<std::uint32_t> groupAt;   // and which group reads from there
    // Stage with butterflies h apart: entries h - 1 .. 2h - 2 hold e^(-j pi k / h), k < h.
    std::vector<double> twRe, twIm, twImConj;
};

} // namespace oveq
