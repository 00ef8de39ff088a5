// The transfer curve against the engine's own static curve, and the gain-reduction meters with
// injected records, pairs and time.

#include "EditorTestSupport.h"

#include "dsp/Characters.h"
#include "dsp/StaticCurves.h"

#include <ov_test_kept_picture.h>
#include <ov_test_repaints.h>
#include <ov_ui/LookAndFeel.h>

#include <cmath>

namespace
{
using namespace ovc::testing;
namespace ids = ovc::ids;

TEST (CompressorTransferGraph, DrawsWhatTheEngineApplies)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& graph = e.transferGraph;
    // Away from every default, and Tube in Limit, whose ratio bends above 12 dB of reduction.
    f.set (ids::threshold, -32.0f);
    f.set (ids::ratio, 7.5f);
    f.set (ids::knee, 9.0f);
    f.set (ids::vcaRatio, 2.0f);
    f.set (ids::fetRatio, 3.0f);
    f.set (ids::vmMode, 1.0f);

    for (int c = 0; c < 5; ++c)
    {
        f.set (ids::charMode, (float) c);
        ASSERT_EQ (graph.character, c);
        // The engine's record for this character, resolved by the processor.
        const auto settings = f.processor->resolveSettings (c);
        const auto timing = ovc::characterTiming (c, settings);
        double deepest = 0.0;
        for (int i = 0; i < ovcui::CompGraph::numCurvePoints; ++i)
        {
            const double in = -60.0 + 60.0 * i / 160.0;
            const double gr = ovc::staticGainReductionDb (c, timing, in, settings.thresholdDb);
            EXPECT_NEAR (graph.curveOutputDb (i), in - gr, 1e-9) << "character " << c << " at " << in;
            deepest = std::max (deepest, gr);
        }
        EXPECT_GT (deepest, 3.0) << c; // the table really compresses
    }

    // The mapping: -60..0 dB across and up the plot square; inputs above 0 dB lie right of it.
    const auto sq = graph.plotSquare();
    EXPECT_FLOAT_EQ (sq.getWidth(), sq.getHeight());
    EXPECT_FLOAT_EQ (graph.xOf (-60.0), sq.getX());
    EXPECT_FLOAT_EQ (graph.xOf (0.0), sq.getRight());
    EXPECT_FLOAT_EQ (graph.yOf (-60.0), sq.getBottom());
    EXPECT_FLOAT_EQ (graph.yOf (-90.0), sq.getBottom());
    EXPECT_FLOAT_EQ (graph.yOf (0.0), sq.getY());
    EXPECT_GT (graph.xOf (6.0), sq.getRight());
}

TEST (CompressorTransferGraph, GlowImageIsBuiltOncePerCurve)
{
    EditorFixture f;
    auto& graph = f.editor->transferGraph;
    const bool glow = ov::ui::glowEnabled;
    auto paint = [&] { ov::ui::test::paintInto (graph.getWidth(), graph.getHeight(), [&] (juce::Graphics& g) { graph.paint (g); }); };

    ov::ui::glowEnabled = true;
    paint();
    paint();
    EXPECT_EQ (graph.glowImageBuilds, 1);
    f.set (ids::ratio, 10.0f); // a new curve
    paint();
    paint();
    EXPECT_EQ (graph.glowImageBuilds, 2);
    f.set (ids::makeup, 6.0f); // repaints, same curve
    paint();
    EXPECT_EQ (graph.glowImageBuilds, 2);

    ov::ui::glowEnabled = false;
    f.set (ids::ratio, 3.0f);
    paint();
    EXPECT_EQ (graph.glowImageBuilds, 2);
    ov::ui::glowEnabled = glow;
}

TEST (CompressorTransferGraph, MarkerRisesQuicklyFallsSlowlyAndFillsTheTrail)
{
    EditorFixture f;
    auto& graph = f.editor->transferGraph;
    graph.stopTimer();
    graph.follow (-10.0f, 6.0f);
    EXPECT_FLOAT_EQ (graph.smoothedInputDb, -60.0f + 0.55f * 50.0f);
    EXPECT_FLOAT_EQ (graph.smoothedGainReductionDb, 0.55f * 6.0f);
    const float in = graph.smoothedInputDb, gr = graph.smoothedGainReductionDb;
    graph.follow (-200.0f, -5.0f); // limited to -60 and 0
    EXPECT_FLOAT_EQ (graph.smoothedInputDb, in + 0.09f * (-60.0f - in));
    EXPECT_FLOAT_EQ (graph.smoothedGainReductionDb, gr - 0.09f * gr);
    graph.follow (20.0f, 0.0f); // limited to +6
    EXPECT_FLOAT_EQ (graph.smoothedInputDb, graph.trail[2].inputDb);
    EXPECT_LE (graph.smoothedInputDb, 6.0f);
    EXPECT_EQ (graph.trailIndex, 3);
    for (int i = 0; i < ovcui::CompGraph::trailLength; ++i)
        graph.follow (-10.0f, 0.0f);
    EXPECT_EQ (graph.trailIndex, 3); // a ring of 45
}

//==============================================================================
struct Records
{
    float input, output, gainReduction;
};

TEST (CompressorGrHistory, DrainStopsAfterSixteenPassesAndHasAFloor)
{
    std::vector<ovc::LevelRecord> scratch (2048);
    int passes = 0;

    // A writer that always has more: the tick still ends.
    int calls = 0;
    auto endless = [&] (ovc::LevelRecord* out, std::uint64_t n)
    {
        ++calls;
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] = {i == 7 ? -0.5f : 0.1f, 0.25f, calls == 3 ? 30.0f : 2.0f};
        return n;
    };
    auto entry = ovcui::drainLevels (endless, scratch, passes);
    EXPECT_EQ (passes, 16);
    EXPECT_EQ (calls, 16);
    EXPECT_NEAR (entry.inputDb, 20.0 * std::log10 (0.5), 1e-4); // the largest magnitude
    EXPECT_NEAR (entry.outputDb, 20.0 * std::log10 (0.25), 1e-4);
    EXPECT_FLOAT_EQ (entry.gainReductionDb, 30.0f);

    // Nothing waiting: one pass and the floor.
    entry = ovcui::drainLevels ([] (ovc::LevelRecord*, std::uint64_t) { return std::uint64_t{0}; },
                                scratch, passes);
    EXPECT_EQ (passes, 1);
    EXPECT_EQ (entry.inputDb, -60.0f);
    EXPECT_EQ (entry.outputDb, -60.0f);
    EXPECT_EQ (entry.gainReductionDb, 0.0f);

    // Silence read is the floor too, and a reduction beyond 96 dB is limited.
    entry = ovcui::drainLevels (
        [] (ovc::LevelRecord* out, std::uint64_t)
        {
            out[0] = {0.0f, 0.0f, 200.0f};
            return std::uint64_t{1};
        },
        scratch, passes);
    EXPECT_EQ (passes, 1);
    EXPECT_EQ (entry.inputDb, -60.0f);
    EXPECT_EQ (entry.gainReductionDb, 96.0f);
}

TEST (CompressorGrHistory, ReadsTheProcessorsRingAndScrollsWithoutAudio)
{
    EditorFixture f;
    auto& history = f.editor->grHistory;
    history.stopTimer();
    auto& ring = f.processor->getLevelRing();

    // Three full passes and a few more: one tick takes them all.
    std::vector<ovc::LevelRecord> chunk (3 * 2048 + 5, ovc::LevelRecord{0.01f, 0.005f, 1.0f});
    chunk[5000] = {0.8f, 0.4f, 12.0f};
    ring.push (chunk.data(), chunk.size());
    history.timerCallback();
    EXPECT_EQ (history.lastPasses, 4);
    EXPECT_EQ (ring.readIndex.load(), ring.writeIndex.load());
    const auto& e = history.history[(size_t) ((history.writeIndex + 239) % 240)];
    EXPECT_NEAR (e.inputDb, 20.0 * std::log10 (0.8), 1e-4);
    EXPECT_NEAR (e.outputDb, 20.0 * std::log10 (0.4), 1e-4);
    EXPECT_FLOAT_EQ (e.gainReductionDb, 12.0f);

    // Stopped: the last entry is held for the ticks a long host block can take, then entries of
    // {-60, -60, 0} scroll in.
    for (int t = 0; t < ovcui::GrHistory::holdTicks; ++t)
    {
        const int held = history.writeIndex;
        history.timerCallback();
        EXPECT_FLOAT_EQ (history.history[(size_t) held].inputDb, e.inputDb) << "tick " << t;
        EXPECT_FLOAT_EQ (history.history[(size_t) held].gainReductionDb, 12.0f) << "tick " << t;
    }
    const int index = history.writeIndex;
    history.timerCallback();
    const auto& quiet = history.history[(size_t) index];
    EXPECT_EQ (quiet.inputDb, -60.0f);
    EXPECT_EQ (quiet.outputDb, -60.0f);
    EXPECT_EQ (quiet.gainReductionDb, 0.0f);
    EXPECT_EQ (history.writeIndex, (index + 1) % 240);
}

// Host blocks further apart than the history's 16 ms ticks, fed through the processor while the
// ticks run at their rate (counted, not timed): steady audio never draws the floor, a tick that
// comes at once after a held one (as JUCE's timer does after the message thread was busy) holds
// the last entry too, and a stop reaches the floor once the hold has run out.
TEST (CompressorGrHistory, TicksBetweenHostBlocksDrawNoFloor)
{
    // The hold covers the longest host block asked for: 8192 samples at 44.1 kHz.
    EXPECT_GT (ovcui::GrHistory::holdTicks * 0.016, 8192.0 / 44100.0);

    struct Pace
    {
        double rate;
        int block;
        int blocksAtOnce; // a host that runs its callbacks in bursts
        int stallTicks;   // every 50 ticks, the message thread held this many tick periods
    };
    const Pace paces[] = {
        {48000.0, 1024, 1, 0}, {44100.0, 512, 1, 0}, {48000.0, 512, 2, 0},
        {44100.0, 8192, 1, 0}, {48000.0, 1024, 1, 12}, {44100.0, 2048, 1, 25},
    };
    for (const auto& pace : paces)
    {
        SCOPED_TRACE (juce::String (pace.rate) + " Hz, blocks of " + juce::String (pace.block) +
                      " x" + juce::String (pace.blocksAtOnce) + ", stalls of " +
                      juce::String (pace.stallTicks));
        auto processor = makeProcessor();
        processor->setRateAndBufferSizeDetails (pace.rate, pace.block);
        processor->prepareToPlay (pace.rate, pace.block);
        ovcui::GrHistory history (*processor);
        history.stopTimer();

        // A steady tone at -12 dBFS.
        juce::AudioBuffer<float> buffer (2, pace.block);
        juce::MidiBuffer midi;
        juce::int64 fed = 0;
        auto feedBurst = [&]
        {
            for (int k = 0; k < pace.blocksAtOnce; ++k)
            {
                for (int i = 0; i < pace.block; ++i)
                {
                    const double t = (double) (fed + i) / pace.rate;
                    const float x =
                        0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }
                processor->processBlock (buffer, midi);
                fed += pace.block;
            }
        };
        // Each burst is played once its last sample has arrived.
        const double burst = (double) (pace.block * pace.blocksAtOnce) / pace.rate;
        int bursts = 0;
        auto feedUntil = [&] (double seconds)
        {
            for (; (double) (bursts + 1) * burst <= seconds + 1e-9; ++bursts)
                feedBurst();
        };
        auto newest = [&] { return history.history[(size_t) ((history.writeIndex + 239) % 240)]; };

        // 3 s of ticks at 16 ms; after a stall, one tick late and the next at once.
        int floors = 0, read = 0;
        bool started = false;
        double now = 0.0;
        for (int t = 1; t <= 190; ++t)
        {
            now += 0.016;
            if (pace.stallTicks > 0 && t % 50 == 0)
            {
                now += 0.016 * pace.stallTicks;
                feedUntil (now);
                history.timerCallback();
                if (newest().inputDb > -59.0f)
                    ++read;
            }
            feedUntil (now);
            history.timerCallback();
            started = started || newest().inputDb > -59.0f;
            if (started)
            {
                ++read;
                if (newest().inputDb <= -59.0f)
                    ++floors;
                EXPECT_NEAR (newest().inputDb, -12.04f, 0.5f) << "tick " << t;
            }
        }
        EXPECT_TRUE (started);
        EXPECT_GT (read, 100);
        EXPECT_EQ (floors, 0);

        // The host plays a last burst and stops: that entry is held for the hold's ticks, then
        // the floor comes.
        feedBurst();
        history.timerCallback();
        ASSERT_NEAR (newest().inputDb, -12.04f, 0.5f);
        int heldTicks = 0;
        for (; heldTicks < 100; ++heldTicks)
        {
            history.timerCallback();
            if (newest().inputDb <= -59.0f)
                break;
        }
        EXPECT_EQ (heldTicks, ovcui::GrHistory::holdTicks);
        EXPECT_EQ (newest().outputDb, -60.0f);
        EXPECT_EQ (newest().gainReductionDb, 0.0f);
        processor->releaseResources();
    }
}

// Scrolled from the last paint (the areas' strip, the lines' kept stretches), the history looks
// as filled and stroked whole: pulses with one-entry attacks, output above input, pushes between
// paints and a resize, at two display scales.
TEST (CompressorGrHistory, ScrolledAreasLookAsFilledWhole)
{
    EditorFixture f;
    auto& history = f.editor->grHistory;
    history.stopTimer();
    auto entryAtTick = [] (int t)
    {
        const int phase = t % 37;
        const float level = phase < 9 ? -3.0f - 2.0f * (float) phase : -60.0f + (float) (t % 11);
        const float reduction = phase < 9 ? 18.0f - 2.0f * (float) phase : 0.0f;
        // Every third pulse the makeup lifts the output above the input.
        const float output = level - reduction + ((t / 37) % 3 == 2 ? 1.5f * reduction : 0.0f);
        return ovcui::HistoryEntry{level, std::min (output, 0.0f), reduction};
    };
    auto shot = [&] (float scale, bool scrolled)
    {
        history.scrollAreas = scrolled;
        auto image = history.createComponentSnapshot (history.getLocalBounds(), true, scale);
        history.scrollAreas = true;
        return image;
    };

    double worstMean = 0.0;
    int worst = 0, compared = 0;
    for (float scale : {1.0f, 2.0f})
    {
        history.setSize (520, 276);
        // At the first scale past a strip's length (it is filled afresh) before the resize,
        // shorter at the second.
        const int ticks = scale == 1.0f ? 280 : 90;
        for (int t = 0; t < ticks; ++t)
        {
            history.push (entryAtTick (t));
            if (t == (scale == 1.0f ? 250 : ticks / 2))
                history.setSize (501, 250);
            if (t % 7 == 3)
                history.push (entryAtTick (t + 1000)); // two pushes before a paint
            const auto scrolled = shot (scale, true);
            if (t % 10 != 0)
                continue;
            const auto whole = shot (scale, false);
            const juce::Image::BitmapData a (scrolled, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (whole, juce::Image::BitmapData::readOnly);
            double sum = 0.0;
            // What a tick repaints (a stroke's mitred spike past it is cut off either way).
            const auto area = (history.plotBounds().expanded (2).toFloat() * scale).toNearestInt();
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto* p = a.getLinePointer (y);
                const auto* q = b.getLinePointer (y);
                for (int i = area.getX() * a.pixelStride; i < area.getRight() * a.pixelStride; ++i)
                    if (a.pixelStride == 3 || i % a.pixelStride != 3) // colour bytes only
                    {
                        const int d = std::abs ((int) p[i] - (int) q[i]);
                        sum += d;
                        worst = std::max (worst, d);
                    }
            }
            const auto pixels = 3.0 * area.getWidth() * area.getHeight();
            worstMean = std::max (worstMean, sum / pixels);
            ++compared;
        }
    }
    ASSERT_EQ (compared, 37);
    EXPECT_LT (worstMean, 1.0);
    EXPECT_LE (worst, 24);
    std::printf ("scrolled areas against whole: worst mean %.3f, largest %d levels\n", worstMean,
                 worst);
}

// An editor's history, 520 x 276, pushed by the test, and its kept picture against the one drawn
// whole.
struct HistoryPictures
{
    EditorFixture f;
    ovcui::GrHistory& history = f.editor->grHistory;

    HistoryPictures()
    {
        history.stopTimer();
        history.setSize (520, 276);
    }

    juce::Image shot (bool scrolled)
    {
        history.scrollAreas = scrolled;
        auto image = history.createComponentSnapshot (history.getLocalBounds(), true, 1.0f);
        history.scrollAreas = true;
        return image;
    }

    /** The mean and the largest difference of a colour channel in what a tick repaints. */
    std::pair<double, int> difference()
    {
        const auto scrolled = shot (true), whole = shot (false);
        const auto area = history.plotBounds().expanded (2);
        double sum = 0.0;
        int largest = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto a = scrolled.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                for (const int d :
                     {std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                      std::abs (a.getBlue() - b.getBlue())})
                {
                    sum += d;
                    largest = std::max (largest, d);
                }
            }
        return {sum / (3.0 * area.getWidth() * area.getHeight()), largest};
    }
};

// Out of sight the entries still come in, unpainted; shown again, the history is current and
// its scrolled picture (caught up over the entries that came meanwhile, fewer or more than the
// whole history) looks as filled and stroked whole.
TEST (CompressorGrHistory, EntriesUnseenMarkNothingAndShowCurrentWhenSeen)
{
    HistoryPictures pictures;
    auto& history = pictures.history;
    auto entry = [] (int t)
    {
        const float level = t % 29 < 6 ? -4.0f - 3.0f * (float) (t % 29) : -50.0f + (float) (t % 7);
        const float reduction = t % 29 < 6 ? 14.0f - 2.0f * (float) (t % 29) : 0.0f;
        return ovcui::HistoryEntry{level, level - reduction, reduction};
    };
    ov::testing::PeerHost host (history);
    int t = 0;
    for (int unseen : {0, 90, 400})
    {
        for (int i = 0; i < 30; ++i)
            history.push (entry (t++));
        pictures.shot (true); // the strip as the window last showed it
        host.takeDirty();
        for (int i = 0; i < unseen; ++i)
            history.push (entry (t++), false);
        EXPECT_TRUE (host.takeDirty().isEmpty()) << unseen << " entries unseen";
        const auto& newest =
            history.history[(size_t) ((history.writeIndex + ovcui::GrHistory::numEntries - 1) %
                                      ovcui::GrHistory::numEntries)];
        EXPECT_EQ (newest.inputDb, entry (t - 1).inputDb);

        // As the scrolled and whole pictures of the test above agree.
        EXPECT_LT (pictures.difference().first, 1.0) << unseen;
    }
}

// The threshold stays in place while the kept picture moves beneath it: moved with no new entry,
// then with entries scrolling under it (its pill above the line, and below it near the top),
// the picture looks as drawn whole.
TEST (CompressorGrHistory, KeptPictureUnderAMovedThresholdLooksAsDrawnWhole)
{
    HistoryPictures pictures;
    auto& history = pictures.history;
    auto entry = [] (int t)
    {
        const float level = t % 17 < 5 ? -2.0f - 4.0f * (float) (t % 17) : -45.0f + (float) (t % 5);
        return ovcui::HistoryEntry{level, level - 6.0f, t % 17 < 5 ? 6.0f : 0.0f};
    };
    int t = 0;
    for (int i = 0; i < 60; ++i)
        history.push (entry (t++));
    pictures.shot (true);
    for (float threshold : {-40.0f, -1.0f, -24.0f})
    {
        pictures.f.set (ids::threshold, threshold);
        // As the scrolled and whole pictures of the first test above agree.
        EXPECT_LE (pictures.difference().second, 24) << threshold << " dB, no new entry";
        for (int i = 0; i < 30; ++i)
        {
            history.push (entry (t++));
            pictures.shot (true);
        }
        EXPECT_LE (pictures.difference().second, 24) << threshold << " dB, scrolled";
    }
}

//==============================================================================
ovc::GainReductionPair pair (float minimum, float maximum)
{
    return {minimum, maximum};
}

TEST (CompressorGrBar, HoldsASecondThenFallsTenDecibelsPerSecond)
{
    EditorFixture f;
    auto& bar = f.editor->grBar;
    bar.stopTimer();

    // A single 20 dB spike, then none, in 33 ms ticks.
    bar.update (pair (20.0f, 20.0f), 0.0f, true, 100.0);
    EXPECT_FLOAT_EQ (bar.currentDb, 20.0f);
    for (int k = 1; k <= 100; ++k)
    {
        const double t = 0.033 * k;
        bar.update (pair (0.0f, 0.0f), 0.0f, true, 100.0 + t);
        EXPECT_FLOAT_EQ (bar.currentDb, 0.0f); // the bar follows the live value
        const double expected = std::max (0.0, 20.0 - 10.0 * std::max (0.0, t - 1.0));
        EXPECT_NEAR (bar.heldDb, expected, 1e-4) << t; // float state
    }
    EXPECT_EQ (bar.heldDb, 0.0f);

    // A reading that reaches the held value takes it over and restarts the hold.
    bar.update (pair (5.0f, 8.0f), 0.0f, true, 104.0);
    bar.update (pair (5.0f, 9.0f), 0.0f, true, 104.5);
    EXPECT_FLOAT_EQ (bar.heldDb, 9.0f);
    EXPECT_EQ (bar.holdSeconds, 0.0);

    // A long pause counts as one second.
    bar.update (pair (0.0f, 0.0f), 0.0f, true, 110.0);
    EXPECT_FLOAT_EQ (bar.heldDb, 9.0f);
    bar.update (pair (0.0f, 0.0f), 0.0f, true, 110.1);
    EXPECT_NEAR (bar.heldDb, 8.0f, 1e-4);

    // No audio since the last tick: the engine's last block value.
    bar.update (ovc::kGainReductionSentinel, 4.5f, true, 110.2);
    EXPECT_FLOAT_EQ (bar.currentDb, 4.5f);
    // Beyond the bar's 24 dB the numbers keep the true value, up to 96 dB.
    bar.update (pair (1.0f, 40.0f), 0.0f, true, 110.3);
    EXPECT_FLOAT_EQ (bar.heldDb, 40.0f);
    bar.update (pair (1.0f, 500.0f), 0.0f, true, 110.4);
    EXPECT_FLOAT_EQ (bar.currentDb, 96.0f);
}

TEST (CompressorGrBar, MinAndMaxResetOnPlaybackStartAndOnAClick)
{
    EditorFixture f;
    auto& bar = f.editor->grBar;
    bar.stopTimer();
    ASSERT_FALSE (bar.getBounds().isEmpty());

    bar.update (pair (2.0f, 8.0f), 0.0f, false, 1.0);
    bar.update (pair (1.0f, 5.0f), 0.0f, false, 1.1);
    bar.update (pair (0.3f, 6.0f), 0.0f, false, 1.2); // below 0.5 dB: not a minimum
    EXPECT_FLOAT_EQ (bar.playbackMaxDb, 8.0f);
    EXPECT_TRUE (bar.playbackMinSet);
    EXPECT_FLOAT_EQ (bar.playbackMinDb, 1.0f);

    // Playback starting clears them (then this tick's pair counts).
    bar.update (pair (3.0f, 4.0f), 0.0f, true, 1.3);
    EXPECT_FLOAT_EQ (bar.playbackMaxDb, 4.0f);
    EXPECT_FLOAT_EQ (bar.playbackMinDb, 3.0f);
    bar.update (pair (3.5f, 3.5f), 0.0f, true, 1.4); // still playing: kept
    EXPECT_FLOAT_EQ (bar.playbackMaxDb, 4.0f);

    // A click on the bar itself keeps them; on the MIN/MAX row (or 3 px off it) clears them.
    const auto barCentre = bar.barArea().getCentre().toFloat();
    bar.mouseDown (ov::ui::test::mouseEvent (bar, barCentre.x, barCentre.y));
    EXPECT_TRUE (bar.playbackMinSet);
    const auto row = bar.minMaxRow();
    bar.mouseDown (ov::ui::test::mouseEvent (bar, (float) row.getCentreX(), (float) row.getY() - 2.0f));
    EXPECT_FALSE (bar.playbackMinSet);
    EXPECT_EQ (bar.playbackMaxDb, 0.0f);
}

// What the graphs' ticks mark dirty, seen through a window stand-in: nothing once silence has
// settled (the history holds one value throughout, the marker and its trail are under the floor,
// the bar reads 0), and a new threshold marks the curve and the history again.
TEST (CompressorGraphRefresh, StillTicksMarkNothingAndAThresholdMarksTheGraphs)
{
    EditorFixture f;
    auto& e = *f.editor;
    ov::testing::PeerHost host (e);
    // Ticks, each followed by the window's paint (the editor's paint keeps its lit-chip hash).
    auto tickAll = [&] (int n)
    {
        juce::RectangleList<int> dirty;
        for (int i = 0; i < n; ++i)
        {
            ov::testing::tickTimers (e);
            f.tick();
            dirty.add (host.paintDirty());
        }
        return dirty;
    };
    tickAll (1);
    for (int i = 0; i < ovcui::GrHistory::numEntries + 20; ++i) // silence settles
    {
        ov::testing::tickTimers (e);
        f.tick();
    }
    host.paintDirty();
    EXPECT_TRUE (tickAll (3).isEmpty()) << "a silent tick with nothing new";

    f.set (ids::threshold, -30.0f);
    const auto dirty = tickAll (1);
    for (const juce::Component* graph : {(const juce::Component*) &e.transferGraph,
                                         (const juce::Component*) &e.grHistory})
        EXPECT_TRUE (dirty.intersects (graph->getBounds()));
    EXPECT_FALSE (dirty.intersects (e.grBar.getBounds()));
}
} // namespace

// The graphs and the bar repaint only what moved on a tick: after a stretch of audio, with a
// silent stretch in it (the marker and the trail leave), the window they leave is the editor
// painted whole.
TEST (CompressorGraphRefresh, PartRepaintsLeaveTheWindowAsAWholePaint)
{
    OrvaneCompressorProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<OrvaneCompressorEditor> editor (
        dynamic_cast<OrvaneCompressorEditor*> (processor.createEditorIfNeeded()));
    ovc::testing::setPlain (processor, ovc::ids::threshold, -30.0f);
    ov::testing::KeptPictureWindow window (*editor);
    for (bool silent : {false, true, false})
    {
        window.silent = silent;
        window.play (&processor, 1.5);
        SCOPED_TRACE (silent ? "after silence" : "with the signal");
        EXPECT_EQ (ov::testing::pixelsDiffering (window.picture, window.paintedWhole(), 2), 0);
    }
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}
