/*
 * Adds a character to stereo audio: a tilt filter, then DC-blocked harmonics of the tilted signal
 * summed with the tilted signal itself, then a trim gain. makeCharacterTilts designs the filters
 * in advance, selectCharacterStage picks one with its mode and rate, and configure loads it and
 * clears the states. A stage must be prepared first, since that call allocates its buffers. Sound
 * then passes sample by sample through processSample or in chunks through renderStereo; in
 * oversampled mode these keep separate delay histories, so they can't be mixed between resets. A
 * pair of stages crossfades when the character changes.
 */
#include "CharacterStage.h"
#include "CharacterKernels.h"
#include "Fft.h"
#include "NaturalDesign.h"
#include "Stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oveq
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double minus18DbLinear = 0.12589254117941673;  // 10^(-18/20)
constexpr double minus36DbLinear = 0.015848931924611138; // 10^(-36/20)

// Per-sample counterpart of the block-end flush in the tilt kernel. NaN fails the comparison and
// passes through unchanged.
inline double flushTiny (double v) noexcept
{
    return std::abs (v) < 1e-30 ? 0.0 : v;
}
} // namespace

HarmonicSpec harmonicSpec (int character) noexcept
{
    switch (character)
    {
        case 1:
            return {true, true, -68.0, -82.0, 0.26, 0.51};
        case 2:
            return {true, false, 0.0, -70.0, 0.0, 0.46};
        case 3:
            return {true, true, -54.0, -76.0, 0.25, 0.49};
        case 4:
            return {true, true, -62.0, -60.0, 0.06, 0.31};
        default:
            return {};
    }
}

double characterTrimDb (int character) noexcept
{
    switch (character)
    {
        case 1:
            return 0.0348;
        case 2:
            return 0.0305;
        case 3:
            return 0.0575;
        case 4:
            return 0.2154;
        default:
            return 0.0;
    }
}

//==============================================================================
BiquadSections makeCharacterTiltNatural (int character, double rate) noexcept
{
    BiquadSections out;
    const auto analog = makeCharacterTiltAnalog (character);
    // The result holds two sections at most, whatever the analog prototype returns.
    for (int i = 0; i < std::min (analog.count, 2); ++i)
    {
        const auto& s = analog.sections[i];
        out.sections[out.count++] = refineSection (s, rate, designMatchedSection (s, rate), 1.0);
    }
    // Scales the response to magnitude 1 at 1 kHz: sections that reach 1.25 there get a gain of
    // 0.8. evaluate includes the gain, so it has to run while gain is still 1.
    if (out.count > 0)
        out.gain = 1.0 / std::abs (out.evaluate (1000.0, rate));
    return out;
}

void makeCharacterTilts (CharacterTilts& tilts, double fs) noexcept
{
    // A digital filter fits one sample rate only, hence a set per rate at which a stage can run.
    // Designing them here leaves just a table lookup for the moment of a change.
    for (int c = 0; c < 5; ++c)
    {
        tilts.base[c] = makeCharacterTiltDigital (c, fs);
        tilts.twice[c] = makeCharacterTiltNatural (c, 2.0 * fs);
        tilts.fourTimes[c] = makeCharacterTiltNatural (c, 4.0 * fs);
        tilts.analog[c] = makeCharacterTiltAnalog (c);
    }
}

//==============================================================================
void CharacterStage::prepare (double sampleRate, bool wideAllowed)
{
    // Pair 0 serves factor index 1 and pair 1 factor index 2, with one oversampler per channel
    // because the per-sample path keeps its filter history inside them.
    for (int ch = 0; ch < 2; ++ch)
    {
        oversamplers[0][ch].prepare (1, 2);
        oversamplers[1][ch].prepare (2, 3);
    }
    wide = wideAllowed && wideVectors();
    // Sized for the longer of the two filters, so configure can change the factor later without
    // allocating.
    historyLength =
        std::max (oversamplers[0][0].getTapsPerPhase(), oversamplers[1][0].getTapsPerPhase());
    // Each buffer is historyLength past frames followed by room for one chunk, at two doubles a
    // frame. With 100 past frames and a chunk of 32 that would be 264 doubles.
    const auto length = (size_t) (2 * (historyLength + blockChunk));
    dryHistory.assign (length, 0.0);
    upHistory.assign (length, 0.0);
    for (auto& h : subHistory)
        h.assign (length, 0.0);
    blockOut.assign ((size_t) (2 * blockChunk), 0.0);

    // The phases' nonzero spans, and whether each reads the same backwards (the linear-phase
    // prototype's middle phases do): those filters run folded.
    const auto spanOf = [] (const double* c, int taps)
    {
        // Zeros at both ends are dropped so the kernels skip them. Coefficients 0, 0, 3, 5, 3, 0
        // give first = 2, count = 3 and symmetric; a phase of zeros only gives count = 0.
        FirSpan span;
        int last = taps - 1;
        while (span.first < taps && c[span.first] == 0.0)
            ++span.first;
        while (last > span.first && c[last] == 0.0)
            --last;
        span.count = std::max (0, last - span.first + 1);
        double largest = 0.0;
        for (int j = span.first; j <= last; ++j)
            largest = std::max (largest, std::abs (c[j]));
        // A single tap has nothing to fold. The tolerance is relative to the largest coefficient,
        // so rounding in the filter design does not hide a true mirror image.
        span.symmetric = span.count > 1;
        for (int j = 0; j < span.count && span.symmetric; ++j)
            span.symmetric = std::abs (c[span.first + j] - c[last - j]) <= 1e-15 * largest;
        return span;
    };
    // Both channels of a pair are prepared alike, so the coefficients of channel 0 stand for both.
    for (int f = 0; f < 2; ++f)
    {
        const Oversampler& os = oversamplers[f][0];
        for (int ph = 0; ph < os.getFactor(); ++ph)
        {
            upSpans[f][ph] = spanOf (os.interpolatorPhase (ph), os.getTapsPerPhase());
            downSpans[f][ph] = spanOf (os.decimatorPhase (ph), os.getTapsPerPhase());
        }
    }
    // Comes last because it ends in reset, which writes into the buffers allocated above.
    configure (0, baseRate, 0, BiquadSections{}, sampleRate);
}

// Allocates nothing, but clears every filter and delay, so calling it on a stage that is being
// heard interrupts the sound. rate is the rate the stage itself runs at, not necessarily the
// host's.
void CharacterStage::configure (int newCharacter, int newMode, int newFactorIndex,
                                const BiquadSections& newTilt, double rate) noexcept
{
    character = newCharacter;
    mode = newMode;
    factorIndex = newFactorIndex;
    active = character != 0;
    tilt = active ? newTilt : BiquadSections{};

    const auto s = harmonicSpec (character);
    // For small v the even term is evenCoef v^2 / 4, so a sine of amplitude A yields a second
    // harmonic of evenCoef A^2 / 8. Solving for the wanted level relative to a -18 dB sine gives
    // this formula: a total of -60 dB makes evenCoef about 0.0635.
    evenCoef = s.enabled && s.hasEven
                   ? 8.0 * std::pow (10.0, (s.h2Db + s.h2Trim) / 20.0) / minus18DbLinear
                   : 0.0;
    // The odd term is about oddCoef v^3 / 16, whose third harmonic is oddCoef A^3 / 64; relative
    // to A that leaves A^2, hence the -36 dB divisor. A total of -60 dB gives about -4.04. The
    // minus sign makes the term oppose the signal, so it slightly lowers the peaks.
    oddCoef =
        s.enabled ? -64.0 * std::pow (10.0, (s.h3Db + s.h3Trim) / 20.0) / minus36DbLinear : 0.0;
    harmonicsOn = active && s.enabled;
    // Decibels to linear gain: a trim of 0.2154 dB becomes about 1.0251.
    outputGain = character == 0 ? 1.0 : std::pow (10.0, characterTrimDb (character) * 0.05);

    // The direct signal waits, in base-rate samples, for harmonics that pass through the up and
    // down filters. The other modes run no such filters here and need no delay.
    dryDelay = mode == oversampledHarmonics ? (factorIndex == 2   ? 88
                                               : factorIndex == 1 ? 72
                                                                  : 0)
                                            : 0;
    // selected points into this object's own array, so a copied stage would still refer to the
    // oversamplers of the one it came from.
    selectedIndex = factorIndex == 2 ? 1 : 0;
    selected = oversamplers[selectedIndex];

    // The pole is exp (-2 pi 5 / rate), about 0.999346 at 48 kHz. Both channels get a copy because
    // the kernel loads r as a pair.
    for (int ch = 0; ch < 2; ++ch)
        dcR[ch] = std::exp (-31.41592653589793 / rate); // 5 Hz at the stage's rate

    reset();
}

// Needs the buffers from prepare. The settings stay; only the signal memory goes.
void CharacterStage::reset() noexcept
{
    for (auto& a : tiltS1)
        a[0] = a[1] = 0.0;
    for (auto& a : tiltS2)
        a[0] = a[1] = 0.0;
    for (auto& pair : oversamplers)
        for (auto& os : pair)
            os.reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        dcX1[ch] = dcY1[ch] = 0.0;
        std::fill (std::begin (dryRing[ch]), std::end (dryRing[ch]), 0.0);
    }
    dryPos = 0;
    // Only the past matters: every chunk writes its own samples before reading them.
    const auto past = (size_t) (2 * historyLength);
    std::fill_n (dryHistory.data(), past, 0.0);
    std::fill_n (upHistory.data(), past, 0.0);
    for (auto& h : subHistory)
        std::fill_n (h.data(), past, 0.0);
}

// Per-sample twin of the block kernel. As y stays within +-0.5, the result stays within |oddCoef|
// / 2 + |evenCoef|. A non-finite result is not masked here; dcBlock turns it into 0.
double CharacterStage::harmonic (double v) const noexcept
{
    // soft saturation keeps g bounded; for small v, y = v / 4
    const double u = v * 0.25;
    const double y = u / std::sqrt (1.0 + 4.0 * u * u);
    return 4.0 * (oddCoef * y * y * y + evenCoef * y * y);
}

double CharacterStage::tiltSample (int ch, double x) noexcept
{
    for (int k = 0; k < tilt.count; ++k)
    {
        const auto& b = tilt.sections[k];
        // y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y
        const double y = b.b0 * x + tiltS1[k][ch];
        // Uses the new y but the old second state, so it must run before the next line overwrites
        // that state.
        tiltS1[k][ch] = flushTiny (b.b1 * x - b.a1 * y + tiltS2[k][ch]);
        tiltS2[k][ch] = flushTiny (b.b2 * x - b.a2 * y);
        x = y;
    }
    return x * tilt.gain;
}

double CharacterStage::dcBlock (int ch, double x) noexcept
{
    const double xs = std::isfinite (x) ? x : 0.0;
    const double y = xs - dcX1[ch] + dcR[ch] * dcY1[ch];
    dcX1[ch] = xs;
    dcY1[ch] = y;
    // Tests x and not xs, so a replaced NaN does not count as silence and the decay goes on.
    if (x == 0.0 && std::abs (y) < 1e-30)
    {
        dcX1[ch] = dcY1[ch] = 0.0;
        return 0.0;
    }
    return y;
}

// Both channels use the same dryPos, so the caller runs channel 0 and channel 1 for one frame and
// then calls advance().
double CharacterStage::processSample (int ch, double x) noexcept
{
    if (mode != oversampledHarmonics)
    {
        if (!active)
            return x;
        const double a = tiltSample (ch, x);
        if (!harmonicsOn)
            return a * outputGain;
        return (a + dcBlock (ch, harmonic (a))) * outputGain;
    }

    if (active)
        x = tiltSample (ch, x);

    dryRing[ch][dryPos] = x;
    // Written before it is read, so a delay of 0 returns the current sample. The mask needs a
    // power-of-two ring: with 128 slots, position 10 and a delay of 88 read slot 50.
    const double a = dryRing[ch][(dryPos - dryDelay + dryRingSize) & (dryRingSize - 1)];
    if (!harmonicsOn)
        return a * outputGain;

    // Four slots, so the oversampling factor must not exceed 4.
    double sub[4];
    auto& os = selected[ch];
    os.upsample (x, sub);
    for (int i = 0; i < os.getFactor(); ++i)
        sub[i] = harmonic (sub[i]);
    const double b = os.downsample (sub);
    return (a + dcBlock (ch, b)) * outputGain;
}

// Moves the newest historyLength frames to the front, ready for the next chunk. The ranges overlap
// when n is below historyLength, hence memmove. With harmonics off the other buffers are not
// written, and turning them on goes through configure, which clears them.
void CharacterStage::shiftHistories (int n) noexcept
{
    const auto past = sizeof (double) * (size_t) (2 * historyLength);
    std::memmove (dryHistory.data(), dryHistory.data() + 2 * n, past);
    if (!harmonicsOn)
        return;
    std::memmove (upHistory.data(), upHistory.data() + 2 * n, past);
    for (int s = 0; s < selected->getFactor(); ++s)
        std::memmove (subHistory[s].data(), subHistory[s].data() + 2 * n, past);
}

// n must not exceed blockChunk. The inputs are only read, so two stages can render the same
// samples; the result lives in blockOut and holds until the next call on this stage.
const double* CharacterStage::renderStereo (const float* left, const float* right, int n) noexcept
{
    double* out = blockOut.data();
    if (mode == insideOversampled)
    {
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = processSample (0, left[i]);
            out[2 * i + 1] = processSample (1, right[i]);
            advance();
        }
        return out;
    }

    const int m = 2 * n; // doubles in the chunk
    const int past = 2 * historyLength;
    double* x = dryHistory.data() + past;
    if (!active)
    {
        for (int i = 0; i < n; ++i)
        {
            x[2 * i] = left[i];
            x[2 * i + 1] = right[i];
        }
    }
    else
        character::tilt (tilt, left, right, x, n, tiltS1, tiltS2, wide);

    const double gain = outputGain;
    if (mode == baseRate)
    {
        if (!active)
        {
            std::copy_n (x, m, out);
            return out;
        }
        if (!harmonicsOn)
        {
            for (int k = 0; k < m; ++k)
                out[k] = x[k] * gain;
            return out;
        }
        // This mode looks at no past samples, so the sub-sample buffer is plain scratch space and
        // no history is shifted.
        double* b = subHistory[0].data() + past;
        std::copy_n (x, m, b);
        character::harmonic (b, m, oddCoef, evenCoef, wide);
        // Must follow the harmonic: its even term is a square, which has a nonzero mean that would
        // otherwise shift the output.
        character::dcBlock (b, n, dcR, dcX1, dcY1, wide);
        for (int k = 0; k < m; ++k)
            out[k] = (x[k] + b[k]) * gain;
        return out;
    }

    // Reaches dryDelay frames into the past, so historyLength must be at least that large.
    const double* dry = x - 2 * dryDelay;
    // The delay stays even without harmonics, so the stage's latency does not depend on the
    // character.
    if (!harmonicsOn)
    {
        for (int k = 0; k < m; ++k)
            out[k] = dry[k] * gain;
        shiftHistories (n);
        return out;
    }

    // Up: phase i of the interpolator gives sub-sample i; the harmonic of each; down.
    const Oversampler& os = *selected;
    const int factor = os.getFactor();
    double* up = upHistory.data() + past;
    // A non-finite sample would otherwise spoil every output whose filter window contains it. The
    // direct path keeps it as it came.
    for (int k = 0; k < m; ++k)
        up[k] = std::isfinite (x[k]) ? x[k] : 0.0;
    for (int ph = 0; ph < factor; ++ph)
    {
        double* sub = subHistory[ph].data() + past;
        const double* c = os.interpolatorPhase (ph);
        const int one = os.interpolatorSingleTap (ph);
        const FirSpan& span = upSpans[selectedIndex][ph];
        // A phase with a single tap is a delay and a gain, so one multiply per value replaces the
        // filter. 2 * one steps back whole frames and stays on the same channel.
        if (one >= 0)
            for (int k = 0; k < m; ++k)
                sub[k] = up[k - 2 * one] * c[one];
        else
            character::fir (up - 2 * span.first, c + span.first, span.count, sub, n, false,
                            span.symmetric, wide);
        character::harmonic (sub, m, oddCoef, evenCoef, wide);
    }
    double* b = out;
    // Output time t ends at sub-sample 0 of frame t. With a factor of 4, phases 1 to 3 therefore
    // start at sub-samples of frame t - 1, which is why their pointer lies one frame earlier.
    for (int ph = 0; ph < factor; ++ph)
    {
        // sub-samples after the first count from the previous call on
        const double* sub = subHistory[ph].data() + past - (ph == 0 ? 0 : 2);
        const double* c = os.decimatorPhase (ph);
        const int one = os.decimatorSingleTap (ph);
        const FirSpan& span = downSpans[selectedIndex][ph];
        // Phase 0 overwrites b, which still holds the previous chunk, and later phases add to it.
        // The filter branch does the same through its accumulate argument.
        if (one >= 0)
            for (int k = 0; k < m; ++k)
                b[k] = (ph == 0 ? 0.0 : b[k]) + sub[k - 2 * one] * c[one];
        else
            character::fir (sub - 2 * span.first, c + span.first, span.count, b, n, ph > 0,
                            span.symmetric, wide);
    }
    character::dcBlock (b, n, dcR, dcX1, dcY1, wide);
    for (int k = 0; k < m; ++k)
        out[k] = (dry[k] + b[k]) * gain;
    // Must come after the sum, because dry points into the history being moved.
    shiftHistories (n);
    return out;
}

void CharacterStage::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int nc = std::clamp (numChannels, 0, 2);
    if (nc == 0 || (mode == baseRate && !active))
        return; // Clean at the base rate: untouched, not even multiplied
    float* left = channels[0];
    // With one channel both pointers are equal and the second result is dropped. Each chunk is
    // rendered completely before left is written, so the sharing does no harm.
    float* right = nc > 1 ? channels[1] : channels[0];
    for (int i = 0; i < numSamples; i += blockChunk)
    {
        const int n = std::min (blockChunk, numSamples - i);
        const double* y = renderStereo (left + i, right + i, n);
        for (int k = 0; k < n; ++k)
            left[i + k] = (float) y[2 * k];
        if (nc > 1)
            for (int k = 0; k < n; ++k)
                right[i + k] = (float) y[2 * k + 1];
    }
}

//==============================================================================
void selectCharacterStage (CharacterStage& stage, int character, int kind,
                           const CharacterTilts& tilts, double fs) noexcept
{
    // c only bounds the table index; the stage receives the character as given.
    const int c = character >= 0 && character < 5 ? character : 0;
    // Kinds 1 and 2 keep the tilt at fs and oversample just the harmonics. Kinds 3 and 4 run the
    // whole stage at two or four times fs, so both the tilt set and the DC blocker's rate must
    // match.
    switch (kind)
    {
        case 0:
            stage.configure (character, CharacterStage::baseRate, 0, tilts.base[c], fs);
            break;
        case 1:
            stage.configure (character, CharacterStage::oversampledHarmonics, 1, tilts.base[c], fs);
            break;
        case 2:
            stage.configure (character, CharacterStage::oversampledHarmonics, 2, tilts.base[c], fs);
            break;
        case 3:
            stage.configure (character, CharacterStage::insideOversampled, 1, tilts.twice[c],
                             2.0 * fs);
            break;
        case 4:
            stage.configure (character, CharacterStage::insideOversampled, 2, tilts.fourTimes[c],
                             4.0 * fs);
            break;
        // Other kinds get a tilt with no sections and unit gain.
        default:
            stage.configure (character, CharacterStage::oversampledHarmonics, 2, BiquadSections{},
                             fs);
            break;
    }
}

//==============================================================================
void CharacterStagePair::prepare (double fs, bool wideAllowed)
{
    for (auto& s : stages)
        s.prepare (fs, wideAllowed);
    // 20 ms of fade after 15 ms of waiting: 960 and 720 samples at 48 kHz. The minimum of 1 keeps
    // the division in crossfadeWeight valid.
    stageFadeLength = std::max (1, (int) std::lround (fs * 0.02));
    stagePreDelayLength = std::max (1, (int) std::lround (fs * 0.015));
    activeStage = 0;
    stageFadePos = -1;
    stagePreDelay = 0;
}

void CharacterStagePair::reset (const CharacterTilts& tilts, double fs) noexcept
{
    activeStage = 0;
    stageFadePos = -1;
    stagePreDelay = 0;
    selectCharacterStage (stages[0], 0, 0, tilts, fs);
    // Clearing the states is enough for the idle stage, since beginCharacterChange configures it
    // again before use.
    stages[1].reset();
}

bool CharacterStagePair::beginCharacterChange (int character, int kind, const CharacterTilts& tilts,
                                               double fs) noexcept
{
    // A refused change leaves the pair untouched and is not stored, so the caller has to ask
    // again.
    if (crossfadeRunning())
        return false; // a second change waits for the first to finish
    selectCharacterStage (other(), character, kind, tilts, fs);
    stageFadePos = 0;
    // During the wait both stages run but the new one has weight 0, which lets its filters and
    // delays fill before it is heard.
    stagePreDelay = stagePreDelayLength;
    return true;
}

// Takes effect at once, without a fade, and clears the active stage. A running crossfade is
// dropped along with the incoming character.
void CharacterStagePair::changeKind (int kind, const CharacterTilts& tilts, double fs) noexcept
{
    stageFadePos = -1;
    stagePreDelay = 0;
    selectCharacterStage (active(), active().getCharacter(), kind, tilts, fs);
}

double CharacterStagePair::crossfadeWeight() const noexcept
{
    if (stagePreDelay > 0)
        return 0.0;
    // Raised cosine from just above 0 to exactly 1. For a length of 960, position 479 gives t =
    // 0.5 and a weight of 0.5, and position 959 gives 1, so the swap that follows makes no jump.
    const double t = std::min ((stageFadePos + 1) / (double) stageFadeLength, 1.0);
    return 0.5 - 0.5 * std::cos (t * pi);
}

void CharacterStagePair::stepCrossfade() noexcept
{
    if (stagePreDelay > 0)
    {
        --stagePreDelay;
        return;
    }
    // The stages swap roles by index, so nothing is copied. The old one stays as it was until the
    // next change configures it.
    if (++stageFadePos >= stageFadeLength)
    {
        activeStage = 1 - activeStage;
        stageFadePos = -1;
    }
}

void runCharacterStages (CharacterStagePair& pair, float* const* channels, int numChannels,
                         int numSamples) noexcept
{
    const int nc = std::clamp (numChannels, 0, 2);
    if (nc == 0)
    {
        // Without channels the fade still advances with time, so it can't stay pending and block
        // later changes.
        for (int i = 0; i < numSamples && pair.crossfadeRunning(); ++i)
            pair.stepCrossfade();
        return;
    }

    float* left = channels[0];
    float* right = nc > 1 ? channels[1] : channels[0];
    for (int i = 0; i < numSamples;)
    {
        auto& a = pair.active();
        if (!pair.crossfadeRunning())
        {
            float* rest[2] = {left + i, right + i};
            a.processBlock (rest, nc, numSamples - i);
            return;
        }

        // Both stages up to the end of the crossfade at most, then the incoming one alone.
        auto& o = pair.other();
        // Steps left until the swap: at the start, 720 + 960 - 0 = 1680 at 48 kHz. Limiting n to
        // this keeps ya as the outgoing stage for the whole chunk.
        const int fadeLeft = pair.stagePreDelay + pair.stageFadeLength - pair.stageFadePos;
        const int n = std::min ({numSamples - i, CharacterStage::blockChunk, fadeLeft});
        // Both stages must render before the loop below writes, because it overwrites the input
        // they share.
        const double* ya = a.renderStereo (left + i, right + i, n);
        const double* yo = o.renderStereo (left + i, right + i, n);
        for (int k = 0; k < n; ++k)
        {
            // The two weights add up to 1, so a signal equal in both stages passes at constant
            // level.
            const double c = pair.crossfadeWeight();
            left[i + k] = (float) (ya[2 * k] * (1.0 - c) + yo[2 * k] * c);
            if (nc > 1)
                right[i + k] = (float) (ya[2 * k + 1] * (1.0 - c) + yo[2 * k + 1] * c);
            pair.stepCrossfade();
        }
        i += n;
    }
}

} // namespace oveq
