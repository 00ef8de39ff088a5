#include "TestHelpers.h"
#include "design/CharacterKernels.h"
#include "design/CharacterStage.h"
#include "design/Fft.h"

#include <gtest/gtest.h>

#include <limits>

using namespace oveq;
using namespace oveq::test;

namespace
{
constexpr double characterFs = 48000.0;

const CharacterTilts& tilts()
{
    static const CharacterTilts t = []
    {
        CharacterTilts x;
        makeCharacterTilts (x, characterFs);
        return x;
    }();
    return t;
}

double stageRate (int kind)
{
    return kind == 3 ? 2.0 * characterFs : kind == 4 ? 4.0 * characterFs : characterFs;
}

struct Harmonics
{
    double h2Db, h3Db;
    double h2Phase, h3Phase; // phase of harmonic k minus k times the fundamental's, wrapped
};

double wrapped (double phase)
{
    return std::remainder (phase, 2.0 * pi);
}

// Levels of the 2nd and 3rd harmonic relative to the fundamental, from FFT bins of a sine
// placed exactly on a bin (no window, no leakage).
Harmonics measureHarmonics (CharacterStage& stage, double rate, double amplitude)
{
    const int n = 32768;
    const int bin = (int) std::lround (1000.0 * n / rate);
    const double w = 2.0 * pi * bin / n;
    const int settle = (int) (rate * 0.6); // the 5 Hz DC blocker's start transient decays
    std::vector<double> re ((size_t) n), im ((size_t) n, 0.0);
    for (int i = 0; i < settle + n; ++i)
    {
        const double y = stage.processSample (0, amplitude * std::sin (w * i));
        stage.processSample (1, 0.0);
        stage.advance();
        if (i >= settle)
            re[(size_t) (i - settle)] = y;
    }
    fft (re, im, false);
    auto level = [&] (int k) { return std::hypot (re[(size_t) k], im[(size_t) k]); };
    auto phase = [&] (int k) { return std::atan2 (im[(size_t) k], re[(size_t) k]); };
    return {toDb (level (2 * bin)) - toDb (level (bin)),
            toDb (level (3 * bin)) - toDb (level (bin)),
            wrapped (phase (2 * bin) - 2.0 * phase (bin)),
            wrapped (phase (3 * bin) - 3.0 * phase (bin))};
}
} // namespace

// For a -18 dBFS sine each character adds its harmonics at the calibrated levels, in every
// processing kind. The expected figures are rounded to 0.1 dB and the bins are exact, so the
// 0.06 dB tolerance is the rounding plus a margin for the tilt and the oversamplers' ripple; a
// level without its trim lands outside it. The harmonics must also line up with the dry path:
// g = 4 (odd y^3 + even y^2) with odd < 0 and even > 0 turns sin (wt) into -odd sin (3wt) / 4
// and -even cos (2wt) / 2, whose bins sit at pi and 0 against k times the fundamental's; a path
// misaligned by one sample at 48 kHz would be off by 0.26 or 0.39 rad.
TEST (CharacterStage, HarmonicLevels)
{
    struct Row
    {
        int character;
        double h2, h3; // dB below the fundamental; h2 of 0 means none
    };
    const Row rows[] = {{1, -67.8, -81.6}, {2, 0.0, -69.6}, {3, -53.8, -75.6}, {4, -61.9, -59.7}};
    const double amplitude = std::pow (10.0, -18.0 / 20.0);

    for (const auto& r : rows)
    {
        for (int kind : {0, 1, 2, 3, 4, 5})
        {
            CharacterStage stage;
            stage.prepare (characterFs);
            selectCharacterStage (stage, r.character, kind, tilts(), characterFs);
            const auto m = measureHarmonics (stage, stageRate (kind), amplitude);
            if (r.h2 == 0.0)
                EXPECT_LT (m.h2Db, -150.0) << r.character << " kind " << kind;
            else
            {
                EXPECT_NEAR (m.h2Db, r.h2, 0.06) << r.character << " kind " << kind;
                EXPECT_NEAR (m.h2Phase, 0.0, 0.01) << r.character << " kind " << kind;
            }
            EXPECT_NEAR (m.h3Db, r.h3, 0.06) << r.character << " kind " << kind;
            EXPECT_NEAR (std::abs (m.h3Phase), pi, 0.01) << r.character << " kind " << kind;
        }
    }

    // Clean adds nothing.
    CharacterStage clean;
    clean.prepare (characterFs);
    selectCharacterStage (clean, 0, 1, tilts(), characterFs);
    const auto m = measureHarmonics (clean, characterFs, amplitude);
    EXPECT_LT (m.h2Db, -200.0);
    EXPECT_LT (m.h3Db, -200.0);
}

// The harmonics pass the 5 Hz DC blocker of the stage's own rate: a second harmonic at 5.1 Hz
// keeps |1 - z^-1| / |1 - R z^-1| of the level it has at 2 kHz, with R = exp (-2 pi 5 / rate)
// (a corner taken from the host rate inside the 4x domain would be 20 Hz). A non-finite value
// reaching the blocker counts as 0 there and leaves no trace.
TEST (CharacterStage, DcBlocker)
{
    struct Row
    {
        int kind, log2Size;
    };
    for (const Row r : {Row{0, 18}, Row{4, 20}})
    {
        const double rate = stageRate (r.kind);
        const int n = 1 << r.log2Size;
        auto secondHarmonic = [&] (int bin)
        {
            CharacterStage stage;
            stage.prepare (characterFs);
            selectCharacterStage (stage, 4, r.kind, tilts(), characterFs); // Aggressive: no tilt
            const int settle = (int) rate;
            std::vector<double> re ((size_t) n), im ((size_t) n, 0.0);
            for (int i = 0; i < settle + n; ++i)
            {
                const double y = stage.processSample (0, 0.5 * std::sin (2.0 * pi * bin * i / n));
                stage.advance();
                if (i >= settle)
                    re[(size_t) (i - settle)] = y;
            }
            fft (re, im, false);
            return std::hypot (re[(size_t) (2 * bin)], im[(size_t) (2 * bin)]);
        };
        auto blocker = [rate] (double f)
        {
            const double R = std::exp (-2.0 * pi * 5.0 / rate);
            const Complex zi = std::polar (1.0, -2.0 * pi * f / rate);
            return std::abs (1.0 - zi) / std::abs (1.0 - R * zi);
        };
        const int low = 14, high = (int) std::lround (1000.0 * n / rate);
        const double want = blocker (2.0 * low * rate / n) / blocker (2.0 * high * rate / n);
        EXPECT_NEAR (toDb (secondHarmonic (low) / secondHarmonic (high)), toDb (want), 0.01)
            << r.kind;
    }

    for (int kind : {0, 1, 3})
    {
        CharacterStage a, b;
        for (auto* s : {&a, &b})
        {
            s->prepare (characterFs);
            selectCharacterStage (*s, 4, kind, tilts(), characterFs);
        }
        for (int i = 0; i < 400; ++i)
        {
            const double x = 0.6 * std::sin (0.05 * i);
            const bool bad = i == 100;
            const double ya =
                a.processSample (0, bad ? std::numeric_limits<double>::quiet_NaN() : x);
            const double yb = b.processSample (0, bad ? 0.0 : x);
            a.advance();
            b.advance();
            // mode 1 carries the NaN through its dry delay, the blocker never sees it
            const int nanAt = 100 + a.getLatency();
            if (i != nanAt)
            {
                ASSERT_EQ (ya, yb) << kind << " " << i;
            }
        }
    }
}

TEST (CharacterStage, CoefficientsTrimAndLatency)
{
    CharacterStage s;
    s.prepare (characterFs);
    struct Row
    {
        int kind, latency;
    };
    for (const Row& r :
         {Row{0, 0}, Row{1, 72}, Row{2, 88}, Row{3, 0}, Row{4, 0}, Row{5, 88}, Row{9, 88}})
    {
        const double trimDb[] = {0.0, 0.0348, 0.0305, 0.0575, 0.2154};
        for (int character = 0; character < 5; ++character)
        {
            selectCharacterStage (s, character, r.kind, tilts(), characterFs);
            EXPECT_EQ (s.getLatency(), r.latency);
            EXPECT_NEAR (s.getOutputGain(), std::pow (10.0, trimDb[character] / 20.0), 1e-15)
                << character;
        }
    }
    selectCharacterStage (s, 4, 0, tilts(), characterFs);
    EXPECT_NEAR (s.getOutputGain(), 1.0251, 5e-5);
    // The third harmonic is in opposite phase to the input.
    EXPECT_LT (s.getOddCoef(), 0.0);
    selectCharacterStage (s, 2, 0, tilts(), characterFs);
    EXPECT_EQ (s.getEvenCoef(), 0.0);

    // The generator stays bounded for huge input: y tends to 1/2.
    selectCharacterStage (s, 4, 0, tilts(), characterFs);
    const double bound = 4.0 * (std::abs (s.getOddCoef()) / 8.0 + s.getEvenCoef() / 4.0);
    for (double v : {1e6, -1e6, 50.0})
        EXPECT_LE (std::abs (s.harmonic (v)), bound + 1e-12);
}

TEST (CharacterStage, CleanPassesOrDelaysExactly)
{
    struct Row
    {
        int kind, delay;
    };
    for (const Row& r : {Row{0, 0}, Row{1, 72}, Row{2, 88}, Row{5, 88}})
    {
        CharacterStagePair pair;
        pair.prepare (characterFs);
        pair.reset (tilts(), characterFs);
        pair.changeKind (r.kind, tilts(), characterFs);

        const int n = 700;
        std::vector<float> l ((size_t) n), rr ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = (float) std::sin (0.05 * i) * 0.7f;
            rr[(size_t) i] = i % 3 == 0 ? 1e-38f : -0.25f; // a denormal-range value passes as is
        }
        const auto inL = l, inR = rr;
        float* ch[] = {l.data(), rr.data()};
        for (int start = 0; start < n; start += 97)
        {
            float* part[] = {ch[0] + start, ch[1] + start};
            runCharacterStages (pair, part, 2, std::min (97, n - start));
        }
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (l[(size_t) i], i >= r.delay ? inL[(size_t) (i - r.delay)] : 0.0f)
                << r.kind << " " << i;
            ASSERT_EQ (rr[(size_t) i], i >= r.delay ? inR[(size_t) (i - r.delay)] : 0.0f)
                << r.kind << " " << i;
        }
    }
}

// The block curve (wide and portable) against g (v) of the stage, from the quiet end to values
// far beyond any signal, where y saturates at 0.5; non-finite values give 0.
TEST (CharacterStage, BlockHarmonicCurveFollowsItsFormula)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,    -0.0, 1e-300,
                                  -1e-20, 3e38, -1e300,
                                  inf,    -inf, std::numeric_limits<double>::quiet_NaN()};
    for (double v = 1e-6; v < 1e20; v *= 1.7)
    {
        values.push_back (v);
        values.push_back (-1.3 * v);
    }
    for (int character = 1; character < 5; ++character)
    {
        CharacterStage stage;
        stage.prepare (characterFs);
        selectCharacterStage (stage, character, 1, tilts(), characterFs);
        for (bool wideAllowed : {true, false})
        {
            auto g = values;
            character::harmonic (g.data(), (int) g.size(), stage.getOddCoef(), stage.getEvenCoef(),
                                 wideAllowed && wideVectors());
            for (size_t i = 0; i < values.size(); ++i)
            {
                const double exact = std::isfinite (values[i]) ? stage.harmonic (values[i]) : 0.0;
                EXPECT_NEAR (g[i], exact, 1e-12 * std::abs (exact))
                    << values[i] << " " << character << " " << wideAllowed;
            }
        }
    }
}

// The block loops (wide and portable) against the sample-by-sample stage: every character and
// kind, stereo and mono, in chunks that straddle the block size, through loud passages where
// the curve saturates, and a silent tail.
TEST (CharacterStage, BlocksNullAgainstSampleBySample)
{
    const int n = 6000;
    std::vector<float> in[2] = {std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
    std::uint32_t state = 1;
    for (int i = 0; i < n; ++i)
        for (auto& x : in)
        {
            state = state * 1664525u + 1013904223u;
            const double loud = i > 2000 && i < 2600 ? 6.0 : 0.7;
            x[(size_t) i] = i < 4000 ? (float) (loud * ((state >> 8) / 16777216.0 - 0.5)) : 0.0f;
        }

    for (bool wideAllowed : {true, false})
        for (int channels : {1, 2})
            for (int kind : {0, 1, 2, 5})
                for (int character = 0; character < 5; ++character)
                {
                    CharacterStage block, single;
                    block.prepare (characterFs, wideAllowed);
                    single.prepare (characterFs);
                    selectCharacterStage (block, character, kind, tilts(), characterFs);
                    selectCharacterStage (single, character, kind, tilts(), characterFs);

                    std::vector<float> out[2] = {in[0], in[1]};
                    const int chunks[] = {1, 13, 127, 300, 129};
                    for (int start = 0, c = 0; start < n; ++c)
                    {
                        const int len = std::min (chunks[c % 5], n - start);
                        float* part[] = {out[0].data() + start, out[1].data() + start};
                        block.processBlock (part, channels, len);
                        start += len;
                    }

                    double worst = 0.0;
                    for (int i = 0; i < n; ++i)
                    {
                        for (int ch = 0; ch < channels; ++ch)
                        {
                            const auto y = (float) single.processSample (ch, in[ch][(size_t) i]);
                            const double d = std::abs (y - out[ch][(size_t) i]);
                            worst = std::max (worst, d / std::max (1.0, (double) std::abs (y)));
                        }
                        single.advance();
                    }
                    EXPECT_LT (worst, 1e-6)
                        << "kind " << kind << ", character " << character << ", " << channels
                        << " channels, wide " << wideAllowed;
                    if (channels == 1)
                    {
                        EXPECT_EQ (out[1], in[1]) << kind << " " << character;
                    }
                }
}

// A character change: 15 ms of the old sound, then a 20 ms raised cosine to the new one, which
// then plays alone; the weights are checked against two stages run on their own.
TEST (CharacterStage, CharacterChangeCrossfade)
{
    for (int kind : {0, 2})
    {
        CharacterStagePair pair;
        pair.prepare (characterFs);
        pair.reset (tilts(), characterFs);
        pair.changeKind (kind, tilts(), characterFs);
        EXPECT_EQ (pair.stageFadeLength, 960);
        EXPECT_EQ (pair.stagePreDelayLength, 720);

        CharacterStage oldStage, newStage;
        oldStage.prepare (characterFs);
        newStage.prepare (characterFs);
        selectCharacterStage (oldStage, 0, kind, tilts(), characterFs);
        selectCharacterStage (newStage, 4, kind, tilts(), characterFs);

        EXPECT_TRUE (pair.beginCharacterChange (4, kind, tilts(), characterFs));
        EXPECT_TRUE (pair.crossfadeRunning());
        EXPECT_FALSE (pair.beginCharacterChange (2, kind, tilts(), characterFs)); // waits for the first

        const int n = 3000;
        std::vector<float> l ((size_t) n);
        for (int i = 0; i < n; ++i)
            l[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * 440.0 * i / characterFs));
        const auto in = l;
        float* ch[] = {l.data()};
        for (int start = 0; start < n; start += 256)
        {
            float* part[] = {ch[0] + start};
            runCharacterStages (pair, part, 1, std::min (256, n - start));
        }

        for (int i = 0; i < n; ++i)
        {
            const double a = oldStage.processSample (0, in[(size_t) i]);
            const double b = newStage.processSample (0, in[(size_t) i]);
            oldStage.advance();
            newStage.advance();
            const int k = i - 720;
            const double c =
                k < 0 ? 0.0 : 0.5 - 0.5 * std::cos (std::min ((k + 1) / 960.0, 1.0) * pi);
            ASSERT_NEAR (l[(size_t) i], a * (1.0 - c) + b * c, 2e-7) << kind << " " << i;
        }
        EXPECT_FALSE (pair.crossfadeRunning());
        EXPECT_EQ (pair.active().getCharacter(), 4);
        EXPECT_TRUE (pair.beginCharacterChange (2, kind, tilts(), characterFs));
        EXPECT_EQ (pair.other().getCharacter(), 2);
    }
}

TEST (CharacterStage, TiltTables)
{
    // Every tilt is unity at 1 kHz, and the oversampled ones follow the analog reference.
    for (int c = 0; c < 5; ++c)
    {
        const auto& t = tilts();
        EXPECT_NEAR (toDb (std::abs (t.base[c].evaluate (1000.0, characterFs))), 0.0, 1e-12);
        EXPECT_NEAR (toDb (std::abs (t.twice[c].evaluate (1000.0, 2 * characterFs))), 0.0, 1e-12);
        EXPECT_NEAR (toDb (std::abs (t.fourTimes[c].evaluate (1000.0, 4 * characterFs))), 0.0, 1e-12);
        for (double f : {20.0, 150.0, 6000.0, 18000.0})
        {
            const double ref = toDb (std::abs (t.analog[c].evaluate (f)) * t.analog[c].gain);
            EXPECT_NEAR (toDb (std::abs (t.twice[c].evaluate (f, 2 * characterFs))), ref, 0.01)
                << c << " " << f;
            EXPECT_NEAR (toDb (std::abs (t.fourTimes[c].evaluate (f, 4 * characterFs))), ref, 0.01)
                << c << " " << f;
        }
    }
}
