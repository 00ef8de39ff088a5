#include "EngineFixture.h"

#include "dsp/Characters.h"
#include "dsp/StaticCurves.h"
#include "dsp/ThresholdLearner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ovc;
using namespace ovc::test;

namespace
{
constexpr int kBlock = 480; // 10 ms at 48 kHz: one level per block

LearnContext contextFor (int character, float ratio = 4.0f, float knee = 0.0f, int tubeMode = 0,
                         bool optoLearn = true)
{
    auto s = plainSettings (character);
    s.ratio = ratio;
    s.kneeDb = knee;
    s.tubeMode = tubeMode;
    return learnContextFor (s, optoLearn, 48000.0);
}

/** Starts a learn and feeds it signal(i), one 10 ms block per call, for up to `blocks` calls or
    until it stops capturing. */
void runCapture (ThresholdLearner& learner, const LearnContext& ctx,
                 const std::function<float (int)>& signal, int blocks = 600)
{
    learner.setPendingContext (ctx);
    learner.requestStart();
    std::vector<float> buf (kBlock);
    int sample = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& v : buf)
            v = signal (sample++);
        const float* ch[2] = {buf.data(), buf.data()};
        learner.feed (ch, 2, kBlock, ctx);
        if (learner.getState() != LearnState::Capturing)
            return;
    }
}

std::function<float (int)> sine (double peakDb)
{
    const double a = dbToGain (peakDb);
    return [a] (int n)
    { return (float) (a * std::cos (2.0 * std::numbers::pi * 1000.0 * n / 48000.0)); };
}

struct Outcome
{
    bool ok = false;
    float threshold = 0.0f;
    int reason = 0;
};

Outcome finish (ThresholdLearner& learner)
{
    Outcome o;
    if (learner.poll())
    {
        o.reason = learner.getFailureReason();
        return o;
    }
    o.ok = learner.takeResult (o.threshold);
    return o;
}
} // namespace

// The loud level L and the character's curve decide the threshold: 3 dB of reduction at L.
TEST (CompressorLearner, LearnsThreeDecibelsOfReductionPerCharacter)
{
    struct Row
    {
        const char* name;
        LearnContext ctx;
        std::function<double (double)> reduction; // at threshold T, for L = -10 dB
        double expected;                          // NaN: only the reduction is checked
    };
    const double L = -10.0;
    const double nan = std::nan ("");
    const Row rows[] = {
        // 3 dB at 4:1 needs 4 dB of overshoot.
        {"Modern 4:1", contextFor (kModern),
         [] (double t) { return softKneeGainReductionDb (-10.0, t, 4, 0); }, -14.0},
        {"VCA 4:1 knee 3", contextFor (kVcaBus),
         [] (double t) { return softKneeGainReductionDb (-10.0, t, 4, 3); }, nan},
        {"FET 4:1 knee 3", contextFor (kFet),
         [=] (double t) { return feedbackKneeAt (L - 3.0 - t, 4, 3); }, nan},
        {"Tube Limit", contextFor (kTube, 4, 0, 1),
         [=] (double t) { return limitCurveAt (L - 3.0 - t); }, -14.0},
        {"Opto, peak levels", contextFor (kOpto, 4, 0, 0, false),
         [=] (double t) { return feedbackKneeAt (L - 3.0 - t, 3, 10); }, nan},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        ThresholdLearner learner;
        runCapture (learner, r.ctx, sine (L));
        ASSERT_EQ (learner.getState(), LearnState::Captured);
        const auto o = finish (learner);
        ASSERT_TRUE (o.ok) << o.reason;
        EXPECT_NEAR (r.reduction (o.threshold), 3.0, 1e-4);
        if (!std::isnan (r.expected))
        {
            EXPECT_NEAR (o.threshold, r.expected, 1e-4);
        }
        EXPECT_EQ (learner.getState(), LearnState::Idle);
    }
}

TEST (CompressorLearner, FailuresGiveTheirReasons)
{
    const auto loud = sine (-10.0);
    auto blocksOf = [loud] (std::function<bool (int)> loudBlock)
    { return [loud, loudBlock] (int n) { return loudBlock (n / kBlock) ? loud (n) : 0.0f; }; };

    struct Row
    {
        const char* name;
        LearnContext ctx;
        std::function<float (int)> signal;
        int reason;
    };
    const Row rows[] = {
        {"mostly silent", contextFor (kModern), blocksOf ([] (int b) { return b < 80; }),
         kLearnTooFewLevels},
        // 170 loud blocks, fewer than half, in only 4 runs.
        {"sparse", contextFor (kModern), blocksOf ([] (int b) { return b % 160 < 50; }),
         kLearnTooFewLevels},
        {"near full scale", contextFor (kModern), [] (int n) { return n == 20000 ? 0.999f : 0.1f; },
         kLearnBadInput},
        {"not finite", contextFor (kFet), [] (int n) { return n == 7 ? std::nanf ("") : 0.1f; },
         kLearnBadInput},
        {"ratio 1.05", contextFor (kModern, 1.05f), loud, kLearnNoCompression},
        // -58.4 dB never reaches 3 dB of reduction, even at a -60 dB threshold.
        {"too quiet", contextFor (kModern), [] (int n) { return n % 2 ? 0.0012f : -0.0012f; },
         kLearnNoThreshold},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        ThresholdLearner learner;
        runCapture (learner, r.ctx, r.signal);
        const auto o = finish (learner);
        EXPECT_FALSE (o.ok);
        EXPECT_EQ (o.reason, r.reason);
        EXPECT_EQ (learner.getState(), LearnState::Idle);
    }

    // Sparse but in enough separate runs, the same amount of loud material is accepted.
    ThresholdLearner learner;
    runCapture (learner, contextFor (kModern), blocksOf ([] (int b) { return b % 50 < 15; }));
    EXPECT_TRUE (finish (learner).ok);
}

TEST (CompressorLearner, BadInputFailsAtOnce)
{
    ThresholdLearner learner;
    const auto ctx = contextFor (kModern);
    learner.setPendingContext (ctx);
    learner.requestStart();
    std::vector<float> buf (kBlock, 0.2f);
    buf[100] = -0.9995f;
    const float* ch[1] = {buf.data()};
    learner.feed (ch, 1, kBlock, ctx);
    EXPECT_EQ (learner.getState(), LearnState::Failed);
    EXPECT_EQ (learner.getFailureReason(), kLearnBadInput);
}

// Changing the character, the ratio, the knee, the detector high-pass, the input gain, the
// learning method or the rate during the capture fails it.
TEST (CompressorLearner, ContextChangeFailsTheCapture)
{
    const auto base = contextFor (kFet);
    std::vector<std::function<void (LearnContext&)>> changes = {
        [] (LearnContext& c) { c.feedback = 0; },
        [] (LearnContext& c) { c.ratio += 0.03f; },
        [] (LearnContext& c) { c.kneeDb += 0.06f; },
        [] (LearnContext& c) { c.hpfOn = true; },
        [] (LearnContext& c) { c.hpfHz += 0.6f; },
        [] (LearnContext& c) { c.inputGainDb += 0.06f; },
        [] (LearnContext& c) { c.optoLevels = true; },
        [] (LearnContext& c) { c.limit = true; },
        [] (LearnContext& c) { c.sampleRate = 44100.0; },
    };
    std::vector<float> buf (kBlock, 0.2f);
    const float* ch[1] = {buf.data()};
    for (size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE (i);
        ThresholdLearner learner;
        learner.setPendingContext (base);
        learner.requestStart();
        learner.feed (ch, 1, kBlock, base);
        auto changed = base;
        changes[i](changed);
        // Within the tolerances nothing happens.
        auto close = base;
        close.ratio += 0.01f;
        close.inputGainDb += 0.04f;
        learner.feed (ch, 1, kBlock, close);
        ASSERT_EQ (learner.getState(), LearnState::Capturing);
        learner.feed (ch, 1, kBlock, changed);
        EXPECT_EQ (learner.getState(), LearnState::Failed);
        EXPECT_EQ (learner.getFailureReason(), kLearnContextChanged);
    }
}

// A cancel that arrives while the message thread analyses sets the abort flag: the analysis ends
// in Idle. A start meanwhile waits for the analysis, then begins a new generation.
TEST (CompressorLearner, CancelDuringAnalysis)
{
    ThresholdLearner learner;
    const auto ctx = contextFor (kModern);
    runCapture (learner, ctx, sine (-10.0));
    ASSERT_EQ (learner.getState(), LearnState::Captured);
    const auto generation = learner.getGeneration();
    ASSERT_TRUE (learner.beginAnalysis());
    EXPECT_EQ (learner.getState(), LearnState::Analysing);

    learner.requestCancel();
    learner.feed (nullptr, 0, 0, ctx);
    learner.setPendingContext (ctx);
    learner.requestStart();
    learner.feed (nullptr, 0, 0, ctx); // put back: the capture is not the audio thread's
    EXPECT_EQ (learner.getState(), LearnState::Analysing);

    learner.finishAnalysis();
    EXPECT_EQ (learner.getState(), LearnState::Idle);
    EXPECT_EQ (learner.getGeneration(), generation);
    float t = 0.0f;
    EXPECT_FALSE (learner.takeResult (t));

    learner.feed (nullptr, 0, 0, ctx);
    EXPECT_EQ (learner.getState(), LearnState::Capturing);
    EXPECT_EQ (learner.getGeneration(), generation + 1);
}

// A capture that completes just as the message thread cancels it is dropped before analysis; a
// cancel meant for an older generation does not touch a newer capture.
TEST (CompressorLearner, CaptureCancelledAsItFinishes)
{
    const auto ctx = contextFor (kModern);
    {
        ThresholdLearner learner;
        runCapture (learner, ctx, sine (-10.0));
        ASSERT_EQ (learner.getState(), LearnState::Captured);
        learner.requestCancel(); // not yet taken by the audio thread
        learner.analyseIfCaptured();
        EXPECT_EQ (learner.getState(), LearnState::Idle);
        float t = 0.0f;
        EXPECT_FALSE (learner.takeResult (t));
    }
    {
        ThresholdLearner learner;
        learner.requestCancel(); // generation 0
        runCapture (learner, ctx, sine (-10.0));
        ASSERT_EQ (learner.getGeneration(), 1u);
        ASSERT_EQ (learner.getState(), LearnState::Captured);
        learner.analyseIfCaptured();
        EXPECT_EQ (learner.getState(), LearnState::Result);
    }
    {
        // Cancelled by the audio thread after it finished: straight back to Idle.
        ThresholdLearner learner;
        runCapture (learner, ctx, sine (-10.0));
        learner.requestCancel();
        learner.feed (nullptr, 0, 0, ctx);
        EXPECT_EQ (learner.getState(), LearnState::Idle);
    }
}

TEST (CompressorLearner, RateChangeFailsACaptureAndAbortsAnAnalysis)
{
    const auto ctx = contextFor (kModern);
    ThresholdLearner learner;
    EXPECT_EQ (learner.getBlockLength(), 480);
    EXPECT_EQ (learner.getTargetBlocks(), 500);
    EXPECT_EQ (learner.getMinimumLevels(), 100);

    learner.setPendingContext (ctx);
    learner.requestStart();
    learner.feed (nullptr, 0, 0, ctx);
    ASSERT_EQ (learner.getState(), LearnState::Capturing);
    learner.prepare (48000.2); // not a change
    learner.feed (nullptr, 0, 0, ctx);
    EXPECT_EQ (learner.getState(), LearnState::Idle); // prepare also cancels

    runCapture (learner, ctx, sine (-10.0));
    learner.prepare (96000.0);
    EXPECT_EQ (learner.getState(), LearnState::Failed);
    EXPECT_EQ (learner.getFailureReason(), kLearnContextChanged);
    EXPECT_EQ (learner.getBlockLength(), 960);
    EXPECT_TRUE (learner.poll());

    auto ctx96 = ctx;
    ctx96.sampleRate = 96000.0;
    learner.setPendingContext (ctx96);
    learner.requestStart();
    std::vector<float> buf (960, 0.3f);
    const float* ch[1] = {buf.data()};
    for (int b = 0; b < 500; ++b)
        learner.feed (ch, 1, 960, ctx96);
    ASSERT_EQ (learner.getState(), LearnState::Captured);
    ASSERT_TRUE (learner.beginAnalysis());
    learner.prepare (0.0); // falls back to 48 kHz
    EXPECT_EQ (learner.getSampleRate(), 48000.0);
    learner.finishAnalysis();
    EXPECT_EQ (learner.getState(), LearnState::Idle);
}
