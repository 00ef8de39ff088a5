#include "BufferOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovc
{
namespace
{
constexpr int kMaxChannels = 8;

int limitChannels (int numChannels) noexcept
{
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
    if (numSamples <= 0)
        return;
    for (int c = 0; c < limitChannels (numChannels); ++c)
        if (destination[c] != source[c])
            std::memcpy (destination[c], source[c], sizeof (float) * (size_t) numSamples);
}

void mixDryWet (float* const* wet, const float* const* dry, int numChannels, int numSamples,
                float mix, float dryGain) noexcept
{
    if (mix >= 1.0f)
        return;
    const float dryScale = dryGain * (1.0f - mix);
    for (int c = 0; c < limitChannels (numChannels); ++c)
    {
        float* w = wet[c];
        const float* d = dry[c];
        for (int i = 0; i < numSamples; ++i)
            w[i] = dryScale * d[i] + mix * w[i];
    }
}
} // namespace ovc
