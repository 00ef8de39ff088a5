#pragma once

// The parameter snapshot the processor hands to the engine before every chunk.

namespace ovsat
{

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
    void sanitise() noexcept;
};

// The factor that runs: Transistor, Tape and every Broken flavour need at least 4x.
int effectiveFactor (int requestedFactor, int character, int flavour) noexcept;

} // namespace ovsat
