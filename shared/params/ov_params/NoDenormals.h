#pragma once

// Flush-to-zero and denormals-are-zero for a scope, restoring the caller's mode at its end: what
// juce::ScopedNoDenormals does, inline. JUCE's reads and writes the control register through two
// out-of-line calls each way, which is a fair share of a small block's fixed cost.

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <juce_audio_basics/juce_audio_basics.h>
#endif

namespace ov::params
{
#if defined(__SSE__) || defined(_M_X64)
class ScopedNoDenormals final
{
public:
    // MXCSR's flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    static constexpr unsigned int flushBits = 0x8040u;

    ScopedNoDenormals() noexcept
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | flushBits);
    }
    ~ScopedNoDenormals() { _mm_setcsr (saved); }

    ScopedNoDenormals (const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator= (const ScopedNoDenormals&) = delete;

private:
    unsigned int saved;
};
#else
using ScopedNoDenormals = juce::ScopedNoDenormals;
#endif
} // namespace ov::params
