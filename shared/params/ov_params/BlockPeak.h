#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::params
{
/** The largest |x| of a block, four samples at a time where SSE2 is there: a call into JUCE's
    vector operations costs more than a short block's scan. */
inline float largestMagnitude (const float* x, int n) noexcept
{
    float p = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m);
    p = std::max ({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    for (; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace ov::params
