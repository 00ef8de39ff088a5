#pragma once

// The parameter snapshot the processor hands to the saturation engine before every chunk.
// Plain C++: the engine and its tests use it without JUCE.

#include <algorithm>
#include <cmath>

namespace ovsat
{

// Index meanings shared by parameters, presets, engine and editor.
enum Character
{
    characterModern = 0,
    characterTube,
    characterTransistor,
    characterPolynomial,
    characterTape
};

enum Flavour
{
    flavourSubtle = 0,
    flavourWarm,
    flavourHot,
    flavourBroken
};

struct SaturatorSettings
{
    int character = characterModern;
    float driveDb = 0.0f;
    float mixPercent = 100.0f;
    float toneHz = 20000.0f;
    float dynamics = 0.0f;
    int oversampling = 2; // factor 2, 4 or 8
    int flavour = flavourWarm;
    bool bypass = false;
    bool live = false;

    /** Brings every field into the range the engine works with; non-finite values become the
        neutral setting. */
    void sanitise() noexcept
    {
        const auto finiteOr = [] (float v, float fallback) { return std::isfinite (v) ? v : fallback; };
        driveDb = std::clamp (finiteOr (driveDb, 0.0f), -12.0f, 36.0f);
        mixPercent = std::clamp (finiteOr (mixPercent, 100.0f), 0.0f, 100.0f);
        toneHz = std::clamp (finiteOr (toneHz, 20000.0f), 500.0f, 20000.0f);
        dynamics = std::clamp (finiteOr (dynamics, 0.0f), -1.0f, 1.0f);
        oversampling = oversampling >= 5 ? 8 : (oversampling < 3 ? 2 : 4);
        flavour = std::clamp (flavour, 0, 3);
        // The engine indexes its tables by character.
        character = std::clamp (character, 0, 4);
    }
};

/** The factor in force: Transistor, Tape and the Broken flavour run at no less than 4x. */
constexpr int effectiveOversampling (const SaturatorSettings& s) noexcept
{
    const int minimum = (s.flavour == flavourBroken || s.character == characterTransistor ||
                         s.character == characterTape)
                            ? 4
                            : 2;
    return std::max (s.oversampling, minimum);
}

} // namespace ovsat
