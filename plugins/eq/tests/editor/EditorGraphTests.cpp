// The response graph: its maps, its response model against the engine it draws, and editing on
// it with the mouse and through its accessibility nodes.

#include "EditorFixture.h"
#include <ov_test_screen.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace oveq::test;
using Editor = OrvaneEQAudioProcessorEditor;
using Graph = Editor::Graph;

namespace
{
// The slope is in dB per octave here, not the index the parameters hold. The fixed 0 dB threshold
// is far above the -60 dB impulse used below, so a dynamic band stays at its static gain in the
// measurement.
oveq::BandParams bandOf (int type, float hz, float q, float gain, int slope = 12, bool dyn = false)
{
    oveq::BandParams b;
    b.active = true;
    b.filterType = type;
    b.freqHz = hz;
    b.q = q;
    b.gainDb = gain;
    b.slopeDbPerOct = slope;
    b.dynamic = dyn;
    b.thresholdDb = 0.0f;
    b.rangeDb = -6.0f;
    return b;
}

// Phase 0 is Minimum, 1 Linear and 2 Natural. Both tilts are filled whatever the phase, so one
// context serves the digital and the analog curves; only the digital tilt depends on the sample
// rate.
Graph::ResponseContext contextOf (int phase, double rate, int character = 0)
{
    Graph::ResponseContext c;
    c.phaseMode = phase;
    c.sampleRate = rate;
    c.character = character;
    c.analogTilt = oveq::makeCharacterTiltAnalog (character);
    c.digitalTilt = oveq::makeCharacterTiltDigital (character, rate);
    return c;
}

// |H(f)| in dB of the engine's impulse response at Live quality (Minimum phase, base rate),
// measured after the band's smoothing has settled. The impulse is small, so a dynamic band
// stays below its threshold.
std::vector<double> engineResponseDb (const oveq::BandParams& band, double rate,
                                      const std::vector<double>& freqs)
{
    oveq::EqEngine engine;
    engine.prepare (rate, 512);
    oveq::EqSettings s;
    s.bands[0] = band;
    // One second of silence runs before the impulse while the smoothing settles. The window after
    // it is 32768 samples, about 0.68 s at 48 kHz, and must be long enough for the band's ringing
    // to die away.
    const int settle = (int) rate;
    const int length = 1 << 15;
    std::vector<float> x ((size_t) (settle + length), 0.0f);
    const float amplitude = 1.0e-3f;
    x[(size_t) settle] = amplitude;
    // Blocks never exceed the 512 samples given to prepare. At 48 kHz the buffer is 48000 + 32768
    // = 80768 samples, which makes 157 full blocks and a last one of 384.
    for (int done = 0; done < (int) x.size(); done += 512)
    {
        float* ch[2] = {x.data() + done, nullptr};
        engine.applySettings (s);
        engine.process (ch, 1, nullptr, 0, std::min (512, (int) x.size() - done));
    }
    std::vector<double> db;
    for (double f : freqs)
    {
        std::complex<double> h;
        const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
        // A direct Fourier sum at the exact frequency, with no rounding to FFT bins. It starts at
        // the impulse; a delay in the engine would change only the phase, which the magnitude
        // drops. Dividing by the amplitude gives the gain for a unit impulse.
        for (int n = 0; n < length; ++n)
            h += (double) x[(size_t) (settle + n)] * std::polar (1.0, -w * n);
        db.push_back (20.0 * std::log10 (std::abs (h) / amplitude));
    }
    return db;
}
} // namespace

TEST (EqGraph, MapsInvertEachOtherAndClamp)
{
    EditorFixture f;
    auto& g = *f.editor->graph;
    const auto plot = g.plotArea();
    // The margins take 40 px on the left, 34 px on top and 58 by 60 px in all, so an 868 by 512
    // component leaves a plot of 810 by 452.
    EXPECT_EQ (plot, juce::Rectangle<float> (40.0f, 34.0f, 868 - 58, 512 - 60));

    for (double hz : {20.0, 31.5, 1000.0, 8765.0, 20000.0})
        EXPECT_NEAR (g.xToFrequency (g.frequencyToX (hz)), hz, hz * 1.0e-5);
    for (double db : {-24.0, -7.3, 0.0, 12.5, 24.0})
        EXPECT_NEAR (g.yToGain (g.gainToY (db)), db, 1.0e-4);

    EXPECT_FLOAT_EQ (g.frequencyToX (5.0), plot.getX());
    EXPECT_FLOAT_EQ (g.frequencyToX (40000.0), plot.getRight());
    EXPECT_FLOAT_EQ (g.gainToY (30.0), plot.getY());
    EXPECT_FLOAT_EQ (g.gainToY (-30.0), plot.getBottom());
    // The inverse maps clamp too: a point 50 px outside the plot reads as the end of the axis.
    EXPECT_NEAR (g.xToFrequency (plot.getX() - 50.0f), 20.0, 1.0e-9);
    EXPECT_NEAR (g.xToFrequency (plot.getRight() + 50.0f), 20000.0, 1.0e-6);
    EXPECT_DOUBLE_EQ (g.yToGain (plot.getY() - 40.0f), 24.0);
    EXPECT_DOUBLE_EQ (g.yToGain (plot.getBottom() + 40.0f), -24.0);
    // The frequency axis is logarithmic, so the geometric mean of its ends, about 632 Hz, sits in
    // the centre.
    EXPECT_NEAR (g.frequencyToX (std::sqrt (20.0 * 20000.0)), plot.getCentreX(), 1.0e-3);

    g.setSize (58, 60);
    EXPECT_EQ (g.plotArea().getWidth(), 0.0f);
    EXPECT_EQ (g.plotArea().getHeight(), 0.0f);
}

TEST (EqGraph, TotalResponseTable)
{
    EditorFixture f;
    auto& g = *f.editor->graph;
    EXPECT_NEAR (g.totalResponseDb (1000.0), 0.0, 1.0e-9);
    EXPECT_NEAR (g.totalResponseDb (40.0), 0.0, 1.0e-9);

    f.setPlain ("eqCharacter", 4.0f); // Aggressive: a trim, no tilt
    for (double hz : {30.0, 1000.0, 15000.0})
        EXPECT_NEAR (g.totalResponseDb (hz), 0.2154, 1.0e-9);

    f.setPlain ("eqCharacter", 3.0f); // Warm: +0.5 dB low, -0.5 dB high around 1 kHz
    // The tilt crosses zero at 1 kHz, so only the character's trim of 0.0575 dB is left there. The
    // 0.3 dB margins at 40 Hz and 16 kHz then test the direction of the tilt on either side.
    EXPECT_NEAR (g.totalResponseDb (1000.0), 0.0575, 1.0e-6);
    EXPECT_GT (g.totalResponseDb (40.0), g.totalResponseDb (1000.0) + 0.3);
    EXPECT_LT (g.totalResponseDb (16000.0), g.totalResponseDb (1000.0) - 0.3);

    // A bell at 0 dB, on but not dynamic, is not active and changes nothing.
    f.setPlain ("eqCharacter", 0.0f);
    f.addBell (2, 500.0f, 0.0f);
    EXPECT_NEAR (g.totalResponseDb (500.0), 0.0, 1.0e-9);

    // A bell at 15 kHz: digital in Minimum (cramped near Nyquist at 44.1 kHz), analog in Natural
    // and Linear, which draw alike.
    const auto bell = bandOf (oveq::bellType, 15000.0f, 2.0f, 9.0f);
    const auto minimum = contextOf (0, 44100.0), linear = contextOf (1, 44100.0),
               natural = contextOf (2, 44100.0);
    // 18 kHz is above the bell's centre and close to the 22.05 kHz Nyquist limit, where the
    // digital curve differs from the analog one by more than 1 dB.
    EXPECT_GT (std::abs (Graph::bandResponseDb (minimum, bell, 9.0, 18000.0) -
                         Graph::bandResponseDb (natural, bell, 9.0, 18000.0)),
               1.0);
    for (double hz : {100.0, 5000.0, 15000.0, 19000.0})
        EXPECT_DOUBLE_EQ (Graph::bandResponseDb (natural, bell, 9.0, hz),
                          Graph::bandResponseDb (linear, bell, 9.0, hz));
    EXPECT_NEAR (Graph::bandResponseDb (natural, bell, 9.0, 15000.0), 9.0, 1.0e-9);
}

// A response the model cannot evaluate (a divisor of exactly zero gives infinities or NaN)
// lies on the floor, never on the top edge.
TEST (EqGraph, AnUnevaluableResponseDrawsTheFloor)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinite, NaN and zero inputs all give -200 dB. The pair with 1e-11 is finite but would come
    // to -220 dB, so it tests the lower limit for ordinary values.
    for (auto [re, im] : {std::pair (inf, 0.0), std::pair (0.0, -inf), std::pair (nan, 1.0),
                          std::pair (0.0, 0.0), std::pair (1.0e-11, 0.0)})
        EXPECT_DOUBLE_EQ (Graph::powerDb (re, im), -200.0) << re << " " << im;
    EXPECT_NEAR (Graph::powerDb (0.0, 2.0), 20.0 * std::log10 (2.0), 1.0e-12);

    // A dynamic bell at 0 Hz evaluated at 0 Hz divides 0 by 0.
    const auto bell = bandOf (oveq::bellType, 0.0f, 1.0f, 6.0f, 12, true);
    EXPECT_DOUBLE_EQ (Graph::bandResponseDb (contextOf (2, 48000.0), bell, 6.0, 0.0), -200.0);

    EditorFixture f;
    auto& g = *f.editor->graph;
    EXPECT_FLOAT_EQ (g.gainToY (-200.0), g.plotArea().getBottom());
}

// What is drawn is what is heard: the graph's Minimum-phase curve of a band against the
// magnitude measured through the engine at Live quality.
TEST (EqGraph, MinimumPhaseCurveMatchesTheEngine)
{
    const double rate = 48000.0;
    const std::vector<double> freqs = {40.0,   90.0,   200.0,  440.0,  1000.0,
                                       2300.0, 5000.0, 9000.0, 15000.0};
    // The cuts run from first order (6 dB/oct) to eighth (48 dB/oct). The two dynamic bands check
    // that a dynamic band below its threshold follows its static curve.
    const oveq::BandParams bands[] = {
        bandOf (oveq::bellType, 1000.0f, 1.5f, 6.0f),
        bandOf (oveq::bellType, 250.0f, 4.0f, -9.0f),
        bandOf (oveq::lowShelfType, 120.0f, 0.7f, 4.0f),
        bandOf (oveq::highShelfType, 8000.0f, 0.9f, -5.0f),
        bandOf (oveq::lowCutType, 100.0f, 0.707f, 0.0f, 24),
        bandOf (oveq::lowCutType, 300.0f, 1.0f, 0.0f, 6),
        bandOf (oveq::highCutType, 6000.0f, 1.2f, 0.0f, 12),
        bandOf (oveq::highCutType, 3000.0f, 0.707f, 0.0f, 48),
        bandOf (oveq::notchType, 2000.0f, 4.0f, 0.0f),
        bandOf (oveq::bellType, 1500.0f, 2.0f, 5.0f, 12, true),
        bandOf (oveq::lowShelfType, 200.0f, 0.8f, -4.0f, 12, true),
    };
    const auto context = contextOf (0, rate);
    for (const auto& band : bands)
    {
        const auto heard = engineResponseDb (band, rate, freqs);
        for (size_t i = 0; i < freqs.size(); ++i)
        {
            const double drawn = Graph::bandResponseDb (context, band, band.gainDb, freqs[i]);
            if (drawn < -60.0)
                continue; // deep in a cut's stop band the measurement's noise floor rules
            EXPECT_NEAR (drawn, heard[i], 0.05)
                << "type " << band.filterType << " at " << band.freqHz << " Hz, slope "
                << band.slopeDbPerOct << (band.dynamic ? " dynamic" : "") << ", f = " << freqs[i];
        }
    }
}

TEST (EqGraph, HitTest)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    // Two bells at the same frequency and gain put their nodes on one spot, so only the selection
    // and the band order can decide between them.
    f.addBell (2, 1000.0f, 0.0f);
    f.addBell (5, 1000.0f, 0.0f);
    f.setPlain ("b5Gain", 0.0f);
    const auto node = g.nodePosition (2);
    ASSERT_EQ (node, g.nodePosition (5));

    struct Case
    {
        juce::Point<float> p;
        int selected, expected;
    };
    // The reach is 15 px for a node and 17 px for the selected one, both exclusive: 14.9 hits and
    // 15.0 misses, 16.9 hits and 17.0 misses.
    const Case cases[] = {
        {node + juce::Point<float> (10.0f, 0.0f), 0, 2}, // equal distance: the lower band
        {node + juce::Point<float> (14.9f, 0.0f), 0, 2},
        {node + juce::Point<float> (15.0f, 0.0f), 0, 0}, // 15 px is a miss
        {node + juce::Point<float> (16.9f, 0.0f), 5, 5}, // the selected one reaches 17 px
        {node + juce::Point<float> (17.0f, 0.0f), 5, 0},
        {node + juce::Point<float> (0.0f, 30.0f), 0, 0},
    };
    for (const auto& c : cases)
    {
        e.selectedBand = c.selected;
        EXPECT_EQ (g.bandAt (c.p), c.expected) << c.p.toString() << " selected " << c.selected;
    }

    // The selected node wins over another up to 2 px nearer.
    f.setPlain ("b5Freq", 1050.0f);
    const auto other = g.nodePosition (5);
    e.selectedBand = 2;
    // At 1050 Hz node 5 lies about 5.7 px to the right of node 2. The point is 0.9 px past the
    // midpoint, about 3.8 px from node 2 and 2.0 px from node 5. That difference of 1.8 px is
    // inside the 2 px preference, so node 2 wins while selected; with no selection the nearer node
    // 5 does.
    const auto between = node + (other - node) * 0.5f + juce::Point<float> (0.9f, 0.0f);
    EXPECT_EQ (g.bandAt (between), 2);
    e.selectedBand = 0;
    EXPECT_EQ (g.bandAt (between), 5);
}

TEST (EqGraph, DragIsOneGestureOnFreqAndGain)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    f.addBell (1, 1000.0f, 3.0f);
    f.setPlain ("b3Type", 3.0f); // Low Cut
    f.setPlain ("b3Freq", 100.0f);
    f.setPlain ("b3On", 1.0f);

    GestureLog log (f.processor);
    const auto start = g.nodePosition (1);
    g.mouseDown (mouseAt (g, start));
    EXPECT_EQ (g.draggedBand, 1);
    EXPECT_EQ (e.selectedBand, 1);
    g.mouseDrag (mouseAt (g, start + juce::Point<float> (40.0f, -20.0f)));
    // The height is limited to the top of the plot, which gives +24 dB, while the frequency goes
    // on following the pointer: 80 px to the right of 1 kHz on the 810 px axis is about 1978 Hz.
    g.mouseDrag (mouseAt (g, {start.x + 80.0f, g.plotArea().getY() - 30.0f})); // above the plot
    g.mouseUp (mouseAt (g, {start.x + 80.0f, 0.0f}));
    EXPECT_EQ (g.draggedBand, 0);
    EXPECT_NEAR (f.plain ("b1Freq"), g.xToFrequency (start.x + 80.0f), 0.5);
    EXPECT_FLOAT_EQ (f.plain ("b1Gain"), 24.0f);

    // Each drag is one open gesture on Freq and one on Gain, with every change inside them.
    juce::StringArray begun;
    int changes = 0;
    // completeGestures does not fit here, since it accepts only one change per pair and a drag
    // makes several. Two drag events write Freq and Gain each, which accounts for all 4 changes,
    // so neither the press nor the release writes a value.
    for (auto [index, kind] : log.events)
    {
        if (kind == 'b')
            begun.add (log.paramId (index));
        if (kind == 'v')
            ++changes;
        if (kind == 'e')
        {
            EXPECT_TRUE (begun.contains (log.paramId (index)));
        }
    }
    EXPECT_EQ (begun, juce::StringArray ({"b1Freq", "b1Gain"}));
    EXPECT_EQ (changes, 4);

    // A cut drags only sideways; its node stays on the 0 dB line.
    const auto cut = g.nodePosition (3);
    EXPECT_FLOAT_EQ (cut.y, g.gainToY (0.0));
    // The pointer also moves 60 px down, and the cut's stored gain must not change. The release is
    // back at the starting point, so a frequency still above 100 Hz shows that releasing does not
    // write.
    const float gainBefore = f.plain ("b3Gain");
    g.mouseDown (mouseAt (g, cut));
    g.mouseDrag (mouseAt (g, cut + juce::Point<float> (30.0f, 60.0f)));
    g.mouseUp (mouseAt (g, cut));
    EXPECT_FLOAT_EQ (f.plain ("b3Gain"), gainBefore);
    EXPECT_GT (f.plain ("b3Freq"), 100.0f);

    // A press on empty space neither selects nor drags.
    e.selectedBand = 3;
    g.mouseDown (mouseAt (g, {g.plotArea().getX() + 5.0f, g.plotArea().getBottom() - 5.0f}));
    EXPECT_EQ (g.draggedBand, 0);
    EXPECT_EQ (e.selectedBand, 3);
}

TEST (EqGraph, DoubleClickAddsRoundedBandsInsideThePlotOnly)
{
    struct Case
    {
        const char* name;
        float dbAbove; // above 0 dB on the plot
        float xOffset; // from the plot's left edge, or from its right edge when negative
        bool onBottomEdge;
        int expectedBand;
        float expectedGain;
    };
    // Half-decibel rounding alone would turn 0.7 dB into 0.5, so the snap to 0 near the line is a
    // rule of its own; 1.3 dB is past it and rounds to 1.5. The right and bottom edges do not
    // belong to the plot, and a click there adds nothing.
    const Case cases[] = {
        {"0.7 dB snaps to 0", 0.7f, 200.0f, false, 1, 0.0f},
        {"1.3 dB rounds to 1.5", 1.3f, 200.0f, false, 1, 1.5f},
        {"right edge", 1.3f, 0.0f, false, 0, 0.0f},
        {"bottom edge", 0.0f, 200.0f, true, 0, 0.0f},
    };
    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& g = *f.editor->graph;
        const auto plot = g.plotArea();
        // An offset of 0 selects the right edge itself, as the third case does.
        const float x = c.xOffset > 0.0f ? plot.getX() + c.xOffset : plot.getRight();
        const float y = c.onBottomEdge ? plot.getBottom() : g.gainToY (c.dbAbove);
        g.mouseDoubleClick (mouseAt (g, {x, y}, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_EQ (f.editor->getBandsInUse().size(), c.expectedBand == 0 ? 0u : 1u) << c.name;
        if (c.expectedBand > 0)
        {
            EXPECT_FLOAT_EQ (f.plain ("b1Gain"), c.expectedGain) << c.name;
            EXPECT_NEAR (f.plain ("b1Freq"), g.xToFrequency (x), 0.5) << c.name;
            EXPECT_EQ (f.editor->getOpenPopup(), Editor::popupNone);
        }
    }

    // Slots 1 and 2 on, 3 allocated: band 4; with all eight in use, the message.
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    f.addBell (1, 100.0f, 2.0f);
    f.addBell (2, 200.0f, 2.0f);
    f.processor.bandAllocMask.store (0b111);
    const juce::Point<float> empty (g.plotArea().getX() + 400.0f, g.gainToY (-10.0));
    g.mouseDoubleClick (mouseAt (g, empty, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE (e.isBandOn (4));
    for (int band = 5; band <= 8; ++band)
        f.addBell (band, 50.0f * (float) band, 2.0f);
    // Moved 60 px sideways, beyond the 17 px reach of band 4's node; on the node the double-click
    // would open the card instead of reporting that no slot is free.
    g.mouseDoubleClick (mouseAt (g, empty + juce::Point<float> (60.0f, 0.0f),
                                 juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE (e.confirmDialog.isVisible());
    EXPECT_EQ (e.confirmDialog.getTitleText(), "All eight bands are in use");
    EXPECT_EQ (e.confirmDialog.getMessageText(), "Delete a band to add another.");

    // On a node a double-click opens the band editor.
    e.confirmDialog.closeQuietly();
    g.mouseDoubleClick (mouseAt (g, g.nodePosition (6), juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (e.getOpenPopup(), Editor::popupBandEditor);
    EXPECT_EQ (e.popupBand, 6);
}

TEST (EqGraph, WheelScalesQOverANodeOnly)
{
    struct Case
    {
        float q, deltaY;
        bool reversed;
        float expected;
    };
    // Q is multiplied by 1.15 to the power of 4 times deltaY, with the sign turned round when the
    // wheel is reversed. From Q 2, a delta of -0.5 gives two steps down: 2 / 1.3225, about 1.51.
    // The last two cases would reach about 31.5 and 0.07 and stop at 18 and 0.1.
    const Case cases[] = {
        {1.0f, 0.25f, false, std::pow (1.15f, 1.0f)},
        {2.0f, -0.5f, false, 2.0f * std::pow (1.15f, -2.0f)},
        {1.0f, 0.25f, true, std::pow (1.15f, -1.0f)},
        {18.0f, 1.0f, false, 18.0f}, // the range's end
        {0.12f, -1.0f, false, 0.1f},
    };
    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& g = *f.editor->graph;
        f.addBell (1, 1000.0f, 3.0f);
        f.setPlain ("b1Q", c.q);
        f.editor->selectedBand = 0;
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = c.deltaY;
        wheel.isReversed = c.reversed;
        GestureLog log (f.processor);
        g.mouseWheelMove (mouseAt (g, g.nodePosition (1)), wheel);
        EXPECT_NEAR (f.plain ("b1Q"), c.expected, c.expected * 1.0e-3) << c.q << " " << c.deltaY;
        // One wheel event is one gesture, even in the case that starts at the end of the range and
        // leaves the value at 18.
        EXPECT_EQ (log.completeGestures(), 1);
        EXPECT_EQ (f.editor->selectedBand, 0); // the wheel does not select

        log.events.clear();
        g.mouseWheelMove (mouseAt (g, {g.plotArea().getX() + 3.0f, g.plotArea().getY() + 3.0f}),
                          wheel);
        EXPECT_TRUE (log.events.empty());
    }
}

TEST (EqGraph, RightClickOffersEditAndDelete)
{
    if (!ov::testing::haveDisplay())
        GTEST_SKIP() << "the menu needs a display";
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    f.addBell (3, 700.0f, 4.0f);
    // A right press selects the band as a left one does, but must not start a drag.
    g.mouseDown (mouseAt (g, g.nodePosition (3), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (e.selectedBand, 3);
    EXPECT_EQ (g.draggedBand, 0);
    juce::PopupMenu::dismissAllActiveMenus();

    // A right-click on empty space does nothing.
    e.selectedBand = 0;
    g.mouseDown (mouseAt (g, {g.plotArea().getX() + 5.0f, g.plotArea().getY() + 5.0f},
                          juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (e.selectedBand, 0);
}

TEST (EqGraph, AccessibilityNodesSummariseAndPressAllocates)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    f.addBell (1, 1000.0f, 3.0f);
    // The mask and the On parameters give three states: band 1 is on, band 2 is allocated but off
    // and reads as bypassed, and band 4 is neither and reads as not in use.
    f.processor.bandAllocMask.store (0b11);
    f.setPlain ("b2Type", 4.0f); // High Cut, allocated but switched off
    f.setPlain ("b2Freq", 8000.0f);
    f.tick();

    auto* node1 = dynamic_cast<Graph::BandNode*> (e.bandNode (1));
    auto* node2 = dynamic_cast<Graph::BandNode*> (e.bandNode (2));
    auto* node4 = dynamic_cast<Graph::BandNode*> (e.bandNode (4));
    ASSERT_TRUE (node1 != nullptr && node2 != nullptr && node4 != nullptr);
    // Bands are numbered 1 to 8; the numbers just outside give a null pointer.
    EXPECT_EQ (e.bandNode (0), nullptr);
    EXPECT_EQ (e.bandNode (9), nullptr);

    EXPECT_EQ (node1->summaryText(), "1, BELL, 1.00 kHz, +3.0 dB, Q 1.00");
    EXPECT_EQ (node2->summaryText(), "2, HIGH CUT, 8.00 kHz, 12 dB/oct, bypassed");
    EXPECT_EQ (node4->summaryText(), "not in use");
    EXPECT_EQ (g.nodeSummaries[0], node1->summaryText());
    EXPECT_EQ (node1->getTitle(), "Band 1");
    EXPECT_EQ (node1->getBounds().getCentre(), g.nodePosition (1).toInt());

    // Off screen JUCE makes no handler for a node; the one the node creates is what it would use.
    const auto owned = node4->createAccessibilityHandler();
    auto* handler = owned.get();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "not in use");
    // Pressing an unused band allocates its slot and opens its card but leaves the band off. After
    // the next tick the stored summary reads as bypassed; entry 3 there is band 4.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (e.isBandAllocated (4));
    EXPECT_FALSE (e.isBandOn (4));
    EXPECT_EQ (e.getOpenPopup(), Editor::popupBandEditor);
    EXPECT_EQ (e.popupBand, 4);
    f.tick();
    EXPECT_TRUE (g.nodeSummaries[3].endsWith (", bypassed"));
}

TEST (EqGraph, CaptionTooltip)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& g = *e.graph;
    // The tooltip is chosen while painting, so the graph is painted into an image after each
    // change; without that, getTooltip would still return the text for the earlier state.
    auto paint = [&g]
    {
        juce::Image image (juce::Image::ARGB, g.getWidth(), g.getHeight(), true);
        juce::Graphics gr (image);
        g.paint (gr);
    };
    paint();
    EXPECT_EQ (g.getTooltip(), "Double-click anywhere to add a band.");
    f.addBell (2, 500.0f, 2.0f);
    e.selectedBand = 0;
    paint();
    EXPECT_TRUE (g.getTooltip().startsWith ("Click a dot to select a band"));
    e.selectedBand = 2;
    paint();
    EXPECT_TRUE (g.getTooltip().startsWith ("Double-click the dot to edit the band"));
    // A selected number whose band is not in use gets the same hint as no selection.
    e.selectedBand = 6; // neither on nor allocated
    paint();
    EXPECT_TRUE (g.getTooltip().startsWith ("Click a dot to select a band"));
}
