// The oversampling filters: design, response, and the polyphase kernels against the plain FIR.

#include "EngineTestHelpers.h"
#include "KaiserFir.h"
#include "OversampledShaper.h"
#include "SaturatorSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace ovsat;

namespace
{
using std::numbers::pi;

double magnitudeDb (const std::vector<double>& taps, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
        sum += taps[i] * std::polar (1.0, -2.0 * pi * f * (double) i);
    return 20.0 * std::log10 (std::abs (sum));
}

struct BankRow
{
    bool live;
    int factor;
    int taps;
    double beta;
    double cutoff; // cycles per oversampled sample
};

const BankRow bankRows[] = {
    {false, 2, 257, 8.0, 0.225}, {false, 4, 257, 8.0, 0.1125}, {false, 8, 257, 8.0, 0.05625},
    {true, 2, 65, 6.0, 0.23},    {true, 4, 65, 6.0, 0.115},    {true, 8, 65, 6.0, 0.0575},
};

FirBank makeBank (const BankRow& r)
{
    FirBank b;
    b.design (r.taps, r.cutoff, r.beta, r.factor);
    return b;
}

std::vector<double> noise (int n, unsigned seed, double amplitude = 1.0)
{
    return test::noise (n, seed, amplitude);
}
} // namespace

TEST (KaiserFilters, BesselI0AtKnownValues)
{
    const std::pair<double, double> table[] = {
        {0.0, 1.0},
        {1.0, 1.26606587775200833559824462521},
        {2.5, 3.28983914405012303570590822991},
        {6.0, 67.2344069764779753261880251449},
        {8.0, 427.564115721804785177396791318},
        {20.0, 43558282.5595535332721066600892},
    };
    for (auto [x, expected] : table)
        EXPECT_NEAR (besselI0 (x) / expected, 1.0, 1e-14) << x;
}

// Taps, beta and cut-off per bank: symmetric taps, -6 dB at the cut-off (a windowed sinc's
// half-amplitude point), a flat passband, and the Kaiser stop band (A = beta / 0.1102 + 8.7 dB)
// from half a transition width (A - 8) / (2.285 x 2 pi x (taps - 1)) above the cut-off on.
TEST (KaiserFilters, BankTable)
{
    for (const auto& r : bankRows)
    {
        SCOPED_TRACE (::testing::Message() << (r.live ? "live " : "studio ") << r.factor << "x");
        const auto taps = designKaiserLowpass (r.taps, r.cutoff, r.beta);
        ASSERT_EQ ((int) taps.size(), r.taps);
        EXPECT_NEAR (r.cutoff * r.factor, r.live ? 0.46 : 0.45, 1e-12);
        for (int i = 0; i < r.taps / 2; ++i)
            EXPECT_NEAR (taps[(size_t) i], taps[(size_t) (r.taps - 1 - i)], 1e-17) << i;

        EXPECT_NEAR (magnitudeDb (taps, r.cutoff), -6.0206, 0.05);
        const double attenuation = r.beta / 0.1102 + 8.7;
        const double transition = (attenuation - 8.0) / (2.285 * 2.0 * pi * (r.taps - 1));
        double ripple = 0.0, stop = -1000.0;
        for (double f = 0.0; f < r.cutoff - transition; f += 0.0005)
            ripple = std::max (ripple, std::abs (magnitudeDb (taps, f)));
        for (double f = r.cutoff + transition / 2 * 1.05; f <= 0.5; f += 0.0005)
            stop = std::max (stop, magnitudeDb (taps, f));
        EXPECT_LT (ripple, 0.01);
        EXPECT_LT (stop, -(attenuation - 3.0));
    }
}

TEST (KaiserFilters, OneTapFilterIsTheCutoffGain)
{
    const auto taps = designKaiserLowpass (1, 0.2, 8.0);
    ASSERT_EQ (taps.size(), 1u);
    EXPECT_DOUBLE_EQ (taps[0], 0.4);
}

// Interpolating then decimating a constant settles at F sum_r S_r S_(-r mod F), S_r the sum
// of the taps j = r mod F (the taps are not normalised); it is 1 within the passband ripple.
TEST (KaiserFilters, DcGainOfTheUpDownChain)
{
    for (const auto& r : bankRows)
    {
        SCOPED_TRACE (::testing::Message() << (r.live ? "live " : "studio ") << r.factor << "x");
        const FirBank bank = makeBank (r);
        const auto& taps = bank.coefficients();
        std::vector<double> phaseSum ((size_t) r.factor, 0.0);
        for (int j = 0; j < r.taps; ++j)
            phaseSum[(size_t) (j % r.factor)] += taps[(size_t) j];
        double expected = 0.0;
        for (int p = 0; p < r.factor; ++p)
            expected += phaseSum[(size_t) p] * phaseSum[(size_t) ((r.factor - p) % r.factor)];
        expected *= r.factor;

        const int n = 200;
        std::vector<Stereo> in ((size_t) (bank.upHistory() + n), Stereo{1.0, 1.0});
        std::vector<Stereo> up ((size_t) (bank.downHistory() + n * r.factor), Stereo{});
        std::vector<Stereo> out ((size_t) n);
        bank.upsample (in.data() + bank.upHistory(), n, up.data() + bank.downHistory());
        // The decimator's history is the interpolated constant too.
        for (int i = 0; i < bank.downHistory(); ++i)
            up[(size_t) i] =
                up[(size_t) (bank.downHistory() + n * r.factor - bank.downHistory() + i)];
        bank.downsample (up.data() + bank.downHistory(), n, out.data());
        EXPECT_NEAR (out[(size_t) n - 1][0], expected, 1e-12);
        // 0.0004 dB for the Studio banks; the short Live filters stay within 0.012 dB.
        EXPECT_NEAR (expected, 1.0, r.live ? 1.5e-3 : 1e-4);
    }
}

// The polyphase interpolator and the decimator against zero-stuffing, firProcess and
// decimation, per lane, over blocks of changing length: equal bit for bit.
TEST (KaiserFilters, PolyphaseKernelsEqualThePlainFir)
{
    const int lengths[] = {1, 3, 4, 7, 64, 5, 129, 2, 512, 8};
    for (const auto& r : bankRows)
    {
        SCOPED_TRACE (::testing::Message() << (r.live ? "live " : "studio ") << r.factor << "x");
        const FirBank bank = makeBank (r);
        const int F = r.factor, T = r.taps;
        std::vector<double> upHist[2], downHist[2], scratch ((size_t) (512 * F + T));
        for (auto& h : upHist)
            h.assign ((size_t) T - 1, 0.0);
        for (auto& h : downHist)
            h.assign ((size_t) T - 1, 0.0);

        std::vector<Stereo> upIn ((size_t) (bank.upHistory() + 512), Stereo{});
        std::vector<Stereo> downIn ((size_t) (bank.downHistory() + 512 * F), Stereo{});
        std::vector<Stereo> upOut ((size_t) (512 * F)), downOut (512);
        unsigned seed = 1;
        for (int n : lengths)
        {
            const auto a = noise (n, seed++), b = noise (n, seed++);
            Stereo* base = upIn.data() + bank.upHistory();
            for (int i = 0; i < n; ++i)
                base[i] = Stereo{a[(size_t) i], b[(size_t) i]};
            bank.upsample (base, n, upOut.data());

            for (int lane = 0; lane < 2; ++lane)
            {
                std::vector<double> z ((size_t) (n * F), 0.0);
                for (int i = 0; i < n; ++i)
                    z[(size_t) (i * F)] = (lane == 0 ? a : b)[(size_t) i];
                firProcess (z.data(), n * F, bank.coefficients(), upHist[lane].data(),
                            scratch.data(), F);
                for (int m = 0; m < n * F; ++m)
                    ASSERT_EQ (upOut[(size_t) m][lane], z[(size_t) m]) << "up " << n << " " << m;
            }

            // Decimate an unrelated oversampled signal.
            const auto c = noise (n * F, seed++), d = noise (n * F, seed++);
            Stereo* shaped = downIn.data() + bank.downHistory();
            for (int m = 0; m < n * F; ++m)
                shaped[m] = Stereo{c[(size_t) m], d[(size_t) m]};
            bank.downsample (shaped, n, downOut.data());
            for (int lane = 0; lane < 2; ++lane)
            {
                auto w = lane == 0 ? c : d;
                firProcess (w.data(), n * F, bank.coefficients(), downHist[lane].data(),
                            scratch.data(), 1.0);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (downOut[(size_t) i][lane], w[(size_t) (i * F)])
                        << "down " << n << " " << i;
            }

            std::copy (base + n - bank.upHistory(), base + n, base - bank.upHistory());
            std::copy (shaped + n * F - bank.downHistory(), shaped + n * F,
                       shaped - bank.downHistory());
        }
    }
}

// The whole oversampled shaper over blocks of changing length, stereo, against the chain it
// is defined by: zero-stuffing, firProcess (gain = factor), the curve sample by sample,
// firProcess, decimation. Equal bit for bit, with a stateful curve and an anti-aliased one.
TEST (OversampledShaperPath, EqualsThePlainChain)
{
    const int lengths[] = {5, 64, 1, 130, 3, 512, 17};
    const std::pair<int, int> curves[] = {{tube, hot}, {modern, subtle}, {tape, broken}};
    for (const auto& r : bankRows)
        for (auto [character, flavour] : curves)
        {
            SCOPED_TRACE (::testing::Message() << r.factor << "x " << r.taps << " " << character);
            const FirBank bank = makeBank (r);
            const int F = r.factor, T = r.taps;
            OversampledShaper fast, curveOnly;
            fast.prepare (512, 44100.0);
            curveOnly.prepare (512, 44100.0);
            curveOnly.configure (F, character, flavour);

            std::vector<double> upHist[2], downHist[2], scratch ((size_t) (512 * F + T));
            for (int lane = 0; lane < 2; ++lane)
            {
                upHist[lane].assign ((size_t) T - 1, 0.0);
                downHist[lane].assign ((size_t) T - 1, 0.0);
            }
            unsigned seed = 7;
            for (int n : lengths)
            {
                std::vector<float> in[2], out[2];
                for (int lane = 0; lane < 2; ++lane)
                {
                    const auto v = noise (n, seed++, 0.9);
                    in[lane].assign (v.begin(), v.end());
                    out[lane].assign ((size_t) n, 0.0f);
                }
                const float* ins[2] = {in[0].data(), in[1].data()};
                float* outs[2] = {out[0].data(), out[1].data()};
                fast.process (ins, outs, 2, n, bank, character, flavour);

                for (int lane = 0; lane < 2; ++lane)
                {
                    std::vector<double> z ((size_t) (n * F), 0.0);
                    for (int i = 0; i < n; ++i)
                        z[(size_t) (i * F)] = in[lane][(size_t) i];
                    firProcess (z.data(), n * F, bank.coefficients(), upHist[lane].data(),
                                scratch.data(), F);
                    for (auto& v : z)
                        v = curveOnly.shape (v, lane, character, flavour);
                    firProcess (z.data(), n * F, bank.coefficients(), downHist[lane].data(),
                                scratch.data(), 1.0);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (out[lane][(size_t) i], (float) z[(size_t) (i * F)])
                            << n << " " << i;
                }
            }
        }
}

// The filters' inputs run on through spare room and move back to its front only when a block
// no longer fits. A shaper prepared for short blocks does that many times over a stream that one
// prepared for long blocks plays without a move: the two agree bit for bit, block by block, with
// the lanes cleared between two moves.
TEST (OversampledShaperPath, MovingTheHistoryBackChangesNothing)
{
    const int lengths[] = {8, 1, 5, 8, 3, 7};
    for (const auto& r : bankRows)
    {
        SCOPED_TRACE (::testing::Message() << r.factor << "x " << r.taps);
        const FirBank bank = makeBank (r);
        OversampledShaper moving, still;
        moving.prepare (8, 48000.0);
        still.prepare (8192, 48000.0);
        unsigned seed = 11;
        for (int block = 0; block < 900; ++block)
        {
            const int n = lengths[block % 6];
            if (block == 400)
            {
                moving.clearLane (1);
                still.clearLane (1);
            }
            std::vector<float> in[2], a[2], b[2];
            for (int lane = 0; lane < 2; ++lane)
            {
                const auto v = noise (n, seed++, 0.9);
                in[lane].assign (v.begin(), v.end());
                a[lane].assign ((size_t) n, 0.0f);
                b[lane].assign ((size_t) n, 0.0f);
            }
            const float* ins[2] = {in[0].data(), in[1].data()};
            float* outA[2] = {a[0].data(), a[1].data()};
            float* outB[2] = {b[0].data(), b[1].data()};
            moving.process (ins, outA, 2, n, bank, tape, broken);
            still.process (ins, outB, 2, n, bank, tape, broken);
            ASSERT_EQ (a[0], b[0]) << block;
            ASSERT_EQ (a[1], b[1]) << block;
        }
    }
}
