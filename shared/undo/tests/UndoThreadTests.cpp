// Gesture ends and resets that arrive on host threads while the message thread works with the
// history; built and run under ThreadSanitizer too, where a plain counter would be reported.
#include "UndoTestRig.h"

#include <atomic>
#include <thread>

using namespace ov::undo;
using namespace ov::undo::test;

TEST (UndoHistoryThreads, GestureEndsFromAHostThreadFoldIntoOneStepEach)
{
    Rig r;
    auto& p = r.processor;
    constexpr int rounds = 60;
    for (int round = 0; round < rounds; ++round)
    {
        // Three knobs held on the message thread, all let go on a host thread while the message
        // thread keeps syncing.
        for (auto* param :
             std::initializer_list<juce::RangedAudioParameter*>{p.time, p.mode, p.enabled})
            param->beginChangeGesture();
        setPlain (*p.time, 1.0f + (float) round);
        setPlain (*p.mode, (float) (round % 4));
        setPlain (*p.enabled, (float) ((round + 1) % 2));

        std::atomic<bool> done{false};
        std::thread host (
            [&]
            {
                p.time->endChangeGesture();
                p.mode->endChangeGesture();
                p.enabled->endChangeGesture();
                done = true;
            });
        while (!done)
            r.history.syncPending();
        host.join();
        r.history.syncPending();

        ASSERT_TRUE (r.history.nothingOpen()) << round;
        ASSERT_EQ ((int) r.history.undoStack.size(), round + 1);
    }
}

TEST (UndoHistoryThreads, ResetsFromAHostThreadWhileTheMessageThreadRecords)
{
    Rig r;
    constexpr int resets = 200;
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            for (int i = 0; i < resets; ++i)
                r.history.requestReset();
            done = true;
        });
    int drags = 0;
    while (!done || drags < 20)
    {
        drag (*r.processor.time, {(float) (drags % 400) + 1.0f});
        ++drags;
    }
    host.join();
    r.history.syncPending();
    EXPECT_TRUE (r.history.nothingOpen());
    EXPECT_LE ((int) r.history.undoStack.size(), drags);

    // Once a reset has landed the history records as before.
    r.history.requestReset();
    r.history.syncPending();
    EXPECT_TRUE (r.history.undoStack.empty());
    drag (*r.processor.mode, {1.0f});
    EXPECT_EQ (r.history.undoStack.size(), 1u);
}
