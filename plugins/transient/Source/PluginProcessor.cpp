#include "PluginProcessor.h"
#include "editor/TransientEditor.h"

#include <ov_params/NoDenormals.h>

#include <algorithm>
#include <cmath>

namespace ovt
{

namespace
{
float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// The bypass crossfade lasts 20 ms.
constexpr double bypassFadeSeconds = 0.02;
// Below this the displayed gain of a fade reads as -120 dB.
constexpr double displayFloor = 1.0e-6;

// JUCE's position has no "not known" for isPlaying. A position that says nothing of a transport
// (the Standalone's player and a host without one give only a sample clock) is not a stopped
// transport: it is none.
bool describesATransport (const juce::AudioPlayHead::PositionInfo& p) noexcept
{
    return p.getIsPlaying() || p.getIsRecording() || p.getIsLooping() || p.getBpm().hasValue() ||
           p.getTimeSignature().hasValue() || p.getPpqPosition().hasValue() ||
           p.getPpqPositionOfLastBarStart().hasValue() || p.getLoopPoints().hasValue() ||
           p.getBarCount().hasValue() || p.getFrameRate().hasValue() ||
           p.getEditOriginTime().hasValue();
}
} // namespace

TransientProcessor::TransientProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMS", createParameterLayout())
    , presetManager (*this, parameters, makePresetOptions())
    , undoState (presetManager)
    , undoHistory (*this, &undoState)
{
    attackValue = parameters.getRawParameterValue (ids::attack);
    sustainValue = parameters.getRawParameterValue (ids::sustain);
    timingValue = parameters.getRawParameterValue (ids::timing);
    outputValue = parameters.getRawParameterValue (ids::output);
    mixValue = parameters.getRawParameterValue (ids::mix);
    detectHpfValue = parameters.getRawParameterValue (ids::detectHpf);
    gainSmoothValue = parameters.getRawParameterValue (ids::gainSmooth);
    bypassValue = parameters.getRawParameterValue (ids::bypass);
    bypassParameter = parameters.getParameter (ids::bypass);

    // The unprepared engine snaps to the current values.
    engine.setParameters (currentParameters());
    presetManager.onLoadTransaction = [this] (bool beginning)
    { handleLoadTransaction (beginning); };
}

TransientProcessor::~TransientProcessor()
{
    presetManager.onLoadTransaction = nullptr;
}

juce::AudioProcessorEditor* TransientProcessor::createEditor()
{
    return new TransientEditor (*this);
}

juce::AudioProcessorParameter* TransientProcessor::getBypassParameter() const
{
    // The VST3 wrapper asks on every block.
    return bypassParameter;
}

bool TransientProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet() == out &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

TransientEngine::Parameters TransientProcessor::currentParameters() const noexcept
{
    TransientEngine::Parameters p;
    p.attackDb = load (attackValue);
    p.sustainDb = load (sustainValue);
    p.timing = load (timingValue);
    p.outputDb = load (outputValue);
    p.mix = load (mixValue) * 0.01f;
    p.detectHpfHz = load (detectHpfValue);
    p.gainSmoothMs = load (gainSmoothValue);
    return p;
}

//==============================================================================
void TransientProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host may prepare while its audio thread still calls in: JUCE's wrappers hold the callback
    // lock around every block, so no block meets the engine half prepared.
    const juce::ScopedLock noBlocks (getCallbackLock());
    // The values as they are now, so that prepare snaps to them: else the first block would
    // glide in from wherever the last run left the settings.
    engine.setParameters (currentParameters());
    engine.prepare (sampleRate);
    pendingReset.cancel();
    // The rate the engine runs at (a rate that is not positive and finite counts as 48 kHz), so
    // the graph never times frames by a rate it cannot use.
    const double rate = engine.getSampleRate();

    capture.allocate (true);
    capture.sampleRate = rate;

    subBlockSize = std::max (samplesPerBlock, 256);
    dryLeft.assign ((size_t) subBlockSize, 0.0f);
    dryRight.assign ((size_t) subBlockSize, 0.0f);
    bypassAmounts.assign ((size_t) subBlockSize, 0.0);
    sampleInfos.assign ((size_t) subBlockSize, {});
    const auto recent = (size_t) std::max (std::lround (resumeListenSeconds * rate), 1L);
    recentLeft.assign (recent, 0.0f);
    recentRight.assign (recent, 0.0f);

    bypassStep = 1.0 / std::max (bypassFadeSeconds * rate, 1.0);
    startAfresh();
    setLatencySamples (0);
}

void TransientProcessor::startAfresh() noexcept
{
    recentWrite = recentFilled = 0;
    // No fade at start: the first block plays in the state the bypass is in.
    lastBypass = load (bypassValue) >= 0.5f;
    bypassMix = lastBypass ? 1.0 : 0.0;
    engineResetPending = lastBypass;
    lastTimeInSamples = -1;
    lastBlockSize = 0;
    transportPrimed = false;

    // The engine was just reset, so only the capture takes the break.
    capture.startNewStream();
}

void TransientProcessor::startNewStream() noexcept
{
    capture.startNewStream();
    engine.streamBreakPending.store (true, std::memory_order_release);
}

void TransientProcessor::updateTransport (int blockLength) noexcept
{
    auto* head = getPlayHead();
    const auto position =
        head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (!position.hasValue() || !describesATransport (*position))
    {
        transportState.store (-1, std::memory_order_relaxed);
        return;
    }

    const bool playing = position->getIsPlaying();
    if (const auto time = position->getTimeInSamples(); time.hasValue())
    {
        const std::int64_t t = *time;
        // The first position after a prepare only tells where the transport is.
        if (transportPrimed)
        {
            const std::int64_t step = t - lastTimeInSamples;
            const bool jump = lastTimeInSamples >= 0 &&
                              (step < 0 || step > 8 * (std::int64_t) std::max (lastBlockSize, 1));
            if (playing != lastPlaying || (playing && jump))
                startNewStream();
        }
        lastTimeInSamples = t;
        lastBlockSize = blockLength;
    }
    transportPrimed = true;
    lastPlaying = playing;
    transportState.store (playing ? 1 : 0, std::memory_order_relaxed);
}

void TransientProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ov::params::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, numSamples);

    const int n = std::min (buffer.getNumChannels(), std::min (getTotalNumOutputChannels(), 2));
    if (n <= 0 || numSamples <= 0 || subBlockSize < 1)
        return;

    if (parameterChanges.take() != 0 || engine.needsParameters())
        engine.setParameters (currentParameters());
    if (pendingReset.take())
    {
        // As prepareToPlay leaves it, at the values of now.
        engine.reset();
        startAfresh();
    }
    updateTransport (numSamples);

    const bool bypassed = load (bypassValue) >= 0.5f;
    if (bypassed != lastBypass)
    {
        startNewStream();
        ++bypassChanges;
        lastBypass = bypassed;
    }
    capture.channelCount = (std::uint16_t) n;
    capture.settingsCounter =
        (std::uint32_t) bypassChanges + (std::uint32_t) engine.settingsChanges;

    float* left = buffer.getWritePointer (0);
    float* right = n == 2 ? buffer.getWritePointer (1) : nullptr;
    for (int at = 0; at < numSamples; at += subBlockSize)
    {
        const int m = std::min (subBlockSize, numSamples - at);
        processSubBlock (left + at, right != nullptr ? right + at : nullptr, m, bypassed);
    }
}

void TransientProcessor::keepRecentInput (int n) noexcept
{
    const int size = (int) recentLeft.size();
    const int skip = std::max (n - size, 0); // only the newest fit
    for (int done = skip; done < n;)
    {
        const int run = std::min (n - done, size - recentWrite);
        std::copy_n (dryLeft.data() + done, run, recentLeft.data() + recentWrite);
        std::copy_n (dryRight.data() + done, run, recentRight.data() + recentWrite);
        done += run;
        recentWrite = recentWrite + run == size ? 0 : recentWrite + run;
    }
    recentFilled = std::min (size, recentFilled + n);
}

void TransientProcessor::listenToRecentInput (bool stereo) noexcept
{
    // Oldest first: the part before the write position (once the ring is full), then the rest.
    const int size = (int) recentLeft.size();
    const int older = recentFilled == size ? size - recentWrite : 0;
    const auto part = [&] (int from, int count) {
        engine.listen (recentLeft.data() + from, stereo ? recentRight.data() + from : nullptr,
                       count);
    };
    part (recentWrite, older);
    part (recentWrite - (recentFilled - older), recentFilled - older);
}

void TransientProcessor::processSubBlock (float* left, float* right, int m, bool bypassed) noexcept
{
    std::copy_n (left, m, dryLeft.data());
    if (right != nullptr)
        std::copy_n (right, m, dryRight.data());

    const double target = bypassed ? 1.0 : 0.0;
    const bool engineRuns = !(bypassMix == 1.0 && target == 1.0);
    bool fading = false;
    if (!engineRuns)
    {
        // Fully bypassed: the engine rests and the audio passes as it came.
        engineResetPending = true;
    }
    else
    {
        // Leaving a full bypass: nothing from before it may be heard. Reset to silence, the
        // note already sounding would rise in the detector like a new hit and take the attack
        // boost, so the detector first hears the input of the last moments.
        if (engineResetPending)
        {
            engine.reset();
            listenToRecentInput (right != nullptr);
            engineResetPending = false;
        }
        TransientEngine::SampleSink sink{sampleInfos.data(), 0, capture.position()};
        engine.process (left, right, m, sink);

        if (bypassMix != target)
        {
            fading = true;
            const int channels = right != nullptr ? 2 : 1;
            for (int j = 0; j < m; ++j)
            {
                bypassMix = target > bypassMix ? std::min (target, bypassMix + bypassStep)
                                               : std::max (target, bypassMix - bypassStep);
                bypassAmounts[(size_t) j] = bypassMix;
                const auto h = (float) bypassMix;
                left[j] = left[j] + (dryLeft[(size_t) j] - left[j]) * h;
                if (channels == 2)
                    right[j] = right[j] + (dryRight[(size_t) j] - right[j]) * h;
            }
        }
    }

    keepRecentInput (m);

    // Displayed gain: what the engine applied, blended towards unity as the bypass takes over.
    const float* dryR = right != nullptr ? dryRight.data() : dryLeft.data();
    const float* outR = right != nullptr ? right : left;
    const auto pushEvents = [this] (const TransientEngine::SampleInfo& info)
    {
        if (info.attack)
            capture.setAttackPending (info.attackLevelDb,
                                      info.attackLevelDb < CaptureHistory::quietLevelDb);
        if (info.sustainStart)
            capture.setSustainPending (
                (std::uint64_t) std::max<std::int64_t> (info.sustainSample, 0), info.sustainLevelDb,
                info.sustainLevelDb < CaptureHistory::quietLevelDb);
    };

    capture.reserve ((std::uint64_t) m);
    if (!engineRuns)
    {
        for (int j = 0; j < m; ++j)
            capture.pushSample (dryLeft[(size_t) j], dryR[j], left[j], outR[j], 0.0f);
    }
    else if (!fading && bypassMix == 0.0)
    {
        for (int j = 0; j < m; ++j)
        {
            const auto& info = sampleInfos[(size_t) j];
            pushEvents (info);
            capture.pushSample (dryLeft[(size_t) j], dryR[j], left[j], outR[j], info.gainDb);
        }
    }
    else
    {
        for (int j = 0; j < m; ++j)
        {
            const auto& info = sampleInfos[(size_t) j];
            const double h = fading ? bypassAmounts[(size_t) j] : bypassMix;
            float g = info.gainDb;
            if (h == 1.0)
            {
                g = 0.0f;
            }
            else if (h > 0.0)
            {
                const double applied = std::pow (10.0, (double) info.gainDb / 20.0);
                const double shown = h + (1.0 - h) * applied;
                g = shown > displayFloor ? (float) (20.0 * std::log10 (shown)) : -120.0f;
            }
            pushEvents (info);
            capture.pushSample (dryLeft[(size_t) j], dryR[j], left[j], outR[j], g);
        }
    }
    capture.publish();
}

} // namespace ovt
