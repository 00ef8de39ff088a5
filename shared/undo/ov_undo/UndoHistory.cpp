/*
 * Records parameter edits as undo steps and plays them back in either direction. A gesture or an
 * external transaction opens a transaction, which notes the values and the target's state; when
 * the last one open ends, the differences become one step. Stacks and counters are worked on the
 * message thread. Gesture ends from other threads and reset requests wait in atomics until
 * syncPending() takes them in, which is why the entry points call it before they act. While a step
 * is played back, the applying flag keeps the history from recording its own changes.
 */
#include "ov_undo/UndoHistory.h"

#include <bit>
#include <cmath>

namespace ov::undo
{

namespace
{
// Parameter changes reach the listener on the audio thread too (host automation), where
// isThisTheMessageThread() would take the message manager's mutex: compare the ids instead.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

constexpr std::uint64_t serialLimit = 4294967295u;

std::uint64_t generationBits (std::int64_t generation)
{
    return static_cast<std::uint64_t> (generation) & 0xffffffffu;
}
} // namespace

//==============================================================================
float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    // A float parameter hands over its plain value directly, without the rounding of a trip
    // through 0..1.
    if (auto* f = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return f->get();
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Looks for the normalised float that converts back to exactly plainValue: first the direct
// conversion, then its near neighbours, then a bisection of the whole range. If none hits, the
// closest one found is returned.
float toNormalisedExact (const juce::RangedAudioParameter& parameter, float plainValue)
{
    const float estimate = parameter.convertTo0to1 (plainValue);
    if (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, estimate)) == plainValue)
        return estimate;

    // Skewed ranges do not round-trip exactly; a neighbouring float usually does.
    float best = estimate;
    float bestError = std::abs (parameter.convertFrom0to1 (estimate) - plainValue);
    float up = estimate, down = estimate;
    for (int i = 0; i < 16; ++i)
    {
        // Both walks aim past the ends of 0..1, so they don't stop at 0 or 1; candidates outside
        // are skipped below.
        up = std::nextafter (up, 2.0f);
        down = std::nextafter (down, -1.0f);
        for (const float candidate : {up, down})
        {
            if (candidate < 0.0f || candidate > 1.0f)
                continue;
            const float error = std::abs (parameter.convertFrom0to1 (candidate) - plainValue);
            if (error == 0.0f)
                return candidate;
            if (error < bestError)
            {
                best = candidate;
                bestError = error;
            }
        }
    }

    // Where the range is steep in normalised floats (a symmetric skew near its ends) the value's
    // preimage can lie further away; the mapping rises with its argument, so bisect the floats
    // of 0..1 for the first one that reaches the value.
    std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t> (1.0f);
    // Non-negative floats sort in the same order as their bit patterns, so halving the integers
    // halves the list of floats, and at most 30 rounds cover 0..1. Everything below lo converts to
    // less than plainValue.
    while (lo < hi)
    {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (parameter.convertFrom0to1 (std::bit_cast<float> (mid)) < plainValue)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When no float gives the value exactly, it lies between lo and the float before it, so both
    // are tried. At lo = 0 there is none before, and subtracting would wrap round.
    for (const std::uint32_t bits : {lo, lo > 0 ? lo - 1 : lo})
    {
        const float candidate = std::bit_cast<float> (bits);
        const float error = std::abs (parameter.convertFrom0to1 (candidate) - plainValue);
        if (error < bestError)
        {
            best = candidate;
            bestError = error;
        }
    }
    return best;
}

//==============================================================================
UndoHistory::UndoHistory (juce::AudioProcessor& owner, Target* undoTarget)
    : processor (owner)
    , target (undoTarget)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            params.push_back (ranged);

    // Maps the processor's parameter index to a position in params, with -1 for parameters that
    // are not ranged. If the second of three is not ranged, the table reads 0, -1, 1.
    positionOfIndex.assign ((size_t) processor.getParameters().size(), -1);
    for (size_t i = 0; i < params.size(); ++i)
    {
        const int index = params[i]->getParameterIndex();
        if (index >= 0 && index < (int) positionOfIndex.size())
            positionOfIndex[(size_t) index] = (int) i;
    }

    const auto n = params.size();
    gestureCounts.assign (n, 0);
    touched.assign (n, 0);
    valuesBefore.assign (n, 0.0f);
    pendingGestureEnds = std::make_unique<std::atomic<int>[]> (n + 1);
    for (size_t i = 0; i <= n; ++i)
        pendingGestureEnds[i].store (0);

    // Registered last, since a callback may come as soon as this is done and needs the tables
    // above.
    processor.addListener (this);
}

UndoHistory::~UndoHistory()
{
    processor.removeListener (this);
}

int UndoHistory::positionFor (int parameterIndex) const noexcept
{
    if (parameterIndex < 0 || parameterIndex >= (int) positionOfIndex.size())
        return -1;
    return positionOfIndex[(size_t) parameterIndex];
}

//==============================================================================
void UndoHistory::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    const int pos = positionFor (parameterIndex);
    if (pos < 0 || !onMessageThread() || applying)
        return;
    // Plain value changes count only inside an outside transaction; knobs bring their gestures.
    if (openExternal > 0 && transactionOpen)
        touched[(size_t) pos] = 1;
}

void UndoHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*,
                                                             int parameterIndex)
{
    const int pos = positionFor (parameterIndex);
    if (pos < 0 || !onMessageThread() || applying)
        return;
    // An end still waiting from another thread closes its own step first; otherwise this new
    // gesture would be merged into it.
    syncPending();
    ++gestureCounts[(size_t) pos];
    ++openGestures;
    beginTransaction();
    // Set after beginTransaction(), which clears the flags when it opens a new transaction.
    touched[(size_t) pos] = 1;
}

void UndoHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*,
                                                           int parameterIndex)
{
    const int pos = positionFor (parameterIndex);
    if (pos < 0)
        return;

    if (!onMessageThread())
    {
        // The count goes up before the flag. syncPending() lowers the flag before it reads the
        // counts, so an end that arrives in the middle is either counted now or leaves the flag up
        // for next time.
        pendingGestureEnds[(size_t) pos].fetch_add (1);
        pendingEnds.store (true);
        return;
    }

    if (applying)
        return;
    syncPending();
    // An end whose begin was not counted, such as one that follows a reset, must not push the
    // counters below zero.
    if (gestureCounts[(size_t) pos] > 0)
    {
        --gestureCounts[(size_t) pos];
        --openGestures;
    }
    endTransaction();
}

//==============================================================================
void UndoHistory::syncPending()
{
    // Resets come first and leave nothing else to do: they drop the steps, the open transaction
    // and the waiting ends. Several requests since the last sync count as one.
    const auto generation = resetGeneration.load();
    if (generation != seenResetGeneration)
    {
        seenResetGeneration = generation;
        undoStack.clear();
        redoStack.clear();
        std::fill (gestureCounts.begin(), gestureCounts.end(), 0);
        std::fill (touched.begin(), touched.end(), juce::uint8 (0));
        // The flag first: an end counted after its slot was cleared raises it again.
        pendingEnds.store (false);
        for (size_t i = 0; i < params.size(); ++i)
            pendingGestureEnds[i].exchange (0);
        openGestures = 0;
        openExternal = 0;
        transactionOpen = false;
        stateBefore = {};
        return;
    }

    if (!pendingEnds.exchange (false))
        return;

    bool realGestureEnded = false;
    for (size_t pos = 0; pos < params.size(); ++pos)
    {
        for (int pending = pendingGestureEnds[pos].exchange (0); pending > 0; --pending)
        {
            // Ends beyond the begins counted for this parameter are dropped.
            if (gestureCounts[pos] > 0)
            {
                realGestureEnded = true;
                --gestureCounts[pos];
                --openGestures;
            }
        }
    }
    if (realGestureEnded)
        endTransaction();
}

void UndoHistory::beginTransaction()
{
    // A gesture that starts while another is open joins its transaction, so two knobs moved
    // together make one step holding the values from before the first.
    if (transactionOpen)
        return;
    transactionOpen = true;
    std::fill (touched.begin(), touched.end(), juce::uint8 (0));
    // All values are noted, because it is not yet known which parameters will be touched.
    for (size_t i = 0; i < params.size(); ++i)
        valuesBefore[i] = plainValueOf (*params[i]);
    stateBefore = target != nullptr ? target->captureState() : juce::ValueTree();
    sendChangeMessage();
}

void UndoHistory::endTransaction()
{
    if (!transactionOpen || !nothingOpen())
        return;
    transactionOpen = false;

    Step step;
    for (size_t i = 0; i < params.size(); ++i)
    {
        // Untouched parameters are left out even if their value moved, so host automation during a
        // drag does not enter the step.
        if (touched[i] == 0)
            continue;
        const float now = plainValueOf (*params[i]);
        // Only start and end count: a gain dragged from 0 to 3 and back to 0 records no change.
        if (now != valuesBefore[i])
            step.changes.push_back ({(int) i, valuesBefore[i], now});
    }

    if (target != nullptr)
    {
        auto after = target->captureState();
        // The first test also covers two invalid trees; the second compares by content, since a
        // fresh capture can be another tree with the same data.
        const bool same = stateBefore == after || (stateBefore.isValid() && after.isValid() &&
                                                   stateBefore.isEquivalentTo (after));
        if (!same)
        {
            step.stateBefore = stateBefore;
            step.stateAfter = after;
            step.hasState = true;
        }
    }
    stateBefore = {};

    // A transaction that changed nothing leaves both stacks, and so the redo steps, alone.
    if (!step.changes.empty() || step.hasState)
    {
        undoStack.push_back (std::move (step));
        while ((int) undoStack.size() > maxSteps)
            undoStack.pop_front();
        // A new edit starts from the current state, so the undone steps no longer follow from it.
        redoStack.clear();
    }
    sendChangeMessage();
}

//==============================================================================
std::uint64_t UndoHistory::beginExternalTransaction()
{
    if (!onMessageThread() || applying)
        return 0;
    syncPending();
    ++openExternal;
    beginTransaction();
    // The serial runs from 1 to 4294967295 and then starts again at 1. It is never 0, so a token
    // is never 0 either, the value that means no transaction was opened.
    transactionSerial = transactionSerial % serialLimit + 1;
    // The reset generation fills the upper 32 bits: generation 2 with serial 5 gives
    // 0x0000000200000005.
    return (generationBits (seenResetGeneration) << 32) | transactionSerial;
}

void UndoHistory::endExternalTransaction (std::uint64_t token)
{
    if (token == 0 || !onMessageThread() || applying)
        return;
    syncPending();
    // A reset in between already closed everything this token stood for.
    if ((token >> 32) != generationBits (seenResetGeneration))
        return;
    if (openExternal > 0)
    {
        --openExternal;
        endTransaction();
    }
}

void UndoHistory::requestReset()
{
    // Only the counter moves here; the stacks are cleared by the next syncPending(), which a
    // listener to the change message can bring about, as UndoButtons does in refresh().
    resetGeneration.fetch_add (1);
    sendChangeMessage();
}

//==============================================================================
bool UndoHistory::transferStep (std::deque<Step>& from, std::deque<Step>& to, bool redo)
{
    if (!onMessageThread())
        return false;
    syncPending();
    if (!nothingOpen() || from.empty())
        return false;

    Step step = std::move (from.back());
    from.pop_back();

    {
        // The gestures sent below come back to this object's own listener callbacks, which ignore
        // them while this is set. Without it, each undo would record a new step.
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);

        int runs = 0;
        const std::function<void()> applyParameterValues = [this, &step, redo, &runs]
        {
            // Counts the calls, so the code below can tell whether the target placed the parameter
            // values itself.
            ++runs;
            for (const auto& change : step.changes)
            {
                auto& param = *params[(size_t) change.position];
                const float value = redo ? change.after : change.before;
                // A parameter already at its value is skipped, so the host sees no empty gesture
                // for it.
                if (plainValueOf (param) == value)
                    continue;
                param.beginChangeGesture();
                param.setValueNotifyingHost (toNormalisedExact (param, value));
                param.endChangeGesture();
            }
        };

        if (step.hasState && target != nullptr)
        {
            target->restoreState (redo ? step.stateAfter : step.stateBefore, applyParameterValues);
            if (runs == 0)
                applyParameterValues();
        }
        else
        {
            applyParameterValues();
        }
    }

    // The same step goes to the other stack unchanged, as it holds both sides: for a change from 0
    // to 3, undo sets 0 and a later redo sets 3.
    to.push_back (std::move (step));
    while ((int) to.size() > maxSteps)
        to.pop_front();
    sendChangeMessage();
    return true;
}

} // namespace ov::undo
