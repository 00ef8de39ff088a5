#pragma once

// The processor's read-outs under the names and shapes the equaliser's editor works with. They
// are views on what the processor and the engine already publish: no second copy to keep in step.

#include "dsp/EqEngine.h"

#include <atomic>
#include <cstdint>

namespace oveq
{

/** The output analysis ring: the writer stores `pending` before a block's samples and
    `completed` after them. A reader copies samples ending just before `completed`, then reloads
    `pending`; the copy of n samples is valid when pending - completed + n <= size. */
struct AnalyserRingView
{
    static constexpr int size = 16384;
    const float* samples;
    const std::atomic<std::uint32_t>& pending;
    const std::atomic<std::uint32_t>& completed;
};

/** What the engine runs, from its published words (relaxed loads, may be one block old). */
struct EngineStatusView
{
    const EqEngine& engine;

    /** 0 Minimum at Live, 3 Minimum oversampled, 4 Natural Standard, 5 Natural Premium, 6 Linear. */
    int mode() const noexcept { return engine.getPublishedMode(); }
    /** A dynamic band or KickPocket is on. */
    bool dynamicActive() const noexcept { return engine.hasDynamicContent(); }
    /** The current curve could not be designed as Linear. */
    bool linearDesignFailed() const noexcept { return engine.hasDesignFailed(); }
    /** Natural runs in Linear's place. */
    bool naturalInPlaceOfLinear() const noexcept { return engine.getPublishedFallback(); }
};

/** A dynamic band's present gain in dB: what its dynamics add to the static gain, and the sum of
    both. Both 0 for a band that is not active and dynamic. */
struct BandDynamicGain
{
    float dynamicGainDb = 0.0f;
    float totalGainDb = 0.0f;
};

} // namespace oveq
