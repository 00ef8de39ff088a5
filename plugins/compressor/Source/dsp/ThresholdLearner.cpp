/*
 * Finds the threshold that gives about 3 dB of gain reduction for the material being played. feed
 * stores one level per 10 ms block and hands the finished capture over through one atomic word
 * that holds a state and a generation. poll, on the message thread, takes the 90th percentile of
 * the levels and bisects the curve that fits the captured settings; takeResult then fetches the
 * threshold. Start and cancel requests wait in a command cell for the next feed. Levels and
 * counters are plain data owned by the side the state names, so each side finishes with them
 * before moving the state on.
 */
#include "ThresholdLearner.h"

#include "Ballistics.h"
#include "Characters.h"
#include "CompressorSteps.h"
#include "StaticCurves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ovc
{
bool LearnContext::sameAs (const LearnContext& o) const noexcept
{
    // The tolerances let tiny parameter movements pass: a ratio going from 4.0 to 4.01 still
    // matches, 4.1 does not. A NaN in a compared number never matches, so it ends a capture.
    return std::fabs (inputGainDb - o.inputGainDb) <= 0.05f && hpfOn == o.hpfOn &&
           std::fabs (hpfHz - o.hpfHz) <= 0.5f && std::fabs (ratio - o.ratio) <= 0.02f &&
           std::fabs (kneeDb - o.kneeDb) <= 0.05f && feedback == o.feedback && limit == o.limit &&
           optoLevels == o.optoLevels && std::fabs (sampleRate - o.sampleRate) <= 0.5;
}

LearnContext learnContextFor (const EngineSettings& s, bool optoLearn, double sampleRate) noexcept
{
    // Ratio and knee are taken from the character's timing rather than straight from the settings,
    // so the learner bisects the curve that character really uses.
    const CharacterTiming t = characterTiming (s.character, s);
    LearnContext c;
    c.inputGainDb = s.inputGainDb;
    c.hpfOn = s.hpfOn;
    c.hpfHz = s.hpfHz;
    c.ratio = static_cast<float> (t.ratio);
    c.kneeDb = static_cast<float> (t.kneeDb);
    c.feedback = (s.character == kFet || s.character == kOpto || s.character == kTube) ? 1 : 0;
    c.limit = t.limitCurve;
    c.optoLevels = s.character == kOpto && optoLearn;
    c.sampleRate = sampleRate;
    return c;
}

//==============================================================================
namespace
{
// 3 dB of reduction: f(-60) must reach it and f(0) must not exceed it, each within 0.25 dB.
template <typename Curve>
bool bisectThreshold (Curve f, float& threshold, int& reason) noexcept
{
    // Reduction falls as the threshold rises, so these two ends bracket the target. The negated
    // test turns a NaN from the curve into a failure as well.
    if (!(f (-60.0) >= 2.75 && f (0.0) <= 3.25))
    {
        reason = kLearnNoThreshold;
        return false;
    }
    double lo = -60.0, hi = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (f (mid) > 3.0)
            lo = mid; // too much reduction: the threshold is too low
        else
            hi = mid;
    }
    // The ends are allowed 0.25 dB of slack, so the search may run into one of them. If f(-60) is
    // 2.8, no midpoint exceeds 3, hi closes in on -60, and 2.8 dB is accepted here.
    const double t = 0.5 * (lo + hi);
    const double g = f (t);
    if (!std::isfinite (g) || std::fabs (g - 3.0) > 0.25)
    {
        reason = kLearnNoThreshold;
        return false;
    }
    threshold = static_cast<float> (t);
    return true;
}
} // namespace

bool learnSoftKneeThreshold (double levelDb, double ratio, double kneeDb, float& threshold,
                             int& reason) noexcept
{
    // At 1.05:1 a reduction of 3 dB takes 63 dB of overshoot, more than the 60 dB range searched,
    // so such ratios are refused at once.
    if (!(ratio > 1.05) || !std::isfinite (levelDb))
    {
        reason = kLearnNoCompression;
        return false;
    }
    // With a hard 4:1 knee and a level of -10 dB the answer is -14 dB: 4 dB of overshoot times
    // 0.75 gives 3 dB.
    const double k = std::clamp (kneeDb, 0.0, 24.0);
    return bisectThreshold ([=] (double t)
                            { return softKneeGainReductionDb (levelDb, t, ratio, k); },
                            threshold, reason);
}

bool learnFeedbackThreshold (double levelDb, double ratio, double kneeDb, float& threshold,
                             int& reason) noexcept
{
    if (!(ratio > 1.05) || !std::isfinite (levelDb))
    {
        reason = kLearnNoCompression;
        return false;
    }
    // A feedback detector sees the output, which at the target lies 3 dB below the input level.
    // For -10 dB at a hard 4:1 that is -13 dB; 1 dB of output overshoot asks for 3 dB, so the
    // threshold is -14 dB.
    return bisectThreshold ([=] (double t)
                            { return feedbackKneeAt (levelDb - 3.0 - t, ratio, kneeDb); },
                            threshold, reason);
}

bool learnLimitThreshold (double levelDb, float& threshold, int& reason) noexcept
{
    if (!std::isfinite (levelDb))
    {
        reason = kLearnNoCompression;
        return false;
    }
    // The limit curve has its ratio built in, hence no ratio check; it reaches 3 dB at an
    // overshoot of 1 dB.
    return bisectThreshold ([=] (double t) { return limitCurveAt (levelDb - 3.0 - t); }, threshold,
                            reason);
}

//==============================================================================
ThresholdLearner::ThresholdLearner() noexcept
{
    configure();
}

void ThresholdLearner::configure() noexcept
{
    // Ten milliseconds: 480 samples at 48 kHz, 441 at 44.1 kHz. The 500 blocks aimed at make 5 s
    // of material, and the 100 levels analyse requires make 1 s.
    blockLength = std::max (1, static_cast<int> (std::lround (0.01 * sampleRate)));
    targetBlocks = std::clamp (500, 1, kMaxLevels);
    minimumLevels = 100;
}

void ThresholdLearner::prepare (double newRate) noexcept
{
    if (std::fabs (newRate - sampleRate) > 0.5)
    {
        // A failed exchange reloads word, so each pass judges the state afresh. A capture made at
        // the old rate fails with a reason that poll can report; a running analysis can't be taken
        // away from its thread, so it is only flagged to drop its outcome.
        for (auto word = state.load (std::memory_order_acquire);;)
        {
            const auto s = stateOf (word);
            if (s == LearnState::Capturing || s == LearnState::Captured)
            {
                failureReason.store (kLearnContextChanged, std::memory_order_relaxed);
                if (state.compare_exchange_weak (
                        word, pack (generationOf (word), LearnState::Failed),
                        std::memory_order_acq_rel, std::memory_order_acquire))
                    break;
                continue;
            }
            if (s == LearnState::Analysing)
                abortFlag.store (true, std::memory_order_release);
            break;
        }
    }
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    configure();
    // Even at an unchanged rate a capture does not continue across prepare. The cancel leaves a
    // Failed state alone, so the failure set above still gets reported.
    requestCancel();
}

void ThresholdLearner::requestStart() noexcept
{
    // There is a single cell, so a newer request replaces one that feed has not taken yet.
    command.store (1, std::memory_order_release);
}

void ThresholdLearner::requestCancel() noexcept
{
    // The command serves feed, while the generation serves beginAnalysis, which may meet the
    // finished capture before feed takes the command.
    cancelGeneration.store (static_cast<std::int64_t> (getGeneration()), std::memory_order_release);
    command.store (2, std::memory_order_release);
}

LearnState ThresholdLearner::getState() const noexcept
{
    return stateOf (state.load (std::memory_order_acquire));
}

std::uint64_t ThresholdLearner::getGeneration() const noexcept
{
    return generationOf (state.load (std::memory_order_acquire));
}

//==============================================================================
void ThresholdLearner::takeCommand() noexcept
{
    const auto cmd = command.exchange (0, std::memory_order_acq_rel);
    if (cmd == 2)
    {
        for (auto word = state.load (std::memory_order_acquire);;)
        {
            const auto s = stateOf (word);
            if (s == LearnState::Capturing || s == LearnState::Captured)
            {
                if (state.compare_exchange_weak (word, pack (generationOf (word), LearnState::Idle),
                                                 std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
                {
                    failureReason.store (kLearnNoFailure, std::memory_order_relaxed);
                    break;
                }
                continue;
            }
            if (s == LearnState::Analysing)
                abortFlag.store (true, std::memory_order_release);
            break;
        }
    }
    else if (cmd == 1)
    {
        for (auto word = state.load (std::memory_order_acquire);;)
        {
            if (stateOf (word) == LearnState::Analysing)
            {
                // Not while the message thread owns the capture: try again next call, unless a
                // newer command arrived meanwhile.
                std::int32_t none = 0;
                // The exchange above emptied the cell; only if it is still empty is the start put
                // back, so a cancel posted since then wins.
                command.compare_exchange_strong (none, 1, std::memory_order_acq_rel);
                break;
            }
            // A start also discards a waiting capture or a result not yet taken. The new
            // generation makes an exchange that still expects the old word fail, so the other
            // thread can't end this capture by mistake.
            if (state.compare_exchange_weak (word,
                                             pack (generationOf (word) + 1, LearnState::Capturing),
                                             std::memory_order_acq_rel, std::memory_order_acquire))
            {
                beginCapture();
                break;
            }
        }
    }
}

void ThresholdLearner::beginCapture() noexcept
{
    const double previousRate = active.sampleRate;
    active = pending;
    if (!(active.sampleRate > 0.0))
        active.sampleRate = previousRate > 0.0 ? previousRate : 48000.0;
    configure();
    stored = 0;
    blockCounter = 0;
    blockPeak = blockMeanSquareMax = meanSquare = 0.0;
    meanSquareCoeff = timeCoefficient (active.sampleRate, 0.005);
    // Pole of a first-order high-pass: 100 Hz at 48 kHz gives about 0.987.
    hpfCoeff = std::exp (-2.0 * std::numbers::pi * active.hpfHz / active.sampleRate);
    std::fill (std::begin (hpfIn), std::end (hpfIn), 0.0);
    std::fill (std::begin (hpfOut), std::end (hpfOut), 0.0);
    // An abort raised just as an analysis ended stays set; left in place, it would throw away the
    // outcome of this capture.
    abortFlag.store (false, std::memory_order_relaxed);
    failureReason.store (kLearnNoFailure, std::memory_order_relaxed);
}

void ThresholdLearner::fail (std::uint64_t word, int reason) noexcept
{
    // Stored before the state changes, so a thread that reads Failed with acquire order sees this
    // reason too.
    failureReason.store (reason, std::memory_order_relaxed);
    // Only this thread leaves Capturing, so the exchange cannot meet another writer.
    state.compare_exchange_strong (word, pack (generationOf (word), LearnState::Failed),
                                   std::memory_order_acq_rel);
}

void ThresholdLearner::feed (const float* const* channels, int numChannels, int numSamples,
                             const LearnContext& context) noexcept
{
    // Commands go first, so a start takes effect within this same call and a cancel stops the
    // capture before more samples are added.
    takeCommand();

    const auto word = state.load (std::memory_order_acquire);
    if (stateOf (word) != LearnState::Capturing)
        return;
    if (!context.sameAs (active))
    {
        fail (word, kLearnContextChanged);
        return;
    }

    // Channels past the eighth are left out of the measurement.
    const int nch = std::clamp (numChannels, 0, 8);
    if (nch == 0 || numSamples <= 0)
        return;

    if (active.hpfOn)
        active.optoLevels ? capture<true, true> (channels, nch, numSamples)
                          : capture<true, false> (channels, nch, numSamples);
    else
        active.optoLevels ? capture<false, true> (channels, nch, numSamples)
                          : capture<false, false> (channels, nch, numSamples);
}

template <bool Hpf, bool MeanSquare>
void ThresholdLearner::capture (const float* const* channels, int nch, int numSamples) noexcept
{
    const double e = hpfCoeff, c = meanSquareCoeff;
    for (int n = 0; n < numSamples; ++n)
    {
        double peak = 0.0;
        for (int ch = 0; ch < nch; ++ch)
        {
            const double x = channels[ch][n];
            // One sample near full scale or not finite ends the whole capture. The test precedes
            // the filter, so a NaN cannot enter its history.
            if (!std::isfinite (x) || std::fabs (x) >= 0.999)
            {
                fail (state.load (std::memory_order_relaxed), kLearnBadInput);
                return;
            }
            double v = x;
            if constexpr (Hpf)
            {
                v = e * (hpfOut[ch] + x - hpfIn[ch]);
                hpfIn[ch] = x;
                hpfOut[ch] = v;
            }
            // The loudest channel sets the level, measured after the high-pass when that is on.
            peak = std::max (peak, std::fabs (v));
        }
        blockPeak = std::max (blockPeak, peak);
        if constexpr (MeanSquare)
        {
            meanSquare = (1.0 - c) * peak * peak + c * meanSquare;
            blockMeanSquareMax = std::max (blockMeanSquareMax, meanSquare);
        }

        // The counter and block maxima are members, so a block may span several calls whatever the
        // host's buffer size.
        if (++blockCounter < blockLength)
            continue;

        double level;
        // The factor 2 makes a steady sine read as its peak level, since its mean square is half
        // the squared peak. Both branches bottom out at -120 dB, which keeps the logarithm away
        // from zero.
        if constexpr (MeanSquare)
            level = blockMeanSquareMax > 0.0
                        ? std::max (10.0 * std::log10 (2.0 * blockMeanSquareMax), -120.0)
                        : -120.0;
        else
            level = 20.0 * std::log10 (std::max (blockPeak, 1e-6));
        if (stored < kMaxLevels)
            levels[stored++] = static_cast<float> (level);
        blockPeak = blockMeanSquareMax = 0.0;
        blockCounter = 0;

        if (stored >= targetBlocks)
        {
            // Hands the capture to the message thread.
            auto word = state.load (std::memory_order_relaxed);
            // The release makes levels and stored visible to the thread that finds Captured.
            // Samples remaining in this call are not used.
            state.compare_exchange_strong (word, pack (generationOf (word), LearnState::Captured),
                                           std::memory_order_acq_rel);
            return;
        }
    }
}

//==============================================================================
bool ThresholdLearner::beginAnalysis() noexcept
{
    // A negative value means no cancel is pending. The exchange below drops only a capture of the
    // cancelled generation, so one started later goes through.
    const auto g = cancelGeneration.load (std::memory_order_acquire);
    if (g >= 0)
    {
        // A capture that finished just as it was cancelled is dropped.
        const auto gen = static_cast<std::uint64_t> (g);
        auto expected = pack (gen, LearnState::Captured);
        const bool dropped = state.compare_exchange_strong (expected, pack (gen, LearnState::Idle),
                                                            std::memory_order_acq_rel);
        auto seen = g;
        // Cleared only if unchanged, which keeps a cancel that arrived in the meantime.
        cancelGeneration.compare_exchange_strong (seen, -1, std::memory_order_acq_rel);
        if (dropped)
            return false;
    }

    auto word = state.load (std::memory_order_acquire);
    if (stateOf (word) != LearnState::Captured)
        return false;
    // A start or cancel taken by feed may move the state first; then this fails and the levels are
    // not touched.
    return state.compare_exchange_strong (word, pack (generationOf (word), LearnState::Analysing),
                                          std::memory_order_acq_rel);
}

void ThresholdLearner::finishAnalysis() noexcept
{
    auto word = state.load (std::memory_order_acquire);
    if (stateOf (word) != LearnState::Analysing)
        return;

    float threshold = 0.0f;
    int reason = kLearnNoFailure;
    const bool ok = analyse (threshold, reason);
    LearnState next = LearnState::Idle;
    // Checked after the analysis so that an abort raised while it ran still counts; the state then
    // goes to Idle, with neither result nor failure. Reading and clearing in one step leaves no
    // stale flag from this run.
    if (!abortFlag.exchange (false, std::memory_order_acq_rel))
    {
        if (ok)
        {
            // Written before the exchange below, whose release publishes it together with the
            // Result state.
            resultThreshold.store (threshold, std::memory_order_relaxed);
            next = LearnState::Result;
        }
        else
        {
            failureReason.store (reason, std::memory_order_relaxed);
            next = LearnState::Failed;
        }
    }
    // Nobody else leaves Analysing; the release hands the capture back.
    state.compare_exchange_strong (word, pack (generationOf (word), next),
                                   std::memory_order_acq_rel);
}

void ThresholdLearner::analyseIfCaptured() noexcept
{
    if (beginAnalysis())
        finishAnalysis();
}

bool ThresholdLearner::poll() noexcept
{
    // The analysis runs inside this call, on the polling thread. A failure is reported by
    // returning true and moving to Idle, so the next poll does not report it again; the reason
    // remains readable in failureReason.
    analyseIfCaptured();
    auto word = state.load (std::memory_order_acquire);
    if (stateOf (word) != LearnState::Failed)
        return false;
    state.compare_exchange_strong (word, pack (generationOf (word), LearnState::Idle),
                                   std::memory_order_acq_rel);
    return true;
}

bool ThresholdLearner::takeResult (float& threshold) noexcept
{
    auto word = state.load (std::memory_order_acquire);
    if (stateOf (word) != LearnState::Result)
        return false;
    // Filled in before the exchange decides, so the caller may use threshold only when true is
    // returned. A start that gets in between makes the exchange fail.
    threshold = resultThreshold.load (std::memory_order_relaxed);
    return state.compare_exchange_strong (word, pack (generationOf (word), LearnState::Idle),
                                          std::memory_order_acq_rel);
}

bool ThresholdLearner::analyse (float& threshold, int& reason) const noexcept
{
    // Usable levels are those above -60 dB; a run starts at a usable level after an unusable one.
    std::array<float, kMaxLevels> usable;
    int n = 0, runs = 0;
    bool previous = false;
    for (int i = 0; i < stored; ++i)
    {
        const bool u = levels[i] > -60.0f;
        if (u)
        {
            usable[(size_t) n++] = levels[i];
            if (!previous)
                ++runs;
        }
        previous = u;
    }
    // At least 100 usable levels are needed. If they are under half of all, they must also come in
    // 8 or more separate runs: 200 of 500 need the runs, 250 of 500 do not.
    if (n < minimumLevels || (2 * n < stored && runs < 8))
    {
        reason = kLearnTooFewLevels;
        return false;
    }

    // The loud parts: the 90th percentile.
    const auto rank = static_cast<size_t> (std::lround (0.9 * (n - 1)));
    // Works on the copy, since levels must stay in order and this method is const. With n = 500
    // the rank is 449, so 50 levels lie at or above the chosen one.
    std::nth_element (usable.begin(), usable.begin() + (long) rank, usable.begin() + n);
    const double level = usable[rank];

    // The limit flag matters only for feedback characters; feed-forward ones use the soft knee
    // whatever it says.
    if (active.feedback == 0)
        return learnSoftKneeThreshold (level, active.ratio, active.kneeDb, threshold, reason);
    if (!active.limit)
        return learnFeedbackThreshold (level, active.ratio, active.kneeDb, threshold, reason);
    return learnLimitThreshold (level, threshold, reason);
}
} // namespace ovc
