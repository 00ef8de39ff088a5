#include "SettingsHandoff.h"

namespace ovc
{
void SettingsHandoff::openUpdate() noexcept
{
    const auto count = updateCount.load (std::memory_order_relaxed);
    if ((count & 1) == 0)
        updateCount.store (count + 1, std::memory_order_relaxed);
    // Orders the odd count before every parameter write of the update: a reader that sees one of
    // those writes then sees the update open (its acquire fence in select pairs with this).
    std::atomic_thread_fence (std::memory_order_release);
}

void SettingsHandoff::publish (const EngineSettings& settings) noexcept
{
    auto& slot = slots[writerSlot];
    slot.settings = settings;
    // Sequences wrap; only their difference is compared.
    writerSequence = static_cast<std::int32_t> (static_cast<std::uint32_t> (writerSequence) + 1u);
    slot.sequence = writerSequence;
    slot.valid = true;
    writerSlot = publishedSlot.exchange (writerSlot | kNewRecord, std::memory_order_acq_rel) & 3;

    const auto count = updateCount.load (std::memory_order_relaxed);
    if ((count & 1) != 0)
        updateCount.store (count + 1, std::memory_order_release);
}

const EngineSettings* SettingsHandoff::takePublished() noexcept
{
    if ((publishedSlot.load (std::memory_order_relaxed) & kNewRecord) == 0)
        return nullptr;
    readerSlot = publishedSlot.exchange (readerSlot, std::memory_order_acq_rel) & 3;
    const auto& slot = slots[readerSlot];
    const auto newer = static_cast<std::int32_t> (static_cast<std::uint32_t> (slot.sequence) -
                                                  static_cast<std::uint32_t> (readerSequence));
    if (!slot.valid || newer < 1)
        return nullptr;
    readerSequence = slot.sequence;
    return &slot.settings;
}

const EngineSettings& SettingsHandoff::select (const EngineSettings& live,
                                               std::int32_t token) noexcept
{
    bool changed = false;
    return select (live, token, true, changed);
}

const EngineSettings& SettingsHandoff::selectSlow (const EngineSettings& live,
                                                   std::int32_t token, bool liveMoved,
                                                   bool& changed) noexcept
{
    changed = false;
    if (liveMoved)
        currentIsLive = false;

    // If any of the reads behind `live` saw a write of an update that opened after beginRead,
    // the count read here differs from the token (the acquire fence pairs with openUpdate's
    // release fence).
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto count = updateCount.load (std::memory_order_acquire);
    if ((count & 1) != 0)
    {
        // An update is open: the record used last, or before any, the last one published.
        if (!currentValid)
        {
            if (const auto* published = takePublished())
            {
                current = *published;
                currentValid = true;
                currentIsLive = false;
            }
            changed = true;
        }
        return currentValid ? current : live;
    }

    const auto* published = takePublished();
    if (count == token)
    {
        if (!currentValid || !currentIsLive)
        {
            current = live;
            changed = true;
        }
        currentIsLive = true;
    }
    else if (published != nullptr)
    {
        current = *published; // `live` may hold a part of the update: the whole record instead
        currentIsLive = false;
        changed = true;
    }
    else if (!currentValid)
    {
        current = live;
        currentIsLive = true;
        changed = true;
    }
    currentValid = true;
    return current;
}
} // namespace ovc
