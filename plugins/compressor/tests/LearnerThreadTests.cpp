// The learner's two threads: an audio thread that starts, feeds and sometimes cancels captures,
// and a message thread that polls, analyses and takes results. Under ThreadSanitizer this shows
// that the capture only ever travels with the state word.

#include "dsp/ThresholdLearner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace ovc;

TEST (CompressorLearnerThreads, FeederAndPollerMeetOnlyThroughAtomics)
{
    constexpr double fs = 8000.0; // 80-sample blocks keep each capture short
    ThresholdLearner learner;
    learner.prepare (fs);
    LearnContext ctx;
    ctx.ratio = 4.0f;
    ctx.kneeDb = 0.0f;
    ctx.sampleRate = fs;

    constexpr int rounds = 24;
    std::atomic<bool> done{false};
    std::atomic<int> results{0}, failures{0}, wrong{0};

    std::thread poller (
        [&]
        {
            while (!done.load (std::memory_order_acquire))
            {
                if (learner.poll())
                    failures.fetch_add (1);
                float t = 0.0f;
                if (learner.takeResult (t))
                {
                    results.fetch_add (1);
                    if (std::fabs (t + 14.0f) > 1e-3f)
                        wrong.fetch_add (1);
                }
                (void) learner.getFailureReason();
                (void) learner.getResultThreshold();
                std::this_thread::yield();
            }
        });

    std::vector<float> block (80);
    int sample = 0;
    int completed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const bool cancelHalfway = round % 3 == 2;
        learner.setPendingContext (ctx);
        learner.requestStart();
        for (int b = 0; b < 1000; ++b)
        {
            for (auto& v : block)
                v = (float) (0.316227766 *
                             std::cos (2.0 * std::numbers::pi * 1000.0 * sample++ / fs));
            const float* ch[2] = {block.data(), block.data()};
            learner.feed (ch, 2, 80, ctx);
            if (cancelHalfway && b == 250)
            {
                learner.requestCancel();
                learner.feed (nullptr, 0, 0, ctx);
                break;
            }
            if (b > 0 && learner.getState() != LearnState::Capturing)
                break;
        }
        if (!cancelHalfway)
            ++completed;
        // Wait for the message thread to hand the learner back; only a hang could use it all.
        for (long spin = 0; spin < 100000000L && learner.getState() != LearnState::Idle; ++spin)
        {
            learner.feed (nullptr, 0, 0, ctx);
            std::this_thread::yield();
        }
        ASSERT_EQ (learner.getState(), LearnState::Idle) << round;
    }
    done.store (true, std::memory_order_release);
    poller.join();

    EXPECT_EQ (results.load(), completed);
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
}
