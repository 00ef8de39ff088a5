/*
 * Turns the settings into the sample counts, ramp steps and envelope limits that the per-sample
 * Runner works with, and runs it over blocks of peaks. After a change to params the caller has to
 * run updateCoefficients(), since process() uses the stored coefficients as they are. Between
 * blocks the detector and gate state live in the engine; during one they live in the Runner.
 */
#include "GateEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ovdg
{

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
    // lo fails and hi holds throughout, so hi ends as the smallest match; a threshold of -30 dB
    // gives about 0.0316.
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
    segment.assign ((size_t) windowLength, 0.0f);
    // The extra last entry stays 0: step() reads one past the current position, and at the
    // segment's end no tail is left.
    tailMax.assign ((size_t) windowLength + 1, 0.0f);
    releaseCoef = (float) std::exp (-1.0 / (sampleRate * 0.001));

    thresholdsValid = coefficientsValid = false;
    // Has to come before reset(), which starts the gain at floorGain.
    updateCoefficients();
    reset();
}

void GateEngine::reset() noexcept
{
    std::fill (segment.begin(), segment.end(), 0.0f);
    std::fill (tailMax.begin(), tailMax.end(), 0.0f);
    segmentPos = 0;
    segmentMax = 0.0f;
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

    // At least one sample, so 0 ms becomes a one-step jump instead of a division by zero.
    const double attackSamples = std::max (1L, std::lround (params.attack * 0.001 * sampleRate));
    const double releaseSamples = std::max (1L, std::lround (params.release * 0.001 * sampleRate));
    holdSamples = (int) std::max (0L, std::lround (params.hold * 0.001 * sampleRate));

    floorGain = params.rangeInf ? 0.0 : std::pow (10.0, params.range / 20.0);
    double span = 1.0 - floorGain;
    // A 0 dB range leaves no span, and zero steps would strand a gain still below the new floor.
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
    Runner run (*this);
    bool active = false;
    for (int i = 0; i < n; ++i)
    {
        gains[i] = (float) run.step (peaks[i]);
        envelopes[i] = run.envelope();
        active |= run.active();
    }
    // Without this the next block would start again from the state before this one.
    run.finish();
    return active;
}

} // namespace ovdg
