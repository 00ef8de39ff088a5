#include "PluginProcessor.h"

#include "StateMigration.h"
#include "editor/PluginEditor.h"
#include "dsp/BufferOps.h"
#include "dsp/CompressorSteps.h"
#include "dsp/FastMath.h"

#include <ov_params/NoDenormals.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace
{
namespace ids = ovc::ids;

// Evaluated at compile time only: an id that is not in the list fails to compile.
consteval int rawIndex (std::string_view id)
{
    for (std::size_t i = 0; i < ids::all.size(); ++i)
        if (id == ids::all[i])
            return static_cast<int> (i);
    throw "not a parameter id";
}

// Positions in rawValues (host order).
constexpr int rCharacter = rawIndex (ids::character);
constexpr int rInstrument = rawIndex (ids::instrument);
constexpr int rDrumSub = rawIndex (ids::drumSub);
constexpr int rThreshold = rawIndex (ids::threshold);
constexpr int rRatio = rawIndex (ids::ratio);
constexpr int rAttack = rawIndex (ids::attack);
constexpr int rRelease = rawIndex (ids::release);
constexpr int rKnee = rawIndex (ids::knee);
constexpr int rMakeup = rawIndex (ids::makeup);
constexpr int rMix = rawIndex (ids::mix);
constexpr int rHpfOn = rawIndex (ids::hpfOn);
constexpr int rHpfHz = rawIndex (ids::hpfHz);
constexpr int rInputGain = rawIndex (ids::inputGain);
constexpr int rOutputGain = rawIndex (ids::outputGain);
constexpr int rAutoTC = rawIndex (ids::autoTC);
constexpr int rOpto = rawIndex (ids::opto);
constexpr int rAutoThreshold = rawIndex (ids::autoThreshold);
constexpr int rBypass = rawIndex (ids::bypass);
constexpr int rCharMode = rawIndex (ids::charMode);
constexpr int rColour = rawIndex (ids::colour);
constexpr int rVcaAttack = rawIndex (ids::vcaAttack);
constexpr int rVcaRelease = rawIndex (ids::vcaRelease);
constexpr int rVcaAuto = rawIndex (ids::vcaAuto);
constexpr int rVcaRatio = rawIndex (ids::vcaRatio);
constexpr int rFetAttack = rawIndex (ids::fetAttack);
constexpr int rFetRelease = rawIndex (ids::fetRelease);
constexpr int rFetRatio = rawIndex (ids::fetRatio);
constexpr int rVmAttack = rawIndex (ids::vmAttack);
constexpr int rVmRecovery = rawIndex (ids::vmRecovery);
constexpr int rVmMode = rawIndex (ids::vmMode);

// Nearest integer, halves away from zero; 0 for a value that is not finite or out of int range.
// As std::lround without the call (the character is read every block): a float below 1e9 plus
// one half is exact in double, so truncating it rounds.
int roundIndex (float value) noexcept
{
    if (!(std::abs (value) < 1.0e9f))
        return 0;
    const double v = value;
    return v < 0.0 ? -static_cast<int> (0.5 - v) : static_cast<int> (v + 0.5);
}

// Towards zero, with the same guard.
int truncateIndex (float value) noexcept
{
    if (!(std::abs (value) < 1.0e9f))
        return 0;
    return static_cast<int> (value);
}

// A percentage as 0..1; anything not above 0 (NaN too) is 0.
float unitFromPercent (float percent) noexcept
{
    const float x = percent * 0.01f;
    return x > 0.0f ? std::min (x, 1.0f) : 0.0f;
}

float gainFromDb (float db) noexcept
{
    return static_cast<float> (std::pow (10.0, 0.05 * static_cast<double> (db)));
}
} // namespace

float OrvaneCompressorProcessor::CachedGain::forDb (float db) noexcept
{
    if (!(db == lastDb))
    {
        lastDb = db;
        linear = gainFromDb (db);
        unity = std::fabs (linear - 1.0f) < 1e-6f;
    }
    return linear;
}

//==============================================================================
OrvaneCompressorProcessor::SettingsUpdate::SettingsUpdate (OrvaneCompressorProcessor& processor)
    : owner (&processor)
    , lock (processor.settingsMutex)
{
}

OrvaneCompressorProcessor::SettingsUpdate::SettingsUpdate (SettingsUpdate&& other) noexcept
    : owner (std::exchange (other.owner, nullptr))
    , lock (std::move (other.lock))
{
}

OrvaneCompressorProcessor::SettingsUpdate::~SettingsUpdate()
{
    publish();
}

void OrvaneCompressorProcessor::SettingsUpdate::publish()
{
    if (owner != nullptr)
        owner->publishSettings (*this);
}

//==============================================================================
OrvaneCompressorProcessor::OrvaneCompressorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, ovc::statekeys::root, ovc::createParameterLayout())
    , parameterChanges (*this, [] (juce::AudioProcessorParameter&) { return 1u; })
{
    for (std::size_t i = 0; i < ids::all.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (ids::all[i]);
        jassert (rawValues[i] != nullptr);
    }
    for (std::size_t i = 0; i < ovc::trackedPresetIds.size(); ++i)
        trackedParameters[i] = parameters.getParameter (ovc::trackedPresetIds[i]);
    bypassParameter = parameters.getParameter (ids::bypass);
    // A complete record from the start: the audio thread never has to fall back on parameters
    // it read while an update was open.
    handoff.publish (resolveSettings (currentCharacter()));

    engine.setLevelRing (&levelRing);
    startTimer (33);
}

OrvaneCompressorProcessor::~OrvaneCompressorProcessor()
{
    stopTimer();
}

juce::AudioProcessorEditor* OrvaneCompressorProcessor::createEditor()
{
    return new OrvaneCompressorEditor (*this);
}

bool OrvaneCompressorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet() == out &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
ovc::EngineSettings OrvaneCompressorProcessor::resolveSettings (int character) const noexcept
{
    ovc::EngineSettings s;
    s.character = character >= 0 && character <= 4 ? character : 0;

    switch (truncateIndex (raw (rInstrument)))
    {
        case 1:
            s.legacySource = 1;
            break;
        case 2:
            s.legacySource = truncateIndex (raw (rDrumSub)) == 4 ? 3 : 2;
            break;
        case 3:
            s.legacySource = 4;
            break;
        default:
            s.legacySource = 0;
            break;
    }

    s.thresholdDb = raw (rThreshold);
    s.ratio = raw (rRatio);
    s.attackMs = raw (rAttack);
    s.releaseMs = raw (rRelease);
    s.kneeDb = raw (rKnee);
    s.makeupDb = raw (rMakeup);
    s.hpfHz = raw (rHpfHz);
    s.fetAttackMs = raw (rFetAttack);
    s.fetReleaseMs = raw (rFetRelease);
    s.tubeAttackMs = raw (rVmAttack);
    s.inputGainDb = raw (rInputGain);
    s.outputGainDb = raw (rOutputGain);

    s.autoTC = raw (rAutoTC) >= 0.5f;
    s.hpfOn = raw (rHpfOn) >= 0.5f;
    s.vcaAutoRelease = raw (rVcaAuto) >= 0.5f;
    s.bypass = raw (rBypass) >= 0.5f;

    s.colour = unitFromPercent (raw (rColour));
    s.mix = unitFromPercent (raw (rMix));

    s.vcaAttackIndex = roundIndex (raw (rVcaAttack));
    s.vcaReleaseIndex = roundIndex (raw (rVcaRelease));
    s.vcaRatioIndex = roundIndex (raw (rVcaRatio));
    s.fetRatioIndex = roundIndex (raw (rFetRatio));
    s.tubeRecoveryIndex = roundIndex (raw (rVmRecovery));
    s.tubeMode = roundIndex (raw (rVmMode));
    return s;
}

int OrvaneCompressorProcessor::currentCharacter() const noexcept
{
    return std::clamp (roundIndex (raw (rCharMode)), 0, 4);
}

int OrvaneCompressorProcessor::blockCharacter() noexcept
{
    const float value = raw (rCharMode);
    if (!(value == charModeSeen))
    {
        charModeSeen = value;
        charModeIndex = std::clamp (roundIndex (value), 0, 4);
    }
    return charModeIndex;
}

//==============================================================================
void OrvaneCompressorProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    {
        // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the
        // callback lock around every block, so no block meets the engine half prepared.
        const juce::ScopedLock noBlocks (getCallbackLock());
        prepareProcessing (newSampleRate, maximumBlockSize);
    }
    // Outside the lock: a host may answer a latency change from its audio thread.
    if (getLatencySamples() != kLatencySamples)
        setLatencySamples (kLatencySamples);
}

void OrvaneCompressorProcessor::prepareProcessing (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    learner.prepare (newSampleRate);
    learnArmed = false;
    learnInterrupted = false;

    engine.setSettings (resolveSettings (currentCharacter()));
    engine.setRequestedQuality (quality.load (std::memory_order_relaxed));
    engine.prepare (std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 8000.0, 384000.0)
                                                  : 48000.0);
    engine.reset();
    pendingReset.cancel();

    // 20 ms at the host's own rate; a rate that is not finite would never move the ramp.
    const double rampRate = std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    bypassRampStep = static_cast<float> (1.0 / std::max (rampRate * 0.02, 1.0));
    bypassRamp = raw (rBypass) >= 0.5f ? 1.0f : 0.0f;

    const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int samples = std::max (maximumBlockSize, 1);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != samples)
        dryBuffer.setSize (channels, samples, false, false, true);
    dryBuffer.clear();
    for (int ch = 0; ch < kMaxChannels; ++ch)
        dryPointers[ch] =
            ch < dryBuffer.getNumChannels() ? dryBuffer.getWritePointer (ch) : nullptr;
    engineSettingsStale = true;
}

void OrvaneCompressorProcessor::releaseResources()
{
    const juce::ScopedLock noBlocks (getCallbackLock());
    engine.reset();
}

void OrvaneCompressorProcessor::reset()
{
    pendingReset.request();
}

//==============================================================================
void OrvaneCompressorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer,
                                                      juce::MidiBuffer& midi)
{
    hostBypass.store (true, std::memory_order_relaxed);
    processBlock (buffer, midi);
    hostBypass.store (false, std::memory_order_relaxed);
}

void OrvaneCompressorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    ov::params::ScopedNoDenormals noDenormals;

    const int total = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, total);

    const int n = std::min (buffer.getNumChannels(), kMaxChannels);
    const int capacity = dryBuffer.getNumSamples();
    if (n < 1 || total < 1 || capacity < 1)
        return;
    if (pendingReset.take())
        engine.reset();

    const bool offline = isNonRealtime();
    bool playing = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            playing = position->getIsPlaying();
    transportActive.store (offline || playing, std::memory_order_relaxed);
    engine.setRequestedQuality (offline && renderUltra.load (std::memory_order_relaxed)
                                    ? 2
                                    : quality.load (std::memory_order_relaxed));

    const auto token = handoff.beginRead();
    const bool anyParameterMoved = parameterChanges.take() != 0;
    // The character and the legacy switches are read every block, change bit or not: a host's
    // message thread may store a value before it signals it, and the sound must not wait for the
    // signal by a block-size-dependent stretch.
    int character = blockCharacter();
    followLegacyCharacter (character);

    // The live parameters resolve to the same record until one of them or the character moves.
    const bool moved = anyParameterMoved || character != resolvedCharacter;
    if (moved)
    {
        resolved = resolveSettings (character);
        resolvedCharacter = character;
    }
    bool changed = false;
    const ovc::EngineSettings& settings = handoff.select (resolved, token, moved, changed);
    const bool bypass = settings.bypass || hostBypass.load (std::memory_order_relaxed);

    // The learner's context is worked out only in a block that may start, feed or cancel a learn.
    bool feedLearner = false;
    if (raw (rAutoThreshold) >= 0.5f || learnArmed.load() || learnInterrupted.load())
    {
        learnContext =
            ovc::learnContextFor (settings, optoLearn.load (std::memory_order_relaxed), sampleRate);
        controlLearner (bypass, learnContext, feedLearner);
    }

    // The engine keeps the record it had when this one is the same.
    if (changed || engineSettingsStale)
    {
        engine.setSettings (settings);
        engineSettingsStale = false;
    }

    const float inputGain = inputGainFactor.forDb (settings.inputGainDb);
    const float outputGain = outputGainFactor.forDb (settings.outputGainDb);
    const int c = std::min (n, dryBuffer.getNumChannels());
    float peak = 0.0f;
    if (total <= capacity)
        peak = processSubBlock (settings.mix, bypass, 0, total, c, inputGain, outputGain,
                                feedLearner, buffer);
    else
        for (int offset = 0; offset < total; offset += capacity)
            peak = std::max (peak, processSubBlock (settings.mix, bypass, offset,
                                                    std::min (capacity, total - offset), c,
                                                    inputGain, outputGain, feedLearner, buffer));
    // Channels the engine does not see (none in a supported layout) still count for the meter.
    for (int ch = c; ch < n; ++ch)
        peak = std::max (peak, ovc::largestMagnitude (buffer.getReadPointer (ch), total));

    // 20 log10 without the library call, in single precision: only the transfer graph's marker
    // shows it.
    const float level = peak * inputGain;
    inputLevelDb.store (level > 1.0e-8f && std::isfinite (level) ? ovc::fast::gainToDbFloat (level)
                                                                 : -120.0f,
                        std::memory_order_relaxed);
}

float OrvaneCompressorProcessor::processSubBlock (float mixAmount, bool bypass, int offset,
                                                  int length, int c, float inputGain,
                                                  float outputGain, bool feedLearner,
                                                  juce::AudioBuffer<float>& buffer) noexcept
{
    float* const* wet = buffer.getArrayOfWritePointers();
    if (offset > 0)
    {
        for (int ch = 0; ch < c; ++ch)
            wetPointers[ch] = wet[ch] + offset;
        wet = wetPointers;
    }
    const float* const* dry = dryPointers;

    // Before any gain: the meter's peak, and the dry copy, delayed like the wet path.
    const float peak = engine.splitInput (wet, dryPointers, c, length, inputGain);
    if (feedLearner)
        learner.feed (wet, c, length, learnContext);
    engine.process (wet, c, length);

    const float target = bypass ? 1.0f : 0.0f;
    const bool moving = target != bypassRamp;
    if (bypass && !moving)
    {
        // Fully bypassed: the input, delayed like the wet path, without either gain.
        ovc::copyChannels (wet, dry, c, length);
        return peak;
    }

    // Mix, output gain and the bypass crossfade in one pass, each step as it would be on its
    // own: wet = dryScale dry + mix wet, then wet *= outputGain, then the ramp.
    const bool mixing = mixAmount < 1.0f;
    const bool gained = !outputGainFactor.unity;
    if (!mixing && !gained && !moving)
        return peak;
    const float mix = mixAmount;
    const float dryScale = (inputGainFactor.unity ? 1.0f : inputGain) * (1.0f - mixAmount);

    // Steps summed in float fall short of the end by a rounding error, which would add one
    // sample to the 20 ms: within half a step of its end the ramp is at its end.
    const float step = target > bypassRamp ? bypassRampStep : -bypassRampStep;
    const float snapAbove = 1.0f - 0.5f * bypassRampStep, snapBelow = 0.5f * bypassRampStep;
    float reached = bypassRamp;
    auto pass = [&]<bool Mix, bool Gain, bool Ramp>()
    {
        for (int ch = 0; ch < c; ++ch)
        {
            float* w = wet[ch];
            const float* d = dry[ch];
            float x = bypassRamp;
            for (int i = 0; i < length; ++i)
            {
                float y = w[i];
                if constexpr (Mix)
                    y = dryScale * d[i] + mix * y;
                if constexpr (Gain)
                    y *= outputGain;
                if constexpr (Ramp)
                {
                    x += step;
                    x = x >= snapAbove ? 1.0f : (x <= snapBelow ? 0.0f : x);
                    y = (1.0f - x) * y + x * d[i];
                }
                w[i] = y;
            }
            reached = x;
        }
    };
    if (moving)
    {
        if (mixing)
            gained ? pass.template operator()<true, true, true>()
                   : pass.template operator()<true, false, true>();
        else
            gained ? pass.template operator()<false, true, true>()
                   : pass.template operator()<false, false, true>();
        bypassRamp = reached;
    }
    else if (mixing)
    {
        gained ? pass.template operator()<true, true, false>()
               : pass.template operator()<true, false, false>();
    }
    else
    {
        pass.template operator()<false, true, false>();
    }
    return peak;
}

//==============================================================================
void OrvaneCompressorProcessor::followLegacyCharacter (int& character) noexcept
{
    // A plain load first: the exchange is a locked instruction, and a resync is rare.
    if (legacyResync.load (std::memory_order_relaxed) &&
        legacyResync.exchange (false, std::memory_order_acq_rel))
    {
        charModeRequest.store (-1, std::memory_order_relaxed);
        legacyCharacter = raw (rCharacter);
        legacyOpto = raw (rOpto);
        pendingCharacter = -1;
    }
    else
    {
        const float c = raw (rCharacter);
        const float o = raw (rOpto);
        if (!(c == legacyCharacter) || !(o == legacyOpto))
        {
            // A host moved a legacy switch: the sound follows at once, "charMode" on the next
            // tick.
            legacyCharacter = c;
            legacyOpto = o;
            const int legacy =
                o >= 0.5f ? ovc::kOpto : (roundIndex (c) == 1 ? ovc::kFet : ovc::kModern);
            pendingCharacter = legacy;
            charModeRequest.store (legacy, std::memory_order_relaxed);
        }
    }

    if (pendingCharacter >= 0)
    {
        if (character == pendingCharacter)
            pendingCharacter = -1;
        else
            character = pendingCharacter;
    }
}

void OrvaneCompressorProcessor::controlLearner (bool bypass, const ovc::LearnContext& context,
                                                bool& feedLearner) noexcept
{
    const float threshold = raw (rThreshold);
    bool cancelled = false;
    bool interrupted = false;

    // A threshold the user moves while a learn is armed ends the learn.
    if (learnArmed.load() && !learnApplying.load() &&
        std::abs (threshold - learnStartThreshold) > 0.05f)
    {
        learnInterrupted = true;
        learner.requestCancel();
        interrupted = true;
    }

    if (interrupted || learnInterrupted.load())
    {
        learnArmed = false;
        cancelled = true;
    }
    else if (raw (rAutoThreshold) >= 0.5f && !bypass)
    {
        if (!learnArmed.load())
        {
            learner.setPendingContext (context);
            learner.requestStart();
            learnStartThreshold = threshold;
            learnArmed = true;
        }
    }
    else if (learnArmed.load())
    {
        learner.requestCancel();
        learnArmed = false;
        cancelled = true;
    }

    feedLearner = learnArmed.load() && !bypass;
    if (cancelled && !feedLearner)
        learner.feed (nullptr, 0, 0, context); // takes the cancel now
}

//==============================================================================
OrvaneCompressorProcessor::SettingsUpdate OrvaneCompressorProcessor::beginSettingsUpdate()
{
    SettingsUpdate update (*this);
    handoff.openUpdate();
    changeCounter.fetch_add (1);

    const bool armed = learnArmed.load();
    learnArmedAtUpdate = armed;
    if (armed)
        learnInterrupted = true;
    learner.requestCancel();
    return update;
}

void OrvaneCompressorProcessor::publishSettings (SettingsUpdate& update)
{
    if (update.owner != this)
    {
        jassert (update.owner == nullptr);
        return;
    }

    // A legacy switch's request from before this update would override what it restored.
    charModeRequest.store (-1);
    legacyResync = true;
    const auto settings = resolveSettings (currentCharacter());
    const bool wasArmed = learnArmedAtUpdate.exchange (false);

    ovc::PresetSnapshot snapshot;
    snapshotPresetValues (snapshot);
    snapshot.changeCounter = changeCounter.fetch_add (1) + 1;
    {
        const juce::ScopedLock sl (presetLock);
        publishedSnapshot = snapshot;
    }

    handoff.publish (settings);
    update.owner = nullptr;
    update.lock.unlock();

    if (wasArmed && raw (rAutoThreshold) >= 0.5f)
    {
        // A host may restore its state on any thread; the switch-off is a gesture, which belongs
        // to the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
            switchAutoThresholdOff();
        else
            autoThresholdOffPending = true;
    }
}

void OrvaneCompressorProcessor::snapshotPresetValues (ovc::PresetSnapshot& snapshot) const
{
    snapshot.count = 0;
    for (auto* p : trackedParameters)
        snapshot.values[snapshot.count++] = p != nullptr ? p->getValue() : 0.0f;
}

void OrvaneCompressorProcessor::setCurrentPreset (const juce::String& id, bool edited)
{
    const juce::ScopedLock sl (presetLock);
    currentPresetId = id;
    currentPresetEdited = edited;
}

std::pair<juce::String, bool> OrvaneCompressorProcessor::getCurrentPreset() const
{
    const juce::ScopedLock sl (presetLock);
    return {currentPresetId, currentPresetEdited};
}

bool OrvaneCompressorProcessor::markCurrentPresetEdited()
{
    const juce::ScopedLock sl (presetLock);
    if (currentPresetId.isEmpty() || currentPresetEdited)
        return false;
    currentPresetEdited = true;
    return true;
}

ovc::PresetSnapshot OrvaneCompressorProcessor::getPublishedSnapshot() const
{
    const juce::ScopedLock sl (presetLock);
    return publishedSnapshot;
}

//==============================================================================
void OrvaneCompressorProcessor::setParameterAsGesture (const char* id, float plainValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

void OrvaneCompressorProcessor::switchAutoThresholdOff()
{
    if (raw (rAutoThreshold) >= 0.5f)
        setParameterAsGesture (ids::autoThreshold, 0.0f);
}

void OrvaneCompressorProcessor::timerCallback()
{
    const int request = charModeRequest.exchange (-1);
    if (request >= 0)
        setParameterAsGesture (ids::charMode, static_cast<float> (request));

    if (autoThresholdOffPending.exchange (false))
        switchAutoThresholdOff();

    runLearnerStep();
}

void OrvaneCompressorProcessor::runLearnerStep()
{
    float threshold = 0.0f;
    if (learnInterrupted.load())
    {
        // An interrupted learn's result is dropped, never applied.
        learner.analyseIfCaptured();
        if (!learner.takeResult (threshold))
            learner.poll();
        if (learner.getState() != ovc::LearnState::Capturing)
            learnInterrupted = false;
        switchAutoThresholdOff();
        return;
    }

    learner.analyseIfCaptured();
    if (learner.takeResult (threshold))
    {
        learnApplying = true;
        setParameterAsGesture (ids::threshold, threshold);
        setParameterAsGesture (ids::autoThreshold, 0.0f);
        learnApplying = false;
    }
    else if (learner.poll())
    {
        switchAutoThresholdOff();
    }
}
