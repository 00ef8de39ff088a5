#include "dsp/Characters.h"
#include "dsp/FastMath.h"
#include "dsp/StaticCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ovc;

// The knee is a quadratic that meets both straight parts in value and slope.
TEST (CompressorCurves, KneeEdgesAndCorners)
{
    const double t = -20.0, r = 4.0, k = 6.0;
    const double slope = 1.0 - 1.0 / r;
    EXPECT_DOUBLE_EQ (softKneeGainReductionDb (t - 3.0, t, r, k), 0.0);
    EXPECT_DOUBLE_EQ (softKneeGainReductionDb (t - 3.1, t, r, k), 0.0);
    EXPECT_NEAR (softKneeGainReductionDb (t + 3.0, t, r, k), 3.0 * slope, 1e-12);
    EXPECT_NEAR (softKneeGainReductionDb (t, t, r, k), k * slope / 8.0, 1e-12);
    EXPECT_NEAR (softKneeGainReductionDb (t + 10.0, t, r, k), 10.0 * slope, 1e-12);
    EXPECT_DOUBLE_EQ (softKneeGainReductionDb (t, t, r, 0.0), 0.0);
    EXPECT_NEAR (softKneeGainReductionDb (t + 8.0, t, r, 0.0), 6.0, 1e-12);

    // Feedback knee over the output overshoot: value and slope continuous at +-k/2.
    const double r1 = r - 1.0;
    EXPECT_DOUBLE_EQ (feedbackKnee (-3.0, r, k).gainReductionDb, 0.0);
    EXPECT_DOUBLE_EQ (feedbackKnee (-3.0, r, k).slope, 0.0);
    EXPECT_NEAR (feedbackKnee (3.0, r, k).gainReductionDb, 3.0 * r1, 1e-12);
    EXPECT_NEAR (feedbackKnee (3.0 - 1e-9, r, k).slope, r1, 1e-8);
    EXPECT_NEAR (feedbackKnee (0.0, r, k).gainReductionDb, k * r1 / 8.0, 1e-12);
    EXPECT_NEAR (feedbackKnee (0.0, r, k).slope, r1 / 2.0, 1e-12);
    EXPECT_DOUBLE_EQ (feedbackKnee (-0.5, r, 0.0).gainReductionDb, 0.0);
    EXPECT_NEAR (feedbackKnee (2.0, r, 0.0).gainReductionDb, 2.0 * r1, 1e-12);
}

TEST (CompressorCurves, LimitCurveAnchorsAndSlopes)
{
    LimitCurve c;
    c.build();
    EXPECT_NEAR (c.at (-3.0).gainReductionDb, 0.0, 1e-12);
    EXPECT_NEAR (c.at (0.0).gainReductionDb, 1.0, 1e-12);
    EXPECT_NEAR (c.at (0.75).gainReductionDb, 2.25, 1e-12);
    EXPECT_DOUBLE_EQ (c.at (-5.0).gainReductionDb, 0.0);
    EXPECT_DOUBLE_EQ (c.at (-5.0).slope, 0.0);

    // 4:1 (slope 3) from the join at 0.75 dB until 12 dB of reduction, at h = 4 dB.
    for (double h = 0.8; h < 3.99; h += 0.37)
    {
        EXPECT_NEAR (c.at (h).gainReductionDb, 2.25 + 3.0 * (h - 0.75), 1e-9) << h;
        EXPECT_NEAR (c.at (h).slope, 3.0, 1e-9) << h;
    }
    // 20:1 (slope 19) once the reduction passes 20 dB (at h = 5.048), and beyond the table's end.
    for (double h = 5.1; h < 12.0; h += 0.9)
        EXPECT_NEAR (c.at (h).slope, 19.0, 1e-6) << h;
    EXPECT_NEAR (c.at (10.0).gainReductionDb - c.at (9.0).gainReductionDb, 19.0, 1e-9);

    // Between 12 and 20 dB the table follows dh/dg = 1 / (3 + 16 s(z)): integrate that by
    // Simpson's rule and look the reached reduction up at the resulting overshoot.
    auto invSlope = [] (double g)
    {
        const double z = std::clamp ((g - 12.0) / 8.0, 0.0, 1.0);
        return 1.0 / (3.0 + 16.0 * (3.0 * z * z - 2.0 * z * z * z));
    };
    for (double g = 13.0; g <= 20.0; g += 1.0)
    {
        const int n = 2000;
        const double step = (g - 12.0) / n;
        double sum = invSlope (12.0) + invSlope (g);
        for (int i = 1; i < n; ++i)
            sum += (i % 2 ? 4.0 : 2.0) * invSlope (12.0 + i * step);
        const double h = 4.0 + sum * step / 3.0;
        // Linear interpolation between table entries 1/128 dB apart bounds the error.
        EXPECT_NEAR (c.at (h).gainReductionDb, g, 2e-3) << g;
    }

    EXPECT_NEAR (limitCurveAt (0.0), 1.0, 1e-12);
}

// The feedback characters settle where the reduction equals what the curve asks for at the
// output level that reduction leaves; the feed-forward ones sit on the soft knee.
TEST (CompressorCurves, StaticGainReductionPerCharacter)
{
    EngineSettings s;
    s.ratio = 4.0f;
    s.kneeDb = 6.0f;
    s.fetRatioIndex = 0; // 4:1, knee 3
    s.vcaRatioIndex = 2; // 10:1, knee 1
    const double level = -18.0, thr = -30.0;

    EXPECT_NEAR (staticGainReductionDb (kModern, characterTiming (kModern, s), level, thr), 9.0,
                 1e-12);
    EXPECT_NEAR (staticGainReductionDb (kVcaBus, characterTiming (kVcaBus, s), level, thr), 10.8,
                 1e-12);
    // FET at 4:1, knee 3: g = 3 (12 - g) gives 9 dB, as the feed-forward curve above the knee.
    EXPECT_NEAR (staticGainReductionDb (kFet, characterTiming (kFet, s), level, thr), 9.0, 1e-9);
    // Opto 3:1 above its 10 dB knee: g = 2 (30 - g) gives 20 dB.
    EXPECT_NEAR (staticGainReductionDb (kOpto, characterTiming (kOpto, s), 0.0, thr), 20.0, 1e-9);
    // Tube Compress 1.5:1 above its 12 dB knee: g = 0.5 (30 - g) gives 10 dB.
    s.tubeMode = 0;
    EXPECT_NEAR (staticGainReductionDb (kTube, characterTiming (kTube, s), 0.0, thr), 10.0, 1e-9);

    // Inside the knees the bisection still solves the loop.
    for (int character : {kFet, kOpto, kTube})
        for (double l : {-33.0, -29.0, -26.0, -22.0})
        {
            const auto t = characterTiming (character, s);
            const double g = staticGainReductionDb (character, t, l, thr);
            EXPECT_NEAR (g, feedbackKneeAt (l - g - thr, t.ratio, t.kneeDb), 1e-9)
                << character << " at " << l;
        }
}

TEST (CompressorCurves, TubeLimitStaticSlopes)
{
    EngineSettings s;
    s.tubeMode = 1;
    const auto t = characterTiming (kTube, s);
    const double thr = -40.0;
    auto gr = [&] (double l) { return staticGainReductionDb (kTube, t, l, thr); };
    // Input-to-reduction slope s / (1 + s): 0.75 at 4:1, 0.95 at 20:1.
    for (double l = -35.0; gr (l + 0.5) < 11.5; l += 1.0)
    {
        if (gr (l) > 2.5)
        {
            EXPECT_NEAR ((gr (l + 0.5) - gr (l)) / 0.5, 0.75, 1e-6) << l;
        }
    }
    double l = -40.0;
    while (gr (l) < 20.5)
        l += 0.25;
    for (int i = 0; i < 5; ++i, l += 3.0)
        EXPECT_NEAR ((gr (l + 0.5) - gr (l)) / 0.5, 0.95, 1e-6) << l;
}

// The engine's own level and gain conversions stand in for log10 and pow on every sample.
TEST (CompressorCurves, FastConversionsMatchTheExactFunctions)
{
    for (double x = 1e-6; x < 1e4; x *= 1.0137)
        ASSERT_NEAR (fast::gainToDb (x), 20.0 * std::log10 (x), 1e-9) << x;
    for (double x : {1.0, 0.5, 2.0, 1.4142135623730951, 1.4142135623730954, 1e-300})
        EXPECT_NEAR (fast::gainToDb (x), 20.0 * std::log10 (x), 1e-9) << x;
    // The input meter's single-precision value, over the meter's range and beyond, at the
    // mantissa's split point and at powers of two.
    for (float x = 1e-8f; x < 1e6f; x *= 1.0091f)
        ASSERT_NEAR (fast::gainToDbFloat (x), 20.0 * std::log10 ((double) x), 1e-4) << x;
    for (float x : {1.0f, 0.5f, 2.0f, 1.41421354f, 1.41421366f, 1e-8f, 3e38f})
        EXPECT_NEAR (fast::gainToDbFloat (x), 20.0 * std::log10 ((double) x), 1e-4) << x;
    for (double db = -140.0; db < 60.0; db += 0.0731)
        ASSERT_NEAR (fast::dbToGain (db) / std::pow (10.0, db / 20.0), 1.0, 1e-12) << db;
    EXPECT_EQ (fast::dbToGain (0.0), 1.0);
    EXPECT_GT (fast::dbToGain (std::nan ("")), 0.0); // limited, never NaN
    EXPECT_EQ (fast::dbToGain (-1e9), fast::dbToGain (-6000.0));
}
