#pragma once

// Band filter design: analog prototypes, cookbook biquads, cut cascades, the character tilt and
// response evaluation. Every function is pure, reentrant and allocation-free, so the audio
// thread, the designer thread and the editor's graph all share them.

#include <complex>

namespace oveq
{

// Internal band types (the parameter's choice list swaps Low Cut and High Cut).
enum FilterType
{
    bellType = 0,
    lowShelfType = 1,
    highShelfType = 2,
    highCutType = 3,
    lowCutType = 4,
    notchType = 5
};

using Complex = std::complex<double>;

// a = a / b by the scaled (Smith) method. A divisor with a NaN part or a scaled denominator that
// is NaN or zero gives NaN in both parts; a divisor of exactly 0 + 0j divides both parts by zero
// (infinities, or NaN where a part is zero).
void complexDivide (Complex& a, const Complex& b) noexcept;

//==============================================================================
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    Complex evaluate (double freqHz, double sampleRate) const noexcept;
};

struct BiquadCascade
{
    static constexpr int maxSections = 8;

    int count = 0;
    Biquad sections[maxSections];

    // Product of the first count sections (1 when empty).
    Complex evaluate (double freqHz, double sampleRate) const noexcept;
};

// The digital character tilt: gain times the product of the first count sections.
struct BiquadSections
{
    int count = 0;
    Biquad sections[2];
    double gain = 1.0;

    Complex evaluate (double freqHz, double sampleRate) const noexcept;
};

// H(s) = (num[0] s^2 + num[1] s + num[2]) / (den[0] s^2 + den[1] s + den[2]); den[0] = 0 is first
// order.
struct AnalogSection
{
    enum ZeroKind
    {
        generalZeros = 0,
        oneZeroAtDc = 1,
        twoZerosAtDc = 2,
        notchZeros = 3
    };

    double num[3] = {0.0, 0.0, 1.0};
    double den[3] = {0.0, 0.0, 1.0};
    int zeroKind = generalZeros;
    double zeroOmega = 0.0; // notch zeros at s = +-j zeroOmega
    bool cutSection = false;

    Complex evaluate (double freqHz) const noexcept;
};

struct AnalogSections
{
    static constexpr int maxSections = 8;

    int count = 0;
    AnalogSection sections[maxSections];
    double gain = 1.0; // set only by the tilt maker; evaluate ignores it

    Complex evaluate (double freqHz) const noexcept;
};

//==============================================================================
Biquad designBiquad (int type, double freqHz, double sampleRate, double q, double gainDb) noexcept;
Biquad designFirstOrder (int type, double freqHz, double sampleRate) noexcept;
BiquadCascade designCut (int type, double freqHz, double sampleRate, double q,
                         int slopeDbPerOct) noexcept;

AnalogSections makeAnalogBand (int type, double freqHz, double q, double gainDb,
                               int slopeDbPerOct) noexcept;

void addTiltShelf (AnalogSections& sections, int shelfType, double freqHz, double gainDb) noexcept;
AnalogSections makeCharacterTiltAnalog (int character) noexcept;
BiquadSections makeCharacterTiltDigital (int character, double sampleRate) noexcept;

float characterScaledQ (int character, int filterType, float q, float gainDb) noexcept;

// Samples the slowest pole of the cascade needs to fall by decayDb (0 for no poles, INT_MAX
// for a pole on or outside the unit circle).
int decayLength (const BiquadCascade& cascade, double decayDb) noexcept;

// 20 log10 (max (|h|, floor)).
double magnitudeDb (const Complex& h, double floor) noexcept;

} // namespace oveq
