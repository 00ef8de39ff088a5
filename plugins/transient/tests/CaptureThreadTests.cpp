// The capture's writer (audio thread) against its one reader (the editor), for a fixed amount of
// audio: frames arrive in order and at most once, and every raw sample a read reports intact is
// the one written at that position.

#include "dsp/CaptureHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using ovt::CaptureHistory;

namespace
{
float valueAt (int row, std::uint64_t p)
{
    return (float) ((p * 7 + (std::uint64_t) row * 1000) % 1048573);
}
} // namespace

TEST (CaptureThreads, WriterAgainstReader)
{
    auto history = std::make_unique<CaptureHistory>();
    history->sampleRate = 48000.0;
    history->allocate (true);

    constexpr std::uint64_t total = 2'500'000; // laps the rows twice
    std::atomic<bool> done{false};
    std::uint64_t framesClosed = 0;

    std::thread thread (
        [&]
        {
            std::uint64_t written = 0, inFrame = 0, block = 1;
            while (written < total)
            {
                block = (block * 37 + 11) % 700 + 1;
                const auto n = std::min (block, total - written);
                if (block % 53 == 0) // a stream break now and then: short frames
                {
                    framesClosed += inFrame > 0 ? 1 : 0;
                    inFrame = 0;
                    history->startNewStream();
                }
                history->reserve (n);
                for (std::uint64_t i = 0; i < n; ++i)
                {
                    const auto p = history->position();
                    history->pushSample (valueAt (0, p), valueAt (1, p), valueAt (2, p),
                                         valueAt (3, p), valueAt (4, p));
                    if (++inFrame == CaptureHistory::frameLength)
                    {
                        ++framesClosed;
                        inFrame = 0;
                    }
                }
                history->publish();
                written += n;
            }
            done.store (true, std::memory_order_release);
        });
    // A failed assertion returns early; the writer finishes its fixed amount before it goes.
    struct Joiner
    {
        std::thread& t;
        ~Joiner()
        {
            if (t.joinable())
                t.join();
        }
    } joiner{thread};

    std::vector<CaptureHistory::Frame> batch (1024);
    std::vector<float> samples (20000);
    std::uint64_t framesSeen = 0, nextStart = 0, spansChecked = 0, round = 0;
    bool finished = false;
    while (!finished)
    {
        finished = done.load (std::memory_order_acquire);
        for (std::size_t n; (n = history->readFrames (batch.data(), batch.size())) > 0;)
            for (std::size_t i = 0; i < n; ++i)
            {
                const auto& f = batch[i];
                ASSERT_GT (f.sampleCount, 0);
                ASSERT_LE (f.sampleCount, CaptureHistory::frameLength);
                if ((f.flags & CaptureHistory::FlagDropped) != 0)
                {
                    ASSERT_GT (f.startSample, nextStart);
                }
                else
                {
                    ASSERT_EQ (f.startSample, nextStart);
                }
                nextStart = f.startSample + f.sampleCount;
                ++framesSeen;
            }

        // Raw reads: the newest samples, and the oldest ones the writer is about to overwrite.
        const auto end = history->publishedEnd.load (std::memory_order_acquire);
        const int row = (int) (round++ % 5);
        const std::uint64_t starts[] = {
            end > samples.size() ? end - samples.size() : 0,
            end > CaptureHistory::rowLength ? end - CaptureHistory::rowLength : 0};
        for (const auto start : starts)
        {
            const auto span = history->readSamples (row, start, samples.data(), samples.size());
            ASSERT_LE (span.start, span.end);
            // A span left empty by the writer running past it may lie beyond the request.
            if (span.start < span.end)
            {
                ASSERT_LE (start, span.start);
                ASSERT_LE (span.end, start + samples.size());
            }
            for (auto p = span.start; p < span.end; ++p)
                ASSERT_EQ (samples[p - start], valueAt (row, p)) << p;
            spansChecked += span.end - span.start;
        }
        std::this_thread::yield();
    }
    thread.join();

    EXPECT_EQ (framesSeen, history->framesWritten.load());
    EXPECT_EQ (framesSeen + history->framesDropped.load(), framesClosed);
    EXPECT_GT (spansChecked, 0u);
    EXPECT_EQ (history->position(), total);
}
