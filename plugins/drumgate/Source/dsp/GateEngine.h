#pragma once

// The gate: a stereo-linked peak detector (0.5 ms window maximum, instant attack, 1 ms release),
// a five-state machine with an open threshold and a lower close threshold, a hold counter, and a
// linear gain ramp between full gain and the floor set by the range. Plain C++, audio thread.

#include <array>
#include <cstdint>
#include <vector>

namespace ovdg
{

/** The seven gate settings in their parameter units (dB and ms). */
struct GateParams
{
    float threshold = -30.0f;
    float hysteresis = 6.0f;
    float attack = 0.5f;
    float hold = 10.0f;
    float release = 30.0f;
    float range = -60.0f;
    bool rangeInf = false;

    bool operator== (const GateParams&) const = default;
};

enum class GateState : int
{
    Closed = 0,
    Attack = 1,
    Open = 2,
    Hold = 3,
    Release = 4
};

/** Detector level in dB as the gate reads it: 20 log10 (max (envelope, 1e-8)) in float, so
    silence reads -160 dB. */
float levelDb (float envelope) noexcept;

/** The smallest envelope whose levelDb reaches `thresholdDb` (+inf when none does). Comparing the
    envelope with it decides exactly as comparing levelDb with the threshold, without a logarithm
    per sample. */
float envelopeReaching (float thresholdDb) noexcept;

class GateEngine
{
public:
    /** Samples the engine works through at a time; longer runs are split. */
    static constexpr int chunkSize = 256;

    /** Sizes and clears the detector window for the rate, computes the coefficients and starts
        closed at the floor. */
    void prepare (double newSampleRate);

    /** Recomputes hold length, floor and ramp steps (and the threshold envelopes when the
        thresholds moved) from sampleRate and params; nothing when neither changed. */
    void updateCoefficients() noexcept;

    /** Runs `n` samples: peaks[i] is max (abs L, abs R) of the sanitised input. Writes the gain
        to apply, (float) gain, and the detector envelope of every sample. Returns true when the
        state was other than Closed at the end of any of them. */
    bool process (const float* peaks, float* gains, float* envelopes, int n) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    GateParams params;
    int windowLength = 1;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    double gain = 0.0;
    double floorGain = 0.001;
    int holdCounter = 0;
    int holdSamples = 0;
    double attackStep = 0.0;
    double releaseStep = 0.0;
    GateState state = GateState::Closed;

private:
    bool processChunk (const float* peaks, float* gains, float* envelopes, int n) noexcept;

    // The last windowLength - 1 peaks followed by the current chunk's; zeros after prepare,
    // which cannot raise a maximum of magnitudes. Sized for the one-sample window of an engine
    // not yet prepared, so even that one can run.
    std::vector<float> history = std::vector<float> (chunkSize, 0.0f);
    std::vector<float> scratch = std::vector<float> (2 * chunkSize, 0.0f);
    std::array<float, chunkSize> windowMax{};

    float openEnvelope = 0.0f, closeEnvelope = 0.0f;
    float cachedThreshold = 0.0f, cachedHysteresis = 0.0f;
    bool thresholdsValid = false;
    GateParams coefficientParams;
    double coefficientRate = 0.0;
    bool coefficientsValid = false;
};

} // namespace ovdg
