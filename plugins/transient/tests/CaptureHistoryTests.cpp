/*
 * Exercises both read paths of the capture history: summary frames, drained in order with
 * readFrames, and raw sample rows, copied by absolute position with readSamples. A writer step is
 * reserve, then one pushSample per position, then publish; the Capture fixture wraps that cycle,
 * and tests that place events or stop halfway call the steps themselves. Reading frames consumes
 * them, while reading samples returns the span really copied, cut by the ring start, the published
 * end and the reserve mark. Writer and reader take turns on one thread, so the bookkeeping is
 * checked and not concurrent access.
 */
#include "dsp/CaptureHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using ovt::CaptureHistory;
using Frame = CaptureHistory::Frame;

namespace
{
constexpr auto rowLength = CaptureHistory::rowLength;

// Values that tell positions apart: the row and position they came from.
float valueAt (int row, std::uint64_t p)
{
    // The modulus stays below 2^24, so each value is exact as a float and can be compared with ==.
    // It shares no factor with 7, so a row repeats after 1048573 positions, which is longer than
    // the ring: a stale value from one lap earlier (p - 960000) differs from the expected one.
    return (float) ((p * 7 + (std::uint64_t) row * 1000) % 1048573);
}

struct Capture
{
    Capture (bool rows = true)
    {
        history->sampleRate = 48000.0;
        history->allocate (rows);
    }

    /** A sub-block as the processor writes it: reserve, push, publish. */
    void push (std::uint64_t n, float out = 0.5f)
    {
        // The mark moves past the whole sub-block before the first write, because readSamples
        // measures its overwrite bound from it.
        history->reserve (n);
        for (std::uint64_t i = 0; i < n; ++i)
        {
            // Taken before the push, which advances the position, so the value written matches the
            // position it lands on.
            const auto p = history->position();
            history->pushSample (valueAt (0, p), valueAt (1, p), out, -out, valueAt (4, p));
        }
        history->publish();
    }

    // Drains every frame waiting, so a second call returns just the frames completed since the
    // first.
    std::vector<Frame> read()
    {
        std::vector<Frame> frames (CaptureHistory::frameCapacity);
        frames.resize (history->readFrames (frames.data(), frames.size()));
        return frames;
    }

    std::unique_ptr<CaptureHistory> history = std::make_unique<CaptureHistory>();
};
} // namespace

// Two frames are filled by hand so that events can be set between samples. The output peaks at
// 0.86 (x = 0.43 at i = 63), below full scale, so the exact flag comparisons see no over flag.
TEST (CaptureHistory, FramesSummariseEvery32Samples)
{
    Capture c;
    c.history->channelCount = 2;
    c.history->settingsCounter = 7;
    c.history->reserve (64);
    const float gains[] = {-3.0f, 1.0f, 2.0f};
    for (int i = 0; i < 64; ++i)
    {
        // No position is passed: the event takes that of the next sample pushed, here 5 and then 9
        // for the one that replaces it.
        if (i == 5)
            c.history->setAttackPending (-20.0f, false);
        if (i == 9)
            c.history->setAttackPending (-30.0f, false); // a later event of the kind wins
        // A sustain event brings its own position, which may lie before the current sample: set at
        // 40, reported at 33, both inside the second frame (32 to 63).
        if (i == 40)
            c.history->setSustainPending (33, -80.0f, true);
        const float x = 0.01f * (float) (i - 20);
        c.history->pushSample (x, -x, 2.0f * x, -2.0f * x, gains[i % 3]);
    }
    c.history->publish();

    const auto frames = c.read();
    ASSERT_EQ (frames.size(), 2u);
    const auto& f = frames[0];
    EXPECT_EQ (f.startSample, 0u);
    EXPECT_EQ (f.sampleCount, 32);
    EXPECT_EQ (f.channelCount, 2);
    EXPECT_EQ (f.settingsCounter, 7u);
    EXPECT_EQ (f.sampleRate, 48000.0);
    // x runs from 0.01 * (0 - 20) = -0.2 to 0.01 * (31 - 20) = 0.11 in the first frame; the right
    // channel is its negative, so its minimum and maximum swap roles.
    EXPECT_FLOAT_EQ (f.minInL, -0.2f);
    EXPECT_FLOAT_EQ (f.maxInL, 0.11f);
    EXPECT_FLOAT_EQ (f.minInR, -0.11f);
    EXPECT_FLOAT_EQ (f.maxInR, 0.2f);
    EXPECT_FLOAT_EQ (f.minOutL, -0.4f);
    EXPECT_FLOAT_EQ (f.maxOutR, 0.4f);
    EXPECT_EQ (f.minGainDb, -3.0f);
    EXPECT_EQ (f.maxGainDb, 2.0f);
    // 11 of -3, 11 of 1, 10 of 2 over the first 32 samples.
    EXPECT_FLOAT_EQ (f.meanGainDb, (11 * -3.0f + 11 * 1.0f + 10 * 2.0f) / 32.0f);
    EXPECT_EQ (f.flags, (std::uint32_t) CaptureHistory::FlagAttack);
    EXPECT_EQ (f.attackSample, 9);
    EXPECT_EQ (f.attackLevelDb, -30.0f);
    EXPECT_EQ (f.sustainSample, -1);

    EXPECT_EQ (frames[1].startSample, 32u);
    EXPECT_EQ (frames[1].flags,
               (std::uint32_t) (CaptureHistory::FlagSustain | CaptureHistory::FlagSustainQuiet));
    EXPECT_EQ (frames[1].sustainSample, 33);
    EXPECT_EQ (frames[1].sustainLevelDb, -80.0f);
    EXPECT_EQ (frames[1].attackSample, -1);

    c.history->setAttackPending (-80.0f, true);
    c.push (32);
    const auto quiet = c.read();
    ASSERT_EQ (quiet.size(), 1u);
    EXPECT_EQ (quiet[0].flags,
               (std::uint32_t) (CaptureHistory::FlagAttack | CaptureHistory::FlagAttackQuiet));
    EXPECT_EQ (quiet[0].attackSample, 64);
}

// A break closes the open frame at 10 samples and discards the pending attack, so neither frame
// shows it. The second break has no samples to close but still counts, hence stream number 2 on
// the next frame.
TEST (CaptureHistory, StreamBreakClosesAShortFrame)
{
    Capture c;
    c.push (10);
    c.history->setAttackPending (-10.0f, false); // belongs to the old stream
    c.history->startNewStream();
    c.history->startNewStream(); // nothing open: no empty frame
    c.push (40);

    const auto frames = c.read();
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].sampleCount, 10);
    EXPECT_EQ (frames[0].streamNumber, 0u);
    EXPECT_EQ (frames[0].flags, 0u);
    EXPECT_EQ (frames[1].startSample, 10u);
    EXPECT_EQ (frames[1].sampleCount, 32);
    EXPECT_EQ (frames[1].flags, (std::uint32_t) CaptureHistory::FlagStreamStart);
    EXPECT_EQ (frames[1].streamStartSample, 10u);
    EXPECT_EQ (frames[1].streamNumber, 2u);
    EXPECT_EQ (frames[1].attackSample, -1);

    // The next frame of the same stream carries no stream-start flag.
    c.push (24);
    // The push of 40 left 8 samples in an open frame after 10 to 41; these 24 complete it, so it
    // starts at 42.
    const auto more = c.read();
    ASSERT_EQ (more.size(), 1u);
    EXPECT_EQ (more[0].startSample, 42u);
    EXPECT_EQ (more[0].flags, 0u);
    EXPECT_EQ (more[0].streamStartSample, 10u);
}

// 1.0000001f rounds to the next float above 1, so the limit is tested to the last bit: exactly 1
// is not an over. The fixture sends -out to the right channel, so each case holds both signs.
TEST (CaptureHistory, OverFlagAboveFullScaleOnly)
{
    for (const auto& [out, over] :
         {std::pair{1.0f, false}, std::pair{-1.0f, false}, std::pair{1.0000001f, true},
          std::pair{-1.0000001f, true}, std::pair{0.5f, false}})
    {
        SCOPED_TRACE (out);
        Capture c;
        c.push (32, out);
        const auto frames = c.read();
        ASSERT_EQ (frames.size(), 1u);
        EXPECT_EQ ((frames[0].flags & CaptureHistory::FlagOver) != 0, over);
    }
}

// When the ring is full the newest frames are lost and the oldest kept. The gap can't be marked on
// a frame already stored, so the flag goes on the first one stored after room is made, and on that
// one alone.
TEST (CaptureHistory, FullRingDropsFramesAndMarksTheNextOneStored)
{
    Capture c;
    c.push (32 * (CaptureHistory::frameCapacity + 5));
    EXPECT_EQ (c.history->framesWritten.load(), CaptureHistory::frameCapacity);
    EXPECT_EQ (c.history->framesDropped.load(), 5u);

    auto frames = c.read();
    ASSERT_EQ (frames.size(), CaptureHistory::frameCapacity);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ (frames[i].startSample, 32 * i);
    EXPECT_EQ (frames.back().flags & CaptureHistory::FlagDropped, 0u);

    c.push (64);
    frames = c.read();
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].startSample, 32 * (CaptureHistory::frameCapacity + 5));
    EXPECT_EQ (frames[0].flags, (std::uint32_t) CaptureHistory::FlagDropped);
    EXPECT_EQ (frames[1].flags, 0u);
}

TEST (CaptureHistory, ReadFramesInBatchesAndDiscardTheBacklog)
{
    Capture c;
    c.push (32 * 100);
    std::vector<Frame> batch (30);
    std::uint64_t expected = 0;
    // The 100 frames arrive as 30, 30, 30, 10 and then 0, which ends the loop; expected runs on
    // across batches to show that none is skipped or repeated.
    for (std::size_t n; (n = c.history->readFrames (batch.data(), batch.size())) > 0;)
        for (std::size_t i = 0; i < n; ++i, expected += 32)
            ASSERT_EQ (batch[i].startSample, expected);
    EXPECT_EQ (expected, 3200u);
    EXPECT_EQ (c.history->readFrames (nullptr, 10), 0u);

    c.push (32 * 50);
    c.history->discardBacklog();
    EXPECT_TRUE (c.read().empty());
    c.push (32);
    const auto frames = c.read();
    ASSERT_EQ (frames.size(), 1u);
    // Discarding drops frames but leaves the position alone: 100 read and 50 discarded frames put
    // the next one at 4800.
    EXPECT_EQ (frames[0].startSample, 32u * 150);
}

TEST (CaptureHistory, NothingBeforeAllocationAndOnlyOnce)
{
    CaptureHistory h;
    std::vector<float> dst (8, -1.0f);
    EXPECT_FALSE (h.framesAllocated.load());
    auto span = h.readSamples (0, 3, dst.data(), 8);
    EXPECT_EQ (span.start, 3u);
    EXPECT_EQ (span.end, 3u);
    Frame f;
    EXPECT_EQ (h.readFrames (&f, 1), 0u);
    h.discardBacklog();

    // Pushed before allocation: positions count, nothing is kept.
    for (int i = 0; i < 40; ++i)
        h.pushSample (1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    h.allocate (true);
    // The rows begin at the position reached when they were allocated, so the 40 earlier samples
    // stay unreadable.
    EXPECT_EQ (h.ringStart.load(), 40u);
    EXPECT_EQ (h.publishedEnd.load(), 40u);
    EXPECT_TRUE (h.rowsAllocated.load());
    // Positions 0 to 39 all lie before the ring start, so nothing may be copied; dst has room for
    // just 8.
    EXPECT_EQ (h.readSamples (0, 0, dst.data(), 40).end, 0u);

    h.reserve (100);
    for (int i = 0; i < 100; ++i)
        h.pushSample (0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    h.publish();
    h.allocate (true); // a second prepare keeps the history
    EXPECT_EQ (h.ringStart.load(), 40u);
    EXPECT_EQ (h.publishedEnd.load(), 140u);

    // Frames without rows.
    CaptureHistory framesOnly;
    framesOnly.allocate (false);
    EXPECT_TRUE (framesOnly.framesAllocated.load());
    EXPECT_FALSE (framesOnly.rowsAllocated.load());
    framesOnly.reserve (32);
    for (int i = 0; i < 32; ++i)
        framesOnly.pushSample (0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    framesOnly.publish();
    EXPECT_EQ (framesOnly.readFrames (&f, 1), 1u);
    span = framesOnly.readSamples (0, 0, dst.data(), 8);
    EXPECT_EQ (span.start, span.end);
}

// Published data ends at 1000 while 200 further samples of 9 are already written, so a span
// reaching past the published end would expose them.
TEST (CaptureHistory, ReadSamplesSpanTable)
{
    Capture c;
    c.push (1000);            // positions 0 .. 999 published
    c.history->reserve (500); // a sub-block being written: 1000 .. 1499 not yet published
    for (int i = 0; i < 200; ++i)
        c.history->pushSample (9.0f, 9.0f, 9.0f, 9.0f, 9.0f);

    const struct
    {
        const char* name;
        int row;
        std::uint64_t index, count;
        std::uint64_t start, end;
    } rows[] = {
        {"inside", 0, 100, 50, 100, 150},
        {"gain row", 4, 0, 10, 0, 10},
        {"straddles the published end", 2, 950, 200, 950, 1000},
        {"wholly unpublished", 1, 1000, 100, 1000, 1000},
        {"row out of range", 5, 10, 10, 10, 10},
        {"negative row", -1, 10, 10, 10, 10},
        {"empty request", 3, 10, 0, 10, 10},
        {"huge count", 0, 990, ~0ull, 990, 1000},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // No published value in these rows is -1, so an entry still holding it was not written.
        std::vector<float> dst (2000, -1.0f);
        const auto full = c.history->readSamples (r.row, r.index, dst.data(), r.count);
        EXPECT_EQ (full.start, r.start);
        EXPECT_EQ (full.end, r.end);
        for (auto p = r.start; p < r.end; ++p)
        {
            const float expected = r.row == 2 ? 0.5f : valueAt (r.row, p);
            // Data lands at its offset from the requested index, not from the start of the
            // returned span.
            ASSERT_EQ (dst[p - r.index], expected) << p;
        }
        // Entries outside the copied part are left alone.
        if (r.end - r.index < 1000 && r.end > r.index)
        {
            EXPECT_EQ (dst[r.end - r.index], -1.0f);
        }
    }
    EXPECT_EQ (c.history->readSamples (0, 0, nullptr, 10).end, 0u);
}

// After more than a ring's worth of samples, only the last 960000 below the reserve mark are
// trusted; requests before the ring's start or that old get an empty or shortened span.
TEST (CaptureHistory, OldPositionsAreCutAtTheOverwriteBound)
{
    Capture c;
    c.push (5);
    const std::uint64_t ringStart = c.history->ringStart.load();
    for (int k = 0; k < 24; ++k)
        c.push (50000);
    const std::uint64_t end = c.history->publishedEnd.load(); // 1200005
    ASSERT_EQ (end, 1200005u);
    EXPECT_EQ (ringStart, 0u);

    std::vector<float> dst (400000, -1.0f);
    // Reserved ahead, as during a sub-block: the bound follows the reserve mark.
    c.history->reserve (1000);
    // 1200005 + 1000 - 960000 = 241005. The 1000 reserved positions share ring slots with 240005
    // to 241004, so those count as overwritten before the new samples arrive.
    const std::uint64_t bound = end + 1000 - rowLength;

    auto span = c.history->readSamples (0, 0, dst.data(), 100);
    EXPECT_EQ (span.start, span.end);
    // A request that is wholly too old gives an empty span moved up to the bound or beyond, not
    // one at the requested index.
    EXPECT_GE (span.start, bound);

    span = c.history->readSamples (0, bound - 300, dst.data(), 400000);
    EXPECT_EQ (span.start, bound);
    EXPECT_EQ (span.end, bound - 300 + 400000);
    // The first 300 positions asked for are cut, so the copy begins at dst[300].
    for (auto p = span.start; p < span.end; ++p)
        ASSERT_EQ (dst[p - (bound - 300)], valueAt (0, p)) << p;

    // The newest samples stay readable up to the published end, although the reserve mark is 1000
    // further on.
    span = c.history->readSamples (3, end - 10, dst.data(), 10);
    EXPECT_EQ (span.start, end - 10);
    EXPECT_EQ (span.end, end);
}
