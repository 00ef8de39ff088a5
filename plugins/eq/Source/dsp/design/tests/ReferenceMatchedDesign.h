#pragma once

#include "design/NaturalDesign.h"

namespace oveq::reference
{
Biquad designMatchedSection (const AnalogSection& section, double sampleRate) noexcept;
BiquadCascade designNaturalQuick (const NaturalDesignSpec& design) noexcept;
} // namespace oveq::reference
