#pragma once

// The character stage, the oversampler, the partitioned convolver, the KickPocket and the delay
// line as they stood before their inner loops were rewritten for speed: the reference the null
// tests hold the engine to. The design functions, the tilts and the mailboxes are shared with
// the engine (they did not change).

#include "design/BandDesign.h"
#include "design/CharacterStage.h"
#include "design/Fft.h"
#include "design/Oversampler.h"

#include <KickPocket.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace oveq::reference
{

class Oversampler
{
public:
    // factorCode 1 = 2x, 2 = 4x, 3 = 8x, other = 1x (a pure delay of the kind's base length).
    // Allocates: prepare time only.
    void prepare (int factorCode, int kind);
    void reset() noexcept;

    // Writes factor samples to out.
    void upsample (double x, double* out) noexcept;
    // Reads factor samples, returns one (aligned with the first sub-sample).
    double downsample (const double* in) noexcept;

    int getFactor() const noexcept { return factor; }
    // Base-rate delay of an upsample followed by a downsample.
    int getLatency() const noexcept
    {
        return factor > 1 ? (taps - 1) / factor : (int) delayLine.size() - 1;
    }
    const std::vector<double>& getPrototype() const noexcept { return prototype; }

    static int baseDelayForKind (int kind) noexcept;

private:
    int factorCode = 0;
    int kind = 0;
    int factor = 1;
    int taps = 1;
    int tapsPerPhase = 1;
    std::vector<double> prototype;
    std::vector<double> polyphase;
    std::vector<double> upRing;
    std::vector<double> downRing;
    std::vector<double> delayLine;
    int upPos = 0;
    int downPos = 0;
    int delayPos = 0;
};

class CharacterStage
{
public:
    enum Mode
    {
        baseRate = 0,
        oversampledHarmonics = 1,
        insideOversampled = 2
    };

    // Configures the four oversamplers and the neutral (Clean, base-rate) state. Allocates.
    void prepare (double sampleRate);

    // Audio-thread safe: no allocation.
    void configure (int character, int mode, int factorIndex, const BiquadSections& tilt,
                    double rate) noexcept;
    void reset() noexcept;

    // One sample of channel 0 or 1. Does not advance the dry ring: call advance() once per
    // sample after both channels.
    double processSample (int channel, double x) noexcept;
    void advance() noexcept { dryPos = (dryPos + 1) & (dryRingSize - 1); }

    int getCharacter() const noexcept { return character; }
    int getMode() const noexcept { return mode; }
    int getFactorIndex() const noexcept { return factorIndex; }
    bool isActive() const noexcept { return active; }
    bool harmonicsEnabled() const noexcept { return harmonicsOn; }
    double getOutputGain() const noexcept { return outputGain; }
    double getEvenCoef() const noexcept { return evenCoef; }
    double getOddCoef() const noexcept { return oddCoef; }
    // The stage's own delay in samples (72 or 88 in mode 1, else 0).
    int getLatency() const noexcept { return dryDelay; }

    // g (v): the harmonic signal added for a value v.
    double harmonic (double v) const noexcept;

private:
    static constexpr int dryRingSize = 128;

    double tiltSample (int channel, double x) noexcept;
    double dcBlock (int channel, double x) noexcept;

    int character = 0;
    int mode = baseRate;
    int factorIndex = 0;
    bool active = false;
    bool harmonicsOn = false;
    BiquadSections tilt;
    double evenCoef = 0.0;
    double oddCoef = 0.0;
    double outputGain = 1.0;
    int dryDelay = 0;
    int dryPos = 0;
    double tiltS1[2][2] = {}; // [section][channel], transposed direct form II
    double tiltS2[2][2] = {};
    Oversampler oversamplers[2][2]; // [0] factor 2 kind 2, [1] factor 4 kind 3; per channel
    Oversampler* selected = oversamplers[0];
    double dcR[2] = {0.0, 0.0};
    double dcX1[2] = {0.0, 0.0};
    double dcY1[2] = {0.0, 0.0};
    double dryRing[2][dryRingSize] = {};
};

void selectCharacterStage (CharacterStage& stage, int character, int kind,
                           const CharacterTilts& tilts, double fs) noexcept;

//==============================================================================
// The engine's two stages: one plays, the other takes over after a character change
// (15 ms unchanged, then a 20 ms raised-cosine crossfade).
struct CharacterStagePair
{
    CharacterStage stages[2];
    int activeStage = 0;
    int stageFadePos = -1; // -1: no crossfade
    int stageFadeLength = 960;
    int stagePreDelay = 0;
    int stagePreDelayLength = 720;

    void prepare (double fs);
    // Both stages neutral, no crossfade; stage 0 set up for Clean at kind 0.
    void reset (const CharacterTilts& tilts, double fs) noexcept;

    CharacterStage& active() noexcept { return stages[activeStage]; }
    CharacterStage& other() noexcept { return stages[1 - activeStage]; }
    bool crossfadeRunning() const noexcept { return stageFadePos >= 0; }

    // Configures the idle stage for the new character and starts the crossfade.
    // Refused (false) while a crossfade runs: the caller tries again later.
    bool beginCharacterChange (int character, int kind, const CharacterTilts& tilts,
                               double fs) noexcept;
    // A processing-kind change: the active stage is reconfigured at once, any crossfade cancelled.
    void changeKind (int kind, const CharacterTilts& tilts, double fs) noexcept;

    // Weight of the incoming stage for the current sample, and the step after it.
    double crossfadeWeight() const noexcept;
    void stepCrossfade() noexcept;
};

// In place on channels 0 and 1 (further channels untouched).
void runCharacterStages (CharacterStagePair& pair, float* const* channels, int numChannels,
                         int numSamples) noexcept;

struct KernelSpectra
{
    static constexpr int blockSize = 128;
    static constexpr int fftSize = 256;

    int sequence = 0;   // the design request it was made for
    int partitions = 0; // ceil (kernel length / 128)
    // partition k at k * 256 .. k * 256 + 255: the spectrum of taps k * 128 .. k * 128 + 127
    std::vector<double> re;
    std::vector<double> im;

    // Sizes both spectra for up to maxPartitions (allocates: prepare time only).
    void allocate (int maxPartitions);
    int capacity() const noexcept { return (int) (re.size() / (std::size_t) fftSize); }
};

void partitionKernel (const double* taps, int length, KernelSpectra& out) noexcept;

// Copies a kernel's contents into another of the same capacity without allocating.
void copyKernelSpectra (const KernelSpectra& from, KernelSpectra& to) noexcept;

class PartitionedConvolver
{
public:
    static constexpr int blockSize = KernelSpectra::blockSize;
    static constexpr int fftSize = KernelSpectra::fftSize;

    // Allocates: prepare time only.
    void prepare (int partitions, double sampleRate);
    void reset() noexcept;

    // In place on channels 0 and 1; further channels are untouched. The output is the input
    // convolved with kernel (crossfading from outgoing while a crossfade runs), 128 samples late.
    void process (float* const* channels, int numChannels, int numSamples,
                  const KernelSpectra& kernel, const KernelSpectra& outgoing) noexcept;

    // Starts a crossfade over crossfadeBlocks blocks; the caller has just copied the kernel
    // in use into outgoing and taken the fresh one.
    void startCrossfade() noexcept { fadeRemaining = fadeTotal = crossfadeBlocks; }
    bool crossfadeRunning() const noexcept { return fadeRemaining >= 1; }

    int getPartitions() const noexcept { return partitions; }
    int getCrossfadeBlocks() const noexcept { return crossfadeBlocks; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }

private:
    void blockStep (const KernelSpectra& kernel, const KernelSpectra& outgoing) noexcept;
    void accumulate (const KernelSpectra& k, double* accRe, double* accIm) noexcept;

    int partitions = 1;
    int pos = 0;
    int fdlIndex = 0;
    int crossfadeBlocks = 1;
    int fadeRemaining = 0;
    int fadeTotal = 0;
    bool fading = false;
    double fadeStart = 0.0;
    double fadeStep = 0.0;
    std::vector<double> fdlRe, fdlIm;
    std::vector<double> fftRe, fftIm;
    std::vector<double> accRe, accIm;
    std::vector<double> oldAccRe, oldAccIm;
    double previousInput[2][blockSize] = {};
    double input[2][blockSize] = {};
    double output[2][blockSize] = {};
    double oldOutput[2][blockSize] = {};
};

class KickPocket
{
public:
    static constexpr int maxChannels = 2;

    KickPocket();

    /** Message thread, before playback. Sizes the peak ring and the audition copies. */
    void prepare (double sampleRate, int maxBlock);

    /** Clears filters, ring, envelope, counters and the published ducking. */
    void reset() noexcept;

    /** Once per block: sanitises and stores the settings; clears the running state when the
        unit has just been switched on. */
    void setSettings (const KickPocketSettings& newSettings) noexcept;

    const KickPocketSettings& getSettings() const noexcept { return params; }

    /** Processes the signal channels in place, keyed by `key` (null or numKey 0: no key).
        When listen or delta buffers are given, they receive the key band signal and the removed
        part (y - x) and the signal gets the ducked output; with neither, the signal itself
        carries the audition chosen in the settings. The key may alias the signal. */
    void process (float* const* signal, int numSignal, const float* const* key, int numKey,
                  int numSamples, float* const* listen, float* const* delta) noexcept;

    /** The engine's block step: picks the key (the main channels when keyed Internal, else the
        sidechain), processes the main channels while enabled, and, while switched off with its
        audition still fading out, works on copies so only the listen and delta buffers change.
        The listen and delta buffers are used only when auditionRunning is set. */
    void render (float* const* main, int numMain, const float* const* sidechain, int numSidechain,
                 int numSamples, bool auditionRunning, float* const* listen,
                 float* const* delta) noexcept;

    /** Current ducking in dB (-12..0), 0 while bypassed. */
    float getDuckingDb() const noexcept { return publishedDuckDb.load (std::memory_order_relaxed); }

    /** No key was available in the last block. */
    bool isKeyMissing() const noexcept { return keyMissing.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getRingCapacity() const noexcept { return capacity; }
    int getWindowSamples() const noexcept { return window; }

private:
    void clearRunningState() noexcept;
    void controlTick() noexcept;

    double sampleRate = 48000.0;
    double smoothingCoeff = 0.0;
    KickPocketSettings params;

    // One coefficient set serves the signal and the key filters (they always agree).
    double g = 0.0, k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double ic1eq[maxChannels] {}, ic2eq[maxChannels] {};
    double keyIc1eq[maxChannels] {}, keyIc2eq[maxChannels] {};

    // Sliding-window maximum: candidates in decreasing order with their sample stamps.
    static constexpr int minCapacity = 4;
    std::vector<double> levels;
    std::vector<std::int64_t> stamps;
    int capacity = minCapacity, head = 0, count = 0;
    std::int64_t sampleIndex = 0;
    int window = 1;

    double attackCoeff = 0.0, recoveryCoeff = 0.0;
    double duckDb = 0.0;
    double smoothFreq = 70.0, smoothQ = 1.0, smoothDepth = -4.0, smoothThreshold = -24.0,
           smoothKnee = 6.0;
    int controlCounter = 0; // kept modulo 16
    bool initialised = false;
    bool keyPresent = false;

    std::atomic<float> publishedDuckDb { 0.0f };
    std::atomic<bool> keyMissing { true };

    std::vector<float> copies[maxChannels];
    int maxBlockSize = 0;
};

class DelayLine
{
public:
    void resize (int capacity)
    {
        size = std::max (0, capacity) + 1;
        for (auto& b : buffers)
            b.assign ((size_t) size, 0.0f);
        write = 0;
        delay = std::min (delay, size - 1);
    }

    void clear() noexcept
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        write = 0;
    }

    int capacity() const noexcept { return size - 1; }
    int getDelay() const noexcept { return delay; }

    /** Limited to the capacity. */
    void setDelay (int samples) noexcept
    {
        delay = std::clamp (samples, 0, std::max (0, size - 1));
    }

    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (delay == 0 || size <= 1)
            return;
        numChannels = std::clamp (numChannels, 0, 2);
        int w = write;
        for (int i = 0; i < numSamples; ++i)
        {
            const int r = (w + size - delay) % size;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& b = buffers[ch];
                b[(size_t) w] = channels[ch][i];
                channels[ch][i] = b[(size_t) r];
            }
            if (++w == size)
                w = 0;
        }
        write = w;
    }

private:
    std::vector<float> buffers[2];
    int size = 1, write = 0, delay = 0;
};

} // namespace oveq::reference
