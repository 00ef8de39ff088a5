#pragma once

// Biquads in series over a stretch of interleaved stereo samples, in place: the Natural path's
// static bands at the oversampled rate.

#include "Stereo.h"

namespace oveq
{

/** One section of a chain in transposed direct form II: the coefficients in both lanes, the two
    channels' states (y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y). */
struct ChainSection
{
    Stereo b0, b1, b2, a1, a2, s1, s2;
};

/** count sections (any number) over len stereo pairs x2[2 j], x2[2 j + 1], in place. wide: the
    AVX2/FMA loop where the CPU has it; either way a sample's result does not depend on len. */
void runSectionChain (ChainSection* sections, int count, double* x2, int len, bool wide) noexcept;

} // namespace oveq
