// The graph component: layout, the mapping into its plots, views, FREEZE zoom, pan, drag, wheel
// and keys, hover texts, the axes, off-scale marks and what its paint puts on the plots.

#include "GraphTestFrames.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels, mouse events

#include "graph/GraphStyle.h"
#include "graph/TransientGraph.h"

#include <ov_test_kept_picture.h>

#include <gtest/gtest.h>

#include <iterator>

using namespace ovt::testing;
using R = juce::Rectangle<int>;

namespace
{
using ov::ui::test::utf8;

/** 48000 samples (1 s) of a known signal in the ring, raw rows served; a graph 688 px wide has
    a 500-column plot. */
struct Rig
{
    explicit Rig (bool raw = true, int width = 688)
    {
        signal.ingestAll (model);
        if (raw)
            model.setRawReader (signal.reader());
        graph.stopTimer();
        graph.setSize (width, 300);
    }

    /** FREEZE on the SCROLL view (the whole second), then this range of it. */
    void freeze (std::uint64_t start, std::uint64_t length)
    {
        graph.setView (viewFreeze);
        model.setFreezeView (start, length);
        graph.rebuild();
    }

    std::pair<std::uint64_t, std::uint64_t> range() const
    {
        return {model.freezeViewStart, model.freezeViewEnd};
    }

    RawSignal signal{48000, wave};
    GraphModel model;
    int hooks = 0;
    TransientGraph graph{model, [this] { ++hooks; }};
};

juce::MouseWheelDetails wheel (float dx, float dy)
{
    juce::MouseWheelDetails w{};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}
} // namespace

//==============================================================================
TEST (TransientGraphLayout, RectanglesAtEachSize)
{
    const struct
    {
        int w, h;
        bool panel;
        R plot, stats, header, wave, gain;
    } cases[] = {
        {700, 300, true, {0, 0, 572, 300}, {582, 0, 118, 300}, {10, 8, 552, 14}, {10, 26, 512, 168},
         {10, 208, 512, 84}},
        {908, 342, true, {0, 0, 780, 342}, {790, 0, 118, 342}, {10, 8, 760, 14}, {10, 26, 720, 196},
         {10, 236, 720, 98}},
        {700, 300, false, {0, 0, 700, 300}, {}, {10, 8, 680, 14}, {10, 26, 640, 168},
         {10, 208, 640, 84}},
        // Too small for its margins: nothing negative.
        {100, 20, true, {0, 0, 0, 20}, {0, 0, 100, 20}, {10, 8, 0, 4}, {10, 12, 0, 0},
         {10, 12, 0, 0}},
    };
    for (const auto& c : cases)
    {
        GraphModel m;
        TransientGraph g (m, {});
        g.stopTimer();
        g.showStatsPanel = c.panel;
        g.setSize (c.w, c.h);
        EXPECT_EQ (g.plotArea, c.plot) << c.w << "x" << c.h;
        EXPECT_EQ (g.statsPanel, c.stats) << c.w << "x" << c.h;
        EXPECT_EQ (g.header, c.header) << c.w << "x" << c.h;
        EXPECT_EQ (g.wavePlot, c.wave) << c.w << "x" << c.h;
        EXPECT_EQ (g.gainPlot, c.gain) << c.w << "x" << c.h;
        // Every rebuild has one column per pixel of the waveform plot.
        EXPECT_EQ ((int) m.view.columns.size(), std::max (1, c.wave.getWidth()));
    }
}

TEST (TransientGraphLayout, AmplitudeAndGainRows)
{
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300); // wave plot rows 26..193 (half 84), gain plot 208..291 (half 42)
    for (auto [v, y] : {std::pair{1.0f, 27}, {-1.0f, 193}, {0.0f, 110}, {0.5f, 69}, {2.0f, 27},
                        {-7.0f, 193}, {std::nanf (""), 110}})
        EXPECT_EQ (g.amplitudeToY (v), y) << v;
    m.view.amplitudeScale = 0.5f; // zoomed x2: 0.5 reaches the top
    EXPECT_EQ (g.amplitudeToY (0.5f), 27);
    EXPECT_EQ (g.amplitudeToY (0.25f), 69);

    m.view.gainRangeDb = 12.0f;
    for (auto [dB, y] : {std::pair{12.0f, 210.0f}, {-12.0f, 290.0f}, {0.0f, 250.0f}, {6.0f, 230.0f},
                         {30.0f, 210.0f}})
        EXPECT_FLOAT_EQ (g.gainToY (dB), y) << dB;
    m.view.gainRangeDb = 24.0f;
    EXPECT_FLOAT_EQ (g.gainToY (6.0f), 240.0f);
    m.view.gainRangeDb = 0.0f; // falls back to 12
    EXPECT_FLOAT_EQ (g.gainToY (6.0f), 230.0f);
}

//==============================================================================
// A 500-column plot over 5000 of the picture's 48000 samples, starting at 10000 (column 250
// is sample 12500), unless the row starts elsewhere.
TEST (TransientGraphFreeze, ZoomPanDragWheelAndKeys)
{
    using Action = std::function<void (TransientGraph&)>;
    const int x250 = 10 + 250, x100 = 10 + 100;
    auto wheelAt = [] (int x, float dx, float dy)
    {
        return [=] (TransientGraph& g)
        { g.mouseWheelMove (ov::ui::test::mouseEvent (g, (float) x, 100.0f), wheel (dx, dy)); };
    };
    auto key = [] (juce::KeyPress k) { return [=] (TransientGraph& g) { g.keyPressed (k); }; };
    const auto zoom04 = (std::uint64_t) std::llround (5000.0 / std::pow (2.0, 0.4)); // 3789
    const struct
    {
        const char* what;
        bool raw;
        std::uint64_t start, length;
        Action action;
        std::uint64_t viewStart, viewEnd;
    } cases[] = {
        {"wheel 0.25 zooms in x2 about the pointer", true, 10000, 5000, wheelAt (x250, 0, 0.25f),
         11250, 13750},
        {"wheel -0.25 zooms out x2", true, 10000, 5000, wheelAt (x250, 0, -0.25f), 7500, 17500},
        {"wheel 0.1 zooms in x2^0.4", true, 10000, 5000, wheelAt (x250, 0, 0.1f),
         12500 - (zoom04 + 1) / 2, 12500 - (zoom04 + 1) / 2 + zoom04},
        {"a large wheel step still zooms x2", true, 10000, 5000, wheelAt (x250, 0, 3.0f), 11250,
         13750},
        {"horizontal wheel zooms by -deltaX", true, 10000, 5000, wheelAt (x250, -0.25f, 0), 11250,
         13750},
        {"zoom keeps the pointer's sample in place", true, 10000, 5000, wheelAt (x100, 0, 0.25f),
         10500, 13000},
        {"+ zooms in about the centre", true, 10000, 5000, key (juce::KeyPress ('+')), 11250,
         13750},
        {"= too", true, 10000, 5000, key (juce::KeyPress ('=')), 11250, 13750},
        {"- zooms out", true, 10000, 5000, key (juce::KeyPress ('-')), 7500, 17500},
        {"0 shows the whole picture", true, 10000, 5000, key (juce::KeyPress ('0')), 0, 48000},
        {"left pans a quarter earlier", true, 10000, 5000,
         key (juce::KeyPress (juce::KeyPress::leftKey)), 8750, 13750},
        {"right pans a quarter later", true, 10000, 5000,
         key (juce::KeyPress (juce::KeyPress::rightKey)), 11250, 16250},
        {"pan left at the start stays", true, 0, 5000,
         key (juce::KeyPress (juce::KeyPress::leftKey)), 0, 5000},
        {"pan right at the end stays", true, 43000, 5000,
         key (juce::KeyPress (juce::KeyPress::rightKey)), 43000, 48000},
        {"zoom out stops at the whole picture", true, 10000, 40000, key (juce::KeyPress ('-')), 0,
         48000},
        {"+ at 8 samples (raw rows) changes nothing", true, 1000, 8, key (juce::KeyPress ('+')),
         1000, 1008},
        {"zoom in stops at 8 samples with raw rows", true, 1000, 12, key (juce::KeyPress ('+')),
         1002, 1010},
        {"and at 256 without", false, 1000, 300, key (juce::KeyPress ('+')), 1022, 1278},
        {"a 50 px drag right shows 500 samples earlier", true, 10000, 5000,
         [] (TransientGraph& g)
         {
             g.mouseDown (ov::ui::test::mouseEvent (g, 110.0f, 100.0f));
             g.mouseDrag (ov::ui::test::mouseEvent (g, 140.0f, 100.0f));
             g.mouseDrag (ov::ui::test::mouseEvent (g, 160.0f, 100.0f));
         },
         9500, 14500},
        {"a drag stops at the picture start", true, 100, 5000,
         [] (TransientGraph& g)
         {
             g.mouseDown (ov::ui::test::mouseEvent (g, 110.0f, 100.0f));
             g.mouseDrag (ov::ui::test::mouseEvent (g, 400.0f, 100.0f));
         },
         0, 5000},
        {"a double click fits", true, 10000, 5000,
         [] (TransientGraph& g) { g.mouseDoubleClick (ov::ui::test::mouseEvent (g, 50, 50)); }, 0,
         48000},
        {"a zero or non-finite factor changes nothing", true, 10000, 5000,
         [] (TransientGraph& g)
         {
             g.zoom (-1, 0.0);
             g.zoom (-1, std::numeric_limits<double>::infinity());
             g.zoom (-1, std::nan (""));
         },
         10000, 15000},
    };
    for (const auto& c : cases)
    {
        Rig rig (c.raw);
        rig.freeze (c.start, c.length);
        ASSERT_EQ (rig.model.freezeShot.hasRaw(), c.raw);
        ASSERT_EQ (rig.model.view.numColumns(), 500u);
        int changed = 0;
        rig.graph.onChanged = [&] { ++changed; };
        c.action (rig.graph);
        EXPECT_EQ (rig.range(), std::make_pair (c.viewStart, c.viewEnd)) << c.what;
        EXPECT_EQ (rig.model.view.start, c.viewStart) << c.what << ": the view follows";
        EXPECT_GE (changed, 1) << c.what;
    }
}

TEST (TransientGraphFreeze, KeysAreTakenOnlyInFreezeWithAPicture)
{
    const juce::KeyPress taken[] = {juce::KeyPress ('+'), juce::KeyPress ('='), juce::KeyPress ('-'),
                                    juce::KeyPress ('_'), juce::KeyPress ('0'),
                                    juce::KeyPress (juce::KeyPress::leftKey),
                                    juce::KeyPress (juce::KeyPress::rightKey)};
    const juce::KeyPress other[] = {juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::upKey),
                                    juce::KeyPress (juce::KeyPress::spaceKey)};
    for (int view : {(int) viewScroll, (int) viewTrigger, (int) viewFreeze, -1})
    {
        Rig rig;
        if (view == -1)
        {
            // FREEZE left from TRIGGER before any hit: no picture.
            rig.graph.setView (viewTrigger);
            rig.graph.setView (viewFreeze);
            EXPECT_FALSE (rig.model.freezeShot.hasFrames);
            EXPECT_TRUE (rig.model.view.empty);
        }
        else
        {
            rig.graph.setView (view);
        }
        for (const auto& k : taken)
            EXPECT_EQ (rig.graph.keyPressed (k), view == viewFreeze) << view << " " << k.getTextDescription();
        for (const auto& k : other)
            EXPECT_FALSE (rig.graph.keyPressed (k)) << view;
    }
}

// Outside FREEZE the wheel scrolls whatever holds the graph.
TEST (TransientGraphFreeze, WheelGoesToTheParentOutsideFreeze)
{
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override
        {
            ++wheels;
        }
        int wheels = 0;
    } parent;
    Rig rig;
    parent.setSize (800, 400);
    parent.addAndMakeVisible (rig.graph);
    rig.graph.mouseWheelMove (ov::ui::test::mouseEvent (rig.graph, 200, 100), wheel (0, 0.25f));
    EXPECT_EQ (parent.wheels, 1);
    rig.freeze (10000, 5000);
    rig.graph.mouseWheelMove (ov::ui::test::mouseEvent (rig.graph, 200, 100), wheel (0, 0.25f));
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_EQ (rig.model.freezeViewEnd - rig.model.freezeViewStart, 2500u);
}

//==============================================================================
TEST (TransientGraphViews, SwitchingViewsArmsStopsAndFreezes)
{
    Rig rig;
    auto& m = rig.model;
    const int before = rig.hooks;
    rig.graph.setView (viewScroll); // no change, still a rebuild
    EXPECT_EQ (rig.hooks, before + 1);

    rig.graph.setView (viewTrigger);
    EXPECT_EQ (m.triggerState, triggerArmed);
    EXPECT_EQ (m.searchFrom, 48000u);
    EXPECT_TRUE (m.view.empty);
    EXPECT_TRUE (m.view.armedWaiting);
    EXPECT_EQ (rig.graph.headerText(),
               utf8 ("500 ms \xc2\xb7 TRIGGERED ON ATTACK (\xe2\x88\x92"
                     "50 ms) \xc2\xb7 CHANNEL L"));

    rig.graph.setView (viewScroll);
    EXPECT_EQ (m.triggerState, triggerIdle);

    // FREEZE from TRIGGER takes the shown hit; from SCROLL what scrolls by.
    m.triggerShot = m.buildSnapshot (1000, 25000, 3400, 0, 48000.0, true, 0);
    m.triggerShot.preferRaw = true;
    m.viewMode = viewTrigger;
    rig.graph.setView (viewFreeze);
    EXPECT_EQ (m.freezeShot.start, 1000u);
    EXPECT_EQ (m.freezeShot.end, 25000u);
    EXPECT_EQ (m.freezeShot.rows[2], m.triggerShot.rows[2]);
    EXPECT_EQ (rig.model.freezeViewStart, 1000u);
    EXPECT_EQ (rig.model.freezeViewEnd, 25000u);
    EXPECT_EQ (m.view.origin, 3400u);
    EXPECT_TRUE (m.view.raw);

    rig.graph.setView (viewScroll);
    rig.graph.setView (viewFreeze);
    EXPECT_EQ (m.freezeShot.start, 0u);
    EXPECT_EQ (m.freezeShot.end, 48000u);
    EXPECT_EQ (m.freezeShot.attackSample, 48000u) << "time 0 at the right edge, as in SCROLL";
    EXPECT_FALSE (m.freezeShot.preferRaw) << "SCROLL showed 96 samples a column from frames";
    EXPECT_TRUE (m.freezeShot.hasRaw());
}

TEST (TransientGraphViews, RepeatSwitch)
{
    Rig rig;
    auto& m = rig.model;
    rig.graph.setView (viewTrigger);
    m.repeat = true;
    m.triggerShot.hasFrames = true;
    for (auto state : {triggerArmed, triggerHold})
    {
        m.repeat = true;
        m.triggerState = state;
        rig.graph.setRepeat (false);
        EXPECT_EQ (m.triggerState, triggerIdle) << "the shown hit stays";
    }
    m.repeat = true;
    m.triggerState = triggerCandidate;
    rig.graph.setRepeat (false);
    EXPECT_EQ (m.triggerState, triggerCandidate);

    m.triggerState = triggerIdle;
    rig.graph.setRepeat (true);
    EXPECT_EQ (m.triggerState, triggerArmed);
    EXPECT_TRUE (m.repeat);
}

//==============================================================================
TEST (TransientGraphText, HeaderLines)
{
    Rig rig;
    auto& m = rig.model;
    m.channel = channelBoth;
    rig.graph.rebuild();
    EXPECT_EQ (rig.graph.headerText(), utf8 ("1 s \xc2\xb7 SCROLL \xc2\xb7 CHANNEL BOTH"));
    const struct
    {
        std::uint64_t start, length;
        const char* text;
    } cases[] = {
        {0, 48000, "FROZEN \xc2\xb7 1 s captured"},
        {10000, 4992, "FROZEN \xc2\xb7 104 ms of 1 s \xc2\xb7 ZOOM x9.6"},
        {10000, 1000, "FROZEN \xc2\xb7 20.8 ms of 1 s \xc2\xb7 ZOOM x48"},
        {10000, 400, "FROZEN \xc2\xb7 8.33 ms of 1 s \xc2\xb7 ZOOM x120"},
        {10000, 64, "FROZEN \xc2\xb7 64 samples of 1 s \xc2\xb7 ZOOM x750"},
    };
    for (const auto& c : cases)
    {
        rig.freeze (c.start, c.length);
        EXPECT_EQ (rig.graph.headerText(), utf8 (c.text) + utf8 (" \xc2\xb7 CHANNEL BOTH"))
            << c.length;
    }
}

TEST (TransientGraphText, HoverNamesTheColumnAndTheMarkersNearIt)
{
    Rig rig;
    auto& m = rig.model;
    rig.freeze (0, 500); // one sample a column, raw
    m.view.events = {
        {100, 100, 100.0, GraphEvent::attack, false, -18.26f, 1},
        {103, 110, 103.0, GraphEvent::sustainStart, true, -40.0f, 3},
        {104, 104, 104.0, GraphEvent::attack, false, -10.0f, 1},
    };
    const auto text = rig.graph.hoverText (10 + 100);
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_EQ (lines.size(), 3) << text;
    EXPECT_EQ (lines[0], juce::String (m.describeColumn (100)));
    EXPECT_TRUE (lines[0].startsWith ("-997.9167 ms  sample 100  L")) << lines[0];
    EXPECT_EQ (lines[1], "attack detected @ sample 100 (-997.917 ms), detector -18.3 dBFS");
    EXPECT_EQ (lines[2], "sustain weighting begins @ sample 103 (-997.854 ms), detector -40.0 "
                         "dBFS, low confidence (3 grouped)");
    EXPECT_EQ (rig.graph.hoverText (5), ""); // left of the plot
}

//==============================================================================
TEST (TransientGraphAxes, TimeTicksFollowTheSpan)
{
    const juce::String minus = utf8 ("\xe2\x88\x92");
    const struct
    {
        double spanMs;
        bool scroll; // origin at the end (else at the start)
        double step;
        const char* first;
        const char* last;
    } cases[] = {
        {600, true, 50, "\xe2\x88\x92"
                        "600",
         "\xe2\x88\x92"
         "50 ms"},
        {2000, true, 500, "\xe2\x88\x92"
                          "2000",
         "\xe2\x88\x92"
         "500 ms"},
        {3000, true, 1000, "\xe2\x88\x92"
                           "3",
         "\xe2\x88\x92"
         "1 s"},
        {30, false, 5, "0", "25 ms"},
        {3, false, 0.5, "0", "2.5 ms"},
        {130, false, 25, "0", "125 ms"},
        {0.5, false, 0.1, "0", "0.4 ms"},
    };
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    for (const auto& c : cases)
    {
        auto& v = m.view;
        v.empty = false;
        v.sampleRate = 48000.0;
        v.start = 1000000;
        v.end = v.start + (std::uint64_t) std::llround (c.spanMs * 48.0);
        v.origin = c.scroll ? v.end : v.start;
        const auto ticks = g.timeAxisTicks();
        ASSERT_GE (ticks.size(), 2u) << c.spanMs;
        EXPECT_EQ (ticks.front().label, utf8 (c.first)) << c.spanMs;
        EXPECT_EQ (ticks.back().label, utf8 (c.last)) << c.spanMs;
        for (size_t i = 0; i < ticks.size(); ++i)
        {
            const auto& t = ticks[i];
            EXPECT_NEAR (t.ms - ticks.front().ms, c.step * (double) i, 1e-9) << c.spanMs;
            // Where the column mapping puts the tick's sample.
            EXPECT_EQ (t.sample, (std::uint64_t) std::llround (t.ms * 48.0 + (double) v.origin));
            EXPECT_EQ (t.x, 10 + (int) std::floor (v.columnPosition (t.sample)));
            EXPECT_LT (t.x, g.wavePlot.getRight()) << "time 0 at the right edge gets no tick";
        }
    }
    m.view.sampleRate = 0.0;
    EXPECT_TRUE (g.timeAxisTicks().empty());
}

TEST (TransientGraphAxes, GainAxisSteps)
{
    const struct
    {
        float range;
        std::vector<double> values;
        std::vector<const char*> texts;
    } cases[] = {
        {24, {-24, -12, 0, 12, 24}, {"\xe2\x88\x92"
                                     "24",
                                     "\xe2\x88\x92"
                                     "12",
                                     "0 dB", "+12", "+24"}},
        {12, {-12, -6, 0, 6, 12}, {"\xe2\x88\x92"
                                   "12",
                                   "\xe2\x88\x92"
                                   "6",
                                   "0 dB", "+6", "+12"}},
        {6, {-6, -3, 0, 3, 6}, {"\xe2\x88\x92"
                                "6",
                                "\xe2\x88\x92"
                                "3",
                                "0 dB", "+3", "+6"}},
        {0, {-12, -6, 0, 6, 12}, {"\xe2\x88\x92"
                                  "12",
                                  "\xe2\x88\x92"
                                  "6",
                                  "0 dB", "+6", "+12"}},
    };
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    for (const auto& c : cases)
    {
        m.view.gainRangeDb = c.range;
        const auto labels = g.gainAxisLabels();
        ASSERT_EQ (labels.size(), c.values.size()) << c.range;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (labels[i].value, c.values[i]) << c.range;
            EXPECT_EQ (labels[i].text, utf8 (c.texts[i])) << c.range;
            EXPECT_FLOAT_EQ (labels[i].box.getCentreY(),
                             (float) g.gainRow ((float) c.values[i]) + 0.5f);
            EXPECT_FLOAT_EQ (labels[i].box.getX(), 526.0f); // right of the plots
        }
    }
}

//==============================================================================
TEST (TransientGraphMarks, OffScaleColumnsWithin12ColumnsShareOneMark)
{
    GraphModel m;
    m.gainRangeDb = 12.0f;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    auto picture = [&] (std::vector<int> overColumns, float gainAt40)
    {
        // 512 columns of 32 samples: column k is frame k.
        CaptureSnapshot s;
        for (int k = 0; k < 512; ++k)
            s.frames.push_back (levelFrame ((std::uint64_t) k * 32, 0.5f));
        for (int k : overColumns)
            s.frames[(size_t) k].maxInL = 1.414f; // only the input goes over
        s.frames[40].maxGainDb = gainAt40;
        s.start = 0;
        s.end = 512 * 32;
        s.sampleRate = 48000.0;
        s.hasFrames = true;
        m.triggerShot = s;
        m.viewMode = viewTrigger;
        g.rebuild();
        return g.offScaleMarks();
    };
    auto marks = picture ({100, 112}, 12.0f);
    ASSERT_EQ (marks.size(), 1u) << "12 columns apart, and +12 dB exactly is on the scale";
    EXPECT_EQ (marks[0].bit, GraphColumn::waveAbove);
    EXPECT_EQ (marks[0].first, 100);
    EXPECT_EQ (marks[0].last, 112);
    EXPECT_EQ (formatDb ((float) (20.0 * std::log10 (marks[0].extreme))), "+3.01");

    marks = picture ({100, 113}, 12.5f);
    ASSERT_EQ (marks.size(), 3u);
    EXPECT_EQ (marks[0].last, 100);
    EXPECT_EQ (marks[1].first, 113);
    EXPECT_EQ (marks[2].bit, GraphColumn::gainAbove);
    EXPECT_FLOAT_EQ (marks[2].extreme, 12.5f);

    // A chain of columns each within 12 of the last is one mark.
    EXPECT_EQ (picture ({100, 110, 120, 130, 140}, 0.0f).size(), 1u);
}

namespace
{
// Overs every few frames, frozen and zoomed in at the right edge: the marks crowd the plots'
// edges under "FROZEN at ... s" and over the time labels.
void showCrowdedOvers (GraphModel& m, TransientGraph& g, double zoom)
{
    g.stopTimer();
    g.setSize (700, 300);
    CaptureSnapshot s;
    for (int k = 0; k < 512; ++k)
    {
        auto f = levelFrame ((std::uint64_t) k * 32, 0.5f);
        if (k % 16 == 0)
            f.maxInL = 1.1f + 0.001f * (float) k; // over the top, each a little more
        if (k % 20 == 0)
            f.minOutR = -1.3f; // and under the bottom
        if (k % 24 == 0)
            f.maxGainDb = 13.0f; // the gain over its range
        if (k % 28 == 0)
            f.minGainDb = -13.0f; // and under it, by the time labels
        s.frames.push_back (f);
    }
    s.start = 0;
    s.end = 512 * 32;
    s.sampleRate = 48000.0;
    s.hasFrames = true;
    m.triggerShot = s;
    m.viewMode = viewTrigger;
    g.rebuild();
    g.setView (viewFreeze);
    if (zoom > 1.0)
        g.zoom (g.wavePlot.getRight() - 3, zoom);
    g.rebuild();
}
} // namespace

// The marks' texts under "FROZEN at ... s" and over the time labels: no text drawn on the plots
// covers another.
TEST (TransientGraphMarks, OffScaleLabelsNeverOverlapTheStatusOrEachOther)
{
    for (double zoom : {1.0, 2.0, 4.0, 8.0})
    {
        GraphModel m;
        m.gainRangeDb = 12.0f;
        TransientGraph g (m, {});
        showCrowdedOvers (m, g, zoom);
        ASSERT_EQ (m.viewMode, viewFreeze);
        ASSERT_TRUE (g.statusText().startsWith ("FROZEN at ")) << g.statusText();

        const auto status = g.statusBounds();
        const juce::Rectangle<int> caption (g.gainPlot.getX(), g.gainPlot.getY(), 240, 12);
        ASSERT_FALSE (status.isEmpty());
        EXPECT_GE (status.getWidth(),
                   (int) ov::ui::monoFont (10.0f).getStringWidthFloat (g.statusText()));
        const auto labels = g.offScaleLabels();
        EXPECT_GE (labels.size(), 3u) << zoom;
        if (zoom == 1.0)
        {
            EXPECT_LT (labels.size(), g.offScaleMarks().size()) << "some must give way";
        }
        for (size_t i = 0; i < labels.size(); ++i)
        {
            const auto& a = labels[i].box;
            const auto where =
                labels[i].text + " at " + a.toString() + ", zoom x" + juce::String (zoom);
            EXPECT_GE (a.getWidth(),
                       (int) ov::ui::monoFont (9.0f).getStringWidthFloat (labels[i].text))
                << where;
            EXPECT_FALSE (a.intersects (status))
                << where << " covers the status " << status.toString();
            EXPECT_FALSE (a.intersects (caption)) << where;
            for (const auto& count : g.groupCountBounds())
                EXPECT_FALSE (a.intersects (count)) << where;
            for (const auto& tick : g.timeAxisTicks())
                EXPECT_FALSE (a.intersects (g.timeLabelBounds (tick)))
                    << where << " covers " << tick.label;
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (a.intersects (labels[j].box))
                    << where << " and " << labels[j].box.toString();
        }
    }
}

// The same crowd: no triangle is drawn over a text of the plots (a mark's value beside it, the
// status line, a group count, a time label), yet the overs in the open keep theirs.
TEST (TransientGraphMarks, OffScaleTrianglesNeverCoverText)
{
    for (double zoom : {1.0, 2.0, 4.0, 8.0})
    {
        GraphModel m;
        m.gainRangeDb = 12.0f;
        TransientGraph g (m, {});
        showCrowdedOvers (m, g, zoom);
        ASSERT_TRUE (g.statusText().startsWith ("FROZEN at ")) << g.statusText();
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> texts{
            {g.statusText(), g.statusBounds()}};
        for (const auto& label : g.offScaleLabels())
            texts.emplace_back (label.text, label.box);
        for (const auto& count : g.groupCountBounds())
            texts.emplace_back ("a group count", count);
        for (const auto& tick : g.timeAxisTicks())
            texts.emplace_back (tick.label, g.timeLabelBounds (tick));

        const auto triangles = g.offScaleTriangles();
        EXPECT_GE (triangles.size(), g.offScaleMarks().size() / 3) << "zoom x" << zoom;
        for (const auto& t : triangles)
            for (const auto& [text, box] : texts)
                EXPECT_FALSE (t.box.intersects (box.toFloat()))
                    << "the triangle at " << t.box.toString() << " covers " << text << " at "
                    << box.toString() << ", zoom x" << zoom;
    }
}

//==============================================================================
namespace
{
bool near (juce::Colour a, juce::Colour b)
{
    return ov::ui::test::near (a, b, 2);
}

// The graph's text colour (status, hover, off-scale marks): nothing else on the plots is as
// bright in every channel.
bool isText (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 190;
}

// The graph painted in TRIGGER with these frames, the first 512 x 32 samples, as its picture.
juce::Image paintedTrigger (GraphModel& m, TransientGraph& g, CaptureSnapshot s)
{
    s.start = 0;
    s.end = 512 * 32;
    s.sampleRate = 48000.0;
    s.hasFrames = true;
    m.triggerShot = std::move (s);
    m.viewMode = viewTrigger;
    g.rebuild();
    return ov::ui::test::snapshot (g);
}
} // namespace

// What paint puts on the plots follows the view: the output bar spans exactly the rows of its
// extremes, the input shows where it reaches beyond them, and gaps between data are dark.
TEST (TransientGraphPaint, BarsSitOnTheRowsOfTheirValues)
{
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    CaptureSnapshot s;
    for (int k = 0; k < 512; ++k)
        if (k < 200 || k > 210) // a gap of lost frames
        {
            auto f = levelFrame ((std::uint64_t) k * 32, 0.25f + 0.5f * (float) (k % 2));
            f.maxInL = f.maxInR = 0.9f;
            f.minGainDb = f.maxGainDb = f.meanGainDb = 0.0f;
            s.frames.push_back (f);
        }
    const auto image = paintedTrigger (m, g, std::move (s));
    const auto& c = graphColours();

    for (int k : {20, 21, 300})
    {
        const auto& col = m.view.columns[(size_t) k];
        const int x = g.wavePlot.getX() + k;
        const int outTop = g.amplitudeToY (col.outMax), outBottom = g.amplitudeToY (col.outMin);
        const int inTop = g.amplitudeToY (col.inMax);
        for (int y = g.wavePlot.getY(); y < g.wavePlot.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (y >= outTop && y <= outBottom)
                EXPECT_TRUE (near (p, c.output)) << k << " row " << y;
            else if (y >= inTop && y < outTop)
                EXPECT_TRUE (near (p, c.input)) << k << " row " << y;
            else
                EXPECT_FALSE (near (p, c.output) || near (p, c.input)) << k << " row " << y;
        }
    }
    for (int y = g.wavePlot.getY(); y < g.gainPlot.getBottom(); y += 7)
        EXPECT_TRUE (near (image.getPixelAt (g.wavePlot.getX() + 205, y), c.gap)) << y;
}

// Only the input that the opaque output bar leaves showing is filled: each column must look as
// if the input bar were filled whole and the output bar over it, whichever way the bars overlap.
TEST (TransientGraphPaint, InputShowsWhereTheOutputBarLeavesIt)
{
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    struct Shape
    {
        float inMin, inMax, outMin, outMax;
    };
    const Shape shapes[] = {
        {-0.8f, 0.8f, -0.3f, 0.3f},   // the input past both ends
        {-0.2f, 0.2f, -0.6f, 0.6f},   // the input hidden
        {0.5f, 0.8f, -0.4f, -0.1f},   // apart, the input above
        {-0.8f, -0.5f, 0.1f, 0.6f},   // apart, the input below
        {-0.5f, 0.5f, -0.5f, 0.5f},   // the same
        {-0.7f, 0.1f, -0.2f, 0.6f},   // overlapping, the input lower
        {-0.1f, -0.1f, -0.1f, -0.1f}, // one row each
    };
    CaptureSnapshot s;
    for (int k = 0; k < 512; ++k)
    {
        const auto& shape = shapes[(size_t) (k / 16) % std::size (shapes)];
        auto f = levelFrame ((std::uint64_t) k * 32, 0.5f);
        f.minInL = f.minInR = shape.inMin;
        f.maxInL = f.maxInR = shape.inMax;
        f.minOutL = f.minOutR = shape.outMin;
        f.maxOutL = f.maxOutR = shape.outMax;
        s.frames.push_back (f);
    }
    const auto image = paintedTrigger (m, g, std::move (s));
    const auto& c = graphColours();
    ASSERT_TRUE (c.output.isOpaque());

    int checked = 0;
    for (int k = 0; k < (int) m.view.columns.size(); ++k)
    {
        const auto& col = m.view.columns[(size_t) k];
        ASSERT_TRUE (col.hasData);
        const int x = g.wavePlot.getX() + k;
        const int outTop = g.amplitudeToY (col.outMax), outBottom = g.amplitudeToY (col.outMin);
        const int inTop = g.amplitudeToY (col.inMax), inBottom = g.amplitudeToY (col.inMin);
        for (int y = g.wavePlot.getY(); y < g.wavePlot.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (y >= outTop && y <= outBottom)
                ASSERT_TRUE (near (p, c.output)) << k << " row " << y;
            else if (y >= inTop && y <= inBottom)
                ASSERT_TRUE (near (p, c.input)) << k << " row " << y;
            else
                ASSERT_FALSE (near (p, c.output) || near (p, c.input)) << k << " row " << y;
        }
        ++checked;
    }
    EXPECT_GT (checked, 500);
}

TEST (TransientGraphPaint, OverLampStaysLitForASecondAfterTheOver)
{
    GraphModel m;
    m.windowMs = 250.0;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    FrameFeed feed (m);
    feed.runTo (48000, 0.5f);
    auto over = feed.next (1.5f);
    over.flags |= FlagOver;
    feed.ingest (over);
    feed.runTo (48032 + 20000, 0.1f); // the 250 ms window has scrolled past the over
    g.rebuild();
    EXPECT_FALSE (m.view.over);
    // The lamp's fill, left of its text: below the panel's rows (144 px) and a 4 px gap.
    auto lampPixel = [&]
    {
        return ov::ui::test::snapshot (g).getPixelAt (g.statsPanel.getCentreX() - 28,
                                                      g.statsPanel.getY() + 10 + 148 + 10);
    };
    EXPECT_TRUE (near (lampPixel(), graphColours().overOnFill));
    feed.runTo (48032 + 48000 + 32, 0.1f);
    g.rebuild();
    EXPECT_TRUE (near (lampPixel(), graphColours().background)) << "off after the second";
}

// The label of an off-scale mark under the gain caption is left out; its triangle is drawn.
TEST (TransientGraphPaint, OffScaleLabelsKeepClearOfTheCaption)
{
    GraphModel m;
    m.gainRangeDb = 12.0f;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    CaptureSnapshot s;
    for (int k = 0; k < 512; ++k)
        s.frames.push_back (levelFrame ((std::uint64_t) k * 32, 0.3f));
    s.frames[20].maxGainDb = 18.0f;  // under the caption
    s.frames[400].maxGainDb = 18.0f; // in the open
    s.start = 0;
    s.end = 512 * 32;
    s.sampleRate = 48000.0;
    s.hasFrames = true;
    m.triggerShot = s;
    m.viewMode = viewTrigger;
    g.rebuild();
    const auto image = ov::ui::test::snapshot (g);
    auto bright = [&] (R area) { return ov::ui::test::countPixels (image, area, isText); };
    const int y = g.gainPlot.getY();
    for (int col : {20, 400})
    {
        const int x = g.wavePlot.getX() + col;
        EXPECT_GT (bright ({x - 4, y, 9, 6}), 4) << col << ": triangle";
        const int labelPixels = bright ({x + 6, y, 40, 10});
        if (col == 20)
            EXPECT_EQ (labelPixels, 0);
        else
            EXPECT_GT (labelPixels, 10) << "+18.00 dB";
    }
}

// The hover texts are long: a wide graph shows the box right of the pointer until it would
// cross the plot's right edge.
TEST (TransientGraphPaint, HoverBoxFlipsLeftNearTheRightEdge)
{
    Rig rig (true, 2400);
    rig.freeze (0, 48000);
    auto brightLeftRight = [&] (int x)
    {
        rig.graph.hoverX = x;
        const auto image = ov::ui::test::snapshot (rig.graph);
        const R rows (0, rig.graph.wavePlot.getY() + 18, 2400, 40);
        auto count = [&] (R area)
        { return ov::ui::test::countPixels (image, area.getIntersection (rows), isText); };
        return std::make_pair (count ({0, 0, x - 2, 400}), count ({x + 2, 0, 2400 - x, 400}));
    };
    auto [left, right] = brightLeftRight (60);
    EXPECT_EQ (left, 0);
    EXPECT_GT (right, 50);
    std::tie (left, right) = brightLeftRight (2000);
    EXPECT_GT (left, 50);
    EXPECT_EQ (right, 0);

    // Wider than the room left of the pointer: the box starts at the plot's left edge, so the
    // text can be read.
    rig.graph.setSize (700, 300);
    rig.graph.hoverX = 500;
    const auto image = ov::ui::test::snapshot (rig.graph);
    const R rows (0, rig.graph.wavePlot.getY() + 18, 700, 40);
    EXPECT_EQ (ov::ui::test::countPixels (image, rows.withWidth (16), isText), 0);
    EXPECT_GT (ov::ui::test::countPixels (image, rows.withLeft (16).withWidth (40), isText), 20);
}

// The hover box is kept as an image: a new text renders again only the columns where its glyphs
// changed, came or went, and the box over the plots is then the one a full render gives, and
// within two levels of rounding the one drawn straight over them. Texts as the scrolling view's:
// numbers change in places, a glyph turns to a space, the text shortens (the box with it), a line
// comes and goes.
TEST (TransientGraphPaint, KeptHoverBoxMatchesAFullRenderAndRendersOnlyWhatChanged)
{
    const auto& c = graphColours();
    const auto font = ov::ui::monoFont (10.0f);
    auto lookOf = [&] (const juce::StringArray& lines)
    {
        HoverLook look;
        look.lines = lines;
        look.font = font;
        for (const auto& line : lines)
            look.rowWidth = std::max (look.rowWidth, (int) font.getStringWidthFloat (line) + 1);
        look.box = {13.0f, 20.0f, (float) (look.rowWidth + 12), (float) (lines.size() * 14 + 6)};
        look.firstRow = {19, 23};
        look.fill = c.background.withAlpha ((juce::uint8) 235);
        look.outline = c.outline;
        look.text = c.text;
        return look;
    };
    auto plots = [&] (juce::Graphics& g)
    {
        g.fillAll (c.background);
        g.setColour (c.output);
        for (int x = 0; x < 900; x += 3)
            g.fillRect (x, 30 + (x * 7) % 23, 2, 20);
    };
    auto paint = [&] (const std::function<void (juce::Graphics&)>& box)
    {
        return ov::ui::test::paintInto (900, 70,
                                        [&] (juce::Graphics& g)
                                        {
                                            plots (g);
                                            box (g);
                                        });
    };
    const char* attack = "attack detected @ sample 1234571 (+0.083 ms), detector -12.5 dBFS";
    const struct
    {
        const char* first;
        bool withAttack;
        bool partial; // only a few glyphs change, in place (digits keep their width in any font)
    } steps[] = {
        {"-512.625 .. -511.604 ms  samples 1234567-1234615  L  in -0.1234 / +0.2345  out -0.0987 "
         "/ +0.1876  gain -1.23 .. +2.34 dB (mean +0.12)",
         true, false},
        {"-512.604 .. -511.583 ms  samples 1234599-1234647  L  in -0.1234 / +0.2391  out -0.0987 "
         "/ +0.1876  gain -1.23 .. +2.34 dB (mean +0.12)",
         true, true},
        {"-512.604 .. -511.583 ms  samples 1234599-1234647  L  in -0.1234 / +0.2391  out -0.0987 "
         "/ +0.1876  gain -1.23 .. +2.34 dB (mean  0.12)",
         true, false}, // a space may be narrower than the sign, and the box with it
        {"-512.604 .. -511.583 ms  samples 1234599-1234647  L  in -0.1234 / +0.2391  out -0.0987",
         true, false},
        {"-2.625 ms  no data (gap)", false, false},
        {"-2.604 ms  no data (gap)", false, true},
    };
    HoverCard kept;
    for (const auto& step : steps)
    {
        juce::StringArray lines (step.first);
        if (step.withAttack)
            lines.add (attack);
        const auto look = lookOf (lines);
        const auto incremental = paint ([&] (juce::Graphics& g) { kept.draw (g, look); });
        HoverCard fresh;
        const auto full = paint ([&] (juce::Graphics& g) { fresh.draw (g, look); });
        const auto direct = paint ([&] (juce::Graphics& g) { paintHoverLook (g, look); });

        EXPECT_EQ (ov::testing::pixelsDiffering (incremental, full, 0), 0) << step.first;
        EXPECT_EQ (ov::testing::pixelsDiffering (full, direct, 2), 0) << step.first;
        EXPECT_GT (fresh.glyphsRendered(), 10) << step.first;
        if (step.partial)
        {
            EXPECT_LT (kept.glyphsRendered() * 4, fresh.glyphsRendered()) << step.first;
        }
    }
}

// The gain line leaves out points level between their neighbours: stroked solid and dashed, as
// the graph strokes boosts and cuts, it looks as the line through every point (within the two
// levels the renderer's rounding of many short edges against a few long ones gives), for a
// steady gain, one drifting slowly (a few ten-thousandths of a row a column), steps and a
// slope.
TEST (TransientGraphPaint, GainLineWithoutLevelPointsLooksAsThroughEveryPoint)
{
    std::vector<juce::Point<float>> points;
    for (int k = 0; k < 700; ++k)
    {
        float y = 50.25f; // steady
        if (k >= 150)
            y = 50.25f + 0.0004f * (float) k; // drifting by a tenth of a row over the stretch
        if (k >= 400)
            y = k % 40 < 20 ? 30.0f : 70.5f; // steps
        if (k >= 600)
            y = 20.0f + 0.37f * (float) (k - 600); // slope
        points.push_back ({(float) k + 0.5f, y});
    }
    juce::Path thinned, whole;
    TransientGraph::addGainLine (thinned, points);
    whole.startNewSubPath (points.front());
    for (size_t k = 1; k < points.size(); ++k)
        whole.lineTo (points[k]);

    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered,
                                       juce::PathStrokeType::butt);
    const float dashes[] = {5.0f, 2.0f};
    for (bool dashed : {false, true})
    {
        auto paint = [&] (const juce::Path& line)
        {
            return ov::ui::test::paintInto (
                710, 100,
                [&] (juce::Graphics& g)
                {
                    g.setColour (juce::Colours::white);
                    juce::Path outline;
                    if (dashed)
                        stroke.createDashedStroke (outline, line, dashes, 2);
                    else
                        stroke.createStrokedPath (outline, line);
                    g.fillPath (outline);
                },
                juce::Colours::black);
        };
        EXPECT_EQ (ov::testing::pixelsDiffering (paint (thinned), paint (whole), 2), 0)
            << (dashed ? "dashed" : "solid");
    }
    auto segments = [] (const juce::Path& line)
    {
        int n = 0;
        for (juce::Path::Iterator i (line); i.next();)
            ++n;
        return n;
    };
    EXPECT_LT (segments (thinned), segments (whole) / 2); // level stretches take a segment
}

// Dashed markers are filled as pixel runs instead of a path per dash: the pixels must be those
// of JUCE's own dashed line through the pixel centres, for sustain markers of both confidences.
TEST (TransientGraphPaint, DashedMarkersMatchJuceDashedLines)
{
    GraphModel m;
    TransientGraph g (m, {});
    g.stopTimer();
    g.setSize (700, 300);
    const auto& c = graphColours();
    for (bool quiet : {false, true})
    {
        GraphEvent e;
        e.kind = GraphEvent::sustainStart;
        e.column = 123.7;
        e.lowConfidence = quiet;
        m.view.events = {e};

        auto blank = [&]
        { return juce::Image (juce::Image::ARGB, 700, 300, true, juce::SoftwareImageType()); };
        auto drawn = blank(), reference = blank();
        {
            juce::Graphics gr (drawn);
            g.drawEventMarkers (gr);
        }
        {
            juce::Graphics gr (reference);
            gr.setColour (c.sustain.withAlpha ((juce::uint8) (quiet ? 76 : 255)));
            const float x = (float) (g.wavePlot.getX() + 123) + 0.5f;
            const float dashes[] = {3.0f, 3.0f};
            gr.drawDashedLine ({x, (float) g.wavePlot.getY(), x, (float) g.gainPlot.getBottom()},
                               dashes, 2, 1.0f);
        }
        int differing = 0, lit = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 700; ++x)
            {
                differing += drawn.getPixelAt (x, y) != reference.getPixelAt (x, y);
                lit += drawn.getPixelAt (x, y).getAlpha() != 0;
            }
        EXPECT_EQ (differing, 0) << quiet;
        EXPECT_GT (lit, (g.gainPlot.getBottom() - g.wavePlot.getY()) / 2 - 3) << quiet;
    }
}
