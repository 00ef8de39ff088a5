#pragma once

// Natural-mode design: each analog section of a band becomes one biquad whose magnitude and
// phase follow the prototype (no bilinear warping), designed at the oversampled rate. The
// matched design is closed-form and safe on the audio thread; the refined design is a damped
// Gauss-Newton fit for the designer thread. Nothing here allocates.

#include "BandDesign.h"
#include "StopCheck.h"

namespace oveq
{

struct NaturalDesignSpec
{
    int type = 0;
    int slopeDbPerOct = 12; // cuts only; 12 for every other type
    double freqHz = 0.0;
    double q = 0.0;          // cuts: the Q at 12 dB/oct, else 0
    double gainDb = 0.0;     // 0 for cuts and notches
    double sampleRate = 0.0; // the design (oversampled) rate
    bool valid = false;

    // Both valid and describing the same design (the slope counts for cuts only).
    bool matches (const NaturalDesignSpec& other) const noexcept;
};

struct NaturalTolerances
{
    double tolerance10k;
    double tolerance16k;
    double toleranceSweep;
    double rateFraction; // the check's base rate is sampleRate * rateFraction
};

// Quality 2 (Premium) or anything else (Standard).
NaturalTolerances naturalTolerances (int quality) noexcept;

// One biquad per analog section, in the prototype's order. stop is checked between the
// refinement retries of a cut band; a stopped design is incomplete and must be discarded.
// wide: the matched fit's loop with AVX2 where the CPU has it (tests run both).
BiquadCascade designNatural (const NaturalDesignSpec& design, bool refine, int quality,
                             StopCheck stop = {}, bool wide = true) noexcept;

Biquad designMatchedSection (const AnalogSection& section, double sampleRate) noexcept;

Biquad refineSection (const AnalogSection& section, double sampleRate, const Biquad& start,
                      double phaseWeight) noexcept;

// The accuracy rule: the cascade's magnitude against the prototype's from 20 Hz up to
// min (0.4995 upperBaseHz, 20000), plus the points at 10 kHz and 16 kHz.
bool checkNaturalDesign (const AnalogSections& prototype, const BiquadCascade& cascade,
                         double sampleRate, double upperBaseHz,
                         const NaturalTolerances& tolerances) noexcept;

} // namespace oveq
