// Band operations, the band editor card and the gestures every code-made change carries.

#include "EditorFixture.h"

#include <cmath>

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;
using Graph = Editor::Graph;

TEST (EqEditorBands, AddTakesTheFirstFreeSlotAndRoundsTheGain)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 200.0f, 1.0f);
    f.addBell (2, 400.0f, 1.0f);
    f.processor.bandAllocMask.store (0b111); // slot 3 allocated but switched off
    f.setPlain ("b4Q", 5.0f);                // a free slot's leftovers do not survive
    f.setPlain ("b4Slope", 5.0f);

    // The log attaches after the setup, because setPlain writes without gestures and
    // completeGestures would report those changes as faults.
    GestureLog log (f.processor);
    EXPECT_EQ (e.addBandAt (2500.0, 2.26), 4);
    // One gesture per parameter, with On last, so the other six values are in place before the
    // band is switched on.
    EXPECT_EQ (log.completeGestures(), 7);
    EXPECT_EQ (log.gestureOrder(), juce::StringArray ({"b4Type", "b4Freq", "b4Gain", "b4Q",
                                                       "b4Slope", "b4Dyn", "b4On"}));
    EXPECT_FLOAT_EQ (f.plain ("b4Gain"), 2.5f);
    EXPECT_NEAR (f.plain ("b4Freq"), 2500.0f, 0.01f);
    EXPECT_FLOAT_EQ (f.plain ("b4Q"), 1.0f);
    EXPECT_FLOAT_EQ (f.plain ("b4Slope"), 1.0f);
    EXPECT_TRUE (e.isBandOn (4));
    EXPECT_TRUE (e.isBandAllocated (4));
    EXPECT_EQ (e.selectedBand, 4);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone); // adding does not open the card

    // Halves round away from zero; beyond the range the parameter clamps.
    EXPECT_EQ (e.addBandAt (100.0, -1.25), 5);
    EXPECT_FLOAT_EQ (f.plain ("b5Gain"), -1.5f);
    EXPECT_EQ (e.addBandAt (30000.0, 40.0), 6);
    EXPECT_FLOAT_EQ (f.plain ("b6Gain"), 24.0f);
    EXPECT_FLOAT_EQ (f.plain ("b6Freq"), 20000.0f);

    // These two take the last free slots. The next request returns 0 and must leave both the
    // parameters and the allocation mask untouched.
    EXPECT_EQ (e.addBandAt (100.0, 0.0), 7);
    EXPECT_EQ (e.addBandAt (100.0, 0.0), 8);
    const auto mask = f.processor.bandAllocMask.load();
    log.events.clear();
    EXPECT_EQ (e.addBandAt (100.0, 0.0), 0);
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (f.processor.bandAllocMask.load(), mask);
}

// The card and the selection move together: deleting the shown band takes both to a band still in
// use, and deleting the last one closes the card and sets the selection to 0, meaning no band.
TEST (EqEditorBands, DeleteMovesOrClosesTheCard)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (2, 200.0f, 3.0f);
    f.addBell (5, 2000.0f, -3.0f);
    f.setPlain ("b5Q", 4.0f);
    f.setPlain ("b5Dyn", 1.0f);
    e.editBand (5);
    ASSERT_EQ (e.popupBand, 5);

    GestureLog log (f.processor);
    e.deleteBand (5);
    // The setup wrote only six of band 5's parameters but the delete makes eleven gestures, and
    // leftovers such as Q 4.0 and Dyn go back to their resting values.
    EXPECT_EQ (log.completeGestures(), 11);
    EXPECT_FALSE (e.isBandInUse (5));
    EXPECT_FLOAT_EQ (f.plain ("b5Q"), 1.0f);
    EXPECT_FLOAT_EQ (f.plain ("b5Dyn"), 0.0f);
    EXPECT_EQ (e.popupBand, 2);
    EXPECT_EQ (e.selectedBand, 2);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupBandEditor);

    e.deleteBand (2);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone);
    EXPECT_EQ (e.selectedBand, 0);

    // The earlier deletes are still in the log and would fail the check for band 0 without the
    // clear.
    log.events.clear();
    e.deleteBand (0);
    EXPECT_TRUE (log.events.empty());
}

// Stepping goes through the bands in use in ascending order and wraps at both ends. A shown band
// missing from the list counts as position 0: with {2, 5, 7} and band 4 shown, +1 gives position
// 1, band 5, and -1 wraps to position 2, band 7.
TEST (EqEditorBands, StepCountsFromTheFirstBandWhenTheShownOneIsGone)
{
    struct Case
    {
        std::vector<int> inUse;
        int shown, delta, expected;
    };
    const Case cases[] = {
        {{2, 5, 7}, 5, 1, 7},  {{2, 5, 7}, 7, 1, 2}, {{2, 5, 7}, 2, -1, 7},
        {{2, 5, 7}, 4, 1, 5}, // band 4 is not in use: counting starts at 2
        {{2, 5, 7}, 4, -1, 7}, {{3}, 4, 1, 3},       {{3}, 4, -1, 3},
    };
    for (const auto& c : cases)
    {
        EditorFixture f;
        for (int band : c.inUse)
            f.addBell (band, 1000.0f, 2.0f);
        f.editor->popupBand = c.shown;
        f.editor->stepBand (c.delta);
        EXPECT_EQ (f.editor->popupBand, c.expected) << c.shown << " " << c.delta;
        EXPECT_EQ (f.editor->selectedBand, c.expected);
    }
}

// The text holds only what applies to the band's type: a bell has gain and Q, this cut has its
// slope instead, and a notch has Q without gain.
TEST (EqEditorBands, DescribeBand)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (3, 1000.0f, 3.0f);
    f.setPlain ("b3Dyn", 1.0f);
    f.setPlain ("b3Range", -6.0f);
    f.setPlain ("b3Thresh", -24.0f);
    // Negative numbers use the fixture's U+2212 minus, so an ASCII hyphen in the expected text
    // would not match. The range has one decimal and the threshold none.
    EXPECT_EQ (e.describeBand (3), "3   BELL   1.00 kHz   +3.0 dB   Q 1.00   DYN " + minus +
                                       "6.0 dB @ " + minus + "24 dB");

    // Bands 2 and 6 are never switched on, and this text does not say so. The slope parameter is
    // an index: 3 reads as 24 dB/oct.
    f.setPlain ("b2Type", 3.0f); // Low Cut
    f.setPlain ("b2Freq", 80.0f);
    f.setPlain ("b2Slope", 3.0f);
    f.setPlain ("b2Dyn", 1.0f); // a cut is never dynamic
    EXPECT_EQ (e.describeBand (2), "2   LOW CUT   80 Hz   24 dB/oct");

    f.setPlain ("b6Type", 5.0f);
    f.setPlain ("b6Freq", 12500.0f);
    f.setPlain ("b6Q", 8.0f);
    EXPECT_EQ (e.describeBand (6), "6   NOTCH   12.5 kHz   Q 8.00");
}

// The band's text and its node's summary at the unit boundaries, with the frequency arriving
// the way the editor sets it (a plain value) or a host does (a normalised value, which its own
// rounding may leave a float step off). 1 kHz reads in kHz even when the skewed range's float
// round trip leaves it a hair below 1000 Hz.
TEST (EqEditorBands, FrequencyTextAtTheUnitBoundaries)
{
    struct Case
    {
        bool viaEditor;
        float hz;
        int steps; // float steps of the normalised value away from the plain value's
        const char* text;
    };
    const Case cases[] = {
        {true, 1000.0f, 0, "1.00 kHz"},   {false, 1000.0f, 0, "1.00 kHz"},
        {false, 1000.0f, -1, "1.00 kHz"}, {false, 1000.0f, 1, "1.00 kHz"},
        {false, 999.9f, 0, "1000 Hz"}, // below 1000 Hz: whole hertz, however it rounds
        {false, 10000.0f, 0, "10.0 kHz"}, {false, 10000.0f, -1, "10.0 kHz"},
        {true, 20000.0f, 0, "20.0 kHz"},  {false, 20000.0f, 0, "20.0 kHz"},
    };
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 500.0f, 3.0f);
    auto* freq = f.processor.parameters.getParameter ("b1Freq");
    ASSERT_NE (freq, nullptr);
    auto* node = dynamic_cast<Graph::BandNode*> (e.bandNode (1));
    ASSERT_NE (node, nullptr);
    for (const auto& c : cases)
    {
        f.setPlain ("b1Freq", 500.0f); // every case arrives as a change
        if (c.viaEditor)
        {
            e.setBandParameter (1, Editor::bandFreq, c.hz, true);
        }
        else
        {
            float normalised = freq->convertTo0to1 (c.hz);
            // Each pass moves the normalised value by one representable float, towards 0 for a
            // negative count and towards 1 for a positive one.
            for (int i = 0; i < std::abs (c.steps); ++i)
                normalised = std::nextafter (normalised, c.steps < 0 ? 0.0f : 1.0f);
            freq->setValueNotifyingHost (normalised);
        }
        const auto label = juce::String (c.viaEditor ? "editor " : "host ") + juce::String (c.hz) +
                           " Hz, " + juce::String (c.steps) + " steps, stored " +
                           juce::String (f.plain ("b1Freq"), 6);
        EXPECT_EQ (e.describeBand (1),
                   "1   BELL   " + juce::String (c.text) + "   +3.0 dB   Q 1.00")
            << label;
        // describeBand is checked before the tick, but the graph's stored summaries need to be
        // current only after the timer callback has run. They count from zero, so entry 0 belongs
        // to band 1.
        f.tick();
        EXPECT_EQ (node->summaryText(), "1, BELL, " + juce::String (c.text) + ", +3.0 dB, Q 1.00")
            << label;
        EXPECT_EQ (e.graph->nodeSummaries[0], node->summaryText()) << label;
    }
}

// In these cases a cut enables the Q knob at slope index 1 (12 dB/oct) and disables it at 24 and 6
// dB/oct. The High Cut case also sets Dyn, and the threshold and key controls must still stay
// hidden.
TEST (EqEditorBands, CardFollowsTheBandType)
{
    struct Case
    {
        int type, slope;
        bool dyn, qEnabled, gainShown, dynShown, slopesShown, dynKnobsShown;
    };
    const Case cases[] = {
        {0, 1, false, true, true, true, false, false},   // Bell
        {0, 1, true, true, true, true, false, true},     // dynamic Bell
        {2, 5, true, true, true, true, false, true},     // dynamic High Shelf
        {3, 3, false, false, false, false, true, false}, // Low Cut 24 dB/oct
        {3, 1, false, true, false, false, true, false},  // Low Cut 12 dB/oct
        {4, 0, true, false, false, false, true, false},  // High Cut 6 dB/oct
        {5, 7, false, true, false, false, false, false}, // Notch
    };
    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& e = *f.editor;
        f.addBell (1, 1000.0f, 2.0f);
        f.setPlain ("b1Type", (float) c.type);
        f.setPlain ("b1Slope", (float) c.slope);
        f.setPlain ("b1Dyn", c.dyn ? 1.0f : 0.0f);
        e.editBand (1);
        const auto label = juce::String (c.type) + "/" + juce::String (c.slope);
        EXPECT_EQ (e.bandQKnob.isEnabled(), c.qEnabled) << label;
        EXPECT_EQ (e.bandGainKnob.isVisible(), c.gainShown) << label;
        EXPECT_EQ (e.dynamicButton.isVisible(), c.dynShown) << label;
        EXPECT_EQ (e.slopeChips[0].isVisible(), c.slopesShown) << label;
        EXPECT_EQ (e.bandThreshKnob.isVisible(), c.dynKnobsShown) << label;
        EXPECT_EQ (e.bandKeyButton.isVisible(), c.dynKnobsShown) << label;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (e.typeChips[(size_t) i].getToggleState(), i == c.type) << label;
        // The toggle states follow the slope parameter even where the chips are hidden, as for the
        // Bell at index 1 and the Notch at index 7.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (e.slopeChips[(size_t) i].getToggleState(), i == c.slope) << label;
    }
}

// The steps share one editor and run in order, each starting from what the previous one left: the
// first bypass click takes On from 1 to 0 and the second takes it back. Reordering them can change
// the expected values.
TEST (EqEditorBands, CardControlsWriteOneGestureEach)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 1000.0f, 2.0f);
    e.editBand (1);

    struct Step
    {
        const char* name;
        std::function<void()> act;
        const char* id;
        float expected;
    };
    const Step steps[] = {
        {"bypass", [&] { click (e.bandBypassButton); }, "b1On", 0.0f},
        {"bypass again", [&] { click (e.bandBypassButton); }, "b1On", 1.0f},
        {"type chip", [&] { click (e.typeChips[2]); }, "b1Type", 2.0f},
        {"dynamic", [&] { click (e.dynamicButton); }, "b1Dyn", 1.0f},
        {"key Key 3/4", [&] { e.bandKeyButton.onChange (1); }, "b1Key", 2.0f},
        {"key Off", [&] { e.bandKeyButton.onChange (2); }, "b1Key", 1.0f},
        {"slope chip",
         [&]
         {
             // The slope chips are shown for cuts, so the type changes first; both clicks land in
             // the same log.
             click (e.typeChips[3]);
             click (e.slopeChips[6]);
         },
         "b1Slope", 6.0f},
    };
    for (const auto& s : steps)
    {
        // A new log keeps each step's gestures apart. completeGestures returns -1 on a fault and 0
        // when nothing was written, so requiring more than 0 rejects both.
        GestureLog log (f.processor);
        s.act();
        EXPECT_GT (log.completeGestures(), 0) << s.name;
        EXPECT_FLOAT_EQ (f.plain (s.id), s.expected) << s.name;
    }
    EXPECT_EQ (e.typeChips[3].getToggleState(), true);
    EXPECT_EQ (e.slopeChips[6].getToggleState(), true);
}

TEST (EqEditorBands, KeyButtonShowsOffForKeysItCannotOffer)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (1, 1000.0f, 2.0f);
    e.editBand (1);
    // Pairs of stored key value and button index. Values 1 and 2 change places on the button,
    // where Off is last at index 2. Values 3 and 4 have no entry here and fall back to Off.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f, 2}, {2.0f, 1}, {3.0f, 2}, {4.0f, 2}};
    for (auto [value, shown] : cases)
    {
        f.setPlain ("b1Key", value);
        EXPECT_EQ (e.bandKeyButton.getSelectedIndex(), shown) << value;
    }
}

TEST (EqEditorBands, ALoadThatEmptiesTheShownBandMovesOrClosesTheCard)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.addBell (3, 1000.0f, 2.0f);
    f.addBell (6, 3000.0f, 2.0f);
    e.editBand (3);

    f.setPlain ("b3On", 0.0f);
    // Bit n - 1 of the mask stands for band n, so this clears band 3 only. Switching the band off
    // is not enough, because an allocated band still holds its slot.
    f.processor.bandAllocMask.fetch_and (~(1 << 2));
    f.tick();
    EXPECT_EQ (e.selectedBand, 6);
    EXPECT_EQ (e.popupBand, 6);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupBandEditor);

    f.setPlain ("b6On", 0.0f);
    f.processor.bandAllocMask.store (0);
    f.tick();
    EXPECT_EQ (e.selectedBand, 0);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone);
}

// On can change without going through addBandAt, so the allocation mask lags behind until the
// timer callback claims the slot.
TEST (EqEditorBands, TickAllocatesBandsSwitchedOnElsewhere)
{
    EditorFixture f;
    f.setPlain ("b7On", 1.0f); // automation or a host, not the editor
    EXPECT_FALSE (f.editor->isBandAllocated (7));
    f.tick();
    EXPECT_TRUE (f.editor->isBandAllocated (7));
    EXPECT_TRUE (f.editor->clearAllButton.isEnabled());
}

// The prompt only shows the dialog; the bands change when it is accepted. Cancelling leaves them
// on, and the second prompt shows that the dialog can be used again afterwards.
TEST (EqEditorBands, ClearAllAsksFirst)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.tick();
    EXPECT_FALSE (e.clearAllButton.isEnabled());
    e.promptClearAll();
    EXPECT_FALSE (e.confirmDialog.isVisible()); // nothing to clear

    f.addBell (1, 1000.0f, 2.0f);
    f.addBell (4, 500.0f, -2.0f);
    e.editBand (4);
    e.promptClearAll();
    ASSERT_TRUE (e.confirmDialog.isVisible());
    EXPECT_EQ (e.confirmDialog.getTitleText(), "Clear all bands?");
    e.confirmDialog.cancel();
    EXPECT_TRUE (e.isBandOn (1));

    e.promptClearAll();
    GestureLog log (f.processor);
    e.confirmDialog.accept();
    EXPECT_GT (log.completeGestures(), 0);
    EXPECT_TRUE (e.getBandsInUse().empty());
    EXPECT_EQ (e.selectedBand, 0);
    EXPECT_EQ (e.getOpenPopup(), Editor::popupNone);
    EXPECT_FALSE (e.clearAllButton.isEnabled());
}
