/*
 * Derives the normalised value from the selected step, not the stored raw number.
 */
#include "SnappedParameters.h"

namespace ov::params
{
float SnappedBool::getValue() const
{
    return get() ? 1.0f : 0.0f;
}

float SnappedChoice::getValue() const
{
    const int last = choices.size() - 1;
    // Index 2 of four choices gives 2/3; fewer than two choices give 0, avoiding division by zero.
    return last > 0 ? (float) juce::jlimit (0, last, getIndex()) / (float) last : 0.0f;
}
} // namespace ov::params
