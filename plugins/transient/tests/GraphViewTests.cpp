// The view summary: the column mapping, columns against the samples and frames they stand for,
// markers and their grouping, stream breaks, statistics and the hover texts.

#include "GraphTestFrames.h"

#include <gtest/gtest.h>

#include <random>

using namespace ovt::testing;

namespace
{
GraphView viewOf (std::uint64_t start, std::uint64_t end, int columns)
{
    GraphView v;
    v.empty = false;
    v.start = start;
    v.end = end;
    v.columns.resize ((size_t) columns);
    return v;
}

struct Extremes
{
    float inMin = 1e9f, inMax = -1e9f, outMin = 1e9f, outMax = -1e9f, gMin = 1e9f, gMax = -1e9f;
};

// Per column, the samples it covers straight from the signal, channel L (0) or both (2).
Extremes fromSamples (const RawSignal& s, std::uint64_t from, std::uint64_t to, int channel)
{
    Extremes e;
    for (auto p = from; p < to; ++p)
        for (int c : (channel == 2 ? std::vector<int>{0, 1} : std::vector<int>{channel}))
        {
            e.inMin = std::min (e.inMin, s.rows[(size_t) c][(size_t) p]);
            e.inMax = std::max (e.inMax, s.rows[(size_t) c][(size_t) p]);
            e.outMin = std::min (e.outMin, s.rows[(size_t) c + 2][(size_t) p]);
            e.outMax = std::max (e.outMax, s.rows[(size_t) c + 2][(size_t) p]);
            e.gMin = std::min (e.gMin, s.rows[4][(size_t) p]);
            e.gMax = std::max (e.gMax, s.rows[4][(size_t) p]);
        }
    return e;
}
} // namespace

//==============================================================================
TEST (GraphViewMapping, SampleToColumnInvertsColumnToSample)
{
    std::mt19937_64 rng (42);
    for (int trial = 0; trial < 400; ++trial)
    {
        const int n = 1 + (int) (rng() % 1500);
        const auto start = rng() % 100000000;
        // Wide ranges (one sample or more per column) and narrow ones (columns share samples).
        const auto len =
            trial % 4 == 0 ? 1 + rng() % (std::uint64_t) n : (std::uint64_t) n + rng() % 5000000;
        const auto v = viewOf (start, start + len, n);
        ASSERT_EQ (v.columnToSample (0), start);
        ASSERT_EQ (v.columnToSample ((std::uint64_t) n), start + len);
        if (len >= (std::uint64_t) n)
        {
            for (std::uint64_t k = 0; k < (std::uint64_t) n; ++k)
                ASSERT_EQ (v.sampleToColumn (v.columnToSample (k)), k)
                    << "n " << n << " len " << len;
        }
        // Every sample lands in a column whose span (at least one sample wide, as the summary
        // reads it) holds it.
        for (int i = 0; i < 50; ++i)
        {
            const auto s = start + rng() % len;
            const auto c = v.sampleToColumn (s);
            ASSERT_LT (c, (std::uint64_t) n);
            ASSERT_LE (v.columnToSample (c), s);
            ASSERT_GT (std::max (v.columnToSample (c) + 1, v.columnToSample (c + 1)), s);
        }
    }
}

//==============================================================================
// 1000 ms at 48 kHz on 600 columns is 80 samples a column: frames. 250 ms is 20: raw samples.
TEST (GraphViewScroll, RawBelow32SamplesPerColumnFramesAbove)
{
    RawSignal signal (96000, wave);
    GraphModel m;
    signal.ingestAll (m);
    m.setRawReader (signal.reader());
    m.channel = channelBoth;

    m.windowMs = 1000.0;
    auto v = m.buildView (600);
    ASSERT_FALSE (v.empty);
    EXPECT_FALSE (v.raw);
    EXPECT_EQ (v.end, 96000u);
    EXPECT_EQ (v.origin, 96000u);
    EXPECT_EQ (v.start, 48000u);
    EXPECT_EQ (v.start % 32, 0u) << "a frame view starts on a frame";
    for (std::uint64_t k = 0; k < 600; ++k)
    {
        const auto& c = v.columns[(size_t) k];
        ASSERT_TRUE (c.hasData);
        EXPECT_FALSE (c.exact);
        // The union of every frame the column touches.
        const auto from = v.columnToSample (k), to = v.columnToSample (k + 1);
        const auto e = fromSamples (signal, from / 32 * 32, (to + 31) / 32 * 32, 2);
        EXPECT_EQ (c.inMax, e.inMax) << k;
        EXPECT_EQ (c.inMin, e.inMin) << k;
        EXPECT_EQ (c.outMax, e.outMax) << k;
        EXPECT_EQ (c.gainMin, e.gMin) << k;
        EXPECT_EQ (c.firstSample, from / 32 * 32) << k;
        EXPECT_EQ (c.lastSample, (to + 31) / 32 * 32 - 1) << k;
    }

    m.windowMs = 250.0;
    m.channel = channelLeft;
    v = m.buildView (600);
    EXPECT_TRUE (v.raw);
    EXPECT_EQ (v.start, 96000u - 12000);
    float peakR = 0.0f;
    for (std::uint64_t k = 0; k < 600; ++k)
    {
        const auto& c = v.columns[(size_t) k];
        ASSERT_TRUE (c.exact) << k;
        const auto from = v.columnToSample (k), to = v.columnToSample (k + 1);
        EXPECT_EQ (to - from, 20u);
        const auto e = fromSamples (signal, from, to, 0);
        EXPECT_EQ (c.inMin, e.inMin) << k;
        EXPECT_EQ (c.inMax, e.inMax) << k;
        EXPECT_EQ (c.outMin, e.outMin) << k;
        EXPECT_EQ (c.outMax, e.outMax) << k;
        EXPECT_EQ (c.gainMax, e.gMax) << k;
        double sum = 0.0;
        for (auto p = from; p < to; ++p)
            sum += signal.rows[4][(size_t) p];
        EXPECT_FLOAT_EQ (c.gainMean, (float) (sum / 20.0)) << k;
        EXPECT_EQ (c.present, 20u);
        for (auto p = from; p < to; ++p)
            peakR = std::max (peakR, std::abs (signal.rows[3][(size_t) p]));
    }
    // Channel L is drawn, but the output peak is of both channels (R is the louder here).
    EXPECT_FLOAT_EQ (v.outPeak, peakR);

    // Raw rows that hold only the later part: those columns stay exact, the others use frames.
    signal.from = 90000;
    v = m.buildView (600);
    EXPECT_FALSE (v.raw);
    for (std::uint64_t k = 0; k < 600; ++k)
        EXPECT_EQ (v.columns[(size_t) k].exact, v.columnToSample (k) >= 90000) << k;
}

TEST (GraphViewScroll, NoFramesNoView)
{
    GraphModel m;
    const auto v = m.buildView (600);
    EXPECT_TRUE (v.empty);
    EXPECT_EQ (v.columns.size(), 600u);
}

//==============================================================================
namespace
{
// A picture of frames 0..n-1 (32 samples each) with no raw rows, events added by the caller.
CaptureSnapshot framePicture (int frames)
{
    CaptureSnapshot s;
    for (int i = 0; i < frames; ++i)
        s.frames.push_back (levelFrame ((std::uint64_t) i * 32, 0.25f));
    s.start = 0;
    s.end = (std::uint64_t) frames * 32;
    s.sampleRate = 48000.0;
    s.hasFrames = true;
    return s;
}

void addAttack (CaptureSnapshot& s, std::uint64_t sample, bool quiet = false)
{
    auto& f = s.frames[(size_t) (sample / 32)];
    f.flags |= FlagAttack | (quiet ? FlagAttackQuiet : 0u);
    f.attackSample = sample;
    f.attackLevelDb = -20.0f;
}

void addSustain (CaptureSnapshot& s, std::uint64_t sample, int reportedInFrame)
{
    auto& f = s.frames[(size_t) reportedInFrame];
    f.flags |= FlagSustain;
    f.sustainSample = sample;
    f.sustainLevelDb = -30.0f;
}

GraphView summarise (const GraphModel& m, const CaptureSnapshot& s, std::uint64_t start,
                     std::uint64_t end, int columns)
{
    GraphView v;
    v.columns.resize ((size_t) columns);
    m.viewFromSnapshot (v, s, start, end);
    return v;
}
} // namespace

// 100 columns over 100 frames: one frame per column, so events sit in the column of their frame.
TEST (GraphViewMarkers, HitsLessThanSixColumnsApartShareAMarkerPerKind)
{
    GraphModel m;
    const struct
    {
        std::vector<int> attackColumns;
        std::vector<int> sustainColumns;
        std::vector<std::pair<int, int>> attacks; // (column, count) of the markers
        int sustains;
    } cases[] = {
        {{10, 15}, {}, {{10, 2}}, 0},
        {{10, 16}, {}, {{10, 1}, {16, 1}}, 0},
        // Each hit is measured from the previous one: a roll collapses into one marker.
        {{10, 15, 20, 25}, {}, {{10, 4}}, 0},
        {{10, 15, 21}, {}, {{10, 2}, {21, 1}}, 0},
        // A sustain start between two close attacks does not split them.
        {{10, 14}, {12}, {{10, 2}}, 1},
        {{10}, {12, 17}, {{10, 1}}, 1},
    };
    for (const auto& c : cases)
    {
        auto s = framePicture (100);
        for (int col : c.attackColumns)
            addAttack (s, (std::uint64_t) col * 32 + 7);
        for (int col : c.sustainColumns)
            addSustain (s, (std::uint64_t) col * 32 + 3, col);
        const auto v = summarise (m, s, 0, 3200, 100);
        std::vector<std::pair<int, int>> attacks;
        int sustains = 0;
        for (const auto& e : v.events)
        {
            if (e.kind == GraphEvent::attack)
                attacks.emplace_back ((int) e.column, e.count);
            else
                ++sustains;
        }
        EXPECT_EQ (attacks, c.attacks) << c.attackColumns.size() << " attacks";
        EXPECT_EQ (sustains, c.sustains);
    }
}

TEST (GraphViewMarkers, GroupKeepsTheFirstHitAndLowConfidenceOnlyWhenAllAre)
{
    GraphModel m;
    auto s = framePicture (100);
    addAttack (s, 10 * 32 + 7, true);
    addAttack (s, 13 * 32 + 1, false);
    addAttack (s, 40 * 32 + 2, true);
    addAttack (s, 42 * 32 + 2, true);
    const auto v = summarise (m, s, 0, 3200, 100);
    ASSERT_EQ (v.events.size(), 2u);
    EXPECT_EQ (v.events[0].firstSample, 327u);
    EXPECT_EQ (v.events[0].lastSample, 417u);
    EXPECT_EQ (v.events[0].column, 10.0);
    EXPECT_FALSE (v.events[0].lowConfidence);
    EXPECT_FLOAT_EQ (v.events[0].level, -20.0f);
    EXPECT_TRUE (v.events[1].lowConfidence);
}

// Sustain starts are stamped before the frame that reports them: frames up to 2.5 ms + 32
// samples past the end are read for them, and only events inside [start, end) are shown.
TEST (GraphViewMarkers, OnlyEventsInsideTheRangeAreShown)
{
    GraphModel m;
    auto s = framePicture (200);
    // View [1600, 3200): 120 + 32 samples of margin after it (2.5 ms at 48 kHz).
    addAttack (s, 1600);                     // at start: shown
    addAttack (s, 3200);                     // at end: not shown
    addAttack (s, 3200 + 40);                // in the margin: not shown
    addSustain (s, 3190, (3200 + 140) / 32); // stamped inside, reported in the margin: shown
    addSustain (s, 3195, (3200 + 160) / 32); // reported past the margin: not read
    const auto v = summarise (m, s, 1600, 3200, 50);
    ASSERT_EQ (v.events.size(), 2u);
    EXPECT_EQ (v.events[0].firstSample, 1600u);
    EXPECT_EQ (v.events[0].column, 0.0);
    EXPECT_EQ (v.events[1].kind, GraphEvent::sustainStart);
    EXPECT_EQ (v.events[1].firstSample, 3190u);
}

//==============================================================================
TEST (GraphViewSummary, StreamBreaksStatisticsAndSettingsChanges)
{
    GraphModel m;
    // One stream: no break line; gains +3 and -4.5 dB give the panel's figures.
    auto s = framePicture (100);
    s.frames[20].maxGainDb = 3.0f;
    s.frames[60].minGainDb = -4.5f;
    auto v = summarise (m, s, 0, 3200, 100);
    EXPECT_TRUE (v.streamBreaks.empty());
    EXPECT_FLOAT_EQ (v.maxBoostDb, 3.0f);
    EXPECT_FLOAT_EQ (v.maxCutDb, -4.5f);
    EXPECT_FALSE (v.paramsChanged);
    EXPECT_FALSE (v.over);

    // A FREEZE picture across a transport jump: one line at the jump.
    for (size_t i = 50; i < 100; ++i)
    {
        s.frames[i].streamNumber = 1;
        s.frames[i].streamStartSample = 1600;
    }
    s.frames[50].flags |= FlagStreamStart;
    v = summarise (m, s, 0, 3200, 100);
    EXPECT_EQ (v.streamBreaks, std::vector<std::uint64_t> ({1600}));

    // A settings change inside the view is flagged, one only in frames after it is not.
    s.frames[70].settingsCounter = 1;
    EXPECT_TRUE (summarise (m, s, 0, 3200, 100).paramsChanged);
    EXPECT_FALSE (summarise (m, s, 0, 2240, 100).paramsChanged);

    // An over: flagged by its frame, and by a peak above 1 in frame extremes.
    s.frames[30].flags |= FlagOver;
    EXPECT_TRUE (summarise (m, s, 0, 3200, 100).over);
    EXPECT_FALSE (summarise (m, s, 1600, 3200, 100).over);

    // No column with data: the panel shows 0 for both.
    auto empty = framePicture (100);
    for (auto& f : empty.frames)
        f.startSample += 10000;
    v = summarise (m, empty, 0, 3200, 100);
    EXPECT_EQ (v.maxBoostDb, 0.0f);
    EXPECT_EQ (v.maxCutDb, 0.0f);
}

// A frame view shorter than its columns: every column is at least one sample wide, so every
// column finds its frame.
TEST (GraphViewSummary, FrameColumnsAreAtLeastOneSampleWide)
{
    GraphModel m;
    const auto s = framePicture (100);
    const auto v = summarise (m, s, 1000, 1100, 600);
    for (size_t k = 0; k < v.columns.size(); ++k)
    {
        ASSERT_TRUE (v.columns[k].hasData) << k;
        EXPECT_EQ (v.columns[k].present, 32u);
    }
}

TEST (GraphViewSummary, ChannelsChooseTheExtremes)
{
    GraphModel m;
    auto s = framePicture (10);
    for (auto& f : s.frames)
    {
        f.minInL = -0.5f;
        f.maxInL = 0.25f;
        f.minInR = -0.125f;
        f.maxInR = 0.75f;
    }
    const struct
    {
        std::int32_t channel;
        float inMin, inMax;
    } cases[] = {
        {channelLeft, -0.5f, 0.25f}, {channelRight, -0.125f, 0.75f}, {channelBoth, -0.5f, 0.75f}};
    for (const auto& c : cases)
    {
        GraphView v;
        v.channel = c.channel;
        v.columns.resize (10);
        m.viewFromSnapshot (v, s, 0, 320);
        EXPECT_EQ (v.columns[4].inMin, c.inMin) << c.channel;
        EXPECT_EQ (v.columns[4].inMax, c.inMax) << c.channel;
    }
}

//==============================================================================
TEST (GraphViewHover, DescribeColumnFormats)
{
    GraphModel m;
    m.channel = channelBoth;
    RawSignal constant (2000,
                        [] (int row, std::uint64_t p)
                        {
                            const float values[] = {0.5f, -0.25f, 0.125f, -0.0625f};
                            return row < 4 ? values[row] : (p % 2 == 0 ? -0.5f : 1.5f);
                        });
    CaptureSnapshot s;
    for (std::uint64_t p = 0; p + 32 <= 2000; p += 32)
        s.frames.push_back (constant.frame (p, 32));
    s.start = 0;
    s.end = 2000;
    s.sampleRate = 48000.0;
    s.attackSample = 1001; // time 0
    s.rawStart = 0;
    s.rawEnd = 2000;
    s.rows = constant.rows;
    s.preferRaw = true;
    s.hasFrames = true;

    auto show = [&] (std::uint64_t start, std::uint64_t end, int columns)
    {
        m.view = GraphView{};
        m.view.channel = channelBoth;
        m.view.columns.resize ((size_t) columns);
        m.viewFromSnapshot (m.view, s, start, end);
    };

    // 10 samples on 20 columns: column 0 holds one sample (1000, an even one: gain -0.5).
    show (1000, 1010, 20);
    EXPECT_EQ (m.describeColumn (0),
               "-0.0208 ms  sample 1000  BOTH  in +0.5000  out +0.1250  gain -0.50 dB");
    // 100 samples on 10 columns, exact: samples 1000-1009.
    show (1000, 1100, 10);
    EXPECT_EQ (m.describeColumn (0), "-0.021 .. +0.167 ms  samples 1000-1009  BOTH  in -0.2500 / "
                                     "+0.5000  out -0.0625 / +0.1250  gain -0.50 .. +1.50 dB "
                                     "(mean +0.50)");
    EXPECT_EQ (m.describeColumn (-1), "");
    EXPECT_EQ (m.describeColumn (10), "");

    // From frames, four samples missing in the column's span: 96 of 100.
    CaptureSnapshot f;
    for (auto [start, n] : {std::pair<std::uint64_t, int>{0, 32}, {36, 32}, {68, 32}})
    {
        auto frame = levelFrame (start, 0.5f, n, 48000.0, 1.0f);
        frame.minGainDb = -1.0f;
        frame.maxGainDb = 2.0f;
        f.frames.push_back (frame);
    }
    f.start = 0;
    f.end = 100;
    f.sampleRate = 48000.0;
    f.attackSample = 100;
    f.hasFrames = true;
    m.view = GraphView{};
    m.view.channel = channelLeft;
    m.view.columns.resize (1);
    m.viewFromSnapshot (m.view, f, 0, 100);
    EXPECT_EQ (m.describeColumn (0),
               "-2.083 .. -0.021 ms  samples 0-99 (records), 96 of 100 present  L  in -0.5000 / "
               "+0.5000  out -0.5000 / +0.5000  gain -1.00 .. +2.00 dB (mean +1.00)");

    // A column no frame reaches: a gap, timed at its middle.
    m.view = GraphView{};
    m.view.columns.resize (4);
    m.viewFromSnapshot (m.view, f, 0, 400);
    // Samples 300-399; middle 349, 249 samples after the origin.
    EXPECT_EQ (m.describeColumn (3), "+5.19 ms  no data (gap)");
}
