#pragma once

// The gate: a stereo-linked peak detector (0.5 ms window maximum, instant attack, 1 ms release),
// a five-state machine with an open threshold and a lower close threshold, a hold counter, and a
// linear gain ramp between full gain and the floor set by the range. Plain C++, audio thread.

#include <algorithm>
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
    /** Samples a caller's scratch arrays hold at a time; longer runs are split. */
    static constexpr int chunkSize = 256;

    /** Sizes and clears the detector window for the rate, computes the coefficients and starts
        closed at the floor. */
    void prepare (double newSampleRate);

    /** Clears the detector window and the envelope and starts closed at the floor, as prepare
        leaves it. Allocates nothing. */
    void reset() noexcept;

    /** Recomputes hold length, floor and ramp steps (and the threshold envelopes when the
        thresholds moved) from sampleRate and params; nothing when neither changed. */
    void updateCoefficients() noexcept;

    /** Runs `n` samples: peaks[i] is max (abs L, abs R) of the sanitised input. Writes the gain
        to apply, (float) gain, and the detector envelope of every sample. Returns true when the
        state was other than Closed at the end of any of them. */
    bool process (const float* peaks, float* gains, float* envelopes, int n) noexcept;

    class Runner;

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
    // The window maximum in segments of windowLength samples: the newest peaks of the current
    // segment keep a running maximum, and the rest of the window is a tail of the segment before,
    // whose maxima from each position to its end are taken once as it completes. A few
    // operations per sample whatever the window, and exact (a maximum of magnitudes). Zeros
    // after prepare, which cannot raise a maximum; sized for the one-sample window of an engine
    // not yet prepared, so even that one can run.
    std::vector<float> segment = std::vector<float> (1, 0.0f);
    std::vector<float> tailMax = std::vector<float> (2, 0.0f); // one more: an empty tail, 0
    int segmentPos = 0;
    float segmentMax = 0.0f;

    float openEnvelope = 0.0f, closeEnvelope = 0.0f;
    float cachedThreshold = 0.0f, cachedHysteresis = 0.0f;
    bool thresholdsValid = false;
    GateParams coefficientParams;
    double coefficientRate = 0.0;
    bool coefficientsValid = false;
};

/** The engine's state in locals for the caller's own per-sample loop: one step per sample, then
    finish() hands the state back. Steps inline, so a loop that also reads and writes the audio
    pays no call per sample. */
class GateEngine::Runner
{
public:
    explicit Runner (GateEngine& e) noexcept
        : engine (e)
        , segment (e.segment.data())
        , tailMax (e.tailMax.data())
        , length (e.windowLength)
        , pos (e.segmentPos)
        , runningMax (e.segmentMax)
        , coef (e.releaseCoef)
        , openAt (e.openEnvelope)
        , closeAt (e.closeEnvelope)
        , floor (e.floorGain)
        , up (e.attackStep)
        , down (e.releaseStep)
        , holdLength (e.holdSamples)
        , env (e.envelope)
        , g (e.gain)
        , counter (e.holdCounter)
        , s (e.state)
    {
    }

    /** One sample with its input peak: the gain afterwards. */
    [[gnu::always_inline]] inline double step (float peak) noexcept
    {
        // windowMax covers the newest windowLength peaks up to this one.
        segment[pos] = peak;
        runningMax = peak > runningMax ? peak : runningMax;
        const float tail = tailMax[pos + 1];
        const float wm = tail > runningMax ? tail : runningMax;
        if (++pos == length)
        {
            closeSegment (segment, tailMax, length);
            pos = 0;
            runningMax = 0.0f;
        }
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
        return g;
    }

    /** The detector envelope after the last step. */
    float envelope() const noexcept { return env; }
    /** Whether the state after the last step is other than Closed. */
    bool active() const noexcept { return s != GateState::Closed; }

    void finish() noexcept
    {
        engine.segmentPos = pos;
        engine.segmentMax = runningMax;
        engine.envelope = env;
        engine.gain = g;
        engine.holdCounter = counter;
        engine.state = s;
    }

private:
    // Out of line and free of the runner, so its locals can stay in registers.
    [[gnu::noinline]] static void closeSegment (const float* segment, float* tailMax,
                                                int length) noexcept
    {
        float m = 0.0f;
        for (int k = length - 1; k >= 0; --k)
        {
            m = segment[k] > m ? segment[k] : m;
            tailMax[k] = m;
        }
    }

    GateEngine& engine;
    float* const segment;
    float* const tailMax;
    const int length;
    int pos;
    float runningMax;
    const float coef, openAt, closeAt;
    const double floor, up, down;
    const int holdLength;
    float env;
    double g;
    int counter;
    GateState s;
};

} // namespace ovdg
