#include "GateEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovdg
{

namespace
{
// out[i] = max (a[i], b[i]) for i < n, and up to the next multiple of four where SSE2 is there:
// the buffers have room for it, and the surplus is never read as a result.
void maxOfPairs (const float* a, const float* b, float* out, int n) noexcept
{
#if defined(__SSE2__)
    for (int i = 0; i < n; i += 4)
        _mm_storeu_ps (out + i, _mm_max_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
#else
    for (int i = 0; i < n; ++i)
        out[i] = std::max (a[i], b[i]);
#endif
}
} // namespace

float levelDb (float envelope) noexcept
{
    return 20.0f * std::log10 (std::max (envelope, 1.0e-8f));
}

float envelopeReaching (float thresholdDb) noexcept
{
    const auto reaches = [thresholdDb] (std::uint32_t bits)
    { return levelDb (std::bit_cast<float> (bits)) >= thresholdDb; };

    // levelDb never falls as the envelope rises, and non-negative floats order as their bits.
    if (reaches (0u))
        return 0.0f;
    std::uint32_t lo = 0u, hi = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
    if (!reaches (hi))
        return std::numeric_limits<float>::infinity();
    while (hi - lo > 1u)
    {
        const auto mid = lo + (hi - lo) / 2u;
        (reaches (mid) ? hi : lo) = mid;
    }
    return std::bit_cast<float> (hi);
}

//==============================================================================
void GateEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    windowLength = std::max (1, (int) std::lround (sampleRate * 0.0005));
    // Spans 1, 2, 4 .. the largest power of two in the window; the last step reaches back by
    // what the window holds beyond that span.
    numStages = 0;
    while ((2 << numStages) <= windowLength && numStages < maxStages)
        ++numStages;
    size_t size = 0;
    for (int k = 0; k <= numStages; ++k)
    {
        stageReach[(size_t) k] = k < numStages ? 1 << k : windowLength - (1 << numStages);
        stageStart[(size_t) k] = (int) size;
        size += (size_t) (stageReach[(size_t) k] + chunkSize);
    }
    stages.assign (size, 0.0f);
    releaseCoef = (float) std::exp (-1.0 / (sampleRate * 0.001));

    thresholdsValid = coefficientsValid = false;
    updateCoefficients();

    gain = floorGain;
    envelope = 0.0f;
    holdCounter = 0;
    state = GateState::Closed;
}

void GateEngine::updateCoefficients() noexcept
{
    // Settings and rate as they were last time give the same coefficients again.
    if (coefficientsValid && params == coefficientParams && sampleRate == coefficientRate)
        return;
    coefficientsValid = true;
    coefficientParams = params;
    coefficientRate = sampleRate;

    const double attackSamples = std::max (1L, std::lround (params.attack * 0.001 * sampleRate));
    const double releaseSamples = std::max (1L, std::lround (params.release * 0.001 * sampleRate));
    holdSamples = (int) std::max (0L, std::lround (params.hold * 0.001 * sampleRate));

    floorGain = params.rangeInf ? 0.0 : std::pow (10.0, params.range / 20.0);
    double span = 1.0 - floorGain;
    if (!(span > 0.0))
        span = 1.0;
    attackStep = span / attackSamples;
    releaseStep = span / releaseSamples;

    // The threshold envelopes cost a search each, so only when the thresholds moved.
    if (!thresholdsValid || params.threshold != cachedThreshold ||
        params.hysteresis != cachedHysteresis)
    {
        cachedThreshold = params.threshold;
        cachedHysteresis = params.hysteresis;
        openEnvelope = envelopeReaching (params.threshold);
        closeEnvelope = envelopeReaching (params.threshold - params.hysteresis);
        thresholdsValid = true;
    }
}

bool GateEngine::process (const float* peaks, float* gains, float* envelopes, int n) noexcept
{
    bool active = false;
    for (int done = 0; done < n; done += chunkSize)
    {
        const int m = std::min (chunkSize, n - done);
        active |= processChunk (peaks + done, gains + done, envelopes + done, m);
    }
    return active;
}

bool GateEngine::processChunk (const float* peaks, float* gains, float* envelopes, int n) noexcept
{
    // Window maxima first: they depend on the input alone, and the passes vectorise across
    // samples. windowMax[i] covers the newest windowLength peaks up to peaks[i].
    float* stage = stages.data();
    int reach = stageReach[0];
    std::copy_n (peaks, n, stage + reach);
    for (int k = 0; k <= numStages; ++k)
    {
        // value i of this stage's chunk is stage[reach + i]; the one `reach` earlier, stage[i]
        float* next = k < numStages
                          ? stages.data() + stageStart[(size_t) k + 1] + stageReach[(size_t) k + 1]
                          : windowMax.data();
        maxOfPairs (stage + reach, stage, next, n);
        // The newest `reach` values lead the next chunk.
        for (int m = 0; m < reach; ++m)
            stage[m] = stage[n + m];
        if (k < numStages)
        {
            stage = stages.data() + stageStart[(size_t) k + 1];
            reach = stageReach[(size_t) k + 1];
        }
    }

    const float coef = releaseCoef;
    const float openAt = openEnvelope, closeAt = closeEnvelope;
    const double floor = floorGain, up = attackStep, down = releaseStep;
    const int holdLength = holdSamples;

    float env = envelope;
    double g = gain;
    int counter = holdCounter;
    GateState s = state;
    bool active = false;

    for (int i = 0; i < n; ++i)
    {
        const float wm = windowMax[(size_t) i];
        env = wm >= env ? wm : wm + (env - wm) * coef;

        // Envelope comparisons stand for level >= threshold (see envelopeReaching).
        double target = 1.0;
        switch (s)
        {
            case GateState::Closed:
                if (env >= openAt)
                    s = GateState::Attack;
                else
                    target = floor;
                break;
            case GateState::Attack:
                if (g >= 1.0)
                    s = GateState::Open;
                break;
            case GateState::Open:
                if (!(env >= closeAt))
                {
                    s = GateState::Hold;
                    counter = 0;
                }
                break;
            case GateState::Hold:
                if (env >= closeAt)
                    s = GateState::Open;
                else if (++counter >= holdLength)
                {
                    s = GateState::Release;
                    target = floor;
                }
                break;
            case GateState::Release:
                if (env >= openAt)
                    s = GateState::Attack;
                else
                {
                    if (g <= floor)
                        s = GateState::Closed;
                    target = floor;
                }
                break;
        }

        if (target > g)
            g = std::min (g + up, target);
        else if (target < g)
            g = std::max (g - down, target);

        gains[i] = (float) g;
        envelopes[i] = env;
        active |= s != GateState::Closed;
    }

    envelope = env;
    gain = g;
    holdCounter = counter;
    state = s;
    return active;
}

} // namespace ovdg
