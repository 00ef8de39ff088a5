// The reference stages: see ReferenceStages.h.

#include "ReferenceStages.h"

#include <cmath>

namespace oveq::reference
{

//==============================================================================
// Oversampler



namespace
{
constexpr double pi = 3.14159265358979323846;

struct KindSpec
{
    // Round-trip delay in base-rate samples: upsampling and downsampling each take half of it,
    // because the filter has baseDelay * factor + 1 taps.
    int baseDelay;
    double cutoffScale; // times 0.5 / F
    // Shape of the Kaiser window: a larger value gives more stopband attenuation but a wider
    // transition band at the same length.
    double beta;
};

// Longer filters buy a steeper cutoff at the price of latency. The delays of kinds 2 and 3 are
// repeated as plain numbers in CharacterStage::configure, so both places must change together.
KindSpec kindSpec (int kind) noexcept
{
    switch (kind)
    {
        case 1:
            return {8, 0.9, 5.0};
        case 2:
            return {72, 1.0, 10.5};
        case 3:
            return {88, 1.0, 12.75};
        default:
            return {32, 0.92, 7.0};
    }
}

inline double finiteOrZero (double x) noexcept
{
    return std::isfinite (x) ? x : 0.0;
}

// Four interleaved partial sums keep the adds independent.
inline double dot (const double* a, const double* b, int n) noexcept
{
    // The grouping of the sums is part of the result, since floating-point addition depends on
    // order. For n = 73, 72 products are spread over the four sums and the last one goes to s0.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}
} // namespace



int Oversampler::baseDelayForKind (int k) noexcept
{
    return kindSpec (k).baseDelay;
}

// Allocates, so it must not run on the audio thread. Factor codes 1, 2 and 3 give factors 2, 4 and
// 8; any other code gives factor 1, which is a plain delay without filtering.
void Oversampler::prepare (int newFactorCode, int newKind)
{
    factorCode = newFactorCode;
    kind = newKind;
    factor = factorCode == 1 ? 2 : factorCode == 2 ? 4 : factorCode == 3 ? 8 : 1;
    const auto spec = kindSpec (kind);

    if (factor == 1)
    {
        // With factor 1 the delay line alone supplies the kind's latency. It has one slot more
        // than the delay, because downsample writes first and then reads the oldest slot.
        taps = 1;
        tapsPerPhase = 1;
        prototype.assign (1, 1.0);
        polyphase.clear();
        upRing.clear();
        downRing.clear();
        delayLine.assign ((size_t) spec.baseDelay + 1, 0.0);
    }
    else
    {
        // Factor 2 with kind 2 gives 72 * 2 + 1 = 145 taps. The centre is tap 72, or 36 base
        // samples, so up and down together delay by exactly 72.
        taps = spec.baseDelay * factor + 1;
        prototype = designKaiserLowpass (taps, spec.cutoffScale * 0.5 / factor, spec.beta);
        // Rounded up, so 145 taps at factor 2 give 73 per phase. Phase 1 has only 72 real taps,
        // and its last entry stays zero.
        tapsPerPhase = (taps + factor - 1) / factor;
        polyphase.assign ((size_t) (factor * tapsPerPhase), 0.0);
        // Phase i takes every factor-th tap starting at tap i. The scaling by factor restores the
        // level that is lost when one input sample is spread over factor output samples.
        for (int i = 0; i < factor; ++i)
            for (int j = 0; j < tapsPerPhase; ++j)
                if (i + j * factor < taps)
                    polyphase[(size_t) (i * tapsPerPhase + j)] =
                        factor * prototype[(size_t) (i + j * factor)];
        // Both rings are twice the filter length, so a full history can be read in one piece from
        // whichever position is newest.
        upRing.assign ((size_t) (2 * tapsPerPhase), 0.0);
        downRing.assign ((size_t) (2 * taps), 0.0);
        delayLine.clear();
    }
    reset();
}

void Oversampler::reset() noexcept
{
    std::fill (upRing.begin(), upRing.end(), 0.0);
    std::fill (downRing.begin(), downRing.end(), 0.0);
    std::fill (delayLine.begin(), delayLine.end(), 0.0);
    upPos = downPos = delayPos = 0;
}

// Writes factor samples to out for one input sample. The zeros that upsampling would insert
// between inputs are not computed: each output needs only its own phase of the filter.
void Oversampler::upsample (double x, double* out) noexcept
{
    if (factor == 1)
    {
        out[0] = x;
        return;
    }

    const int P = tapsPerPhase;
    // The position moves backwards, so the newest sample comes first and older ones follow, in the
    // same order as the taps.
    upPos = (upPos == 0 ? P : upPos) - 1;
    // A NaN stored in the ring would spoil every output until it was overwritten, tapsPerPhase
    // samples later.
    x = finiteOrZero (x);
    // Each sample is stored twice, P apart, so the dot product never wraps.
    upRing[(size_t) upPos] = upRing[(size_t) (upPos + P)] = x;
    const double* history = upRing.data() + upPos;
    for (int i = 0; i < factor; ++i)
        out[i] = dot (history, polyphase.data() + i * P, P);
}

// Takes factor samples and returns one. Only the output that is kept gets computed, so the cost is
// a single dot product per base-rate sample.
double Oversampler::downsample (const double* in) noexcept
{
    if (factor == 1)
    {
        // An empty line means no delay, and returning here also keeps the modulo below from
        // dividing by zero.
        if (delayLine.empty())
            return in[0];
        // Write, advance, read: the slot after the newest one holds the oldest sample, size - 1
        // samples back, which is baseDelay.
        delayLine[(size_t) delayPos] = in[0];
        delayPos = (delayPos + 1) % (int) delayLine.size();
        return delayLine[(size_t) delayPos];
    }

    const int L = taps;
    auto insert = [this, L] (double v)
    {
        downPos = (downPos == 0 ? L : downPos) - 1;
        downRing[(size_t) downPos] = downRing[(size_t) (downPos + L)] = finiteOrZero (v);
    };

    // The output is taken right after the first sub-sample, which lines up with out[0] of
    // upsample. The remaining ones are stored afterwards and count towards the next call;
    // computing after all of them would shift the delay by a fraction of a base sample.
    insert (in[0]);
    const double y = dot (prototype.data(), downRing.data() + downPos, L);
    for (int i = 1; i < factor; ++i)
        insert (in[i]);
    return y;
}

//==============================================================================
// Character stage



namespace
{
constexpr double minus18DbLinear = 0.12589254117941673;  // 10^(-18/20)
constexpr double minus36DbLinear = 0.015848931924611138; // 10^(-36/20)

// Keeps decaying filter states out of the denormal range, where arithmetic can become very slow.
inline double flushTiny (double v) noexcept
{
    return std::abs (v) < 1e-30 ? 0.0 : v;
}
} // namespace



//==============================================================================


//==============================================================================
void CharacterStage::prepare (double sampleRate)
{
    // Both oversampler pairs are built here, 2x with kind 2 and 4x with kind 3, so that configure
    // can switch between them without allocating.
    for (int ch = 0; ch < 2; ++ch)
    {
        oversamplers[0][ch].prepare (1, 2);
        oversamplers[1][ch].prepare (2, 3);
    }
    configure (0, baseRate, 0, BiquadSections{}, sampleRate);
}

// Sets the stage up for a character and a place in the signal path, then clears all its states. It
// is meant for a stage that is not being heard, or for a moment when a restart of its filters is
// acceptable.
void CharacterStage::configure (int newCharacter, int newMode, int newFactorIndex,
                                const BiquadSections& newTilt, double rate) noexcept
{
    character = newCharacter;
    mode = newMode;
    factorIndex = newFactorIndex;
    active = character != 0;
    tilt = active ? newTilt : BiquadSections{};

    const auto s = harmonicSpec (character);
    // For small v, harmonic gives evenCoef * v * v / 4, and a sine of peak A then has a second
    // harmonic of evenCoef * A * A / 8. With A at -18 dB this coefficient puts that harmonic h2Db
    // + h2Trim dB relative to the sine. A sum of -40 dB gives 8 * 0.01 / 0.1259 = 0.635.
    evenCoef = s.enabled && s.hasEven
                   ? 8.0 * std::pow (10.0, (s.h2Db + s.h2Trim) / 20.0) / minus18DbLinear
                   : 0.0;
    // The same reasoning for the cubic term, oddCoef * v^3 / 16. Cubing a sine yields its third
    // harmonic at -1/4, so its level is -oddCoef * A^3 / 64, and the minus sign here cancels that
    // one. A squared at -18 dB is the -36 dB constant.
    oddCoef =
        s.enabled ? -64.0 * std::pow (10.0, (s.h3Db + s.h3Trim) / 20.0) / minus36DbLinear : 0.0;
    harmonicsOn = active && s.enabled;
    outputGain = character == 0 ? 1.0 : std::pow (10.0, characterTrimDb (character) * 0.05);

    // The direct signal has to wait as long as the harmonics spend in the oversampler: 88 samples
    // for the 4x pair, 72 for the 2x pair. A mismatch would add the harmonics out of time with the
    // sound they belong to.
    dryDelay = mode == oversampledHarmonics ? (factorIndex == 2   ? 88
                                               : factorIndex == 1 ? 72
                                                                  : 0)
                                            : 0;
    selected = oversamplers[factorIndex == 2 ? 1 : 0];

    // 31.4159 is 2 * pi * 5. At 48 kHz the coefficient is about 0.99935; a stage running inside an
    // oversampled path must pass its higher rate, or the corner frequency would move up with the
    // factor.
    for (int ch = 0; ch < 2; ++ch)
        dcR[ch] = std::exp (-31.41592653589793 / rate); // 5 Hz at the stage's rate

    reset();
}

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
}

// Returns only the added harmonics, not v itself; the caller adds them to the direct signal.
double CharacterStage::harmonic (double v) const noexcept
{
    // soft saturation keeps g bounded; for small v, y = v / 4
    const double u = v * 0.25;
    // y approaches 0.5 in magnitude for large input, so the result stays below |oddCoef| / 2 +
    // |evenCoef|. For v = 4, u is 1 and y is 1 / sqrt (5) = 0.447.
    const double y = u / std::sqrt (1.0 + 4.0 * u * u);
    // The squared term also produces a constant offset, which is why processSample sends this
    // result through dcBlock.
    return 4.0 * (oddCoef * y * y * y + evenCoef * y * y);
}

double CharacterStage::tiltSample (int ch, double x) noexcept
{
    for (int k = 0; k < tilt.count; ++k)
    {
        const auto& b = tilt.sections[k];
        // y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y
        const double y = b.b0 * x + tiltS1[k][ch];
        // s1 takes the old s2, so it must be updated before s2 is overwritten.
        tiltS1[k][ch] = flushTiny (b.b1 * x - b.a1 * y + tiltS2[k][ch]);
        tiltS2[k][ch] = flushTiny (b.b2 * x - b.a2 * y);
        x = y;
    }
    return x * tilt.gain;
}

// One-pole high-pass: the difference to the previous input plus the decaying previous output. A
// constant input therefore fades to zero.
double CharacterStage::dcBlock (int ch, double x) noexcept
{
    // The previous output feeds back, so a single NaN would otherwise stay in the state until the
    // next reset.
    const double xs = std::isfinite (x) ? x : 0.0;
    const double y = xs - dcX1[ch] + dcR[ch] * dcY1[ch];
    dcX1[ch] = xs;
    dcY1[ch] = y;
    // In silence the tail is cut to exact zero once it is tiny, instead of decaying through
    // denormals.
    if (x == 0.0 && std::abs (y) < 1e-30)
    {
        dcX1[ch] = dcY1[ch] = 0.0;
        return 0.0;
    }
    return y;
}

// Handles one sample of one channel. The ring position is shared by both channels and is not moved
// here, so the caller must call advance() once, after all channels of that sample.
double CharacterStage::processSample (int ch, double x) noexcept
{
    // Without its own oversampling the stage adds no delay, and the harmonics are computed at
    // whatever rate it is called at. An inactive stage returns x unchanged.
    if (mode != oversampledHarmonics)
    {
        if (!active)
            return x;
        const double a = tiltSample (ch, x);
        if (!harmonicsOn)
            return a * outputGain;
        return (a + dcBlock (ch, harmonic (a))) * outputGain;
    }

    // An inactive stage in this mode skips the tilt but still goes through the delay below, so
    // choosing character 0 does not change the latency.
    if (active)
        x = tiltSample (ch, x);

    dryRing[ch][dryPos] = x;
    // The write comes first, so a delay of 0 would read x back. Adding the ring size keeps the
    // index from going negative, and the mask works only while that size is a power of two.
    const double a = dryRing[ch][(dryPos - dryDelay + dryRingSize) & (dryRingSize - 1)];
    if (!harmonicsOn)
        return a * outputGain;

    // Room for the largest factor in use: prepare builds the pairs with factors 2 and 4 only.
    double sub[4];
    auto& os = selected[ch];
    // The undelayed x goes in, as the oversampler adds the same delay that a already has.
    os.upsample (x, sub);
    for (int i = 0; i < os.getFactor(); ++i)
        sub[i] = harmonic (sub[i]);
    const double b = os.downsample (sub);
    return (a + dcBlock (ch, b)) * outputGain;
}

//==============================================================================
void selectCharacterStage (CharacterStage& stage, int character, int kind,
                           const CharacterTilts& tilts, double fs) noexcept
{
    // Only the index into the tilt tables is limited here, so an unknown character reads table 0
    // instead of running past the end.
    const int c = character >= 0 && character < 5 ? character : 0;
    // Kind 0 works at the base rate without latency. Kinds 1 and 2 oversample only the harmonics,
    // by 2 and 4, with 72 and 88 samples of delay. Kinds 3 and 4 are for a signal already at 2 or
    // 4 times the rate, so they need the tilts and the rate that belong to it.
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
        default:
            stage.configure (character, CharacterStage::oversampledHarmonics, 2, BiquadSections{},
                             fs);
            break;
    }
}

//==============================================================================
void CharacterStagePair::prepare (double fs)
{
    for (auto& s : stages)
        s.prepare (fs);
    // 20 ms of fade, 960 samples at 48 kHz.
    stageFadeLength = std::max (1, (int) std::lround (fs * 0.02));
    // 15 ms during which the incoming stage already runs unheard, so its cleared delay ring and
    // filters can fill. That is 720 samples at 48 kHz and 120 at 8 kHz, still more than the
    // longest stage delay of 88.
    stagePreDelayLength = std::max (1, (int) std::lround (fs * 0.015));
    activeStage = 0;
    // -1 stands for no crossfade; a running one counts up from 0.
    stageFadePos = -1;
    stagePreDelay = 0;
}

void CharacterStagePair::reset (const CharacterTilts& tilts, double fs) noexcept
{
    activeStage = 0;
    stageFadePos = -1;
    stagePreDelay = 0;
    selectCharacterStage (stages[0], 0, 0, tilts, fs);
    stages[1].reset();
}

// Starts a crossfade to a new character and returns whether it did. On false nothing has changed,
// and the caller has to ask again later.
bool CharacterStagePair::beginCharacterChange (int character, int kind, const CharacterTilts& tilts,
                                               double fs) noexcept
{
    if (crossfadeRunning())
        return false; // a second change waits for the first to finish
    // Only the unheard stage is configured, so clearing its states makes no click.
    selectCharacterStage (other(), character, kind, tilts, fs);
    stageFadePos = 0;
    stagePreDelay = stagePreDelayLength;
    return true;
}

// Switches at once, without a fade, and restarts the active stage from cleared states. It keeps
// that stage's character: a change still fading in is dropped and has to be started again.
void CharacterStagePair::changeKind (int kind, const CharacterTilts& tilts, double fs) noexcept
{
    stageFadePos = -1;
    stagePreDelay = 0;
    selectCharacterStage (active(), active().getCharacter(), kind, tilts, fs);
}

// Weight of the incoming stage. With a length of 960, position 479 gives t = 0.5 and weight 0.5,
// and position 959 gives exactly 1, so the swap in stepCrossfade is not audible as a step.
double CharacterStagePair::crossfadeWeight() const noexcept
{
    if (stagePreDelay > 0)
        return 0.0;
    const double t = std::min ((stageFadePos + 1) / (double) stageFadeLength, 1.0);
    return 0.5 - 0.5 * std::cos (t * pi);
}

// Called once per sample after both stages have run. The pre-delay is used up first, then the
// fade, so a change at 48 kHz lasts 720 + 960 = 1680 samples.
void CharacterStagePair::stepCrossfade() noexcept
{
    if (stagePreDelay > 0)
    {
        --stagePreDelay;
        return;
    }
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

    for (int i = 0; i < numSamples; ++i)
    {
        // Looked up anew for each sample, because stepCrossfade may swap the stages in the middle
        // of a block.
        auto& a = pair.active();
        if (!pair.crossfadeRunning())
        {
            // Leaving the whole block is fine here: nothing inside this loop can start a
            // crossfade, so the remaining samples would be untouched too.
            if (!a.isActive() && a.getMode() == CharacterStage::baseRate)
                return; // Clean at the base rate: untouched, not even multiplied
            for (int ch = 0; ch < nc; ++ch)
                channels[ch][i] = (float) a.processSample (ch, channels[ch][i]);
            a.advance();
            continue;
        }

        auto& o = pair.other();
        const double c = pair.crossfadeWeight();
        for (int ch = 0; ch < nc; ++ch)
        {
            // Read once before the channel is overwritten, since both stages must get the same
            // input.
            const double x = channels[ch][i];
            channels[ch][i] =
                (float) (a.processSample (ch, x) * (1.0 - c) + o.processSample (ch, x) * c);
        }
        a.advance();
        o.advance();
        pair.stepCrossfade();
    }
}

//==============================================================================
// Partitioned convolver



void KernelSpectra::allocate (int maxPartitions)
{
    // The buffers are sized here once. With partitions at 0 the kernel counts as empty, and
    // convolving with it gives silence.
    re.assign ((size_t) std::max (maxPartitions, 0) * fftSize, 0.0);
    im.assign ((size_t) std::max (maxPartitions, 0) * fftSize, 0.0);
    partitions = 0;
}

// Cuts the taps into blocks and stores the spectrum of each. Taps beyond the capacity of out are
// dropped; nothing is allocated, so out must have been sized before.
void partitionKernel (const double* taps, int length, KernelSpectra& out) noexcept
{
    constexpr int B = KernelSpectra::blockSize, N = KernelSpectra::fftSize;
    // Rounded up: 2 * B + 1 taps make three partitions, the last holding a single tap.
    const int parts = std::min ((std::max (length, 0) + B - 1) / B, out.capacity());
    out.partitions = parts;
    double workRe[N], workIm[N];
    for (int k = 0; k < parts; ++k)
    {
        // Refilled for every partition, because the transform works in place. The zeros after the
        // B taps are what keeps the second half of each overlap-save result free of wrap-around.
        std::fill (workRe, workRe + N, 0.0);
        std::fill (workIm, workIm + N, 0.0);
        const int first = k * B, last = std::min (length, first + B);
        std::copy (taps + first, taps + last, workRe);
        fft (workRe, workIm, N, false);
        std::copy (workRe, workRe + N, out.re.begin() + (std::ptrdiff_t) k * N);
        std::copy (workIm, workIm + N, out.im.begin() + (std::ptrdiff_t) k * N);
    }
}

// Copies within the sizes both sides already have, so it does not allocate. A smaller target
// receives only the partitions that fit.
void copyKernelSpectra (const KernelSpectra& from, KernelSpectra& to) noexcept
{
    const size_t n = std::min (from.re.size(), to.re.size());
    std::copy (from.re.begin(), from.re.begin() + (std::ptrdiff_t) n, to.re.begin());
    std::copy (from.im.begin(), from.im.begin() + (std::ptrdiff_t) n, to.im.begin());
    to.sequence = from.sequence;
    to.partitions = std::min (from.partitions, to.capacity());
}

//==============================================================================
void PartitionedConvolver::prepare (int numPartitions, double sampleRate)
{
    partitions = std::max (1, numPartitions);
    // The crossfade between kernels runs in whole blocks: 20 ms, rounded up.
    crossfadeBlocks = std::max (1, (int) std::ceil (sampleRate * 0.02 / blockSize));
    fdlRe.assign ((size_t) partitions * fftSize, 0.0);
    fdlIm.assign ((size_t) partitions * fftSize, 0.0);
    for (auto* v : {&fftRe, &fftIm, &accRe, &accIm, &oldAccRe, &oldAccIm})
        v->assign (fftSize, 0.0);
    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (fdlRe.begin(), fdlRe.end(), 0.0);
    std::fill (fdlIm.begin(), fdlIm.end(), 0.0);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (std::begin (previousInput[c]), std::end (previousInput[c]), 0.0);
        std::fill (std::begin (input[c]), std::end (input[c]), 0.0);
        std::fill (std::begin (output[c]), std::end (output[c]), 0.0);
        std::fill (std::begin (oldOutput[c]), std::end (oldOutput[c]), 0.0);
    }
    pos = fdlIndex = fadeRemaining = 0;
    fadeTotal = 0;
    fading = false;
    fadeStart = fadeStep = 0.0;
}

// Filters in place with one block of delay: the output read at pos was computed when the previous
// block was complete. Results do not depend on how the caller splits the signal, since the
// position carries over between calls.
void PartitionedConvolver::process (float* const* channels, int numChannels, int numSamples,
                                    const KernelSpectra& kernel,
                                    const KernelSpectra& outgoing) noexcept
{
    const int nc = std::clamp (numChannels, 0, 2);
    for (int i = 0; i < numSamples; ++i)
    {
        // The input is saved before the same sample is overwritten below. A missing channel is fed
        // zeros.
        input[0][pos] = nc > 0 ? channels[0][i] : 0.0;
        input[1][pos] = nc > 1 ? channels[1][i] : 0.0;

        for (int c = 0; c < nc; ++c)
        {
            double y = output[c][pos];
            if (fading && fadeTotal > 0)
            {
                // The weight rises linearly along the block and continues in the next one from the
                // value it had reached.
                const double b = fadeStart + pos * fadeStep;
                y = (1.0 - b) * oldOutput[c][pos] + b * y;
            }
            channels[c][i] = (float) y;
        }

        // All transforms happen on the last sample of a block, so the load comes in bursts.
        if (++pos == blockSize)
        {
            pos = 0;
            blockStep (kernel, outgoing);
        }
    }
}

// Multiplies the stored input spectra with the kernel's partitions, sums them and transforms back.
// Both channels go through in one pass, one as the real part and one as the imaginary part: the
// kernel's taps are real, so the two do not mix.
void PartitionedConvolver::accumulate (const KernelSpectra& k, double* outRe,
                                       double* outIm) noexcept
{
    std::fill (outRe, outRe + fftSize, 0.0);
    std::fill (outIm, outIm + fftSize, 0.0);
    const int count = std::min ({partitions, k.partitions, k.capacity()});
    for (int p = 0; p < count; ++p)
    {
        // fdlIndex is the newest input block and each following slot is one block older, which
        // pairs partition p with the input from p blocks ago.
        const int slot = (fdlIndex + p) % partitions;
        const double* xr = fdlRe.data() + (size_t) slot * fftSize;
        const double* xi = fdlIm.data() + (size_t) slot * fftSize;
        const double* hr = k.re.data() + (size_t) p * fftSize;
        const double* hi = k.im.data() + (size_t) p * fftSize;
        for (int b = 0; b < fftSize; ++b)
        {
            outRe[b] += xr[b] * hr[b] - xi[b] * hi[b];
            outIm[b] += xr[b] * hi[b] + xi[b] * hr[b];
        }
    }
    fft (outRe, outIm, fftSize, true);
}

void PartitionedConvolver::blockStep (const KernelSpectra& kernel,
                                      const KernelSpectra& outgoing) noexcept
{
    // overlap-save input: the previous block then the new one, channel 1 in the imaginary part
    for (int c = 0; c < 2; ++c)
    {
        double* dst = c == 0 ? fftRe.data() : fftIm.data();
        std::copy (std::begin (previousInput[c]), std::end (previousInput[c]), dst);
        std::copy (std::begin (input[c]), std::end (input[c]), dst + blockSize);
        // Must come after the previous block has been copied to dst, as this line replaces it.
        std::copy (std::begin (input[c]), std::end (input[c]), std::begin (previousInput[c]));
    }
    fft (fftRe, fftIm, false);

    // Stepping backwards overwrites the oldest spectrum with the newest.
    fdlIndex = (fdlIndex == 0 ? partitions : fdlIndex) - 1;
    std::copy (fftRe.begin(), fftRe.end(), fdlRe.begin() + (std::ptrdiff_t) fdlIndex * fftSize);
    std::copy (fftIm.begin(), fftIm.end(), fdlIm.begin() + (std::ptrdiff_t) fdlIndex * fftSize);

    accumulate (kernel, accRe.data(), accIm.data());
    // keep the second half (overlap-save discards the first)
    std::copy (accRe.begin() + blockSize, accRe.end(), std::begin (output[0]));
    std::copy (accIm.begin() + blockSize, accIm.end(), std::begin (output[1]));

    fading = false;
    if (fadeRemaining < 1)
    {
        fadeTotal = 0;
        return;
    }

    // The outgoing kernel uses the same stored input history, so both results are complete from
    // the first block of the fade. The caller must keep that kernel intact until the fade has
    // ended.
    accumulate (outgoing, oldAccRe.data(), oldAccIm.data());
    std::copy (oldAccRe.begin() + blockSize, oldAccRe.end(), std::begin (oldOutput[0]));
    std::copy (oldAccIm.begin() + blockSize, oldAccIm.end(), std::begin (oldOutput[1]));

    fading = true;
    // With a total of 4 blocks the fade starts its blocks at 0, 0.25, 0.5 and 0.75, and reaches 1
    // as the last one ends.
    const int c = fadeRemaining, d = fadeTotal;
    fadeStart = (double) (d - c) / d;
    fadeStep = 1.0 / (d * (double) blockSize);
    fadeRemaining = c - 1;
}

//==============================================================================
// KickPocket



namespace
{
    constexpr double maxDuckDb = -12.0;
    // Above this level a recovering duck is set to exactly zero, which a one-pole would only
    // approach.
    constexpr double snapDb = -1.0e-4;
    constexpr double denormalFloor = 1.0e-30;
    constexpr int controlInterval = 16;

    // The finite check comes first because std::clamp would let a NaN through.
    double clampRate (double fs) noexcept
    {
        return std::isfinite (fs) ? std::clamp (fs, 8000.0, 384000.0) : 48000.0;
    }

    // Coefficient of a one-pole that covers about 63 % of a step in the given time. 10 ms at 48
    // kHz is 480 samples and gives 0.9979; a time of zero gives 0, so the value follows at once.
    double timeCoeff (double fs, double ms) noexcept
    {
        const double samples = fs * ms * 0.001;
        return samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
    }

    static_assert (std::atomic<float>::is_always_lock_free, "the editor reads the ducking without a lock");

    void flushDenormal (double& v) noexcept
    {
        if (std::abs (v) < denormalFloor)
            v = 0.0;
    }
} // namespace


//==============================================================================
KickPocket::KickPocket() : levels ((size_t) minCapacity, 0.0), stamps ((size_t) minCapacity, 0) {}

void KickPocket::prepare (double newSampleRate, int maxBlock)
{
    sampleRate = clampRate (newSampleRate);
    smoothingCoeff = std::exp (-1.0 / (sampleRate * 0.01));

    // One period of the lowest frequency (30 Hz) plus room for the newest candidate.
    capacity = std::max (minCapacity, (int) std::ceil (sampleRate / 30.0) + 2);
    levels.assign ((size_t) capacity, 0.0);
    stamps.assign ((size_t) capacity, 0);

    // Sizes the scratch copies used by render, which splits longer blocks to fit them.
    maxBlockSize = std::max (1, maxBlock);
    for (auto& c : copies)
        c.assign ((size_t) maxBlockSize, 0.0f);

    reset();
}

// Also clears initialised, so the next controlTick takes the settings directly instead of gliding
// from old values.
void KickPocket::clearRunningState() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
        ic1eq[ch] = ic2eq[ch] = keyIc1eq[ch] = keyIc2eq[ch] = 0.0;
    head = count = 0;
    sampleIndex = 0;
    duckDb = 0.0;
    controlCounter = 0;
    initialised = false;
    keyPresent = false;
    publishedDuckDb.store (0.0f, std::memory_order_relaxed);
}

void KickPocket::reset() noexcept
{
    clearRunningState();
    keyMissing.store (true, std::memory_order_relaxed);
}

void KickPocket::setSettings (const KickPocketSettings& newSettings) noexcept
{
    const bool wasEnabled = params.enabled;
    params = sanitise (newSettings);
    // Only switching on starts afresh. Changes while enabled keep the filter states and glide to
    // the new values.
    if (params.enabled && ! wasEnabled)
        clearRunningState();
}

void KickPocket::controlTick() noexcept
{
    if (! initialised)
    {
        smoothFreq = params.freqHz;
        smoothQ = params.q;
        smoothDepth = params.depthDb;
        smoothThreshold = params.thresholdDb;
        smoothKnee = params.kneeDb;
        initialised = true;
    }

    const double fs = sampleRate;
    // The frequency is held just below half the rate, where the tangent would run off to infinity.
    g = std::tan (pi * std::min (0.499 * fs, smoothFreq) / fs);
    k = 1.0 / std::max (0.001, smoothQ);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    // One period of the centre frequency in samples, so the peak search covers a full cycle: 60 Hz
    // at 48 kHz gives 800. The 30 Hz floor matches the capacity chosen in prepare.
    window = (int) std::ceil (fs / std::max (30.0, smoothFreq));
    attackCoeff = timeCoeff (fs, params.attackMs);
    recoveryCoeff = timeCoeff (fs, params.recoveryMs);

    // Ticks fall on fixed sample counts, so flushing here keeps block splits identical.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        flushDenormal (ic1eq[ch]);
        flushDenormal (ic2eq[ch]);
        flushDenormal (keyIc1eq[ch]);
        flushDenormal (keyIc2eq[ch]);
    }
}

void KickPocket::process (float* const* signal, int numSignal, const float* const* key,
                          int numKey, int numSamples, float* const* listen,
                          float* const* delta) noexcept
{
    if (numSamples <= 0)
        return;

    numSignal = signal == nullptr ? 0 : std::clamp (numSignal, 0, maxChannels);
    // The first null channel ends the list; setting numSignal also ends this loop.
    for (int ch = 0; ch < numSignal; ++ch)
        if (signal[ch] == nullptr)
            numSignal = ch;

    const int numKeys = std::min (std::max (numKey, 0), maxChannels);
    bool hasKey = key != nullptr && numKeys >= 1;
    for (int ch = 0; hasKey && ch < numKeys; ++ch)
        hasKey = key[ch] != nullptr;

    // Key lost: forget its peaks, so the ducking recovers and a returning key is not judged by them.
    if (! hasKey && keyPresent)
    {
        head = count = 0;
        sampleIndex = 0;
    }
    keyPresent = hasKey;
    keyMissing.store (! hasKey, std::memory_order_relaxed);

    // The signal itself is replaced by the audition only when the caller provides no separate
    // buffers for it.
    const int direct = (listen == nullptr && delta == nullptr) ? params.audition : 0;
    const bool bypass = params.bypass;
    const double c = smoothingCoeff;

    for (int i = 0; i < numSamples; ++i)
    {
        // The counter carries over between calls, so the filter is updated every 16 samples
        // whatever the block sizes are.
        if (controlCounter == 0)
            controlTick();
        controlCounter = (controlCounter + 1) % controlInterval;

        if (initialised)
        {
            // The values glide per sample with a 10 ms time constant, while the filter
            // coefficients pick them up only at the next tick.
            smoothFreq = params.freqHz * (1.0 - c) + smoothFreq * c;
            smoothQ = params.q * (1.0 - c) + smoothQ * c;
            smoothDepth = params.depthDb * (1.0 - c) + smoothDepth * c;
            smoothThreshold = params.thresholdDb * (1.0 - c) + smoothThreshold * c;
            smoothKnee = params.kneeDb * (1.0 - c) + smoothKnee * c;
        }

        // Detection: peak of the key band over one period of the KickPocket frequency.
        double keyBand[maxChannels] = { 0.0, 0.0 };
        double target = 0.0;
        if (hasKey)
        {
            // The key is read before the signal is written further down. This matters with the
            // internal key, where both are the same buffers.
            double p = 0.0;
            for (int ch = 0; ch < numKeys; ++ch)
            {
                const float raw = key[ch][i];
                const double x = std::isfinite (raw) ? (double) raw : 0.0;
                const double d = x - keyIc2eq[ch];
                const double bp = a1 * keyIc1eq[ch] + a2 * d;
                const double lp = keyIc2eq[ch] + a2 * keyIc1eq[ch] + a3 * d;
                keyIc1eq[ch] = 2.0 * bp - keyIc1eq[ch];
                keyIc2eq[ch] = 2.0 * lp - keyIc2eq[ch];
                keyBand[ch] = k * bp; // unity gain at the centre
                p = std::max (p, std::abs (keyBand[ch]));
            }

            const int w = std::min (std::max (window, 1), capacity - 2);
            // The queue holds falling peaks with the largest at the head. An older peak that is
            // not above the new one can no longer become the maximum, so it goes: 0.5, 0.3, 0.2
            // followed by 0.3 becomes 0.5, 0.3.
            while (count > 0 && p >= levels[(size_t) ((head + count - 1) % capacity)])
                --count;
            const int slot = (head + count) % capacity;
            levels[(size_t) slot] = p;
            stamps[(size_t) slot] = sampleIndex;
            ++count;
            // Drops peaks that are w samples old or more. The entry just added is younger than
            // that, so the queue is not empty when its head is read.
            while (count > 0 && sampleIndex >= stamps[(size_t) head] + w)
            {
                head = (head + 1) % capacity;
                --count;
            }
            ++sampleIndex;
            const double r = levels[(size_t) head];

            // Soft knee over [threshold - K/2, threshold + K/2].
            const double t = 20.0 * std::log10 (std::max (1.0e-9, r)) - smoothThreshold;
            const double knee = smoothKnee;
            // Share of the depth to apply. With a knee of 6 dB, a level 3 dB below the threshold
            // gives 0, at the threshold 0.5, and 1.5 dB above it 0.75. A knee of zero becomes a
            // hard switch.
            double amount;
            if (knee > 0.0)
                amount = t <= -0.5 * knee ? 0.0 : (t >= 0.5 * knee ? 1.0 : (t + 0.5 * knee) / knee);
            else
                amount = t > 0.0 ? 1.0 : 0.0;
            target = amount * smoothDepth;
        }

        // Gains are negative dB, so a target below the current value means deeper ducking and uses
        // the attack time.
        const double ec = target < duckDb ? attackCoeff : recoveryCoeff;
        duckDb = (1.0 - ec) * target + ec * duckDb;
        duckDb = std::clamp (duckDb, maxDuckDb, 0.0);
        if (target == 0.0 && duckDb > snapDb)
            duckDb = 0.0;

        // Exactly 0 when there is no ducking, which makes y equal to x below.
        const double gainMinusOne = duckDb == 0.0 ? 0.0 : std::pow (10.0, duckDb * 0.05) - 1.0;

        for (int ch = 0; ch < numSignal; ++ch)
        {
            const float in = signal[ch][i];
            const double x = (double) in;
            // A non-finite sample would poison the band state for good.
            const double xf = std::isfinite (in) ? x : 0.0;
            // The filter runs even when bypassed, so its states are current when the bypass ends.
            const double d = xf - ic2eq[ch];
            const double bp = a1 * ic1eq[ch] + a2 * d;
            const double lp = ic2eq[ch] + a2 * ic1eq[ch] + a3 * d;
            ic1eq[ch] = 2.0 * bp - ic1eq[ch];
            ic2eq[ch] = 2.0 * lp - ic2eq[ch];

            // k * bp has unity gain at the centre, so the centre ends up at the duck gain while
            // distant frequencies pass. At -6 dB about 0.499 of the band is subtracted.
            const double y = x + gainMinusOne * k * bp;
            const double removed = bypass ? 0.0 : y - x;
            // With a mono key the second channel hears the key's only channel.
            const double heard = hasKey ? keyBand[std::min (ch, numKeys - 1)] : 0.0;

            if (listen != nullptr && listen[ch] != nullptr)
                listen[ch][i] = (float) heard;
            if (delta != nullptr && delta[ch] != nullptr)
                delta[ch][i] = (float) removed;

            if (direct == 1)
                signal[ch][i] = (float) heard;
            else if (direct == 2)
                signal[ch][i] = (float) removed;
            else if (! bypass)
                signal[ch][i] = (float) y;
        }
    }

    publishedDuckDb.store (bypass ? 0.0f : (float) duckDb, std::memory_order_relaxed);
}

// Runs the ducking on the main channels when enabled. When disabled, it only keeps the audition
// buffers fed while an audition is still running.
void KickPocket::render (float* const* main, int numMain, const float* const* sidechain,
                         int numSidechain, int numSamples, bool auditionRunning,
                         float* const* listen, float* const* delta) noexcept
{
    numMain = std::clamp (numMain, 0, maxChannels);
    if (main == nullptr)
        numMain = 0;
    float* const* auditionListen = auditionRunning ? listen : nullptr;
    float* const* auditionDelta = auditionRunning ? delta : nullptr;

    if (params.enabled)
    {
        const float* const* key = params.internalKey ? main : sidechain;
        const int numKey = params.internalKey ? numMain : numSidechain;
        process (main, numMain, key, numKey, numSamples, auditionListen, auditionDelta);
        return;
    }

    // The size check also protects the loop below, which would not advance with a step of 0.
    if (! auditionRunning || maxBlockSize <= 0)
        return;

    // Switched off while its audition fades out: the main channels pass untouched.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = std::min (maxBlockSize, numSamples - start);
        float* work[maxChannels] = { nullptr, nullptr };
        const float* keys[maxChannels] = { nullptr, nullptr };
        float* l[maxChannels] = { nullptr, nullptr };
        float* d[maxChannels] = { nullptr, nullptr };
        for (int ch = 0; ch < numMain; ++ch)
        {
            // process writes into its signal, so it gets a copy. The ducked copy is discarded, and
            // only the listen and delta buffers are kept.
            std::copy (main[ch] + start, main[ch] + start + n, copies[ch].data());
            work[ch] = copies[ch].data();
            l[ch] = listen != nullptr && listen[ch] != nullptr ? listen[ch] + start : nullptr;
            d[ch] = delta != nullptr && delta[ch] != nullptr ? delta[ch] + start : nullptr;
        }

        int numKey = 0;
        if (params.internalKey)
        {
            for (int ch = 0; ch < numMain; ++ch)
                keys[ch] = work[ch];
            numKey = numMain;
        }
        else if (sidechain != nullptr)
        {
            numKey = std::clamp (numSidechain, 0, maxChannels);
            for (int ch = 0; ch < numKey; ++ch)
                keys[ch] = sidechain[ch] != nullptr ? sidechain[ch] + start : nullptr;
        }

        process (work, numMain, numKey > 0 ? keys : nullptr, numKey, n,
                 listen != nullptr ? l : nullptr, delta != nullptr ? d : nullptr);
    }
}

} // namespace oveq::reference
