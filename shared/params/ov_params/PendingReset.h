#pragma once

// A host's reset(), carried out by the audio thread at the start of its next block. JUCE's VST3
// wrapper calls reset() from the host's setProcessing (false), on whatever thread the host uses:
// asked this way it takes no lock and allocates nothing, and it never meets a block half way.

#include <atomic>

namespace ov::params
{

class PendingReset
{
public:
    /** Any thread. */
    void request() noexcept { pending.store (true, std::memory_order_release); }

    /** Audio thread, once per block: true once after each request. */
    bool take() noexcept
    {
        return pending.load (std::memory_order_relaxed) &&
               pending.exchange (false, std::memory_order_acquire);
    }

    /** A preparation clears everything anyway. */
    void cancel() noexcept { pending.store (false, std::memory_order_relaxed); }

private:
    std::atomic<bool> pending{false};
};

} // namespace ov::params
