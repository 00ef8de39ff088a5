/*
 * Runs a saturator on one or two channels in place and covers its mode changes with fades.
 * Settings stored by setSettings are only a request: process compares them with the applied state
 * before each sub-block and starts a fade when they differ. A change of voicing or factor is
 * applied at the end of its fade-out, and primeChannels then refills the shaper path from recent
 * input; a Studio/Live change goes through a full reset instead. prepare has to run first, as it
 * sizes the buffers the sub-blocks must fit; until then process and reset return at once.
 */
#include "SaturationEngine.h"

#include <algorithm>
#include <cmath>

namespace ovsat
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double crossoverHz = 120.0;
constexpr double blendFullDriveDb = 18.0;
constexpr double keyAttackSeconds = 0.001;

// Maps the factors 2, 4 and 8 to 0, 1 and 2, the order in which prepare fills the filter banks.
int factorIndex (int f) noexcept
{
    return f >= 8 ? 2 : (f >= 4 ? 1 : 0);
}
} // namespace

SaturationEngine::SaturationEngine()
{
    // Derived from the default 48 kHz, so latencySamples and smoothingCoefficient already return
    // matching values before prepare has run.
    smoothing = std::exp (-1.0 / (0.01 * fs));
    const double g = std::tan (pi * crossoverHz / fs);
    splitG = g / (1.0 + g);
    dyn.prepare (fs, keyAttackSeconds, dcPole);
    tapeDelay = tapeDelaySamplesFor (fs);
}

void SaturationEngine::prepare (double sampleRate, int maxBlock)
{
    fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    blockSize = std::max (1, maxBlock);
    liveFade.assign ((size_t) blockSize, 1.0);

    // The pole follows the rate to keep the corner frequency about the same: 0.995 at 44.1 kHz,
    // about 0.9954 at 48 kHz.
    dcPole = std::clamp (1.0 - 220.5 / fs, 0.9, 0.9999);
    const double g = std::tan (pi * crossoverHz / fs);
    splitG = g / (1.0 + g);

    shaper.prepare (blockSize, fs);
    for (auto& c : chans)
    {
        c.shaperHistory.fill (0.0f);
        c.compRing.fill (0.0f);
        c.shaperIn.assign ((size_t) blockSize, 0.0f);
        c.shaperOut.assign ((size_t) blockSize, 0.0f);
    }
    dryRing.fill (Stereo{});
    lowRing.fill (Stereo{});
    dryDelayed.assign ((size_t) blockSize, Stereo{});
    lowDelayed.assign ((size_t) blockSize, Stereo{});
    transport.prepare (fs);
    blendRing.fill (0.0);
    driveRing.fill (0.0);
    ringIndex = compIndex = 0;
    hiCut.cutoff = -1.0;
    blendDelayed.assign ((size_t) blockSize, 0.0);
    gainDelayed.assign ((size_t) blockSize, 1.0);
    switchGain.assign ((size_t) blockSize, 1.0);
    liveGain.assign ((size_t) blockSize, 1.0);
    tapeDelay = tapeDelaySamplesFor (fs);

    // Cut-offs in cycles per oversampled sample: 0.45 fs (Studio) and 0.46 fs (Live).
    static constexpr int factors[3] = {2, 4, 8};
    for (int i = 0; i < 3; ++i)
    {
        // The tap count does not grow with the factor, so a higher factor means a shorter delay in
        // base-rate samples; compensationDelay makes up the difference.
        studioBanks[i].design (257, 0.45 / factors[i], 8.0, factors[i]);
        liveBanks[i].design (65, 0.46 / factors[i], 6.0, factors[i]);
    }

    smoothing = std::exp (-1.0 / (0.01 * fs));
    dyn.prepare (fs, keyAttackSeconds, dcPole);
    fadeSamples = std::max (1, (int) std::lround (0.005 * fs));

    // Must be set before reset, which returns early on an unprepared engine.
    prepared = true;
    smoothedReady = false;
    reset();
}

void SaturationEngine::setSettings (const SaturatorSettings& s) noexcept
{
    requested = s;
    requested.sanitise();
    // sanitise limits the flavour but leaves the character as it came, so its range is enforced
    // here.
    requested.character = std::clamp (requested.character, 0, numCharacters - 1);
}

const FirBank& SaturationEngine::bank (bool live, int f) const noexcept
{
    return live ? liveBanks[factorIndex (f)] : studioBanks[factorIndex (f)];
}

int SaturationEngine::compensationDelay (int f) const noexcept
{
    const int N = appliedLive ? 64 : 256;
    // Factors 2, 4 and 8 give 0, 64 and 96 samples in Studio and 0, 16 and 24 in Live, all within
    // the 128-entry compensation ring.
    return N / 2 - N / std::max (1, f);
}

int SaturationEngine::latencySamples() const noexcept
{
    return appliedLive ? livePathLatency : studioPathLatency + tapeDelay;
}

double SaturationEngine::lowBandBlend (double drive) noexcept
{
    const double x = drive / blendFullDriveDb;
    // Written as a negation so that a NaN drive also gives 0. Half way, at 9 dB, x is 0.5 and so
    // is the blend.
    if (!(x > 0.0))
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return (3.0 - 2.0 * x) * x * x;
}

void SaturationEngine::initialiseSmoothing() noexcept
{
    driveDb = requested.driveDb;
    driveLinear = std::pow (10.0, driveDb / 20.0);
    mix = requested.mixPercent / 100.0;
    toneHz = requested.toneHz;
    dynamics = requested.dynamics;
    blend = lowBandBlend (requested.driveDb);
    smoothedReady = true;
}

void SaturationEngine::applyRequested() noexcept
{
    character = requested.character;
    flavour = requested.flavour;
    factor = effectiveFactor (requested.oversampling, character, flavour);
}

void SaturationEngine::reset() noexcept
{
    if (!prepared)
        return;

    // Every ring is cleared too: a reset must not replay audio from before it.
    shaper.clear();
    st = StereoState{};
    detector.clear();
    for (auto& c : chans)
    {
        c.shaperHistory.fill (0.0f);
        c.compRing.fill (0.0f);
    }
    dryRing.fill (Stereo{});
    lowRing.fill (Stereo{});
    blendRing.fill (0.0);
    driveRing.fill (0.0);
    cachedDrive = -1e9;
    cachedRow = -1;

    initialiseSmoothing();
    hiCut.design (toneHz, fs);

    // The mode is set first because compensationDelay and the choice of dryDelay below read it. A
    // pending change of voicing is applied here too, which is why both fades can go back to idle.
    appliedLive = requested.live;
    applyRequested();
    liveState = Fade::idle;
    livePos = 0;

    setupVoicingFilters();

    transport.clear();
    transport.setBypassBlend (requested.bypass ? 1.0 : 0.0);

    dryDelay = appliedLive ? livePathLatency : studioPathLatency;
    compDelay = compensationDelay (factor);
    switchState = Fade::idle;
    switchPos = 0;
}

// Raised-cosine gain of sample i of a sub-block that starts at `position` of a fade (0 before a
// fade-in begins, at negative positions).
double SaturationEngine::fadeGain (Fade f, int position, int i, int length) noexcept
{
    if (f == Fade::idle)
        return 1.0;
    // The + 1 makes the last sample of a fade land exactly on its end value: with length 240 and
    // position 0, sample 119 gives 0.5 and sample 239 gives 0 fading out or 1 fading in.
    const double x = (double) (position + i + 1) / length;
    const double u =
        f == Fade::fadingOut ? std::clamp (1.0 - x, 0.0, 1.0) : std::clamp (x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos (pi * u);
}

void SaturationEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Cleared before the early returns, so a call that does nothing reports no switch.
    liveSwitchIndex = -1;
    liveSwitchActive = false;
    numChannels = std::min (numChannels, maxChannels);
    if (!prepared || numChannels <= 0 || numSamples <= 0 || channels == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return;

    const int F = fadeSamples;
    int offset = 0;
    while (offset < numSamples)
    {
        // Factors are compared after effectiveFactor: going from 2x to 4x under Tape, which runs
        // at 4x either way, starts no fade.
        if (switchState == Fade::idle &&
            (requested.character != character || requested.flavour != flavour ||
             effectiveFactor (requested.oversampling, requested.character, requested.flavour) !=
                 factor))
        {
            switchState = Fade::fadingOut;
            switchPos = 0;
        }
        if (liveState == Fade::idle && requested.live != appliedLive)
        {
            liveState = Fade::fadingOut;
            livePos = 0;
        }

        // Cutting the sub-block at the end of a fade makes the state change fall exactly between
        // two sub-blocks. livePos can be negative, which only lengthens the stretch that remains.
        int len = std::min (blockSize, numSamples - offset);
        if (switchState != Fade::idle)
            len = std::min (len, F - switchPos);
        if (liveState != Fade::idle)
            len = std::min (len, F - livePos);

        // Without a live switch in this call every gain is 1: the path skips them and the
        // processor does not read them. Once one starts, the call's earlier gains are 1.
        liveFadeIdle = liveState == Fade::idle && !liveSwitchActive;
        if (!liveFadeIdle)
        {
            if (!liveSwitchActive)
                std::fill_n (liveFade.data(), std::min (offset, blockSize), 1.0);
            for (int i = 0; i < len; ++i)
                liveGain[(size_t) i] = fadeGain (liveState, livePos, i, F);
            // The processor reads the gains of one chunk, never longer than the prepared block.
            for (int i = 0; i < len && offset + i < blockSize; ++i)
                liveFade[(size_t) (offset + i)] = liveGain[(size_t) i];
            if (liveState != Fade::idle)
                liveSwitchActive = true;
        }

        float* sub[maxChannels] = {};
        for (int c = 0; c < numChannels; ++c)
            sub[c] = channels[c] + offset;
        processChannels (sub, numChannels, len);

        if (switchState != Fade::idle)
        {
            switchPos += len;
            if (switchPos >= F)
            {
                if (switchState == Fade::fadingOut)
                {
                    // The latest request wins, however many came during the fade.
                    applyRequested();
                    // The order matters: compDelay needs the new factor, and primeChannels reads
                    // the new compDelay, factor, character and flavour.
                    setupVoicingFilters();
                    compDelay = compensationDelay (factor);
                    primeChannels();
                    switchState = Fade::fadingIn;
                }
                else
                    switchState = Fade::idle;
                switchPos = 0;
            }
        }

        if (liveState != Fade::idle)
        {
            livePos += len;
            if (livePos >= F)
            {
                if (liveState == Fade::fadingOut)
                {
                    // reset sets both fades to idle, so the fade-in has to be set up after it. A
                    // voicing fade still running ends here, its request already applied.
                    reset();
                    // The reset empties the path: the first sample of the new mode reaches the
                    // output one latency later, and the fade-in starts there. Until then the
                    // gain stays at 0 (a fade over the empty path would end in a step).
                    liveState = Fade::fadingIn;
                    // Entering Live this is -32: fadeGain returns 0 for the next 32 samples and
                    // starts to rise with the one after.
                    livePos = -latencySamples();
                    // The first sample after the fade-out; it equals numSamples when the fade-out
                    // ends together with the call.
                    liveSwitchIndex = offset + len;
                }
                else
                {
                    liveState = Fade::idle;
                    livePos = 0;
                }
            }
        }
        offset += len;
    }
}

// The new path starts with filled filters and a filled compensation ring: the most recent
// shaper inputs run through it once, so the fade-in plays its output at once.
void SaturationEngine::primeChannels() noexcept
{
    const FirBank& b = bank (appliedLive, factor);
    // Compensation delay plus filter length plus 32 spare samples. With 257 taps this is 160 for
    // each factor (at 8x, 96 + 32 + 32), with 65 taps 64. The limit of 256 is the size of the
    // history ring.
    const int g = std::min (256, compDelay + (b.numTaps() - 1) / factor + 32);
    st.lowHasPrevious = false;
    st.lowX1 = st.lowIntegral1 = Stereo{};

    for (int c = 0; c < maxChannels; ++c)
    {
        shaper.clearLane (c);
        float peak = 0.0f;
        for (float v : chans[c].shaperHistory)
            peak = std::max (peak, std::abs (v));
        // Starting the envelopes at the peak of the stored input avoids a rise from zero during
        // the fade-in.
        shaper.setEnvelopes (c, peak);
    }

    // start may be negative; the mask wraps it into the ring. With ringIndex 100 and g 160 it is
    // -60, which reads entry 196.
    int start = ringIndex - g;
    for (int done = 0; done < g;)
    {
        const int len = std::min (blockSize, g - done);
        for (int c = 0; c < maxChannels; ++c)
            for (int i = 0; i < len; ++i)
                chans[c].shaperIn[(size_t) i] =
                    chans[c].shaperHistory[(size_t) ((start + i) & 255)];
        const float* in[maxChannels] = {chans[0].shaperIn.data(), chans[1].shaperIn.data()};
        float* out[maxChannels] = {chans[0].shaperOut.data(), chans[1].shaperOut.data()};
        shaper.process (in, out, maxChannels, len, b, character, flavour);
        for (int i = 0; i < len; ++i)
        {
            for (int c = 0; c < maxChannels; ++c)
                chans[c].compRing[(size_t) compIndex] = chans[c].shaperOut[(size_t) i];
            compIndex = (compIndex + 1) & 127;
        }
        start += len;
        done += len;
    }
}

} // namespace ovsat
