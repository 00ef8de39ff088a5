#include "TestHelpers.h"
#include "design/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace oveq;
using namespace oveq::test;

namespace
{
struct Config
{
    int factorCode, kind, factor, latency;
    double beta;
};

const Config configs[] = {{1, 2, 2, 72, 10.5}, {2, 3, 4, 88, 12.75}};

std::vector<double> roundTrip (Oversampler& os, const std::vector<double>& in)
{
    std::vector<double> out;
    double sub[8];
    for (double x : in)
    {
        os.upsample (x, sub);
        out.push_back (os.downsample (sub));
    }
    return out;
}

// Kaiser's design relations: beta = 0.1102 (A - 8.7) for the stop-band attenuation A, and
// length - 1 = (A - 7.95) / (14.36 df) for the transition width df (cycles per sample).
double kaiserAttenuationDb (double beta)
{
    return beta / 0.1102 + 8.7;
}
double kaiserTransition (double attenuationDb, int taps)
{
    return (attenuationDb - 7.95) / (14.36 * (taps - 1));
}
} // namespace

TEST (Oversampler, ImpulseDelayAndLinearPhase)
{
    for (const auto& c : configs)
    {
        Oversampler os;
        os.prepare (c.factorCode, c.kind);
        EXPECT_EQ (os.getFactor(), c.factor);
        EXPECT_EQ (os.getLatency(), c.latency);
        std::vector<double> in (400, 0.0);
        in[10] = 1.0;
        const auto out = roundTrip (os, in);
        const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
        EXPECT_EQ (peak, 10 + c.latency);
        for (int k = 1; k < c.latency; ++k)
            EXPECT_NEAR (out[(size_t) (peak - k)], out[(size_t) (peak + k)], 1e-15) << k;
    }

    // Factor 1 is a pure delay of the kind's base length.
    for (int kind : {1, 2, 3, 0})
    {
        Oversampler os;
        os.prepare (0, kind);
        std::vector<double> in (200, 0.0);
        in[3] = 0.5;
        const auto out = roundTrip (os, in);
        const int d = Oversampler::baseDelayForKind (kind);
        EXPECT_EQ (os.getLatency(), d);
        EXPECT_EQ (out[(size_t) (3 + d)], 0.5);
    }
}

// Every filter kind at every factor: L = d F + 1 taps, an impulse d base samples late, and the
// cutoff where the windowed sinc passes half amplitude (its transition is antisymmetric about
// the cutoff, so |H (fc)| = 0.5; a cutoff 1 % off moves it by more than 0.01).
TEST (Oversampler, KindsAndFactors)
{
    struct Kind
    {
        int kind, d;
        double cutoffScale;
    };
    for (const Kind k : {Kind{1, 8, 0.9}, Kind{2, 72, 1.0}, Kind{3, 88, 1.0}, Kind{7, 32, 0.92}})
    {
        for (int code : {1, 2, 3})
        {
            const int factor = 1 << code;
            Oversampler os;
            os.prepare (code, k.kind);
            ASSERT_EQ (os.getFactor(), factor);
            const auto& h = os.getPrototype();
            EXPECT_EQ ((int) h.size(), k.d * factor + 1);
            EXPECT_NEAR (dtftMagnitude (h, k.cutoffScale * 0.5 / factor, 1.0), 0.5, 0.002)
                << k.kind << " x" << factor;

            std::vector<double> in (300, 0.0);
            in[5] = 1.0;
            const auto out = roundTrip (os, in);
            EXPECT_EQ (std::max_element (out.begin(), out.end()) - out.begin(), 5 + k.d)
                << k.kind << " x" << factor;
            EXPECT_EQ (os.getLatency(), k.d);
        }
    }
}

TEST (Oversampler, DcGain)
{
    for (const auto& c : configs)
    {
        Oversampler os;
        os.prepare (c.factorCode, c.kind);
        double sub[8];
        double y = 0.0;
        for (int n = 0; n < 1000; ++n)
        {
            os.upsample (1.0, sub);
            if (n > 200)
            {
                for (int i = 0; i < c.factor; ++i)
                    EXPECT_NEAR (sub[i], 1.0, 1e-6);
            }
            y = os.downsample (sub);
        }
        EXPECT_NEAR (y, 1.0, 1e-12);
        if (c.factor == 2)
        {
            EXPECT_NEAR (sub[0], 1.0000008, 5e-8);
            EXPECT_NEAR (sub[1], 0.9999992, 5e-8);
        }
    }
}

// The prototype reaches the stop-band attenuation its Kaiser beta stands for, from the edge of
// the transition band its length allows, and is flat in the audio band.
TEST (Oversampler, StopBandAndPassBand)
{
    for (const auto& c : configs)
    {
        Oversampler os;
        os.prepare (c.factorCode, c.kind);
        const auto& h = os.getPrototype();
        const double cutoff = 0.5 / c.factor;
        const double A = kaiserAttenuationDb (c.beta);
        const double df = kaiserTransition (A, (int) h.size());

        double worstStop = -1000.0;
        for (double f = cutoff + df / 2; f <= 0.5; f += 0.0005)
            worstStop = std::max (worstStop, toDb (dtftMagnitude (h, f, 1.0)));
        EXPECT_LT (worstStop, -(A - 3.0)) << c.factor;

        // Pass band up to 0.45 of the base rate (20 kHz at 44.1 kHz): the up/down pair is h twice.
        for (double f = 0.0; f <= 0.45 / c.factor; f += 0.002)
            EXPECT_NEAR (2.0 * toDb (dtftMagnitude (h, f, 1.0)), 0.0, 1e-3) << f;
    }
}

// A base-rate tone's image in the upsampled stream is rejected by the stop-band figure.
TEST (Oversampler, ImageRejectionMeasured)
{
    for (const auto& c : configs)
    {
        for (double tone : {0.1, 0.3, 0.42})
        {
            Oversampler os;
            os.prepare (c.factorCode, c.kind);
            std::vector<double> up;
            double sub[8];
            for (int n = 0; n < 6000; ++n)
            {
                os.upsample (std::sin (2.0 * pi * tone * n), sub);
                if (n >= 1000)
                    up.insert (up.end(), sub, sub + c.factor);
            }
            // Hann window against leakage.
            for (size_t i = 0; i < up.size(); ++i)
                up[i] *= 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) up.size());
            const double fundamental = dtftMagnitude (up, tone / c.factor, 1.0);
            for (int k = 1; k < c.factor; ++k)
            {
                // images at (k +- tone) / F, below the oversampled Nyquist
                for (double img : {(k - tone) / c.factor, (k + tone) / c.factor})
                {
                    if (img > 0.5)
                        continue;
                    const double rel = toDb (dtftMagnitude (up, img, 1.0)) - toDb (fundamental);
                    EXPECT_LT (rel, -(kaiserAttenuationDb (c.beta) - 3.0))
                        << c.factor << " " << tone << " " << img;
                }
            }
        }
    }
}

TEST (Oversampler, NonFiniteInputAndReset)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : configs)
    {
        Oversampler a, b;
        a.prepare (c.factorCode, c.kind);
        b.prepare (c.factorCode, c.kind);
        double sa[8], sb[8];
        for (int n = 0; n < 500; ++n)
        {
            const double x = std::sin (0.01 * n);
            const bool bad = n % 37 == 5;
            a.upsample (bad ? (n % 2 ? std::nan ("") : inf) : x, sa);
            b.upsample (bad ? 0.0 : x, sb);
            for (int i = 0; i < c.factor; ++i)
                ASSERT_EQ (sa[i], sb[i]);
            // a NaN arriving at the decimator is zero too
            sa[c.factor - 1] = n % 41 == 3 ? std::nan ("") : sa[c.factor - 1];
            sb[c.factor - 1] = n % 41 == 3 ? 0.0 : sb[c.factor - 1];
            ASSERT_EQ (a.downsample (sa), b.downsample (sb));
        }

        // After reset the output depends only on new input.
        a.reset();
        Oversampler fresh;
        fresh.prepare (c.factorCode, c.kind);
        for (int n = 0; n < 300; ++n)
        {
            const double x = std::cos (0.3 * n);
            a.upsample (x, sa);
            fresh.upsample (x, sb);
            ASSERT_EQ (a.downsample (sa), fresh.downsample (sb));
        }
    }
}

TEST (Oversampler, BesselAndKaiser)
{
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR (besselI0 (12.75) / std::exp (12.75) * std::sqrt (2.0 * pi * 12.75), 1.0, 0.011);

    // Beta 0: the rectangular-windowed sinc, unity sum, symmetric.
    const auto h = designKaiserLowpass (31, 0.2, 0.0);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-15);
    const double scale = h[15] / 0.4;
    EXPECT_NEAR (h[16] / scale, std::sin (2.0 * pi * 0.2) / pi, 1e-15);
    EXPECT_EQ (h[3], h[27]);
}

// The two-channel stretch version regroups the sums by the prototype's symmetry: for every
// factor and kind, wide or portable, stereo or mono, in stretches of any length (odd ones, and
// longer than its ring), with non-finite samples and a reset, it gives what one Oversampler per
// channel gives sample by sample, up and down.
TEST (Oversampler, StereoStretchesMatchPerChannel)
{
    struct Case
    {
        int factorCode, kind;
    };
    const Case cases[] = {{1, 2}, {2, 3}, {1, 0}, {2, 1}, {3, 2}};
    const int lengths[] = {16, 1, 7, 2, 1500, 3, 64, 15};
    for (const auto& c : cases)
        for (const bool wide : {true, false})
            for (const bool mono : {false, true})
            {
                SCOPED_TRACE (testing::Message() << c.factorCode << " " << c.kind << " wide "
                                                 << wide << " mono " << mono);
                Oversampler plain[2];
                StereoOversampler both;
                for (auto& p : plain)
                    p.prepare (c.factorCode, c.kind);
                both.prepare (c.factorCode, c.kind, wide);
                const int F = both.getFactor();
                ASSERT_EQ (F, plain[0].getFactor());
                EXPECT_EQ (both.getLatency(), plain[0].getLatency());

                std::uint64_t seed = 7;
                const auto noise = [&seed]
                {
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    return (double) (seed >> 11) / 9007199254740992.0 - 0.5;
                };
                double worstUp = 0.0, worstDown = 0.0;
                for (int pass = 0; pass < 2; ++pass)
                {
                    for (int len : lengths)
                    {
                        std::vector<float> in[2], out[2];
                        for (auto& v : in)
                        {
                            v.resize ((size_t) len);
                            for (auto& x : v)
                                x = (float) noise();
                        }
                        if (len == 7)
                            in[0][3] = std::numeric_limits<float>::quiet_NaN();
                        if (mono)
                            std::fill (in[1].begin(), in[1].end(), 0.0f);
                        std::vector<double> up2 ((size_t) (2 * len * F)), down2 = up2;
                        both.upsample (in[0].data(), mono ? nullptr : in[1].data(), len,
                                       up2.data());
                        // What the bands would do between the two: any signal, here a new one.
                        for (auto& v : down2)
                            v = noise();
                        down2[1] = std::numeric_limits<double>::infinity();
                        for (auto& v : out)
                            v.assign ((size_t) len, 9.0f);
                        both.downsample (down2.data(), len, out[0].data(),
                                         mono ? nullptr : out[1].data());
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < len; ++i)
                            {
                                double sub[8];
                                plain[ch].upsample ((double) in[ch][(size_t) i], sub);
                                for (int s = 0; s < F; ++s)
                                    worstUp = std::max (
                                        worstUp,
                                        std::abs (sub[s] - up2[(size_t) (2 * (i * F + s) + ch)]));
                                for (int s = 0; s < F; ++s)
                                    sub[s] = down2[(size_t) (2 * (i * F + s) + ch)];
                                const float want = (float) plain[ch].downsample (sub);
                                if (mono && ch == 1)
                                    EXPECT_EQ (out[1][(size_t) i], 9.0f); // left alone
                                else
                                    worstDown = std::max (
                                        worstDown, (double) std::abs (want - out[ch][(size_t) i]));
                            }
                    }
                    both.reset();
                    for (auto& p : plain)
                        p.reset();
                }
                // Sums of about a hundred terms of size 0.5 in another order; the decimator's
                // output is a float.
                EXPECT_LT (worstUp, 1e-13);
                EXPECT_LE (worstDown, 1.2e-7);
            }
}

// Callers cut stretches wherever a host block ends, so where a stretch starts or ends must not
// change a single bit of what comes out: the same signal in pieces of every length (odd ones
// leave a last sample outside the two- and four-sample steps) against one long stretch, up and
// down, wide or portable, stereo or mono.
TEST (Oversampler, StereoStretchesDoNotDependOnWhereTheyAreCut)
{
    const int total = 480;
    const int pieces[] = {7, 1, 3, 2, 5, 16, 9, 4, 15, 11, 6, 13};
    for (const auto& c : configs)
        for (const bool wide : {true, false})
            for (const bool mono : {false, true})
            {
                SCOPED_TRACE (testing::Message()
                              << c.factorCode << " wide " << wide << " mono " << mono);
                std::uint64_t seed = 3;
                const auto noise = [&seed]
                {
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    return (double) (seed >> 11) / 9007199254740992.0 - 0.5;
                };
                std::vector<float> in[2];
                for (auto& v : in)
                {
                    v.resize ((size_t) total);
                    for (auto& x : v)
                        x = (float) noise();
                }
                std::vector<double> high ((size_t) (2 * total * c.factor));
                for (auto& v : high)
                    v = noise();

                struct Render
                {
                    std::vector<double> up;
                    std::vector<float> down[2];
                };
                const auto render = [&] (bool cut)
                {
                    StereoOversampler os;
                    os.prepare (c.factorCode, c.kind, wide);
                    Render r;
                    r.up.assign (high.size(), 0.0);
                    for (auto& d : r.down)
                        d.assign ((size_t) total, 0.0f);
                    for (int done = 0, k = 0; done < total; ++k)
                    {
                        const int len =
                            cut ? std::min (pieces[(size_t) k % std::size (pieces)], total - done)
                                : total;
                        const auto at = (size_t) done;
                        const auto highAt = (size_t) (2 * done * c.factor);
                        os.upsample (in[0].data() + at, mono ? nullptr : in[1].data() + at, len,
                                     r.up.data() + highAt);
                        os.downsample (high.data() + highAt, len, r.down[0].data() + at,
                                       mono ? nullptr : r.down[1].data() + at);
                        done += len;
                    }
                    return r;
                };
                const auto firstDifference = [] (const auto& a, const auto& b)
                {
                    const auto d = std::mismatch (a.begin(), a.end(), b.begin());
                    return d.first == a.end() ? -1 : (int) (d.first - a.begin());
                };
                const auto whole = render (false), pieced = render (true);
                EXPECT_EQ (firstDifference (pieced.up, whole.up), -1) << "up";
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ (firstDifference (pieced.down[ch], whole.down[ch]), -1)
                        << "down, channel " << ch;
            }
}
