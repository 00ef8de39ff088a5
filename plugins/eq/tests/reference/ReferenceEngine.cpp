// The reference engine (see ReferenceEngine.h).

#include "ReferenceEngine.h"

#include "design/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace oveq::reference
{

namespace
{
// Band settings are taken over and filters redesigned once per this many samples, while the
// smoothing in smoothBands runs on each sample. A glide made once per interval therefore uses
// tickSmoothingCoeff, the per-sample coefficient raised to this power in prepare, so both move at
// the same speed.
constexpr int controlInterval = 16;

// Types 3 and 4 are designed by slope through designCut and may need several sections. Types 0 to
// 2 carry a gain and may be dynamic; type 5 is neither a cut nor a gain type.
inline bool isCut (int type) noexcept
{
    return type == 3 || type == 4;
}

// A NaN or infinity that entered a recursive filter would stay in its state and spoil the samples
// that follow, so it is replaced before it gets there.
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

double finiteClamp (double v, double lo, double hi, double fallback) noexcept
{
    // The finite test has to come first: std::clamp hands a NaN back unchanged because both
    // comparisons are false. An infinity also yields the fallback rather than the nearer limit, so
    // an infinite frequency becomes 1000 Hz, not 20000 Hz.
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

int roundUpSlope (int s) noexcept
{
    // The first listed slope that is not below the request wins: 13 gives 18 and 49 gives 72. Zero
    // and negative values give 6, and anything above 72 gives 96.
    for (int v : {6, 12, 18, 24, 36, 48, 72})
        if (s <= v)
            return v;
    return 96;
}

BiquadCascade designStatic (int type, double freq, double fs, double q, double gainDb,
                            int slope) noexcept
{
    if (isCut (type))
        return designCut (type, freq, fs, q, slope);
    BiquadCascade c;
    c.count = 1;
    c.sections[0] = designBiquad (type, freq, fs, q, type <= 2 ? gainDb : 0.0);
    return c;
}

int holdCap (int type, int slope, double q, int shortCap, int longCap) noexcept
{
    // A resonant band rings longer, so its hand-over may hold longer: with a Q above 2, non-cut
    // types and the 12 dB/oct cut get the long cap. Cuts of other slopes keep the short one
    // whatever their Q.
    return ((!isCut (type) || slope == 12) && q > 2.0) ? longCap : shortCap;
}

// Moves a cascade's design values toward the band's by one control interval of the
// smoothing; true, with the values exact, once they meet.
bool glideValues (double& freq, double& q, double& gain, double toFreq, double toQ, double toGain,
                  double c) noexcept
{
    // c is the share of the distance that remains after the step. At 48 kHz tickSmoothingCoeff is
    // about 0.967, so a glide from 1000 Hz to 2000 Hz stands near 1033 Hz after one interval.
    freq = toFreq + (freq - toFreq) * c;
    q = toQ + (q - toQ) * c;
    gain = toGain + (gain - toGain) * c;
    // The tolerance is relative for targets above 1 and absolute below, so a gain target of 0 dB
    // can still be met. At 1000 Hz it is 0.1 Hz.
    const auto near = [] (double a, double b)
    { return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b)); };
    // The three values snap together. As long as one is still on its way the others are left
    // unsnapped too, and the caller keeps its lagging flag set.
    if (!near (freq, toFreq) || !near (q, toQ) || !near (gain, toGain))
        return false;
    freq = toFreq;
    q = toQ;
    gain = toGain;
    return true;
}

// Poles of the dynamic band's state-variable filter: those of a unity bell of the same Q.
int svfDecayLength (double freq, double fs, double q) noexcept
{
    // The frequency is limited exactly as in setSvfCoefficients, so the estimated decay belongs to
    // the filter that really runs.
    BiquadCascade c;
    c.count = 1;
    c.sections[0] = designBiquad (0, std::min (freq, 0.499 * fs), fs, q, 0.0);
    return decayLength (c, 60.0);
}
} // namespace

//==============================================================================
double engineSampleRate (double fs) noexcept
{
    // Zero, negative and non-finite rates fall back to 48 kHz, others are held to 8 to 384 kHz.
    // Applying the function to its own result changes nothing, so linearHalfLength may be given
    // either the host's rate or the stored one.
    if (!std::isfinite (fs) || fs <= 0.0)
        return 48000.0;
    return std::clamp (fs, 8000.0, 384000.0);
}

int linearHalfLength (double fs) noexcept
{
    const auto rate = engineSampleRate (fs);
    // Integer division after adding 47999 rounds up, which keeps the kernel's half length at or
    // above the 4096 samples of 48 kHz in time. 48 kHz gives 4096; 44.1 kHz gives 3763.2, hence
    // 3764.
    return (int) ((std::llround (rate * 4096.0) + 47999) / 48000);
}

int latencyFor (int phase, int quality, double fs) noexcept
{
    // The result is the total that the output, dry and audition delays are aligned to. At 48 kHz
    // the linear path reports 4096 + 256 = 4352 samples; the other settings of quality 1 and 2
    // report 128. Each value must stay at or above pathDelay for its mode, as switchMode can pad a
    // path but not shorten it.
    if (quality == 0)
        return 0;
    if (phase == 1 && quality == 2)
        return linearHalfLength (fs) + 256;
    return 128;
}

int engineModeFor (int phase, int quality) noexcept
{
    // Quality 0 overrides the phase mode. Phase mode 1 has its own path at quality 2 alone; at
    // quality 1 it shares mode 4 with phase mode 2, and postDesignRequest makes the same
    // substitution. Modes 1 and 2 are not produced.
    if (quality == 0)
        return 0;
    if (phase == 2)
        return quality == 2 ? 5 : 4;
    if (phase == 1)
        return quality == 2 ? 6 : 4;
    return 3;
}

// applySettings sends the parameters through this function, sanitise and fromKickPocketSettings. A
// field added to the structs must be copied in both directions, or it falls back to its default on
// the way.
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

// Tells whether a new request would give the same design. Threshold, range, attack, release and
// key source are left out, so moving them posts nothing. The sequence number is left out as well,
// because it differs for each request. The comparison is exact, and a change on an inactive band
// counts as a difference.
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

// Brings one band into the ranges the filter design and the detector rely on. The slope is rounded
// to a listed one even for types that ignore it, and the key source is reduced to 0 or 1.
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
    // The state-variable filter has outputs for types 0 to 2 only, so the dynamic flag is dropped
    // for the others; a later dynamic check can then trust the flag together with the type.
    if (b.filterType >= 3)
        b.dynamic = false;
    b.slopeDbPerOct = roundUpSlope (in.slopeDbPerOct);
    b.externalKey = in.externalKey != 0 ? 1 : 0;
    return b;
}

double dynamicGainStepDb (DynamicDetector& d, double x, double thresholdDb, double rangeDb) noexcept
{
    const double a = std::abs (x);
    // The coefficient is the share of the old envelope that is kept: attack while the input is
    // above the envelope, release otherwise. A coefficient of 0 makes the envelope follow the
    // input at once.
    const double c = d.envelope < a ? d.attackCoeff : d.releaseCoeff;
    d.envelope = (1.0 - c) * a + c * d.envelope;
    if (thresholdDb != d.cachedThresholdDb)
    {
        // The exponential is recomputed only when the threshold has moved, which happens while it
        // is being smoothed. At rest the cached linear value is compared directly.
        d.cachedThresholdDb = thresholdDb;
        d.thresholdLinear = std::exp (thresholdDb * 0.11512925464970229);
    }
    // This exit saves the logarithm for quiet signals. The tiny margin leaves levels right at the
    // threshold to the formula below, which gives about 0 dB there, so the two branches meet
    // without a step.
    if (d.envelope < d.thresholdLinear * (1.0 - 1.0e-12))
        return d.dynamicGainDb = 0.0; // below the threshold the band stays at its static gain
    // 20 log10 (e) through the natural logarithm.
    const double level = 8.685889638065036 * std::log (std::max (1.0e-9, d.envelope));
    // The range is reached 24 dB above the threshold and grows linearly in dB up to there. With a
    // threshold of -24 dB, a range of -6 dB and a level of -12 dB, the result is -6 * 12 / 24 = -3
    // dB.
    return d.dynamicGainDb = rangeDb * std::min (1.0, std::max (0.0, level - thresholdDb) / 24.0);
}

void setSvfCoefficients (double freq, double q, double rate, double& g, double& k, double& a1,
                         double& a2, double& a3) noexcept
{
    // The tangent grows without bound towards half the sample rate, so the frequency stops at
    // 0.499 of the rate. At 8 kHz a band set to 20 kHz therefore runs at 3992 Hz.
    g = std::tan (std::numbers::pi * std::min (0.499 * rate, freq) / rate);
    k = 1.0 / std::max (0.001, q);
    // The three factors solve the filter's feedback loop in advance, so the per-sample step needs
    // no iteration. They depend on g and k and must be recomputed whenever either changes.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

double dynamicGain (DynamicDetector& d, double x, double thresholdDb, double rangeDb) noexcept
{
    // This advances the detector like dynamicGainStepDb itself, so a second call for the same
    // sample would move the envelope twice.
    return std::exp (dynamicGainStepDb (d, x, thresholdDb, rangeDb) * 0.11512925464970229);
}

void BandState::endHandOver() noexcept
{
    // Cancels a hold or crossfade and declares the band's target structure and smoothed values as
    // the current ones. Filter memories and coefficients are left alone, which is why switchMode
    // clears the states beside it.
    holdLeft = crossfadeLeft = holdElapsed = 0;
    swapping = false;
    svfCurrent = dynamic && type <= 2;
    svfLagging = false;
    currentType = type;
    currentSlope = slope;
    currentFreq = smoothFreq;
    currentQ = smoothQ;
    currentGain = type <= 2 ? smoothGain : 0.0;
    currentLagging = false;
    events = 0;
}

void BandState::clearFilterStates() noexcept
{
    // Coefficients, section counts and the detector survive; a caller that also wants the dynamics
    // to restart resets the detector separately, as switchMode does.
    for (auto& s : current)
        s.clearState();
    for (auto& s : outgoing)
        s.clearState();
    ic1eq[0] = ic1eq[1] = ic2eq[0] = ic2eq[1] = 0.0;
}

//==============================================================================
EqEngine::EqEngine() = default;

void EqEngine::prepare (double fs, int newMaxBlock)
{
    // Sizes and allocates what process uses, with maxBlock as the longest chunk, and ends in
    // reset, which needs the delays, kernels and band rates set up here. A change of rate or block
    // size has to come through this method.
    maxBlock = std::max (1, newMaxBlock);
    sampleRate = engineSampleRate (fs);
    const double rate = sampleRate;

    // A one-pole with a time constant of 10 ms, which is 480 samples at 48 kHz.
    smoothingCoeff = std::exp (-1.0 / (rate * 0.01));
    tickSmoothingCoeff = std::pow (smoothingCoeff, (double) controlInterval);
    // Crossfades between filters last 30 ms, 1440 samples at 48 kHz, and the on/off mix below
    // ramps over the same time. The hold before a crossfade is limited to 0.3 s or 2.5 s, chosen
    // by holdCap.
    crossfadeSamples = std::max (1, (int) std::lround (rate * 0.03));
    shortHoldCap = (int) std::lround (rate * 0.3);
    longHoldCap = (int) std::lround (rate * 2.5);
    mixStep = 1.0f / (float) std::max (1, (int) std::lround (rate * 0.03));

    for (auto& b : bands)
        b.sampleRate = rate;

    kickPocket.prepare (rate, maxBlock);

    characterStages.prepare (rate);
    makeCharacterTilts (tiltTables, rate);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first pair of resamplers belongs to mode 4 and the second to mode 5, one per
        // channel. pathDelay reads index 0 and index 2, so this layout must stay in step with it.
        upsampling[ch].prepare (1, 2);
        upsampling[2 + ch].prepare (2, 3);
    }

    const int n = linearHalfLength (rate);
    linearDesigner.prepare (rate);
    // The kernel has 2n + 1 taps, 8193 at 48 kHz, and the division rounds up so that the last,
    // partly filled block is kept. The kernel slots and the convolver must be given the same
    // count.
    const int partitions = (2 * n + 1 + KernelSpectra::blockSize - 1) / KernelSpectra::blockSize;
    for (auto& slot : firSlots)
        slot.allocate (partitions);
    outgoingKernel.allocate (partitions);
    designedKernel.allocate (partitions);
    convolver.prepare (partitions, rate);
    // A single 1 in the middle is a filter with a flat response and a delay of n samples. reset
    // loads it into the kernel slots so that they hold a defined kernel before a designed one
    // arrives.
    impulseKernel.assign ((size_t) (2 * n + 1), 0.0);
    impulseKernel[(size_t) n] = 1.0;
    transitionDelay.resize (n + 128);
    linearFadeLength = std::max (1, (int) std::lround (rate * 0.02));

    // n + 256 is the largest latency latencyFor returns at this rate, so the three delays can be
    // set to any reported latency without allocating in process.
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
    fadeLength = std::max (1, (int) std::lround (rate * 0.02));

    reset();
}

void EqEngine::reset()
{
    for (auto& b : bands)
    {
        // Assigning a fresh BandState wipes the rate that prepare stored, and updateBand computes
        // its coefficients from it, so it is carried across.
        const double rate = b.sampleRate;
        b = BandState{};
        b.sampleRate = rate;
    }
    for (auto& g : bandGainDb)
        g.store (0.0f, std::memory_order_relaxed);
    kickPocket.reset();

    running = false;
    controlCounter = 0;

    settings = EqSettings{};
    for (auto& b : settings.bands)
    {
        b = BandParams{};
        b.q = 0.707f;
        b.rangeDb = 0.0f;
        b.releaseMs = 100.0f;
    }
    settings.kickPocket = KickPocketParams{};

    // The forced update leaves running false, so the first tick of the first block snaps every
    // band to its settings: that block already plays the full curve, with no fade-in.
    updateBands (bands, settings.bands, 8, true);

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

    requestMailbox.reset();
    bandDesignMailbox.reset();
    firMailbox.reset();
    // Before the first prepare there is no kernel to load and the slots have no size, so this part
    // is skipped.
    if (!impulseKernel.empty())
    {
        for (auto& slot : firSlots)
            partitionKernel (impulseKernel.data(), (int) impulseKernel.size(), slot);
        partitionKernel (impulseKernel.data(), (int) impulseKernel.size(), outgoingKernel);
    }
    convolver.reset();
    firAvailable = fallbackActive = fallbackJustLeft = false;
    takeoverPos = transitionStage = transitionPos = -1;
    takeoverPreDelay = transitionPreRoll = 0;
    transitionDelay.setDelay (0);
    transitionDelay.clear();
    designSetInUse = nullptr;
    resetNaturalStates (1);

    stageKind = 0;
    characterStages.reset (tiltTables, sampleRate);
    characterSnapPending = true;

    bypassFadePos = auditionFadePos = auditionPreDelay = listenDeltaPos = 0;
    auditionActive = auditionDelta = false;
    auditionTarget = -1;
    // The first chunk after a reset sets the bypass fade straight to its end position, and the
    // next flag does the same for the gains. Playback then starts in the state that was asked for
    // rather than fading into it.
    resetPending = true;
    gainsSnapPending = true;
    inGain = outGain = 1.0;
    inGainDb = outGainDb = 0.0;

    // With no valid last request, the next applySettings that needs a design posts one even if the
    // settings equal those from before the reset. The mailbox was emptied above, so skipping it
    // would leave the design missing.
    lastRequestValid = false;
    requestSerial = 0;
    requestsSent.store (0, std::memory_order_release);
    requestsDone.store (0, std::memory_order_release);
    designFailed.store (false, std::memory_order_relaxed);
    designError.store (0.0, std::memory_order_relaxed);
    dynamicContent.store (false, std::memory_order_relaxed);
    publishedFallback.store (false, std::memory_order_relaxed);
    lastPhase.store (0, std::memory_order_relaxed);
    lastQuality.store (0, std::memory_order_relaxed);
}

float EqEngine::getBandDynamicGainDb (int bandIndex) const noexcept
{
    // An index outside 0 to 7 reads as no gain. The values are atomics written at the end of each
    // processed chunk, so they can be read while audio runs.
    if (bandIndex < 0 || bandIndex >= 8)
        return 0.0f;
    return bandGainDb[bandIndex].load (std::memory_order_relaxed);
}

//==============================================================================
void EqEngine::applySettings (const EqSettings& in) noexcept
{
    // Works on a copy and stores it whole once it is cleaned, because the render code reads the
    // settings without checking them again. The new values reach the filters at the next control
    // tick, not here.
    EqSettings s = in;
    for (auto& b : s.bands)
        b = sanitiseBand (b);
    s.kickPocket = fromKickPocketSettings (sanitise (toKickPocketSettings (s.kickPocket)));

    // Unknown codes fall back to 0, so engineModeFor and the character code receive values they
    // have a case for.
    if (s.phaseMode < 0 || s.phaseMode > 2)
        s.phaseMode = 0;
    if (s.quality < 0 || s.quality > 2)
        s.quality = 0;
    if (s.character < 0 || s.character > 4)
        s.character = 0;
    s.inGainDb = (float) finiteClamp (s.inGainDb, -24.0, 24.0, 0.0);
    s.outGainDb = (float) finiteClamp (s.outGainDb, -24.0, 24.0, 0.0);

    // The scaling needs a Q and gain that are already in range, so it follows sanitiseBand. From
    // here on the stored Q is the scaled one, for the filters and for the design request alike;
    // feeding stored settings back in would scale them twice.
    if (s.character != 0)
        for (auto& b : s.bands)
            b.q = characterScaledQ (s.character, b.filterType, b.q, b.gainDb);

    settings = s;
    lastPhase.store (s.phaseMode, std::memory_order_relaxed);
    lastQuality.store (s.quality, std::memory_order_relaxed);

    postDesignRequest();
}

void EqEngine::postDesignRequest() noexcept
{
    // The base-rate modes 0 and 3 design their filters themselves in updateBand and need no
    // request.
    if (settings.quality == 0 || settings.phaseMode == 0)
        return;

    DesignRequest r;
    // Phase mode 1 asks for a linear design at quality 2 alone. At quality 1 engineModeFor plays
    // it through mode 4, so the request is made out for phase mode 2.
    r.phaseMode = (settings.phaseMode == 1 && settings.quality == 2) ? 1 : 2;
    r.quality = settings.quality;
    r.sampleRate = sampleRate;
    r.kickPocketEnabled = settings.kickPocket.enabled;
    std::copy (std::begin (settings.bands), std::end (settings.bands), std::begin (r.bands));
    r.character = settings.character;

    if (lastRequestValid && r.sameDesign (lastRequest))
        return;

    // The slot is filled before publish makes it visible, and the sent counter rises last with
    // release order. Reversing these steps could show a reader a half-written request. Serials
    // start at 1 after a reset, so 0 means that nothing was sent.
    r.sequence = ++requestSerial;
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
        return upsampling[0].getLatency();
    if (mode == 5)
        return upsampling[2].getLatency();
    // At 48 kHz this is 4096 + 128 + 88 = 4312 samples against a reported latency of 4352, which
    // leaves 40 for the output delay.
    if (mode == 6) // convolution (N + 128) then the 4x harmonics (88); the fallback matches it
        return linearHalfLength (sampleRate) + 128 + 88;
    return 0;
}

int EqEngine::stageKindFor (int mode, int quality) noexcept
{
    // Mode 3 is the one mode whose stage depends on the quality, and pathDelay tells its two
    // delays apart by the kind returned here. While mode 6 plays its fallback, switchMode replaces
    // kind 5 by 4, the kind of mode 5.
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

void EqEngine::setDryDelay (int latency) noexcept
{
    // Dry and audition signals must arrive together with the processed one, so both take the full
    // latency. Old contents would be out of time after a change and are dropped. The fades start
    // over, and resetPending lets the next chunk jump to the wanted bypass and audition state.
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
    // Runs at the start of a chunk when the mode, the latency or the quality changed. The order
    // matters: filter states first, then the linear path's fallback decision, then the stage kind
    // that follows from it, and finally the delays that depend on that kind.
    const int prev = currentMode;
    currentMode = mode;
    publishedMode.store (mode, std::memory_order_relaxed);
    currentLatency = latencyFor (settings.phaseMode, settings.quality, sampleRate);

    // Live and Minimum also count as other modes to each other: the stage and its delay change.
    const bool baseRate = mode == 0 || mode == 3;
    if (baseRate && mode != prev)
        for (auto& b : bands)
        {
            // The bands stood still while another path played, so their memories belong to older
            // audio. When only the quality changes within mode 3 the mode stays equal and the
            // bands keep running.
            b.clearFilterStates();
            b.endHandOver();
            b.detector.envelope = 0.0;
            b.detector.dynamicGainDb = 0.0;
        }

    const bool natural = mode == 4 || mode == 5;
    if (natural && (!(prev == 4 || prev == 5) || prev != mode))
    {
        // The argument selects the path's variant, 2 for mode 5 and 1 for mode 4, as in the call
        // of renderOversampled. The states are reset before the bands are brought up to the
        // settings.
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
        pickUpKernel();
        // A kernel made for an older request counts as none: the Natural fallback plays
        // until the matching one arrives.
        fallbackActive = !firAvailable || !kernelMatchesLastRequest() || linearNeedsNatural();
        takeoverPos = transitionStage = transitionPos = -1;
        takeoverPreDelay = transitionPreRoll = 0;
        if (fallbackActive)
        {
            // The fallback runs the same variant as mode 5, so coming from there its states are
            // current and go on playing. From another mode they have to start afresh.
            if (prev != 5)
            {
                resetNaturalStates (2);
                updateNaturalBands (2);
            }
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

    // pathDelay reads stageKind in mode 3, so this has to follow the change of kind above. At
    // quality 1 the padding is 128 - 72 = 56 samples, at quality 2 it is 128 - 88 = 40.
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

//==============================================================================
void EqEngine::updateBands (BandState* states, const BandParams* params, int count,
                            bool force) noexcept
{
    for (int i = 0; i < count; ++i)
        updateBand (states[i], params[i], force);
}

void EqEngine::updateBand (BandState& b, const BandParams& p, bool force) noexcept
{
    // Takes one band's settings and decides which filter plays. It handles switching off and on
    // first, then copies the settings, sorts out a change between static and dynamic, and finally
    // designs either the state-variable filter or the cascade. Live means that the band may be
    // sounding, so changes must glide or hand over instead of jumping.
    const bool live = running && !force;
    const bool wasActive = b.active;
    const bool wasActiveStatic = wasActive && !b.svfCurrent;
    const bool wasActiveDynamic = wasActive && b.svfCurrent;
    b.events = 0;

    // A band switched off keeps its last filter while its mix ramps out.
    if (live && wasActive && !p.active && b.mix > 0.0f)
    {
        // Returning here leaves the old type, frequency and active flag in place, so what fades is
        // the filter that was heard. Once the mix reaches 0 a later tick falls through and really
        // switches the band off. Both filters are marked as lagging because their design stops
        // meanwhile, and they glide if the band is switched on again before that.
        b.fadingOut = true;
        b.currentLagging = b.svfLagging = true;
        return;
    }
    b.fadingOut = false;

    if (live && !wasActive && p.active && b.mix <= 0.0f)
    {
        // The memories date from when the band last played and would come out as a click, so it
        // starts from silence. A band switched on again during its fade still has a mix above 0
        // and keeps its states.
        for (auto& s : b.current)
            s.clearState();
        b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        b.swapping = false;
        b.ic1eq[0] = b.ic1eq[1] = b.ic2eq[0] = b.ic2eq[1] = 0.0;
        b.currentLagging = false;
        b.events |= BandState::cascadeRestarted | BandState::svfRestarted;
    }

    b.active = p.active;
    b.type = p.filterType;
    b.freqHz = p.freqHz;
    b.q = p.q;
    b.gainDb = p.gainDb;
    b.slope = p.slopeDbPerOct;
    b.dynamic = p.dynamic;
    b.thresholdDb = p.thresholdDb;
    b.rangeDb = p.rangeDb;
    b.attackMs = p.attackMs;
    b.releaseMs = p.releaseMs;
    b.externalKey = p.externalKey != 0;

    if (force || !running)
    {
        // Without earlier audio there is nothing to glide from. snapPending makes the next
        // smoothBands call set the mix to its target as well.
        b.smoothFreq = b.freqHz;
        b.smoothQ = b.q;
        b.smoothGain = b.gainDb;
        b.smoothThreshold = b.thresholdDb;
        b.smoothRange = b.rangeDb;
        snapPending = true;
    }

    const double fs = b.sampleRate;
    // Both are per-sample coefficients: an attack of 10 ms at 48 kHz gives exp (-1 / 480), about
    // 0.998. A time or rate of zero gives 0, an envelope that follows at once.
    b.detector.attackCoeff =
        (fs > 0.0 && b.attackMs > 0.0) ? std::exp (-1.0 / (fs * b.attackMs * 0.001)) : 0.0;
    b.detector.releaseCoeff =
        (fs > 0.0 && b.releaseMs > 0.0) ? std::exp (-1.0 / (fs * b.releaseMs * 0.001)) : 0.0;

    const bool inProgress = b.holdLeft > 0 || b.crossfadeLeft > 0;
    if (!inProgress)
        b.swapping = false;

    // Static <-> dynamic on a band that keeps playing is a change of structure: the filter that
    // was playing keeps running beside the new one, which takes over after a hold and a linear
    // crossfade. Switching back while that runs reverses the crossfade in flight; a switch to
    // dynamic waits for a change of type or slope still running, as a second such change does.
    const bool wantsDynamic = p.dynamic && p.filterType <= 2;
    // The swapping flag tells the two kinds of hand-over apart: set, the cascade and the
    // state-variable filter change places; clear, two cascades do.
    const bool typeChangeRuns = inProgress && !b.swapping;
    const bool swapToDynamic =
        live && wasActiveStatic && p.active && wantsDynamic && !typeChangeRuns;
    const bool swapToStatic = live && wasActiveDynamic && p.active && !wantsDynamic;
    bool reversed = false;
    if ((swapToDynamic || swapToStatic) && b.swapping && inProgress)
    {
        if (b.holdLeft > 0)
        {
            // During the hold the old filter alone is heard, so the change can be dropped without
            // a trace.
            b.holdLeft = b.crossfadeLeft = b.holdElapsed = 0;
            b.swapping = false;
        }
        else
        {
            // The leaving filter's weight is crossfadeLeft / crossfadeSamples. With 360 of 1440
            // samples left the old filter has 0.25 and the new one 0.75; mirrored to 1080, the new
            // one becomes the leaving filter and still has 0.75. The output is continuous while
            // the direction turns.
            b.crossfadeLeft = crossfadeSamples - b.crossfadeLeft;
        }
        reversed = true;
    }
    const bool stillInProgress = b.holdLeft > 0 || b.crossfadeLeft > 0;

    // A dynamic request that arrives during a change of type leaves the band static for now. Once
    // that change has finished, a later tick finds a static band that wants to be dynamic and
    // starts the swap.
    b.svfCurrent = wantsDynamic && !(live && wasActiveStatic && typeChangeRuns);
    if (b.svfCurrent)
    {
        // A filter that was already playing, or that takes part in a reversed swap, must keep its
        // memories; any other start begins from zero with the detector at rest.
        const bool restart = !wasActiveDynamic && !reversed;
        if (restart)
        {
            b.ic1eq[0] = b.ic1eq[1] = b.ic2eq[0] = b.ic2eq[1] = 0.0;
            b.detector.envelope = 0.0;
            b.detector.dynamicGainDb = 0.0;
            b.events |= BandState::svfRestarted;
        }
        // As for the cascade: a filter that resumes with its states glides back to the values.
        double unusedGain = 0.0;
        if (!live || restart || !b.svfLagging)
        {
            b.svfFreq = b.smoothFreq;
            b.svfQ = b.smoothQ;
            b.svfLagging = false;
        }
        else
        {
            b.svfLagging = !glideValues (b.svfFreq, b.svfQ, unusedGain, b.smoothFreq, b.smoothQ,
                                         0.0, tickSmoothingCoeff);
        }
        setSvfCoefficients (b.svfFreq, b.svfQ, fs, b.svfG, b.svfK, b.svfA1, b.svfA2, b.svfA3);
        // The render code reads this copy rather than the band's type. It is written only while
        // the band is dynamic, so a filter that is leaving keeps its own type when the settings
        // move on.
        b.svfType = b.type;

        if (swapToDynamic && !reversed)
        {
            // The static cascade keeps running (frozen) as the outgoing filter.
            b.swapping = true;
            // Hold and crossfade are armed together but run one after the other, since
            // processBandSample counts the hold down first. The hold lasts as long as the new
            // filter needs to settle, limited by the cap.
            b.crossfadeLeft = crossfadeSamples;
            b.holdElapsed = 0;
            const int cap = holdCap (b.type, b.slope, b.smoothQ, shortHoldCap, longHoldCap);
            b.holdLeft = std::min (cap, svfDecayLength (b.smoothFreq, fs, b.smoothQ));
        }
        else if (!b.swapping)
        {
            b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        }
        b.currentLagging = true; // the cascade is not designed while the band is dynamic
        return;
    }

    // A band that is off and silent needs no filter until it is switched on again, and the
    // tick that switches it on designs it before it is heard.
    if (!b.active && b.mix <= 0.0f && !force)
    {
        // With no filter to design, a leftover hand-over is dropped too; otherwise it would resume
        // when the band is next switched on.
        b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
        b.swapping = false;
        return;
    }

    b.svfLagging = true; // the state-variable filter is not designed while the band is static

    // Static band: which structure to design. A running hand-over keeps the cascade's own,
    // also when it resumes from a dynamic filter that was switched back; only a change from
    // the dynamic filter starts the cascade afresh in the new structure.
    const bool fromDynamic = swapToStatic && !reversed;
    // During a hand-over the cascade keeps the structure it was started with, so a second change
    // of type waits until the first is over. handOver below then sees the difference and starts
    // the next one.
    int dType = b.type, dSlope = b.slope;
    const bool structuralInProgress = stillInProgress && !b.swapping;
    if (!live || !stillInProgress || fromDynamic)
    {
        if (!b.swapping)
            b.crossfadeLeft = b.holdLeft = b.holdElapsed = 0;
    }
    else
    {
        dType = b.currentType;
        dSlope = b.currentSlope;
    }

    // A change of type or cut slope on a cascade that plays alone hands over to a new one: the
    // old cascade, with its states and values, becomes the outgoing one.
    const bool cascadePlays = wasActiveStatic || (reversed && swapToStatic);
    // A slope difference counts for cuts alone, because other types do not use the slope. After a
    // reversal back to static the cascade is the playing filter again, so it may hand over from
    // that state.
    const bool handOver =
        live && cascadePlays && !stillInProgress && !fromDynamic &&
        (b.type != b.currentType || (isCut (b.type) && b.slope != b.currentSlope));
    if (handOver)
    {
        // The sections are copied with their memories and the values they were designed from. The
        // outgoing cascade thus continues the sound exactly, and it can later glide from its own
        // values.
        for (int s = 0; s < BandState::maxSections; ++s)
            b.outgoing[s] = b.current[s];
        b.outgoingCount = b.currentCount;
        b.outgoingSlope = b.currentSlope;
        b.outgoingType = b.currentType;
        b.outgoingFreq = b.currentFreq;
        b.outgoingQ = b.currentQ;
        b.outgoingGain = b.currentGain;
        b.events |= BandState::handedOver;
    }

    // The values to design from: the smoothed ones, but a cascade that kept its states through
    // ticks without a design glides back to them. A cascade whose structure the settings no
    // longer describe keeps its own: the band's Q and gain mean something else for another
    // type (a 12 dB/oct cut given a Bell's Q of 18 would resonate by 25 dB).
    const double gainTarget = dType <= 2 ? b.smoothGain : 0.0;
    if (!b.describes (dType, dSlope))
    {
        b.currentLagging = true;
    }
    else if (!live || handOver || fromDynamic || !b.currentLagging)
    {
        b.currentFreq = b.smoothFreq;
        b.currentQ = b.smoothQ;
        b.currentGain = gainTarget;
        b.currentLagging = false;
    }
    else
    {
        b.currentLagging = !glideValues (b.currentFreq, b.currentQ, b.currentGain, b.smoothFreq,
                                         b.smoothQ, gainTarget, tickSmoothingCoeff);
    }

    const BiquadCascade design =
        designStatic (dType, b.currentFreq, fs, b.currentQ, b.currentGain, dSlope);
    const int cap = holdCap (dType, dSlope, b.currentQ, shortHoldCap, longHoldCap);

    const bool structural = handOver || fromDynamic;
    // The leaving dynamic filter is frozen at the threshold, range and gain it has at this moment.
    // The band's smoothed values go on towards the new settings and no longer affect it.
    if (fromDynamic)
        b.svfHeld = b.svfFollowing();
    if (structural)
    {
        // The old filter (the cascade, or the dynamic one frozen) plays for the hold while the
        // new cascade builds up from cleared states.
        for (auto& s : b.current)
            s.clearState();
        b.swapping = fromDynamic;
        b.crossfadeLeft = crossfadeSamples;
        b.holdElapsed = 0;
        // The hold is the time the new cascade needs to settle, limited by the cap. At 48 kHz an
        // ordinary band waits 14400 samples at most and a resonant one 120000.
        b.holdLeft = std::min (cap, decayLength (design, 60.0));
        if (fromDynamic)
            b.events |= BandState::cascadeRestarted;
    }
    else
    {
        // An outgoing cascade whose structure the settings describe again follows them,
        // gliding from its own values.
        if (structuralInProgress && b.describes (b.outgoingType, b.outgoingSlope))
        {
            glideValues (b.outgoingFreq, b.outgoingQ, b.outgoingGain, b.smoothFreq, b.smoothQ,
                         b.outgoingType <= 2 ? b.smoothGain : 0.0, tickSmoothingCoeff);
            const BiquadCascade out = designStatic (b.outgoingType, b.outgoingFreq, fs, b.outgoingQ,
                                                    b.outgoingGain, b.outgoingSlope);
            // Coefficients are replaced one by one so that the memories stay. With a different
            // section count the memories would not fit the new sections, so the old coefficients
            // remain.
            if (out.count == b.outgoingCount)
                for (int s = 0; s < out.count; ++s)
                {
                    auto& o = b.outgoing[s];
                    o.b0 = out.sections[s].b0;
                    o.b1 = out.sections[s].b1;
                    o.b2 = out.sections[s].b2;
                    o.a1 = out.sections[s].a1;
                    o.a2 = out.sections[s].a2;
                }
        }

        if (b.holdLeft > 0 && design.count == b.currentCount)
        {
            // Differences up to 1e-9 count as no change, so rounding at the end of a glide does
            // not keep prolonging the hold.
            bool changed = false;
            for (int s = 0; s < design.count && !changed; ++s)
            {
                const auto& d = design.sections[s];
                const auto& c = b.current[s];
                changed = std::abs (d.b0 - c.b0) > 1e-9 || std::abs (d.b1 - c.b1) > 1e-9 ||
                          std::abs (d.b2 - c.b2) > 1e-9 || std::abs (d.a1 - c.a1) > 1e-9 ||
                          std::abs (d.a2 - c.a2) > 1e-9;
            }
            // The new filter's states need time to settle after a change, but the whole hold
            // never outlasts one cap from the start of the change.
            if (changed)
                b.holdLeft = std::max (b.holdLeft,
                                       std::min (cap - b.holdElapsed, decayLength (design, 60.0)));
        }
    }

    b.currentType = dType;
    b.currentSlope = dSlope;
    const int newCount = std::clamp (design.count, 1, BandState::maxSections);
    for (int s = 0; s < newCount; ++s)
    {
        // The coefficients are assigned singly and the memories left as they are, which lets a
        // design that moves from tick to tick sound continuous.
        auto& c = b.current[s];
        c.b0 = design.sections[s].b0;
        c.b1 = design.sections[s].b1;
        c.b2 = design.sections[s].b2;
        c.a1 = design.sections[s].a1;
        c.a2 = design.sections[s].a2;
    }
    if (design.count < 1)
    {
        // An empty design still runs one section, so it is turned into one that passes its input
        // unchanged.
        auto& c = b.current[0];
        c.b0 = 1.0;
        c.b1 = c.b2 = c.a1 = c.a2 = 0.0;
    }
    // Sections that were idle may hold memories from an earlier structure, so those after the
    // first are cleared. A structural change has already cleared them all above.
    if (newCount != b.currentCount && !structural)
        for (int s = 1; s < BandState::maxSections; ++s)
            b.current[s].clearState();
    b.currentCount = newCount;
}

void EqEngine::smoothBands (BandState* states, int count, bool snap) noexcept
{
    const double c = smoothingCoeff;
    for (int i = 0; i < count; ++i)
    {
        auto& b = states[i];
        // A band that is fading out still has its active flag set, so the flag alone would keep
        // its mix at 1.
        const float target = (b.active && !b.fadingOut) ? 1.0f : 0.0f;
        if (snap)
        {
            b.smoothFreq = b.freqHz;
            b.smoothQ = b.q;
            b.smoothGain = b.gainDb;
            b.smoothThreshold = b.thresholdDb;
            b.smoothRange = b.rangeDb;
            b.mix = target;
            continue;
        }
        b.smoothFreq = b.freqHz * (1.0 - c) + b.smoothFreq * c;
        b.smoothQ = b.q * (1.0 - c) + b.smoothQ * c;
        b.smoothGain = b.gainDb * (1.0 - c) + b.smoothGain * c;
        b.smoothThreshold = b.thresholdDb * (1.0 - c) + b.smoothThreshold * c;
        b.smoothRange = b.rangeDb * (1.0 - c) + b.smoothRange * c;
        // The mix moves linearly in steps of mixStep, 30 ms from end to end, and stops exactly on
        // 0 or 1. The render code relies on those exact values to skip a band or to leave out the
        // blend.
        if (b.mix < target)
            b.mix = std::min (target, b.mix + mixStep);
        else if (b.mix > target)
            b.mix = std::max (target, b.mix - mixStep);
    }
}

void EqEngine::controlTick() noexcept
{
    // Called once per sample, so this runs on every 16th. The update comes before the smoothing
    // and designs from the values of the previous sample. running rises only after the first
    // update, which therefore still snaps to the settings.
    if (controlCounter == 0)
    {
        updateBands (bands, settings.bands, 8, false);
        running = true;
    }
    controlCounter = (controlCounter + 1) % controlInterval;
    smoothBands (bands, 8, snapPending);
    snapPending = false;
}

//==============================================================================
void EqEngine::processBandSample (BandState& b, float* const* main, int numMain,
                                  const float* const* key, int numKey, int i) noexcept
{
    const int nCh = std::min (numMain, 2);
    const bool transition = b.holdLeft > 0 || b.crossfadeLeft > 0;
    // The weight of the leaving filter. It is 1 on the first sample after the hold, where
    // crossfadeLeft still equals crossfadeSamples, so the crossfade joins the hold without a step.
    const double a =
        b.crossfadeLeft > 0 ? (double) b.crossfadeLeft / (double) crossfadeSamples : 0.0;

    // Runs a cascade on x; the value passed between sections is rounded to single precision.
    const auto runCascade = [] (BiquadSection* sec, int count, int ch, float x) noexcept
    {
        float v = x;
        for (int s = 0; s < count; ++s)
        {
            auto& q = sec[s];
            const double in = v;
            // Each section keeps two memories per channel. They are updated from the unrounded
            // output, and only the value handed to the next section is reduced to float.
            const double y = q.b0 * in + q.s1[ch];
            q.s1[ch] = q.b1 * in - q.a1 * y + q.s2[ch];
            q.s2[ch] = q.b2 * in - q.a2 * y;
            v = (float) y;
        }
        return v;
    };

    // This branch covers a cascade alone and a change between two cascades. Both run through the
    // hold as well, even though the outgoing one alone is heard, because the new one needs the
    // signal to settle.
    if (!b.svfCurrent && !(b.swapping && transition))
    {
        for (int ch = 0; ch < nCh; ++ch)
        {
            const float x = main[ch][i];
            const float cur = runCascade (b.current, b.currentCount, ch, x);
            float y = cur;
            if (transition)
            {
                const float out = runCascade (b.outgoing, b.outgoingCount, ch, x);
                y = b.holdLeft > 0 ? out : (float) ((1.0 - a) * cur + a * out);
            }
            main[ch][i] = y;
        }
    }
    else
    {
        // The state-variable filter runs when the band is dynamic, or as the outgoing filter
        // of a change from dynamic to static.
        const bool svfIsCurrent = b.svfCurrent;
        double bp0 = 0.0, lp0 = 0.0;
        const auto step = [&b] (int ch, double x, double& bp, double& lp) noexcept
        {
            const double d = x - b.ic2eq[ch];
            bp = b.svfA1 * b.ic1eq[ch] + b.svfA2 * d;
            lp = b.ic2eq[ch] + b.svfA2 * b.ic1eq[ch] + b.svfA3 * d;
            b.ic1eq[ch] = 2.0 * bp - b.ic1eq[ch];
            b.ic2eq[ch] = 2.0 * lp - b.ic2eq[ch];
        };

        double detectorIn = 0.0;
        // The louder of the two key channels drives the detector. Without a key input the detector
        // sees 0, and the band falls back to its static gain.
        if (b.externalKey)
        {
            // Non-finite key samples count as zero here too.
            for (int k = 0; k < std::min (numKey, 2); ++k)
                if (key != nullptr && key[k] != nullptr)
                    detectorIn =
                        std::max (detectorIn, (double) std::abs (finiteOrZero (key[k][i])));
        }
        // The first channel is stepped before the gain is known because the internal detector
        // listens to its output. The channel loop below reuses the result; stepping it again would
        // advance its memories twice for one sample.
        if (nCh > 0)
            step (0, main[0][i], bp0, lp0);
        if (!b.externalKey && nCh > 0)
        {
            const double x0 = main[0][i];
            // The detector hears the part of the signal that the band changes: the band-pass
            // output for type 0, the low-pass for type 1 and the high-pass for type 2. It listens
            // to the first channel, and both channels get the same gain.
            detectorIn = b.svfType == 0 ? bp0 : (b.svfType == 1 ? lp0 : x0 - b.svfK * bp0 - lp0);
        }

        // 10^((dynamic + static dB) / 20) in one exponential; a leaving filter keeps its own.
        const auto& gains = svfIsCurrent ? b.svfFollowing() : b.svfHeld;
        // Adding in dB before the exponential multiplies the gains: a static +6 dB and a dynamic
        // -3 dB give +3 dB, about 1.41. The detector advances here, once per sample for both
        // channels.
        const double g = std::exp (
            (dynamicGainStepDb (b.detector, detectorIn, gains.thresholdDb, gains.rangeDb) +
             gains.gainDb) *
            0.11512925464970229);

        for (int ch = 0; ch < nCh; ++ch)
        {
            const float x = main[ch][i];
            double bp = bp0, lp = lp0;
            if (ch > 0)
                step (ch, x, bp, lp);
            double svfOut;
            // The filter adds (g - 1) times the band's part to the input, so at a gain of 1 the
            // input passes unchanged. At a bell's centre k times the band-pass output equals the
            // input, and the result is g times the input.
            if (b.svfType == 0)
                svfOut = x + (g - 1.0) * b.svfK * bp;
            else if (b.svfType == 1)
                svfOut = x + (g - 1.0) * lp;
            else
                svfOut = x + (g - 1.0) * (x - b.svfK * bp - lp);

            double y = svfOut;
            if (transition)
            {
                // The cascade sees the band's input, not the output of the other filter. It is the
                // incoming filter after a switch to static and the leaving one after a switch to
                // dynamic, and it runs through the hold in both cases.
                const double cascade = runCascade (b.current, b.currentCount, ch, x);
                const double incoming = svfIsCurrent ? svfOut : cascade;
                const double leaving = svfIsCurrent ? cascade : svfOut;
                y = b.holdLeft > 0 ? leaving : (1.0 - a) * incoming + a * leaving;
            }
            main[ch][i] = (float) y;
        }
    }

    // The crossfade starts counting after the hold has reached 0. holdElapsed records how much
    // hold has been spent, which limits later extensions in updateBand.
    if (b.holdLeft >= 1)
    {
        --b.holdLeft;
        ++b.holdElapsed;
    }
    else if (b.crossfadeLeft > 0)
    {
        --b.crossfadeLeft;
    }
}

void EqEngine::updateCharacterStage (bool changeAllowed) noexcept
{
    // A character change crossfades between the two stages (one change at a time); the first
    // block after a reset starts in its character, as it starts with its bands.
    if (characterSnapPending)
        selectCharacterStage (characterStages.active(), settings.character, stageKind, tiltTables,
                              sampleRate);
    characterSnapPending = false;
    // A character chosen while a crossfade runs, or while the caller forbids a change, stays in
    // the settings and is picked up by a later chunk.
    if (changeAllowed && !characterStages.crossfadeRunning() &&
        settings.character != characterStages.active().getCharacter())
        characterStages.beginCharacterChange (settings.character, stageKind, tiltTables,
                                              sampleRate);
}

void EqEngine::renderBaseRate (float* const* main, int numMain, const float* const* key, int numKey,
                               int n) noexcept
{
    const int nCh = std::min (numMain, 2);
    for (int i = 0; i < n; ++i)
    {
        // The tick comes first so that the bands run on this sample's mix. They are in series,
        // each one working on the output of the band before it.
        controlTick();
        for (auto& b : bands)
        {
            // A silent band is skipped entirely, so its memories go stale; updateBand clears them
            // when it is switched on.
            if (b.mix <= 0.0f)
                continue;
            if (b.mix >= 1.0f)
            {
                processBandSample (b, main, numMain, key, numKey, i);
                continue;
            }
            // The input is kept so that a band fading in or out blends between its absence and its
            // full effect. The bands before it are already contained in both sides of the blend.
            float x[2] = {0.0f, 0.0f};
            for (int ch = 0; ch < nCh; ++ch)
                x[ch] = main[ch][i];
            processBandSample (b, main, numMain, key, numKey, i);
            for (int ch = 0; ch < nCh; ++ch)
                main[ch][i] = x[ch] + (main[ch][i] - x[ch]) * b.mix;
        }
    }
}

void EqEngine::renderPassThrough (int n) noexcept
{
    // No mode maps here; the band states still follow the settings.
    for (int i = 0; i < n; ++i)
        controlTick();
}

//==============================================================================
void EqEngine::updateAuditionTarget() noexcept
{
    const auto& kp = settings.kickPocket;
    // -2 stands for the KickPocket audition and -1 for none.
    const int request = (kp.enabled && kp.audition != 0) ? -2 : -1;
    const bool delta = kp.audition == 2;

    if (request == -1)
    {
        auditionActive = false;
        // The target stays set until the fade has ended, because processChunk renders the audition
        // as long as there is one. Clearing it earlier would leave the fade-out without a signal.
        if (auditionFadePos == 0)
        {
            auditionTarget = -1;
            auditionPreDelay = 0;
        }
    }
    else if (request == auditionTarget)
    {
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
        // A new audition starts directly in its listen or delta position; the blend between the
        // two is for switching while it already plays.
        listenDeltaPos = delta ? fadeLength : 0;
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
    const int len = fadeLength;
    // The audition replaces the finished output at the final mix and so misses the output gain
    // there; it is applied here instead.
    const float gain = (float) std::pow (10.0, settings.outGainDb * 0.05);
    for (int i = 0; i < n; ++i)
    {
        // Listen and delta swap through a raised-cosine blend over fadeLength samples, and turning
        // back midway continues from the position reached.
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
    // The blend was written back into the listen buffers, so these now hold the audition signal.
    // The delay aligns it with the processed output before the final mix reads it.
    float* audition[2] = {listenBuffers[0].data(), listenBuffers[1].data()};
    auditionDelay.process (audition, numMain, n);
}

//==============================================================================
void EqEngine::process (float* const* main, int numMain, const float* const* key, int numKey,
                        int numSamples) noexcept
{
    if (maxBlock <= 0 || main == nullptr || numSamples <= 0)
        return;
    // Channels beyond two are left untouched, and a missing key counts as no key channels.
    numMain = std::clamp (numMain, 0, 2);
    numKey = key == nullptr ? 0 : std::clamp (numKey, 0, 2);
    if (numMain == 0)
        return;

    // Longer calls are split so that every buffer sized in prepare suffices.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        // With a maxBlock of 512, a call of 1300 samples becomes 512, 512 and 276. Filters, fades
        // and the control counter carry over between chunks.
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
    // The order of the steps is the signal path: a change of mode, the dry copy, input gain,
    // KickPocket, bands and character, output gain, the aligning delay, and last the audition and
    // bypass fades.
    const int mode = engineModeFor (settings.phaseMode, settings.quality);
    bool dyn = settings.kickPocket.enabled;
    for (const auto& b : settings.bands)
        dyn = dyn || (b.active && b.dynamic);
    dynamicContent.store (dyn, std::memory_order_relaxed);

    if (mode != currentMode ||
        latencyFor (settings.phaseMode, settings.quality, sampleRate) != currentLatency ||
        settings.quality != modeQuality)
        switchMode (mode);

    // Dry copy (before any replacement of non-finite samples), delayed to the latency.
    float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    // The copy follows switchMode, which may have changed and cleared the delay, and precedes the
    // input gain, so bypass gives the input as it came, only later.
    for (int ch = 0; ch < numMain; ++ch)
        std::memcpy (dry[ch], main[ch], sizeof (float) * (size_t) n);
    dryDelay.process (dry, numMain, n);

    // This has to run before resetPending is cleared below, because that flag lets an audition
    // start at full level after a reset.
    updateAuditionTarget();

    if (resetPending)
    {
        bypassFadePos = settings.bypass ? fadeLength : 0;
        resetPending = false;
    }

    for (int ch = 0; ch < numMain; ++ch)
        for (int i = 0; i < n; ++i)
            main[ch][i] = finiteOrZero (main[ch][i]);

    // Gains follow their targets in dB with the 10 ms one-pole; exactly 1 costs nothing.
    const double inTarget = (double) (float) std::pow (10.0, settings.inGainDb * 0.05);
    const double outTarget = (double) (float) std::pow (10.0, settings.outGainDb * 0.05);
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
        // At rest on 1 the loop is skipped. At rest on another value the gain is constant but
        // still has to be multiplied in.
        if (g == target && g == 1.0)
            return;
        const double c = smoothingCoeff;
        for (int i = 0; i < n; ++i)
        {
            if (g != target || db != targetDb)
            {
                db = targetDb + (db - targetDb) * c;
                // A one-pole approaches its target without reaching it, so within a millionth of a
                // dB the gain snaps. That ends the exponential per sample and makes the exact
                // comparisons above succeed.
                if (std::abs (db - targetDb) < 1.0e-6)
                {
                    db = targetDb;
                    g = target;
                }
                else
                {
                    g = std::exp (db * std::log (10.0) / 20.0);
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
        kickPocket.setSettings (toKickPocketSettings (settings.kickPocket));
        float* listen[2] = {listenBuffers[0].data(), listenBuffers[1].data()};
        float* delta[2] = {deltaBuffers[0].data(), deltaBuffers[1].data()};
        kickPocket.render (main, numMain, key, numKey, n, auditionTarget == -2, listen, delta);
        // The target outlasts the request until the fade-out has finished, so the audition signal
        // is still produced during it.
        if (auditionTarget != -1)
            renderAudition (numMain, n);
    }

    switch (currentMode)
    {
        case 0:
        case 3:
            updateCharacterStage (true);
            renderBaseRate (main, numMain, key, numKey, n);
            runCharacterStages (characterStages, main, numMain, n);
            break;
        case 6:
            // In mode 6 a character change also waits while the fallback and the convolution
            // change places, and while the convolution plays although linearNeedsNatural asks for
            // the fallback.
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
            renderPassThrough (n);
            break;
    }

    applyGain (outGain, outGainDb, outTarget, settings.outGainDb);

    // The check is repeated before the output delay, so a value that overflowed in processing is
    // not stored there and sent out later.
    for (int ch = 0; ch < numMain; ++ch)
        for (int i = 0; i < n; ++i)
            main[ch][i] = finiteOrZero (main[ch][i]);

    outputDelay.process (main, numMain, n);

    // Final mix: audition fade, then bypass fade, raised-cosine over fadeLength samples.
    const int len = fadeLength;
    const auto w = [len] (int k)
    { return k < len ? 0.5 - 0.5 * std::cos (std::numbers::pi * (double) k / (double) len) : 1.0; };
    for (int i = 0; i < n; ++i)
    {
        if (auditionActive)
        {
            // Until the audition delay has filled with the new signal the fade waits at its
            // position; afterwards it advances by one step per sample.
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
            // The audition is mixed first and bypass on top of it, so a full bypass is heard as
            // the dry signal whatever the audition does. The end positions take the source
            // directly, without a blend.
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
    // The Natural path keeps its own band states, and the base-rate bands stand still while it
    // plays. The read-out must come from whichever set is running, which in mode 6 depends on the
    // fallback.
    const bool naturalRuns =
        currentMode == 4 || currentMode == 5 || (currentMode == 6 && fallbackActive);
    for (int b = 0; b < 8; ++b)
        bandGainDb[b].store ((float) (naturalRuns ? naturalBands[b].detector.dynamicGainDb
                                                  : bands[b].detector.dynamicGainDb),
                             std::memory_order_relaxed);
}

} // namespace oveq::reference
