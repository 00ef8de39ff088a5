/*
 * Runs the history through gestures, outside transactions, resets and calls from other threads,
 * and then checks that undo brings back float values to the last bit. The behavioural cases sit in
 * one table of callables that act on a rig and check it; a single test builds a new rig for each,
 * so stacks, parameters and target start afresh. The precision tests use a bare processor with one
 * parameter and no target instead, and compare what convertFrom0to1 returns for a searched
 * normalised value with the value that was asked for.
 */
#include "UndoTestRig.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <thread>

using namespace ov::undo;
using namespace ov::undo::test;

namespace
{
// Keeps the order stored in the step, so comparing with a list also checks that positions ascend.
// They index getParameters(), not the processor's own parameter list.
std::vector<int> positionsOf (const UndoHistory::Step& step)
{
    std::vector<int> positions;
    for (const auto& c : step.changes)
        positions.push_back (c.position);
    return positions;
}

juce::String nameIn (const juce::ValueTree& tree)
{
    return tree.getProperty ("name").toString();
}

// Joins before it returns, so work may capture the caller's locals by reference and its effects
// are visible to the checks that follow.
void onOtherThread (const std::function<void()>& work)
{
    std::thread thread (work);
    thread.join();
}

struct Scenario
{
    const char* name;
    // A failed ASSERT returns from this callable only, so the remaining scenarios still run.
    std::function<void (Rig&)> run; // acts and checks
};

// In the history's numbering time is 0, mode is 1 and enabled is 2; the parameter called plain is
// not ranged and has no position.
const Scenario scenarios[] = {
    {"one drag gives one step with its first and last values",
     [] (Rig& r)
     {
         auto& time = *r.processor.time;
         const float start = time.get();
         drag (time, {20.0f, 35.0f, 120.0f});
         // Read back instead of assuming 120, because converting to a normalised value and back
         // may land on a neighbouring float.
         const float end = time.get();

         ASSERT_EQ (r.history.undoStack.size(), 1u);
         const auto& step = r.history.undoStack.back();
         ASSERT_EQ (positionsOf (step), std::vector<int> ({0}));
         EXPECT_EQ (step.changes[0].before, start);
         EXPECT_EQ (step.changes[0].after, end);
         EXPECT_FALSE (step.hasState); // the name did not change

         EXPECT_TRUE (r.undo());
         EXPECT_EQ (time.get(), start);
         EXPECT_TRUE (r.redo());
         EXPECT_EQ (time.get(), end);
     }},

    {"overlapping gestures give one step, closed by the later end",
     [] (Rig& r)
     {
         auto& p = r.processor;
         p.time->beginChangeGesture();
         setPlain (*p.time, 50.0f);
         p.mode->beginChangeGesture();
         setPlain (*p.mode, 2.0f);
         // Open gestures go from 2 to 1, so the transaction stays open and mode's later move to 3
         // still belongs to the step.
         p.time->endChangeGesture();
         EXPECT_FALSE (r.history.nothingOpen());
         EXPECT_TRUE (r.history.undoStack.empty());
         setPlain (*p.mode, 3.0f);
         p.mode->endChangeGesture();

         ASSERT_EQ (r.history.undoStack.size(), 1u);
         const auto& step = r.history.undoStack.back();
         // The choice sits at processor index 2 but history position 1.
         ASSERT_EQ (positionsOf (step), std::vector<int> ({0, 1}));
         // Values are taken when the first gesture opens the transaction, and the after value when
         // it closes, so the step holds 0 and 3 and the intermediate 2 is not recorded.
         EXPECT_EQ (step.changes[1].before, 0.0f);
         EXPECT_EQ (step.changes[1].after, 3.0f);
     }},

    {"a gesture that ends where it started gives no step and keeps redo",
     [] (Rig& r)
     {
         drag (*r.processor.enabled, {1.0f});
         ASSERT_TRUE (r.undo());
         // mode goes 0, 2, 0: before equals after, so no step is pushed and the redo stack is not
         // cleared.
         drag (*r.processor.mode, {2.0f, 0.0f});
         EXPECT_TRUE (r.history.undoStack.empty());
         EXPECT_EQ (r.history.redoStack.size(), 1u);
         EXPECT_TRUE (r.history.nothingOpen());
     }},

    {"only the parameters a gesture holds enter its step; loose changes make none",
     [] (Rig& r)
     {
         auto& p = r.processor;
         setPlain (*p.enabled, 1.0f); // host automation, no gesture
         EXPECT_TRUE (r.history.undoStack.empty());

         p.time->beginChangeGesture();
         // Changes while time's transaction is open, but no gesture holds mode, so it must stay
         // out of the step.
         setPlain (*p.mode, 2.0f);
         setPlain (*p.time, 99.0f);
         p.time->endChangeGesture();
         ASSERT_EQ (r.history.undoStack.size(), 1u);
         EXPECT_EQ (positionsOf (r.history.undoStack.back()), std::vector<int> ({0}));
     }},

    {"an outside transaction is one step with the target state before and after",
     [] (Rig& r)
     {
         auto& p = r.processor;
         const float start = p.time->get();
         const auto token = r.history.beginExternalTransaction();
         EXPECT_NE (token, 0u);
         setPlain (*p.time, 250.0f);
         setPlain (*p.mode, 2.0f);
         p.plain->setValueNotifyingHost (0.7f);
         r.target.name = "Punchy";
         EXPECT_TRUE (r.history.undoStack.empty());
         r.history.endExternalTransaction (token);
         const float loaded = p.time->get();

         ASSERT_EQ (r.history.undoStack.size(), 1u);
         const auto& step = r.history.undoStack.back();
         EXPECT_EQ (positionsOf (step), std::vector<int> ({0, 1}));
         ASSERT_TRUE (step.hasState);
         EXPECT_EQ (nameIn (step.stateBefore), "Init");
         EXPECT_EQ (nameIn (step.stateAfter), "Punchy");

         ASSERT_TRUE (r.undo());
         EXPECT_EQ (p.time->get(), start);
         EXPECT_EQ (p.mode->getIndex(), 0);
         EXPECT_EQ (r.target.name, "Init");
         EXPECT_EQ (r.target.restores, 1);
         EXPECT_EQ (r.target.timeWhenRestored, start); // values first, then the name

         ASSERT_TRUE (r.redo());
         EXPECT_EQ (p.time->get(), loaded);
         EXPECT_EQ (p.mode->getIndex(), 2);
         EXPECT_EQ (r.target.name, "Punchy");
     }},

    {"a target that does not apply the values leaves it to the history",
     [] (Rig& r)
     {
         // The target now restores its state without applying the values itself. It therefore
         // still sees the loaded time while restoring, and the history has to apply the parameter
         // values afterwards.
         r.target.callsApply = false;
         const float start = r.processor.time->get();
         const auto token = r.history.beginExternalTransaction();
         setPlain (*r.processor.time, 300.0f);
         r.target.name = "Other";
         r.history.endExternalTransaction (token);
         const float loaded = r.processor.time->get();

         ASSERT_TRUE (r.undo());
         EXPECT_EQ (r.target.timeWhenRestored, loaded);
         EXPECT_EQ (r.processor.time->get(), start);
         EXPECT_EQ (r.target.name, "Init");
     }},

    {"a name change alone is a step; an invalid target state is none",
     [] (Rig& r)
     {
         auto token = r.history.beginExternalTransaction();
         r.target.name = "Renamed";
         r.history.endExternalTransaction (token);
         ASSERT_EQ (r.history.undoStack.size(), 1u);
         EXPECT_TRUE (r.history.undoStack.back().changes.empty());

         // From here the target hands out an invalid state, so the name change cannot count as a
         // difference, and with no parameter moved no step results.
         r.target.valid = false;
         token = r.history.beginExternalTransaction();
         r.target.name = "Ignored";
         r.history.endExternalTransaction (token);
         EXPECT_EQ (r.history.undoStack.size(), 1u);
     }},

    {"the 101st step drops the oldest; redo holds at most 100",
     [] (Rig& r)
     {
         auto& time = *r.processor.time;
         std::vector<float> after;
         for (int i = 1; i <= 101; ++i)
         {
             // The drags go to 4, 8 and so on up to 404. The first of the 101 steps is dropped, so
             // the oldest one left starts from after[0], about 4, and undoing everything stops
             // there instead of at the initial value.
             drag (time, {(float) i * 4.0f});
             after.push_back (time.get());
         }
         ASSERT_EQ ((int) r.history.undoStack.size(), UndoHistory::maxSteps);
         EXPECT_EQ (r.history.undoStack.front().changes[0].before, after[0]);

         int undone = 0;
         while (r.undo())
             ++undone;
         EXPECT_EQ (undone, UndoHistory::maxSteps);
         EXPECT_EQ ((int) r.history.redoStack.size(), UndoHistory::maxSteps);
         EXPECT_EQ (time.get(), after[0]);

         while (r.redo())
         {
         }
         EXPECT_EQ (time.get(), after.back());
     }},

    {"a new step clears redo; undo then redo returns to the same values",
     [] (Rig& r)
     {
         auto& p = r.processor;
         drag (*p.time, {60.0f});
         drag (*p.mode, {3.0f});
         const float time = p.time->get();
         ASSERT_TRUE (r.undo());
         EXPECT_EQ (p.mode->getIndex(), 0);
         ASSERT_TRUE (r.redo());
         EXPECT_EQ (p.mode->getIndex(), 3);
         EXPECT_EQ (p.time->get(), time);
         EXPECT_EQ (r.history.undoStack.size(), 2u); // applying a step records none

         // mode's step moves to redo, leaving one step. The drag of enabled then pushes a second
         // and clears redo, so the count of 2 is time and enabled.
         ASSERT_TRUE (r.undo());
         drag (*p.enabled, {1.0f});
         EXPECT_TRUE (r.history.redoStack.empty());
         EXPECT_EQ (r.history.undoStack.size(), 2u);
     }},

    {"undo is refused while a knob is held or a load is open",
     [] (Rig& r)
     {
         auto& time = *r.processor.time;
         drag (time, {80.0f});
         time.beginChangeGesture();
         setPlain (time, 400.0f);
         const float held = time.get();
         EXPECT_FALSE (r.undo());
         EXPECT_EQ (time.get(), held);
         EXPECT_EQ (r.history.undoStack.size(), 1u);
         // Ending the gesture records the held move as the second step, which is why the refused
         // undo below leaves 2.
         time.endChangeGesture();

         const auto token = r.history.beginExternalTransaction();
         EXPECT_FALSE (r.undo());
         EXPECT_EQ (r.history.undoStack.size(), 2u);
         // Nothing changed during this load, so closing it adds no step and only lifts the block
         // on undo.
         r.history.endExternalTransaction (token);
         EXPECT_TRUE (r.undo());
     }},

    {"a reset from another thread empties both stacks at the next sync",
     [] (Rig& r)
     {
         drag (*r.processor.time, {70.0f});
         drag (*r.processor.mode, {1.0f});
         ASSERT_TRUE (r.undo());
         onOtherThread ([&] { r.history.requestReset(); });
         EXPECT_EQ (r.history.undoStack.size(), 1u); // deferred to the message thread
         r.history.syncPending();
         EXPECT_TRUE (r.history.undoStack.empty());
         EXPECT_TRUE (r.history.redoStack.empty());
     }},

    {"a reset closes open gestures, and a token from before it is ignored",
     [] (Rig& r)
     {
         auto& p = r.processor;
         p.time->beginChangeGesture();
         const auto stale = r.history.beginExternalTransaction();
         onOtherThread ([&] { r.history.requestReset(); });
         const auto fresh = r.history.beginExternalTransaction(); // syncs: the reset lands
         // The upper 32 bits of a token differ across a reset, so an end from before it can be
         // told apart from one that belongs to the current load.
         EXPECT_NE (stale >> 32, fresh >> 32);
         setPlain (*p.enabled, 1.0f);

         r.history.endExternalTransaction (stale);
         EXPECT_FALSE (r.history.nothingOpen()); // the fresh load is still open
         EXPECT_TRUE (r.history.undoStack.empty());
         r.history.endExternalTransaction (fresh);
         ASSERT_EQ (r.history.undoStack.size(), 1u);
         EXPECT_EQ (positionsOf (r.history.undoStack.back()), std::vector<int> ({2}));

         p.time->endChangeGesture(); // forgotten by the reset: changes nothing
         EXPECT_TRUE (r.history.nothingOpen());
         EXPECT_EQ (r.history.undoStack.size(), 1u);
     }},

    {"a gesture end from another thread is folded in at the next call",
     [] (Rig& r)
     {
         auto& p = r.processor;
         p.time->beginChangeGesture();
         setPlain (*p.time, 300.0f);
         onOtherThread ([&] { p.time->endChangeGesture(); });
         EXPECT_FALSE (r.history.nothingOpen());
         EXPECT_TRUE (r.history.undoStack.empty());

         drag (*p.mode, {2.0f}); // its begin folds the end first: two steps, not one
         EXPECT_TRUE (r.history.nothingOpen());
         ASSERT_EQ (r.history.undoStack.size(), 2u);
         EXPECT_EQ (positionsOf (r.history.undoStack.front()), std::vector<int> ({0}));
     }},

    {"calls off the message thread are ignored",
     [] (Rig& r)
     {
         drag (*r.processor.time, {90.0f});
         // Both start at the value that would be wrong, so a call that never wrote its result
         // would fail the checks.
         std::uint64_t token = 1;
         bool undone = true;
         onOtherThread (
             [&]
             {
                 token = r.history.beginExternalTransaction();
                 r.processor.mode->beginChangeGesture();
                 undone = r.undo();
             });
         EXPECT_EQ (token, 0u);
         EXPECT_FALSE (undone);
         EXPECT_TRUE (r.history.nothingOpen());
         EXPECT_EQ (r.history.undoStack.size(), 1u);
         r.processor.mode->endChangeGesture(); // an end without a counted begin: harmless
         EXPECT_EQ (r.history.undoStack.size(), 1u);
     }},

    {"a parameter that is not ranged is never recorded",
     [] (Rig& r)
     {
         auto& plain = *r.processor.plain;
         EXPECT_EQ (r.history.getParameters().size(), 3u);
         plain.beginChangeGesture();
         EXPECT_TRUE (r.history.nothingOpen());
         plain.setValueNotifyingHost (0.5f);
         plain.endChangeGesture();
         EXPECT_TRUE (r.history.undoStack.empty());
     }},
};
} // namespace

TEST (UndoHistory, Scenarios)
{
    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        Rig rig;
        scenario.run (rig);
    }
}

//==============================================================================
namespace
{
// Comparing bits is stricter than ==, which treats 0 and -0 as equal.
std::uint32_t bitsOf (float f)
{
    return std::bit_cast<std::uint32_t> (f);
}

// The processor owns the parameter once it is added; param is a plain pointer that is valid only
// as long as the processor.
struct OneParameterProcessor : ov::testing::StubProcessor
{
    explicit OneParameterProcessor (juce::NormalisableRange<float> range)
    {
        addParameter (param = new juce::AudioParameterFloat (juce::ParameterID{"p", 1}, "P", range,
                                                             range.start));
    }
    juce::AudioParameterFloat* param;
};

// Chooses the skew so that a normalised 0.5 gives mid, for example 1000 in a range from 20 to
// 20000.
juce::NormalisableRange<float> withSkewFromMid (float start, float end, float mid)
{
    juce::NormalisableRange<float> range (start, end);
    range.setSkewForCentre (mid);
    return range;
}
} // namespace

// Skewed ranges do not round-trip through convertTo0to1; undo must still land on the exact
// recorded value, or a restored knob would read (and sound) a hair off.
TEST (UndoHistory, SkewedRangesRestoreThePlainValueBitForBit)
{
    // Each range lists start, end, interval and skew, then whether the skew is symmetric about the
    // middle. An interval of 0 means no snapping to steps.
    const std::pair<const char*, juce::NormalisableRange<float>> ranges[] = {
        {"time 0.1..500 ms, skew 0.3", {0.1f, 500.0f, 0.0f, 0.3f}},
        {"frequency 20..20000 Hz, centre 1 kHz", withSkewFromMid (20.0f, 20000.0f, 1000.0f)},
        {"release 1..5000 ms, skew 0.25", {1.0f, 5000.0f, 0.0f, 0.25f}},
        {"high-pass 10..400 Hz, centre 80 Hz", withSkewFromMid (10.0f, 400.0f, 80.0f)},
        // Near its ends some values lie more than 16 floats from the first estimate.
        {"gain -24..24 dB, symmetric skew 0.5", {-24.0f, 24.0f, 0.0f, 0.5f, true}},
        {"gain -24..24 dB, linear", {-24.0f, 24.0f}},
        {"level -24..12 dB, 0.1 steps", {-24.0f, 12.0f, 0.1f}},
        {"mix 0..100 %, skew 2", {0.0f, 100.0f, 0.0f, 2.0f}},
        {"frequency 20..20000 Hz in 1 Hz steps, skew 0.2", {20.0f, 20000.0f, 1.0f, 0.2f}},
    };

    // Counted across all ranges, unlike misses, because a single range may happen to round-trip
    // without a miss.
    int plainRoundTripMisses = 0;
    for (const auto& [name, range] : ranges)
    {
        SCOPED_TRACE (name);
        OneParameterProcessor processor (range);
        auto& p = *processor.param;

        int misses = 0;
        for (int k = 0; k <= 4000; ++k)
        {
            // Spread over the whole range, ends included, off any regular grid.
            const double golden = 0.6180339887498949 * k;
            // The first two samples are exactly 0 and 1. From k = 2 on the fractional part is
            // used: 2 * 0.618034 = 1.236068 gives 0.236068.
            const float x = k < 2 ? (float) k : (float) (golden - std::floor (golden));
            // Because v comes from a normalised value, at least one input is known to give it
            // exactly, so a miss means the search overlooked it.
            const float v = p.convertFrom0to1 (x);
            if (p.convertFrom0to1 (p.convertTo0to1 (v)) != v)
                ++plainRoundTripMisses;
            if (bitsOf (p.convertFrom0to1 (toNormalisedExact (p, v))) != bitsOf (v))
                ++misses;
        }
        EXPECT_EQ (misses, 0);

        // The same through a recorded step.
        UndoHistory history (processor, nullptr);
        for (const float from : {0.0013f, 0.013f, 0.377f, 0.5f, 0.861f})
        {
            // Set outside a gesture, so it records no step of its own and only provides the before
            // value.
            p.setValueNotifyingHost (from);
            const float recorded = p.get();
            p.beginChangeGesture();
            // Differs from each of the five starts: 0.5 moves to 0.75 and 0.861 to 0.5695. Without
            // a change no step would be recorded, and the undo below would be refused or take an
            // older one.
            p.setValueNotifyingHost (1.0f - from * 0.5f);
            p.endChangeGesture();
            const float moved = p.get();
            ASSERT_TRUE (history.transferStep (history.undoStack, history.redoStack, false));
            EXPECT_EQ (bitsOf (p.get()), bitsOf (recorded)) << from;
            // Redo puts the step back on the undo stack, so the next round's step lies on top of
            // it and is the one undone.
            ASSERT_TRUE (history.transferStep (history.redoStack, history.undoStack, true));
            EXPECT_EQ (bitsOf (p.get()), bitsOf (moved)) << from;
        }
    }
    // The table holds values a plain conversion misses, so the search is what passes it.
    EXPECT_GT (plainRoundTripMisses, 0);
}

TEST (UndoHistory, UnreachableValuesGoToTheNearestReachableOne)
{
    OneParameterProcessor processor ({0.1f, 500.0f, 0.0f, 0.3f});
    auto& p = *processor.param;
    // 900 lies above the range and -3 below it; the closest reachable values are its two ends.
    EXPECT_EQ (p.convertFrom0to1 (toNormalisedExact (p, 900.0f)), 500.0f);
    EXPECT_EQ (p.convertFrom0to1 (toNormalisedExact (p, -3.0f)), 0.1f);

    // Between two neighbouring reachable values: one of the two, never further away.
    const float a = p.convertFrom0to1 (0.5f);
    const float b = p.convertFrom0to1 (std::nextafter (0.5f, 1.0f));
    // Neighbouring inputs can round to the same plain value, and then there is nothing between
    // them to ask for.
    if (a != b)
    {
        const float between = a + (b - a) * 0.4f;
        const float got = p.convertFrom0to1 (toNormalisedExact (p, between));
        EXPECT_TRUE (got == a || got == b) << got;
    }
}
