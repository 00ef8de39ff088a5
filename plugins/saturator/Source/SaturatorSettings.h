#pragma once

// The parameter snapshot the processor hands to the saturation engine before every chunk.
// The engine's library brings its own copy of these plain C++ definitions; until it is in the
// build, they are here.

#if __has_include("dsp/SaturatorSettings.h")
#include "dsp/SaturatorSettings.h"
#else

#include <algorithm>
#include <cmath>

namespace ovsat
{

// Index meanings shared by parameters, presets, engine and editor.
enum Character
{
    modern = 0,
    tube = 1,
    transistor = 2,
    polynomial = 3,
    tape = 4
};

enum Flavour
{
    subtle = 0,
    warm = 1,
    hot = 2,
    broken = 3
};

constexpr int numCharacters = 5;
constexpr int numFlavours = 4;

struct SaturatorSettings
{
    int character = modern;
    float driveDb = 0.0f;
    float mixPercent = 100.0f;
    float toneHz = 20000.0f;
    float dynamics = 0.0f;
    int oversampling = 2; // 2, 4 or 8
    int flavour = warm;
    bool bypass = false;
    bool live = false;

    // Replaces non-finite values by their defaults and limits every field to its range.
    void sanitise() noexcept
    {
        const auto fix = [] (float v, float fallback, float lo, float hi)
        { return std::clamp (std::isfinite (v) ? v : fallback, lo, hi); };
        driveDb = fix (driveDb, 0.0f, -12.0f, 36.0f);
        mixPercent = fix (mixPercent, 100.0f, 0.0f, 100.0f);
        toneHz = fix (toneHz, 20000.0f, 500.0f, 20000.0f);
        dynamics = fix (dynamics, 0.0f, -1.0f, 1.0f);
        oversampling = oversampling >= 5 ? 8 : (oversampling < 3 ? 2 : 4);
        flavour = std::clamp (flavour, 0, numFlavours - 1);
    }
};

// The factor that runs: Transistor, Tape and every Broken flavour need at least 4x.
inline int effectiveFactor (int requestedFactor, int character, int flavour) noexcept
{
    const int minimum = (flavour == broken || character == transistor || character == tape) ? 4 : 2;
    return std::max (requestedFactor, minimum);
}

} // namespace ovsat

#endif
