#include "KickPocket.h"

#include "design/GainMath.h"

#include <algorithm>
#include <cmath>

namespace oveq
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double maxDuckDb = -12.0;
    constexpr double snapDb = -1.0e-4;
    constexpr double denormalFloor = 1.0e-30;

    float finiteOr (float value, float fallback, float lo, float hi) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
    }

    double clampRate (double fs) noexcept
    {
        return std::isfinite (fs) ? std::clamp (fs, 8000.0, 384000.0) : 48000.0;
    }

    double timeCoeff (double fs, double ms) noexcept
    {
        const double samples = fs * ms * 0.001;
        return samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
    }

    static_assert (std::atomic<float>::is_always_lock_free, "the editor reads the ducking without a lock");

    void flushDenormal (double& v) noexcept
    {
        if (std::abs (v) < denormalFloor)
            v = 0.0;
    }
} // namespace

KickPocketSettings sanitise (KickPocketSettings s) noexcept
{
    const KickPocketSettings d;
    s.freqHz = finiteOr (s.freqHz, d.freqHz, 30.0f, 180.0f);
    s.q = finiteOr (s.q, d.q, 0.4f, 4.0f);
    s.depthDb = finiteOr (s.depthDb, d.depthDb, -12.0f, 0.0f);
    s.thresholdDb = finiteOr (s.thresholdDb, d.thresholdDb, -60.0f, 0.0f);
    s.attackMs = finiteOr (s.attackMs, d.attackMs, 0.1f, 30.0f);
    s.recoveryMs = finiteOr (s.recoveryMs, d.recoveryMs, 20.0f, 500.0f);
    s.kneeDb = finiteOr (s.kneeDb, d.kneeDb, 0.0f, 12.0f);
    if (s.audition < 0 || s.audition > 2)
        s.audition = 0;
    return s;
}

//==============================================================================
KickPocket::KickPocket()
    : levels ((size_t) minCapacity, 0.0)
{
}

void KickPocket::prepare (double newSampleRate, int maxBlock)
{
    sampleRate = clampRate (newSampleRate);
    wideGains = wideAllowed && wideVectors();
    smoothingCoeff = std::exp (-1.0 / (sampleRate * 0.01));

    // One period of the lowest frequency (30 Hz) plus room for the newest candidate.
    capacity = std::max (minCapacity, (int) std::ceil (sampleRate / 30.0) + 2);
    levels.assign ((size_t) capacity, 0.0);

    tickFreq = tickQ = -1.0;
    tickAttackMs = tickRecoveryMs = -1.0f;

    maxBlockSize = std::max (1, maxBlock);
    for (auto& c : copies)
        c.assign ((size_t) maxBlockSize, 0.0f);

    reset();
}

void KickPocket::clearRunningState() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
        signalFilter[ch] = keyFilter[ch] = BandState{};
    position = 0;
    forgetPeaks();
    duckDb = 0.0;
    controlCounter = 0;
    initialised = false;
    keyPresent = false;
    publishedDuckDb.store (0.0f, std::memory_order_relaxed);
}

void KickPocket::forgetPeaks() noexcept
{
    ringPos = 0;
    sampleIndex = windowStart = splitIndex = 0;
    backMax = 0.0;
}

void KickPocket::reset() noexcept
{
    clearRunningState();
    keyMissing.store (true, std::memory_order_relaxed);
}

void KickPocket::setSettings (const KickPocketSettings& newSettings) noexcept
{
    const bool wasEnabled = params.enabled;
    params = sanitise (newSettings);
    if (params.enabled && ! wasEnabled)
        clearRunningState();
}

void KickPocket::controlTick() noexcept
{
    if (! initialised)
    {
        smoothFreq = params.freqHz;
        smoothQ = params.q;
        smoothDepth = params.depthDb;
        smoothThreshold = params.thresholdDb;
        smoothKnee = params.kneeDb;
        initialised = true;
    }

    const double fs = sampleRate;
    if (smoothFreq != tickFreq || smoothQ != tickQ)
    {
        tickFreq = smoothFreq;
        tickQ = smoothQ;
        g = std::tan (pi * std::min (0.499 * fs, smoothFreq) / fs);
        k = 1.0 / std::max (0.001, smoothQ);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
        window = (int) std::ceil (fs / std::max (30.0, smoothFreq));
    }
    if (params.attackMs != tickAttackMs || params.recoveryMs != tickRecoveryMs)
    {
        tickAttackMs = params.attackMs;
        tickRecoveryMs = params.recoveryMs;
        attackCoeff = timeCoeff (fs, params.attackMs);
        recoveryCoeff = timeCoeff (fs, params.recoveryMs);
    }

    // Ticks fall on fixed sample counts, so flushing here keeps block splits identical.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto* f : {&signalFilter[ch], &keyFilter[ch]})
            for (double* v : {&f->ic1, &f->ic2, &f->after1, &f->after2})
                flushDenormal (*v);
    }
}

void KickPocket::process (float* const* signal, int numSignal, const float* const* key,
                          int numKey, int numSamples, float* const* listen,
                          float* const* delta) noexcept
{
    if (numSamples <= 0)
        return;

    numSignal = signal == nullptr ? 0 : std::clamp (numSignal, 0, maxChannels);
    for (int ch = 0; ch < numSignal; ++ch)
        if (signal[ch] == nullptr)
            numSignal = ch;

    const int numKeys = std::min (std::max (numKey, 0), maxChannels);
    bool hasKey = key != nullptr && numKeys >= 1;
    for (int ch = 0; hasKey && ch < numKeys; ++ch)
        hasKey = key[ch] != nullptr;

    // Key lost: forget its peaks, so the ducking recovers and a returning key is not judged by them.
    if (! hasKey && keyPresent)
        forgetPeaks();
    keyPresent = hasKey;
    keyMissing.store (! hasKey, std::memory_order_relaxed);

    const int direct = (listen == nullptr && delta == nullptr) ? params.audition : 0;
    const int numKeysUsed = hasKey ? numKeys : 0;
    for (int i = 0; i < numSamples;)
    {
        if (controlCounter == 0)
            controlTick();
        const int toTick = controlInterval - controlCounter;
        // Once the smoothed values stand still, the later ticks of the block find the
        // coefficients as they are and only flush tiny filter states: one run crosses them.
        const bool still = smoothingStill();
        const int len = std::min (numSamples - i, still ? runLength : toTick);
        controlCounter = (controlCounter + len) % controlInterval;
        processRun (signal, numSignal, key, numKeysUsed, i, len, toTick, still, listen, delta,
                    direct);
        position += len;
        i += len;
    }

    const bool bypass = params.bypass;
    publishedDuckDb.store (bypass ? 0.0f : (float) duckDb, std::memory_order_relaxed);
}

namespace
{
/** Non-finite lanes become 0. */
Stereo finiteOrZero (Stereo x) noexcept
{
    return andMask (lessThan (abs (x), broadcast (HUGE_VAL)), x);
}

/** The band-pass on both lanes. One step is ic' = M ic + v x (from ic1' = 2 bp - ic1,
    ic2' = 2 lp - ic2); a pair of samples takes ic'' = M^2 ic + M v x0 + v x1, so the path from
    one pair's states to the next is one multiply and two adds. Both outputs come from the
    pair's first states: bp0 = a1 ic1 + a2 (x0 - ic2) as defined, bp1 the same of ic'. */
struct BandPass
{
    Stereo a1, a2, m11, m12, m21, m22, v1, v2;
    Stereo q11, q12, q21, q22, u1, u2, c1, c2, c3;
    Stereo ic1, ic2, heldX, held, after1, after2; // held: lane mask

    void setCoefficients (double b1, double b2, double b3) noexcept
    {
        const double n11 = 2.0 * b1 - 1.0, n12 = -2.0 * b2, n21 = 2.0 * b2, n22 = 1.0 - 2.0 * b3;
        const double w1 = 2.0 * b2, w2 = 2.0 * b3;
        a1 = broadcast (b1);
        a2 = broadcast (b2);
        m11 = broadcast (n11);
        m12 = broadcast (n12);
        m21 = broadcast (n21);
        m22 = broadcast (n22);
        v1 = broadcast (w1);
        v2 = broadcast (w2);
        q11 = broadcast (n11 * n11 + n12 * n21);
        q12 = broadcast (n11 * n12 + n12 * n22);
        q21 = broadcast (n21 * n11 + n22 * n21);
        q22 = broadcast (n21 * n12 + n22 * n22);
        u1 = broadcast (n11 * w1 + n12 * w2);
        u2 = broadcast (n21 * w1 + n22 * w2);
        c1 = broadcast (b1 * n11 - b2 * n21);
        c2 = broadcast (b1 * n12 - b2 * n22);
        c3 = broadcast (b1 * w1 - b2 * w2);
    }

    /** Lanes from the channel states, for a run from runStart: a held sample whose pair goes
        on at runStart stays held; one whose filter paused counts as stepped on its own. */
    template <typename State>
    void load (const State* s, int lanes, std::int64_t runStart) noexcept
    {
        double v[2][3];
        bool h[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const State& b = s[ch < lanes ? ch : 0];
            const bool goesOn = b.held && b.heldAt + 1 == runStart;
            v[ch][0] = b.held && !goesOn ? b.after1 : b.ic1;
            v[ch][1] = b.held && !goesOn ? b.after2 : b.ic2;
            v[ch][2] = b.heldX;
            h[ch] = goesOn;
        }
        ic1 = stereo (v[0][0], v[1][0]);
        ic2 = stereo (v[0][1], v[1][1]);
        heldX = stereo (v[0][2], v[1][2]);
        held = lessThan (stereo (h[0] ? 0.0 : 1.0, h[1] ? 0.0 : 1.0), broadcast (0.5));
    }

    template <typename State>
    void save (State* s, int lanes, std::int64_t lastPosition) const noexcept
    {
        const int bits = maskBits (held);
        s[0] = {lane0 (ic1),    lane0 (ic2),  lane0 (heldX),  lane0 (after1),
                lane0 (after2), lastPosition, (bits & 1) != 0};
        if (lanes > 1)
            s[1] = {lane1 (ic1),    lane1 (ic2),  lane1 (heldX),  lane1 (after1),
                    lane1 (after2), lastPosition, (bits & 2) != 0};
    }

    Stereo first (Stereo x) const noexcept { return a1 * ic1 + a2 * (x - ic2); }
    Stereo second (Stereo x0, Stereo x1) const noexcept
    {
        return ((c1 * ic1 + c2 * ic2) + c3 * x0) + a2 * x1;
    }

    void single (Stereo x) noexcept
    {
        const Stereo next1 = (m11 * ic1 + m12 * ic2) + v1 * x;
        ic2 = (m21 * ic1 + m22 * ic2) + v2 * x;
        ic1 = next1;
    }

    void pair (Stereo x0, Stereo x1) noexcept
    {
        const Stereo next1 = (q11 * ic1 + q12 * ic2) + (u1 * x0 + v1 * x1);
        ic2 = (q21 * ic1 + q22 * ic2) + (u2 * x0 + v2 * x1);
        ic1 = next1;
    }

    void flush() noexcept
    {
        const Stereo floor = broadcast (denormalFloor);
        ic1 = notMask (lessThan (abs (ic1), floor), ic1);
        ic2 = notMask (lessThan (abs (ic2), floor), ic2);
    }

    /** Samples [0, len) of a run whose first control tick is at firstTick, emit (j, bp) for
        each. Pairs start at even positions from a tick, so where a run ends changes no bit:
        a pair that the end cuts keeps its first sample for the next run. Ticks inside the run
        flush tiny states. The interval between ticks is even. */
    template <typename Emit>
    void run (const float* x0, const float* x1, int len, int firstTick, int interval,
              Emit&& emit) noexcept
    {
        // A non-finite sample would poison the band state for good.
        const auto in = [x0, x1] (int j) { return finiteOrZero (loadFloats (x0 + j, x1 + j)); };
        int j = 0;
        const bool oddStart = ((interval - firstTick) & 1) != 0; // sample 0 at an odd position
        if (len > 0 && oddStart)
        {
            // A held first sample completes its pair; a lane without one (its filter did not
            // run the sample before) takes a single step.
            BandPass completed = *this;
            const Stereo x = in (0);
            emit (0, select (held, second (heldX, x), first (x)));
            completed.pair (heldX, x);
            single (x);
            ic1 = select (held, completed.ic1, ic1);
            ic2 = select (held, completed.ic2, ic2);
            held = zeroStereo();
            j = 1;
        }

        for (int tick = firstTick; j < len; tick += interval)
        {
            const int end = std::min (len, tick);
            for (; j + 1 < end; j += 2)
            {
                const Stereo xa = in (j), xb = in (j + 1);
                emit (j, first (xa));
                emit (j + 1, second (xa, xb));
                pair (xa, xb);
            }
            if (j < end) // the end of the run cuts a pair
            {
                const Stereo x = in (j);
                emit (j, first (x));
                heldX = x;
                held = equalTo (x, x);
                BandPass alone = *this;
                alone.single (x);
                after1 = alone.ic1;
                after2 = alone.ic2;
                ++j;
            }
            if (end < len)
                flush();
        }
    }
};

#if OVEQ_WIDE
/** gain - 1 of n ducking values in dB, four at a time (so up to three beyond n), exactly 0
    without ducking. */
OVEQ_WIDE_TARGET void gainsMinusOneWide (const double* duck, double* out, int n) noexcept
{
    const __m256d toLn = _mm256_set1_pd (0.11512925464970229), one = _mm256_set1_pd (1.0);
    for (int j = 0; j < n; j += 4)
    {
        const __m256d d = _mm256_loadu_pd (duck + j);
        const __m256d gm1 = _mm256_sub_pd (expGain4 (_mm256_mul_pd (d, toLn)), one);
        const __m256d none = _mm256_cmp_pd (d, _mm256_setzero_pd(), _CMP_EQ_OQ);
        _mm256_storeu_pd (out + j, _mm256_andnot_pd (none, gm1));
    }
}
#endif

} // namespace

void KickPocket::slidingMaximum (double* peak, int len, int w) noexcept
{
    double* const ring = levels.data();
    const int cap = capacity;
    int pos = ringPos;
    std::int64_t n = sampleIndex, start = windowStart, split = splitIndex;
    double newer = backMax; // peaks are >= 0, so 0 stands for none
    for (int j = 0; j < len;)
    {
        start = std::max (start, n - w + 1);
        if (start >= split)
        {
            // Fold [start, n] into suffix maxima; the newer stack starts empty after n.
            double m = peak[j];
            ring[pos] = m;
            for (int s = pos, c = (int) (n - start); c > 0; --c)
            {
                s = s == 0 ? cap - 1 : s - 1;
                m = std::max (ring[s], m);
                ring[s] = m;
            }
            split = n + 1;
            newer = 0.0;
            peak[j++] = m;
            ++n;
            pos = pos + 1 == cap ? 0 : pos + 1;
            continue;
        }

        // Until the window start reaches split: max (suffix maximum at start, newer maximum).
        const int end = (int) std::min<std::int64_t> (len, j + (split + w - 1 - n));
        while (j < end)
        {
            const std::int64_t sliding = n - w + 1;
            if (start > sliding)
            {
                // A window grown longer: its start stands until n - w + 1 catches up.
                const int stop = (int) std::min<std::int64_t> (end, j + (start - sliding) + 1);
                int s = pos - (int) (n - start);
                const double older = ring[s < 0 ? s + cap : s];
                for (; j < stop; ++j)
                {
                    const double p = peak[j];
                    ring[pos] = p;
                    newer = std::max (newer, p);
                    peak[j] = std::max (older, newer);
                    ++n;
                    pos = pos + 1 == cap ? 0 : pos + 1;
                }
                continue;
            }

            // The start slides with n, w - 1 slots behind: up to where either slot wraps.
            int s = pos - (w - 1);
            s += s < 0 ? cap : 0;
            const int stop = std::min ({end, j + (cap - pos), j + (cap - s)});
            const int count = stop - j;
            for (int i = 0; i < count; ++i)
            {
                const double p = peak[j + i];
                ring[pos + i] = p;
                newer = std::max (newer, p);
                peak[j + i] = std::max (ring[s + i], newer);
            }
            j = stop;
            n += count;
            start = n - w;
            pos += count;
            pos = pos == cap ? 0 : pos;
        }
    }
    ringPos = pos;
    sampleIndex = n;
    windowStart = start;
    splitIndex = split;
    backMax = newer;
}

bool KickPocket::smoothingStill() const noexcept
{
    // One smoothing step leaves every value where it is: then every later one does too.
    const double c = smoothingCoeff;
    const auto step = [c] (float target, double s) { return (double) target * (1.0 - c) + s * c; };
    return !initialised ||
           (step (params.freqHz, smoothFreq) == smoothFreq && step (params.q, smoothQ) == smoothQ &&
            step (params.depthDb, smoothDepth) == smoothDepth &&
            step (params.thresholdDb, smoothThreshold) == smoothThreshold &&
            step (params.kneeDb, smoothKnee) == smoothKnee);
}

void KickPocket::processRun (float* const* signal, int numSignal, const float* const* key,
                             int numKeys, int start, int len, int firstTick, bool still,
                             float* const* listen, float* const* delta, int direct) noexcept
{
    alignas (16) double keyBand[runLength][2], band[runLength][2];
    double threshold[controlInterval], knee[controlInterval], depth[controlInterval];
    double peak[runLength];
    alignas (32) double duck[runLength + 3], gainMinusOne[runLength + 3];
    float spare[runLength]{};
    const bool hasKey = numKeys > 0;
    const bool bypass = params.bypass;

    // Smoothing, per sample while a value still moves (then the run ends at the next tick).
    if (!still)
    {
        const double c = smoothingCoeff;
        const auto step = [c] (float target, double v)
        { return (double) target * (1.0 - c) + v * c; };
        for (int j = 0; j < len; ++j)
        {
            smoothFreq = step (params.freqHz, smoothFreq);
            smoothQ = step (params.q, smoothQ);
            smoothDepth = step (params.depthDb, smoothDepth);
            smoothThreshold = step (params.thresholdDb, smoothThreshold);
            smoothKnee = step (params.kneeDb, smoothKnee);
            threshold[j] = smoothThreshold;
            knee[j] = smoothKnee;
            depth[j] = smoothDepth;
        }
    }

    const Stereo kk = broadcast (k);

    // Internal key: the key channels are the signal channels, and while the two filters' states
    // agree one pass serves both (same input, same coefficients).
    bool shared = hasKey && numKeys == numSignal;
    for (int ch = 0; shared && ch < numSignal; ++ch)
        shared = key[ch] == signal[ch] && keyFilter[ch] == signalFilter[ch];
    BandPass f;
    f.setCoefficients (a1, a2, a3);
    // Listen and delta play the key band; the ducked signal alone does not.
    const bool keyHeard = direct != 0 || listen != nullptr || delta != nullptr;

    // The key band-pass first: a loop of its own keeps the branches of the detection below
    // from holding up its recursion.
    if (hasKey)
    {
        f.load (keyFilter, numKeys, position);
        const float* k0 = key[0] + start;
        const float* k1 = numKeys > 1 ? key[1] + start : spare;
        const auto keyPass = [&] (auto heard, auto stereoKey)
        {
            f.run (k0, k1, len, firstTick, controlInterval,
                   [&] (int j, Stereo bp)
                   {
                       const Stereo kb = kk * bp; // unity gain at the centre
                       if constexpr (heard)
                           store (keyBand[j], kb);
                       store (band[j], bp);
                       const double p0 = std::abs (lane0 (kb));
                       peak[j] = stereoKey ? std::max (p0, std::abs (lane1 (kb))) : p0;
                   });
        };
        constexpr std::true_type yes;
        constexpr std::false_type no;
        if (keyHeard)
            numKeys > 1 ? keyPass (yes, yes) : keyPass (yes, no);
        else
            numKeys > 1 ? keyPass (no, yes) : keyPass (no, no);
        f.save (keyFilter, numKeys, position + len - 1);
    }

    // Detection: the key band's peak over the key channels, the sliding maximum over the
    // window, the knee law and the envelope.
    if (hasKey)
        slidingMaximum (peak, len, std::min (std::max (window, 1), capacity - 2));

    double targetPeak = -1.0, lastTarget = 0.0;
    double ducking = duckDb;
    const double attack = attackCoeff, recovery = recoveryCoeff;
    const double attackRest = 1.0 - attack, recoveryRest = 1.0 - recovery;
    for (int j = 0; j < len; ++j)
    {
        double target = 0.0;
        if (hasKey)
        {
            const double r = peak[j];
            if (r != cachedPeak)
            {
                cachedPeak = r;
                cachedPeakDb = 20.0 * std::log10 (std::max (1.0e-9, r));
            }

            // Soft knee over [threshold - K/2, threshold + K/2]; standing still, the target
            // changes only with the peak.
            if (!still || r != targetPeak)
            {
                const double t = cachedPeakDb - (still ? smoothThreshold : threshold[j]);
                const double K = still ? smoothKnee : knee[j];
                double amount;
                if (K > 0.0)
                    amount = t <= -0.5 * K ? 0.0 : (t >= 0.5 * K ? 1.0 : (t + 0.5 * K) / K);
                else
                    amount = t > 0.0 ? 1.0 : 0.0;
                lastTarget = amount * (still ? smoothDepth : depth[j]);
                targetPeak = still ? r : -1.0;
            }
            target = lastTarget;
        }

        // Both steps, (1 - c) target + c ducking with c = attack or recovery, then the one the
        // direction asks for: the choice waits on neither product.
        const double viaAttack = attackRest * target + attack * ducking;
        const double viaRecovery = recoveryRest * target + recovery * ducking;
        ducking = target < ducking ? viaAttack : viaRecovery;
        ducking = std::clamp (ducking, maxDuckDb, 0.0);
        if (target == 0.0 && ducking > snapDb)
            ducking = 0.0;
        duck[j] = ducking;
    }
    duckDb = ducking;

    // gain - 1 = 10^(duck / 20) - 1, exactly 0 without ducking.
    std::fill (duck + len, duck + len + 3, duck[len - 1]);
    if (duck[0] == 0.0 && duck[len - 1] == 0.0 &&
        std::all_of (duck, duck + len, [] (double d) { return d == 0.0; }))
        std::fill (gainMinusOne, gainMinusOne + len, 0.0);
#if OVEQ_WIDE
    else if (wideGains)
        gainsMinusOneWide (duck, gainMinusOne, len);
#endif
    else
        for (int j = 0; j < len; j += 2)
        {
            const Stereo d = load (duck + j);
            const Stereo gm1 = expGain (d * broadcast (0.11512925464970229)) - broadcast (1.0);
            store (gainMinusOne + j, notMask (equalTo (d, zeroStereo()), gm1));
        }

    // Filters that do not run here keep their states, which the ticks inside the run flush.
    if (firstTick < len)
    {
        const auto flushState = [] (BandState& state)
        {
            for (double* v : {&state.ic1, &state.ic2, &state.after1, &state.after2})
                flushDenormal (*v);
        };
        for (int ch = numKeys; ch < maxChannels; ++ch)
            flushState (keyFilter[ch]);
        for (int ch = numSignal; ch < maxChannels; ++ch)
            flushState (signalFilter[ch]);
    }

    // The bell cut on the signal channels.
    if (numSignal <= 0)
        return;
    float* s0 = signal[0] + start;
    float* s1 = numSignal > 1 ? signal[1] + start : spare;
    if (!shared)
    {
        f.load (signalFilter, numSignal, position);
        f.run (s0, s1, len, firstTick, controlInterval,
               [&] (int j, Stereo bp) { store (band[j], bp); });
        f.save (signalFilter, numSignal, position + len - 1);
    }
    else
        for (int ch = 0; ch < numSignal; ++ch)
            signalFilter[ch] = keyFilter[ch];

    if (direct == 0 && listen == nullptr && delta == nullptr)
    {
        if (bypass)
            return;
        for (int j = 0; j < len; ++j)
        {
            const Stereo x = loadFloats (s0 + j, s1 + j);
            storeFloats (x + broadcast (gainMinusOne[j]) * kk * load (band[j]), s0 + j, s1 + j);
        }
        return;
    }

    for (int j = 0; j < len; ++j)
        for (int ch = 0; ch < numSignal; ++ch)
        {
            const int i = start + j;
            const double x = (double) signal[ch][i];
            const double y = x + gainMinusOne[j] * k * band[j][ch];
            const double removed = bypass ? 0.0 : y - x;
            const double heard = hasKey ? keyBand[j][std::min (ch, numKeys - 1)] : 0.0;

            if (listen != nullptr && listen[ch] != nullptr)
                listen[ch][i] = (float) heard;
            if (delta != nullptr && delta[ch] != nullptr)
                delta[ch][i] = (float) removed;

            if (direct == 1)
                signal[ch][i] = (float) heard;
            else if (direct == 2)
                signal[ch][i] = (float) removed;
            else if (! bypass)
                signal[ch][i] = (float) y;
        }
}

void KickPocket::render (float* const* main, int numMain, const float* const* sidechain,
                         int numSidechain, int numSamples, bool auditionRunning,
                         float* const* listen, float* const* delta) noexcept
{
    numMain = std::clamp (numMain, 0, maxChannels);
    if (main == nullptr)
        numMain = 0;
    float* const* auditionListen = auditionRunning ? listen : nullptr;
    float* const* auditionDelta = auditionRunning ? delta : nullptr;

    if (params.enabled)
    {
        const float* const* key = params.internalKey ? main : sidechain;
        const int numKey = params.internalKey ? numMain : numSidechain;
        process (main, numMain, key, numKey, numSamples, auditionListen, auditionDelta);
        return;
    }

    if (! auditionRunning || maxBlockSize <= 0)
        return;

    // Switched off while its audition fades out: the main channels pass untouched.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = std::min (maxBlockSize, numSamples - start);
        float* work[maxChannels] = { nullptr, nullptr };
        const float* keys[maxChannels] = { nullptr, nullptr };
        float* l[maxChannels] = { nullptr, nullptr };
        float* d[maxChannels] = { nullptr, nullptr };
        for (int ch = 0; ch < numMain; ++ch)
        {
            std::copy (main[ch] + start, main[ch] + start + n, copies[ch].data());
            work[ch] = copies[ch].data();
            l[ch] = listen != nullptr && listen[ch] != nullptr ? listen[ch] + start : nullptr;
            d[ch] = delta != nullptr && delta[ch] != nullptr ? delta[ch] + start : nullptr;
        }

        int numKey = 0;
        if (params.internalKey)
        {
            for (int ch = 0; ch < numMain; ++ch)
                keys[ch] = work[ch];
            numKey = numMain;
        }
        else if (sidechain != nullptr)
        {
            numKey = std::clamp (numSidechain, 0, maxChannels);
            for (int ch = 0; ch < numKey; ++ch)
                keys[ch] = sidechain[ch] != nullptr ? sidechain[ch] + start : nullptr;
        }

        process (work, numMain, numKey > 0 ? keys : nullptr, numKey, n,
                 listen != nullptr ? l : nullptr, delta != nullptr ? d : nullptr);
    }
}

} // namespace oveq
