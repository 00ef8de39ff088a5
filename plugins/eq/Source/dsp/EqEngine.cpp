/*
 * Runs the equaliser's audio path and decides which processing mode is active. applySettings
 * cleans a settings snapshot, caches mode, latency and gain targets, and posts a design request
 * when a design input changed. processAny cuts calls into chunks, and processChunk acts on the
 * cached values: it switches mode if needed, then applies input gain, KickPocket, the bands of the
 * current mode, output gain, a padding delay and the audition and bypass fades. prepare comes
 * first because it sizes the buffers and delays; it ends in reset, which calls restart. Settings
 * and fade positions are shared members, so applySettings and processing must not overlap.
 */
#include "EqEngine.h"

#include "design/Fft.h"

#include "design/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace oveq
{

namespace
{
// Samples per control tick. prepare raises the per-sample smoothing coefficient to this power, so
// one tick smooths as much as 16 single samples.
constexpr int controlInterval = 16;


inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// Both channels in one loop: one loop's set-up and tail a block instead of two.
inline void zeroNonFinite (float* const* main, int numMain, int n) noexcept
{
    if (numMain == 2)
    {
        float* l = main[0];
        float* r = main[1];
        for (int i = 0; i < n; ++i)
        {
            l[i] = finiteOrZero (l[i]);
            r[i] = finiteOrZero (r[i]);
        }
        return;
    }
    for (int ch = 0; ch < numMain; ++ch)
        for (int i = 0; i < n; ++i)
            main[ch][i] = finiteOrZero (main[ch][i]);
}

// The finite test comes first because NaN compares false with both limits and std::clamp would
// pass it through. An infinite value also takes the fallback, not the nearer limit: a frequency of
// +inf becomes 1000, while 30000 becomes 20000.
double finiteClamp (double v, double lo, double hi, double fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

// Picks the first listed slope that is not below s, so 7 gives 12 and 73 gives 96. Zero and
// negative values give 6.
int roundUpSlope (int s) noexcept
{
    for (int v : {6, 12, 18, 24, 36, 48, 72})
        if (s <= v)
            return v;
    return 96;
}

} // namespace

//==============================================================================
double engineSampleRate (double fs) noexcept
{
    if (!std::isfinite (fs) || fs <= 0.0)
        return 48000.0;
    return std::clamp (fs, 8000.0, 384000.0);
}

// Half length N of the linear-phase kernel, scaled with the rate from 4096 at 48 kHz. Adding 47999
// before the integer division rounds up: 44100 Hz gives 3763.2, hence 3764. Kernel size, delay
// capacities and latency all derive from this, so they must keep using the same function.
int linearHalfLength (double fs) noexcept
{
    const auto rate = engineSampleRate (fs);
    return (int) ((std::llround (rate * 4096.0) + 47999) / 48000);
}

// Latency depends only on phase, quality and rate. Quality 0 has none, phase 1 at quality 2 has N
// + 256 (4352 samples at 48 kHz), and the other combinations share 128, so switching among those
// leaves the reported latency unchanged.
int latencyFor (int phase, int quality, double fs) noexcept
{
    if (quality == 0)
        return 0;
    if (phase == 1 && quality == 2)
        return linearHalfLength (fs) + 256;
    return 128;
}

// Phase 1 reaches the convolution mode 6 only at quality 2; at quality 1 it shares mode 4 with
// phase 2. This must stay in step with latencyFor: mode 6 is the one that has the N + 256 latency.
int engineModeFor (int phase, int quality) noexcept
{
    if (quality == 0)
        return 0;
    if (phase == 2)
        return quality == 2 ? 5 : 4;
    if (phase == 1)
        return quality == 2 ? 6 : 4;
    return 3;
}

// applySettings sends the KickPocket parameters through this and its counterpart below to sanitise
// them. A field added to one struct has to be copied in both directions, or it falls back to its
// default on the way.
KickPocketSettings toKickPocketSettings (const KickPocketParams& p) noexcept
{
    KickPocketSettings k;
    k.enabled = p.enabled;
    k.freqHz = p.freqHz;
    k.q = p.q;
    k.depthDb = p.depthDb;
    k.thresholdDb = p.thresholdDb;
    k.attackMs = p.attackMs;
    k.recoveryMs = p.recoveryMs;
    k.kneeDb = p.kneeDb;
    k.bypass = p.bypass;
    k.audition = p.audition;
    k.internalKey = p.internalKey;
    return k;
}

KickPocketParams fromKickPocketSettings (const KickPocketSettings& k) noexcept
{
    KickPocketParams p;
    p.enabled = k.enabled;
    p.freqHz = k.freqHz;
    p.q = k.q;
    p.depthDb = k.depthDb;
    p.thresholdDb = k.thresholdDb;
    p.attackMs = k.attackMs;
    p.recoveryMs = k.recoveryMs;
    p.kneeDb = k.kneeDb;
    p.bypass = k.bypass;
    p.audition = k.audition;
    p.internalKey = k.internalKey;
    return p;
}

// Compares the inputs that call for a new design. Threshold, range, attack, release and key choice
// are left out, so moving them posts no request. Floats are compared exactly, which relies on
// sanitised values, since a NaN would never equal itself.
bool DesignRequest::sameDesign (const DesignRequest& o) const noexcept
{
    if (phaseMode != o.phaseMode || quality != o.quality || sampleRate != o.sampleRate ||
        kickPocketEnabled != o.kickPocketEnabled || character != o.character)
        return false;
    for (int i = 0; i < 8; ++i)
    {
        const auto &a = bands[i], &b = o.bands[i];
        if (a.active != b.active || a.filterType != b.filterType || a.freqHz != b.freqHz ||
            a.q != b.q || a.gainDb != b.gainDb || a.slopeDbPerOct != b.slopeDbPerOct ||
            a.dynamic != b.dynamic)
            return false;
    }
    return true;
}

// Forces each numeric field into its range, so code after applySettings can count on finite
// values, a type from 0 to 5 and a slope from the fixed list.
BandParams sanitiseBand (const BandParams& in) noexcept
{
    BandParams b = in;
    b.freqHz = (float) finiteClamp (in.freqHz, 20.0, 20000.0, 1000.0);
    b.q = (float) finiteClamp (in.q, 0.1, 18.0, 0.707);
    b.gainDb = (float) finiteClamp (in.gainDb, -24.0, 24.0, 0.0);
    b.thresholdDb = (float) finiteClamp (in.thresholdDb, -60.0, 0.0, -24.0);
    b.rangeDb = (float) finiteClamp (in.rangeDb, -24.0, 24.0, 0.0);
    b.attackMs = (float) finiteClamp (in.attackMs, 0.1, 500.0, 10.0);
    b.releaseMs = (float) finiteClamp (in.releaseMs, 5.0, 2000.0, 100.0);
    // Negative codes cannot come from the parameters; they are treated like any unknown type.
    if (b.filterType > 5 || b.filterType < 0)
        b.filterType = 0;
    // Types 3 to 5 cannot be dynamic. Clearing the flag here also keeps them from setting
    // settingsDynamic.
    if (b.filterType >= 3)
        b.dynamic = false;
    b.slopeDbPerOct = roundUpSlope (in.slopeDbPerOct);
    b.externalKey = in.externalKey != 0 ? 1 : 0;
    return b;
}

//==============================================================================
EqEngine::EqEngine() = default;

// Derives rate-dependent constants and allocates buffers for blocks up to maxBlock. A change of
// rate or block limit needs a new call, because processing only indexes into what is sized here.
void EqEngine::prepare (double fs, int newMaxBlock)
{
    maxBlock = std::max (1, newMaxBlock);
    sampleRate = engineSampleRate (fs);
    wideGains = wideAllowed && wideVectors();
    const double rate = sampleRate;

    // One-pole with a 10 ms time constant: at 48 kHz it is exp(-1/480), which leaves about 37 % of
    // a step after 480 samples.
    smoothingCoeff = std::exp (-1.0 / (rate * 0.01));
    tickSmoothingCoeff = std::pow (smoothingCoeff, (double) controlInterval);
    crossfadeSamples = std::max (1, (int) std::lround (rate * 0.03));
    shortHoldCap = (int) std::lround (rate * 0.3);
    longHoldCap = (int) std::lround (rate * 2.5);
    mixStep = 1.0f / (float) std::max (1, (int) std::lround (rate * 0.03));

    for (auto& b : bands)
        b.sampleRate = rate;

    kickPocket.allowWideVectors (wideAllowed);
    kickPocket.prepare (rate, maxBlock);

    characterStages.prepare (rate, wideAllowed);
    makeCharacterTilts (tiltTables, rate);

    wideLoops = wideAllowed && wideVectors();
    naturalOversampling[0].prepare (1, 2, wideLoops);
    naturalOversampling[1].prepare (2, 3, wideLoops);

    const int n = linearHalfLength (rate);
    linearDesigner.prepare (rate);
    // Rounds up so that all 2N + 1 taps fit in whole blocks.
    const int partitions = (2 * n + 1 + KernelSpectra::blockSize - 1) / KernelSpectra::blockSize;
    for (auto& slot : firSlots)
        slot.allocate (partitions);
    outgoingKernel.allocate (partitions);
    convolver.prepare (partitions, rate);
    // A single 1 at the centre tap makes a kernel that only delays by N samples. reset loads it
    // into each slot, so the convolver has a neutral kernel before the first design arrives.
    impulseKernel.assign ((size_t) (2 * n + 1), 0.0);
    impulseKernel[(size_t) n] = 1.0;
    transitionDelay.resize (n + 128);
    linearFadeLength = std::max (1, (int) std::lround (rate * 0.02));

    // Sized for N + 256, the largest latency latencyFor returns at this rate, so mode changes can
    // set these delays without allocating.
    outputDelay.resize (n + 256);
    dryDelay.resize (n + 256);
    auditionDelay.resize (n + 256);
    for (int ch = 0; ch < 2; ++ch)
    {
        dryBuffers[ch].assign ((size_t) maxBlock, 0.0f);
        listenBuffers[ch].assign ((size_t) maxBlock, 0.0f);
        deltaBuffers[ch].assign ((size_t) maxBlock, 0.0f);
        linearInputs[ch].assign ((size_t) maxBlock, 0.0f);
    }
    monoScratch.assign ((size_t) maxBlock, 0.0f);
    fadeLength = std::max (1, (int) std::lround (rate * 0.02));

    reset();
}

// Goes further than restart: it also drops pending requests, designs and kernels and zeroes the
// request counters. With lastRequestValid false, the next settings that need a design post a
// request even if they equal the previous ones.
void EqEngine::reset()
{
    restart();

    requestMailbox.reset();
    bandDesignMailbox.reset();
    firMailbox.reset();
    if (!impulseKernel.empty())
    {
        for (auto& slot : firSlots)
            partitionKernel (impulseKernel.data(), (int) impulseKernel.size(), slot);
        partitionKernel (impulseKernel.data(), (int) impulseKernel.size(), outgoingKernel);
    }
    firAvailable = false;
    designSetInUse = nullptr;

    lastRequestValid = false;
    requestSerial = 0;
    requestsSent.store (0, std::memory_order_release);
    requestsDone.store (0, std::memory_order_release);
    designFailed.store (false, std::memory_order_relaxed);
    designError.store (0.0, std::memory_order_relaxed);
}

// Clears audio state and returns the settings to defaults, but leaves mailboxes, kernel slots and
// the last request alone. Settings have to be applied again afterwards.
void EqEngine::restart() noexcept
{
    for (auto& b : bands)
    {
        // The rate is the one member of BandState that prepare set, so it is saved across the
        // wipe.
        const double rate = b.sampleRate;
        b = BandState{};
        b.sampleRate = rate;
    }
    for (auto& g : bandGainDb)
        g.store (0.0f, std::memory_order_relaxed);
    kickPocket.reset();

    running = false;
    controlCounter = 0;
    flushCounter = 0;
    staticChainValid = false;
    staticChainHoldsStates = false; // the bands' states were cleared above

    settings = EqSettings{};
    for (auto& b : settings.bands)
    {
        b = BandParams{};
        b.q = 0.707f;
        b.rangeDb = 0.0f;
        b.releaseMs = 100.0f;
    }
    settings.kickPocket = KickPocketParams{};
    deriveFromSettings();

    // The forced update leaves running false, so the first tick of the first block snaps every
    // band to its settings: that block already plays the full curve, with no fade-in.
    updateBands (bands, settings.bands, 8, true);
    forgetQuiet();

    // Mode 0 with no latency is the neutral start. The first chunk compares the cached settings
    // with these values and calls switchMode if they differ.
    currentMode = 0;
    currentLatency = 0;
    modeQuality = 0;
    publishedMode.store (0, std::memory_order_relaxed);

    outputDelay.setDelay (0);
    outputDelay.clear();
    dryDelay.setDelay (0);
    dryDelay.clear();
    auditionDelay.setDelay (0);
    auditionDelay.clear();

    convolver.reset();
    fallbackActive = fallbackJustLeft = false;
    takeoverPos = transitionStage = transitionPos = -1;
    takeoverPreDelay = transitionPreRoll = 0;
    transitionDelay.setDelay (0);
    transitionDelay.clear();
    // Both factors: the 4x one holds audio of a Natural Premium or fallback run.
    resetNaturalStates (2);
    resetNaturalStates (1);

    stageKind = 0;
    characterStages.reset (tiltTables, sampleRate);
    characterSnapPending = true;

    bypassFadePos = auditionFadePos = auditionPreDelay = listenDeltaPos = 0;
    auditionActive = auditionDelta = false;
    auditionTarget = -1;
    // These pending flags make the first chunk jump to its bypass state and gains instead of
    // fading in from the defaults.
    resetPending = true;
    gainsSnapPending = true;
    inGain = outGain = 1.0;
    inGainDb = outGainDb = 0.0;

    dynamicContent.store (false, std::memory_order_relaxed);
    publishedFallback.store (false, std::memory_order_relaxed);
    lastPhase.store (0, std::memory_order_relaxed);
    lastQuality.store (0, std::memory_order_relaxed);
}

float EqEngine::getBandDynamicGainDb (int bandIndex) const noexcept
{
    // An index outside 0 to 7 reads as 0 dB. The values are independent relaxed atomics, so a
    // reader may see bands from two different blocks.
    if (bandIndex < 0 || bandIndex >= 8)
        return 0.0f;
    return bandGainDb[bandIndex].load (std::memory_order_relaxed);
}

//==============================================================================
void EqEngine::applySettings (const EqSettings& in) noexcept
{
    EqSettings s = in;
    for (auto& b : s.bands)
        b = sanitiseBand (b);
    s.kickPocket = fromKickPocketSettings (sanitise (toKickPocketSettings (s.kickPocket)));

    if (s.phaseMode < 0 || s.phaseMode > 2)
        s.phaseMode = 0;
    if (s.quality < 0 || s.quality > 2)
        s.quality = 0;
    if (s.character < 0 || s.character > 4)
        s.character = 0;
    s.inGainDb = (float) finiteClamp (s.inGainDb, -24.0, 24.0, 0.0);
    s.outGainDb = (float) finiteClamp (s.outGainDb, -24.0, 24.0, 0.0);

    // Scaling comes after sanitising and before the comparison below, because settings.bands holds
    // scaled Q values. Callers must pass unscaled settings; feeding the stored ones back would
    // scale Q twice.
    if (s.character != 0)
        for (auto& b : s.bands)
            b.q = characterScaledQ (s.character, b.filterType, b.q, b.gainDb);

    // Only the bands that changed lose their quiet marks, so an edit to one band leaves the
    // others' marks in place.
    for (int i = 0; i < 8; ++i)
        if (!(s.bands[i] == settings.bands[i]))
        {
            bandQuiet[i] = naturalQuiet[i] = false;
            quietSteps = -1;
        }
    // Order matters: deriveFromSettings and postDesignRequest both read the member, not the local
    // copy.
    settings = s;
    deriveFromSettings();
    lastPhase.store (s.phaseMode, std::memory_order_relaxed);
    lastQuality.store (s.quality, std::memory_order_relaxed);

    postDesignRequest();
}

// Caches what processChunk would otherwise work out for each chunk. It has to run after any write
// to settings, or processing keeps the old mode, latency and targets. At 0 dB the target is
// exactly 1, which applyGain tests for.
void EqEngine::deriveFromSettings() noexcept
{
    inGainTarget = (double) (float) std::pow (10.0, settings.inGainDb * 0.05);
    outGainTarget = (double) (float) std::pow (10.0, settings.outGainDb * 0.05);
    kickPocketPending = true;
    settingsMode = engineModeFor (settings.phaseMode, settings.quality);
    settingsLatency = latencyFor (settings.phaseMode, settings.quality, sampleRate);
    settingsDynamic = settings.kickPocket.enabled;
    for (const auto& b : settings.bands)
        settingsDynamic = settingsDynamic || (b.active && b.dynamic);
}

void EqEngine::postDesignRequest() noexcept
{
    // Quality 0 and phase 0 map to modes 0 and 3, which need no design from the mailbox.
    if (settings.quality == 0 || settings.phaseMode == 0)
        return;

    DesignRequest r;
    // The request names the path that will play, not the setting. Phase 1 at quality 1 runs mode 4
    // and is sent as 2, so switching between it and phase 2 at the same quality posts nothing new.
    r.phaseMode = (settings.phaseMode == 1 && settings.quality == 2) ? 1 : 2;
    r.quality = settings.quality;
    r.sampleRate = sampleRate;
    r.kickPocketEnabled = settings.kickPocket.enabled;
    std::copy (std::begin (settings.bands), std::end (settings.bands), std::begin (r.bands));
    r.character = settings.character;

    if (lastRequestValid && r.sameDesign (lastRequest))
        return;

    r.sequence = ++requestSerial;
    // The slot must be filled before publish hands it over. The serial starts at 1 after a reset
    // and is kept in lastRequest, the reference against which kernels are matched.
    requestSlots[requestMailbox.writeIndex()] = r;
    requestMailbox.publish();
    requestsSent.store (requestSerial, std::memory_order_release);
    lastRequest = r;
    lastRequestValid = true;
}

//==============================================================================
int EqEngine::pathDelay (int mode) const noexcept
{
    // Inherent delay of each path: the base-rate bands add none, the character stage of
    // Minimum phase delays by its oversampler (72 or 88 samples), the Natural path by its up-
    // and downsampling; the output delay pads each to the reported latency.
    if (mode == 3)
        return stageKind == 2 ? 88 : 72;
    if (mode == 4)
        return naturalOversampling[0].getLatency();
    if (mode == 5)
        return naturalOversampling[1].getLatency();
    if (mode == 6) // convolution (N + 128) then the 4x harmonics (88); the fallback matches it
        return linearHalfLength (sampleRate) + 128 + 88;
    return 0;
}

// Maps the mode to the kind of character stage; only mode 3 also depends on quality. While the
// fallback plays in mode 6, switchMode uses kind 4 instead, the same as mode 5.
int EqEngine::stageKindFor (int mode, int quality) noexcept
{
    switch (mode)
    {
        case 3:
            return quality == 2 ? 2 : 1;
        case 4:
            return 3;
        case 5:
            return 4;
        case 6:
            return 5;
        default:
            return 0;
    }
}

// The cleared delays hold silence, so running fades are dropped with them. resetPending then makes
// bypass and audition start at their end positions in this chunk instead of fading.
void EqEngine::setDryDelay (int latency) noexcept
{
    dryDelay.setDelay (latency);
    dryDelay.clear();
    auditionDelay.setDelay (latency);
    auditionDelay.clear();
    bypassFadePos = auditionFadePos = auditionPreDelay = listenDeltaPos = 0;
    auditionActive = auditionDelta = false;
    auditionTarget = -1;
    resetPending = true;
}

void EqEngine::switchMode (int mode) noexcept
{
    // Both calls come before currentMode changes and before any band state is cleared.
    forgetQuiet(); // the band states may be changed below
    handBackStaticStates();
    const int prev = currentMode;
    currentMode = mode;
    publishedMode.store (mode, std::memory_order_relaxed);
    currentLatency = latencyFor (settings.phaseMode, settings.quality, sampleRate);

    // Live and Minimum also count as other modes to each other: the stage and its delay change.
    const bool baseRate = mode == 0 || mode == 3;
    // Filter memory and detector levels from the earlier mode no longer fit the signal, so both
    // base-rate modes start from cleared states.
    if (baseRate && mode != prev)
        for (auto& b : bands)
        {
            b.clearFilterStates();
            b.endHandOver();
            b.run.detector.envelope = 0.0;
            b.run.detector.dynamicGainDb = 0.0;
        }

    const bool natural = mode == 4 || mode == 5;
    // Amounts to any change into mode 4 or 5, including between them, because their oversampling
    // factors differ. States are kept only when the mode stays the same.
    if (natural && (!(prev == 4 || prev == 5) || prev != mode))
    {
        resetNaturalStates (mode == 5 ? 2 : 1);
        updateNaturalBands (mode == 5 ? 2 : 1);
    }

    fallbackJustLeft = false;
    if (mode != 6)
    {
        fallbackActive = false;
        takeoverPos = transitionStage = transitionPos = -1;
        takeoverPreDelay = transitionPreRoll = 0;
    }
    else if (prev != 6)
    {
        convolver.reset();
        // Has to precede the fallback decision, which judges the kernel held at that moment.
        pickUpKernel();
        // A kernel made for an older request counts as none: the Natural fallback plays
        // until the matching one arrives.
        fallbackActive = !firAvailable || !kernelMatchesLastRequest() || linearNeedsNatural();
        takeoverPos = transitionStage = transitionPos = -1;
        takeoverPreDelay = transitionPreRoll = 0;
        if (fallbackActive)
        {
            // Mode 5 already runs the 4x Natural bands, so coming from it their states are kept
            // and the fallback carries on without a restart.
            if (prev != 5)
            {
                resetNaturalStates (2);
                updateNaturalBands (2);
            }
            // Gives Natural the same N + 128 delay as the convolution, so the two paths line up
            // when one takes over from the other.
            transitionDelay.setDelay (linearHalfLength (sampleRate) + 128);
            transitionDelay.clear();
        }
    }

    int kind = stageKindFor (mode, settings.quality);
    if (mode == 6 && fallbackActive)
        kind = 4;
    if (kind != stageKind)
    {
        stageKind = kind;
        characterStages.changeKind (kind, tiltTables, sampleRate);
    }

    // Pads the path to the reported latency: 128 - 72 = 56 samples in mode 3 at quality 1, and N +
    // 256 - (N + 216) = 40 in mode 6.
    const int compensation =
        mode == 0 ? 0 : std::clamp (currentLatency - pathDelay (mode), 0, outputDelay.capacity());
    if (compensation != outputDelay.getDelay())
    {
        outputDelay.setDelay (compensation);
        outputDelay.clear();
    }
    modeQuality = settings.quality;
    setDryDelay (currentLatency);
}

void EqEngine::updateCharacterStage (bool changeAllowed) noexcept
{
    // A character change crossfades between the two stages (one change at a time); the first
    // block after a reset starts in its character, as it starts with its bands.
    if (characterSnapPending)
        selectCharacterStage (characterStages.active(), settings.character, stageKind, tiltTables,
                              sampleRate);
    characterSnapPending = false;
    if (changeAllowed && !characterStages.crossfadeRunning() &&
        settings.character != characterStages.active().getCharacter())
        characterStages.beginCharacterChange (settings.character, stageKind, tiltTables,
                                              sampleRate);
}

//==============================================================================
void EqEngine::updateAuditionTarget() noexcept
{
    // A target of -2 means the KickPocket audition and -1 means none. The target outlives the
    // request: it stays -2 until the fade reaches 0, so the buffers keep being filled while the
    // audition fades out.
    const auto& kp = settings.kickPocket;
    const int request = (kp.enabled && kp.audition != 0) ? -2 : -1;
    const bool delta = kp.audition == 2;

    if (request == -1)
    {
        auditionActive = false;
        if (auditionFadePos == 0)
        {
            auditionTarget = -1;
            auditionPreDelay = 0;
        }
    }
    else if (request == auditionTarget)
    {
        // Turning the audition back on during its fade-out resumes from the current fade position,
        // so there is no jump.
        auditionActive = true;
        auditionDelta = delta;
    }
    else if (auditionFadePos != 0)
    {
        auditionActive = false; // the old audition fades out first
    }
    else
    {
        auditionTarget = request;
        auditionActive = true;
        auditionDelta = delta;
        listenDeltaPos = delta ? fadeLength : 0;
        // After a reset or mode change nothing needs hiding, so the audition starts fully faded
        // in. This is why the call must come before processChunk clears resetPending.
        if (resetPending)
        {
            auditionFadePos = fadeLength;
            auditionPreDelay = 0;
        }
        else
        {
            // The fade starts once the delayed audition signal is valid.
            auditionPreDelay =
                std::max (1, latencyFor (settings.phaseMode, settings.quality, sampleRate));
        }
    }
}

void EqEngine::renderAudition (int numMain, int n) noexcept
{
    // Works in place: listenBuffers is blended towards deltaBuffers, scaled, then delayed to line
    // up with the output. The audition replaces main after the output gain was applied there, so
    // that gain is applied here separately.
    const int len = fadeLength;
    const float gain = (float) std::pow (10.0, settings.outGainDb * 0.05);
    for (int i = 0; i < n; ++i)
    {
        // The position moves one step per sample, so switching between listen and delta crossfades
        // over fadeLength. Halfway through, w is 0.5.
        if (auditionDelta)
            listenDeltaPos = std::min (len, listenDeltaPos + 1);
        else
            listenDeltaPos = std::max (0, listenDeltaPos - 1);
        const double w = listenDeltaPos < len
                             ? 0.5 - 0.5 * std::cos (std::numbers::pi * listenDeltaPos / len)
                             : 1.0;
        for (int ch = 0; ch < numMain; ++ch)
        {
            const double l = listenBuffers[ch][(size_t) i], d = deltaBuffers[ch][(size_t) i];
            const double a = listenDeltaPos >= len ? d : l * (1.0 - w) + d * w;
            listenBuffers[ch][(size_t) i] = finiteOrZero ((float) a * gain);
        }
    }
    float* audition[2] = {listenBuffers[0].data(), listenBuffers[1].data()};
    auditionDelay.process (audition, numMain, n);
}

//==============================================================================
void EqEngine::processAny (float* const* main, int numMain, const float* const* key, int numKey,
                           int numSamples) noexcept
{
    // Unusable calls return with the buffers untouched. Channels beyond the second are ignored.
    if (maxBlock <= 0 || main == nullptr || numSamples <= 0)
        return;
    numMain = std::clamp (numMain, 0, 2);
    numKey = key == nullptr ? 0 : std::clamp (numKey, 0, 2);
    if (numMain == 0)
        return;

    // Longer calls are split so that every buffer sized in prepare suffices.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        // With maxBlock 512, a call of 1200 samples runs as 512, 512 and 176. Main and key
        // pointers advance together, so the key stays aligned.
        const int n = std::min (maxBlock, numSamples - done);
        float* m[2] = {main[0] + done, numMain > 1 ? main[1] + done : nullptr};
        const float* k[2] = {numKey > 0 ? key[0] + done : nullptr,
                             numKey > 1 ? key[1] + done : nullptr};
        processChunk (m, numMain, numKey > 0 ? k : nullptr, numKey, n);
    }
}

void EqEngine::processChunk (float* const* main, int numMain, const float* const* key, int numKey,
                             int n) noexcept
{
    const int mode = settingsMode;
    dynamicContent.store (settingsDynamic, std::memory_order_relaxed);
    detectorsIdle = false;

    // Latency and quality are compared as well as mode, because mode 3 covers two qualities with
    // different stages and path delays. This runs before the audition update, which relies on the
    // resetPending that switchMode sets.
    if (mode != currentMode || settingsLatency != currentLatency ||
        settings.quality != modeQuality)
        switchMode (mode);

    updateAuditionTarget();

    if (resetPending)
    {
        bypassFadePos = settings.bypass ? fadeLength : 0;
        resetPending = false;
    }

    // Neither fade running nor about to start: the final mix below leaves every sample as it is.
    const bool mixIdle =
        !auditionActive && auditionFadePos == 0 && !settings.bypass && bypassFadePos == 0;

    // Dry copy (before any replacement of non-finite samples), delayed to the latency. Only the
    // final mix reads it, so without a delay to keep fed an idle mix needs none.
    float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    // The delay must be fed even while the mix is idle, otherwise a bypass fade would start on
    // stale audio.
    if (!mixIdle || dryDelay.getDelay() != 0)
    {
        for (int ch = 0; ch < numMain; ++ch)
            std::memcpy (dry[ch], main[ch], sizeof (float) * (size_t) n);
        dryDelay.process (dry, numMain, n);
    }

    zeroNonFinite (main, numMain, n);

    // Gains follow their targets in dB with the 10 ms one-pole, both with the same coefficient:
    // their sum in dB moves monotonically from one setting's to the next, so in and out changing
    // in opposite directions never overshoot both (as linear factors would). Exactly 1 costs
    // nothing.
    const double inTarget = inGainTarget, outTarget = outGainTarget;
    if (gainsSnapPending)
    {
        inGain = inTarget;
        outGain = outTarget;
        inGainDb = settings.inGainDb;
        outGainDb = settings.outGainDb;
        gainsSnapPending = false;
    }
    const auto applyGain =
        [this, numMain, n, main] (double& g, double& db, double target, double targetDb) noexcept
    {
        // Skips only a settled gain of exactly 1; any other settled gain still has to be
        // multiplied in.
        if (g == target && g == 1.0)
            return;
        const double c = smoothingCoeff;
        constexpr double dbToLn = 0.11512925464970228; // ln (10) / 20
        for (int i = 0; i < n; ++i)
        {
            if (g != target || db != targetDb)
            {
                // From 0 to -6 dB at 48 kHz, 480 samples leave 2.2 dB to go, so the gain stands
                // near -3.8 dB. Within 1e-6 dB it snaps to the target, because the one-pole alone
                // only approaches it and the early exit above needs equality.
                db = targetDb + (db - targetDb) * c;
                if (std::abs (db - targetDb) < 1.0e-6)
                {
                    db = targetDb;
                    g = target;
                }
                else
                {
                    g = std::exp (db * dbToLn);
                }
            }
            const float f = (float) g;
            for (int ch = 0; ch < numMain; ++ch)
                main[ch][i] *= f;
        }
    };

    applyGain (inGain, inGainDb, inTarget, settings.inGainDb);

    // KickPocket, after the input gain and before the bands; it fills the listen and delta
    // buffers while its audition runs.
    {
        if (kickPocketPending)
        {
            kickPocket.setSettings (toKickPocketSettings (settings.kickPocket));
            kickPocketPending = false;
        }
        float* listen[2] = {listenBuffers[0].data(), listenBuffers[1].data()};
        float* delta[2] = {deltaBuffers[0].data(), deltaBuffers[1].data()};
        // Off and not auditioned, it renders nothing (its own first test, without the call).
        if (kickPocket.getSettings().enabled || auditionTarget == -2)
            kickPocket.render (main, numMain, key, numKey, n, auditionTarget == -2, listen, delta);
        // Also runs during the fade-out, when auditionActive is already false but the target is
        // still set.
        if (auditionTarget != -1)
            renderAudition (numMain, n);
    }

    switch (currentMode)
    {
        case 0:
        case 3:
        {
            updateCharacterStage (true);
            renderBaseRate (main, numMain, key, numKey, n);
            // Clean at the base rate, with no change running, leaves the signal untouched.
            const auto& stage = characterStages.active();
            if (characterStages.crossfadeRunning() || stage.getMode() != CharacterStage::baseRate ||
                stage.isActive())
                runCharacterStages (characterStages, main, numMain, n);
            break;
        }
        case 6:
            // A change of character waits while Linear owes a hand-over to Natural: the
            // transition cannot start during the stages' crossfade, and changes in a row would
            // hold it off for good.
            updateCharacterStage (transitionStage < 0 && takeoverPos < 0 &&
                                  (fallbackActive || !linearNeedsNatural()));
            renderLinear (main, numMain, key, numKey, n);
            break;
        case 4:
        case 5:
            updateCharacterStage (true);
            renderOversampled (main, numMain, key, numKey, n, currentMode == 5 ? 2 : 1);
            break;
        default:
            advanceControl (n); // no mode maps here; the bands still follow the settings
            break;
    }

    applyGain (outGain, outGainDb, outTarget, settings.outGainDb);

    // Catches non-finite results of the bands or gains before they enter the delay line.
    zeroNonFinite (main, numMain, n);

    outputDelay.process (main, numMain, n);

    // Final mix: audition fade, then bypass fade, raised-cosine over fadeLength samples.
    const int len = fadeLength;
    const auto w = [len] (int k)
    { return k < len ? 0.5 - 0.5 * std::cos (std::numbers::pi * (double) k / (double) len) : 1.0; };
    // Audition is mixed before bypass, so bypass has the last word. At full bypass the delayed
    // input is copied exactly, including any non-finite samples.
    for (int i = 0; i < (mixIdle ? 0 : n); ++i)
    {
        if (auditionActive)
        {
            // Main keeps playing while the wait runs down, since auditionDelay still puts out old
            // or silent samples until its latency has passed.
            if (auditionPreDelay > 0)
                --auditionPreDelay;
            else if (auditionFadePos < len)
                ++auditionFadePos;
        }
        else if (auditionFadePos > 0)
        {
            --auditionFadePos;
        }

        if (settings.bypass)
            bypassFadePos = std::min (len, bypassFadePos + 1);
        else
            bypassFadePos = std::max (0, bypassFadePos - 1);

        if (bypassFadePos == 0 && auditionFadePos == 0)
            continue;

        for (int ch = 0; ch < numMain; ++ch)
        {
            double y = main[ch][i];
            if (auditionFadePos >= len)
                y = listenBuffers[ch][(size_t) i];
            else if (auditionFadePos > 0)
            {
                const double wa = w (auditionFadePos);
                y = listenBuffers[ch][(size_t) i] * wa + y * (1.0 - wa);
            }
            if (bypassFadePos >= len)
                y = dry[ch][i];
            else if (bypassFadePos > 0)
            {
                const double wb = w (bypassFadePos);
                y = dry[ch][i] * wb + y * (1.0 - wb);
            }
            main[ch][i] = (float) y;
        }
    }

    publishedFallback.store (currentMode == 6 && fallbackActive, std::memory_order_relaxed);
    // A block that ran no detector leaves the published gains as the last block left them.
    if (detectorsIdle)
        return;
    // The fallback in mode 6 plays through naturalBands, so the published gains must come from the
    // same set that shaped this block.
    const bool naturalRuns =
        currentMode == 4 || currentMode == 5 || (currentMode == 6 && fallbackActive);
    if (naturalRuns)
        for (int b = 0; b < 8; ++b)
            bandGainDb[b].store ((float) naturalBands[b].run.detector.dynamicGainDb,
                                 std::memory_order_relaxed);
    else
        for (int b = 0; b < 8; ++b)
            bandGainDb[b].store ((float) bands[b].run.detector.dynamicGainDb,
                                 std::memory_order_relaxed);
}

} // namespace oveq
