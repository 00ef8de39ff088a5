#include "KickPocket.h"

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
    constexpr int controlInterval = 16;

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
KickPocket::KickPocket() : levels ((size_t) minCapacity, 0.0), stamps ((size_t) minCapacity, 0) {}

void KickPocket::prepare (double newSampleRate, int maxBlock)
{
    sampleRate = clampRate (newSampleRate);
    smoothingCoeff = std::exp (-1.0 / (sampleRate * 0.01));

    // One period of the lowest frequency (30 Hz) plus room for the newest candidate.
    capacity = std::max (minCapacity, (int) std::ceil (sampleRate / 30.0) + 2);
    levels.assign ((size_t) capacity, 0.0);
    stamps.assign ((size_t) capacity, 0);

    maxBlockSize = std::max (1, maxBlock);
    for (auto& c : copies)
        c.assign ((size_t) maxBlockSize, 0.0f);

    reset();
}

void KickPocket::clearRunningState() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
        ic1eq[ch] = ic2eq[ch] = keyIc1eq[ch] = keyIc2eq[ch] = 0.0;
    head = count = 0;
    sampleIndex = 0;
    duckDb = 0.0;
    controlCounter = 0;
    initialised = false;
    keyPresent = false;
    publishedDuckDb.store (0.0f, std::memory_order_relaxed);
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
    g = std::tan (pi * std::min (0.499 * fs, smoothFreq) / fs);
    k = 1.0 / std::max (0.001, smoothQ);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    window = (int) std::ceil (fs / std::max (30.0, smoothFreq));
    attackCoeff = timeCoeff (fs, params.attackMs);
    recoveryCoeff = timeCoeff (fs, params.recoveryMs);

    // Ticks fall on fixed sample counts, so flushing here keeps block splits identical.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        flushDenormal (ic1eq[ch]);
        flushDenormal (ic2eq[ch]);
        flushDenormal (keyIc1eq[ch]);
        flushDenormal (keyIc2eq[ch]);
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
    {
        head = count = 0;
        sampleIndex = 0;
    }
    keyPresent = hasKey;
    keyMissing.store (! hasKey, std::memory_order_relaxed);

    const int direct = (listen == nullptr && delta == nullptr) ? params.audition : 0;
    const bool bypass = params.bypass;
    const double c = smoothingCoeff;

    for (int i = 0; i < numSamples; ++i)
    {
        if (controlCounter == 0)
            controlTick();
        controlCounter = (controlCounter + 1) % controlInterval;

        if (initialised)
        {
            smoothFreq = params.freqHz * (1.0 - c) + smoothFreq * c;
            smoothQ = params.q * (1.0 - c) + smoothQ * c;
            smoothDepth = params.depthDb * (1.0 - c) + smoothDepth * c;
            smoothThreshold = params.thresholdDb * (1.0 - c) + smoothThreshold * c;
            smoothKnee = params.kneeDb * (1.0 - c) + smoothKnee * c;
        }

        // Detection: peak of the key band over one period of the KickPocket frequency.
        double keyBand[maxChannels] = { 0.0, 0.0 };
        double target = 0.0;
        if (hasKey)
        {
            double p = 0.0;
            for (int ch = 0; ch < numKeys; ++ch)
            {
                const float raw = key[ch][i];
                const double x = std::isfinite (raw) ? (double) raw : 0.0;
                const double d = x - keyIc2eq[ch];
                const double bp = a1 * keyIc1eq[ch] + a2 * d;
                const double lp = keyIc2eq[ch] + a2 * keyIc1eq[ch] + a3 * d;
                keyIc1eq[ch] = 2.0 * bp - keyIc1eq[ch];
                keyIc2eq[ch] = 2.0 * lp - keyIc2eq[ch];
                keyBand[ch] = k * bp; // unity gain at the centre
                p = std::max (p, std::abs (keyBand[ch]));
            }

            const int w = std::min (std::max (window, 1), capacity - 2);
            while (count > 0 && p >= levels[(size_t) ((head + count - 1) % capacity)])
                --count;
            const int slot = (head + count) % capacity;
            levels[(size_t) slot] = p;
            stamps[(size_t) slot] = sampleIndex;
            ++count;
            while (count > 0 && sampleIndex >= stamps[(size_t) head] + w)
            {
                head = (head + 1) % capacity;
                --count;
            }
            ++sampleIndex;
            const double r = levels[(size_t) head];

            // Soft knee over [threshold - K/2, threshold + K/2].
            const double t = 20.0 * std::log10 (std::max (1.0e-9, r)) - smoothThreshold;
            const double knee = smoothKnee;
            double amount;
            if (knee > 0.0)
                amount = t <= -0.5 * knee ? 0.0 : (t >= 0.5 * knee ? 1.0 : (t + 0.5 * knee) / knee);
            else
                amount = t > 0.0 ? 1.0 : 0.0;
            target = amount * smoothDepth;
        }

        const double ec = target < duckDb ? attackCoeff : recoveryCoeff;
        duckDb = (1.0 - ec) * target + ec * duckDb;
        duckDb = std::clamp (duckDb, maxDuckDb, 0.0);
        if (target == 0.0 && duckDb > snapDb)
            duckDb = 0.0;

        const double gainMinusOne = duckDb == 0.0 ? 0.0 : std::pow (10.0, duckDb * 0.05) - 1.0;

        for (int ch = 0; ch < numSignal; ++ch)
        {
            const float in = signal[ch][i];
            const double x = (double) in;
            // A non-finite sample would poison the band state for good.
            const double xf = std::isfinite (in) ? x : 0.0;
            const double d = xf - ic2eq[ch];
            const double bp = a1 * ic1eq[ch] + a2 * d;
            const double lp = ic2eq[ch] + a2 * ic1eq[ch] + a3 * d;
            ic1eq[ch] = 2.0 * bp - ic1eq[ch];
            ic2eq[ch] = 2.0 * lp - ic2eq[ch];

            const double y = x + gainMinusOne * k * bp;
            const double removed = bypass ? 0.0 : y - x;
            const double heard = hasKey ? keyBand[std::min (ch, numKeys - 1)] : 0.0;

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

    publishedDuckDb.store (bypass ? 0.0f : (float) duckDb, std::memory_order_relaxed);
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
