#pragma once

// The per-sample level and gain conversions of the engine, without calls into libm: a decibel
// value per sample and a gain per sample and slot would otherwise cost more than the rest of the
// compressor. Both stay within 1e-11 (relative) of the exact functions over the ranges the engine
// uses. They are written with operations SSE2 has for packed doubles (the exponent moves through
// the 2^52 rounding constant, not through integer conversions), so loops over them vectorise.

#include <bit>
#include <cstdint>

namespace ovc::fast
{
inline constexpr double kRoundingConstant = 6755399441055744.0; // 1.5 * 2^52

/** 20 log10 (x) for a normal, positive, finite x. */
inline double gainToDb (double x) noexcept
{
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh ((m - 1) / (m + 1)).
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const double biasedExponent =
        std::bit_cast<double> ((bits >> 52) | 0x4330000000000000ULL) - 4503599627370496.0; // 2^52
    double m = std::bit_cast<double> ((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const bool high = m > 1.4142135623730951;
    m = high ? 0.5 * m : m;
    const double exponent = biasedExponent - (high ? 1022.0 : 1023.0);
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double series =
        1.0 + t2 * (1.0 / 3 +
                    t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9 + t2 * (1.0 / 11 + t2 / 13)))));
    const double ln = 2.0 * t * series + exponent * 0.69314718055994530942;
    return ln * 8.6858896380650365530; // 20 / ln 10
}

/** 20 log10 (x) in single precision, for a normal, positive, finite x: within 1e-4 dB of the
    exact value, for a meter that only shows it. */
inline float gainToDbFloat (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    float m = std::bit_cast<float> ((bits & 0x007fffffu) | 0x3f800000u);
    auto exponent = static_cast<float> (static_cast<int> (bits >> 23) - 127);
    const bool high = m > 1.41421356f;
    m = high ? 0.5f * m : m;
    exponent = high ? exponent + 1.0f : exponent;
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = 1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7)));
    return (2.0f * t * series + exponent * 0.693147181f) * 8.68588964f;
}

/** 10^(db / 20), for db within +-6000 (anything outside, or NaN, is limited to that). */
inline double dbToGain (double db) noexcept
{
    double x = db * 0.11512925464970228420; // ln 10 / 20
    x = x >= -690.0 ? x : -690.0;
    x = x <= 690.0 ? x : 690.0;
    // e^x = 2^k e^r with k = round (x / ln 2) and |r| <= ln 2 / 2; ln 2 is split so that k ln2hi
    // is exact.
    const double shifted = x * 1.4426950408889634074 + kRoundingConstant;
    const double k = shifted - kRoundingConstant;
    const double r = (x - k * 0.693147180369123816490) - k * 1.90821492927058770002e-10;
    double p = 1.0 / 479001600.0; // Taylor series to r^12 / 12!
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // The low bits of the shifted value hold k: move k + 1023 into the exponent field.
    const auto scale =
        std::bit_cast<double> ((std::bit_cast<std::uint64_t> (shifted) + 1023u) << 52);
    return p * scale;
}
} // namespace ovc::fast
