#include "OversampledShaper.h"

#include "SaturatorSettings.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
enum Kind
{
    kModernSubtle,
    kModernWarm,
    kModernHot,
    kModernBroken,
    kTubeSymmetric,
    kTubeAsymmetric,
    kTransistorSubtle,
    kTransistorWarm,
    kTransistorHot,
    kTransistorBroken,
    kPolynomialSubtle,
    kPolynomialWarm,
    kPolynomialHot,
    kPolynomialBroken,
    kTape
};

const double tanh22 = std::tanh (2.2);

double coefficient (double seconds, double rate) noexcept
{
    return std::exp (-1.0 / (seconds * rate));
}

// Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline double biquad (const BiquadCoeffs& c, double x, double& s1, double& s2) noexcept
{
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}
} // namespace

int curveKind (int character, int flavour) noexcept
{
    flavour = std::clamp (flavour, 0, 3);
    switch (character)
    {
        case tube:
            return tubeRow (flavour).asymmetryDb > 0.0 ? kTubeAsymmetric : kTubeSymmetric;
        case transistor:
            return kTransistorSubtle + flavour;
        case polynomial:
            return kPolynomialSubtle + flavour;
        case tape:
            return kTape;
        default:
            return kModernSubtle + flavour;
    }
}

void OversampledShaper::prepare (int maxBlockSize, double rate)
{
    maxBlock = std::max (1, maxBlockSize);
    baseRate = rate;
    const size_t over = (size_t) maxBlock * 8;
    upInput.assign ((size_t) (historyLength + maxBlock), Stereo{});
    upOutput.assign (over, Stereo{});
    downInput.assign (over + historyLength, Stereo{});
    result.assign ((size_t) maxBlock, Stereo{});
    clear();
    unconfigure();
}

void OversampledShaper::clear() noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        clearLane (lane);
}

void OversampledShaper::clearLane (int lane) noexcept
{
    for (int i = 0; i < historyLength && i < (int) upInput.size(); ++i)
        upInput[(size_t) i][lane] = 0.0;
    for (int i = 0; i < historyLength && i < (int) downInput.size(); ++i)
        downInput[(size_t) i][lane] = 0.0;
    state[lane] = LaneState{};
}

void OversampledShaper::unconfigure() noexcept
{
    factor = character = flavour = -1;
}

void OversampledShaper::setEnvelopes (int lane, double level) noexcept
{
    state[lane].tubeEnv1 = state[lane].tubeEnv2 = level;
    state[lane].gateEnv = level;
}

void OversampledShaper::configure (int newFactor, int newCharacter, int newFlavour) noexcept
{
    factor = newFactor;
    character = newCharacter;
    flavour = std::clamp (newFlavour, 0, 3);
    const double r = factor * baseRate;

    k.tubeAttack1 = coefficient (0.003, r);
    k.tubeRelease1 = coefficient (0.12, r);
    k.tubeAttack2 = coefficient (0.012, r);
    k.tubeRelease2 = coefficient (0.25, r);
    k.gateAttack = coefficient (0.002, r);
    k.gateRelease = coefficient (0.03, r);
    k.gateOpen = 1.0 - coefficient (0.00013, r);
    k.gateClose = 1.0 - coefficient (0.0013, r);

    k.tube = tubeRow (flavour);
    k.tubeScale = tubeRestScale (k.tube.bias);
    k.tubeNegative = tubeNegativeCeiling (k.tube);

    const TapeRow& t = tapeRow (flavour);
    k.preEmphasis = designShelf (r, 3000.0, t.emphasisDb, true);
    k.deEmphasis = designShelf (r, 3000.0, -t.emphasisDb, true);
    k.tapeLevel = t.level;
    k.tapeBacklash = t.backlashWidth;
    k.tapeSmoothing = t.smoothing;
}

//==============================================================================
template <int kind>
inline double OversampledShaper::shapeOne (double x, LaneState& s) const noexcept
{
    using namespace curves;
    if constexpr (kind == kModernSubtle)
        return adaa<ModernSubtle> (x, s.adaa);
    else if constexpr (kind == kModernWarm)
        return adaa<ModernWarm> (x, s.adaa);
    else if constexpr (kind == kModernHot)
        return ModernHot::f (x);
    else if constexpr (kind == kModernBroken)
        return ModernBroken::f (x);
    else if constexpr (kind == kTransistorSubtle)
        return adaa<TransistorSubtle> (x, s.adaa);
    else if constexpr (kind == kTransistorWarm)
        return adaa<TransistorWarm> (x, s.adaa);
    else if constexpr (kind == kTransistorHot)
        return adaa<TransistorHot> (x, s.adaa);
    else if constexpr (kind == kPolynomialSubtle)
        return adaa<PolynomialSubtle> (x, s.adaa);
    else if constexpr (kind == kPolynomialWarm)
        return adaa<PolynomialWarm> (x, s.adaa);
    else if constexpr (kind == kPolynomialHot)
        return PolynomialHot::f (x);
    else if constexpr (kind == kPolynomialBroken)
        return PolynomialBroken::f (x);
    else if constexpr (kind == kTubeSymmetric || kind == kTubeAsymmetric)
    {
        // Two level envelopes: one moves the bias, the slower one sags the input.
        const double a = std::abs (x);
        const double c1 = s.tubeEnv1 < a ? k.tubeAttack1 : k.tubeRelease1;
        s.tubeEnv1 = (1.0 - c1) * a + c1 * s.tubeEnv1;
        const double c2 = a > s.tubeEnv2 ? k.tubeAttack2 : k.tubeRelease2;
        s.tubeEnv2 = (1.0 - c2) * a + c2 * s.tubeEnv2;

        const double bias = std::tanh (s.tubeEnv1) * k.tube.biasDepth + k.tube.bias;
        const double o = std::tanh (2.5 * bias);
        const double xs = x / (1.0 + std::tanh (s.tubeEnv2) * k.tube.sag);
        if constexpr (kind == kTubeAsymmetric)
            return asymmetricTanhClip (xs, (1.0 - o) * k.tubeScale, k.tubeNegative);
        else
            return (std::tanh (2.5 * (xs + bias)) - o) * k.tubeScale;
    }
    else if constexpr (kind == kTransistorBroken)
    {
        // A gated crossover: nothing passes until the envelope opens the gate.
        const double a = std::abs (x);
        const double c = a > s.gateEnv ? k.gateAttack : k.gateRelease;
        s.gateEnv = (1.0 - c) * a + c * s.gateEnv;
        const double e = s.gateEnv;
        const double target = e > 0.06 ? 1.0 : (e > 0.03 ? (e - 0.03) / 0.03 : 0.0);
        s.gate += (target - s.gate) * (target > s.gate ? k.gateOpen : k.gateClose);

        const double d = x > 0.0 ? std::max (x - 0.04, 0.0) : std::min (x + 0.04, 0.0);
        const double h = d > 0.0 ? std::min (1.6 * d, 0.22) : std::max (1.6 * d, -0.35);
        return h * s.gate;
    }
    else // kTape
    {
        // Pre-emphasis, a play operator (backlash) and a smoothed tanh, then de-emphasis.
        double e = biquad (k.preEmphasis, x, s.pre1, s.pre2) / k.tapeLevel;
        if (e - s.tapeM > k.tapeBacklash)
            s.tapeM = e - k.tapeBacklash;
        else if (s.tapeM - e > k.tapeBacklash)
            s.tapeM = e + k.tapeBacklash;
        const double y = k.tapeSmoothing * std::tanh (2.2 * (s.tapeM + e) / 2.0) * k.tapeLevel /
                             tanh22 +
                         (1.0 - k.tapeSmoothing) * s.tapeY1;
        s.tapeY1 = y;
        return biquad (k.deEmphasis, y, s.de1, s.de2);
    }
}

double OversampledShaper::shape (double x, int lane, int ch, int fl) noexcept
{
    LaneState& s = state[lane];
    switch (curveKind (ch, fl))
    {
        case kModernSubtle: return shapeOne<kModernSubtle> (x, s);
        case kModernWarm: return shapeOne<kModernWarm> (x, s);
        case kModernHot: return shapeOne<kModernHot> (x, s);
        case kModernBroken: return shapeOne<kModernBroken> (x, s);
        case kTubeSymmetric: return shapeOne<kTubeSymmetric> (x, s);
        case kTubeAsymmetric: return shapeOne<kTubeAsymmetric> (x, s);
        case kTransistorSubtle: return shapeOne<kTransistorSubtle> (x, s);
        case kTransistorWarm: return shapeOne<kTransistorWarm> (x, s);
        case kTransistorHot: return shapeOne<kTransistorHot> (x, s);
        case kTransistorBroken: return shapeOne<kTransistorBroken> (x, s);
        case kPolynomialSubtle: return shapeOne<kPolynomialSubtle> (x, s);
        case kPolynomialWarm: return shapeOne<kPolynomialWarm> (x, s);
        case kPolynomialHot: return shapeOne<kPolynomialHot> (x, s);
        case kPolynomialBroken: return shapeOne<kPolynomialBroken> (x, s);
        default: return shapeOne<kTape> (x, s);
    }
}

template <int kind>
void OversampledShaper::shapeBlock (const Stereo* in, Stereo* out, int count,
                                    int numLanes) noexcept
{
    if (numLanes == 2)
    {
        LaneState& s0 = state[0];
        LaneState& s1 = state[1];
        for (int m = 0; m < count; ++m)
        {
            const double y0 = shapeOne<kind> (in[m][0], s0);
            const double y1 = shapeOne<kind> (in[m][1], s1);
            out[m] = Stereo{y0, y1};
        }
    }
    else
    {
        LaneState& s0 = state[0];
        for (int m = 0; m < count; ++m)
            out[m] = Stereo{shapeOne<kind> (in[m][0], s0), 0.0};
    }
}

void OversampledShaper::shapeBlock (const Stereo* in, Stereo* out, int count, int numLanes,
                                    int kind) noexcept
{
    switch (kind)
    {
        case kModernSubtle: return shapeBlock<kModernSubtle> (in, out, count, numLanes);
        case kModernWarm: return shapeBlock<kModernWarm> (in, out, count, numLanes);
        case kModernHot: return shapeBlock<kModernHot> (in, out, count, numLanes);
        case kModernBroken: return shapeBlock<kModernBroken> (in, out, count, numLanes);
        case kTubeSymmetric: return shapeBlock<kTubeSymmetric> (in, out, count, numLanes);
        case kTubeAsymmetric: return shapeBlock<kTubeAsymmetric> (in, out, count, numLanes);
        case kTransistorSubtle: return shapeBlock<kTransistorSubtle> (in, out, count, numLanes);
        case kTransistorWarm: return shapeBlock<kTransistorWarm> (in, out, count, numLanes);
        case kTransistorHot: return shapeBlock<kTransistorHot> (in, out, count, numLanes);
        case kTransistorBroken: return shapeBlock<kTransistorBroken> (in, out, count, numLanes);
        case kPolynomialSubtle: return shapeBlock<kPolynomialSubtle> (in, out, count, numLanes);
        case kPolynomialWarm: return shapeBlock<kPolynomialWarm> (in, out, count, numLanes);
        case kPolynomialHot: return shapeBlock<kPolynomialHot> (in, out, count, numLanes);
        case kPolynomialBroken: return shapeBlock<kPolynomialBroken> (in, out, count, numLanes);
        default: return shapeBlock<kTape> (in, out, count, numLanes);
    }
}

//==============================================================================
void OversampledShaper::process (const float* const* in, float* const* out, int numLanes, int n,
                                 const FirBank& bank, int ch, int fl) noexcept
{
    n = std::min (n, maxBlock);
    if (n <= 0)
        return;
    const int F = bank.factor();
    if (F != factor || ch != character || std::clamp (fl, 0, 3) != flavour)
        configure (F, ch, fl);

    numLanes = (numLanes >= 2 && in[1] != nullptr) ? 2 : 1;
    Stereo* base = upInput.data() + historyLength;
    for (int i = 0; i < n; ++i)
        base[i] = Stereo{in[0][i], numLanes == 2 ? (double) in[1][i] : 0.0};

    bank.upsample (base, n, upOutput.data());
    Stereo* shaped = downInput.data() + historyLength;
    shapeBlock (upOutput.data(), shaped, n * F, numLanes, curveKind (ch, fl));
    bank.downsample (shaped, n, result.data());

    for (int i = 0; i < n; ++i)
        out[0][i] = (float) result[(size_t) i][0];
    if (numLanes == 2 && out[1] != nullptr)
        for (int i = 0; i < n; ++i)
            out[1][i] = (float) result[(size_t) i][1];

    // The newest inputs become the histories of the next block.
    const int upKeep = bank.upHistory();
    std::copy (base + n - upKeep, base + n, base - upKeep);
    const int downKeep = bank.downHistory();
    std::copy (shaped + n * F - downKeep, shaped + n * F, shaped - downKeep);
}

} // namespace ovsat
