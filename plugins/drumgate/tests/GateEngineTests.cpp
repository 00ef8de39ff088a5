#include "dsp/GateEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using ovdg::GateEngine;
using ovdg::GateParams;
using ovdg::GateState;

namespace
{
// The gate exactly as written out step by step: a circular window scanned over its filled part,
// the level in dB and the transition table read row by row. The engine must match it bit for bit.
struct ReferenceGate
{
    double rate = 48000.0;
    GateParams params;
    std::vector<float> window;
    int writePos = 0, filled = 0;
    float releaseCoef = 0.0f, envelope = 0.0f;
    double gain = 0.0, floorGain = 0.0, attackStep = 0.0, releaseStep = 0.0;
    int holdCounter = 0, holdSamples = 0;
    GateState state = GateState::Closed;

    void prepare (double sampleRate)
    {
        rate = sampleRate;
        window.assign ((size_t) std::max (1L, std::lround (rate * 0.0005)), 0.0f);
        writePos = filled = 0;
        releaseCoef = (float) std::exp (-1.0 / (rate * 0.001));
        update();
        gain = floorGain;
        envelope = 0.0f;
        holdCounter = 0;
        state = GateState::Closed;
    }

    void update()
    {
        const long attackSamples = std::max (1L, std::lround (params.attack * 0.001 * rate));
        const long releaseSamples = std::max (1L, std::lround (params.release * 0.001 * rate));
        holdSamples = (int) std::max (0L, std::lround (params.hold * 0.001 * rate));
        floorGain = params.rangeInf ? 0.0 : std::pow (10.0, params.range / 20.0);
        const double span = 1.0 - floorGain > 0.0 ? 1.0 - floorGain : 1.0;
        attackStep = span / (double) attackSamples;
        releaseStep = span / (double) releaseSamples;
    }

    void step (float p)
    {
        const int length = (int) window.size();
        window[(size_t) writePos] = p;
        writePos = (writePos + 1) % length;
        filled = std::min (length, filled + 1);
        float windowMax = 0.0f;
        for (int i = 0; i < filled; ++i)
            windowMax = std::max (windowMax, window[(size_t) i]);
        envelope =
            windowMax >= envelope ? windowMax : windowMax + (envelope - windowMax) * releaseCoef;
        const float level = 20.0f * std::log10 (std::max (envelope, 1.0e-8f));
        const float open = params.threshold, close = params.threshold - params.hysteresis;

        double target = 1.0;
        switch (state)
        {
            case GateState::Closed:
                if (level >= open)
                    state = GateState::Attack;
                else
                    target = floorGain;
                break;
            case GateState::Attack:
                if (gain >= 1.0)
                    state = GateState::Open;
                break;
            case GateState::Open:
                if (level < close)
                {
                    state = GateState::Hold;
                    holdCounter = 0;
                }
                break;
            case GateState::Hold:
                if (level >= close)
                    state = GateState::Open;
                else if (++holdCounter >= holdSamples)
                {
                    state = GateState::Release;
                    target = floorGain;
                }
                break;
            case GateState::Release:
                if (level >= open)
                    state = GateState::Attack;
                else
                {
                    if (gain <= floorGain)
                        state = GateState::Closed;
                    target = floorGain;
                }
                break;
        }
        if (target > gain)
            gain = std::min (gain + attackStep, target);
        else if (target < gain)
            gain = std::max (gain - releaseStep, target);
    }
};

struct Trace
{
    std::vector<GateState> state;
    std::vector<double> gain;
    std::vector<float> envelope;
};

// Steps the engine one sample at a time and records what each sample left behind.
Trace run (GateEngine& engine, const std::vector<float>& peaks)
{
    Trace t;
    for (float p : peaks)
    {
        float g = 0.0f, env = 0.0f;
        engine.process (&p, &g, &env, 1);
        t.state.push_back (engine.state);
        t.gain.push_back (engine.gain);
        t.envelope.push_back (env);
    }
    return t;
}

GateEngine prepared (const GateParams& params, double rate = 48000.0)
{
    GateEngine e;
    e.params = params;
    e.prepare (rate);
    return e;
}

std::vector<float> constant (float value, int n)
{
    return std::vector<float> ((size_t) n, value);
}

std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

int firstIndexOf (const std::vector<GateState>& states, GateState s, int from = 0)
{
    for (int i = from; i < (int) states.size(); ++i)
        if (states[(size_t) i] == s)
            return i;
    return -1;
}

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

// The engine decides on envelopes and scans its window across samples; any slip from the
// per-sample form (a threshold envelope off by one float, a window edge, a chunk boundary, a
// setting that changes between blocks) shows as a different gain or envelope.
TEST (GateEngine, MatchesTheStepByStepGate)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0, 2000.0})
    {
        SCOPED_TRACE (rate);
        GateEngine engine;
        ReferenceGate reference;
        engine.prepare (rate);
        reference.prepare (rate);

        // Hits of random size and spacing over a noise floor; each hit decays exponentially.
        const int total = (int) (rate * 2.0);
        std::vector<float> peaks ((size_t) total);
        float hit = 0.0f;
        for (auto& p : peaks)
        {
            if (unit (rng) < 40.0f / (float) rate)
                hit = unit (rng);
            hit *= 0.9995f;
            p = hit + 0.002f * unit (rng);
        }

        std::vector<float> gains ((size_t) total), envelopes ((size_t) total);
        const int blocks[] = {1, 13, 256, 700, 31, 2048};
        int done = 0, block = 0;
        while (done < total)
        {
            GateParams s;
            s.threshold = -60.0f + 50.0f * unit (rng);
            s.hysteresis = (block % 5 == 0) ? 0.0f : 12.0f * unit (rng);
            s.attack = (block % 7 == 0) ? 0.01f : 0.01f + 10.0f * unit (rng);
            s.hold = (block % 3 == 0) ? 0.0f : 250.0f * unit (rng) * unit (rng);
            s.release = 5.0f + 495.0f * unit (rng) * unit (rng);
            s.range = (block % 6 == 0) ? 0.0f : -80.0f * unit (rng);
            s.rangeInf = block % 4 == 1;
            engine.params = s;
            engine.updateCoefficients();
            reference.params = s;
            reference.update();

            const int n = std::min (blocks[block % 6], total - done);
            engine.process (peaks.data() + done, gains.data() + done, envelopes.data() + done, n);
            for (int i = done; i < done + n; ++i)
            {
                reference.step (peaks[(size_t) i]);
                ASSERT_EQ (envelopes[(size_t) i], reference.envelope) << "sample " << i;
                ASSERT_EQ (gains[(size_t) i], (float) reference.gain) << "sample " << i;
            }
            ASSERT_EQ (engine.state, reference.state);
            ASSERT_EQ (engine.gain, reference.gain);
            done += n;
            ++block;
        }
    }
}

// Deciding on the envelope is exact only if the threshold envelope is the first float whose
// level reaches the threshold, for every threshold the parameters can make.
TEST (GateEngine, ThresholdEnvelopeIsTheFirstReachingLevel)
{
    for (int hundredths = -9200; hundredths <= 0; hundredths += 7)
    {
        const float t = (float) hundredths / 100.0f;
        const float e = ovdg::envelopeReaching (t);
        ASSERT_GE (ovdg::levelDb (e), t) << t;
        ASSERT_LT (ovdg::levelDb (std::nextafter (e, 0.0f)), t) << t;
    }
    EXPECT_EQ (ovdg::envelopeReaching (-200.0f), 0.0f);
    EXPECT_EQ (ovdg::envelopeReaching (1000.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ (ovdg::levelDb (0.0f), -160.0f);
}

TEST (GateEngine, DetectorWindowAndReleaseFollowTheRate)
{
    struct Case
    {
        double rate;
        int window;
    };
    for (const auto& c : {Case{44100.0, 22}, Case{48000.0, 24}, Case{96000.0, 48},
                          Case{192000.0, 96}, Case{2999.0, 1}})
    {
        SCOPED_TRACE (c.rate);
        auto e = prepared ({}, c.rate);
        EXPECT_EQ (e.windowLength, c.window);

        // One peak: held for the window, then a 1 ms exponential fall.
        const float p = 0.5f;
        const auto t = run (e, constant (0.0f, 10) + std::vector<float>{p} + constant (0.0f, 200));
        for (int i = 0; i < c.window; ++i)
            ASSERT_EQ (t.envelope[(size_t) (10 + i)], p) << i;
        for (int j = 1; j <= 60; ++j)
        {
            const double expected = p * std::exp (-(double) j / (c.rate * 0.001));
            ASSERT_NEAR (t.envelope[(size_t) (9 + c.window + j)], expected, expected * 2.0e-5) << j;
        }
    }
}

// Every threshold comparison includes the threshold itself. Several floats read exactly -20 dB
// (0.1f is not the first of them), so the level sits on the line only with the smallest one.
TEST (GateEngine, OpensAtExactlyTheThresholdAndStaysOpenOnIt)
{
    GateParams s;
    s.threshold = -20.0f;
    const auto level = [] (float e) { return 20.0f * std::log10 (std::max (e, 1.0e-8f)); };
    float on = 0.1f;
    while (level (std::nextafter (on, 0.0f)) >= -20.0f)
        on = std::nextafter (on, 0.0f);
    ASSERT_EQ (level (on), -20.0f);
    const float justBelow = std::nextafter (on, 0.0f);
    ASSERT_LT (level (justBelow), -20.0f);

    auto below = prepared (s);
    const auto quiet = run (below, constant (justBelow, 2000));
    EXPECT_EQ (firstIndexOf (quiet.state, GateState::Attack), -1);
    EXPECT_EQ (quiet.gain.back(), below.floorGain);

    for (float hysteresis : {6.0f, 0.0f})
    {
        s.hysteresis = hysteresis;
        auto e = prepared (s);
        const auto t = run (e, constant (on, 4000));
        EXPECT_EQ (t.state[0], GateState::Attack);
        const int open = firstIndexOf (t.state, GateState::Open);
        ASSERT_GT (open, 0);
        EXPECT_EQ (t.gain[(size_t) open - 1], 1.0) << "Open one sample after full gain";
        EXPECT_LT (t.gain[(size_t) open - 2], 1.0);
        for (int i = open; i < 4000; ++i)
            ASSERT_EQ (t.state[(size_t) i], GateState::Open) << "hysteresis " << hysteresis;
    }

    // With no hysteresis the close line is the open line: a level back on it returns a holding
    // gate to Open, and reopens a releasing one. A run of 24 zeros empties the window, so the
    // envelope falls under the line on the run's 24th sample and is back on it right after.
    s.hysteresis = 0.0f;
    s.hold = 1.0f;      // 48 samples
    s.release = 100.0f; // far from closed 200 samples in
    auto e = prepared (s);
    const auto t = run (e, constant (on, 300) + constant (0.0f, 26) + constant (on, 300) +
                               constant (0.0f, 200) + constant (on, 10));
    EXPECT_EQ (t.state[299], GateState::Open);
    EXPECT_EQ (t.state[325], GateState::Hold);
    EXPECT_EQ (t.state[326], GateState::Open);
    EXPECT_EQ (t.state[825], GateState::Release);
    EXPECT_EQ (t.state[826], GateState::Attack);
}

// Hysteresis 0 puts the close threshold on the open one; otherwise it sits below.
TEST (GateEngine, HysteresisSetsTheCloseThreshold)
{
    struct Case
    {
        float hysteresis, fallDb;
        bool holds;
    };
    for (const auto& c : {Case{0.0f, -0.5f, true}, Case{1.0f, -0.5f, false},
                          Case{1.0f, -1.5f, true}, Case{6.0f, -5.0f, false}})
    {
        SCOPED_TRACE (testing::Message() << c.hysteresis << " dB, fall " << c.fallDb);
        GateParams s;
        s.threshold = -20.0f;
        s.hysteresis = c.hysteresis;
        auto e = prepared (s);
        const auto t = run (e, constant (0.1f, 500) + constant (0.1f * dbToGain (c.fallDb), 500));
        EXPECT_EQ (firstIndexOf (t.state, GateState::Hold, 500) >= 0, c.holds);
    }
}

TEST (GateEngine, HoldCountsFromTheSampleAfterTheFall)
{
    // holdSamples 0 and 1 behave alike; otherwise the release begins that many samples after
    // the level first fell under the close threshold.
    for (int holdSamples : {0, 1, 5, 48})
    {
        SCOPED_TRACE (holdSamples);
        GateParams s;
        s.threshold = -20.0f;
        s.hold = (float) holdSamples * 1000.0f / 48000.0f;
        auto e = prepared (s);
        ASSERT_EQ (e.holdSamples, holdSamples);
        const auto t = run (e, constant (0.5f, 400) + constant (0.0f, 1000));

        int fell = -1;
        for (int i = 400; i < (int) t.envelope.size() && fell < 0; ++i)
            if (ovdg::levelDb (t.envelope[(size_t) i]) < s.threshold - s.hysteresis)
                fell = i;
        ASSERT_GT (fell, 0);
        const int release = fell + std::max (1, holdSamples);
        for (int i = fell; i < release; ++i)
            ASSERT_EQ (t.state[(size_t) i], GateState::Hold) << i;
        EXPECT_EQ (t.state[(size_t) release], GateState::Release);
        EXPECT_EQ (t.state[(size_t) fell - 1], GateState::Open);
    }
}

// Once releasing, only the open threshold brings the gate back, through Attack from the gain it
// has; a level between the two thresholds lets it close.
TEST (GateEngine, ReleaseReopensOnlyAtTheOpenThreshold)
{
    GateParams s;
    s.threshold = -20.0f;
    s.hysteresis = 6.0f;
    s.hold = 0.0f;
    s.release = 100.0f;
    const auto intoRelease = constant (0.5f, 200) + constant (0.0f, 600);

    auto between = prepared (s);
    const auto t = run (between, intoRelease + constant (0.1f * dbToGain (-3.0f), 20000));
    const int releasing = firstIndexOf (t.state, GateState::Release);
    ASSERT_GT (releasing, 0);
    ASSERT_EQ (t.state[799], GateState::Release);
    EXPECT_EQ (firstIndexOf (t.state, GateState::Attack, releasing), -1);
    const int closed = firstIndexOf (t.state, GateState::Closed, releasing);
    ASSERT_GT (closed, 0);
    EXPECT_EQ (t.gain[(size_t) closed - 1], between.floorGain) << "Closed one sample after";
    EXPECT_GT (t.gain[(size_t) closed - 2], between.floorGain);

    auto reopen = prepared (s);
    const auto u = run (reopen, intoRelease + constant (0.1f, 100));
    EXPECT_EQ (u.state[800], GateState::Attack);
    EXPECT_DOUBLE_EQ (u.gain[800], u.gain[799] + reopen.attackStep);
    EXPECT_LT (u.gain[799], 1.0);
}

// A closed gate follows its floor: up with the attack step, down with the release step.
TEST (GateEngine, ClosedFollowsAChangedFloor)
{
    GateParams s;
    s.attack = 2.0f;   // 96 samples
    s.release = 10.0f; // 480 samples
    auto e = prepared (s);
    ASSERT_DOUBLE_EQ (e.gain, 0.001);

    struct Move
    {
        float range;
        bool rangeInf;
        bool up;
    };
    for (const auto& m : {Move{-20.0f, false, true}, Move{-80.0f, false, false},
                          Move{-40.0f, true, false}, Move{0.0f, false, true}})
    {
        SCOPED_TRACE (m.range);
        const double from = e.gain;
        e.params.range = m.range;
        e.params.rangeInf = m.rangeInf;
        e.updateCoefficients();
        const double to = e.floorGain;
        const double step = m.up ? e.attackStep : e.releaseStep;
        const int samples = (int) std::ceil (std::abs (to - from) / step - 1.0e-9);

        const auto t = run (e, constant (0.0f, samples + 10));
        // Whole steps until the last one, which stops at the floor.
        double previous = from;
        int reached = -1;
        for (int k = 0; k < (int) t.gain.size() && reached < 0; ++k)
        {
            const double g = t.gain[(size_t) k];
            if (g == to)
                reached = k;
            else
                ASSERT_NEAR (std::abs (g - previous), step, 1.0e-12) << k;
            previous = g;
        }
        EXPECT_NEAR (reached + 1, samples, 1);
        EXPECT_EQ (t.gain.back(), to);
        EXPECT_EQ (e.state, GateState::Closed);
    }
}

TEST (GateEngine, RangeExtremes)
{
    const auto hits = constant (0.8f, 300) + constant (0.0f, 3000) + constant (0.05f, 300) +
                      constant (0.0f, 20000);

    // 0 dB: the floor is unity, and so is the gain in every state.
    GateParams unity;
    unity.range = 0.0f;
    auto e = prepared (unity);
    const auto t = run (e, hits);
    for (double g : t.gain)
        ASSERT_EQ (g, 1.0);
    for (auto s : {GateState::Attack, GateState::Open, GateState::Hold, GateState::Release})
        EXPECT_GE (firstIndexOf (t.state, s), 0) << (int) s;

    // -inf: a closed gate gives exact zeros once the release has ended.
    GateParams silent;
    silent.rangeInf = true;
    auto z = prepared (silent);
    EXPECT_EQ (z.gain, 0.0);
    const auto u = run (z, hits);
    int closed = -1;
    for (int i = (int) u.state.size() - 1; i > 0 && closed < 0; --i)
        if (u.state[(size_t) i - 1] == GateState::Release)
            closed = i;
    ASSERT_GT (closed, 3600) << "the second hit opened the gate too";
    for (int i = closed - 1; i < (int) u.gain.size(); ++i)
        ASSERT_EQ (u.gain[(size_t) i], 0.0) << i;
    EXPECT_EQ (u.state.back(), GateState::Closed);
}

TEST (GateEngine, ShortestAttackJumpsToFullGainInOneSample)
{
    GateParams s;
    s.attack = 0.01f; // 0.48 samples at 48 kHz, taken as one
    auto e = prepared (s);
    const auto t = run (e, constant (0.0f, 5) + constant (0.5f, 3));
    EXPECT_EQ (t.state[5], GateState::Attack);
    EXPECT_EQ (t.gain[5], 1.0);
    EXPECT_EQ (t.state[6], GateState::Open);
    // -60 dB; within an ulp or so, as a C library's pow may be (MinGW's is one off).
    EXPECT_DOUBLE_EQ (t.gain[4], 0.001) << "silence at start stays at the floor";
    EXPECT_EQ (t.state[4], GateState::Closed);
}
