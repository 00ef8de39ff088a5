#pragma once

// The message-thread side of the transient graph: a longer copy of the capture's frames, the
// TRIGGER machine that finds a verified attack and keeps a 500 ms picture of it, the FREEZE
// picture with its zoom range, the user's view settings, and the summary that turns all of it
// into a GraphView. It knows nothing of the processor: frames come in through ingest (the
// CaptureFrameReader drains the capture into it) and raw samples through rawReader.

#include "graph/GraphTypes.h"

#include <juce_core/juce_core.h>

#include <string>

namespace ov::ui::graph
{

/** The SCROLL window lengths of the WINDOW menu, in ms, in menu order. */
const std::vector<double>& windowChoicesMs();

/** "1 s", "2 s" from 1000 ms up, else "250 ms". */
juce::String formatWindow (double ms);

class GraphModel
{
public:
    static constexpr std::uint64_t ringCapacity = 32768;

    GraphModel();

    //==============================================================================
    // Queries.

    /** End of the newest frame; 0 with an empty ring. */
    std::uint64_t latestSample() const noexcept;

    /** Ring position i, 0 the oldest. */
    const GraphFrame& frameAt (std::uint64_t i) const noexcept
    {
        return frames[(std::size_t) ((head + i) & (ringCapacity - 1))];
    }

    /** The smallest ring position whose frame ends after the sample, or count. */
    std::uint64_t firstFrameEndingAfter (std::uint64_t sample) const noexcept;

    /** Largest input magnitude (both channels) of the frames of one stream that overlap
        [from, to); with wholeFramesOnly, frames that end after `to` do not count. */
    float inputPeak (std::uint64_t from, std::uint64_t to, std::int32_t stream,
                     std::uint64_t streamStart, bool wholeFramesOnly) const noexcept;

    /** Smallest FREEZE view length: 8 samples with raw rows, 256 without, at most the picture. */
    std::uint64_t minViewLength() const noexcept;

    //==============================================================================
    // Changes.

    /** One frame from the capture, oldest first: stream breaks, rate periods, the OVER lamp and
        the TRIGGER machine follow it. */
    void ingest (const GraphFrame& frame);

    void setRawReader (RawReader reader);
    void armTrigger() noexcept;

    /** Shows [start, start + length) of the FREEZE picture, kept inside it and no shorter than
        minViewLength. */
    void setFreezeView (std::uint64_t start, std::uint64_t length) noexcept;

    /** The WINDOW menu's item (1-based). False, changing nothing, for an index outside the
        menu. */
    bool chooseWindow (int itemIndex);

    /** Runs the TRIGGER machine on what the ring holds now. */
    void advanceTrigger (bool streamBreak);

    //==============================================================================
    // Pictures.

    /** Frames and raw rows of [start, end) for a picture; with matchStream only the given
        stream's frames, and raw rows only up to where another stream starts. */
    CaptureSnapshot buildSnapshot (std::uint64_t start, std::uint64_t end,
                                   std::uint64_t attackSample, std::uint64_t streamStart,
                                   double sampleRate, bool matchStream, std::int32_t stream) const;

    /** Reads [start, end) of every raw row into rows; returns the range all of them hold. */
    RawSpan readRawRows (RawRows& rows, std::uint64_t start, std::uint64_t end) const;

    /** What SCROLL shows now, every stream included, as the FREEZE picture. */
    CaptureSnapshot takeFreezeSnapshot() const;

    //==============================================================================
    // The view summary.

    /** A new view of the current mode and settings with this many columns (at least 1). */
    GraphView buildView (int columns);

    void scrollRange (GraphView&) const;
    void viewFromSnapshot (GraphView&, const CaptureSnapshot&, std::uint64_t start,
                           std::uint64_t end) const;
    /** Columns, markers, stream breaks and statistics from the ring; columns inside the raw
        range [lo, hi) come from rows (index 0 = rowBase). */
    void summariseRing (GraphView&, const RawRows* rows, std::uint64_t rowBase, std::uint64_t lo,
                        std::uint64_t hi) const;
    void summariseSnapshot (GraphView&, const std::vector<GraphFrame>& snapshotFrames,
                            const RawRows* rows, std::uint64_t rowBase, std::uint64_t lo,
                            std::uint64_t hi) const;

    /** The hover text of a column of the current view. */
    std::string describeColumn (int column) const;

    //==============================================================================
    std::vector<GraphFrame> frames;
    std::uint64_t head = 0;
    std::uint64_t count = 0;
    RawReader rawReader;
    RawRows scrollRows;
    GraphView view;
    CaptureSnapshot triggerShot;
    CaptureSnapshot freezeShot;
    std::int32_t viewMode = viewScroll;
    double windowMs = 1000.0;
    float gainRangeDb = 12.0f;
    std::int32_t channel = channelLeft;
    std::int32_t verticalZoom = 1;
    bool repeat = false;
    std::int32_t triggerState = triggerIdle;
    std::uint64_t searchFrom = 0;
    std::uint64_t candidateSample = 0;
    std::uint64_t candidateStreamStart = 0;
    std::uint64_t holdUntil = 0;
    std::uint64_t overUntil = 0;
    bool candidateVerified = false;
    bool capturedOnce = false;
    std::int32_t candidateStream = 0;
    std::int32_t lastStream = 0;
    std::uint64_t lastStreamStart = 0;
    bool seenFrame = false;
    double candidateSampleRate = 0.0;
    double currentSampleRate = 0.0;
    std::uint64_t rateStart = 0;
    std::uint64_t freezeViewStart = 0, freezeViewEnd = 0;

private:
    void append (const GraphFrame& frame) noexcept;
    void takeCandidate (const GraphFrame& frame) noexcept;
};

} // namespace ov::ui::graph
