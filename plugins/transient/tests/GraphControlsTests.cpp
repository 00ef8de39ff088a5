// The graph's control strip: which chips are lit, shown and enabled in each view, what each
// click does to the model, the WINDOW choice, the layout and how the chips are drawn.

#include "GraphTestFrames.h"
#include "TestHelpers.h" // the editor kit's: snapshots, pixels, ScopedGlow

#include "graph/GraphControls.h"
#include "graph/GraphStyle.h"

#include <gtest/gtest.h>

using namespace ovt::testing;
using R = juce::Rectangle<int>;

namespace
{
// A strip without a window, over one second of test signal at 48 kHz, starting in SCROLL with both
// channels. Tests call a chip's onClick directly: the handler runs at once, with no mouse event
// and no check that the chip is enabled, and the result is read from the model or the chips.
struct Strip
{
    Strip()
    {
        signal.ingestAll (model);
        model.setRawReader (signal.reader());
        model.channel = channelBoth;
        // With the timer stopped, the model and the hook count change just through the calls a
        // test makes.
        graph.stopTimer();
        graph.setSize (908, 342);
        controls.setSize (768, 32);
        // The strip was constructed before this body filled the model, so its chips are brought up
        // to date here.
        controls.refresh();
    }

    std::vector<juce::TextButton*> chips()
    {
        auto& c = controls;
        // The order must match the name table in names(), which pairs the two lists by index. A
        // chip added here needs its name at the same place there, or the loop reads past the
        // table.
        return {&c.scrollChip,  &c.triggerChip, &c.freezeChip,  &c.bothChip,
                &c.leftChip,    &c.rightChip,   &c.windowChip,  &c.nextHitChip,
                &c.repeatChip,  &c.zoomInChip,  &c.zoomOutChip, &c.fitChip};
    }

    /** Names of the chips that pass the test, in strip order. */
    std::string names (const std::function<bool (juce::TextButton&)>& test)
    {
        static const char* const all[] = {"SCROLL", "TRIGGER", "FREEZE", "BOTH", "L", "R",
                                          "WINDOW", "NEXT",    "REPEAT", "IN",   "OUT", "FIT"};
        std::string s;
        const auto list = chips();
        for (size_t i = 0; i < list.size(); ++i)
            if (test (*list[i]))
            {
                // The separator goes before every name but the first, so SCROLL and BOTH give
                // "SCROLL BOTH" and no match gives an empty string.
                if (!s.empty())
                    s += ' ';
                s += all[i];
            }
        return s;
    }

    // Declaration order matters: each object below is built from one above it, and destruction
    // runs in reverse, so the strip goes before the graph, the graph before the model, and the
    // model before the signal its raw reader came from.
    RawSignal signal{48000, wave};
    GraphModel model;
    // Counts calls of the graph's hook, which the tests take as the number of rebuilds. It stands
    // before the graph so that it is initialised before the lambda can run.
    int hooks = 0;
    TransientGraph graph{model, [this] { ++hooks; }};
    GraphControls controls{graph};
};

using ov::ui::test::utf8;
} // namespace

//==============================================================================
TEST (GraphControls, ChipsPerView)
{
    // Each case drives a fresh strip into one state and lists the chips expected to be lit, shown
    // and enabled, as names() joins them.
    const struct
    {
        const char* what;
        std::function<void (Strip&)> setUp;
        const char* lit;
        const char* shown;
        const char* enabled;
    } cases[] = {
        {"SCROLL", [] (Strip&) {}, "SCROLL BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW",
         "SCROLL TRIGGER FREEZE BOTH L R WINDOW"},
        {"TRIGGER, repeat on",
         [] (Strip& s)
         {
             s.model.repeat = true;
             s.controls.triggerChip.onClick();
             s.controls.leftChip.onClick();
         },
         "TRIGGER L REPEAT", "SCROLL TRIGGER FREEZE BOTH L R WINDOW NEXT REPEAT",
         "SCROLL TRIGGER FREEZE BOTH L R NEXT REPEAT"},
        {"FREEZE, the whole picture", [] (Strip& s) { s.controls.freezeChip.onClick(); },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R IN"},
        {"FREEZE, zoomed in",
         [] (Strip& s)
         {
             s.controls.freezeChip.onClick();
             // One step halves the view from 48000 to 24000 samples, so there is now something to
             // zoom out of and to fit.
             s.controls.zoomInChip.onClick();
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R IN OUT FIT"},
        {"FREEZE at 8 samples with raw rows",
         [] (Strip& s)
         {
             s.controls.freezeChip.onClick();
             // Length 0 is raised to the minimum, 8 samples while raw rows exist, giving 100 to
             // 108. At the minimum IN goes dark.
             s.model.setFreezeView (100, 0);
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R OUT FIT"},
        {"FREEZE at 256 samples without raw rows",
         [] (Strip& s)
         {
             s.controls.freezeChip.onClick();
             // Equal ends make the raw range empty, which raises the minimum view to 256 samples.
             // This has to follow the FREEZE click, which takes the picture being edited.
             s.model.freezeShot.rawStart = s.model.freezeShot.rawEnd = 0;
             s.model.setFreezeView (100, 0);
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R OUT FIT"},
        {"FREEZE at 300 samples without raw rows",
         [] (Strip& s)
         {
             s.controls.freezeChip.onClick();
             s.model.freezeShot.rawStart = s.model.freezeShot.rawEnd = 0;
             // 300 is still above the minimum of 256, so IN stays enabled, unlike in the case
             // before.
             s.model.setFreezeView (100, 300);
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R IN OUT FIT"},
        {"FREEZE, a whole picture shorter than 256 samples",
         [] (Strip& s)
         {
             s.controls.freezeChip.onClick();
             s.model.freezeShot.rawStart = s.model.freezeShot.rawEnd = 0;
             // A picture of 100 samples is both the whole range and the smallest view, so there is
             // nothing to zoom in, zoom out or fit.
             s.model.freezeShot.end = s.model.freezeShot.start + 100;
             s.model.setFreezeView (0, 100);
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R"},
        {"FREEZE without a picture",
         [] (Strip& s)
         {
             // Going through TRIGGER first matters: no hit has been captured there, so FREEZE
             // finds no picture to keep. From SCROLL it would have one.
             s.controls.triggerChip.onClick();
             s.controls.freezeChip.onClick();
         },
         "FREEZE BOTH", "SCROLL TRIGGER FREEZE BOTH L R WINDOW IN OUT FIT",
         "SCROLL TRIGGER FREEZE BOTH L R"},
    };
    for (const auto& c : cases)
    {
        Strip s;
        c.setUp (s);
        // Some cases write to the model directly, past the click handlers, so the chips must be
        // refreshed before they are read.
        s.controls.refresh();
        EXPECT_EQ (s.names ([] (auto& b) { return b.getToggleState(); }), c.lit) << c.what;
        EXPECT_EQ (s.names ([] (auto& b) { return b.isVisible(); }), c.shown) << c.what;
        // Enabled is checked together with visible, so a hidden chip's enabled state does not
        // count.
        EXPECT_EQ (s.names ([] (auto& b) { return b.isVisible() && b.isEnabled(); }), c.enabled)
            << c.what;
        // No chip toggles itself: clicking a lit chip's button state is the strip's business.
        for (auto* chip : s.chips())
            EXPECT_FALSE (chip->getClickingTogglesState());
    }
}

TEST (GraphControls, ClicksChangeTheModel)
{
    Strip s;
    auto& m = s.model;
    auto& c = s.controls;

    // SCROLL in SCROLL changes nothing but still rebuilds.
    const int hooks = s.hooks;
    c.scrollChip.onClick();
    EXPECT_EQ (m.viewMode, viewScroll);
    EXPECT_EQ (m.triggerState, triggerIdle);
    EXPECT_EQ (s.hooks, hooks + 1);

    // TRIGGER arms; again while armed does nothing more; again while idle re-arms.
    c.triggerChip.onClick();
    EXPECT_EQ (m.viewMode, viewTrigger);
    EXPECT_EQ (m.triggerState, triggerArmed);
    // A marker value: arming again would replace it with the newest sample, 48000.
    m.searchFrom = 123;
    c.triggerChip.onClick();
    EXPECT_EQ (m.searchFrom, 123u);
    m.triggerState = triggerIdle;
    c.triggerChip.onClick();
    EXPECT_EQ (m.triggerState, triggerArmed);
    EXPECT_EQ (m.searchFrom, 48000u);
    // NEXT differs from TRIGGER here: the machine is already armed, yet the search start still
    // moves to the newest sample.
    m.searchFrom = 5;
    c.nextHitChip.onClick();
    EXPECT_EQ (m.searchFrom, 48000u);

    c.repeatChip.onClick();
    EXPECT_TRUE (m.repeat);
    EXPECT_TRUE (c.repeatChip.getToggleState());
    c.rightChip.onClick();
    EXPECT_EQ (m.channel, channelRight);
    EXPECT_EQ (m.view.channel, channelRight);
    EXPECT_TRUE (c.rightChip.getToggleState());
    EXPECT_FALSE (c.bothChip.getToggleState());

    c.scrollChip.onClick();
    EXPECT_EQ (m.triggerState, triggerIdle);
    c.freezeChip.onClick();
    EXPECT_EQ (m.viewMode, viewFreeze);
    ASSERT_TRUE (m.freezeShot.hasFrames);

    // Zoom chips reach refresh through the graph's onChanged.
    c.zoomInChip.onClick();
    EXPECT_EQ (m.freezeViewEnd - m.freezeViewStart, 24000u);
    EXPECT_TRUE (c.fitChip.isEnabled());
    // In and out cancel: 24000 to 12000 and back to 24000.
    c.zoomInChip.onClick();
    c.zoomOutChip.onClick();
    EXPECT_EQ (m.freezeViewEnd - m.freezeViewStart, 24000u);
    c.fitChip.onClick();
    EXPECT_EQ (m.freezeViewStart, 0u);
    EXPECT_EQ (m.freezeViewEnd, 48000u);
    EXPECT_FALSE (c.fitChip.isEnabled());
    EXPECT_FALSE (c.zoomOutChip.isEnabled());
}

TEST (GraphControls, WindowChoiceSetsTextAndValue)
{
    Strip s;
    const auto arrow = utf8 (" \xe2\x96\xbe");
    EXPECT_EQ (s.controls.windowChip.getButtonText(), "1 s" + arrow);
    const int hooks = s.hooks;
    // Choices count from 1, so 4 is the fourth window, 500 ms, or 24000 samples at 48 kHz.
    s.controls.windowChosen (4);
    EXPECT_EQ (s.model.windowMs, 500.0);
    EXPECT_EQ (s.controls.windowChip.getButtonText(), "500 ms" + arrow);
    EXPECT_EQ (s.model.view.end - s.model.view.start, 24000u) << "rebuilt with the new window";
    EXPECT_EQ (s.hooks, hooks + 1);

    s.controls.windowChosen (0); // dismissed
    // There are seven choices, so 8 is out of range and, like 0, neither changes the window nor
    // rebuilds.
    s.controls.windowChosen (8);
    EXPECT_EQ (s.model.windowMs, 500.0);
    EXPECT_EQ (s.hooks, hooks + 1);

    // Disabled outside SCROLL, the text still follows the window.
    s.controls.triggerChip.onClick();
    s.model.windowMs = 2000.0;
    s.controls.refresh();
    EXPECT_FALSE (s.controls.windowChip.isEnabled());
    EXPECT_EQ (s.controls.windowChip.getButtonText(), "2 s" + arrow);
}

TEST (GraphControls, LayoutAt768By32)
{
    Strip s;
    auto& c = s.controls;
    // Chips sit 8 px apart and groups 16 px. NEXT and REPEAT share the space from x = 598 with the
    // zoom label and chips, which works because the first pair shows in TRIGGER and the others in
    // FREEZE. REPEAT would end at 692 + 78 = 770, so it is cut to 76 to stay within 768.
    const std::pair<juce::Component*, R> cases[] = {
        {&c.scrollChip, {42, 1, 70, 30}},   {&c.triggerChip, {120, 1, 70, 30}},
        {&c.freezeChip, {198, 1, 70, 30}},  {&c.bothChip, {310, 1, 44, 30}},
        {&c.leftChip, {362, 1, 34, 30}},    {&c.rightChip, {404, 1, 34, 30}},
        {&c.windowChip, {510, 1, 72, 30}},  {&c.nextHitChip, {598, 1, 86, 30}},
        {&c.repeatChip, {692, 1, 76, 30}}, // what is left of its 78 px
        {&c.zoomOutChip, {640, 1, 34, 30}}, {&c.zoomInChip, {682, 1, 34, 30}},
        {&c.fitChip, {724, 1, 44, 30}},
    };
    for (const auto& [chip, bounds] : cases)
        EXPECT_EQ (chip->getBounds(), bounds) << chip->getName();
    ASSERT_EQ (c.labels.size(), 3u);
    EXPECT_EQ (c.labels[0].text, "VIEW");
    EXPECT_EQ (c.labels[0].bounds, R (0, 0, 34, 32));
    EXPECT_EQ (c.labels[1].bounds, R (284, 0, 18, 32));
    EXPECT_EQ (c.labels[2].bounds, R (454, 0, 48, 32));
    EXPECT_EQ (c.zoomLabelBounds, R (598, 0, 34, 32));
    EXPECT_EQ (c.zoomInChip.getButtonText(), "+");
    EXPECT_EQ (c.zoomOutChip.getButtonText(), utf8 ("\xe2\x88\x92"));
    EXPECT_EQ (c.fitChip.getTitle(), "Fit the whole capture");
}

//==============================================================================
// The strip has no background: only its labels and chips leave pixels.
TEST (GraphControls, ZoomLabelOnlyInFreeze)
{
    Strip s;
    auto labelPixels = [&]
    {
        s.controls.refresh();
        // No chip covers this area in SCROLL or FREEZE: WINDOW ends at 582 and OUT starts at 640.
        // Pixels found here therefore come from the label.
        return ov::ui::test::countNonTransparent (ov::ui::test::snapshot (s.controls),
                                                  s.controls.zoomLabelBounds);
    };
    EXPECT_EQ (labelPixels(), 0);
    s.controls.freezeChip.onClick();
    EXPECT_GT (labelPixels(), 10);
    EXPECT_GT (ov::ui::test::countNonTransparent (ov::ui::test::snapshot (s.controls),
                                                  s.controls.labels[0].bounds),
               10)
        << "VIEW";
}

TEST (GraphControls, LitChipsGlowOnlyWithNeonAndDimWhenDisabled)
{
    Strip s;
    const auto& c = graphColours();
    auto shot = [] (juce::Component& chip, bool neon)
    {
        // The glow setting is scoped: the snapshot is taken before it is restored on return.
        ov::ui::test::ScopedGlow glow (neon);
        return ov::ui::test::snapshot (chip);
    };

    // SCROLL is lit: its fill and outline with or without neon, and a glow only with it.
    auto& lit = s.controls.scrollChip;
    const auto plain = shot (lit, false);
    EXPECT_TRUE (ov::ui::test::near (plain.getPixelAt (6, 15), c.chipOnFill, 3));
    // The middle of the top edge, where the outline is blended, hence the much wider tolerance
    // than for the fill.
    EXPECT_TRUE (ov::ui::test::near (plain.getPixelAt (35, 0), c.output, 60));
    EXPECT_FALSE (ov::ui::test::identical (plain, shot (lit, true)));
    auto& unlit = s.controls.triggerChip;
    EXPECT_TRUE (ov::ui::test::identical (shot (unlit, false), shot (unlit, true)));
    EXPECT_TRUE (ov::ui::test::near (shot (unlit, false).getPixelAt (6, 15), c.offFill, 3));

    // WINDOW outside SCROLL: the same face at 45 % alpha.
    auto brightest = [] (const juce::Image& image)
    {
        // Green is weighted by alpha, since a faded pixel can keep its colour and lose just its
        // opacity: green 200 at alpha 115 counts as 90.
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max (best, (int) image.getPixelAt (x, y).getAlpha() *
                                           image.getPixelAt (x, y).getGreen() / 255);
        return best;
    };
    const int enabled = brightest (shot (s.controls.windowChip, true));
    s.controls.triggerChip.onClick();
    const int disabled = brightest (shot (s.controls.windowChip, true));
    // If the enabled chip peaks at 200, the disabled one must lie within 10 of 90.
    EXPECT_NEAR ((double) disabled, 0.45 * enabled, 0.05 * enabled);
}

// The strip goes first (the editor declares the graph before it): the graph must not call back.
TEST (GraphControls, GraphOutlivesTheStrip)
{
    GraphModel m;
    TransientGraph graph (m, {});
    graph.stopTimer();
    {
        GraphControls controls (graph);
        EXPECT_TRUE ((bool) graph.onChanged);
    }
    // The strip's destructor has to clear the callback, or the zoom below could call into a
    // destroyed object.
    EXPECT_FALSE ((bool) graph.onChanged);
    graph.zoom (-1, 2.0);
}
