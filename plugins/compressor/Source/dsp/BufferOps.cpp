/*
 * Scales, copies, blends and measures plain float channels without allocating. The multichannel
 * helpers silently leave channels beyond the limit untouched, and gain and mix have early exits
 * for settings that would change nothing.
 */
#include "BufferOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovc
{
namespace
{
constexpr int kMaxChannels = 8;

int limitChannels (int numChannels) noexcept
{
    // A negative count becomes 0, so the channel loops do not run.
    return std::clamp (numChannels, 0, kMaxChannels);
}
} // namespace

void applyGain (float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
    if (std::fabs (gain - 1.0f) < 1e-6f)
        return;
    for (int c = 0; c < limitChannels (numChannels); ++c)
    {
        float* x = channels[c];
        for (int i = 0; i < numSamples; ++i)
            x[i] *= gain;
    }
}

void copyChannels (float* const* destination, const float* const* source, int numChannels,
                   int numSamples) noexcept
{
    // A negative count would turn into a huge size in the cast below.
    if (numSamples <= 0)
        return;
    // Channels processed in place share one pointer, and memcpy must not be given overlapping
    // memory.
    for (int c = 0; c < limitChannels (numChannels); ++c)
        if (destination[c] != source[c])
            std::memcpy (destination[c], source[c], sizeof (float) * (size_t) numSamples);
}

void mixDryWet (float* const* wet, const float* const* dry, int numChannels, int numSamples,
                float mix, float dryGain) noexcept
{
    if (mix >= 1.0f)
        return;
    // The dry gain applies to the dry share only: mix 0.25 with dryGain 2 gives 1.5 dry + 0.25
    // wet.
    const float dryScale = dryGain * (1.0f - mix);
    for (int c = 0; c < limitChannels (numChannels); ++c)
    {
        float* w = wet[c];
        const float* d = dry[c];
        for (int i = 0; i < numSamples; ++i)
            w[i] = dryScale * d[i] + mix * w[i];
    }
}
// Four samples at a time where SSE2 is there: a call into JUCE's vector operations costs more
// than a short block's scan.
float largestMagnitude (const float* x, int numSamples) noexcept
{
    float p = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // The mask clears the sign bit of each float, which is its absolute value.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m = _mm_setzero_ps();
    // Unaligned loads, because x may start anywhere; each lane keeps its own maximum until the
    // lanes are joined below.
    for (; i + 4 <= numSamples; i += 4)
        m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m);
    p = std::max ({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    // Takes the samples left over, such as the last 2 of 10, or the whole block without SSE2.
    for (; i < numSamples; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace ovc
