/*
 * Runs blocks of audio through a nonlinear curve at a multiple of the base rate. In process, the
 * input is appended to upInput, interpolated into upOutput, shaped straight into downInput and
 * decimated into result, from which the outputs are written. prepare must come first because it
 * sizes these buffers; configure then runs from process whenever the factor, character or flavour
 * changes. Curve memory lives per lane in state, and the derived constants in k are shared by both
 * lanes. The templates fix the curve at compile time, so the choice is made once per block and not
 * once per sample.
 */
#include "OversampledShaper.h"

#include "SaturatorSettings.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ovsat
{
namespace
{
// The four flavours of Modern, Transistor and Polynomial must stay consecutive and in flavour
// order, because curveKind adds the flavour to the first of each group.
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

// Normalises the tape curve, so that a driving value of 1 comes out near the tape level before
// smoothing.
const double tanh22 = std::tanh (2.2);

// Share of the old value a one-pole smoother keeps per sample, so that the distance to its target
// falls to 1/e after the given time. For 0.003 s at 48000 Hz this is exp(-1/144), about 0.9931.
double coefficient (double seconds, double rate) noexcept
{
    return std::exp (-1.0 / (seconds * rate));
}

// Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
template <class V>
inline V biquad (const BiquadCoeffs& c, V x, V& s1, V& s2) noexcept
{
    const V y = c.b0 * x + s1;
    // Needs the old s2, so it has to run before s2 is replaced.
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

// The stateful curves, on one lane (double) or both lanes at once (Stereo): the same
// operations either way, so a lane gives the same result in both.
template <class V>
inline V tubeSample (V x, V& env1, V& env2, const OversampledShaper::Constants& k,
                     bool asymmetric) noexcept
{
    using detail::choose;
    using detail::constant;
    // Two level envelopes: one moves the bias, the slower one sags the input.
    const V a = absolute (x);
    // A level above the envelope picks the attack constant, any other the release constant. The
    // choice is made per lane, since the two lanes can be in different phases.
    const V c1 = choose (env1 < a, constant (k.tubeAttack1, x), constant (k.tubeRelease1, x));
    env1 = (1.0 - c1) * a + c1 * env1;
    const V c2 = choose (a > env2, constant (k.tubeAttack2, x), constant (k.tubeRelease2, x));
    env2 = (1.0 - c2) * a + c2 * env2;

    const V bias = fastTanh (env1) * k.tube.biasDepth + k.tube.bias;
    const V o = fastTanh (2.5 * bias);
    // The divisor grows with the slower envelope, so a sustained loud signal is pushed less hard
    // into the curve.
    const V xs = x / (1.0 + fastTanh (env2) * k.tube.sag);
    if (asymmetric)
    {
        // asymmetricTanhClip: the positive ceiling follows the bias, the negative one is fixed.
        const V pos = (1.0 - o) * k.tubeScale;
        // The ceiling is a divisor below, so it must not reach 0 when the bias drives o towards 1.
        const V floor = constant (1e-6, x);
        const V ceiling =
            choose (xs >= 0.0, choose (pos > floor, pos, floor), constant (k.tubeNegative, x));
        // Dividing by the ceiling inside and multiplying outside leaves the slope near zero at
        // tubeSlope whatever the ceiling is; only the limit moves.
        return ceiling * fastTanh (tubeSlope * xs / ceiling);
    }
    // Subtracting o, the curve's value at rest, makes a zero input give zero even while the bias
    // moves.
    return (fastTanh (2.5 * (xs + bias)) - o) * k.tubeScale;
}

template <class V>
inline V tapeSample (V x, V& pre1, V& pre2, V& m, V& y1, V& de1, V& de2,
                     const OversampledShaper::Constants& k) noexcept
{
    using detail::choose;
    // Pre-emphasis, a play operator (backlash) and a smoothed tanh, then de-emphasis.
    const V e = biquad (k.preEmphasis, x, pre1, pre2) / k.tapeLevel;
    const double w = k.tapeBacklash;
    // m stays put until e is more than w away, then trails it by w. With w = 0.1 and m = 0, e =
    // 0.3 pulls m to 0.2; a return to 0.25 leaves it there, and 0.05 pulls it down to 0.15.
    m = choose (e - m > w, e - w, choose (m - e > w, e + w, m));
    // The mean of m and e drives the curve, so the output depends on the direction the signal came
    // from. y1 holds the smoothed result with the level already multiplied back in.
    const V y = k.tapeSmoothing * fastTanh (2.2 * (m + e) / 2.0) * k.tapeLevel / tanh22 +
                (1.0 - k.tapeSmoothing) * y1;
    y1 = y;
    return biquad (k.deEmphasis, y, de1, de2);
}
} // namespace

int curveKind (int character, int flavour) noexcept
{
    // Keeps the sums below inside their group: a flavour of 7 counts as 3 and cannot run on into
    // the next character's curves.
    flavour = std::clamp (flavour, 0, 3);
    switch (character)
    {
        case tube:
            // The tube row itself decides between the two tube curves, so changing asymmetryDb in
            // that table can change the kind.
            return tubeRow (flavour).asymmetryDb > 0.0 ? kTubeAsymmetric : kTubeSymmetric;
        case transistor:
            return kTransistorSubtle + flavour;
        case polynomial:
            return kPolynomialSubtle + flavour;
        case tape:
            return kTape;
        // An unknown character is treated as Modern.
        default:
            return kModernSubtle + flavour;
    }
}

void OversampledShaper::prepare (int maxBlockSize, double rate)
{
    maxBlock = std::max (1, maxBlockSize);
    baseRate = rate;
    // Eight is the largest factor a FirBank accepts, so every block fits whichever bank is passed
    // later.
    const size_t over = (size_t) maxBlock * 8;
    upInput.assign ((size_t) (historyLength + maxBlock + upRoom), Stereo{});
    upOutput.assign (over, Stereo{});
    downInput.assign (over + historyLength + downRoom, Stereo{});
    // The positions start after the history, so a full history can be read in front of the very
    // first block. They must be set before clear(), which finds the history through them.
    upPos = downPos = historyLength;
    result.assign ((size_t) maxBlock, Stereo{});
    clear();
    // process compares factor, character and flavour but not the rate. Without this, a new rate
    // would keep constants computed for the old one.
    unconfigure();
}

void OversampledShaper::clear() noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        clearLane (lane);
}

void OversampledShaper::clearLane (int lane) noexcept
{
    // Before prepare the buffers are empty while the positions already stand at 256, so this test
    // prevents writes out of bounds.
    if (upInput.size() >= upPos && downInput.size() >= downPos)
    {
        // Only the stretch just before the write position is read again, so older samples can
        // stay. The other lane is left alone.
        for (size_t i = upPos - historyLength; i < upPos; ++i)
            upInput[i][lane] = 0.0;
        for (size_t i = downPos - historyLength; i < downPos; ++i)
            downInput[i][lane] = 0.0;
    }
    // A fresh state has the transistor gate open (1) and its envelope at 0.
    state[lane] = LaneState{};
}

void OversampledShaper::unconfigure() noexcept
{
    // No clamped flavour or bank factor equals -1, so the next process call is bound to configure
    // again.
    factor = character = flavour = -1;
}

// Leaves the gate's own gain as it is; only the level that steers it is set.
void OversampledShaper::setEnvelopes (int lane, double level) noexcept
{
    state[lane].tubeEnv1 = state[lane].tubeEnv2 = level;
    state[lane].gateEnv = level;
}

// Fills the constants of every curve, not just the selected one, and leaves filter and curve
// states untouched. shape picks its curve from its arguments but uses the constants stored here,
// so it relies on a matching configure beforehand.
void OversampledShaper::configure (int newFactor, int newCharacter, int newFlavour) noexcept
{
    factor = newFactor;
    character = newCharacter;
    flavour = std::clamp (newFlavour, 0, 3);
    curve = curveKind (character, flavour);
    // The curves run at the oversampled rate, 192000 Hz for a factor of 4 at 48000 Hz. Using it
    // here keeps the times in seconds the same at every factor.
    const double r = factor * baseRate;

    k.tubeAttack1 = coefficient (0.003, r);
    k.tubeRelease1 = coefficient (0.12, r);
    k.tubeAttack2 = coefficient (0.012, r);
    k.tubeRelease2 = coefficient (0.25, r);
    k.gateAttack = coefficient (0.002, r);
    k.gateRelease = coefficient (0.03, r);
    // The gate moves by a share of the remaining distance, hence one minus the coefficient: about
    // 0.039 per sample for 0.00013 s at 192000 Hz.
    k.gateOpen = 1.0 - coefficient (0.00013, r);
    k.gateClose = 1.0 - coefficient (0.0013, r);

    k.tube = tubeRow (flavour);
    k.tubeScale = tubeRestScale (k.tube.bias);
    k.tubeNegative = tubeNegativeCeiling (k.tube);

    const TapeRow& t = tapeRow (flavour);
    k.preEmphasis = designShelf (r, 3000.0, t.emphasisDb, true);
    // Same corner and opposite gain as the pre-emphasis, so the boost acts mainly on what the
    // curve between them sees.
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
    // Only the branch of this kind is compiled in. Curves called through f have no memory and
    // leave s alone, while the others advance it, so each sample must be passed exactly once and
    // in order.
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
        return tubeSample (x, s.tubeEnv1, s.tubeEnv2, k, kind == kTubeAsymmetric);
    else if constexpr (kind == kTransistorBroken)
    {
        // A gated crossover: nothing passes until the envelope opens the gate.
        const double a = std::abs (x);
        const double c = a > s.gateEnv ? k.gateAttack : k.gateRelease;
        s.gateEnv = (1.0 - c) * a + c * s.gateEnv;
        const double e = s.gateEnv;
        // Between 0.03 and 0.06 the target rises linearly, so an envelope of 0.045 asks for a
        // half-open gate.
        const double target = e > 0.06 ? 1.0 : (e > 0.03 ? (e - 0.03) / 0.03 : 0.0);
        // Opening is ten times faster than closing. Both steps are fractions of the distance left,
        // so the gate approaches its target without overshooting.
        s.gate += (target - s.gate) * (target > s.gate ? k.gateOpen : k.gateClose);

        return curves::TransistorBroken::f (x) * s.gate;
    }
    else // kTape
        return tapeSample (x, s.pre1, s.pre2, s.tapeM, s.tapeY1, s.de1, s.de2, k);
}

// Advances the lane's state just as a block would, so calls mixed with process continue from the
// same memory.
double OversampledShaper::shape (double x, int lane, int ch, int fl) noexcept
{
    LaneState& s = state[lane];
    switch (curveKind (ch, fl))
    {
        case kModernSubtle:
            return shapeOne<kModernSubtle> (x, s);
        case kModernWarm:
            return shapeOne<kModernWarm> (x, s);
        case kModernHot:
            return shapeOne<kModernHot> (x, s);
        case kModernBroken:
            return shapeOne<kModernBroken> (x, s);
        case kTubeSymmetric:
            return shapeOne<kTubeSymmetric> (x, s);
        case kTubeAsymmetric:
            return shapeOne<kTubeAsymmetric> (x, s);
        case kTransistorSubtle:
            return shapeOne<kTransistorSubtle> (x, s);
        case kTransistorWarm:
            return shapeOne<kTransistorWarm> (x, s);
        case kTransistorHot:
            return shapeOne<kTransistorHot> (x, s);
        case kTransistorBroken:
            return shapeOne<kTransistorBroken> (x, s);
        case kPolynomialSubtle:
            return shapeOne<kPolynomialSubtle> (x, s);
        case kPolynomialWarm:
            return shapeOne<kPolynomialWarm> (x, s);
        case kPolynomialHot:
            return shapeOne<kPolynomialHot> (x, s);
        case kPolynomialBroken:
            return shapeOne<kPolynomialBroken> (x, s);
        default:
            return shapeOne<kTape> (x, s);
    }
}

template <int kind>
void OversampledShaper::shapeBlock (const Stereo* in, Stereo* out, int count, int numLanes) noexcept
{
    LaneState& a = state[0];
    LaneState& b = state[1];
    if constexpr (kind == kTubeSymmetric || kind == kTubeAsymmetric)
    {
        // Both lanes at once (a silent second lane costs nothing extra here; the cheaper curves
        // below skip it).
        Stereo env1{a.tubeEnv1, b.tubeEnv1}, env2{a.tubeEnv2, b.tubeEnv2};
        for (int m = 0; m < count; ++m)
            out[m] = tubeSample (in[m], env1, env2, k, kind == kTubeAsymmetric);
        // The envelopes ran in local copies; storing them back lets the next block continue where
        // this one ended.
        a.tubeEnv1 = env1[0], b.tubeEnv1 = env1[1];
        a.tubeEnv2 = env2[0], b.tubeEnv2 = env2[1];
        return;
    }
    else if constexpr (kind == kModernSubtle || kind == kModernWarm || kind == kTransistorSubtle)
    {
        // Anti-aliased curves on ln cosh: F(x) and the divided difference for both lanes at
        // once, the rest of the step (the rare tiny step) lane by lane.
        using Curve = std::conditional_t<
            kind == kModernSubtle, curves::ModernSubtle,
            std::conditional_t<kind == kModernWarm, curves::ModernWarm, curves::TransistorSubtle>>;
        // Unlike the tube and tape branches, nothing is stored back here, so the next block relies
        // on adaaStep having kept a.adaa and b.adaa current.
        Stereo x1{a.adaa.x1, b.adaa.x1}, integral1{a.adaa.integral1, b.adaa.integral1};
        for (int m = 0; m < count; ++m)
        {
            const Stereo x = in[m];
            const Stereo integral = Curve::F (x);
            // A repeated sample makes this 0 / 0. The quotient is only a candidate, handed to
            // adaaStep along with the sample, its integral and the lane's state.
            const Stereo divided = (integral - integral1) / (x - x1);
            out[m] = Stereo{adaaStep<Curve> (x[0], integral[0], divided[0], a.adaa),
                            adaaStep<Curve> (x[1], integral[1], divided[1], b.adaa)};
            x1 = x;
            integral1 = integral;
        }
        return;
    }
    else if constexpr (kind == kTape)
    {
        Stereo p1{a.pre1, b.pre1}, p2{a.pre2, b.pre2}, tm{a.tapeM, b.tapeM};
        Stereo y1{a.tapeY1, b.tapeY1}, d1{a.de1, b.de1}, d2{a.de2, b.de2};
        for (int m = 0; m < count; ++m)
            out[m] = tapeSample (in[m], p1, p2, tm, y1, d1, d2, k);
        // Every local copied in above must be stored here, or the filters and the backlash would
        // jump at block borders.
        a.pre1 = p1[0], b.pre1 = p1[1], a.pre2 = p2[0], b.pre2 = p2[1];
        a.tapeM = tm[0], b.tapeM = tm[1], a.tapeY1 = y1[0], b.tapeY1 = y1[1];
        a.de1 = d1[0], b.de1 = d1[1], a.de2 = d2[0], b.de2 = d2[1];
        return;
    }
    if (numLanes == 2)
    {
        for (int m = 0; m < count; ++m)
        {
            const double y0 = shapeOne<kind> (in[m][0], a);
            const double y1 = shapeOne<kind> (in[m][1], b);
            out[m] = Stereo{y0, y1};
        }
    }
    else
    {
        // With one channel the second lane outputs silence and its curve state stands still.
        for (int m = 0; m < count; ++m)
            out[m] = Stereo{shapeOne<kind> (in[m][0], a), 0.0};
    }
}

void OversampledShaper::shapeBlock (const Stereo* in, Stereo* out, int count, int numLanes,
                                    int kind) noexcept
{
    // Choosing here, outside the sample loop, lets each instantiation run without testing the kind
    // per sample.
    switch (kind)
    {
        case kModernSubtle:
            return shapeBlock<kModernSubtle> (in, out, count, numLanes);
        case kModernWarm:
            return shapeBlock<kModernWarm> (in, out, count, numLanes);
        case kModernHot:
            return shapeBlock<kModernHot> (in, out, count, numLanes);
        case kModernBroken:
            return shapeBlock<kModernBroken> (in, out, count, numLanes);
        case kTubeSymmetric:
            return shapeBlock<kTubeSymmetric> (in, out, count, numLanes);
        case kTubeAsymmetric:
            return shapeBlock<kTubeAsymmetric> (in, out, count, numLanes);
        case kTransistorSubtle:
            return shapeBlock<kTransistorSubtle> (in, out, count, numLanes);
        case kTransistorWarm:
            return shapeBlock<kTransistorWarm> (in, out, count, numLanes);
        case kTransistorHot:
            return shapeBlock<kTransistorHot> (in, out, count, numLanes);
        case kTransistorBroken:
            return shapeBlock<kTransistorBroken> (in, out, count, numLanes);
        case kPolynomialSubtle:
            return shapeBlock<kPolynomialSubtle> (in, out, count, numLanes);
        case kPolynomialWarm:
            return shapeBlock<kPolynomialWarm> (in, out, count, numLanes);
        case kPolynomialHot:
            return shapeBlock<kPolynomialHot> (in, out, count, numLanes);
        case kPolynomialBroken:
            return shapeBlock<kPolynomialBroken> (in, out, count, numLanes);
        default:
            return shapeBlock<kTape> (in, out, count, numLanes);
    }
}

//==============================================================================
void OversampledShaper::process (const float* const* in, float* const* out, int numLanes, int n,
                                 const FirBank& bank, int ch, int fl) noexcept
{
    // The buffers hold no more than maxBlock samples, so callers have to split longer blocks
    // themselves.
    n = std::min (n, maxBlock);
    if (n <= 0)
        return;
    const int F = bank.factor();
    // The stored flavour is already limited, so fl is limited too before comparing; otherwise a
    // value such as 7 would rebuild the constants on every call.
    if (F != factor || ch != character || std::clamp (fl, 0, 3) != flavour)
        configure (F, ch, fl);

    numLanes = (numLanes >= 2 && in[1] != nullptr) ? 2 : 1;
    // Out of room: the history moves back to the front.
    const auto fit = [] (std::vector<Stereo>& v, size_t& pos, size_t count)
    {
        // With a maxBlock of 512, upInput holds 256 + 512 + 1024 = 1792 samples: three full blocks
        // fit and the fourth triggers the move. Afterwards a block always fits, and the copy runs
        // towards the front, so overlapping ranges are no problem.
        if (pos + count > v.size())
        {
            std::copy (v.begin() + (std::ptrdiff_t) (pos - historyLength),
                       v.begin() + (std::ptrdiff_t) pos, v.begin());
            pos = historyLength;
        }
    };
    fit (upInput, upPos, (size_t) n);
    fit (downInput, downPos, (size_t) (n * F));
    // Taken only after fit, which may have changed upPos.
    Stereo* base = upInput.data() + upPos;
    for (int i = 0; i < n; ++i)
        base[i] = Stereo{in[0][i], numLanes == 2 ? (double) in[1][i] : 0.0};

    // Reads the bank's upHistory() samples in front of base, and the decimator does likewise in
    // front of shaped. Neither may exceed historyLength, which limits a bank to 257 taps.
    bank.upsample (base, n, upOutput.data());
    // The curve writes directly behind the earlier shaped samples, which gives the decimator its
    // history without a copy.
    Stereo* shaped = downInput.data() + downPos;
    shapeBlock (upOutput.data(), shaped, n * F, numLanes, curve);
    bank.downsample (shaped, n, result.data());

    // All inputs were read before this first write, so in and out may be the same buffers.
    for (int i = 0; i < n; ++i)
        out[0][i] = (float) result[(size_t) i][0];
    // With one channel out[1] is not written at all; filling it is up to the caller.
    if (numLanes == 2 && out[1] != nullptr)
        for (int i = 0; i < n; ++i)
            out[1][i] = (float) result[(size_t) i][1];

    // The newest inputs are the histories of the next block where they lie.
    upPos += (size_t) n;
    // This position moves F times as far as upPos: 64 samples at a factor of 4 advance it by 256.
    downPos += (size_t) (n * F);
}

} // namespace ovsat
