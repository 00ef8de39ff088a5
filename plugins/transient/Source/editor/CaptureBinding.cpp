// Feeding the graph from the processor's capture. SCROLL follows the host's transport: while the
// host is stopped it stands still on a snapshot of the raw rows and the frames that arrive are
// dropped, so it resumes at the current position; TRIGGER and FREEZE always read live.

#include "editor/TransientEditor.h"

#include <algorithm>

namespace ovt
{
using namespace ov::ui::graph;

// Worked out afresh on each call from the view mode and the transport value, so no stored flag can
// fall out of step with either.
bool TransientEditor::isPaused() const noexcept
{
    return model.viewMode == viewScroll &&
           processor.transportState.load (std::memory_order_relaxed) == 0;
}

// Switches the model between two raw readers. snapshotInstalled records which one is in place, so
// each swap happens once per change of state and not on every call.
void TransientEditor::pumpCapture()
{
    auto& capture = processor.capture;
    const bool allocated = capture.framesAllocated.load (std::memory_order_acquire);
    if (!isPaused())
    {
        // The live reader returns before the drain, so new frames are not added while raw reads
        // still end at the snapshot.
        if (snapshotInstalled)
            installLiveReader();
        if (allocated)
            frameReader.drain (model);
    }
    else
    {
        if (allocated)
            capture.discardBacklog();
        // takePausedSnapshot can return early and leave the flag false; the next paused call then
        // tries again.
        if (!snapshotInstalled && model.count > 0)
            takePausedSnapshot();
    }
    updatePausedLabel();
}

void TransientEditor::installLiveReader()
{
    snapshotInstalled = false;
    for (auto& row : snapshotRows)
        row.clear();
    // With both bounds at zero readSnapshot finds nothing to copy, so it does not touch the
    // cleared rows even if the rows are unallocated and the model keeps the old reader.
    snapshotStart = snapshotEnd = 0;
    if (processor.capture.rowsAllocated.load (std::memory_order_acquire))
        model.setRawReader (CaptureFrameReader::liveReader (processor.capture));
}

void TransientEditor::takePausedSnapshot()
{
    auto& capture = processor.capture;
    if (!capture.rowsAllocated.load (std::memory_order_acquire))
        return;

    // 32 samples per pixel column: the frame size.
    const std::uint64_t n = 32u * (std::uint64_t) std::max (graph.getWidth(), 1);
    const std::uint64_t end = model.latestSample();
    // For a graph 800 wide n is 25600: an end of 100000 gives a start of 74400, while an end of
    // 10000 gives 0, because the unsigned subtraction would wrap.
    const std::uint64_t start = n < end ? end - n : 0;
    const auto length = (std::size_t) (end - start);

    std::uint64_t windowStart = start, windowEnd = end;
    for (int row = 0; row < (int) snapshotRows.size(); ++row)
    {
        auto& data = snapshotRows[(std::size_t) row];
        data.assign (length, 0.0f);
        // The capture's own rule: only what is still held and stayed intact during the copy.
        const auto span = capture.readSamples (row, start, data.data(), length);
        // The window shrinks to what every row delivered: spans 1000..2000 and 1200..2000 leave
        // 1200..2000.
        windowStart = std::max (windowStart, span.start);
        windowEnd = std::min (windowEnd, span.end);
    }
    windowStart = std::min (windowStart, end);
    // Rows without a common stretch give an empty window here, not a wrapped length in the resize
    // below.
    windowEnd = std::max (windowEnd, windowStart);

    for (auto& data : snapshotRows)
    {
        // Cutting the front first puts windowStart at element 0 of each row, the offset
        // readSnapshot counts from; the resize then drops the tail.
        data.erase (data.begin(),
                    data.begin() + (std::ptrdiff_t) std::min<std::uint64_t> (windowStart - start,
                                                                              data.size()));
        data.resize ((std::size_t) (windowEnd - windowStart), 0.0f);
    }
    snapshotStart = windowStart;
    snapshotEnd = windowEnd;
    snapshotInstalled = true;
    model.setRawReader ([this] (int row, std::uint64_t index, float* destination,
                                std::uint64_t count)
                        { return readSnapshot (row, index, destination, count); });
}

// Copies the overlap of request and snapshot to its own place in destination and leaves the rest
// untouched. With 1200..2000 held, 500 samples asked from 1000 fill destination[200] to [499], and
// {1200, 1500} is returned.
RawSpan TransientEditor::readSnapshot (int row, std::uint64_t index, float* destination,
                                       std::uint64_t count) const noexcept
{
    const RawSpan none{index, index};
    if (row < 0 || row >= (int) snapshotRows.size() || destination == nullptr)
        return none;
    // A count that would run past the largest index is capped there, so the end cannot wrap to
    // below index.
    const auto requestEnd = count > ~std::uint64_t{0} - index ? ~std::uint64_t{0} : index + count;
    const auto from = std::max (index, snapshotStart);
    const auto to = std::min (snapshotEnd, requestEnd);
    if (from >= to)
        return none;
    const auto& data = snapshotRows[(std::size_t) row];
    std::copy (data.begin() + (std::ptrdiff_t) (from - snapshotStart),
               data.begin() + (std::ptrdiff_t) (to - snapshotStart), destination + (from - index));
    return {from, to};
}

void TransientEditor::updatePausedLabel()
{
    const bool paused = isPaused();
    if (pausedLabel.isVisible() != paused)
        pausedLabel.setVisible (paused);
}

} // namespace ovt
