// The graph model: its frame ring, the TRIGGER machine, the FREEZE range, the WINDOW choice and
// the drain from a real capture history.

#include "GraphTestFrames.h"

#include "graph/CaptureFrameReader.h"

#include <gtest/gtest.h>

#include <utility>

using namespace ovt::testing;

namespace
{
constexpr std::uint64_t A = 48005; // an attack inside the frame [48000, 48032)

/** End of the first 32-sample frame (frames start at 0) that reaches sample x. */
constexpr std::uint64_t frameEnd (std::uint64_t x)
{
    return (x + 31) / 32 * 32;
}

struct Hit
{
    std::uint64_t at;
    float level; // input peak from the attack for 30 ms
};

struct Scenario
{
    const char* name;
    std::vector<Hit> hits;
    std::uint64_t runUntil;
    bool repeat = true;
    std::uint64_t breakAt = 0;    // a stream break at this frame start; 0 for none
    std::uint64_t searchFrom = 0; // set after arming when not 0
    float loudLevel = 0.0f;       // input level of every frame that ends by loudUntil
    std::uint64_t loudUntil = 0;
};

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct Outcome
{
    Pairs candidates; // (attack sample, newest sample when it became the candidate)
    Pairs pictures;   // (attack sample, newest sample when the picture was taken)
    std::uint64_t holdEndedAt = 0;
    std::int32_t state = triggerIdle;
    std::uint64_t searchFrom = 0;
};

Outcome run (const Scenario& s)
{
    GraphModel m;
    m.viewMode = viewTrigger;
    m.repeat = s.repeat;
    m.armTrigger();
    if (s.searchFrom != 0)
        m.searchFrom = s.searchFrom;

    FrameFeed feed (m);
    Outcome o;
    while (feed.position < s.runUntil)
    {
        if (s.breakAt != 0 && feed.position == s.breakAt)
            feed.breakStream();
        const auto start = feed.position;
        float level = start + 32 <= s.loudUntil ? s.loudLevel : 0.0f;
        std::uint64_t attack = noEvent;
        for (const auto& h : s.hits)
        {
            if (start + 32 > h.at && start < h.at + 1440)
                level = std::max (level, h.level);
            if (h.at >= start && h.at < start + 32)
                attack = h.at;
        }

        const auto before = m.triggerState;
        feed.ingest (feed.next (level, attack));
        if (m.triggerState == triggerCandidate &&
            (o.candidates.empty() || o.candidates.back().first != m.candidateSample))
            o.candidates.emplace_back (m.candidateSample, m.latestSample());
        if (m.triggerShot.hasFrames &&
            (o.pictures.empty() || o.pictures.back().first != m.triggerShot.attackSample))
        {
            o.pictures.emplace_back (m.triggerShot.attackSample, m.latestSample());
            // 50 ms before to 450 ms after the attack, of one stream only.
            EXPECT_EQ (m.triggerShot.start, m.triggerShot.attackSample - 2400) << s.name;
            EXPECT_EQ (m.triggerShot.end, m.triggerShot.attackSample + 21600) << s.name;
            for (const auto& f : m.triggerShot.frames)
                EXPECT_EQ (f.streamNumber, m.triggerShot.frames.front().streamNumber) << s.name;
        }
        if (before == triggerHold && m.triggerState == triggerArmed)
            o.holdEndedAt = m.latestSample();
    }
    o.state = m.triggerState;
    o.searchFrom = m.searchFrom;
    return o;
}
} // namespace

TEST (GraphTrigger, VerifiesHoldsAndRearmsAsTheTableSays)
{
    const struct
    {
        Scenario scenario;
        Pairs candidates, pictures;
        std::uint64_t holdEndedAt;
        std::int32_t state;
        std::uint64_t searchFrom;
    } cases[] = {
        // -48 dBFS is (float) 10^-2.4 = 0.003981; the picture waits for 450 + 2.5 ms, HOLD for
        // 500 ms of new samples after it.
        {{"-48 dBFS in the first 20 ms is enough", {{A, 0.004f}}, 144000},
         {{A, 48032}},
         {{A, frameEnd (A + 21600 + 120)}},
         frameEnd (frameEnd (A + 21720) + 24000),
         triggerArmed,
         frameEnd (frameEnd (A + 21720) + 24000)},
        {{"below -48 dBFS is rejected", {{A, 0.0039f}}, 144000},
         {{A, 48032}},
         {},
         0,
         triggerArmed,
         A + 1},
        // The second hit lies in the first one's 20 ms: on the rejection it is the candidate at
        // once, then the loud third one is shown.
        {{"a rejection moves on to the next attack",
          {{A, 0.003f}, {A + 320, 0.003f}, {A + 24000, 0.2f}},
          144000},
         {{A, 48032}, {A + 320, frameEnd (A + 960)}, {A + 24000, frameEnd (A + 24001)}},
         {{A + 24000, frameEnd (A + 24000 + 21720)}},
         frameEnd (frameEnd (A + 24000 + 21720) + 24000),
         triggerArmed,
         frameEnd (frameEnd (A + 24000 + 21720) + 24000)},
        {{"within 20 dB of the loudest input of the 5 s before",
          {{A, 0.051f}},
          96000,
          true,
          0,
          0,
          0.5f,
          24000},
         {{A, 48032}},
         {{A, frameEnd (A + 21720)}},
         frameEnd (frameEnd (A + 21720) + 24000),
         triggerArmed,
         frameEnd (frameEnd (A + 21720) + 24000)},
        {{"more than 20 dB below it is rejected", {{A, 0.049f}}, 96000, true, 0, 0, 0.5f, 24000},
         {{A, 48032}},
         {},
         0,
         triggerArmed,
         A + 1},
        {{"a loud passage more than 5 s back is forgotten",
          {{300005, 0.02f}},
          330000,
          true,
          0,
          0,
          0.5f,
          24000},
         {{300005, 300032}},
         {{300005, frameEnd (300005 + 21720)}},
         0,
         triggerHold,
         0},
        {{"repeat off: one picture, then IDLE whatever follows",
          {{A, 0.2f}, {A + 48000, 0.2f}},
          144000,
          false},
         {{A, 48032}},
         {{A, frameEnd (A + 21720)}},
         0,
         triggerIdle,
         0},
        {{"an attack exactly at searchFrom is accepted", {{A, 0.2f}}, 72000, true, 0, A},
         {{A, 48032}},
         {{A, frameEnd (A + 21720)}},
         0,
         triggerHold,
         A},
        {{"one sample before searchFrom is ignored", {{A, 0.2f}}, 72000, true, 0, A + 1},
         {},
         {},
         0,
         triggerArmed,
         A + 1},
        // 57600 is a frame start, 200 ms after the attack.
        {{"a break before the picture abandons the candidate",
          {{A, 0.2f}, {A + 48000, 0.2f}},
          150000,
          true,
          57600},
         {{A, 48032}, {A + 48000, frameEnd (A + 48001)}},
         {{A + 48000, frameEnd (A + 48000 + 21720)}},
         frameEnd (frameEnd (A + 48000 + 21720) + 24000),
         triggerArmed,
         frameEnd (frameEnd (A + 48000 + 21720) + 24000)},
        // 69632 is the first frame start at least 450 ms after the attack (A + 21600 = 69605):
        // the picture comes with the break frame, before 452.5 ms are in.
        {{"at a break the picture is taken with 450 ms in", {{A, 0.2f}}, 100000, true, 69632},
         {{A, 48032}},
         {{A, 69632 + 32}},
         69632 + 24000,
         triggerArmed,
         69632 + 24000},
        {{"a break during HOLD holds 500 ms from the break", {{A, 0.2f}}, 120000, true, 80000},
         {{A, 48032}},
         {{A, frameEnd (A + 21720)}},
         80000 + 24000,
         triggerArmed,
         80000 + 24000},
    };

    for (const auto& c : cases)
    {
        const auto o = run (c.scenario);
        const auto* name = c.scenario.name;
        EXPECT_EQ (o.candidates, c.candidates) << name;
        EXPECT_EQ (o.pictures, c.pictures) << name;
        EXPECT_EQ (o.holdEndedAt, c.holdEndedAt) << name;
        EXPECT_EQ (o.state, c.state) << name;
        if (c.state != triggerIdle)
        {
            EXPECT_EQ (o.searchFrom, c.searchFrom) << name;
        }
    }
}

// Operations of the strip: arming and the repeat switch leave the machine where the user expects.
TEST (GraphTrigger, RepeatOffAfterAPictureStaysIdleUntilArmed)
{
    GraphModel m;
    m.viewMode = viewTrigger;
    m.repeat = false;
    m.armTrigger();
    FrameFeed feed (m);
    feed.runTo (48000, 0.0f);
    feed.ingest (feed.next (0.3f, 48010));
    feed.runTo (96000, 0.2f);
    ASSERT_TRUE (m.triggerShot.hasFrames);
    ASSERT_EQ (m.triggerState, triggerIdle);

    feed.ingest (feed.next (0.3f, feed.position + 3)); // a later hit changes nothing
    feed.runTo (144000, 0.2f);
    EXPECT_EQ (m.triggerState, triggerIdle);
    EXPECT_EQ (m.triggerShot.attackSample, 48010u);

    m.armTrigger(); // NEXT HIT
    EXPECT_EQ (m.triggerState, triggerArmed);
    EXPECT_EQ (m.searchFrom, 144000u);
    EXPECT_FALSE (m.capturedOnce);
}

//==============================================================================
TEST (GraphRing, The32769thFrameOverwritesTheOldest)
{
    GraphModel m;
    FrameFeed feed (m);
    feed.runTo (32768 * 32, 0.1f);
    EXPECT_EQ (m.count, 32768u);
    EXPECT_EQ (m.frameAt (0).startSample, 0u);

    feed.ingest (feed.next (0.1f));
    EXPECT_EQ (m.count, 32768u);
    EXPECT_EQ (m.frameAt (0).startSample, 32u);
    EXPECT_EQ (m.latestSample(), 32769u * 32);
    // The binary search runs across the wrap of the storage.
    for (std::uint64_t sample : {0ull, 32ull, 33ull, 500000ull, 32769ull * 32 - 1, 32769ull * 32})
    {
        const auto i = m.firstFrameEndingAfter (sample);
        const auto expected = sample < 64 ? 0 : std::min<std::uint64_t> (sample / 32 - 1, 32768);
        EXPECT_EQ (i, expected) << sample;
    }
}

TEST (GraphRing, OverLampLastsASecondAfterTheFrame)
{
    GraphModel m;
    FrameFeed feed (m);
    feed.runTo (4800, 0.5f);
    auto f = feed.next (1.2f);
    f.flags |= FlagOver;
    feed.ingest (f);
    EXPECT_EQ (m.overUntil, 4800u + 48000 + 32);
    feed.runTo (100000, 0.0f); // later frames without an over do not shorten it
    EXPECT_EQ (m.overUntil, 4800u + 48000 + 32);
}

TEST (GraphRing, ARateChangeStartsANewRatePeriod)
{
    GraphModel m;
    FrameFeed feed (m);
    feed.runTo (3200, 0.1f);
    EXPECT_EQ (m.rateStart, 0u);
    feed.rate = 96000.0;
    feed.breakStream();
    feed.runTo (6400, 0.1f);
    EXPECT_EQ (m.currentSampleRate, 96000.0);
    EXPECT_EQ (m.rateStart, 3200u);
}

//==============================================================================
TEST (GraphFreeze, ViewRangeStaysInsideThePicture)
{
    const std::uint64_t ps = 10000, pe = 10000 + 24000;
    const struct
    {
        bool raw;
        std::uint64_t pictureEnd, start, length, viewStart, viewEnd;
        const char* what;
    } cases[] = {
        {true, pe, 12000, 5000, 12000, 17000, "inside"},
        {true, pe, 12000, 99999, ps, pe, "longer than the picture shows all of it"},
        {true, pe, 40000, 5000, pe - 5000, pe, "a start past the end shows the last samples"},
        {true, pe, 3000, 5000, ps, ps + 5000, "a start before the picture"},
        {true, pe, 12000, 0, 12000, 12008, "length 0 shows 8 samples with raw rows"},
        {false, pe, 12000, 0, 12000, 12256, "and 256 without"},
        {false, pe, 12000, 100, 12000, 12256, "no shorter than 256"},
        {false, ps + 100, ps, 10, ps, ps + 100, "a picture shorter than 256 is the smallest view"},
    };
    for (const auto& c : cases)
    {
        GraphModel m;
        m.freezeShot.start = ps;
        m.freezeShot.end = c.pictureEnd;
        m.freezeShot.hasFrames = true;
        if (c.raw)
        {
            m.freezeShot.rawStart = ps;
            m.freezeShot.rawEnd = c.pictureEnd;
        }
        m.setFreezeView (c.start, c.length);
        EXPECT_EQ (m.freezeViewStart, c.viewStart) << c.what;
        EXPECT_EQ (m.freezeViewEnd, c.viewEnd) << c.what;
    }
}

TEST (GraphWindow, MenuChoicesAndTheirTexts)
{
    GraphModel m;
    EXPECT_FALSE (m.chooseWindow (0));
    EXPECT_FALSE (m.chooseWindow (8));
    EXPECT_EQ (m.windowMs, 1000.0);
    const double expected[] = {50, 125, 250, 500, 1000, 2000, 5000};
    const char* texts[] = {"50 ms", "125 ms", "250 ms", "500 ms", "1 s", "2 s", "5 s"};
    for (int i = 1; i <= 7; ++i)
    {
        EXPECT_TRUE (m.chooseWindow (i));
        EXPECT_EQ (m.windowMs, expected[i - 1]);
        EXPECT_EQ (formatWindow (m.windowMs), texts[i - 1]);
    }
    EXPECT_EQ (formatWindow (999.4), "999 ms");
    EXPECT_EQ (formatWindow (1499.0), "1 s");
    EXPECT_EQ (formatWindow (1500.0), "2 s");
}

//==============================================================================
// Through a real capture history, as the editor drains it.
TEST (CaptureFrameReader, DrainsEveryFrameInBatchesAndInstallsTheLiveReader)
{
    ovt::CaptureHistory capture;
    GraphModel m;
    CaptureFrameReader reader (&capture, 1024);
    EXPECT_EQ (reader.drain (m), 0u); // nothing allocated yet
    EXPECT_FALSE (reader.rawReaderInstalled);

    capture.sampleRate = 48000.0;
    capture.allocate (true);
    auto push = [&] (int n, float level)
    {
        capture.reserve ((std::uint64_t) n);
        for (int i = 0; i < n; ++i)
            capture.pushSample (level, -level, level, -level, -1.5f);
        capture.publish();
    };
    // 3000 frames: three batches, the last one short.
    for (int block = 0; block < 3000 * 32 / 480; ++block)
        push (480, 0.25f);
    EXPECT_EQ (reader.drain (m), 3000u);
    EXPECT_TRUE (reader.rawReaderInstalled);
    ASSERT_TRUE ((bool) m.rawReader);
    EXPECT_EQ (m.count, 3000u);
    EXPECT_EQ (m.latestSample(), 96000u);
    EXPECT_EQ (m.frameAt (0).attackSample, noEvent);
    EXPECT_FLOAT_EQ (m.frameAt (10).maxInL, 0.25f);
    EXPECT_FLOAT_EQ (m.frameAt (10).minInR, -0.25f);
    EXPECT_FLOAT_EQ (m.frameAt (10).meanGainDb, -1.5f);

    // The raw reader is the capture's: it reads what was pushed.
    float samples[4] = {};
    const auto span = m.rawReader (4, 95000, samples, 4);
    EXPECT_EQ (span.start, 95000u);
    EXPECT_EQ (span.end, 95004u);
    EXPECT_FLOAT_EQ (samples[3], -1.5f);

    // A stream break cuts a frame short; the next one starts the new stream, and the
    // model sees the break.
    push (10, 0.25f);
    capture.startNewStream();
    capture.setAttackPending (-20.0f, false);
    push (64, 0.5f);
    EXPECT_EQ (reader.drain (m), 3u);
    EXPECT_EQ (m.frameAt (3000).sampleCount, 10);
    EXPECT_NE (m.frameAt (3001).flags & FlagStreamStart, 0u);
    EXPECT_EQ (m.frameAt (3001).attackSample, 96010u);
    EXPECT_EQ (m.lastStreamStart, 96010u);
    EXPECT_EQ (m.lastStream, 1);
}

TEST (CaptureFrameReader, WithoutRowsNoRawReaderIsInstalled)
{
    ovt::CaptureHistory capture;
    capture.allocate (false);
    GraphModel m;
    CaptureFrameReader reader (&capture);
    for (int i = 0; i < 64; ++i)
        capture.pushSample (0.1f, 0.1f, 0.1f, 0.1f, 0.0f);
    EXPECT_EQ (reader.drain (m), 2u);
    EXPECT_TRUE (reader.rawReaderInstalled);
    EXPECT_FALSE ((bool) m.rawReader);
}
