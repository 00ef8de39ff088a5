#include "PluginProcessor.h"

#include "EqPresetBinding.h"
#include "EqState.h"
#include "editor/PluginEditor.h"

#include <ov_params/BlockPeak.h>
#include <ov_params/NoDenormals.h>
#include <ov_platform/ThreadPriority.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>


namespace
{
constexpr int silentSaturation = 1 << 30;

// Groups of the settings snapshot: one bit per band (its fields and key), KickPocket, and the
// gains, bypass and character.
constexpr std::uint32_t kickPocketChanged = 1u << oveq::kNumBands;
constexpr std::uint32_t globalsChanged = kickPocketChanged << 1;

std::uint32_t groupOf (const oveq::ParameterValues& v, oveq::RawValue raw) noexcept
{
    if (raw == nullptr)
        return 0;
    for (int b = 0; b < oveq::kNumBands; ++b)
    {
        const auto& band = v.bands[b];
        if (raw == band.key || std::find (std::begin (band.field), std::end (band.field), raw) !=
                                   std::end (band.field))
            return 1u << b;
    }
    const auto& k = v.kickPocket;
    for (const auto* p : {k.enabled, k.freqHz, k.q, k.depthDb, k.thresholdDb, k.attackMs,
                          k.recoveryMs, k.kneeDb, k.bypass, k.audition, k.key})
        if (raw == p)
            return kickPocketChanged;
    for (const auto* p : {v.inGainDb, v.outGainDb, v.eqBypass, v.eqCharacter})
        if (raw == p)
            return globalsChanged;
    return 0;
}
} // namespace

//==============================================================================
OrvaneEQAudioProcessor::OrvaneEQAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "OVEQ", oveq::createParameterLayout())
    , designerThread (&engine)
    , parameterChanges (*this,
                        [this] (juce::AudioProcessorParameter& p)
                        {
                            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&p);
                            return ranged != nullptr
                                       ? groupOf (parameterValues,
                                                  parameters.getRawParameterValue (ranged->paramID))
                                       : 0u;
                        })
    , settings (oveq::readEqSettings (parameterValues))
    , bypassParameter (parameters.getParameter (oveq::ids::eqBypass))
{
    presetManager = oveq::makeEqPresetManager (*this, parameters, bandAllocMask);
}

OrvaneEQAudioProcessor::~OrvaneEQAudioProcessor()
{
    designerThread.stop();
}

//==============================================================================
// Makes a write counter odd for this writer, waiting out another one; returns the even value
// it had, which the writer stores plus 2 when done.
static std::uint32_t beginWrites (std::atomic<std::uint32_t>& writes) noexcept
{
    auto count = writes.load (std::memory_order_relaxed);
    for (;;)
    {
        if ((count & 1u) != 0)
        {
            std::this_thread::yield();
            count = writes.load (std::memory_order_relaxed);
            continue;
        }
        if (writes.compare_exchange_weak (count, count + 1, std::memory_order_acq_rel))
            return count;
    }
}

void OrvaneEQAudioProcessor::storeModePair (int phase, int newQuality) noexcept
{
    const auto count = beginWrites (modeWrites);
    phaseMode.store (phase, std::memory_order_relaxed);
    if (betweenModeStores)
        betweenModeStores();
    quality.store (newQuality, std::memory_order_relaxed);
    modeWrites.store (count + 2, std::memory_order_release);
}

bool OrvaneEQAudioProcessor::tryReadModePair (int& phase, int& pairQuality) const noexcept
{
    const auto before = modeWrites.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    const int p = phaseMode.load (std::memory_order_relaxed);
    const int q = quality.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    if (modeWrites.load (std::memory_order_relaxed) != before)
        return false;
    phase = p;
    pairQuality = q;
    return true;
}

void OrvaneEQAudioProcessor::readModePair (int& phase, int& pairQuality) const noexcept
{
    while (!tryReadModePair (phase, pairQuality))
        std::this_thread::yield();
}

int OrvaneEQAudioProcessor::getEffectivePhaseMode() const noexcept
{
    int phase = 0, q = 0;
    readModePair (phase, q);
    return oveq::effectivePhaseMode (phase, q);
}

int OrvaneEQAudioProcessor::computeLatency() const noexcept
{
    int phase = 0, q = 0;
    readModePair (phase, q);
    // The engine's working rate, so a host outside 8..384 kHz is still told the true delay.
    return oveq::latencyFor (oveq::effectivePhaseMode (phase, q), q,
                             oveq::engineSampleRate (currentRate()));
}

void OrvaneEQAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    designerThread.stop();

    int latency = 0;
    {
        // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the
        // callback lock around every block, so no block meets the engine half prepared.
        const juce::ScopedLock noBlocks (getCallbackLock());
        prepareEngine (sampleRate, maximumExpectedSamplesPerBlock);
        int phase = 0, q = 0;
        readModePair (phase, q);
        latency = oveq::latencyFor (oveq::effectivePhaseMode (phase, q), q,
                                    oveq::engineSampleRate (sampleRate));
        if (whilePreparing)
            whilePreparing();
    }
    // Outside the lock: a host may answer a latency change from its audio thread.
    setLatencySamples (latency);

    // At the host's ordinary priority: the kernel is late for as long as the designer waits for
    // a core, and it works in short bursts. JUCE's background priority is the idle class on
    // Windows, and on Linux in later JUCE releases, where an unprivileged thread cannot leave it
    // again.
    designerThread.startThread (juce::Thread::Priority::normal);
}

void OrvaneEQAudioProcessor::prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    preparedRate = sampleRate;
    engine.prepare (sampleRate, preparedBlockSize);
    pendingReset.cancel();
    settingsPending = true;
    restoreFadeLength = std::max (1, (int) std::lround (sampleRate * 0.02));
    clearRestoreFade();

    if (keyScratch.getNumChannels() != 2 || keyScratch.getNumSamples() != 2 * preparedBlockSize)
        keyScratch.setSize (2, 2 * preparedBlockSize);
    monoScratch.assign ((size_t) std::min (preparedBlockSize, analysisRingSize), 0.0f);
    clearKeyState();

    if (keyHpfOnValue == nullptr)
        keyHpfOnValue = parameters.getRawParameterValue (oveq::ids::scHpfOn);
    if (keyHpfHzValue == nullptr)
        keyHpfHzValue = parameters.getRawParameterValue (oveq::ids::scHpfHz);
}

void OrvaneEQAudioProcessor::clearKeyState() noexcept
{
    hs1[0] = hs1[1] = hs2[0] = hs2[1] = 0.0;
    keySilentSamples = silentSaturation;
    keySignalPresent.store (false, std::memory_order_relaxed);
}

void OrvaneEQAudioProcessor::clearRestoreFade() noexcept
{
    restoreFade = RestoreFade::none;
    restoreFadePos = restoreFadeLength;
    playedSincePrepare = lastOutputSilent = false;
}

void OrvaneEQAudioProcessor::restartForRestore() noexcept
{
    // The restored state starts as in a fresh instance.
    engine.restart();
    clearKeyState();
    settingsPending = true;
}

void OrvaneEQAudioProcessor::applyRestoreFade (float* const* channels, int numChannels,
                                               int n) noexcept
{
    const int len = restoreFadeLength;
    for (int i = 0; i < n; ++i)
    {
        if (restoreFade == RestoreFade::out)
            restoreFadePos = std::max (0, restoreFadePos - 1);
        else if (restoreFade == RestoreFade::in && ++restoreFadePos >= len)
        {
            restoreFadePos = len;
            restoreFade = RestoreFade::none;
            return;
        }
        const auto g = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi *
                                                      (double) restoreFadePos / (double) len));
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= g;
    }
}

void OrvaneEQAudioProcessor::reset()
{
    pendingReset.request();
}

void OrvaneEQAudioProcessor::releaseResources()
{
    designerThread.stop();
    const juce::ScopedLock noBlocks (getCallbackLock());
    if (preparedBlockSize > 0)
        engine.reset();
    settingsPending = true;
}

double OrvaneEQAudioProcessor::getTailLengthSeconds() const
{
    if (getEffectivePhaseMode() != 1)
        return 0.0;
    const double rate = oveq::engineSampleRate (currentRate());
    return (double) oveq::linearHalfLength (rate) / rate;
}

bool OrvaneEQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() < 2 || layouts.outputBuses.size() < 1)
        return false;

    const auto& out = layouts.outputBuses.getReference (0);
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.inputBuses.getReference (0) != out)
        return false;

    const auto& key = layouts.inputBuses.getReference (1);
    return key.isDisabled() || key == juce::AudioChannelSet::mono() ||
           key == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorParameter* OrvaneEQAudioProcessor::getBypassParameter() const
{
    // The VST3 wrapper asks on every block.
    return bypassParameter;
}

juce::AudioProcessorEditor* OrvaneEQAudioProcessor::createEditor()
{
    return new OrvaneEQAudioProcessorEditor (*this);
}

//==============================================================================
void OrvaneEQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    oveq::EqStoredSettings s;
    // Saved as a restore would rebuild it (bands switched on count as allocated), so a state
    // that is saved, restored and saved again is byte-identical.
    s.bandAllocMask =
        oveq::computeBandAllocMask (parameters, bandAllocMask.load (std::memory_order_relaxed)) &
        0xff;
    readModePair (s.phaseMode, s.quality);
    oveq::writeEqState (parameters, presetManager.get(), s, destData);
}

void OrvaneEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restores = beginWrites (restoreWrites);
    auto s = oveq::restoreEqState (*this, parameters, data, sizeInBytes);
    if (s)
        storeModePair (s->phaseMode, s->quality);
    restoreWrites.store (restores + 2, std::memory_order_release);

    if (s)
    {
        bandAllocMask.store (s->bandAllocMask, std::memory_order_relaxed);
        setLatencySamples (computeLatency());
        if (presetManager != nullptr)
            presetManager->readState (parameters.state);
    }
}

//==============================================================================
bool OrvaneEQAudioProcessor::readAnalysis (float* dest, int count) const noexcept
{
    count = std::clamp (count, 0, analysisRingSize);
    const auto w0 = analysisWritten.load (std::memory_order_acquire);
    // The writer may be storing into the same elements: relaxed atomic reads, then a fence so
    // that seeing any of its new samples means seeing the pending count it stored before them.
    for (int j = 0; j < count; ++j)
        dest[j] = std::atomic_ref<float> (
                      const_cast<float&> (analysisRing[(w0 - (std::uint32_t) count +
                                                        (std::uint32_t) j) %
                                                       (std::uint32_t) analysisRingSize]))
                      .load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto p = analysisPending.load (std::memory_order_relaxed);
    return (std::uint64_t) (p - w0) + (std::uint64_t) count <= (std::uint64_t) analysisRingSize;
}

//==============================================================================
void OrvaneEQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (preparedBlockSize <= 0)
        return;

    // As prepared, but the designer keeps running and its designs stay valid: the settings
    // are applied again, and the paths start over with them.
    if (pendingReset.take())
    {
        engine.restart();
        clearKeyState();
        clearRestoreFade();
        settingsPending = true;
    }

    const int total = buffer.getNumSamples();
    if (total <= preparedBlockSize)
    {
        processChunk (buffer);
        return;
    }

    for (int done = 0; done < total; done += preparedBlockSize)
    {
        // Refers to the host's channels; copies no audio.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        done, std::min (preparedBlockSize, total - done));
        processChunk (chunk);
    }
}

void OrvaneEQAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    ov::params::ScopedNoDenormals noDenormals;

    bool locked = isNonRealtime();
    if (auto* head = getPlayHead())
        if (auto pos = head->getPosition())
            locked = locked || pos->getIsPlaying();
    latencyLocked.store (locked, std::memory_order_relaxed);

    // The buses' channels, as getBusBuffer finds them: the main input's first, the key's next.
    float* const* channels = buffer.getArrayOfWritePointers();
    const int mainChannels = getChannelCountOfBus (true, 0);
    const int n = buffer.getNumSamples();
    const int nMain = std::min (mainChannels, 2);
    if (nMain == 0 || n == 0)
        return;

    if (restoreFade == RestoreFade::out && restoreFadePos == 0)
    {
        restartForRestore();
        restoreFade = RestoreFade::in;
    }

    // Before the request is posted, so the designer thread leaves it to this one.
    designerThread.setOffline (isNonRealtime());
    updateSettings();

    // Offline, the block's own designs are made here, before it plays: a wait for the designer
    // thread would make what it plays depend on the load.
    if (isNonRealtime() && designerThread.isThreadRunning())
        designerThread.serveOffline();

    const float* keyPtrs[2] = {nullptr, nullptr};
    int nKey = 0;
    if (getBusCount (true) > 1)
    {
        const int nk = std::min (getChannelCountOfBus (true, 1), 2);
        bool usable = nk > 0;
        for (int ch = 0; ch < nk; ++ch)
        {
            keyPtrs[ch] = channels[mainChannels + ch];
            usable = usable && keyPtrs[ch] != nullptr;
        }
        nKey = usable ? nk : 0;
    }

    const double rate = currentRate();
    if (nKey > 0)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < nKey; ++ch)
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (keyPtrs[ch][i]));
        if (peak > 1.0e-5f)
            keySilentSamples = 0;
        else
            keySilentSamples = (int) std::min<std::int64_t> ((std::int64_t) keySilentSamples + n,
                                                             silentSaturation);
        keySignalPresent.store (keySilentSamples < (int) rate, std::memory_order_relaxed);

        const bool hpfOn =
            keyHpfOnValue != nullptr && keyHpfOnValue->load (std::memory_order_relaxed) >= 0.5f;
        if (hpfOn && n <= keyScratch.getNumSamples())
        {
            filterKey (keyPtrs, nKey, n, rate);
            for (int ch = 0; ch < nKey; ++ch)
                keyPtrs[ch] = keyScratch.getReadPointer (ch);
        }
        else
        {
            hs1[0] = hs1[1] = hs2[0] = hs2[1] = 0.0;
        }
    }
    else
    {
        keySilentSamples = silentSaturation;
        keySignalPresent.store (false, std::memory_order_relaxed);
    }

    float* mainPtrs[2] = {channels[0], nMain > 1 ? channels[1] : nullptr};
    engine.process (mainPtrs, nMain, nKey > 0 ? keyPtrs : nullptr, nKey, n);
    playedSincePrepare = true;
    if (restoreFade != RestoreFade::none)
        applyRestoreFade (mainPtrs, nMain, n);

    // Analysis ring: mono mix of the processed channels, worked out apart from the ring's
    // stores so the mixing runs in vector registers.
    const int k = std::min (n, analysisRingSize);
    float* mono = monoScratch.data();
    const float scale = 1.0f / (float) nMain;
    if (nMain > 1)
    {
        const float* l = mainPtrs[0];
        const float* r = mainPtrs[1];
        for (int i = 0; i < k; ++i)
            mono[i] = ((0.0f + l[i]) + r[i]) * scale;
    }
    else
    {
        for (int i = 0; i < k; ++i)
            mono[i] = (0.0f + mainPtrs[0][i]) * scale;
    }
    const auto w0 = analysisWritten.load (std::memory_order_relaxed);
    analysisPending.store (w0 + (std::uint32_t) k, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    // In at most two runs, where the ring wraps.
    for (int i = 0; i < k;)
    {
        const int at = (int) ((w0 + (std::uint32_t) i) % (std::uint32_t) analysisRingSize);
        const int run = std::min (k - i, analysisRingSize - at);
        float* ring = analysisRing + at;
        for (int j = 0; j < run; ++j)
            std::atomic_ref<float> (ring[j]).store (mono[i + j], std::memory_order_relaxed);
        i += run;
    }
    analysisWritten.store (w0 + (std::uint32_t) k, std::memory_order_release);

    float p = 0.0f;
    for (int ch = 0; ch < nMain; ++ch)
        p = std::max (p, ov::params::largestMagnitude (mainPtrs[ch], n));
    lastOutputSilent = p <= 1.0e-6f; // -120 dBFS
    auto current = outputPeak.load (std::memory_order_relaxed);
    while (p > current && !outputPeak.compare_exchange_weak (current, p, std::memory_order_relaxed))
    {
    }
}

void OrvaneEQAudioProcessor::updateSettings() noexcept
{
    // A block plays one whole state: none while a restore is under way, and none read while
    // one began (it is read again at the next block).
    const auto restores = restoreWrites.load (std::memory_order_acquire);
    if ((restores & 1u) == 0)
    {
        const auto changed = parameterChanges.take();
        // While a writer is between its stores this block keeps the pair it has.
        int storedPhase = 0, q = settings.quality;
        const bool pairRead = tryReadModePair (storedPhase, q);
        const int phase =
            pairRead ? oveq::effectivePhaseMode (storedPhase, q) : settings.phaseMode;
        if (changed != 0 || q != settings.quality || phase != settings.phaseMode)
        {
            auto next = settings;
            for (int b = 0; b < oveq::kNumBands; ++b)
                if ((changed & (1u << b)) != 0)
                    next.bands[b] = oveq::readBandParams (parameterValues.bands[b]);
            if ((changed & kickPocketChanged) != 0)
                next.kickPocket = oveq::readKickPocketParams (parameterValues.kickPocket);
            if ((changed & globalsChanged) != 0)
                oveq::readGlobals (parameterValues, next);
            next.quality = q;
            next.phaseMode = phase;

            std::atomic_thread_fence (std::memory_order_acquire);
            if (restoreWrites.load (std::memory_order_relaxed) == restores)
            {
                settings = next;
                settingsPending = true;
                if (restores != restoresTaken && playedSincePrepare)
                {
                    // From the gain it has; an old state that plays silence is cut at once.
                    if (lastOutputSilent)
                    {
                        restartForRestore();
                        if (restoreFade == RestoreFade::out)
                            restoreFade = RestoreFade::in;
                    }
                    else
                        restoreFade = RestoreFade::out;
                }
            }
            else
            {
                parameterChanges.raiseAll();
            }
        }
    }

    if ((restores & 1u) == 0)
        restoresTaken = restores;

    // The same settings again would change nothing in the engine; the old state fades out with
    // its own.
    if (settingsPending && restoreFade != RestoreFade::out)
    {
        engine.applySettings (settings);
        settingsPending = false;
    }
}

void OrvaneEQAudioProcessor::filterKey (const float* const* key, int nKey, int n, double rate)
{
    double f = 80.0;
    if (keyHpfHzValue != nullptr)
        f = (double) keyHpfHzValue->load (std::memory_order_relaxed);

    // An unordered comparison (NaN) also counts as a change.
    if (!(rate == designRate) || !(f == designFreqHz))
    {
        designRate = rate;
        designFreqHz = f;
        const double w = std::min (0.45 * rate, f) * juce::MathConstants<double>::twoPi / rate;
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha;
        const double c = std::cos (w);
        hb0 = hb2 = (1.0 + c) / 2.0 / a0;
        hb1 = -(1.0 + c) / a0;
        ha1 = -2.0 * c / a0;
        ha2 = (1.0 - alpha) / a0;
    }

    for (int m = 0; m < nKey; ++m)
    {
        const int s = std::min (m, 1);
        const float* in = key[m];
        float* out = keyScratch.getWritePointer (m);
        for (int i = 0; i < n; ++i)
        {
            const double x = std::isfinite (in[i]) ? (double) in[i] : 0.0;
            double y = hb0 * x + hs1[s];
            hs1[s] = hb1 * x - ha1 * y + hs2[s];
            hs2[s] = hb2 * x - ha2 * y;
            if (!std::isfinite (y) || !std::isfinite (hs1[s]) || !std::isfinite (hs2[s]))
            {
                hs1[s] = hs2[s] = 0.0;
                y = 0.0;
            }
            out[i] = (float) y;
        }
    }
}

//==============================================================================
void OrvaneEQAudioProcessor::DesignerThread::run()
{
    // The ordinary class and priority, whatever JUCE started it at: not the idle class or the
    // lowest ordinary priority, which starve for as long as other threads keep the cores busy.
    ordinary.store (ov::platform::useOrdinaryThreadPriority(), std::memory_order_release);
    // Long designs check for a stop request between bands and passes, so stopping never has
    // to kill the thread; there it also gives the core up to whatever else is ready.
    auto shouldStop = [this]
    {
        if (atStopCheck)
            atStopCheck();
        juce::Thread::yield();
        return threadShouldExit();
    };
    const auto stop = oveq::StopCheck::of (shouldStop);
    while (!threadShouldExit())
    {
        while (!threadShouldExit() && tryDesignJob (stop))
        {
        }
        wait (5);
    }
    if (atExit)
        atExit();
}

bool OrvaneEQAudioProcessor::DesignerThread::tryDesignJob (oveq::StopCheck stop) noexcept
{
    if (designing.exchange (true, std::memory_order_seq_cst))
        return false;
    // Read with the claim held: either this sees a render that went offline and leaves the
    // request to it, or that render finds the claim taken and waits for this one job.
    const bool served =
        !offline.load (std::memory_order_seq_cst) && oveq::runDesignJob (*engine, stop);
    designing.store (false, std::memory_order_release);
    return served;
}

void OrvaneEQAudioProcessor::DesignerThread::serveOffline() noexcept
{
    // Only a job taken just before the render went offline holds the claim: one design at most.
    if (designing.exchange (true, std::memory_order_seq_cst))
    {
        waits.fetch_add (1, std::memory_order_relaxed);
        while (designing.exchange (true, std::memory_order_seq_cst))
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    while (oveq::runDesignJob (*engine))
    {
    }
    designing.store (false, std::memory_order_release);
}

void OrvaneEQAudioProcessor::DesignerThread::stop()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}
