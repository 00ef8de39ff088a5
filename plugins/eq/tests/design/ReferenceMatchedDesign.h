#pragma once

#include "design/NaturalDesign.h"

namespace oveq::reference
{
// |1 + a1 z^-1 + a2 z^-2|^2 at z = e^(j theta), in the form the designs use.
double poleNorm (double a1, double a2, double theta) noexcept;

// poles: a1 and a2 of second-order sections taken from there (the zeros depend on the poles'
// last bits where their sums with 1 nearly cancel, and the designs compute the poles their own
// way).
Biquad designMatchedSection (const AnalogSection& section, double sampleRate,
                             const Biquad* poles = nullptr) noexcept;
BiquadCascade designNaturalQuick (const NaturalDesignSpec& design,
                                  const BiquadCascade* poles = nullptr) noexcept;
} // namespace oveq::reference
