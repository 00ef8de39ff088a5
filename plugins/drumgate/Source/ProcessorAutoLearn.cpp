// Auto Learn around the processor: the request word from the message thread, the learner fed on
// the audio thread, the single-slot mailbox back, and the timer that applies results.

#include "PluginProcessor.h"

#include <algorithm>

namespace
{
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

//==============================================================================
// Message thread

void OrvaneDrumGateAudioProcessor::postLearnRequest (std::uint64_t command)
{
    ++learnRequestCounter;
    if (command == startCommand)
    {
        learnId = learnRequestCounter;
        learnWanted = true;
    }
    else
    {
        learnWanted = false;
    }
    // In 64 bits: a 32-bit word would lose the counter's top bits and with them the id.
    learnRequest.store (((std::uint64_t) learnRequestCounter << 2) | command,
                        std::memory_order_release);
}

void OrvaneDrumGateAudioProcessor::startAutoLearn()
{
    if (!onMessageThread())
        return;
    // A restore that came before this press must not cancel the new learn later.
    foldRestoreCancels();
    postLearnRequest (startCommand);
    learnStatus = ovdg::LearnStatus::Listening;
}

void OrvaneDrumGateAudioProcessor::cancelAutoLearn()
{
    if (onMessageThread())
        cancelLearnFromMessageThread (ovdg::LearnStatus::Cancelled);
}

void OrvaneDrumGateAudioProcessor::cancelLearnFromMessageThread (ovdg::LearnStatus listeningBecomes)
{
    postLearnRequest (cancelCommand);
    if (learnStatus == ovdg::LearnStatus::Listening)
        learnStatus = listeningBecomes;
}

void OrvaneDrumGateAudioProcessor::foldRestoreCancels()
{
    const auto posted = restoreCancels.load (std::memory_order_acquire);
    if (posted == restoreCancelsFolded)
        return;
    restoreCancelsFolded = posted;
    // A restored session replaces the settings the learn would change: silently.
    cancelLearnFromMessageThread (ovdg::LearnStatus::Ready);
}

void OrvaneDrumGateAudioProcessor::setParameterPlain (const char* id, float plainValue)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    // One gesture per parameter, so the host records the learn like a knob move.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}

void OrvaneDrumGateAudioProcessor::applyLearnResult (const ovdg::AutoLearnResult& result)
{
    setParameterPlain (ovdg::ids::threshold, result.threshold);
    setParameterPlain (ovdg::ids::hold, result.holdMs);
    setParameterPlain (ovdg::ids::release, result.releaseMs);
}

void OrvaneDrumGateAudioProcessor::timerCallback()
{
    foldRestoreCancels();

    if (learnMailbox.ready.load (std::memory_order_acquire))
    {
        const auto result = learnMailbox.result;
        const auto id = learnMailbox.id;
        learnMailbox.ready.store (false, std::memory_order_release);

        // A restore on another thread since the first look outdates this result too.
        foldRestoreCancels();
        if (learnWanted && id == learnId)
        {
            lastLearnResult = result;
            if (result.tooQuiet)
            {
                learnStatus = ovdg::LearnStatus::TooQuiet;
            }
            else
            {
                applyLearnResult (result);
                learnStatus = result.noClearHits     ? ovdg::LearnStatus::NoClearHits
                              : result.lowConfidence ? ovdg::LearnStatus::LowConfidence
                                                     : ovdg::LearnStatus::Learned;
            }
        }
    }

    // The audio side acknowledged this learn and stopped without a result (prepareToPlay).
    // The mailbox is looked at again after the listening flag: a result published between the
    // first look and that read is applied at the next tick, not taken for a cancel.
    if (learnStatus == ovdg::LearnStatus::Listening && learnWanted &&
        learnAckId.load (std::memory_order_acquire) == learnId &&
        !learnListening.load (std::memory_order_acquire) &&
        !learnMailbox.ready.load (std::memory_order_acquire))
        learnStatus = ovdg::LearnStatus::Cancelled;
}

//==============================================================================
// Audio thread

void OrvaneDrumGateAudioProcessor::takeLearnRequest() noexcept
{
    const auto request = learnRequest.load (std::memory_order_acquire);
    if (request == lastSeenRequest)
        return;
    lastSeenRequest = request;
    const auto command = request & 3u;
    const auto id = (std::uint32_t) (request >> 2);

    if (command == startCommand)
    {
        learner.start (preparedRate);
        learnResultId = id;
        learnResultPending = false;
        learnListening.store (true, std::memory_order_release);
    }
    else if (command == cancelCommand)
    {
        // A result already in the mailbox stays; the timer drops it.
        learner.stop();
        learnResultPending = false;
        learnListening.store (false, std::memory_order_release);
    }
    learnAckId.store (id, std::memory_order_release);
}

void OrvaneDrumGateAudioProcessor::publishLearn() noexcept
{
    if (learnResultPending && !learnMailbox.ready.load (std::memory_order_acquire))
    {
        learnMailbox.result = learner.result;
        learnMailbox.id = learnResultId;
        learnMailbox.ready.store (true, std::memory_order_release);
        learnResultPending = false;
        learnListening.store (false, std::memory_order_release);
    }

    float progress = 0.0f;
    if (learner.active)
        progress = learner.listenLength > 0 ? std::clamp ((float) ((double) learner.sampleCount /
                                                                   (double) learner.listenLength),
                                                          0.0f, 1.0f)
                                            : 0.0f;
    else if (learnResultPending)
        progress = 1.0f;
    learnProgress.store (progress, std::memory_order_relaxed);
}
