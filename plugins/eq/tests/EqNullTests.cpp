// Null tests: every path of the engine against the reference copy of the engine as it stood
// before its inner loops were rewritten for speed. Whatever the rewrite reorders, the output must
// stay within 1e-6 of the reference's peak (-120 dB) on the signals the engine tests play.

#include "EqAutomation.h"

#include "reference/ReferenceEngine.h"

#include "design/Fft.h"
#include "dsp/EqEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

using namespace oveq;
using namespace oveq::test;

namespace
{
struct Mode
{
    const char* name;
    int phase, quality;
};

constexpr Mode everyMode[] = {{"Live", 0, 0},
                              {"MinimumStandard", 0, 1},
                              {"MinimumPremium", 0, 2},
                              {"NaturalStandard", 2, 1},
                              {"NaturalPremium", 2, 2},
                              {"LinearPremium", 1, 2}};

/** What one run plays. */
struct Script
{
    double fs = 48000.0;
    int numChannels = 2;
    int seconds10 = 10;                     // length in tenths of a second
    std::function<int (Rng&)> blockSize;    // drawn before every block
    std::function<EqSettings (int)> settingsAt; // by block index
    int designEvery = 1;                    // serve the designer every n blocks (0: never)
    bool withKey = false;
    std::function<bool (int)> keyAt;        // by block index, when set (else withKey)
    bool nonFinite = false;                 // sprinkle NaN and infinities into the input
    bool silentTail = false;                // the last third is silence (denormal decay)
    bool portable = false;                  // the engine keeps to its SSE2 loops
    int preparedAgainAt = -1;               // block before which the engine is prepared again
    bool compareGains = false;              // the bands' dynamic gain read-outs too
};

/** A run's output (the channels one after the other) and, when asked, the eight read-outs of
    the bands' dynamic gains after every block. */
struct Rendered
{
    std::vector<float> out, gains;
};

std::vector<float> noiseSignal (int n, std::uint64_t seed, double peak)
{
    auto x = gaussianNoise (n, seed, peak);
    // A low sine under the noise gives the dynamic bands and the KickPocket something to follow.
    for (int i = 0; i < n; ++i)
        x[(size_t) i] += (float) (0.3 * peak * std::sin (2.0 * pi * 61.0 * i / 48000.0) *
                                  (0.5 + 0.5 * std::sin (2.0 * pi * 2.0 * i / 48000.0)));
    return x;
}

template <typename Engine>
void serve (Engine& e);

template <>
void serve (EqEngine& e)
{
    while (runDesignJob (e))
    {
    }
}

template <>
void serve (reference::EqEngine& e)
{
    while (reference::runDesignJob (e))
    {
    }
}

/** Renders the script. */
template <typename Engine>
Rendered render (const Script& sc)
{
    const int n = (int) (sc.fs * sc.seconds10 / 10.0);
    std::vector<float> ch[2] = {noiseSignal (n, 11, 0.5), noiseSignal (n, 12, 0.4)};
    std::vector<float> key[2] = {noiseSignal (n, 13, 0.7), noiseSignal (n, 14, 0.2)};
    if (sc.nonFinite)
        for (int i = 1000; i < n; i += 7919)
        {
            ch[0][(size_t) i] = std::numeric_limits<float>::quiet_NaN();
            ch[1][(size_t) (i + 3)] = std::numeric_limits<float>::infinity();
            key[0][(size_t) (i + 5)] = -std::numeric_limits<float>::infinity();
        }
    if (sc.silentTail)
        for (auto& c : ch)
            std::fill (c.begin() + 2 * n / 3, c.end(), 0.0f);

    Engine e;
    if constexpr (std::is_same_v<Engine, EqEngine>)
        e.allowWideVectors (!sc.portable);
    int maxBlock = 0;
    {
        Rng sizes (5);
        for (int done = 0; done < n;)
        {
            const int b = sc.blockSize (sizes);
            maxBlock = std::max (maxBlock, b);
            done += b;
        }
    }
    e.prepare (sc.fs, maxBlock);
    Rendered r;
    Rng sizes (5);
    for (int done = 0, b = 0; done < n; ++b)
    {
        const int len = std::min (sc.blockSize (sizes), n - done);
        if (b == sc.preparedAgainAt)
            e.prepare (sc.fs, maxBlock);
        float* m[2] = {ch[0].data() + done, ch[1].data() + done};
        const float* k[2] = {key[0].data() + done, key[1].data() + done};
        e.applySettings (sc.settingsAt (b));
        const bool withKey = sc.keyAt ? sc.keyAt (b) : sc.withKey;
        e.process (m, sc.numChannels, withKey ? k : nullptr, withKey ? 2 : 0, len);
        if (sc.designEvery > 0 && b % sc.designEvery == 0)
            serve (e);
        if (sc.compareGains)
            for (int i = 0; i < 8; ++i)
                r.gains.push_back (e.getBandDynamicGainDb (i));
        done += len;
    }
    r.out = ch[0];
    if (sc.numChannels > 1)
        r.out.insert (r.out.end(), ch[1].begin(), ch[1].end());
    return r;
}

void expectNull (const Script& sc)
{
    const auto gotRun = render<EqEngine> (sc);
    const auto wantRun = render<reference::EqEngine> (sc);
    ASSERT_EQ (gotRun.gains.size(), wantRun.gains.size());
    for (size_t i = 0; i < gotRun.gains.size(); ++i)
        ASSERT_NEAR (gotRun.gains[i], wantRun.gains[i], 1.0e-3)
            << "band " << i % 8 + 1 << "'s dynamic gain after block " << i / 8;
    const auto& got = gotRun.out;
    const auto& want = wantRun.out;
    ASSERT_EQ (got.size(), want.size());
    double peak = 0.0, worst = 0.0;
    size_t at = 0;
    for (float v : want)
        if (std::isfinite (v))
            peak = std::max (peak, (double) std::abs (v));
    for (size_t i = 0; i < want.size(); ++i)
    {
        // the bypassed path hands a non-finite input sample on as it came
        if (got[i] == want[i] || (std::isnan (got[i]) && std::isnan (want[i])))
            continue;
        const double d = std::abs ((double) got[i] - (double) want[i]);
        if (d > worst || std::isnan (d))
        {
            worst = std::isnan (d) ? 1e300 : d;
            at = i;
        }
    }
    ASSERT_GT (peak, 1.0e-3) << "the run must play something";
    EXPECT_LE (worst, 1.0e-6 * peak) << "worst difference " << worst << " at sample " << at
                                     << " (peak " << peak << ")";
}

//==============================================================================
int fixedBlock (Rng&)
{
    return 512;
}

int oddBlocks (Rng& r)
{
    // mostly short and odd, now and then longer than a control interval or a partition
    return r.chance (0.2) ? 200 + r.below (500) : 1 + r.below (40);
}

EqSettings withMode (EqSettings s, const Mode& m)
{
    s.phaseMode = m.phase;
    s.quality = m.quality;
    return s;
}

/** The benchmark's eight bands: every type, cuts at 24 dB/oct. */
EqSettings mixedBands (bool dynamic)
{
    static constexpr int types[8] = {4, 1, 0, 0, 0, 5, 2, 3};
    static constexpr float freqs[8] = {40, 120, 400, 1200, 3000, 5000, 9000, 16000};
    EqSettings s;
    for (int i = 0; i < 8; ++i)
    {
        auto& b = s.bands[i];
        b = band (types[i], freqs[i], 1.2f, types[i] <= 2 ? (i % 2 == 0 ? 4.0f : -5.0f) : 0.0f,
                  24);
        b.dynamic = dynamic && types[i] <= 2;
        b.thresholdDb = -30.0f;
        b.rangeDb = i % 2 == 0 ? -6.0f : 5.0f;
        b.attackMs = 2.0f + (float) i;
        b.releaseMs = 40.0f + 10.0f * (float) i;
        b.externalKey = i == 3 ? 1 : 0;
    }
    return s;
}

class EqNull : public testing::TestWithParam<Mode>
{
};

std::string modeName (const testing::TestParamInfo<Mode>& info)
{
    return info.param.name;
}
} // namespace

// Static bands standing still, then gliding to new values and settling again, in blocks of 512
// and in odd blocks.
TEST_P (EqNull, StaticBandsStillAndGliding)
{
    const auto m = GetParam();
    for (auto blocks : {fixedBlock, oddBlocks})
    {
        Script sc;
        sc.blockSize = blocks;
        sc.settingsAt = [m, blocks] (int b)
        {
            auto s = withMode (mixedBands (false), m);
            // the change lands after about 0.4 s whatever the block sizes
            const int changeAt = blocks == fixedBlock ? 40 : 500;
            if (b >= changeAt)
                for (int i = 0; i < 8; ++i)
                {
                    s.bands[i].freqHz *= 1.3f;
                    s.bands[i].gainDb *= -0.5f;
                    s.bands[i].q = 0.5f + 0.3f * (float) i;
                }
            return s;
        };
        expectNull (sc);
    }
}

// Dynamic bands (one keyed by the sidechain) and the KickPocket with either key; in Linear this
// runs the Natural fallback and the transitions into and out of it. With the wide loops where
// the CPU has them, and with the portable ones.
TEST_P (EqNull, DynamicBandsAndKickPocket)
{
    const auto m = GetParam();
    for (bool portable : {false, true})
    {
        SCOPED_TRACE (portable ? "portable loops" : "wide loops where available");
        Script sc;
        sc.portable = portable;
        sc.seconds10 = 15;
        sc.blockSize = fixedBlock;
        sc.withKey = true;
        sc.settingsAt = [m] (int b)
        {
            auto s = withMode (mixedBands (b >= 10 && b < 70), m);
            auto& k = s.kickPocket;
            k.enabled = b >= 20 && b < 120;
            k.internalKey = b < 60;
            k.thresholdDb = -40.0f;
            k.depthDb = -9.0f;
            k.kneeDb = b < 90 ? 6.0f : 0.0f;
            k.audition = b >= 75 && b < 85 ? 1 : (b >= 85 && b < 95 ? 2 : 0);
            k.bypass = b >= 100 && b < 110;
            return s;
        };
        expectNull (sc);
    }
}

// The KickPocket's window (one period of its frequency) shrinking and growing while the
// frequency glides, the key switching between internal, sidechain and none (which forgets the
// peaks), soft and hard knee, in odd blocks. The thresholds put the key band's peaks inside
// the knee, where every window maximum shows in the output. With the wide loops where the CPU
// has them, and with the portable ones.
TEST (EqNullFrame, KickPocketWindowAndKeyChanges)
{
    for (const auto& [threshold, portable] :
         {std::pair{-30.0f, false}, std::pair{-20.0f, false}, std::pair{-20.0f, true}})
    {
        SCOPED_TRACE (testing::Message() << threshold << (portable ? " portable" : " wide"));
        Script sc;
        sc.portable = portable;
        sc.blockSize = oddBlocks;
        sc.keyAt = [] (int b) { return b % 150 < 100 || b % 150 >= 125; };
        sc.settingsAt = [threshold] (int b)
        {
            static constexpr float freqs[4] = {30.0f, 180.0f, 55.0f, 120.0f};
            auto s = withMode (mixedBands (false), everyMode[0]);
            auto& k = s.kickPocket;
            k.enabled = true;
            k.freqHz = freqs[(b / 30) % 4];
            k.internalKey = b % 150 < 100;
            k.thresholdDb = threshold;
            k.depthDb = -9.0f;
            k.kneeDb = b % 200 < 100 ? 6.0f : 0.0f;
            k.attackMs = 1.0f;
            k.recoveryMs = 30.0f;
            return s;
        };
        expectNull (sc);
    }
}

// The character stage at every character, a change every 0.2 s, with static bands.
TEST_P (EqNull, CharactersAndTheirChanges)
{
    const auto m = GetParam();
    Script sc;
    sc.blockSize = oddBlocks;
    sc.settingsAt = [m] (int b)
    {
        auto s = withMode (mixedBands (false), m);
        s.character = (b / 200) % 5;
        return s;
    };
    expectNull (sc);
}

// Every parameter drawn afresh: every block, and every 0.3 s (so bands settle in between).
TEST_P (EqNull, RandomAutomation)
{
    const auto m = GetParam();
    for (int every : {1, 28})
    {
        const auto automation = randomAutomation ((std::uint64_t) (3 + every), 100, m.phase,
                                                  m.quality, Curves::anything);
        Script sc;
        sc.blockSize = fixedBlock;
        sc.withKey = true;
        sc.settingsAt = [automation, every] (int b)
        { return automation[(size_t) std::min (b / every, 99)]; };
        expectNull (sc);
    }
}

// Dynamic bands side by side in every pairing of types, some with the attack slower than the
// release, standing still in odd blocks (stretches that end inside a piece) and then gliding to
// new thresholds; wide and portable loops.
TEST_P (EqNull, DynamicNeighboursInOddBlocks)
{
    const auto m = GetParam();
    // 4 and 3: a low and a high cut between the dynamic bands
    static constexpr int layouts[][8] = {
        {1, 0, 2, 2, 0, 1, 1, 2}, {0, 2, 2, 0, 1, 1, 2, 1}, {0, 0, 4, 0, 1, 3, 2, 2}};
    for (const auto& types : layouts)
        for (bool portable : {false, true})
        {
            SCOPED_TRACE (portable ? "portable loops" : "wide loops where available");
            Script sc;
            sc.portable = portable;
            sc.seconds10 = 6;
            sc.blockSize = oddBlocks;
            sc.settingsAt = [m, &types] (int b)
            {
                EqSettings s;
                for (int i = 0; i < 8; ++i)
                {
                    auto& band = s.bands[i];
                    const float freq = types[i] == 4
                                           ? 40.0f
                                           : (types[i] == 3 ? 15000.0f : 150.0f * (float) (i + 1));
                    band = oveq::test::band (types[i], freq, 0.9f,
                                             types[i] <= 2 ? 3.0f - (float) i : 0.0f, 24);
                    band.dynamic = types[i] <= 2;
                    band.thresholdDb = b < 130 ? -35.0f : -25.0f + (float) i;
                    band.rangeDb = i % 2 == 0 ? -8.0f : 6.0f;
                    band.attackMs = i % 3 == 0 ? 60.0f : 3.0f;
                    band.releaseMs = i % 3 == 0 ? 12.0f : 50.0f;
                }
                return withMode (s, m);
            };
            expectNull (sc);
        }
}

// Bands that stood still long enough to settle (so their ticks are skipped and the engine
// keeps what it worked out for them), then changed one at a time with settling in between:
// moved, switched off, switched on, made dynamic and static again, turned into a cut; and the
// engine prepared again while they stand still. The dynamic gains shown must follow too.
TEST_P (EqNull, SettledBandsChangedOneAtATime)
{
    const auto m = GetParam();
    for (auto blocks : {fixedBlock, oddBlocks})
    {
        Script sc;
        sc.seconds10 = 56;
        sc.blockSize = blocks;
        sc.withKey = true;
        sc.compareGains = true;
        // a step every 0.65 s or so (time for the smoothing to settle), whatever the blocks
        const int step = blocks == fixedBlock ? 60 : 300;
        sc.preparedAgainAt = 7 * step;
        sc.settingsAt = [m, step] (int b)
        {
            auto s = withMode (mixedBands (false), m);
            s.bands[5].active = false;
            const int k = b / step;
            if (k >= 1)
                s.bands[2].freqHz = 700.0f; // moved
            if (k >= 2)
                s.bands[4].active = false; // switched off
            if (k >= 3)
                s.bands[5].active = true; // switched on
            if (k >= 4 && k < 6)
                s.bands[3].dynamic = true; // made dynamic (keyed), then static again
            if (k >= 5)
                s.bands[1].dynamic = true;
            if (k >= 6)
                s.bands[2].filterType = 4; // a bell turned into a low cut
            return s;
        };
        expectNull (sc);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryMode, EqNull, testing::ValuesIn (everyMode), modeName);

// The Natural path on its portable loops (what a CPU without AVX2 runs): static bands gliding in
// odd blocks, and random automation with dynamic bands and the key.
TEST (EqNullFrame, NaturalPortableLoops)
{
    for (const Mode m : {everyMode[3], everyMode[4]})
    {
        SCOPED_TRACE (m.name);
        Script still;
        still.portable = true;
        still.blockSize = oddBlocks;
        still.settingsAt = [m] (int b)
        {
            auto s = withMode (mixedBands (false), m);
            if (b >= 500)
                for (auto& band : s.bands)
                    band.freqHz *= 1.3f;
            return s;
        };
        expectNull (still);

        const auto automation = randomAutomation (31, 100, m.phase, m.quality, Curves::anything);
        Script moving;
        moving.portable = true;
        moving.blockSize = fixedBlock;
        moving.withKey = true;
        moving.settingsAt = [automation] (int b)
        { return automation[(size_t) std::min (b / 28, 99)]; };
        expectNull (moving);
    }
}

// Eight 96 dB/oct High Cuts gliding all the time in Natural, with no refined design to take
// over: eight quick designs of eight sections at every control tick, and the static chain of 64
// sections between ticks, in blocks of 512 and in odd blocks, on each of the loops (AVX-512 and
// AVX2 where the CPU has them, and the portable ones).
TEST (EqNullFrame, SteepCutsGliding)
{
    struct Loops
    {
        const char* name;
        bool portable, wider;
    };
    for (const Mode m : {everyMode[3], everyMode[4]})
        for (const Loops loops : {Loops{"wide", false, true}, Loops{"AVX2", false, false},
                                  Loops{"portable", true, false}})
            for (auto blocks : {fixedBlock, oddBlocks})
            {
                SCOPED_TRACE (testing::Message() << m.name << ", " << loops.name << " loops");
                allowWiderVectors (loops.wider);
                Script sc;
                sc.seconds10 = 3;
                sc.portable = loops.portable;
                sc.designEvery = 0;
                sc.blockSize = blocks;
                sc.settingsAt = [m, blocks] (int b)
                {
                    auto s = withMode (EqSettings{}, m);
                    const int step = blocks == fixedBlock ? b : b / 20;
                    for (int i = 0; i < 8; ++i)
                        s.bands[i] =
                            band (3, 2000.0f + 1500.0f * (float) i + (float) (step % 50) * 20.0f,
                                  0.7f, 0.0f, 96);
                    return s;
                };
                expectNull (sc);
                allowWiderVectors (true);
            }
}

// Mono at other rates, with non-finite input, bypass, gains and a silent tail; the phase and
// quality switch every 0.25 s, the designer now and then late.
TEST (EqNullFrame, ModeSwitchesRatesMonoAndNonFinite)
{
    for (double fs : {44100.0, 96000.0})
        for (int channels : {1, 2})
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << channels << " channels");
            Script sc;
            sc.fs = fs;
            sc.numChannels = channels;
            sc.seconds10 = 20;
            sc.blockSize = [] (Rng& r) { return 64 + r.below (600); };
            sc.designEvery = 3;
            sc.withKey = true;
            sc.nonFinite = true;
            sc.silentTail = true;
            sc.settingsAt = [] (int b)
            {
                Rng r ((std::uint64_t) (b / 12));
                auto s = mixedBands (r.chance (0.3));
                s.phaseMode = r.below (3);
                s.quality = r.below (3);
                s.character = r.below (5);
                s.inGainDb = (float) r.between (-6.0, 6.0);
                s.outGainDb = (float) r.between (-6.0, 6.0);
                s.bypass = r.chance (0.2);
                s.kickPocket.enabled = r.chance (0.3);
                s.kickPocket.internalKey = r.chance (0.5);
                return s;
            };
            expectNull (sc);
        }
}
