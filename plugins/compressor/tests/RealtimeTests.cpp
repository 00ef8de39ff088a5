// What the audio thread calls must not allocate: the engine through every character, quality,
// crossfade and quality fade, its buffer helpers, and the learner's feed.

#include "EngineFixture.h"

#include "dsp/BufferOps.h"
#include "dsp/CompressorSteps.h"
#include "dsp/ThresholdLearner.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

using namespace ovc;
using namespace ovc::test;

TEST (CompressorRealtime, AudioThreadCallsDoNotAllocate)
{
    if (!ov::hosttest::allocationCounterAvailable())
        GTEST_SKIP() << "the sanitizer's allocator is in place";
    auto s = plainSettings (kModern);
    s.thresholdDb = -40.0f;
    s.colour = 1.0f;
    s.autoTC = true;
    s.hpfOn = true;
    EngineRun run (s);
    ThresholdLearner learner;
    const auto ctx = learnContextFor (s, true, 48000.0);

    const int n = 512;
    auto x = makeSignal (8, n);
    auto dry = makeSignal (8, n);
    for (auto& ch : x)
        ch = cosine (n, 700.0, 0.5);
    std::vector<float*> wet, dryPtrs;
    for (auto& ch : x)
        wet.push_back (ch.data());
    for (auto& ch : dry)
        dryPtrs.push_back (ch.data());

    ov::hosttest::ScopedAllocationCounter counter;
    learner.setPendingContext (ctx);
    learner.requestStart();
    for (int round = 0; round < 40; ++round)
    {
        // Every character at every quality, with crossfades and quality fades in between.
        s.character = round % 5;
        s.vcaAutoRelease = (round / 5) % 2 == 0;
        s.tubeMode = (round / 5) % 2;
        run.engine->setSettings (s);
        run.engine->setRequestedQuality ((round / 3) % 3);
        for (int block = 0; block < 4; ++block)
        {
            // The processor's steps: the input split into its dry copy and the gained wet path,
            // the learner, the engine.
            run.engine->splitInput (wet.data(), dryPtrs.data(), 8, n, 0.9f);
            learner.feed (wet.data(), 8, n, ctx);
            run.engine->process (wet.data(), 8, n);
        }
        if (round == 20)
            learner.requestCancel();
    }
    const auto counted = counter.count();
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.releases, 0);
}

TEST (CompressorBuffers, GainAndMixHelpers)
{
    auto x = makeSignal (9, 4, 0.5f);
    std::vector<float*> p;
    for (auto& ch : x)
        p.push_back (ch.data());
    applyGain (p.data(), 9, 4, 1.0f + 5e-7f); // within 1e-6 of unity: untouched
    EXPECT_EQ (x[0][0], 0.5f);
    applyGain (p.data(), 9, 4, 2.0f);
    EXPECT_EQ (x[7][3], 1.0f);
    EXPECT_EQ (x[8][3], 0.5f); // beyond eight channels

    auto dry = makeSignal (2, 4, 0.25f);
    std::vector<const float*> q{dry[0].data(), dry[1].data()};
    mixDryWet (p.data(), q.data(), 2, 4, 1.0f, 3.0f);
    EXPECT_EQ (x[0][0], 1.0f);
    mixDryWet (p.data(), q.data(), 2, 4, 0.25f, 2.0f);
    EXPECT_FLOAT_EQ (x[1][2], 2.0f * 0.25f * 0.75f + 0.25f * 1.0f);
}
