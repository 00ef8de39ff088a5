// The static sections' chain at the oversampled rate, against a plain transposed direct form II
// loop per channel: every count (odd ones, and past the eight a pass holds), short and long
// stretches, the wide loop and the portable one, and the same signal cut in odd pieces.

#include "TestHelpers.h"

#include "design/Fft.h"
#include "design/NaturalDesign.h"
#include "design/NaturalDesignSet.h"
#include "design/SectionChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace oveq;

namespace
{
// Sections of the kinds the Natural path runs: a steep cut, bells and a shelf at 4x.
std::vector<Biquad> someSections (int count)
{
    std::vector<Biquad> s;
    const auto cut =
        designNatural (naturalSpecForBand (3, 96, 9000.0, 0.7, 0.0, 192000.0), false, 2);
    for (int i = 0; s.size() < (size_t) count; ++i)
    {
        if (i < cut.count)
            s.push_back (cut.sections[i]);
        else
            s.push_back (
                designNatural (naturalSpecForBand (i % 3 == 0 ? 1 : 0, 12, 40.0 * (1 + i * 7 % 23),
                                                   0.5 + i % 4, (i % 5) - 2.5, 192000.0),
                               false, 2)
                    .sections[0]);
    }
    return s;
}

std::vector<ChainSection> chainOf (const std::vector<Biquad>& s)
{
    std::vector<ChainSection> c;
    for (const auto& q : s)
        c.push_back ({broadcast (q.b0), broadcast (q.b1), broadcast (q.b2), broadcast (q.a1),
                      broadcast (q.a2), zeroStereo(), zeroStereo()});
    return c;
}

std::vector<double> stereoNoise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x ((size_t) (2 * n));
    for (auto& v : x)
        v = d (rng);
    return x;
}

// The plain loop, one channel at a time.
std::vector<double> plainChain (const std::vector<Biquad>& s, std::vector<double> x)
{
    const int n = (int) x.size() / 2;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> s1 (s.size()), s2 (s.size());
        for (int j = 0; j < n; ++j)
        {
            double v = x[(size_t) (2 * j + ch)];
            for (size_t k = 0; k < s.size(); ++k)
            {
                const double y = s[k].b0 * v + s1[k];
                s1[k] = (s[k].b1 * v - s[k].a1 * y) + s2[k];
                s2[k] = s[k].b2 * v - s[k].a2 * y;
                v = y;
            }
            x[(size_t) (2 * j + ch)] = v;
        }
    }
    return x;
}
} // namespace

TEST (SectionChain, FollowsThePlainLoopAtEveryCount)
{
    for (int count : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 64})
        for (int len : {1, 2, 3, 7, 8, 15, 16, 33, 64})
            for (bool wide : {false, true})
            {
                const auto sections = someSections (count);
                const auto x = stereoNoise (3 * len, (unsigned) (count * 100 + len));
                const auto want = plainChain (sections, x);
                auto chain = chainOf (sections);
                auto got = x;
                // three stretches in a row, the states carried
                for (int p = 0; p < 3; ++p)
                    runSectionChain (chain.data(), count, got.data() + 2 * p * len, len, wide);
                double worst = 0.0, peak = 0.0;
                for (size_t i = 0; i < want.size(); ++i)
                {
                    worst = std::max (worst, std::abs (got[i] - want[i]));
                    peak = std::max (peak, std::abs (want[i]));
                }
                // the portable loop is the plain one; the wide one fuses its multiply-adds
                if (!wide || !wideVectors())
                    EXPECT_EQ (worst, 0.0) << count << " sections, stretches of " << len;
                else
                    EXPECT_LE (worst, 1e-12 * peak) << count << " sections, stretches of " << len;
            }
}

// A sample's result must not depend on where a block, and so a stretch, ends.
TEST (SectionChain, StretchesDoNotDependOnWhereTheyAreCut)
{
    for (int count : {3, 8, 13, 24})
        for (bool wide : {false, true})
        {
            const auto sections = someSections (count);
            const int n = 700;
            const auto x = stereoNoise (n, (unsigned) count);
            auto whole = x;
            auto wholeChain = chainOf (sections);
            for (int at = 0; at < n; at += 64)
                runSectionChain (wholeChain.data(), count, whole.data() + 2 * at,
                                 std::min (64, n - at), wide);

            std::mt19937 rng ((unsigned) count);
            auto pieces = x;
            auto pieceChain = chainOf (sections);
            for (int at = 0; at < n;)
            {
                const int len = std::min (1 + (int) (rng() % 64), n - at);
                runSectionChain (pieceChain.data(), count, pieces.data() + 2 * at, len, wide);
                at += len;
            }
            EXPECT_TRUE (pieces == whole) << count << (wide ? " wide" : " portable");
        }
}

// The AVX-512 wavefronts (four sections to a register, sixteen to a wavefront) take the same
// steps on each section as the AVX2 ones: the same output and states to the bit, at every count
// (with the identities a count short of a multiple of four runs, and a lone last section).
TEST (SectionChain, AvxFiveTwelveGivesTheAvx2Bits)
{
    if (!widerVectors())
        GTEST_SKIP() << "no AVX-512 here";
    for (int count : {2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 25, 64})
        for (int len : {1, 2, 5, 15, 16, 64, 128})
        {
            const auto sections = someSections (count);
            const auto x = stereoNoise (3 * len, (unsigned) (count * 31 + len));
            std::vector<double> out[2];
            std::vector<ChainSection> chains[2];
            for (int wider = 0; wider < 2; ++wider)
            {
                allowWiderVectors (wider == 1);
                chains[wider] = chainOf (sections);
                out[wider] = x;
                for (int p = 0; p < 3; ++p)
                    runSectionChain (chains[wider].data(), count, out[wider].data() + 2 * p * len,
                                     len, true);
            }
            allowWiderVectors (true);
            EXPECT_TRUE (out[0] == out[1]) << count << " sections, stretches of " << len;
            for (int k = 0; k < count; ++k)
            {
                double a[4], b[4];
                store (a, chains[0][(size_t) k].s1);
                store (a + 2, chains[0][(size_t) k].s2);
                store (b, chains[1][(size_t) k].s1);
                store (b + 2, chains[1][(size_t) k].s2);
                EXPECT_TRUE (std::equal (a, a + 4, b)) << count << " sections, section " << k;
            }
        }
}
