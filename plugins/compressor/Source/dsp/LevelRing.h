#pragma once

// What the engine publishes for the editor: per-sample level records in a single-producer,
// single-consumer ring, and each block's gain-reduction range in one 64-bit word.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace ovc
{
/** One sample: the delayed input and the output of the first channel, and the gain reduction. */
struct LevelRecord
{
    float input = 0.0f;
    float output = 0.0f;
    float gainReductionDb = 0.0f;
};

/** The engine (audio thread) writes whole chunks; the editor is the only reader. Records are
    published by the release store of the write index and handed back by the release store of the
    read index. */
struct LevelRing
{
    static constexpr std::uint64_t kCapacity = 32768;

    alignas (64) std::atomic<std::uint64_t> writeIndex{0};
    alignas (64) std::atomic<std::uint64_t> readIndex{0};
    alignas (64) std::atomic<std::uint64_t> droppedRecords{0};
    alignas (64) LevelRecord records[kCapacity];

    /** Producer: appends all count records, or none (and counts them as dropped) when they do not
        fit, so the writer never overtakes the reader. */
    void push (const LevelRecord* chunk, std::uint64_t count) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto r = readIndex.load (std::memory_order_acquire);
        if (r + kCapacity - w < count)
        {
            droppedRecords.fetch_add (count, std::memory_order_relaxed);
            return;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            records[(w + i) % kCapacity] = chunk[i];
        writeIndex.store (w + count, std::memory_order_release);
    }

    /** Consumer: copies up to maxCount waiting records, oldest first, and frees them. */
    std::uint64_t pop (LevelRecord* out, std::uint64_t maxCount) noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        const auto count = std::min (w - r, maxCount);
        for (std::uint64_t i = 0; i < count; ++i)
            out[i] = records[(r + i) % kCapacity];
        readIndex.store (r + count, std::memory_order_release);
        return count;
    }
};

/** A block's gain-reduction range, packed into one word: minimum in the low half. */
struct GainReductionPair
{
    float minimumDb = 1e9f;
    float maximumDb = -1.0f;

    /** False for the sentinel: no block has been merged since the pair was taken. */
    bool isNew() const noexcept { return maximumDb >= 0.0f && minimumDb < 1e9f; }

    constexpr std::uint64_t pack() const noexcept
    {
        return static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (minimumDb)) |
               (static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (maximumDb)) << 32);
    }
    static constexpr GainReductionPair unpack (std::uint64_t word) noexcept
    {
        return {std::bit_cast<float> (static_cast<std::uint32_t> (word)),
                std::bit_cast<float> (static_cast<std::uint32_t> (word >> 32))};
    }
};

inline constexpr GainReductionPair kGainReductionSentinel{};
} // namespace ovc
