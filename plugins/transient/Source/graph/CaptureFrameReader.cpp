/*
 * Pulls captured frames through a fixed scratch buffer into the graph's model, and hands the model
 * a raw sample reader once the capture is ready.
 */
#include "graph/CaptureFrameReader.h"

namespace ov::ui::graph
{

// At least one frame of scratch: with 0, the short-batch test in drain could never end its loop.
CaptureFrameReader::CaptureFrameReader (ovt::CaptureHistory* c, std::size_t batchFrames)
    : capture (c)
    , scratch (std::max<std::size_t> (batchFrames, 1))
{
}

RawReader CaptureFrameReader::liveReader (ovt::CaptureHistory& c)
{
    return [&c] (int row, std::uint64_t start, float* dst, std::uint64_t n)
    { return c.readSamples (row, start, dst, n); };
}

std::uint64_t CaptureFrameReader::drain (GraphModel& model)
{
    if (capture == nullptr || !capture->framesAllocated.load (std::memory_order_acquire))
        return 0;

    if (!rawReaderInstalled)
    {
        // Checked only once, so raw rows must be allocated by the first drain that finds frames.
        if (capture->rowsAllocated.load (std::memory_order_acquire))
            model.setRawReader (liveReader (*capture));
        rawReaderInstalled = true;
    }

    std::uint64_t moved = 0;
    for (;;)
    {
        const auto n = capture->readFrames (scratch.data(), scratch.size());
        for (std::size_t i = 0; i < n; ++i)
            model.ingest (GraphFrame::fromCapture (scratch[i]));
        moved += n;
        if (n < scratch.size())
            return moved;
    }
}

} // namespace ov::ui::graph
