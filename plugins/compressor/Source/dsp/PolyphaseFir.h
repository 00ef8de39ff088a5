#pragma once

// The colour stage's 2x and 4x oversampling: a Kaiser-windowed low-pass of 32 E + 1 taps run as a
// polyphase interpolator and a decimator. Each direction delays by 16 base-rate samples, so the
// pair lines up with the engine's 32-sample delay. Coefficient rows are padded with zeros to a
// multiple of eight so that every dot product is one contiguous, vectorisable window.

#include <array>
#include <cstddef>

namespace ovc
{
/** Modified Bessel function I0 by its power series (49 terms). */
double besselI0 (double x) noexcept;

/** Sum of a[i] b[i] over n values, n a multiple of 8, in eight interleaved partial sums. */
inline float dotPadded (const float* a, const float* b, int n) noexcept
{
    float acc[8] = {};
    for (int i = 0; i < n; i += 8)
        for (int j = 0; j < 8; ++j)
            acc[j] += a[i + j] * b[i + j];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

/** Coefficients of one oversampling factor, shared by every slot and channel. */
template <int E>
struct PolyphaseDesign
{
    static_assert (E == 2 || E == 4);
    static constexpr int kTaps = 32 * E + 1;
    static constexpr int kPhaseTaps = (kTaps + E - 1) / E; // 33
    static constexpr int kPaddedPhaseTaps = (kPhaseTaps + 7) / 8 * 8;
    static constexpr int kPaddedTaps = (kTaps + 7) / 8 * 8;

    std::array<double, (std::size_t) kTaps> prototype{}; // unity gain at DC
    alignas (32) float phases[(std::size_t) E][(std::size_t) kPaddedPhaseTaps] = {};
    alignas (32) float taps[(std::size_t) kPaddedTaps] = {};

    /** Cut-off 0.46 / E cycles per oversampled sample (0.92 of the base-rate Nyquist). */
    void design() noexcept;
};

/** One channel's interpolator and decimator histories, each doubled so that the newest value
    always starts a contiguous window. */
template <int E>
struct PolyphaseFir
{
    using Design = PolyphaseDesign<E>;
    static constexpr int kIn = Design::kPaddedPhaseTaps;
    static constexpr int kOut = Design::kPaddedTaps;

    alignas (32) float inHistory[(std::size_t) (2 * kIn)] = {};
    alignas (32) float outHistory[(std::size_t) (2 * kOut)] = {};
    int inPos = 0;
    int outPos = 0;

    void clear() noexcept
    {
        for (auto& v : inHistory)
            v = 0.0f;
        for (auto& v : outHistory)
            v = 0.0f;
        inPos = outPos = 0;
    }

    /** One base-rate value in, E oversampled values out (in time order). */
    void interpolate (const Design& d, float x, float* out) noexcept
    {
        inPos = (inPos == 0 ? kIn : inPos) - 1;
        inHistory[inPos] = x;
        inHistory[inPos + kIn] = x;
        const float* window = inHistory + inPos;
        for (int l = 0; l < E; ++l)
            out[l] = dotPadded (d.phases[l], window, kIn);
    }

    /** E oversampled values in (in time order), one base-rate value out. */
    float decimate (const Design& d, const float* in) noexcept
    {
        push (in[0]);
        const float y = dotPadded (d.taps, outHistory + outPos, kOut);
        for (int l = 1; l < E; ++l)
            push (in[l]);
        return y;
    }

private:
    void push (float v) noexcept
    {
        outPos = (outPos == 0 ? kOut : outPos) - 1;
        outHistory[outPos] = v;
        outHistory[outPos + kOut] = v;
    }
};

extern template struct PolyphaseDesign<2>;
extern template struct PolyphaseDesign<4>;
} // namespace ovc
