#include "GateEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace ovdg
{

namespace
{
void maxOfPairs (const float* __restrict a, const float* __restrict b, float* __restrict out,
                 int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::max (a[i], b[i]);
}

// out[i] = the largest of in[i .. i + length) for i < n; `in` holds n + length - 1 values.
// Maxima over doubling spans (1, 2, 4 .. the largest power of two in length), then two
// overlapping spans cover the window: a few vectorised passes instead of one per window slot.
void slidingMaximum (const float* in, float* out, int n, int length, float* scratchA,
                     float* scratchB) noexcept
{
    const float* current = in; // current[i] = max (in[i .. i + span))
    int count = n + length - 1, span = 1;
    float* spare[2] = {scratchA, scratchB};
    for (int pass = 0; span * 2 <= length; ++pass)
    {
        float* next = spare[pass % 2];
        maxOfPairs (current, current + span, next, count - span);
        count -= span;
        current = next;
        span *= 2;
    }
    maxOfPairs (current, current + (length - span), out, n);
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
    history.assign ((size_t) (windowLength - 1 + chunkSize), 0.0f);
    scratch.assign (2 * history.size(), 0.0f);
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
    // Window maxima first: they depend on the input alone, and the scan vectorises across
    // samples. windowMax[i] covers the newest windowLength peaks up to peaks[i].
    const int keep = windowLength - 1;
    float* h = history.data();
    std::copy_n (peaks, n, h + keep);
    slidingMaximum (h, windowMax.data(), n, windowLength, scratch.data(),
                    scratch.data() + history.size());
    std::memmove (h, h + n, sizeof (float) * (size_t) keep);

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
