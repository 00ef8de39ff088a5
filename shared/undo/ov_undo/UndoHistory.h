#pragma once

// Undo and redo of parameter edits, grouped into steps by change gestures and by outside
// transactions such as a preset load. Everything belongs to the message thread except
// requestReset() and gesture ends, which other threads hand over through atomics.

#include "ov_undo/Target.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ov::undo
{

/** A ranged parameter's current value in its own unit. */
float plainValueOf (const juce::RangedAudioParameter& parameter);

/** A normalised value that the parameter turns back into exactly this plain value: searched up
    to 16 floats either side of convertTo0to1, then by bisection; the closest one found when no
    normalised value gives it exactly. */
float toNormalisedExact (const juce::RangedAudioParameter& parameter, float plainValue);

class UndoHistory : public juce::ChangeBroadcaster, public juce::AudioProcessorListener
{
public:
    struct ParameterChange
    {
        int position; // index into getParameters()
        float before;
        float after;
    };

    struct Step
    {
        std::vector<ParameterChange> changes; // ascending position
        juce::ValueTree stateBefore;
        juce::ValueTree stateAfter;
        bool hasState = false;
    };

    static constexpr int maxSteps = 100;

    /** Build it after the processor's parameters exist: the parameter list is taken here. The
        target may be null; it must outlive the history. */
    UndoHistory (juce::AudioProcessor& processor, Target* target);
    ~UndoHistory() override;

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex,
                                         float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*,
                                                    int parameterIndex) override;
    /** Any thread: off the message thread the end is only counted, and folded in later. */
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*,
                                                  int parameterIndex) override;

    //==============================================================================
    /** Carries out a requested reset, or folds gesture ends counted on other threads. */
    void syncPending();

    /** Opens a transaction unless one is open (values and target state are taken now). */
    void beginTransaction();
    /** Closes the transaction once no gesture and no outside transaction is open any more. */
    void endTransaction();

    /** Brackets an outside change (a preset load) as one step. The token is 0 off the message
        thread or while a step is applied; a token from before a reset is ignored at the end. */
    std::uint64_t beginExternalTransaction();
    void endExternalTransaction (std::uint64_t token);

    /** Any thread: both stacks are discarded at the next syncPending(). */
    void requestReset();

    /** Undo: (undoStack, redoStack, false); redo: (redoStack, undoStack, true). False, changing
        nothing, off the message thread, while anything is open, or with from empty. */
    bool transferStep (std::deque<Step>& from, std::deque<Step>& to, bool redo);

    //==============================================================================
    /** No gesture and no outside transaction is open. */
    bool nothingOpen() const noexcept { return openGestures + openExternal == 0; }
    bool isApplying() const noexcept { return applying; }
    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept
    {
        return params;
    }

    /** Newest at the back. Read them freely on the message thread; change them only through
        transferStep(). */
    std::deque<Step> undoStack, redoStack;

private:
    int positionFor (int parameterIndex) const noexcept;

    juce::AudioProcessor& processor;
    Target* const target;

    std::vector<juce::RangedAudioParameter*> params;
    std::vector<int> positionOfIndex;
    std::vector<int> gestureCounts;
    std::vector<juce::uint8> touched;
    std::unique_ptr<std::atomic<int>[]> pendingGestureEnds;
    std::atomic<bool> pendingEnds{false};
    std::vector<float> valuesBefore;
    juce::ValueTree stateBefore;

    int openGestures = 0;
    int openExternal = 0;
    bool transactionOpen = false;
    bool applying = false;
    std::uint64_t transactionSerial = 0;
    std::atomic<std::int64_t> resetGeneration{0};
    std::int64_t seenResetGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistory)
};

} // namespace ov::undo
