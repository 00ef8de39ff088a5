#pragma once

// Which groups of a processor's parameters changed since the audio thread last looked, so a
// processor with many parameters rebuilds only those parts of its snapshot, and nothing at all
// in a block in which no parameter moved.
//
// A parameter's raw value (the parameter tree's atomic) is stored before the processor's
// listeners hear of the change, so a block that takes a group's bit reads that group's new
// values; a change that lands while the block reads raises the bit again for the next block.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace ov::params
{

class ParameterChanges final : private juce::AudioProcessorListener
{
public:
    /** Listens to every parameter of `processor` (call after its parameters exist, on the thread
        that constructs it). `groupOf` gives each parameter's bits; 0 leaves it unwatched. Every
        bit starts raised. */
    ParameterChanges (juce::AudioProcessor& processor,
                      const std::function<std::uint32_t (juce::AudioProcessorParameter&)>& groupOf)
        : owner (processor)
    {
        for (auto* p : processor.getParameters())
        {
            const auto bits = groupOf (*p);
            groups.push_back (bits);
            every |= bits;
        }
        pending.store (every, std::memory_order_relaxed);
        owner.addListener (this);
    }

    ~ParameterChanges() override { owner.removeListener (this); }

    /** The bits raised since the last call, cleared; any thread, typically the audio thread
        once per block. One relaxed load when nothing changed. */
    std::uint32_t take() noexcept
    {
        if (pending.load (std::memory_order_relaxed) == 0)
            return 0;
        return pending.exchange (0, std::memory_order_acquire);
    }

    /** Raises every bit, so the next take() rebuilds the whole snapshot. */
    void raiseAll() noexcept { pending.fetch_or (every, std::memory_order_release); }

    ParameterChanges (const ParameterChanges&) = delete;
    ParameterChanges& operator= (const ParameterChanges&) = delete;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index >= 0 && index < (int) groups.size())
            pending.fetch_or (groups[(size_t) index], std::memory_order_release);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& owner;
    std::vector<std::uint32_t> groups;
    std::uint32_t every = 0;
    std::atomic<std::uint32_t> pending{0};
};

} // namespace ov::params
