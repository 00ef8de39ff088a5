/*
 * Checks how a character number and the engine settings become times, ratio and knee, and how
 * Modern settings are turned into the other characters' own values. The timing tests call
 * characterTiming with settings that tell the characters apart, then with indices and times
 * outside their ranges. The derivation test runs one table of cases through deriveCharacterValues
 * and the preset core's deriveCompressorModeSettings. The first is held to the table and the
 * second to the first, so two readers that agree on a wrong value still fail.
 */
#include "dsp/Characters.h"

#include <ovpreset/LegacyImport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovc;

namespace
{
// The characters get different times, so one that reads another's field shows up: attack is 7 ms
// for Modern, 0.3 for FET and 40 for Tube. autoTC and vcaAutoRelease are opposites for the same
// reason.
EngineSettings distinctSettings()
{
    EngineSettings s;
    s.attackMs = 7.0f;
    s.releaseMs = 333.0f;
    s.ratio = 5.5f;
    s.kneeDb = 4.5f;
    s.autoTC = true;
    s.vcaAttackIndex = 2;
    s.vcaReleaseIndex = 3;
    s.vcaAutoRelease = false;
    s.vcaRatioIndex = 2;
    s.fetAttackMs = 0.3f;
    s.fetReleaseMs = 700.0f;
    s.fetRatioIndex = 1;
    s.tubeAttackMs = 40.0f;
    s.tubeRecoveryIndex = 3;
    s.tubeMode = 1;
    return s;
}
} // namespace

TEST (CompressorCharacters, TimingPerCharacter)
{
    struct Row
    {
        int character;
        double attack, release, ratio, knee;
        bool autoRelease, limit;
    };
    // VCA / Bus turns its indices 2, 3 and 2 into 1 ms, 1200 ms and 10:1. The FET attack is
    // written 0.3f because the setting is a float: widened, it is about 0.300000012, further from
    // 0.3 than the 1e-9 tolerance allows.
    const Row rows[] = {
        {0, 7.0, 333.0, 5.5, 4.5, true, false},
        {1, 1.0, 1200.0, 10.0, 1.0, false, false},
        {2, 0.3f, 700.0, 8.0, 2.0, false, false},
        {3, 10.0, 0.0, 3.0, 10.0, true, false},
        {4, 40.0, 4000.0, 4.0, 6.0, false, true},
        {7, 7.0, 333.0, 5.5, 4.5, true, false}, // out of range counts as Modern
        {-1, 7.0, 333.0, 5.5, 4.5, true, false},
    };
    const auto s = distinctSettings();
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.character);
        const auto t = characterTiming (r.character, s);
        EXPECT_NEAR (t.attackMs, r.attack, 1e-9);
        EXPECT_NEAR (t.releaseMs, r.release, 1e-9);
        EXPECT_DOUBLE_EQ (t.ratio, r.ratio);
        EXPECT_DOUBLE_EQ (t.kneeDb, r.knee);
        EXPECT_EQ (t.autoRelease, r.autoRelease);
        EXPECT_EQ (t.limitCurve, r.limit);
    }

    // Tube in Compress: 1.5:1 with a 12 dB knee, no limit curve.
    auto compress = s;
    compress.tubeMode = 0;
    const auto t = characterTiming (kTube, compress);
    EXPECT_DOUBLE_EQ (t.ratio, 1.5);
    EXPECT_DOUBLE_EQ (t.kneeDb, 12.0);
    EXPECT_FALSE (t.limitCurve);
}

// Step indices outside their table and non-finite times must never index out of bounds or leak
// a NaN into the gain computer.
TEST (CompressorCharacters, TimingClampsIndicesAndTimes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EngineSettings s;
    s.vcaAttackIndex = -3;
    s.vcaReleaseIndex = 99;
    s.vcaRatioIndex = 7;
    s.fetRatioIndex = -1;
    s.fetAttackMs = nan;
    s.fetReleaseMs = std::numeric_limits<float>::infinity();
    s.tubeAttackMs = nan;
    s.tubeRecoveryIndex = 12;

    // An index clamps to the nearer end of its table: -3 takes the first attack step, 99 and 7 the
    // last release and ratio steps.
    const auto vca = characterTiming (kVcaBus, s);
    EXPECT_NEAR (vca.attackMs, 0.1, 1e-7);
    EXPECT_DOUBLE_EQ (vca.releaseMs, 1200.0);
    EXPECT_DOUBLE_EQ (vca.ratio, 10.0);
    EXPECT_DOUBLE_EQ (vca.kneeDb, 1.0);

    // A time that is not finite falls to the lower limit, so the infinite release gives 50 ms and
    // not the longest one.
    const auto fet = characterTiming (kFet, s);
    EXPECT_NEAR (fet.attackMs, 0.02, 1e-12);
    EXPECT_DOUBLE_EQ (fet.releaseMs, 50.0);
    EXPECT_DOUBLE_EQ (fet.ratio, 4.0);
    EXPECT_DOUBLE_EQ (fet.kneeDb, 3.0);

    const auto tube = characterTiming (kTube, s);
    EXPECT_DOUBLE_EQ (tube.attackMs, 25.0);
    EXPECT_DOUBLE_EQ (tube.releaseMs, 8000.0);

    // Finite times clamp to the nearer limit: 5 ms is cut to 0.8, while 10 ms and 1 ms are raised
    // to 50 and 25.
    s.fetAttackMs = 5.0f;
    s.fetReleaseMs = 10.0f;
    s.tubeAttackMs = 1.0f;
    EXPECT_DOUBLE_EQ (characterTiming (kFet, s).attackMs, 0.8);
    EXPECT_DOUBLE_EQ (characterTiming (kFet, s).releaseMs, 50.0);
    EXPECT_DOUBLE_EQ (characterTiming (kTube, s).attackMs, 25.0);
}

TEST (CompressorCharacters, OnlyModernIsUncoloured)
{
    EXPECT_FALSE (characterProfile (kModern).active);
    EXPECT_FALSE (characterProfile (9).active);
    // Goes by number up to kTube, so a character numbered after it is only checked once this bound
    // moves.
    for (int c = kVcaBus; c <= kTube; ++c)
        EXPECT_TRUE (characterProfile (c).active) << c;
    EXPECT_DOUBLE_EQ (characterProfile (kOpto).evenDb[0], -67.0);
    EXPECT_DOUBLE_EQ (characterProfile (kFet).oddTrimDb[3], 1.9);
}

//==============================================================================
// The compressor's derivation and the preset core's reader must give the same character values
// for the same Modern settings, ties included, or a preset would sound different depending on
// which of them read it. Ties sit at the geometric mean of two single-precision steps; with
// double-precision steps some of them would fall the other way.
namespace
{
struct DerivationCase
{
    double attack, release, ratio;
    bool autoTC;
    CharacterValues expected;
};

// The geometric mean is the same ratio away from both steps: between 2 and 4 it is about 2.83. The
// factors are widened before multiplying, because a product rounded to single precision could push
// the input off the tie. The Tube boundary sqrt 6 is the same midpoint, between its 1.5:1 and 4:1.
double mean (float a, float b)
{
    return std::sqrt (static_cast<double> (a) * static_cast<double> (b));
}

// One input meets several tables, so it can tie in one and be clear in another. A ratio of mean
// (4, 8), about 5.66, ties for FET, which keeps index 0, while VCA / Bus splits 4 and 10 at about
// 6.32 and takes index 1. FET times and the Tube attack are clamped, not stepped: 0.02 to 0.8 ms,
// 50 to 1100 ms and 25 to 70 ms. vcaAuto follows autoTC even where the times are unusable.
std::vector<DerivationCase> derivationCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity is treated as unusable, not as very long: a 2000 ms release gives FET the upper
    // limit of 1100, an infinite one the lower limit of 50.
    const double inf = std::numeric_limits<double>::infinity();
    // expected: vcaAttack, vcaRelease, vcaAuto, vcaRatio, fetAttack, fetRelease, fetRatio,
    //           tubeAttack, tubeRecovery, tubeMode
    return {
        {10, 80, 4, false, {4, 0, false, 1, 0.8f, 80.0f, 0, 25.0f, 0, 1}},
        {0.02, 5, 1, true, {0, 0, true, 0, 0.02f, 50.0f, 0, 25.0f, 0, 0}},
        {200, 2000, 100, true, {5, 3, true, 2, 0.8f, 1100.0f, 3, 70.0f, 3, 1}},
        {40, 700, 2.2, false, {5, 2, false, 0, 0.8f, 700.0f, 0, 40.0f, 2, 0}},
        // Ties keep the smaller step.
        {mean (0.1f, 0.3f),
         mean (100.0f, 300.0f),
         mean (2.0f, 4.0f),
         true,
         {0, 0, true, 0, (float) mean (0.1f, 0.3f), (float) mean (100.0f, 300.0f), 0, 25.0f, 0, 1}},
        {mean (0.3f, 1.0f),
         mean (600.0f, 1200.0f),
         mean (4.0f, 8.0f),
         false,
         {1, 2, false, 1, (float) mean (0.3f, 1.0f), (float) mean (600.0f, 1200.0f), 0, 25.0f, 2,
          1}},
        {mean (10.0f, 30.0f),
         mean (600.0f, 4000.0f),
         mean (4.0f, 10.0f),
         false,
         {4, 3, false, 1, 0.8f, 1100.0f, 1, 25.0f, 2, 1}},
        {mean (3.0f, 10.0f),
         mean (200.0f, 400.0f),
         mean (12.0f, 20.0f),
         false,
         {3, 1, false, 2, 0.8f, (float) mean (200.0f, 400.0f), 2, 25.0f, 0, 1}},
        {1,
         mean (4000.0f, 8000.0f),
         mean (8.0f, 12.0f),
         false,
         {2, 3, false, 2, 0.8f, 1100.0f, 1, 25.0f, 3, 1}},
        // The Tube's Compress / Limit boundary at sqrt 6 is a tie too: Compress.
        {10, 100, std::sqrt (6.0), false, {4, 0, false, 0, 0.8f, 100.0f, 0, 25.0f, 0, 0}},
        {10, 100, 2.46, false, {4, 0, false, 0, 0.8f, 100.0f, 0, 25.0f, 0, 1}},
        // Not above 0 or not finite: index 0 and the lower limits.
        {nan, -1, 0, false, {0, 0, false, 0, 0.02f, 50.0f, 0, 25.0f, 0, 0}},
        {inf, inf, inf, true, {0, 0, true, 0, 0.02f, 50.0f, 0, 25.0f, 0, 0}},
        {-5, 0, nan, false, {0, 0, false, 0, 0.02f, 50.0f, 0, 25.0f, 0, 0}},
    };
}
} // namespace

TEST (CompressorCharacters, DerivationAgreesWithPresetCoreOnSharedCases)
{
    for (const auto& c : derivationCases())
    {
        SCOPED_TRACE (testing::Message()
                      << c.attack << " ms, " << c.release << " ms, " << c.ratio << ":1");
        const auto& e = c.expected;
        const auto v = deriveCharacterValues (c.attack, c.release, c.ratio, c.autoTC);
        EXPECT_EQ (v.vcaAttackIndex, e.vcaAttackIndex);
        EXPECT_EQ (v.vcaReleaseIndex, e.vcaReleaseIndex);
        EXPECT_EQ (v.vcaAutoRelease, e.vcaAutoRelease);
        EXPECT_EQ (v.vcaRatioIndex, e.vcaRatioIndex);
        EXPECT_FLOAT_EQ (v.fetAttackMs, e.fetAttackMs);
        EXPECT_FLOAT_EQ (v.fetReleaseMs, e.fetReleaseMs);
        EXPECT_EQ (v.fetRatioIndex, e.fetRatioIndex);
        EXPECT_FLOAT_EQ (v.tubeAttackMs, e.tubeAttackMs);
        EXPECT_EQ (v.tubeRecoveryIndex, e.tubeRecoveryIndex);
        EXPECT_EQ (v.tubeMode, e.tubeMode);

        // The two readers must match exactly, so the float times use EXPECT_EQ here, whereas
        // EXPECT_FLOAT_EQ above lets the table differ by a few units in the last place.
        const auto p =
            ovpreset::deriveCompressorModeSettings (c.attack, c.release, c.ratio, c.autoTC);
        EXPECT_EQ (p.vcaAttack, v.vcaAttackIndex);
        EXPECT_EQ (p.vcaRelease, v.vcaReleaseIndex);
        EXPECT_EQ (p.vcaAuto, v.vcaAutoRelease);
        EXPECT_EQ (p.vcaRatio, v.vcaRatioIndex);
        EXPECT_EQ (p.fetAttack, v.fetAttackMs);
        EXPECT_EQ (p.fetRelease, v.fetReleaseMs);
        EXPECT_EQ (p.fetRatio, v.fetRatioIndex);
        EXPECT_EQ (p.vmAttack, v.tubeAttackMs);
        EXPECT_EQ (p.vmRecovery, v.tubeRecoveryIndex);
        EXPECT_EQ (p.vmMode, v.tubeMode);
    }
}
