// The transient editor without a window: layout, the capture binding with the host's transport,
// the DETECT HPF row, the latency readout, knob texts, and closing while a knob is held.

#include "TransientEditorSupport.h"

#include "graph/GraphStyle.h"

using namespace ov::ui::graph;
using ovt::TransientEditor;
using ovt::testing::EditorFixture;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Whether the model's raw reader is the snapshot's: a live reader still holds sample 0, which
    lies before the snapshot's window once more than one graph width of audio has run. */
bool readsSnapshot (GraphModel& model)
{
    if (!model.rawReader)
        return false;
    float x = 0.0f;
    const auto span = model.rawReader (0, 0, &x, 1);
    return span.start == span.end;
}

/** Counts the change gestures of one parameter as the host sees them. */
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (int index)
        : parameterIndex (index)
    {
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override
    {
        if (i == parameterIndex)
        {
            ++changes;
            last = v;
        }
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        begins += i == parameterIndex ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        ends += i == parameterIndex ? 1 : 0;
    }
    int parameterIndex, begins = 0, ends = 0, changes = 0;
    float last = -1.0f;
};
} // namespace

//==============================================================================
TEST (TransientEditor, LayoutAt940x650)
{
    EditorFixture f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getWidth(), 940);
    EXPECT_EQ (e.getHeight(), 650);
    EXPECT_FALSE (e.isResizable());

    using R = juce::Rectangle<int>;
    const struct
    {
        const char* what;
        R actual, expected;
    } rows[] = {
        {"header", e.header.getBounds(), {16, 14, 908, 40}},
        {"strip", e.graphControls.getBounds(), {16, 64, 768, 32}},
        {"paused", e.pausedLabel.getBounds(), {784, 72, 140, 16}},
        {"graph", e.graph.getBounds(), {16, 106, 908, 342}},
        {"bottom row", e.bottomRow, {16, 458, 908, 150}},
        {"SHAPE", e.shapeCard, {16, 458, 652, 150}},
        {"LEVEL", e.levelCard, {678, 458, 246, 150}},
        {"footer", e.footer, {0, 618, 940, 32}},
        {"latency", e.latencyLabel.getBounds(), {804, 626, 120, 16}},
        {"settings", e.settingsPanel.getBounds(), {0, 0, 940, 650}},
        {"help", e.helpPanel.getBounds(), {0, 0, 940, 650}},
        // Three columns of (652 - 28) / 3 = 208 from SHAPE's left + 14; MIX under the plot's
        // right end, OUTPUT under the stats panel (118 wide at x 790 of the graph).
        {"ATTACK", e.knobs[0]->getBounds(), {30, 476, 208, 120}},
        {"SUSTAIN", e.knobs[1]->getBounds(), {238, 476, 208, 120}},
        {"TIMING", e.knobs[2]->getBounds(), {446, 476, 208, 120}},
        {"OUTPUT", e.knobs[3]->getBounds(), {806, 476, 118, 120}},
        {"MIX", e.knobs[4]->getBounds(), {678, 476, 118, 120}},
        {"ATTACK slider", e.knobs[0]->slider.getBounds(), {56, 0, 96, 96}},
        {"ATTACK name", e.knobs[0]->nameLabel.getBounds(), {0, 82, 208, 16}},
        {"ATTACK value", e.knobs[0]->valueLabel.getBounds(), {59, 98, 90, 22}},
        {"MIX value", e.knobs[4]->valueLabel.getBounds(), {14, 98, 90, 22}},
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.actual, r.expected) << r.what;
    EXPECT_EQ (e.graph.statsPanel, R (790, 0, 118, 342));
    EXPECT_EQ (e.header.leftInset, 188);
    EXPECT_EQ (e.header.getSideComponent(), &e.undoButtons);
    EXPECT_EQ (e.header.getPresetBox(), &e.presetHeader);

    const char* const names[] = {"ATTACK", "SUSTAIN", "TIMING", "OUTPUT", "MIX"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (e.knobs[(size_t) i]->nameLabel.getText(), names[i]);

    // The graph's defaults.
    EXPECT_EQ (e.model.channel, channelBoth);
    EXPECT_TRUE (e.model.repeat);
    EXPECT_EQ (e.model.gainRangeDb, 24.0f);
    EXPECT_EQ (e.model.viewMode, viewScroll);
}

// Paused is SCROLL with the host stopped: the frames that arrive are dropped and the raw samples
// come from a snapshot. Everything else drains live, also in the Standalone, whose clock is no
// transport (2).
TEST (TransientEditor, PauseTable)
{
    std::vector<std::pair<int, int>> cases; // view, transport
    for (int view : {viewScroll, viewTrigger, viewFreeze})
        for (int transport : {-1, 0, 1})
            cases.push_back ({view, transport});
    cases.push_back ({viewScroll, 2});
    for (auto [view, transport] : cases)
    {
        SCOPED_TRACE (juce::String ("view ") + juce::String (view) + " transport " +
                      juce::String (transport));
        EditorFixture f;
        auto& e = *f.editor;
        f.prepare();
        f.play (1.5);
        e.graph.rebuild();
        ASSERT_GT (e.model.count, 0u);
        ASSERT_FALSE (readsSnapshot (e.model));

        e.graph.setView (view);
        f.setTransport (transport);
        const auto before = e.model.latestSample();
        f.play (0.25);
        e.graph.rebuild();

        const bool paused = view == viewScroll && transport == 0;
        EXPECT_EQ (e.pausedLabel.isVisible(), paused);
        EXPECT_EQ (e.snapshotInstalled, paused);
        EXPECT_EQ (readsSnapshot (e.model), paused);
        auto& capture = f.processor->capture;
        EXPECT_EQ (capture.framesRead.load(), capture.framesWritten.load());
        if (paused)
            EXPECT_EQ (e.model.latestSample(), before) << "frames discarded";
        else
            EXPECT_EQ (e.model.latestSample(), capture.publishedEnd.load()) << "drained";
    }
}

TEST (TransientEditor, PauseSnapshotAndResume)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& capture = f.processor->capture;
    f.prepare();
    f.play (1.0);
    e.graph.rebuild();
    f.setTransport (0);
    f.play (0.5);
    e.graph.rebuild();
    ASSERT_TRUE (e.snapshotInstalled);

    // The snapshot: one graph width (32 samples a column) ending at the model's newest frame,
    // sample for sample what the capture holds.
    const auto end = e.model.latestSample();
    EXPECT_EQ (e.snapshotEnd, end);
    EXPECT_EQ (e.snapshotStart, end - 32u * 908u);
    std::vector<float> live ((size_t) (e.snapshotEnd - e.snapshotStart));
    for (int row = 0; row < 5; ++row)
    {
        capture.readSamples (row, e.snapshotStart, live.data(), live.size());
        EXPECT_EQ (e.snapshotRows[(size_t) row], live) << "row " << row;
    }
    // Taken once per pause.
    const auto* data = e.snapshotRows[0].data();
    f.play (0.1);
    e.graph.rebuild();
    EXPECT_EQ (e.snapshotRows[0].data(), data);

    // The reader: overlap copied, outside or invalid gives the empty span at the index.
    float out[64] = {};
    const auto s0 = e.snapshotStart;
    const struct
    {
        int row;
        std::uint64_t index, count;
        bool destination;
        RawSpan expected;
    } reads[] = {
        {2, s0 + 10, 20, true, {s0 + 10, s0 + 30}},
        {2, s0 - 10, 20, true, {s0, s0 + 10}},
        {4, e.snapshotEnd - 5, 20, true, {e.snapshotEnd - 5, e.snapshotEnd}},
        {2, e.snapshotEnd, 20, true, {e.snapshotEnd, e.snapshotEnd}},
        {0, 0, 20, true, {0, 0}},
        {5, s0, 20, true, {s0, s0}},
        {-1, s0, 20, true, {s0, s0}},
        {2, s0, 20, false, {s0, s0}},
    };
    for (const auto& r : reads)
    {
        const auto span = e.readSnapshot (r.row, r.index, r.destination ? out : nullptr, r.count);
        EXPECT_EQ (span.start, r.expected.start) << r.row << " " << r.index;
        EXPECT_EQ (span.end, r.expected.end) << r.row << " " << r.index;
    }
    e.readSnapshot (2, s0 + 10, out, 20);
    EXPECT_EQ (out[0], e.snapshotRows[2][10]);
    EXPECT_EQ (out[19], e.snapshotRows[2][29]);

    // Play again: PAUSED goes, the live reader returns and SCROLL jumps to the present without
    // replaying the paused time.
    f.setTransport (1);
    f.play (0.1);
    e.graph.rebuild();
    EXPECT_FALSE (e.pausedLabel.isVisible());
    EXPECT_FALSE (e.snapshotInstalled);
    EXPECT_TRUE (e.snapshotRows[0].empty());
    EXPECT_FALSE (readsSnapshot (e.model));
    EXPECT_EQ (e.model.latestSample(), capture.publishedEnd.load());
}

// FREEZE clicked while paused freezes the paused picture: its raw rows come through the
// snapshot's reader; the rebuild that follows is no longer paused and reads live again.
TEST (TransientEditor, FreezeWhilePausedUsesTheSnapshot)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.prepare();
    f.play (2.0);
    e.graph.rebuild();
    f.setTransport (0);
    f.play (0.05);
    e.graph.rebuild();
    ASSERT_TRUE (e.snapshotInstalled);
    const auto start = e.snapshotStart, end = e.snapshotEnd;
    const auto rows = e.snapshotRows;

    e.graphControls.freezeChip.onClick();
    const auto& shot = e.model.freezeShot;
    ASSERT_TRUE (shot.hasRaw());
    // SCROLL shows 1 s; only the snapshot's last graph width of it has raw rows.
    EXPECT_EQ (shot.end - shot.start, 48000u);
    EXPECT_EQ (shot.rawStart, start);
    EXPECT_EQ (shot.rawEnd, end);
    for (int row = 0; row < 5; ++row)
        for (std::uint64_t p = start; p < end; p += 997)
            ASSERT_EQ (shot.rows[(size_t) row][(size_t) (p - shot.start)],
                       rows[(size_t) row][(size_t) (p - start)]);
    EXPECT_FALSE (e.snapshotInstalled);
    EXPECT_FALSE (e.pausedLabel.isVisible());
    EXPECT_FALSE (readsSnapshot (e.model));
}

TEST (TransientEditor, SnapshotEdgeCases)
{
    {
        SCOPED_TRACE ("a graph 0 px wide takes 32 samples");
        EditorFixture f;
        auto& e = *f.editor;
        f.prepare();
        f.play (0.5);
        e.graph.rebuild();
        e.graph.setBounds (e.graph.getBounds().withWidth (0));
        f.setTransport (0);
        f.play (0.05);
        e.pumpCapture();
        ASSERT_TRUE (e.snapshotInstalled);
        EXPECT_EQ (e.snapshotEnd - e.snapshotStart, 32u);
        EXPECT_EQ (e.snapshotRows[4].size(), 32u);
    }
    {
        SCOPED_TRACE ("a capture without raw rows: no reader, no snapshot, SCROLL still stops");
        EditorFixture f;
        auto& e = *f.editor;
        f.processor->capture.allocate (false); // the first allocation decides
        f.prepare();
        f.play (0.5);
        e.graph.rebuild();
        ASSERT_GT (e.model.count, 0u);
        EXPECT_FALSE ((bool) e.model.rawReader);
        f.setTransport (0);
        const auto before = e.model.latestSample();
        f.play (0.2);
        e.graph.rebuild();
        EXPECT_TRUE (e.pausedLabel.isVisible());
        EXPECT_FALSE (e.snapshotInstalled);
        EXPECT_FALSE ((bool) e.model.rawReader);
        EXPECT_EQ (e.model.latestSample(), before);
    }
    {
        SCOPED_TRACE ("paused before any frame: nothing to snapshot");
        EditorFixture f;
        auto& e = *f.editor;
        f.prepare();
        f.setTransport (0);
        f.play (0.1);
        e.graph.rebuild();
        EXPECT_TRUE (e.pausedLabel.isVisible());
        EXPECT_EQ (e.model.count, 0u);
        EXPECT_FALSE (e.snapshotInstalled);
    }
}

// Frames written before the window opened are skipped; the graph fills from then on.
TEST (TransientEditor, OpeningAfterAudioShowsAnEmptyGraph)
{
    EditorFixture f;
    f.close();
    f.prepare();
    f.play (2.0);
    f.open();
    auto& e = *f.editor;
    e.graph.rebuild();
    EXPECT_EQ (e.model.count, 0u);
    EXPECT_TRUE (e.model.view.empty);

    const auto opened = f.processor->capture.publishedEnd.load();
    f.play (0.5);
    e.graph.rebuild();
    EXPECT_GT (e.model.count, 0u);
    EXPECT_GE (e.model.frameAt (0).startSample, opened);
    EXPECT_FALSE (e.model.view.empty);
}

//==============================================================================
TEST (TransientEditor, DetectHpfRow)
{
    // The sync rule: near 120 and 80 Hz, Off below 20, anything else Custom.
    const struct
    {
        float hz;
        int index;
    } table[] = {{119.6f, 2}, {120.4f, 2}, {120.5f, 3}, {79.4f, 3}, {79.6f, 1}, {80.0f, 1},
                 {19.9f, 0},  {0.0f, 0},   {20.0f, 3},  {100.0f, 3}, {300.0f, 3}};
    for (const auto& row : table)
        EXPECT_EQ (TransientEditor::detectHpfIndexFor (row.hz), row.index) << row.hz;

    EditorFixture f;
    auto& e = *f.editor;
    auto& choice = *e.detectHpfChoice;
    ASSERT_EQ (e.settingsPanel.rows.size(), 2u);
    EXPECT_EQ (e.settingsPanel.rows[0]->choice.get(), &choice);
    EXPECT_EQ (e.settingsPanel.rows[1]->toggle.get(), e.neonToggle);
    ASSERT_EQ (choice.choices.size(), 4u);
    const char* const labels[] = {"Off", "80 Hz", "120 Hz", "Custom"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (choice.choices[(size_t) i].label, labels[i]);
        EXPECT_EQ (choice.choices[(size_t) i].enabled, i < 3);
    }
    EXPECT_EQ (choice.getSelectedIndex(), 0);

    // The host sets a value between the steps: Custom at the next tick.
    f.set ("detectHpf", 100.0f);
    f.tick();
    EXPECT_EQ (choice.getSelectedIndex(), 3);

    auto& parameter = ovt::testing::param (*f.processor, "detectHpf");
    GestureCounter counter (parameter.getParameterIndex());
    f.processor->addListener (&counter);
    const struct
    {
        int pick;
        float hz;
    } picks[] = {{1, 80.0f}, {1, 80.0f}, {2, 120.0f}, {0, 0.0f}};
    int gestures = 0;
    for (const auto& p : picks)
    {
        choice.onChange (p.pick);
        ++gestures;
        EXPECT_EQ (counter.begins, gestures) << "one gesture per pick, also at the same value";
        EXPECT_EQ (counter.ends, gestures);
        EXPECT_EQ (ovt::testing::plain (*f.processor, "detectHpf"), p.hz);
        EXPECT_EQ (choice.getSelectedIndex(), p.pick);
    }
    EXPECT_EQ (counter.last, 0.0f);
    // Custom cannot be picked: nothing is sent.
    choice.onChange (3);
    EXPECT_EQ (counter.begins, gestures);
    f.processor->removeListener (&counter);

    // Each pick that changed the value is one undo step.
    auto& history = f.processor->undoHistory;
    EXPECT_EQ (history.undoStack.size(), 3u);
    ASSERT_TRUE (history.transferStep (history.undoStack, history.redoStack, false));
    EXPECT_EQ (ovt::testing::plain (*f.processor, "detectHpf"), 120.0f);
    f.tick();
    EXPECT_EQ (choice.getSelectedIndex(), 2);
}

TEST (TransientEditor, LatencyReadout)
{
    EditorFixture f;
    auto& e = *f.editor;
    const juce::String note = "Reported to the host: 0 samples, the same at every setting";
    // Before the host prepared (rate 0, read as 48000), then at two rates.
    EXPECT_EQ (e.latencyLabel.getText(), "LATENCY 0.0 ms");
    EXPECT_EQ (e.latencyLabel.getTooltip(), note);
    for (double rate : {44100.0, 96000.0})
    {
        f.prepare (rate);
        f.tick();
        EXPECT_EQ (e.latencyLabel.getText(), "LATENCY 0.0 ms");
        EXPECT_EQ (e.latencyLabel.getTooltip(), note);
    }
    EXPECT_EQ (e.latencyLabel.getTitle(), "Latency");
    EXPECT_TRUE (e.latencyLabel.isVisible());
    EXPECT_EQ (e.pausedLabel.getText(), "PAUSED");
    EXPECT_EQ (e.pausedLabel.getTitle(), "Paused");
}

TEST (TransientEditor, KnobTexts)
{
    const auto minus = utf8 ("\xe2\x88\x92");
    const auto times = utf8 ("\xc3\x97");
    const struct
    {
        const char* id;
        int knob;
        float value;
        juce::String text;
    } table[] = {
        {"attack", 0, 0.0f, "0.0 dB"},     {"attack", 0, -0.04f, "0.0 dB"},
        {"attack", 0, 3.0f, "+3.0 dB"},    {"attack", 0, -2.5f, minus + "2.5 dB"},
        {"sustain", 1, -12.0f, minus + "12.0 dB"},
        {"timing", 2, 0.5f, times + "0.50"}, {"timing", 2, 1.0f, times + "1.00"},
        {"timing", 2, 2.0f, times + "2.00"}, {"output", 3, 12.0f, "+12.0 dB"},
        {"mix", 4, 50.0f, "50 %"},          {"mix", 4, 100.0f, "100 %"},
    };
    EditorFixture f;
    for (const auto& row : table)
    {
        f.set (row.id, row.value);
        EXPECT_EQ (f.editor->knobs[(size_t) row.knob]->valueLabel.getText(), row.text)
            << row.id << " " << row.value;
    }
    // The formatter alone, where a parameter's step would round first.
    EXPECT_EQ (TransientEditor::formatKnobValue (-0.04, 1, "dB", true), "0.0 dB");
    EXPECT_EQ (TransientEditor::formatKnobValue (-0.004, 2, "dB", false), "0.00 dB");
    EXPECT_EQ (TransientEditor::formatKnobValue (0.6, 0, "%", false), "1 %");

    for (auto& knob : f.editor->knobs)
    {
        EXPECT_NE (knob->attachment, nullptr);
        EXPECT_FALSE (knob->slider.getTooltip().isEmpty());
        EXPECT_EQ (knob->valueLabel.getTooltip(), "Click to type a value");
    }
}

// Closing the window mid-drag ends the gesture, so the next editor's UNDO takes the drag back.
TEST (TransientEditor, ClosingDuringADragEndsTheGesture)
{
    EditorFixture f;
    auto& slider = f.editor->knobs[0]->slider; // ATTACK
    auto& history = f.processor->undoHistory;
    slider.mouseDown (ov::ui::test::mouseEvent (slider, 48.0f, 48.0f));
    slider.mouseDrag (ov::ui::test::mouseEvent (slider, 90.0f, 20.0f));
    const float dragged = ovt::testing::plain (*f.processor, "attack");
    ASSERT_GT (dragged, 0.0f);
    EXPECT_FALSE (history.nothingOpen());

    f.close();
    EXPECT_TRUE (history.nothingOpen());

    f.open();
    auto& undo = f.editor->undoButtons.undoButton;
    undo.onClick ? undo.onClick() : undo.triggerClick();
    ovt::testing::runPendingMessages();
    EXPECT_EQ (ovt::testing::plain (*f.processor, "attack"), 0.0f);
}

// The glow of a lit chip is the editor's paint: lighting one repaints it within a tick.
TEST (TransientEditor, LitChipsFollowTheStrip)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto lit = e.litChipRects();
    const auto scroll = e.graphControls.scrollChip.getBounds() + e.graphControls.getPosition();
    EXPECT_NE (std::find (lit.begin(), lit.end(), scroll), lit.end());

    e.graphControls.freezeChip.onClick();
    f.tick();
    lit = e.litChipRects();
    const auto freeze = e.graphControls.freezeChip.getBounds() + e.graphControls.getPosition();
    EXPECT_NE (std::find (lit.begin(), lit.end(), freeze), lit.end());
    EXPECT_EQ (std::find (lit.begin(), lit.end(), scroll), lit.end());

    // The tick keeps what the glows show; a paint (the strip repaints a chip it lights) leaves
    // that to the tick, which then repaints the glows' areas beyond the strip.
    EXPECT_EQ (e.litChips, lit);
    e.graphControls.scrollChip.onClick();
    auto image = ov::ui::test::snapshot (e);
    EXPECT_EQ (e.litChips, lit) << "a paint changed what the tick compares";
    f.tick();
    EXPECT_NE (e.litChips, lit);
    EXPECT_EQ (e.litChips, e.litChipRects());
}

// ENABLE NEON is one preference for every editor of the process: switching it in one turns the
// glow off in the other at once; cards and texts stay, only the glow goes.
TEST (TransientEditor, NeonIsSharedAndOnlyRemovesTheGlow)
{
    EditorFixture a, b;
    auto prefs = ov::ui::appearance::Prefs::getShared();
    ASSERT_TRUE (prefs->neon);
    auto& e = *a.editor;
    // Just outside the graph's plot, where only its glow reaches; and inside a card.
    const juce::Point<int> nearPlot (e.graph.getX() - 6, e.graph.getY() + 150);
    const juce::Point<int> inCard (e.shapeCard.getX() + 4, e.shapeCard.getBottom() - 20);
    auto on = ov::ui::test::snapshot (e);
    EXPECT_NE (on.getPixelAt (nearPlot.x, nearPlot.y), ov::ui::defaultPalette().entry (0));

    b.editor->neonToggle->setToggleState (false, juce::dontSendNotification);
    b.editor->onNeonToggled();
    EXPECT_FALSE (prefs->neon);
    EXPECT_FALSE (e.neonToggle->getToggleState());
    EXPECT_EQ (e.neonToggle->getButtonText(), "OFF");
    EXPECT_TRUE (e.neonToggle->getTooltip().startsWith ("Enable neon: the glow"));
    auto off = ov::ui::test::snapshot (e);
    EXPECT_EQ (off.getPixelAt (nearPlot.x, nearPlot.y), ov::ui::defaultPalette().entry (0));
    EXPECT_EQ (off.getPixelAt (inCard.x, inCard.y), on.getPixelAt (inCard.x, inCard.y));

    prefs->setNeon (true);
    EXPECT_TRUE (e.neonToggle->getToggleState());
    EXPECT_TRUE (b.editor->neonToggle->getToggleState());
}
