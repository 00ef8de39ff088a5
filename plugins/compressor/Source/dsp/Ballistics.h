#pragma once

// Time constants: one-pole coefficients, Modern's crest-dependent release scale and the Opto's
// programme-dependent release tables.

#include <array>

namespace ovc
{
/** One-pole coefficient exp(-1 / (fs t)) for a time t in seconds; 0 when fs or t is not above 0.
 */
double timeCoefficient (double sampleRate, double seconds) noexcept;

/** The working rate of the engine: 8..384 kHz, 48 kHz when not finite. */
double engineSampleRate (double sampleRate) noexcept;

/** Modern's automatic release scale from the crest factor: 2^((9 - crest) / 6) within 0.25..4. */
double autoReleaseScale (double crestDb) noexcept;

/** Opto release coefficients indexed by the Opto memory 0..1 in 256 steps. The slow time runs from
    0.12 s to 1.3 s; the fast time is chosen so that 0.55 fast + 0.45 slow falls to one half after
    60 ms, whatever the slow time. */
struct OptoReleaseTables
{
    static constexpr int kSize = 257;

    std::array<double, kSize> fast{};
    std::array<double, kSize> slow{};

    static double slowSeconds (int index) noexcept;
    static double fastSeconds (int index) noexcept;

    void build (double sampleRate) noexcept;

    struct Coefficients
    {
        double fast = 0.0, slow = 0.0;
    };
    Coefficients at (double memory) const noexcept;
};
} // namespace ovc
