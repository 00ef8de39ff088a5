#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace oveq
{

/** The KickPocket controls in plain units, field for field as the parameter snapshot holds them. */
struct KickPocketSettings
{
    bool enabled = false; // on, and keyed Internal or Key 3/4
    float freqHz = 70.0f;
    float q = 1.0f;
    float depthDb = -4.0f;
    float thresholdDb = -24.0f;
    float attackMs = 3.0f;
    float recoveryMs = 120.0f;
    float kneeDb = 6.0f;
    bool bypass = false;
    std::int32_t audition = 0; // 0 Off, 1 Listen, 2 Delta
    bool internalKey = false;  // the detector listens to the processed signal itself
};

/** Each float not finite becomes its default, else it is clamped to its range; an audition
    outside 0..2 becomes Off. */
KickPocketSettings sanitise (KickPocketSettings s) noexcept;

/** Copies a record with the same field names (such as the parameter snapshot's). */
template <typename Record>
KickPocketSettings toKickPocketSettings (const Record& r) noexcept
{
    KickPocketSettings s;
    s.enabled = r.enabled;
    s.freqHz = r.freqHz;
    s.q = r.q;
    s.depthDb = r.depthDb;
    s.thresholdDb = r.thresholdDb;
    s.attackMs = r.attackMs;
    s.recoveryMs = r.recoveryMs;
    s.kneeDb = r.kneeDb;
    s.bypass = r.bypass;
    s.audition = r.audition;
    s.internalKey = r.internalKey;
    return s;
}

/** `sanitise` for a record with the same field names; its other fields are kept. */
template <typename Record>
Record sanitiseKickPocketRecord (Record r) noexcept
{
    const KickPocketSettings s = sanitise (toKickPocketSettings (r));
    r.freqHz = s.freqHz;
    r.q = s.q;
    r.depthDb = s.depthDb;
    r.thresholdDb = s.thresholdDb;
    r.attackMs = s.attackMs;
    r.recoveryMs = s.recoveryMs;
    r.kneeDb = s.kneeDb;
    r.audition = s.audition;
    return r;
}

/** `sanitise` for the parameter snapshot's KickPocket record (any record with these fields), so
    callers need not convert. */
template <typename Record>
    requires (! std::is_same_v<Record, KickPocketSettings>)
             && requires (Record r) {
                    r.enabled; r.freqHz; r.q; r.depthDb; r.thresholdDb; r.attackMs;
                    r.recoveryMs; r.kneeDb; r.bypass; r.audition; r.internalKey;
                }
Record sanitise (const Record& r) noexcept
{
    return sanitiseKickPocketRecord (r);
}

//==============================================================================
/**
    Ducks a low band (30..180 Hz) of up to two channels while the key plays.

    A band-pass at the KickPocket frequency listens to the key; the peak of its output over one
    period drives a soft-knee law whose result (0..depth dB) is followed with attack and recovery
    times, and a bell cut at the same frequency applies it: y = x + (gain - 1) * k * bp.

    Audio thread: setSettings, process, render. Any thread: getDuckingDb, isKeyMissing.
*/
class KickPocket
{
public:
    static constexpr int maxChannels = 2;

    KickPocket();

    /** Message thread, before playback. Sizes the peak ring and the audition copies. */
    void prepare (double sampleRate, int maxBlock);

    /** Before prepare: false keeps the portable loops even where AVX2 and FMA are present. */
    void allowWideVectors (bool allowed) noexcept { wideAllowed = allowed; }

    /** Clears filters, ring, envelope, counters and the published ducking. */
    void reset() noexcept;

    /** Once per block: sanitises and stores the settings; clears the running state when the
        unit has just been switched on. */
    void setSettings (const KickPocketSettings& newSettings) noexcept;

    const KickPocketSettings& getSettings() const noexcept { return params; }

    /** Processes the signal channels in place, keyed by `key` (null or numKey 0: no key).
        When listen or delta buffers are given, they receive the key band signal and the removed
        part (y - x) and the signal gets the ducked output; with neither, the signal itself
        carries the audition chosen in the settings. The key may alias the signal. */
    void process (float* const* signal, int numSignal, const float* const* key, int numKey,
                  int numSamples, float* const* listen, float* const* delta) noexcept;

    /** The engine's block step: picks the key (the main channels when keyed Internal, else the
        sidechain), processes the main channels while enabled, and, while switched off with its
        audition still fading out, works on copies so only the listen and delta buffers change.
        The listen and delta buffers are used only when auditionRunning is set. */
    void render (float* const* main, int numMain, const float* const* sidechain, int numSidechain,
                 int numSamples, bool auditionRunning, float* const* listen,
                 float* const* delta) noexcept;

    /** Current ducking in dB (-12..0), 0 while bypassed. */
    float getDuckingDb() const noexcept { return publishedDuckDb.load (std::memory_order_relaxed); }

    /** No key was available in the last block. */
    bool isKeyMissing() const noexcept { return keyMissing.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getRingCapacity() const noexcept { return capacity; }
    int getWindowSamples() const noexcept { return window; }

private:
    void clearRunningState() noexcept;
    void forgetPeaks() noexcept;
    // Replaces each of len new peaks by the maximum over the window ending at it.
    void slidingMaximum (double* peak, int len, int w) noexcept;
    void controlTick() noexcept;
    static constexpr int controlInterval = 16, runLength = 128;
    bool smoothingStill() const noexcept;
    // Samples [start, start + len): up to the next tick (firstTick) while the smoothing moves,
    // else up to runLength samples, the ticks inside only flushing tiny filter states.
    void processRun (float* const* signal, int numSignal, const float* const* key, int numKeys,
                     int start, int len, int firstTick, bool still, float* const* listen,
                     float* const* delta, int direct) noexcept;

    double sampleRate = 48000.0;
    bool wideAllowed = true, wideGains = false;
    double smoothingCoeff = 0.0;
    KickPocketSettings params;

    // One coefficient set serves the signal and the key filters (they always agree).
    double g = 0.0, k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    // A band-pass channel: its states, and the first sample of a pair of samples that the end
    // of a run cut (the recursion steps two samples at a time from each control tick), with
    // its position and the states after it, which serve if the filter pauses before the pair's
    // second sample.
    struct BandState
    {
        double ic1 = 0.0, ic2 = 0.0;
        double heldX = 0.0, after1 = 0.0, after2 = 0.0;
        std::int64_t heldAt = 0;
        bool held = false;

        bool operator== (const BandState& o) const noexcept
        {
            return ic1 == o.ic1 && ic2 == o.ic2 && held == o.held &&
                   (!held || (heldX == o.heldX && heldAt == o.heldAt && after1 == o.after1 &&
                              after2 == o.after2));
        }
    };
    BandState signalFilter[maxChannels], keyFilter[maxChannels];
    std::int64_t position = 0; // samples processed since the running state was cleared

    // Sliding-window maximum over the samples [windowStart, sampleIndex] as two stacks in one
    // ring: below splitIndex each slot holds the maximum from it up to splitIndex - 1, from
    // splitIndex on the plain peaks, whose maximum is backMax. When the window start reaches
    // splitIndex the newer part is folded into suffix maxima (once per window length).
    static constexpr int minCapacity = 4;
    std::vector<double> levels;
    int capacity = minCapacity, ringPos = 0; // ringPos: slot of sampleIndex
    std::int64_t sampleIndex = 0, windowStart = 0, splitIndex = 0;
    double backMax = 0.0;
    int window = 1;

    double attackCoeff = 0.0, recoveryCoeff = 0.0;
    double duckDb = 0.0;
    double smoothFreq = 70.0, smoothQ = 1.0, smoothDepth = -4.0, smoothThreshold = -24.0,
           smoothKnee = 6.0;
    // What the coefficients were last computed from: a tick with the same values keeps them.
    double tickFreq = -1.0, tickQ = -1.0;
    float tickAttackMs = -1.0f, tickRecoveryMs = -1.0f;
    // 20 log10 of the last window peak: the peak changes far less often than every sample.
    double cachedPeak = -1.0, cachedPeakDb = 0.0;
    int controlCounter = 0; // kept modulo 16
    bool initialised = false;
    bool keyPresent = false;

    std::atomic<float> publishedDuckDb { 0.0f };
    std::atomic<bool> keyMissing { true };

    std::vector<float> copies[maxChannels];
    int maxBlockSize = 0;
};

} // namespace oveq
