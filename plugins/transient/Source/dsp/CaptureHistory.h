#pragma once

// What the processor just did, kept for the graph: a summary frame per 32 samples through a
// bounded single-writer single-reader ring, and the last 960000 raw samples of input, output and
// gain in rows that the writer overwrites in place. No lock: the audio thread never waits.
//
// Raw rows are read while the writer may be overwriting them (a sequence-lock pattern): the
// writer moves reserveMark past a sub-block before it stores any of its samples, the reader
// loads reserveMark after its copy and trusts only positions the writer cannot have reached.
// Samples are relaxed atomics so the concurrent copy is well defined; the fences order them
// against the marks.

#include "RawSpan.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace ovt
{

class CaptureHistory
{
public:
    enum FrameFlags : std::uint32_t
    {
        FlagAttack = 0x01,
        FlagSustain = 0x02,
        FlagAttackQuiet = 0x04,
        FlagSustainQuiet = 0x08,
        FlagOver = 0x10,
        FlagDropped = 0x20,
        FlagStreamStart = 0x40,
    };

    enum Row
    {
        rowInputLeft = 0,
        rowInputRight,
        rowOutputLeft,
        rowOutputRight,
        rowGainDb,
        rowCount
    };

    struct Frame
    {
        std::uint64_t startSample = 0;
        std::uint64_t streamStartSample = 0;
        std::int64_t attackSample = -1;
        std::int64_t sustainSample = -1;
        double sampleRate = 0.0;
        std::uint32_t streamNumber = 0;
        std::uint32_t settingsCounter = 0;
        std::uint32_t flags = 0;
        std::uint16_t sampleCount = 0;
        std::uint16_t channelCount = 0;
        float minInL = 0.0f, minInR = 0.0f, maxInL = 0.0f, maxInR = 0.0f;
        float minOutL = 0.0f, minOutR = 0.0f, maxOutL = 0.0f, maxOutR = 0.0f;
        float minGainDb = 0.0f, maxGainDb = 0.0f, meanGainDb = 0.0f;
        float attackLevelDb = 0.0f;
        float sustainLevelDb = 0.0f;
    };

    static constexpr int frameLength = 32;
    static constexpr std::uint64_t frameCapacity = 8192;
    static constexpr std::uint64_t rowLength = 960000;
    /** Events below this level are marked quiet (low confidence). */
    static constexpr float quietLevelDb = -72.0f;

    CaptureHistory() = default;

    //==============================================================================
    // Writer: the audio thread only.

    /** First call only: the frame ring and, when asked, the rows. Later calls keep the history. */
    void allocate (bool withRows);

    void pushSample (float inL, float inR, float outL, float outR, float gainDb) noexcept
    {
        if (samplesInFrame == 0)
            startFrame();

        auto& f = filling;
        f.minInL = inL < f.minInL ? inL : f.minInL;
        f.maxInL = inL > f.maxInL ? inL : f.maxInL;
        f.minInR = inR < f.minInR ? inR : f.minInR;
        f.maxInR = inR > f.maxInR ? inR : f.maxInR;
        f.minOutL = outL < f.minOutL ? outL : f.minOutL;
        f.maxOutL = outL > f.maxOutL ? outL : f.maxOutL;
        f.minOutR = outR < f.minOutR ? outR : f.minOutR;
        f.maxOutR = outR > f.maxOutR ? outR : f.maxOutR;
        f.minGainDb = gainDb < f.minGainDb ? gainDb : f.minGainDb;
        f.maxGainDb = gainDb > f.maxGainDb ? gainDb : f.maxGainDb;
        gainSum += (double) gainDb;

        if (outL > 1.0f || outL < -1.0f || outR > 1.0f || outR < -1.0f)
            f.flags |= FlagOver;

        if (attackPending)
        {
            f.flags |= FlagAttack | (attackQuiet ? FlagAttackQuiet : 0u);
            f.attackSample = (std::int64_t) nextPosition;
            f.attackLevelDb = attackLevelDb;
            attackPending = false;
        }
        if (sustainPending)
        {
            f.flags |= FlagSustain | (sustainQuiet ? FlagSustainQuiet : 0u);
            f.sustainSample = (std::int64_t) sustainPosition;
            f.sustainLevelDb = sustainLevelDb;
            sustainPending = false;
        }

        if (rowData != nullptr)
        {
            auto* at = rowData.get() + rowWriteIndex;
            at[rowInputLeft * rowLength].store (inL, std::memory_order_relaxed);
            at[rowInputRight * rowLength].store (inR, std::memory_order_relaxed);
            at[rowOutputLeft * rowLength].store (outL, std::memory_order_relaxed);
            at[rowOutputRight * rowLength].store (outR, std::memory_order_relaxed);
            at[rowGainDb * rowLength].store (gainDb, std::memory_order_relaxed);
            if (++rowWriteIndex == rowLength)
                rowWriteIndex = 0;
        }

        ++nextPosition;
        if (++samplesInFrame == frameLength)
            finishFrame();
    }

    /** Stores the frame being filled (when it holds samples) or counts it as dropped. */
    void finishFrame() noexcept;

    /** A stream break: closes the current frame early and starts a new stream number; pending
        events belong to the old stream and are discarded. */
    void startNewStream() noexcept;

    /** Before a sub-block of n samples is pushed: its rows may be overwritten from now on. */
    void reserve (std::uint64_t n) noexcept
    {
        if (rowData == nullptr)
            return;
        reserveMark.store (nextPosition + n, std::memory_order_relaxed);
        // The new mark is visible before any sample stored after it (pairs with the reader's
        // acquire fence after its copy).
        std::atomic_thread_fence (std::memory_order_release);
    }
    /** After the sub-block: every position below the next one is in the rows. */
    void publish() noexcept
    {
        if (rowData == nullptr)
            return;
        publishedEnd.store (nextPosition, std::memory_order_release);
    }

    /** The next sample pushed gets an attack (or sustain-start) mark with this level. */
    void setAttackPending (float levelDb, bool quiet) noexcept
    {
        attackPending = true;
        attackQuiet = quiet;
        attackLevelDb = levelDb;
    }
    void setSustainPending (std::uint64_t position, float levelDb, bool quiet) noexcept
    {
        sustainPending = true;
        sustainQuiet = quiet;
        sustainPosition = position;
        sustainLevelDb = levelDb;
    }

    /** Capture position of the next sample pushed. Writer thread. */
    std::uint64_t position() const noexcept { return nextPosition; }

    // Copied into each frame when it starts (sampleRate) or when it is finished.
    double sampleRate = 0.0;
    std::uint16_t channelCount = 1;
    std::uint32_t settingsCounter = 0;

    //==============================================================================
    // Reader: one thread (the editor's message thread).

    /** Copies up to capacity unread frames, oldest first, and releases them to the writer. */
    std::size_t readFrames (Frame* destination, std::size_t capacity) noexcept;

    /** Marks every frame written so far as read (an editor that opens starts empty). */
    void discardBacklog() noexcept;

    /** Copies row[p] into destination[p - index] for the published positions of
        [index, index + count) that the rows still hold, and returns the part that stayed intact
        while it was copied. Other destination entries keep their values. */
    ov::ui::graph::RawSpan readSamples (int row, std::uint64_t index, float* destination,
                                        std::uint64_t count) const noexcept;

    //==============================================================================
    // Published by the writer (read anywhere); framesRead belongs to the reader.
    std::atomic<bool> framesAllocated{false};
    std::atomic<bool> rowsAllocated{false};
    std::atomic<std::uint64_t> framesWritten{0};
    std::atomic<std::uint64_t> framesRead{0};
    std::atomic<std::uint64_t> framesDropped{0};
    std::atomic<std::uint64_t> ringStart{0};
    std::atomic<std::uint64_t> reserveMark{0};
    std::atomic<std::uint64_t> publishedEnd{0};

private:
    void startFrame() noexcept;

    std::unique_ptr<Frame[]> frames;
    std::unique_ptr<std::atomic<float>[]> rowData; // rowCount rows of rowLength samples

    Frame filling;
    double gainSum = 0.0;
    std::uint64_t nextPosition = 0;
    std::uint64_t streamStartSample = 0;
    std::uint32_t streamNumber = 0;
    std::uint64_t rowWriteIndex = 0;
    int samplesInFrame = 0;

    bool attackPending = false, attackQuiet = false;
    float attackLevelDb = 0.0f;
    bool sustainPending = false, sustainQuiet = false;
    std::uint64_t sustainPosition = 0;
    float sustainLevelDb = 0.0f;
    bool streamStartPending = false;
    bool droppedPending = false;
};

} // namespace ovt
