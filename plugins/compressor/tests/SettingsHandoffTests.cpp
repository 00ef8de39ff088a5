#include "dsp/SettingsHandoff.h"

#include <gtest/gtest.h>

namespace
{
ovc::EngineSettings withThreshold (float threshold)
{
    ovc::EngineSettings s;
    s.thresholdDb = threshold;
    return s;
}

// One block: the parameters read between beginRead and select are `live`; `during` runs while
// they are being read (a writer on another thread, in effect).
template <typename During>
float block (ovc::SettingsHandoff& handoff, float live, During during)
{
    const auto token = handoff.beginRead();
    during();
    return handoff.select (withThreshold (live), token).thresholdDb;
}

float block (ovc::SettingsHandoff& handoff, float live)
{
    return block (handoff, live, [] {});
}
} // namespace

// What the audio thread gets, block by block: the parameters when no update touched its reads;
// the last record it used while an update is open (before its first block, the last published);
// the published record when an update ran while it read the parameters; the parameters again
// when they moved after a publication.
TEST (SettingsHandoff, EachBlockGetsTheRecordItShould)
{
    ovc::SettingsHandoff handoff;

    handoff.openUpdate();
    EXPECT_EQ (block (handoff, -1), -1.0f); // nothing used or published yet
    handoff.publish (withThreshold (-2));
    EXPECT_FALSE (handoff.isUpdateOpen());
    EXPECT_EQ (block (handoff, -2), -2.0f);

    handoff.openUpdate();
    EXPECT_TRUE (handoff.isUpdateOpen());
    EXPECT_EQ (block (handoff, -4), -2.0f); // half-written parameters are not heard
    EXPECT_EQ (block (handoff, -5), -2.0f);
    handoff.publish (withThreshold (-6));
    // Moved by automation after the publication: the newer value is heard at once.
    EXPECT_EQ (block (handoff, -7), -7.0f);

    // An update that opens and closes while the block reads the parameters: its whole record.
    const auto overlapped = [&handoff] (float published)
    {
        return [&handoff, published]
        {
            handoff.openUpdate();
            handoff.publish (withThreshold (published));
        };
    };
    EXPECT_EQ (block (handoff, -99, overlapped (-8)), -8.0f);
    // Several of them: the last.
    EXPECT_EQ (block (handoff, -99,
                      [&]
                      {
                          overlapped (-9)();
                          overlapped (-10)();
                      }),
               -10.0f);
    // An update open when the block began and closed during its reads.
    handoff.openUpdate();
    EXPECT_EQ (block (handoff, -99, [&] { handoff.publish (withThreshold (-11)); }), -11.0f);
    EXPECT_EQ (block (handoff, -12), -12.0f);

    // Before its first block, an open update finds the record published before it.
    ovc::SettingsHandoff fresh;
    fresh.publish (withThreshold (-13));
    fresh.openUpdate();
    EXPECT_EQ (block (fresh, -99), -13.0f);
    EXPECT_EQ (block (fresh, -99), -13.0f);

    // Many round trips through the three slots keep handing over the newest record.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (block (handoff, -99, overlapped ((float) -i)), (float) -i) << i;
}

// The processor passes one live record and says whether it moved: every block must get what a
// reader copying the parameters afresh gets, and `changed` may be false only when the record is
// the one of the block before (a wrong false leaves the engine on old settings).
TEST (SettingsHandoff, TrackedLiveRecordSelectsAsAFreshCopy)
{
    enum Writer
    {
        none,
        open,
        publish,
        overlap
    };
    struct Step
    {
        float live; // the parameters' threshold in this block
        Writer writer;
        float published;
    };
    const Step steps[] = {
        {-1, none, 0},     {-1, none, 0},     {-2, none, 0},       {-2, open, 0},
        {-3, none, 0},     {-4, none, 0},     {-4, publish, -5},   {-5, none, 0},
        {-5, none, 0},     {-6, overlap, -7}, {-6, none, 0},       {-6, none, 0},
        {-8, overlap, -9}, {-9, none, 0},     {-9, open, 0},       {-10, publish, -10},
        {-10, none, 0},    {-11, none, 0},    {-11, overlap, -11}, {-11, none, 0},
        // A record published with no update open, nothing else moving: taken, not heard.
        {-11, publish, -12}, {-11, none, 0},
    };

    ovc::SettingsHandoff fresh, tracked;
    ovc::EngineSettings live;
    float previous = 0.0f;
    bool first = true;
    int unchangedBlocks = 0;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        const auto write = [&step] (ovc::SettingsHandoff& h)
        {
            if (step.writer == open)
                h.openUpdate();
            if (step.writer == publish)
                h.publish (withThreshold (step.published));
            if (step.writer == overlap)
            {
                h.openUpdate();
                h.publish (withThreshold (step.published));
            }
        };
        const float expected = block (fresh, step.live, [&] { write (fresh); });

        const auto token = tracked.beginRead();
        write (tracked);
        const bool moved = live.thresholdDb != step.live;
        live.thresholdDb = step.live;
        bool changed = false;
        const float got = tracked.select (live, token, moved, changed).thresholdDb;

        EXPECT_EQ (got, expected) << "block " << i;
        if (first || got != previous)
        {
            EXPECT_TRUE (changed) << "block " << i;
        }
        unchangedBlocks += changed ? 0 : 1;
        previous = got;
        first = false;
    }
    EXPECT_GE (unchangedBlocks, 5); // the blocks in which nothing moved copy nothing
}
