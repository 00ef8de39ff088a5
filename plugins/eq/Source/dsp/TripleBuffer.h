#pragma once

#include <atomic>
#include <cstdint>

namespace oveq
{

/** Lock-free mailbox of three slots for one writer and one reader. The writer fills
    slot writeIndex() and publishes it; the reader takes the newest published slot, if any, and
    reads slot readIndex(). A publish before the reader took the last one replaces it. */
class TripleBuffer
{
public:
    int writeIndex() const noexcept { return writer; }
    int readIndex() const noexcept { return reader; }

    void publish() noexcept
    {
        const auto old =
            shared.exchange ((std::uint32_t) writer | freshBit, std::memory_order_acq_rel);
        writer = (int) (old & 3u);
    }

    /** True when a fresh slot was taken (readIndex() then names it). */
    bool take() noexcept
    {
        if ((shared.load (std::memory_order_relaxed) & freshBit) == 0)
            return false;
        const auto old = shared.exchange ((std::uint32_t) reader, std::memory_order_acq_rel);
        reader = (int) (old & 3u);
        return true;
    }

    bool hasFresh() const noexcept
    {
        return (shared.load (std::memory_order_acquire) & freshBit) != 0;
    }

    /** Only while neither side runs. */
    void reset() noexcept
    {
        writer = 0;
        reader = 1;
        shared.store (2u, std::memory_order_release);
    }

private:
    static constexpr std::uint32_t freshBit = 4u;
    int writer = 0, reader = 1;
    std::atomic<std::uint32_t> shared{2u};
};

} // namespace oveq
