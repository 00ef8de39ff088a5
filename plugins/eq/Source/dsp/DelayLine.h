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
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* ring = buffers[ch].data();
            float* x = channels[ch];
            w = write;
            int r = w - delay < 0 ? w - delay + size : w - delay;
            // In runs that neither index wraps inside; read before write is the same as the
            // write-then-read of one sample, since the two never meet (0 < delay < size).
            for (int i = 0; i < numSamples;)
            {
                const int run = std::min ({numSamples - i, size - w, size - r});
                for (int k = 0; k < run; ++k)
                {
                    const float in = x[i + k];
                    x[i + k] = ring[r + k];
                    ring[w + k] = in;
                }
                i += run;
                w += run;
                r += run;
                if (w == size)
                    w = 0;
                if (r == size)
                    r = 0;
            }
        }
        write = numChannels > 0 ? w : (int) ((write + (long long) numSamples) % size);
    }

private:
    std::vector<float> buffers[2];
    int size = 1, write = 0, delay = 0;
};

} // namespace oveq
