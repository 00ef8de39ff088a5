#pragma once

// Hands complete settings records from the message thread to the audio thread: a triple buffer
// of slots behind one atomic slot word, and an update counter that is odd while a writer changes
// parameters one by one. The audio thread never waits: while an update is open it keeps the record
// it used last; a block whose parameter reads overlapped an update takes the published record
// whole; any other block runs on the parameters as it read them, so a change made after a
// publication (host automation right after a restore) is never overridden by the older record.
//
// Writers serialise among themselves (the processor holds its writer lock around openUpdate ..
// publish); there is exactly one reader.

#include "CompressorTypes.h"

#include <atomic>
#include <cstdint>

namespace ovc
{
struct SettingsSlot
{
    std::int32_t sequence = 0;
    EngineSettings settings;
    bool valid = false;
};

class SettingsHandoff
{
public:
    //==========================================================================
    // Writer side.

    /** Marks an update open (the counter becomes odd); the parameter writes that follow are not
        seen by the reader until publish. */
    void openUpdate() noexcept;

    /** Stores the record in the writer's slot, hands the slot over and closes the update. */
    void publish (const EngineSettings& settings) noexcept;

    bool isUpdateOpen() const noexcept
    {
        return (updateCount.load (std::memory_order_acquire) & 1) != 0;
    }

    //==========================================================================
    // Reader side (audio thread), once per block: beginRead, read the parameters into a record,
    // select.

    std::int32_t beginRead() const noexcept { return updateCount.load (std::memory_order_acquire); }

    /** The record for this block. `live` is the record read from the parameters after beginRead
        returned `token`. */
    const EngineSettings& select (const EngineSettings& live, std::int32_t token) noexcept;

    /** The same for a reader that passes the same `live` record every block: `liveMoved` says
        whether it changed since the last select, and `changed` whether the record returned may
        differ from the one returned last time (so a block in which nothing moved copies no
        record). */
    const EngineSettings& select (const EngineSettings& live, std::int32_t token, bool liveMoved,
                                  bool& changed) noexcept
    {
        // Nearly every block: nothing moved, nothing waits and no update opened since beginRead,
        // so the record is the one returned last (what the full select returns too).
        if (!liveMoved && currentIsLive &&
            (publishedSlot.load (std::memory_order_relaxed) & kNewRecord) == 0)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            if (updateCount.load (std::memory_order_acquire) == token)
            {
                changed = false;
                return current;
            }
        }
        return selectSlow (live, token, liveMoved, changed);
    }

private:
    static constexpr std::int32_t kNewRecord = 4;

    const EngineSettings& selectSlow (const EngineSettings& live, std::int32_t token,
                                      bool liveMoved, bool& changed) noexcept;

    /** The published record when one newer than the last taken waits; null otherwise. */
    const EngineSettings* takePublished() noexcept;

    SettingsSlot slots[3];
    int writerSlot = 0;
    std::int32_t writerSequence = 0;

    alignas (64) std::atomic<std::int32_t> publishedSlot{2};
    alignas (64) std::atomic<std::int32_t> updateCount{0};

    alignas (64) int readerSlot = 1;
    std::int32_t readerSequence = 0;
    EngineSettings current;
    bool currentValid = false;
    bool currentIsLive = false; // current holds live as it is (for the select with liveMoved)
};
} // namespace ovc
