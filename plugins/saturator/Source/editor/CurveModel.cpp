/*
 * Evaluates the shaper curves point by point and measures the harmonics they add to a sine.
 * computeHarmonics feeds its sine through modelCurve, which sends Tape to a TapeCurveModel and
 * everything else to staticCurve. Only the Tape path remembers earlier inputs; its state belongs
 * to the caller, so points must be passed in signal order and a fresh run needs a fresh model.
 */
#include "editor/CurveModel.h"

#include "dsp/SaturatorSettings.h"
#include "dsp/ShaperCurves.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
const double tanh22 = std::tanh (2.2);

double tubeCurve (int flavour, double x)
{
    const auto& row = tubeRow (flavour);
    // Subtracting t makes the curve pass through 0 at x = 0 despite the bias. The upper limit is
    // then (1 - t) n, which the asymmetric branch passes on as its positive ceiling.
    const double t = std::tanh (2.5 * row.bias);
    const double n = tubeRestScale (row.bias); // the slope tubeSlope at rest
    if (row.asymmetryDb <= 0.0)
        return (std::tanh (2.5 * (row.bias + x)) - t) * n;
    return asymmetricTanhClip (x, (1.0 - t) * n, tubeNegativeCeiling (row));
}
} // namespace

double staticCurve (int character, int flavour, double x)
{
    flavour = std::clamp (flavour, 0, numFlavours - 1);
    using namespace curves;
    switch (character)
    {
        case tube:
            return tubeCurve (flavour, x);
        case transistor:
        {
            static double (*const f[])(double) = {TransistorSubtle::f, TransistorWarm::f,
                                                  TransistorHot::f, TransistorBroken::f};
            return f[flavour](x);
        }
        case polynomial:
        {
            static double (*const f[])(double) = {PolynomialSubtle::f, PolynomialWarm::f,
                                                  PolynomialHot::f, PolynomialBroken::f};
            return f[flavour](x);
        }
        case tape:
        {
            const double m = tapeRow (flavour).level;
            return m * std::tanh (2.2 * x / m) / tanh22;
        }
        default:
        {
            static double (*const f[])(double) = {ModernSubtle::f, ModernWarm::f, ModernHot::f,
                                                  ModernBroken::f};
            return f[flavour](x);
        }
    }
}

double TapeCurveModel::process (int flavour, double x) noexcept
{
    const auto& row = tapeRow (flavour);
    const double m = row.level, w = row.backlashWidth, s = row.smoothing;
    const double o = x / m;
    // The stored value moves only when the input pulls it by more than w. With w = 0.1 from rest,
    // o = 0.3 drags it to 0.2, o = 0.25 leaves it there, and o = 0.05 pulls it back to 0.15.
    if (o - backlash > w)
        backlash = o - w;
    else if (backlash - o > w)
        backlash = o + w;
    // 1.1 is half of 2.2 because o and backlash are added: with no play they are equal and the
    // tanh term is the static Tape curve.
    smooth = (1.0 - s) * smooth + s * m * std::tanh (1.1 * (o + backlash)) / tanh22;
    return smooth;
}

double modelCurve (int character, int flavour, double x, TapeCurveModel& tape)
{
    return character == ovsat::tape ? tape.process (flavour, x) : staticCurve (character, flavour, x);
}

std::array<float, 9> computeHarmonics (int character, int flavour, float driveDb)
{
    constexpr int n = 1024;
    const double amplitude = 0.5 * std::pow (10.0, driveDb / 20.0);

    // Three cycles, the model's state carried over; the third is analysed.
    std::array<double, n> y{};
    TapeCurveModel tapeState;
    for (int cycle = 0; cycle < 3; ++cycle)
        for (int i = 0; i < n; ++i)
            y[(size_t) i] =
                modelCurve (character, flavour, amplitude * std::sin (twoPi * i / n), tapeState);

    std::array<double, 9> magnitude{};
    for (int k = 1; k <= 9; ++k)
    {
        // The n points span exactly one period, so each harmonic falls on a whole DFT bin and no
        // window is needed. The factor 2 / n below turns the sum into a peak amplitude.
        double re = 0.0, im = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const double phase = twoPi * k * j / n;
            re += y[(size_t) j] * std::cos (phase);
            im -= y[(size_t) j] * std::sin (phase);
        }
        magnitude[(size_t) k - 1] = 2.0 * std::sqrt (re * re + im * im) / n;
    }

    std::array<float, 9> levels{};
    // The floor avoids dividing by zero and taking the log of 0. Against a fundamental of 0.5, an
    // absent harmonic reads about -174 dB.
    const double fundamental = std::max (magnitude[0], 1e-9);
    for (size_t k = 0; k < 9; ++k)
        levels[k] = (float) (20.0 * std::log10 (std::max (magnitude[k], 1e-9) / fundamental));
    return levels;
}

} // namespace ovsat
