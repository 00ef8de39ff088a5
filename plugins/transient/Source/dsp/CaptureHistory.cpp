/*
 * Collects pushed samples into summary frames, queues these for one reader, and copies raw samples
 * out of the rows while they may still be changing. Both rings are addressed by counters that only
 * grow, taken modulo the ring size, so a difference of two counters is a distance and no separate
 * full or empty flag is needed. A frame opens with its first sample and closes when full or at a
 * stream break. Each pointer is published by a release store of its allocated flag, which the
 * reader loads with acquire before using the memory.
 */
#include "CaptureHistory.h"

#include <algorithm>
#include <new>

namespace ovt
{

void CaptureHistory::allocate (bool withRows)
{
    // The first successful call decides about the rows: once the frames exist, a later call with
    // withRows set adds none.
    if (framesAllocated.load (std::memory_order_relaxed))
        return;

    // Without memory the capture stays empty; the audio must never fail for it.
    frames.reset (new (std::nothrow) Frame[frameCapacity]);
    if (frames == nullptr)
        return;

    if (withRows)
    {
        rowData.reset (new (std::nothrow) std::atomic<float>[rowCount * rowLength]);
        if (rowData != nullptr)
        {
            // Default construction may leave the atomics without a value, so each one is stored
            // explicitly.
            for (std::uint64_t i = 0; i < rowCount * rowLength; ++i)
                rowData[i].store (0.0f, std::memory_order_relaxed);
            // Samples pushed before the rows existed are not in them, so the readable range starts
            // at the current position. The write index must equal position % rowLength, because
            // readSamples finds samples that way.
            ringStart.store (nextPosition, std::memory_order_relaxed);
            reserveMark.store (nextPosition, std::memory_order_relaxed);
            publishedEnd.store (nextPosition, std::memory_order_relaxed);
            rowWriteIndex = nextPosition % rowLength;
            rowsAllocated.store (true, std::memory_order_release);
        }
    }
    framesAllocated.store (true, std::memory_order_release);
}

void CaptureHistory::startFrame() noexcept
{
    // Runs on the first sample of a frame. The minima start at +infinity and the maxima at
    // -infinity, so the first ordinary sample replaces both.
    filling = Frame{};
    filling.startSample = nextPosition;
    filling.streamStartSample = streamStartSample;
    filling.streamNumber = streamNumber;
    filling.sampleRate = sampleRate;
    filling.attackSample = filling.sustainSample = -1;
    constexpr float inf = std::numeric_limits<float>::infinity();
    filling.minInL = filling.minInR = filling.minOutL = filling.minOutR = filling.minGainDb = inf;
    filling.maxInL = filling.maxInR = filling.maxOutL = filling.maxOutR = filling.maxGainDb = -inf;
    gainSum = 0.0;
    filling.flags = 0;
    if (streamStartPending)
    {
        filling.flags |= FlagStreamStart;
        streamStartPending = false;
    }
    // If this frame is dropped too, finishFrame raises the mark again, so it reaches the next
    // frame that is stored.
    if (droppedPending)
    {
        filling.flags |= FlagDropped;
        droppedPending = false;
    }
}

void CaptureHistory::finishFrame() noexcept
{
    // Nothing to close, for example at a stream break just after a full frame; this also keeps the
    // mean from dividing by zero.
    if (samplesInFrame == 0)
        return;

    filling.sampleCount = (std::uint16_t) samplesInFrame;
    filling.channelCount = channelCount;
    filling.settingsCounter = settingsCounter;
    filling.meanGainDb = (float) (gainSum / samplesInFrame);
    samplesInFrame = 0;

    if (frames == nullptr)
        return;

    const auto written = framesWritten.load (std::memory_order_relaxed);
    // Acquire: the reader's copy of the slot is complete before the slot is reused.
    const auto read = framesRead.load (std::memory_order_acquire);
    // The difference is the number of unread frames. With 8200 written and 10 read, 8190 are
    // waiting and the new one goes to slot 8. When the ring is full the new frame is lost and the
    // unread ones stay.
    if (written - read < frameCapacity)
    {
        frames[written % frameCapacity] = filling;
        // Stored after the slot is filled, so a reader that sees the new count also sees the whole
        // frame.
        framesWritten.store (written + 1, std::memory_order_release);
    }
    else
    {
        framesDropped.fetch_add (1, std::memory_order_relaxed);
        droppedPending = true;
    }
}

void CaptureHistory::startNewStream() noexcept
{
    // Closing first makes the next sample open a frame with the new stream's number and start;
    // otherwise both streams would share one frame. Positions keep counting across streams.
    finishFrame();
    streamStartSample = nextPosition;
    ++streamNumber;
    streamStartPending = true;
    attackPending = false;
    sustainPending = false;
}

std::size_t CaptureHistory::readFrames (Frame* destination, std::size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0 ||
        !framesAllocated.load (std::memory_order_acquire))
        return 0;

    const auto written = framesWritten.load (std::memory_order_acquire);
    const auto read = framesRead.load (std::memory_order_relaxed);
    const auto n = (std::size_t) std::min<std::uint64_t> (written - read, capacity);
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = frames[(read + i) % frameCapacity];
    // Only after the copy, because this hands the slots back to the writer.
    framesRead.store (read + n, std::memory_order_release);
    return n;
}

void CaptureHistory::discardBacklog() noexcept
{
    if (framesAllocated.load (std::memory_order_acquire))
        framesRead.store (framesWritten.load (std::memory_order_acquire),
                          std::memory_order_release);
}

ov::ui::graph::RawSpan CaptureHistory::readSamples (int row, std::uint64_t index,
                                                    float* destination,
                                                    std::uint64_t count) const noexcept
{
    const ov::ui::graph::RawSpan none{index, index};
    if (destination == nullptr || row < 0 || row >= rowCount ||
        !rowsAllocated.load (std::memory_order_acquire))
        return none;

    // Saturates instead of wrapping when index + count would exceed 64 bits.
    const auto requestEnd = count > std::numeric_limits<std::uint64_t>::max() - index
                                ? std::numeric_limits<std::uint64_t>::max()
                                : index + count;
    const auto published = publishedEnd.load (std::memory_order_acquire);
    // ringStart can be read relaxed: it was stored before rowsAllocated was released.
    const auto from = std::max (index, ringStart.load (std::memory_order_relaxed));
    const auto to = std::min (published, requestEnd);
    if (from >= to)
        return none;

    // Older than one ring behind the published end is overwritten already: not worth copying.
    const auto copyFrom = std::max (from, to > rowLength ? to - rowLength : 0);
    const auto* source = rowData.get() + (std::uint64_t) row * rowLength;
    std::uint64_t at = copyFrom % rowLength;
    for (auto p = copyFrom; p < to; ++p)
    {
        // Indexed from the requested start, not from copyFrom, so destination needs room for count
        // entries even when the front is skipped.
        destination[p - index] = source[at].load (std::memory_order_relaxed);
        if (++at == rowLength)
            at = 0;
    }

    // Anything the writer overwrote during the copy lies below reserveMark - rowLength.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto mark = reserveMark.load (std::memory_order_relaxed);
    // With the mark at 960512, positions below 512 may have been overwritten, so a request for 0
    // to 1000 returns 512 to 1000.
    const auto safe = mark > rowLength ? mark - rowLength : 0;
    const auto start = std::max (safe, from);
    // If the writer has passed the whole request, the end is raised to the start and the span is
    // empty, never reversed.
    return {start, std::max (start, to)};
}

} // namespace ovt
