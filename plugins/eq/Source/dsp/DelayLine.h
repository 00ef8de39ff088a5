#pragma once

#include <algorithm>
#include <vector>

namespace oveq
{

/** Two-channel integer delay; a delay of 0 does no work. Sized by resize (never on the audio
 * thread). */
class DelayLine
{
public:
    void resize (int capacity)
    {
        size = std::max (0, capacity) + 1;
        for (auto& b : buffers)
            b.assign ((size_t) size, 0.0f);
        write = 0;
        delay = std::min (delay, size - 1);
    }

    void clear() noexcept
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        write = 0;
    }

    int capacity() const noexcept { return size - 1; }
    int getDelay() const noexcept { return delay; }

    /** Limited to the capacity. */
    void setDelay (int samples) noexcept
    {
        delay = std::clamp (samples, 0, std::max (0, size - 1));
    }

    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (delay == 0 || size <= 1)
            return;
        numChannels = std::clamp (numChannels, 0, 2);
        int w = write;
        for (int i = 0; i < numSamples; ++i)
        {
            const int r = (w + size - delay) % size;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& b = buffers[ch];
                b[(size_t) w] = channels[ch][i];
                channels[ch][i] = b[(size_t) r];
            }
            if (++w == size)
                w = 0;
        }
        write = w;
    }

private:
    std::vector<float> buffers[2];
    int size = 1, write = 0, delay = 0;
};

} // namespace oveq
