#pragma once

// The matched stage of the Natural design, shared by the quick design and the refinement that
// starts from it. Internal to the design library.

#include "BandDesign.h"

namespace oveq
{

// Fixed ratios of the sample grids, the same for every design.
struct GridRatios
{
    double matchLog[48];  // 0.001^(1 - (i + 0.5) / 48)
    double refineLog[40]; // 0.001^(1 - (i + 0.5) / 40)
    double octave[25];    // 2^(i / 8), i = -12..12
};

const GridRatios& gridRatios() noexcept;

// One matched biquad per section of the prototype, at fs. wide: the fit's loop with AVX2 and
// fused multiply-adds where the CPU has them (the portable loop rounds differently).
BiquadCascade matchedCascade (const AnalogSections& prototype, double sampleRate,
                              bool wide) noexcept;

} // namespace oveq
