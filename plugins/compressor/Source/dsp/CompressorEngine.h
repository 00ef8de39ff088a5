#pragma once

// The compressor's signal path. The level of all channels is detected jointly, one gain
// reduction per sample comes from the active character's static curve and ballistics, and the
// gain, the makeup and the character's colour go to every channel. Audio and gain are delayed
// together by 32 samples, so nothing looks ahead and the oversampled colour path lines up with
// the plain one. A character change crossfades two slots over 15 ms; a quality change fades only
// the colour term.
//
// Audio thread: setSettings, setRequestedQuality, splitInput, process. prepare and reset run when
// the host is not rendering. The published values (below) may be read from any thread.

#include "Ballistics.h"
#include "CompressorTypes.h"
#include "LevelRing.h"
#include "PolyphaseFir.h"
#include "StaticCurves.h"

#include <atomic>
#include <cstdint>

namespace ovc
{
class CompressorEngine
{
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kLatencySamples = 32;
    static constexpr int kChunkSamples = 128;
    static constexpr int kUpdateInterval = 16;

    CompressorEngine() noexcept;

    //==========================================================================
    /** Sanitised copy of the processing fields (mix, gains and bypass are the processor's). */
    void setSettings (const EngineSettings& settings) noexcept;
    const EngineSettings& getSettings() const noexcept { return settings; }

    /** 0, 1, 2 = colour at 1x, 2x, 4x; a change fades the colour out and in at the next block. */
    void setRequestedQuality (int quality) noexcept
    {
        requestedQuality = quality < 0 ? 0 : (quality > 2 ? 2 : quality);
    }
    int getRequestedQuality() const noexcept { return requestedQuality; }
    int getActiveQuality() const noexcept { return activeQuality; }

    /** The processor's ring for the editor; may be null. */
    void setLevelRing (LevelRing* ring) noexcept { levelRing = ring; }

    /** Rate-dependent coefficients, tables and filters; ends with a reset. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** In place; channels beyond eight are left alone, a negative count counts as 0. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Delays the processor's dry copy by the engine's 32 samples. */
    void delayDry (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The processor's input step in one pass: `dry` gets the input delayed by 32 samples, a
        sample that is not finite delayed as 0 (what delayDry gives a copy cleared of non-finite
        samples), and the input is multiplied by `gain` in place unless the gain is within 1e-6
        of unity (as applyGain). Returns the largest |x| of the input before the gain, NaN left
        out. */
    float splitInput (float* const* channels, float* const* dry, int numChannels, int numSamples,
                      float gain) noexcept;

    //==========================================================================
    // Published for other threads (relaxed single values).
    float getLastGainReductionDb() const noexcept { return lastGainReduction.load (relaxed); }
    float getBlockMaxGainReductionDb() const noexcept
    {
        return blockMaxGainReduction.load (relaxed);
    }
    float getReleaseTimeScale() const noexcept { return publishedReleaseScale.load (relaxed); }
    std::uint64_t getNonFiniteInputCount() const noexcept { return nonFiniteCount.load (relaxed); }

    /** The gain-reduction range merged since it was last taken; puts the sentinel back. */
    GainReductionPair takeGainReductionPair() noexcept
    {
        return GainReductionPair::unpack (
            gainReductionPair.exchange (kGainReductionSentinel.pack(), std::memory_order_acq_rel));
    }
    GainReductionPair peekGainReductionPair() const noexcept
    {
        return GainReductionPair::unpack (gainReductionPair.load (std::memory_order_acquire));
    }

    //==========================================================================
    double getSampleRate() const noexcept { return fs; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    int getQualityFadeLength() const noexcept { return qualityFadeLength; }

private:
    static constexpr auto relaxed = std::memory_order_relaxed;

    /** One character slot: gain computer state, its delayed gains and its colour stage. */
    struct Slot
    {
        int character = 0;
        CharacterProfile profile;
        double gainReduction = 0.0, fastEnv = 0.0, slowEnv = 0.0, lastTarget = 0.0;
        double optoMemory = 0.0, optoPeak = 0.0, optoValley = 0.0;
        bool optoReleasing = false;
        double colourGainReduction = 0.0;
        double targetRatio = 4.0, ratio = 4.0, targetKnee = 6.0, knee = 6.0;
        double attackCoeff = 0.0, releaseCoeff = 0.0, slowAttackCoeff = 0.0, slowReleaseCoeff = 0.0;
        double lnAttack = 0.0, lnRelease = 0.0;
        bool timesSet = false;
        bool autoRelease = false, limitCurve = false;
        float gainRing[64] = {};
        int gainIndex = 0;
        bool colourWasActive = false;
        float even = 0.0f, odd = 0.0f, drive = 1.0f, inverseDrive = 1.0f;
        PolyphaseFir<2> fir2[kMaxChannels];
        PolyphaseFir<4> fir4[kMaxChannels];
        float dcIn[kMaxChannels] = {}, dcOut[kMaxChannels] = {};
    };

    // The gain computers, as the per-sample kernels see them.
    enum Kind
    {
        kindModern,
        kindVca,
        kindVcaAuto,
        kindFeedback,
        kindFeedbackLimit,
        kindOpto
    };
    static Kind kindOf (const Slot& slot) noexcept;

    // One span's per-sample values, passed between the stages of a kernel.
    static constexpr int kSpan = kUpdateInterval;
    struct SlotSpan
    {
        double gainReduction[kSpan];
        float gain[kSpan], delayedGain[kSpan];
        bool colourOn[kSpan];
        bool colourRises;
    };
    struct SpanScratch
    {
        float input[kMaxChannels][kSpan];
        float peak[kSpan], rawPeak[kSpan];
        double levelDb[kSpan], meanSquareDb[kSpan];
        double threshold[kSpan], ratio[kSpan], knee[kSpan], makeup[kSpan], blend[kSpan];
        double colourAmount[kSpan], fade[kSpan];
        SlotSpan slot[2];
    };

    void updateCoefficients (bool forced) noexcept;
    void updateSlotCoefficients (Slot& slot, bool forced) noexcept;
    void updateOptoRelease (Slot& slot) noexcept;
    void updateColourCoefficients (Slot& slot) noexcept;
    void initSlot (Slot& slot, int character) noexcept;
    void startCrossfade (int character) noexcept;
    void clearColour (Slot& slot, bool allQualities) noexcept;
    void calibrateColour() noexcept;

    void runSpan (float* const* channels, int numChannels, int offset, int count,
                  LevelRecord* records) noexcept;
    template <int K, int Q>
    void runSteady (float* const* channels, int numChannels, int offset, int count,
                    LevelRecord* records) noexcept;
    template <int Q>
    void runCrossfade (float* const* channels, int numChannels, int offset, int count,
                       LevelRecord* records) noexcept;

    double colourTargetNow() noexcept;
    template <bool NeedPeak, bool NeedMeanSquare>
    bool controlSpan (float* const* channels, int numChannels, int offset, int count) noexcept;
    void runCrest (int count) noexcept;
    template <int K>
    void gainSpan (Slot& slot, SlotSpan& out, int count) noexcept;
    void gainSpanAny (Slot& slot, SlotSpan& out, int count) noexcept;
    void slotGains (Slot& slot, SlotSpan& out, int count) noexcept;
    template <int Q>
    float colourTerm (Slot& slot, int channel, float current, float delayed) noexcept;
    double qualityFadeFactor() const noexcept;
    template <typename Sample>
    void writeOutputs (float* const* channels, int numChannels, int offset, int count,
                       LevelRecord* records, Sample&& sample) noexcept;
    void finishSpan (const double* reported, int count, bool qualitySwitch,
                     LevelRecord* records) noexcept;

    //==========================================================================
    double fs = 48000.0;
    // Coefficients of the preparation table.
    // a^1 .. a^16 of the 10 ms smoothing and of the colour amount's own 10 ms smoothing.
    double smoothPowers[kUpdateInterval] = {}, colourPowers[kUpdateInterval] = {};
    double smoothCoeff = 0.0, smoothCoeff16 = 0.0, crestHoldCoeff = 0.0, crestSmoothCoeff = 0.0;
    double meanSquareCoeff = 0.0, colourGrCoeff = 0.0, optoAttackCoeff = 0.0;
    double vcaFastReleaseCoeff = 0.0, vcaSlowReleaseCoeff = 0.0;
    double optoChargeCoeff = 0.0, optoDischargeCoeff = 0.0, colourAmountCoeff = 0.0;
    float dcCoeff = 0.0f;
    int crossfadeLength = 720, qualityFadeLength = 480;

    LimitCurve limit;
    OptoReleaseTables optoTables;
    double colourEven[5][4] = {}, colourOdd[5][4] = {};
    PolyphaseDesign<2> design2;
    PolyphaseDesign<4> design4;

    EngineSettings settings, lastRequest;
    bool haveRequest = false;

    // Smoothed controls.
    double threshold = -18.0, ratio = 4.0, knee = 6.0, makeup = 0.0, hpfBlend = 0.0;
    double hpfFreq = 80.0;
    float hpfCoeff = 0.0f;
    double lnAttack = 0.0, lnRelease = 0.0, modernAttackCoeff = 0.0;
    bool firstSample = true;

    // Detector.
    float hpfIn[kMaxChannels] = {}, hpfOut[kMaxChannels] = {};
    double meanSquare = 0.0, meanSquareDb = -120.0;
    double crestHold = 0.0, crestMeanSquare = 0.0, crestDb = 9.0, releaseScale = 1.0;
    bool optoFresh = true;

    Slot slots[2];
    int activeSlot = 0;
    int crossfadeCounter = -1;

    float wetRing[kMaxChannels][64] = {}, dryRing[kMaxChannels][64] = {};
    std::uint32_t wetCounter = 0, dryCounter = 0;
    std::uint64_t sampleCounter = 0;

    double colourTarget = 0.0, colourAmount = 0.0;
    int requestedQuality = 0, activeQuality = 0, fadeQuality = 0;
    int qualityFadeState = 0, qualityFadeCounter = 0; // 0 none, 1 fading out, 2 fading in

    SpanScratch scratch;

    // Per block.
    double blockMin = 0.0, blockMax = 0.0, lastReported = 0.0;
    std::uint64_t nonFiniteTotal = 0;
    LevelRecord chunkRecords[kChunkSamples];
    LevelRing* levelRing = nullptr;

    std::atomic<float> lastGainReduction{0.0f};
    std::atomic<float> blockMaxGainReduction{0.0f};
    std::atomic<float> publishedReleaseScale{1.0f};
    std::atomic<std::uint64_t> nonFiniteCount{0};
    alignas (64) std::atomic<std::uint64_t> gainReductionPair{kGainReductionSentinel.pack()};
};
} // namespace ovc
