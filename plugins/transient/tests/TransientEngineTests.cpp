/*
 * Tests a transient shaper from the bottom up: filter designs against closed formulas, the event
 * detector against hand-written sequences, and the engine on synthetic hits and drum takes. An
 * engine run sets parameters, prepares, then processes blocks in place while a sink collects gain
 * and event records for each sample. Those records and the audio are compared with expected
 * values, with another engine or with a plain reference. Filter, ramp and event state carries over
 * from block to block, so runs that are compared use separate instances.
 */
#include "ReferenceTransient.h"
#include "TransientTestSignals.h"

#include "dsp/DetectorHighPass.h"
#include "dsp/HilbertPair.h"
#include "dsp/TransientEngine.h"
#include "dsp/TransientEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace ovt;
using namespace ovt::testing;
using Parameters = TransientEngine::Parameters;

namespace
{
// Sets the parameters before prepare, so that a run starts with them fully in force. Set on a
// running engine they ramp in instead, and tests that expect the final gain at sample 0 would
// fail.
std::unique_ptr<TransientEngine> preparedEngine (double fs, const Parameters& p)
{
    auto e = std::make_unique<TransientEngine>();
    e->setParameters (p);
    e->prepare (fs);
    return e;
}
} // namespace

//==============================================================================
TEST (HilbertPair, CoefficientCountsPerRate)
{
    // The count is the sum of both chains: 9 splits into 5 even and 4 odd, 10 into 5 and 5. With
    // an odd count the extra coefficient goes to the even chain.
    const struct
    {
        double fs;
        int count, even, odd;
    } rows[] = {{44100.0, 9, 5, 4},
                {48000.0, 9, 5, 4},
                {88200.0, 10, 5, 5},
                {96000.0, 10, 5, 5},
                {192000.0, 11, 6, 5}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.fs);
        const auto pair = designHilbertPair (r.fs);
        EXPECT_EQ (pair.count, r.count);
        EXPECT_EQ (pair.evenCount(), r.even);
        EXPECT_EQ (pair.oddCount(), r.odd);
        for (int k = 0; k < pair.count; ++k)
        {
            EXPECT_GT (pair.coefficients[k], 0.0);
            EXPECT_LT (pair.coefficients[k], 1.0);
        }

        // The engine must design its own pair for the rate given to prepare. Keeping a 48 kHz
        // design at 192 kHz, for example, would show up here as 9 against 11.
        TransientEngine e;
        e.prepare (r.fs);
        EXPECT_EQ (e.hilbertPair().count, r.count);
    }
}

TEST (HilbertPair, ArithmeticGeometricMeanOfKnownPair)
{
    // AGM(1, sqrt 2) = 1.19814023473559220744 (Gauss's constant relation).
    EXPECT_NEAR (arithmeticGeometricMean (1.0, std::sqrt (2.0)), 1.19814023473559220744, 1e-15);
}

// The two chains must be 90 degrees apart: for a sine, delayedOdd^2 + even^2 is then the
// squared amplitude at every sample. A 48 dB design keeps the phase error below about
// 2 * 10^(-48/20) rad, so the power ripple stays within 1 %.
TEST (HilbertPair, AnalyticPowerOfASineIsFlatOverTheBand)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (double f : {100.0, 440.0, 2500.0, 9000.0, 16000.0, 20000.0})
        {
            SCOPED_TRACE (::testing::Message() << fs << " Hz rate, " << f << " Hz");
            HilbertFilter filter;
            filter.design = designHilbertPair (fs);
            const double amplitude = 0.5;
            // The start values lie outside any possible result, so the first measured sample
            // replaces both.
            double lo = 1e9, hi = 0.0;
            for (int n = 0; n < (int) fs; ++n)
            {
                const double p = filter.processPower (amplitude * std::sin (2.0 * pi * f * n / fs));
                // Only the second half of the one-second run is measured, which keeps the filters'
                // start-up transient out of the limits. At 48 kHz that is samples 24001 to 47999.
                if (n > (int) (fs / 2))
                {
                    lo = std::min (lo, p);
                    hi = std::max (hi, p);
                }
            }
            // For amplitude 0.5 the ideal power is 0.25, so the accepted range is 0.2475 to
            // 0.2525.
            EXPECT_GT (lo, amplitude * amplitude * 0.99);
            EXPECT_LT (hi, amplitude * amplitude * 1.01);
        }
}

//==============================================================================
// |H|^2 of a bilinear second-order Butterworth high-pass is W^4 / (W^4 + Wc^4), W = tan (pi f /
// fs).
TEST (DetectorHighPass, MagnitudeFollowsTheBilinearButterworth)
{
    const double fs = 48000.0;
    for (double fc : {20.0, 80.0, 300.0})
    {
        // The cutoff goes in as its base-2 logarithm: 80 Hz is passed as about 6.32, not as 80.
        const auto c = designDetectorHighPass (std::log2 (fc), fs);
        for (int f : {10, 40, 80, 160, 300, 1000, 8000})
        {
            SCOPED_TRACE (::testing::Message() << "fc " << fc << ", f " << f);
            DetectorHighPassFilter filter;
            const int n = (int) fs; // whole cycles of every test frequency
            double re = 0.0, im = 0.0;
            // Two seconds are filtered. The first lets the filter settle and the second is
            // measured, so the result is the steady-state response.
            for (int i = 0; i < 2 * n; ++i)
            {
                const double phase = 2.0 * pi * f * i / fs;
                const double y = filter.process (std::sin (phase), c);
                if (i >= n)
                {
                    // Correlating with both sine and cosine catches the output whatever its phase
                    // shift. For an output of A sin (phase + d) the sums are A cos (d) n / 2 and A
                    // sin (d) n / 2, so the root of their squares times 2 / n gives A.
                    re += y * std::sin (phase);
                    im += y * std::cos (phase);
                }
            }
            const double measured = 2.0 * std::sqrt (re * re + im * im) / n;
            const double w = std::pow (std::tan (pi * f / fs), 4.0);
            const double wc = std::pow (std::tan (pi * fc / fs), 4.0);
            // The formula in w and wc is the squared magnitude, hence the root. At f = fc the two
            // are equal and the expected value is sqrt (1 / 2), about 0.7071.
            EXPECT_NEAR (measured, std::sqrt (w / (w + wc)), 1e-4);
        }
    }
}

//==============================================================================
TEST (TransientEngine, SettingsAreSanitised)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TransientEngine e;
    // Values are given by position: attack, sustain, timing, output, mix, detector high-pass,
    // smoothing. A non-finite value falls back to the setting's default and is not clamped:
    // infinite sustain becomes 0 dB, not the 12 dB maximum.
    e.setParameters ({nan, inf, -inf, nan, nan, nan, nan});
    EXPECT_EQ (e.settings().attackDb, 0.0f);
    EXPECT_EQ (e.settings().sustainDb, 0.0f);
    EXPECT_EQ (e.settings().timing, 1.0f);
    EXPECT_EQ (e.settings().outputDb, 0.0f);
    EXPECT_EQ (e.settings().mix, 1.0f);
    EXPECT_EQ (e.settings().detectHpfHz, 0.0f);
    EXPECT_EQ (e.settings().gainSmoothMs, 5.0f);

    // Finite values out of range go to the nearest limit, so 40 dB of attack becomes 18 dB and a
    // smoothing time of 0.5 ms becomes 2 ms.
    e.setParameters ({40.0f, -40.0f, 9.0f, 30.0f, 2.0f, 1000.0f, 0.5f});
    EXPECT_EQ (e.settings().attackDb, 18.0f);
    EXPECT_EQ (e.settings().sustainDb, -12.0f);
    EXPECT_EQ (e.settings().timing, 2.0f);
    EXPECT_EQ (e.settings().outputDb, 12.0f);
    EXPECT_EQ (e.settings().mix, 1.0f);
    EXPECT_EQ (e.settings().detectHpfHz, 300.0f);
    EXPECT_EQ (e.settings().gainSmoothMs, 2.0f);

    // Only calls that change a sanitised value count.
    const int before = e.settingsChanges;
    // The first call repeats the stored values. The second differs in every field but clamps to
    // the same set, for example 19 to 18 and 1.0 ms to 2 ms, so neither may raise the counter.
    e.setParameters ({18.0f, -12.0f, 2.0f, 12.0f, 1.0f, 300.0f, 2.0f});
    e.setParameters ({19.0f, -13.0f, 3.0f, 13.0f, 1.5f, 500.0f, 1.0f});
    EXPECT_EQ (e.settingsChanges, before);
    // Only the attack differs from the stored set, so the counter goes up by one.
    e.setParameters ({1.0f, -12.0f, 2.0f, 12.0f, 1.0f, 300.0f, 2.0f});
    EXPECT_EQ (e.settingsChanges, before + 1);
}

TEST (TransientEngine, RatesAndTimesFromTheSampleRate)
{
    // The hold-off is 15 ms and the tail run 2 ms, rounded to whole samples: at 44.1 kHz, 661.5
    // becomes 662 and 88.2 becomes 88. A rate that is zero, negative or not finite is replaced by
    // 48 kHz.
    const struct
    {
        double fs, effective;
        std::int64_t holdOff;
        int sustainRun;
    } rows[] = {{48000.0, 48000.0, 720, 96},
                {44100.0, 44100.0, 662, 88},
                {96000.0, 96000.0, 1440, 192},
                {0.0, 48000.0, 720, 96},
                {-44100.0, 48000.0, 720, 96},
                {std::numeric_limits<double>::quiet_NaN(), 48000.0, 720, 96},
                {std::numeric_limits<double>::infinity(), 48000.0, 720, 96}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.fs);
        TransientEngine e;
        e.prepare (r.fs);
        EXPECT_EQ (e.getSampleRate(), r.effective);
        EXPECT_EQ (e.attackHoldOffSamples(), r.holdOff);
        EXPECT_EQ (e.sustainRunSamples(), r.sustainRun);
    }
}

TEST (TransientEngine, UnpreparedOrEmptyCallsLeaveTheAudioAlone)
{
    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    std::vector<TransientEngine::SampleInfo> infos (64);
    TransientEngine::SampleSink sink{infos.data(), 0, 0};
    TransientEngine e;
    // An output of -12 dB makes any processing visible: a sample that went through the engine
    // could not stay at 0.5.
    e.setParameters ({0.0f, 0.0f, 1.0f, -12.0f, 1.0f, 0.0f, 5.0f});
    e.process (l.data(), r.data(), 64, sink);
    EXPECT_EQ (sink.index, 0u);
    EXPECT_EQ (l[10], 0.5f);

    e.prepare (48000.0);
    // A missing left channel or a zero length must write no records, so the sink index stays at 0
    // even though the engine is now prepared.
    e.process (nullptr, r.data(), 64, sink);
    e.process (l.data(), r.data(), 0, sink);
    EXPECT_EQ (sink.index, 0u);
    e.process (l.data(), r.data(), 64, sink);
    EXPECT_EQ (sink.index, 64u);
    // The parameters were set before prepare, so the full -12 dB already applies at sample 10 and
    // 0.5 becomes about 0.1256.
    EXPECT_NEAR (l[10], 0.5f * std::pow (10.0f, -12.0f / 20.0f), 1e-7f);
}

//==============================================================================
// A gate on F4 holds the target at 0 below about -140 dBFS, and the smoothing then settles to
// exactly 0 dB rather than creeping towards it.
TEST (TransientEngine, SilenceSettlesToExactlyZeroGain)
{
    const double fs = 48000.0;
    std::vector<float> signal ((size_t) (3.5 * fs), 0.0f);
    addHit (signal, fs, 1000, 0.8, 150.0, 30.0);

    auto e = preparedEngine (fs, shaping (18.0f, 12.0f));
    const auto r = runBlocks (*e, signal, signal, 512);
    // The tone (30 ms decay) dies away quickly; F4 falls with its 160 ms time constant, held up
    // a little by the tone's own decay (a factor 1 + 30 / (160 - 30)), so it passes -140 dBFS
    // near 0.16 s * ln (0.8 * 1.23 / 1e-7) = 2.6 s. Until then the tail is still shaped; from
    // a little after it on, the gain is exactly 0 dB.
    EXPECT_NE (r.infos[2000].gainDb, 0.0f);
    EXPECT_NE (r.infos[(size_t) (2.0 * fs)].gainDb, 0.0f);
    // The estimate above puts the gate's closing near 2.6 s. Checking from 2.9 s leaves about 0.3
    // s for the smoothing to finish.
    const auto settled = (size_t) (2.9 * fs);
    for (size_t n = settled; n < signal.size(); ++n)
    {
        ASSERT_EQ (r.infos[n].gainDb, 0.0f) << n;
        ASSERT_EQ (r.left[n], signal[n]); // unity: the tail passes untouched
    }

    // A signal that stays at -150 dBFS never opens the gate.
    std::vector<float> faint ((size_t) fs);
    // Every 100 ms a burst of 40 samples rises from -180 to about -150.5 dBFS. That is a step of
    // nearly 30 dB, which would be shaped if detection were purely relative, but both levels lie
    // below the -140 dBFS gate.
    for (size_t n = 0; n < faint.size(); ++n)
        faint[n] = (n % 4800 < 40) ? 3.0e-8f : 1.0e-9f;
    auto quiet = preparedEngine (fs, shaping (18.0f, 12.0f));
    const auto q = runBlocks (*quiet, faint, {}, 512);
    for (size_t n = 0; n < faint.size(); ++n)
        ASSERT_EQ (q.infos[n].gainDb, 0.0f) << n;
}

TEST (TransientEngine, NeutralAmountsGiveUnityGainForEveryInput)
{
    const double fs = 48000.0;
    const auto take = drumTake (fs, (int) fs);
    // Attack, sustain and output are 0 in each set while timing, mix, high-pass and smoothing
    // vary, so none of the latter may change the gain by itself. The comparisons are exact: 0 dB
    // has to mean a factor of exactly 1, not one rounding step away.
    for (const Parameters& p :
         {Parameters{0, 0, 1.0f, 0, 1.0f, 0, 5.0f}, Parameters{0, 0, 0.5f, 0, 0.3f, 120, 2.0f},
          Parameters{0, 0, 2.0f, 0, 1.0f, 300, 15.0f}})
    {
        auto e = preparedEngine (fs, p);
        const auto r = runBlocks (*e, take, take, 512);
        for (size_t n = 0; n < take.size(); ++n)
        {
            ASSERT_EQ (r.infos[n].gainDb, 0.0f) << n;
            ASSERT_EQ (r.left[n], take[n]) << n;
            ASSERT_EQ (r.right[n], take[n]) << n;
        }
        EXPECT_FALSE (attackIndices (r).empty()); // the detector still runs
    }
}

TEST (TransientEngine, MixIsAppliedInTheGainDomain)
{
    const double fs = 48000.0;
    const auto take = drumTake (fs, (int) fs);
    // The three engines differ only in mix (1, 0 and 0.5), so the half-mix result can be predicted
    // from the full one sample by sample.
    auto full = preparedEngine (fs, {12.0f, -8.0f, 1.0f, -6.5f, 1.0f, 0.0f, 5.0f});
    auto none = preparedEngine (fs, {12.0f, -8.0f, 1.0f, -6.5f, 0.0f, 0.0f, 5.0f});
    auto half = preparedEngine (fs, {12.0f, -8.0f, 1.0f, -6.5f, 0.5f, 0.0f, 5.0f});
    const auto rf = runBlocks (*full, take, {}, 512);
    const auto r0 = runBlocks (*none, take, {}, 512);
    const auto rh = runBlocks (*half, take, {}, 512);

    const double out = std::pow (10.0, -6.5 / 20.0);
    // Becomes true once the full-mix gain moves more than 3 dB away from the output setting.
    // Without it the test would also pass on an engine that does no shaping.
    bool shaped = false;
    for (size_t n = 0; n < take.size(); ++n)
    {
        // Mix 0: exactly the output setting, and only the output gain on the audio.
        ASSERT_EQ (r0.infos[n].gainDb, -6.5f) << n;
        ASSERT_NEAR (r0.left[n], take[n] * out, 1e-7);
        // Mix 50 %: halfway between unity and the full gain, as linear gains.
        const double g = std::pow (10.0, (rf.infos[n].gainDb + 6.5) / 20.0);
        // The output setting is taken off first because mix acts on the shaping gain alone. If
        // that gain is +12 dB, g is 3.98, the halfway value is 2.49 or 7.93 dB, and the recorded
        // gain is 1.43 dB. Averaging in decibels would give 6 dB before the output setting.
        const double mixed = 1.0 + (g - 1.0) * 0.5;
        ASSERT_NEAR (rh.infos[n].gainDb, 20.0 * std::log10 (mixed) - 6.5, 2e-4) << n;
        ASSERT_NEAR (rh.left[n], take[n] * mixed * out, 1e-6);
        shaped |= std::abs (rf.infos[n].gainDb + 6.5f) > 3.0f;
    }
    EXPECT_TRUE (shaped);
}

TEST (TransientEngine, SettingsRampLinearlyOver20ms)
{
    const double fs = 48000.0;
    auto e = preparedEngine (fs, {});
    std::vector<float> ones (2000, 0.25f);
    // Running audio first makes the next setParameters call a change in mid-stream, which has to
    // ramp. The input level is constant and the shaping amounts are 0, so only the output setting
    // moves the gain.
    auto warm = runBlocks (*e, ones, {}, 512);
    e->setParameters ({0.0f, 0.0f, 1.0f, -12.0f, 1.0f, 0.0f, 5.0f});
    // With blocks of 100 the ramp spans ten calls, so its progress must survive from one call to
    // the next.
    const auto r = runBlocks (*e, ones, {}, 100);
    for (int k = 0; k < 1500; ++k)
    {
        // The ramp takes 20 ms, or 960 samples at 48 kHz, and its first step falls on the first
        // sample after the change: -0.0125 dB at k = 0, -6 dB at k = 479 and -12 dB at k = 959.
        const double expected = k < 960 ? -12.0 * (k + 1) / 960.0 : -12.0;
        ASSERT_NEAR (r.infos[(size_t) k].gainDb, expected, 1e-5) << k;
        ASSERT_NEAR (r.left[(size_t) k], 0.25 * std::pow (10.0, expected / 20.0), 1e-7) << k;
    }
}

// Same output whatever the block lengths, also across a setting change and its ramps.
TEST (TransientEngine, BlockSplitInvariance)
{
    const double fs = 48000.0;
    const auto take = drumTake (fs, (int) fs);
    const int changeAt = 20000;
    const Parameters before{6.0f, -4.0f, 1.0f, 0.0f, 1.0f, 0.0f, 5.0f};
    const Parameters after{-9.0f, 7.0f, 1.6f, -3.0f, 0.7f, 150.0f, 9.0f};

    // Runs the take in two parts so that the setting change falls on the same sample for each
    // block length. Settings are taken in between process calls, so without the cut at changeAt
    // the change would move with the block size.
    const auto run = [&] (int block)
    {
        auto e = preparedEngine (fs, before);
        auto head = runBlocks (*e, {take.begin(), take.begin() + changeAt},
                               {take.begin(), take.begin() + changeAt}, block);
        e->setParameters (after);
        // The last argument is the stream position of the first sample passed. Giving changeAt
        // keeps sustainSample counting from the start of the take, as the head does.
        auto tail = runBlocks (*e, {take.begin() + changeAt, take.end()},
                               {take.begin() + changeAt, take.end()}, block, changeAt);
        // Only the left channel and the records are joined. The right channel in the returned
        // result still ends at changeAt, so it can't be compared over the full take.
        head.left.insert (head.left.end(), tail.left.begin(), tail.left.end());
        head.infos.insert (head.infos.end(), tail.infos.begin(), tail.infos.end());
        return head;
    };

    // This block length is larger than the take, so head and tail each go through in a single
    // call.
    const auto whole = run (1 << 20);
    for (int block : {1, 13, 512, 4096})
    {
        SCOPED_TRACE (block);
        const auto r = run (block);
        for (size_t n = 0; n < take.size(); ++n)
        {
            // Equality is exact on purpose: block borders may not change even the rounding, so
            // state has to advance sample by sample.
            ASSERT_EQ (r.left[n], whole.left[n]) << n;
            ASSERT_EQ (r.infos[n].gainDb, whole.infos[n].gainDb) << n;
            ASSERT_EQ (r.infos[n].attack, whole.infos[n].attack) << n;
            ASSERT_EQ (r.infos[n].sustainStart, whole.infos[n].sustainStart) << n;
            ASSERT_EQ (r.infos[n].sustainSample, whole.infos[n].sustainSample) << n;
        }
    }
}

// The engine's two-lane, split-by-setting loop must do exactly what the plain form does, with
// settings moving through every ramp (filter on and off, timing, mix, output, smoothing).
TEST (TransientEngine, MatchesThePlainReference)
{
    const Parameters sets[] = {{6.0f, -4.0f, 1.0f, 0.0f, 1.0f, 0.0f, 5.0f},
                               {-12.0f, 9.0f, 0.6f, -3.0f, 1.0f, 80.0f, 2.0f},
                               {18.0f, 0.0f, 1.8f, 4.0f, 0.5f, 250.0f, 12.0f},
                               {3.0f, 12.0f, 1.0f, 0.0f, 0.0f, 0.0f, 5.0f},
                               {-18.0f, -12.0f, 0.5f, -24.0f, 1.0f, 20.0f, 15.0f}};
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (bool stereo : {true, false})
        {
            SCOPED_TRACE (::testing::Message() << fs << (stereo ? " stereo" : " mono"));
            auto left = drumTake (fs, (int) fs, 3);
            auto right = drumTake (fs, (int) fs, 11);
            TransientEngine engine;
            ReferenceTransient reference;
            engine.setParameters (sets[0]);
            reference.setParameters (sets[0]);
            engine.prepare (fs);
            reference.prepare (fs);

            // The copies must be taken before the loop, because both implementations overwrite
            // their input.
            auto refLeft = left, refRight = right;
            std::vector<TransientEngine::SampleInfo> infos (left.size()), refInfos (left.size());
            const int block = 480;
            for (size_t at = 0, k = 0; at < left.size(); at += block, ++k)
            {
                // Settings change on every seventh block, 3360 samples apart. At k = 6 the index
                // is 0, the set already in force, so the first real change comes at k = 13 with
                // sets[1].
                if (k % 7 == 6)
                {
                    engine.setParameters (sets[(k / 7) % 5]);
                    reference.setParameters (sets[(k / 7) % 5]);
                }
                // The last block can be shorter: at 44.1 kHz, 91 full blocks leave 420 samples.
                const int n = (int) std::min<size_t> (block, left.size() - at);
                // Each block gets a new sink whose index starts at 0, so the record pointer has to
                // move on by at. The third value is the stream position, offset by 5000 so that
                // positions and array indices can't be confused.
                TransientEngine::SampleSink sink{infos.data() + at, 0, 5000 + at};
                engine.process (left.data() + at, stereo ? right.data() + at : nullptr, n, sink);
                reference.process (refLeft.data() + at, stereo ? refRight.data() + at : nullptr, n,
                                   refInfos.data() + at, 5000 + at);
            }

            int attacks = 0, sustains = 0;
            for (size_t n = 0; n < left.size(); ++n)
            {
                // The tolerance is relative, with a tiny absolute part so that samples at or near
                // zero can still match.
                ASSERT_NEAR (left[n], refLeft[n], 1e-6f * std::abs (refLeft[n]) + 1e-12f) << n;
                if (stereo)
                {
                    ASSERT_NEAR (right[n], refRight[n], 1e-6f * std::abs (refRight[n]) + 1e-12f)
                        << n;
                }
                ASSERT_NEAR (infos[n].gainDb, refInfos[n].gainDb, 1e-4f) << n;
                ASSERT_EQ (infos[n].attack, refInfos[n].attack) << n;
                ASSERT_EQ (infos[n].sustainStart, refInfos[n].sustainStart) << n;
                // Levels and the start position are compared only on samples whose event flag is
                // set.
                if (infos[n].attack)
                {
                    ASSERT_EQ (infos[n].attackLevelDb, refInfos[n].attackLevelDb);
                }
                if (infos[n].sustainStart)
                {
                    ASSERT_EQ (infos[n].sustainSample, refInfos[n].sustainSample);
                    ASSERT_EQ (infos[n].sustainLevelDb, refInfos[n].sustainLevelDb);
                }
                attacks += infos[n].attack;
                sustains += infos[n].sustainStart;
            }
            // Guards against an empty comparison: two implementations that report no events would
            // agree too.
            EXPECT_GT (attacks, 2);
            EXPECT_GT (sustains, 2);
        }
}

TEST (TransientEngine, NonFiniteInputCountsAsSilence)
{
    const double fs = 48000.0;
    auto clean = drumTake (fs, 24000);
    auto dirty = clean;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 30; ++k)
    {
        // The bad samples run from 2400 to 22700 in steps of 700, inside the 24000-sample take,
        // and cycle through NaN and both infinities. The clean copy gets 0 at the same places.
        const size_t n = 2400 + 700 * (size_t) k;
        dirty[n] = bad[k % 3];
        clean[n] = 0.0f;
    }
    auto a = preparedEngine (fs, shaping (9.0f, -6.0f));
    auto b = preparedEngine (fs, shaping (9.0f, -6.0f));
    const auto rc = runBlocks (*a, clean, clean, 512);
    const auto rd = runBlocks (*b, dirty, dirty, 512);
    for (size_t n = 0; n < clean.size(); ++n)
    {
        // NaN compares unequal even to itself, so this also fails if a bad value reaches the
        // output or lingers in the engine's state.
        ASSERT_EQ (rd.left[n], rc.left[n]) << n;
        ASSERT_EQ (rd.right[n], rc.right[n]) << n;
        ASSERT_EQ (rd.infos[n].gainDb, rc.infos[n].gainDb) << n;
    }
}

// One gain for both channels, from whichever channel is louder; mono detects on the left alone.
TEST (TransientEngine, LouderChannelDrivesTheStereoGain)
{
    const double fs = 48000.0;
    const auto loud = drumTake (fs, 30000, 5);
    std::vector<float> soft (loud.size());
    for (size_t n = 0; n < loud.size(); ++n)
        soft[n] = 0.25f * loud[n];

    auto mono = preparedEngine (fs, shaping (10.0f, -6.0f));
    auto leftLoud = preparedEngine (fs, shaping (10.0f, -6.0f));
    auto rightLoud = preparedEngine (fs, shaping (10.0f, -6.0f));
    const auto rm = runBlocks (*mono, loud, {}, 512);
    const auto rl = runBlocks (*leftLoud, loud, soft, 512);
    const auto rr = runBlocks (*rightLoud, soft, loud, 512);

    // The mono run on the loud signal is the yardstick: a copy at a quarter of the level on the
    // other side must not change the gain, whichever side is the loud one.
    for (size_t n = 0; n < loud.size(); ++n)
    {
        ASSERT_EQ (rl.infos[n].gainDb, rm.infos[n].gainDb) << n;
        ASSERT_EQ (rr.infos[n].gainDb, rm.infos[n].gainDb) << n;
        ASSERT_EQ (rl.left[n], rm.left[n]);
        ASSERT_EQ (rr.right[n], rm.left[n]);
        // Recovers the applied gain from the left channel. The division is meaningless where the
        // input is zero or tiny, so the result is used only above 1e-3.
        const double g = (double) rl.left[n] / loud[n];
        if (std::abs (loud[n]) > 1e-3f)
        {
            ASSERT_NEAR ((double) rl.right[n], soft[n] * g, 1e-6) << n;
        }
    }
    EXPECT_EQ (attackIndices (rl), attackIndices (rm));
}

TEST (TransientEngine, DetectHighPassSetting)
{
    const double fs = 48000.0;
    // Low thumps with a little top: the high-pass changes what the detector hears.
    std::vector<float> take ((size_t) fs, 0.0f);
    // The hits start at samples 2000, 13000, 24000 and 35000. Each is a long 50 Hz tone plus a
    // short 3 kHz one at a twelfth of its amplitude, so removing the lows changes the balance the
    // detector works on.
    for (int k = 0; k < 4; ++k)
    {
        addHit (take, fs, 2000 + 11000 * k, 0.6, 50.0, 80.0);
        addHit (take, fs, 2000 + 11000 * k, 0.05, 3000.0, 10.0);
    }
    // Builds a new engine for each cutoff, so the gain lists differ only through that setting. The
    // stored value is read back when the caller passes a pointer.
    const auto gains = [&] (float hz, float* stored = nullptr)
    {
        auto e = preparedEngine (fs, {8.0f, -8.0f, 1.0f, 0.0f, 1.0f, hz, 5.0f});
        if (stored != nullptr)
            *stored = e->settings().detectHpfHz;
        std::vector<float> g;
        for (const auto& info : runBlocks (*e, take, {}, 512).infos)
            g.push_back (info.gainDb);
        return g;
    };

    // Below 20 Hz the filter is off and 0 is stored; the value is not raised to 20. Above 300 Hz
    // it is clamped, so 19.9 gives 0 and 400 gives 300.
    const struct
    {
        float hz, stored;
        bool on;
    } rows[] = {{0.0f, 0.0f, false},   {10.0f, 0.0f, false},   {19.9f, 0.0f, false},
                {20.0f, 20.0f, true},  {150.0f, 150.0f, true}, {300.0f, 300.0f, true},
                {400.0f, 300.0f, true}};
    const auto off = gains (0.0f);
    const auto at300 = gains (300.0f);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.hz);
        float stored = -1.0f;
        const auto g = gains (r.hz, &stored);
        EXPECT_EQ (stored, r.stored);
        if (!r.on)
        {
            // Off has to match a cutoff of 0 exactly, while the filtered rows only have to differ
            // from it.
            EXPECT_EQ (g, off);
        }
        else
        {
            EXPECT_NE (g, off);
        }
        if (r.stored == 300.0f)
        {
            EXPECT_EQ (g, at300);
        }
    }
}

//==============================================================================
// Event rules on attackness sequences, with a short hold-off (10 samples) and tail run (4).
TEST (TransientEvents, AttackTable)
{
    struct Row
    {
        const char* name;
        std::vector<double> m;
        std::vector<int> fires;
    };
    // The levels are chosen around the two thresholds: 0.5 is above the firing level of 0.4, 0.1
    // is below the re-arm level of 0.2, and 0.3 lies between them, so it ends a crossing without
    // re-arming.
    const std::vector<double> rise (3, 0.5), low (2, 0.1), mid (12, 0.3);
    const auto cat = [] (std::initializer_list<std::vector<double>> parts)
    {
        std::vector<double> out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    };
    // The numbers in fires are sample indices. In the third row the second rise starts at index 6,
    // only 5 samples after the attack at 1, and is ignored. In the fourth it starts at 14, 13
    // samples later, and fires.
    const Row rows[] = {
        {"first crossing fires", {0.0, 0.39, 0.4, 0.9}, {2}},
        {"starting above fires once", {0.5, 0.5, 0.5}, {0}},
        {"inside the hold-off", cat ({{0.0}, rise, low, rise, std::vector<double> (10, 0.0)}), {1}},
        {"after the hold-off", cat ({{0.0}, rise, std::vector<double> (10, 0.1), rise}), {1, 14}},
        {"no re-arm without 0.2", cat ({{0.0}, rise, mid, rise}), {1}},
        {"re-armed, then a fresh crossing", cat ({{0.0}, rise, mid, low, rise}), {1, 18}},
        // Attackness that rose inside the hold-off and stayed up has not crossed afterwards;
        // it fires only once it dips under 0.4 and rises again.
        {"no crossing while held up",
         cat ({{0.0}, rise, low, std::vector<double> (12, 0.5), {0.3}, rise}),
         {1, 19}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        TransientEventDetector d;
        d.attackHoldOff = 10;
        d.sustainRunNeeded = 4;
        std::vector<int> fired;
        // The arguments are attackness, sustain measure, envelope and stream position. A sustain
        // measure of 0 keeps the tail logic out of this test.
        for (size_t i = 0; i < r.m.size(); ++i)
            if (d.step (r.m[i], 0.0, 0.5, i).attack)
                fired.push_back ((int) i);
        EXPECT_EQ (fired, r.fires);
    }
}

TEST (TransientEvents, SustainStartIsStampedAtTheTailsFirstSample)
{
    TransientEventDetector d;
    d.sustainRunNeeded = 4;
    const std::uint64_t base = 1000;
    // attack, two qualifying samples, one that does not (attackness too high), then four.
    const struct
    {
        double m, s, h;
    } seq[] = {{0.9, 0.0, 0.8},  {0.05, 0.5, 0.6},  {0.05, 0.5, 0.5}, {0.2, 0.5, 0.4},
               {0.05, 0.2, 0.1}, {0.05, 0.5, 0.09}, {0.0, 0.5, 0.08}, {0.0, 0.9, 0.07},
               {0.0, 0.9, 0.06}, {0.0, 0.9, 0.05}};
    std::vector<TransientEvents> e;
    for (size_t i = 0; i < std::size (seq); ++i)
        e.push_back (d.step (seq[i].m, seq[i].s, seq[i].h, base + i));

    EXPECT_TRUE (e[0].attack);
    EXPECT_NEAR (e[0].attackLevelDb, 20.0 * std::log10 (0.8), 1e-12);
    // The sample at index 3 breaks the first run after two, so counting restarts at index 4 and
    // the fourth sample in a row is index 7. Indices 8 and 9 still qualify but must not report a
    // second start.
    for (size_t i = 0; i < e.size(); ++i)
        EXPECT_EQ (e[i].sustainStart, i == 7) << i;
    // Position and level both belong to the run's first sample, not to the one that completes it:
    // index 4 has envelope 0.1, which is -20 dB.
    EXPECT_EQ (e[7].sustainSample, (std::int64_t) base + 4);
    EXPECT_NEAR (e[7].sustainLevelDb, 20.0 * std::log10 (0.1), 1e-12);

    // A stream break in the middle of a run: no sustain start until the next attack.
    TransientEventDetector broken;
    broken.sustainRunNeeded = 4;
    broken.step (0.9, 0.0, 0.8, 0);
    broken.step (0.0, 0.5, 0.5, 1);
    broken.step (0.0, 0.5, 0.5, 2);
    broken.cancelSustain();
    // Two of the four samples needed were counted before the cancel. The 17 that follow would
    // complete a run several times over, yet without a new attack none may report a start.
    for (std::uint64_t i = 3; i < 20; ++i)
        EXPECT_FALSE (broken.step (0.0, 0.5, 0.5, i).sustainStart);
    // The level has a floor of -300 dB, so zero doesn't give minus infinity and 1e-20 doesn't give
    // -400.
    EXPECT_EQ (envelopeLevelDb (0.0), -300.0);
    EXPECT_EQ (envelopeLevelDb (1.0e-20), -300.0);
}

// A struck tone gives one attack at its onset and one sustain start once its tail has
// qualified for 2 ms, stamped at the tail's first sample, in capture positions.
TEST (TransientEngine, HitGivesOneAttackThenOneSustainStart)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        std::vector<float> take ((size_t) fs / 2, 0.0f);
        const int onset = 1000;
        addHit (take, fs, onset, 0.5, 200.0, 80.0);
        auto e = preparedEngine (fs, shaping (6.0f, 6.0f));
        const std::uint64_t base = 123456789;
        const auto r = runBlocks (*e, take, {}, 256, base);

        const auto attacks = attackIndices (r);
        const auto sustains = sustainIndices (r);
        ASSERT_EQ (attacks.size(), 1u);
        ASSERT_EQ (sustains.size(), 1u);
        EXPECT_GE (attacks[0], onset);
        // The attack has to be reported within 2 ms of the onset, which at 48 kHz means before
        // sample 1096.
        EXPECT_LT (attacks[0], onset + (int) (0.002 * fs));
        // The level is the envelope when the attack fires, early in the rise.
        EXPECT_GT (r.infos[(size_t) attacks[0]].attackLevelDb, -300.0f);
        EXPECT_LT (r.infos[(size_t) attacks[0]].attackLevelDb, 20.0f * std::log10 (0.5f));
        EXPECT_GT (sustains[0], attacks[0]);
        const auto& s = r.infos[(size_t) sustains[0]];
        const auto runStart = s.sustainSample - (std::int64_t) base;
        // The flag is raised on the sample that completes the run, while sustainSample names its
        // first. With a run of 96 samples at 48 kHz the two are 95 apart.
        EXPECT_EQ (runStart, sustains[0] - (e->sustainRunSamples() - 1));
        // At the tail's first sample the envelope is the tone's decayed amplitude.
        const double decayed = 0.5 * std::exp (-(double) (runStart - onset) / (0.08 * fs));
        // The tone falls by a factor e every 80 ms. A tail starting 80 ms after the onset would
        // have amplitude 0.184, or about -14.7 dB.
        EXPECT_NEAR (s.sustainLevelDb, 20.0 * std::log10 (decayed), 0.5);
    }
}

TEST (TransientEngine, HitsInsideTheHoldOffGiveOneAttack)
{
    const double fs = 48000.0;
    // At 48 kHz the hold-off is 720 samples. A gap of 8 ms is 384 samples and falls inside it; 60
    // ms is 2880 and falls outside.
    for (const auto& [gapMs, attacks] : {std::pair{8.0, 1u}, std::pair{60.0, 2u}})
    {
        SCOPED_TRACE (gapMs);
        std::vector<float> take ((size_t) fs / 2, 0.0f);
        // The 3 ms decay lets the first hit die away before the second, and the second is twice as
        // loud, so in the short-gap case only the hold-off stands between it and a second attack.
        addHit (take, fs, 2000, 0.3, 200.0, 3.0);
        addHit (take, fs, 2000 + (int) (gapMs * 0.001 * fs), 0.6, 200.0, 3.0);
        auto e = preparedEngine (fs, shaping (6.0f, 0.0f));
        EXPECT_EQ (attackIndices (runBlocks (*e, take, {}, 512)).size(), attacks);
    }
}

TEST (TransientEngine, StreamBreakCancelsAPendingSustainStart)
{
    const double fs = 48000.0;
    std::vector<float> take ((size_t) fs / 2, 0.0f);
    addHit (take, fs, 1000, 0.5, 200.0, 80.0);

    auto plain = preparedEngine (fs, shaping (6.0f, 6.0f));
    const auto r = runBlocks (*plain, take, {}, 512);
    const auto sustains = sustainIndices (r);
    ASSERT_EQ (sustains.size(), 1u);
    // The undisturbed run shows where the tail begins. The take starts at stream position 0 here,
    // so the position can be used directly as an index.
    const int runStart = (int) r.infos[(size_t) sustains[0]].sustainSample;

    // Break while the tail is being measured: no sustain start, and the attack stays.
    auto broken = preparedEngine (fs, shaping (6.0f, 6.0f));
    // The tail run needs 96 samples at this rate, so cutting after 10 leaves the measurement
    // unfinished.
    const int cut = runStart + 10;
    auto head = runBlocks (*broken, {take.begin(), take.begin() + cut}, {}, 512);
    // The positions continue without a gap, so this flag alone marks the break. It must be set
    // between the two runs, and the engine clears it when it handles the break in the next process
    // call.
    broken->streamBreakPending = true;
    auto tail = runBlocks (*broken, {take.begin() + cut, take.end()}, {}, 512, (std::uint64_t) cut);
    EXPECT_FALSE (broken->streamBreakPending.load());
    EXPECT_EQ (attackIndices (head).size(), 1u);
    EXPECT_TRUE (sustainIndices (head).empty());
    EXPECT_TRUE (sustainIndices (tail).empty());
}

TEST (TransientEngine, QuietHitsAreStillReported)
{
    const double fs = 48000.0;
    std::vector<float> take ((size_t) fs / 4, 0.0f);
    addHit (take, fs, 1000, 1.0e-4, 200.0, 60.0); // -80 dBFS
    auto e = preparedEngine (fs, shaping (6.0f, 0.0f));
    const auto r = runBlocks (*e, take, {}, 512);
    const auto attacks = attackIndices (r);
    ASSERT_EQ (attacks.size(), 1u);
    // The hit peaks at -80 dBFS, so its attack level must stay low, yet above the -300 dB floor
    // that a zero envelope would give.
    EXPECT_LT (r.infos[(size_t) attacks[0]].attackLevelDb, -72.0f);
    EXPECT_GT (r.infos[(size_t) attacks[0]].attackLevelDb, -300.0f);
}
