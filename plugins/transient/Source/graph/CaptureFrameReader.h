#pragma once

// Moves the processor's capture frames into a GraphModel, in batches, on the message thread (the
// capture's one reader).

#include "graph/GraphModel.h"

namespace ov::ui::graph
{

class CaptureFrameReader
{
public:
    /** capture may be null (nothing is ever moved). */
    explicit CaptureFrameReader (ovt::CaptureHistory* capture, std::size_t batchFrames = 1024);

    /** Every frame written since the last call, into the model; the first call that finds the
        capture allocated also gives the model the live raw reader (when the capture keeps raw
        rows). Returns the frames moved. */
    std::uint64_t drain (GraphModel& model);

    /** A raw reader on the capture's rows (readSamples). */
    static RawReader liveReader (ovt::CaptureHistory& capture);

    ovt::CaptureHistory* capture;
    std::vector<ovt::CaptureHistory::Frame> scratch;
    bool rawReaderInstalled = false;
};

} // namespace ov::ui::graph
