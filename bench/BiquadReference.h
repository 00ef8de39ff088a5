#pragma once

// The plain reference every benchmark of the family prints its cost beside: eight double-
// precision bells in transposed direct form II with fixed coefficients (the audio-EQ cookbook's
// peaking filter), both channels in one SSE2 register, over blocks of float noise copied in
// first. Its cost does not depend on the coefficients, only on the work.

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ovbench
{

/** Uniform noise in -0.5..0.5, the same for a seed on every run. */
inline std::vector<float> noise (std::uint32_t seed, std::size_t length)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = d (rng);
    return v;
}

class BiquadReference
{
public:
    static constexpr int sections = 8;

    /** Plays blocks of `blockSize` samples per channel at `rate`. */
    explicit BiquadReference (int blockSize, double rate = 48000.0)
        : length (blockSize)
        , left ((std::size_t) blockSize)
        , right ((std::size_t) blockSize)
    {
        static constexpr double freqs[sections] = {60, 150, 400, 1000, 2500, 5000, 9000, 14000};
        for (int k = 0; k < sections; ++k)
        {
            const double gainDb = k % 2 == 0 ? 4.0 : -5.0, q = 1.2;
            const double w0 = 2.0 * 3.14159265358979323846 * freqs[k] / rate;
            const double A = std::pow (10.0, gainDb / 40.0);
            const double c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
            const double a0 = 1.0 + alpha / A;
            b0[k] = _mm_set1_pd ((1.0 + alpha * A) / a0);
            b1[k] = a1[k] = _mm_set1_pd (-2.0 * c / a0);
            b2[k] = _mm_set1_pd ((1.0 - alpha * A) / a0);
            a2[k] = _mm_set1_pd ((1.0 - alpha / A) / a0);
            s1[k] = s2[k] = _mm_setzero_pd();
        }
    }

    void play() noexcept
    {
        const auto at = (long) offset;
        std::copy_n (source.begin() + at, length, left.begin());
        std::copy_n (source.begin() + at, length, right.begin());
        offset = (offset + (std::size_t) length) % (source.size() - (std::size_t) length);
        for (int i = 0; i < length; ++i)
        {
            __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (&left[(std::size_t) i]),
                                                       _mm_load_ss (&right[(std::size_t) i])));
            for (int k = 0; k < sections; ++k)
            {
                const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
                s1[k] =
                    _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
                s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
                x = y;
            }
            const __m128 f = _mm_cvtpd_ps (x);
            _mm_store_ss (&left[(std::size_t) i], f);
            _mm_store_ss (&right[(std::size_t) i], _mm_shuffle_ps (f, f, 1));
        }
        sink = left[0] + right[(std::size_t) length - 1];
    }

    int blockSize() const noexcept { return length; }

    volatile float sink = 0.0f;

private:
    int length;
    __m128d b0[sections], b1[sections], b2[sections], a1[sections], a2[sections];
    __m128d s1[sections], s2[sections];
    std::vector<float> source = noise (1, 512 * 64);
    std::vector<float> left, right;
    std::size_t offset = 0;
};

} // namespace ovbench
