#pragma once

#include "design/NaturalDesign.h"

namespace oveq::reference
{
// |1 + a1 z^-1 + a2 z^-2|^2 at z = e^(j theta), in the form the designs use.
double poleNorm (double a1, double a2, double theta) noexcept;

Biquad designMatchedSection (const AnalogSection& section, double sampleRate) noexcept;
BiquadCascade designNaturalQuick (const NaturalDesignSpec& design) noexcept;
} // namespace oveq::reference
