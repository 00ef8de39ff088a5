#pragma once

// Buffer helpers of the processor's audio frame around the engine. Each works on at most the
// engine's eight channels.

namespace ovc
{
/** Multiplies in place; leaves the samples alone when the gain is within 1e-6 of unity. */
void applyGain (float* const* channels, int numChannels, int numSamples, float gain) noexcept;

void copyChannels (float* const* destination, const float* const* source, int numChannels,
                   int numSamples) noexcept;

/** wet = dryGain dry (1 - mix) + mix wet; nothing when mix >= 1. */
void mixDryWet (float* const* wet, const float* const* dry, int numChannels, int numSamples,
                float mix, float dryGain) noexcept;

/** The largest |x| of one channel (a meter's peak). */
float largestMagnitude (const float* x, int numSamples) noexcept;
} // namespace ovc
