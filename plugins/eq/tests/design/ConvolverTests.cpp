#include "TestHelpers.h"
#include "design/Fft.h"
#include "design/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <random>

using namespace oveq;
using namespace oveq::test;

namespace
{
std::vector<double> randomVector (std::mt19937& rng, int n, double scale = 1.0)
{
    std::uniform_real_distribution<double> d (-scale, scale);
    std::vector<double> v ((size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

KernelSpectra spectraOf (const std::vector<double>& taps, int capacity)
{
    KernelSpectra k;
    k.allocate (capacity);
    partitionKernel (taps.data(), (int) taps.size(), k);
    return k;
}

// y[n] = sum h[k] x[n - 128 - k]: the convolver's output is one block late.
std::vector<double> directConvolution (const std::vector<double>& x, const std::vector<double>& h,
                                       int usedTaps)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (int k = 0; k < usedTaps; ++k)
        {
            const long idx = (long) n - 128 - k;
            if (idx >= 0)
                y[n] += h[(size_t) k] * x[(size_t) idx];
        }
    return y;
}

void runInChunks (PartitionedConvolver& conv, std::vector<float>& l, std::vector<float>* r,
                  std::mt19937& rng, const KernelSpectra& k, const KernelSpectra& o, int maxChunk)
{
    std::uniform_int_distribution<int> chunk (1, maxChunk);
    for (size_t start = 0; start < l.size();)
    {
        const int n = std::min (chunk (rng), (int) (l.size() - start));
        float* ch[] = {l.data() + start, r != nullptr ? r->data() + start : nullptr};
        conv.process (ch, r != nullptr ? 2 : 1, n, k, o);
        start += (size_t) n;
    }
}
} // namespace

TEST (Fft, RoundTripAndSignConvention)
{
    std::mt19937 rng (7);
    for (int n = 2; n <= 65536; n *= 2)
    {
        auto re = randomVector (rng, n), im = randomVector (rng, n);
        const auto re0 = re, im0 = im;
        fft (re, im, false);
        fft (re, im, true);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (re[(size_t) i], re0[(size_t) i], 1e-12) << n;
            ASSERT_NEAR (im[(size_t) i], im0[(size_t) i], 1e-12) << n;
        }
    }

    // Forward: X[k] = sum x[n] e^{-j 2 pi k n / N}, unscaled.
    const int n = 16;
    auto re = randomVector (rng, n), im = randomVector (rng, n);
    const auto re0 = re, im0 = im;
    fft (re, im, false);
    for (int k = 0; k < n; ++k)
    {
        Complex want{0.0, 0.0};
        for (int t = 0; t < n; ++t)
            want += Complex (re0[(size_t) t], im0[(size_t) t]) *
                    std::polar (1.0, -2.0 * pi * k * t / n);
        EXPECT_NEAR (re[(size_t) k], want.real(), 1e-12);
        EXPECT_NEAR (im[(size_t) k], want.imag(), 1e-12);
    }
}

// Random kernels (shorter than, equal to and longer than the delay line), random chunk sizes,
// stereo and mono, with the wide loops and the portable ones: the output equals direct
// convolution.
TEST (PartitionedConvolver, EqualsDirectConvolution)
{
    std::mt19937 rng (42);
    struct Case
    {
        int partitions, kernelLength, maxChunk;
        bool stereo;
        double scale = 0.2;
    };
    // The long ones run through the partitions of 512 as well: the engine's own length (65
    // blocks), a kernel shorter than the delay line, one cut at a whole long partition (7 + 4).
    const Case cases[] = {{4, 300, 200, true},  {4, 512, 1, true},   {3, 500, 1000, true},
                          {6, 1, 77, false},    {2, 129, 13, true},  {5, 640, 4096, false},
                          {65, 8193, 300, true, 0.04}, {30, 1000, 37, false},
                          {11, 2000, 700, true, 0.1},  {24, 2950, 1, true, 0.07}};
    for (const bool wide : {true, false})
    for (const auto& c : cases)
    {
        const auto h = randomVector (rng, c.kernelLength, c.scale);
        const auto k = spectraOf (h, std::max (8, c.partitions));
        PartitionedConvolver conv;
        conv.prepare (c.partitions, 48000.0, wide);

        const int n = std::max (3000, c.kernelLength + 2000);
        const auto x0 = randomVector (rng, n), x1 = randomVector (rng, n);
        std::vector<float> l (x0.begin(), x0.end()), r (x1.begin(), x1.end());
        std::vector<double> xf0 (l.begin(), l.end()), xf1 (r.begin(), r.end());
        runInChunks (conv, l, c.stereo ? &r : nullptr, rng, k, k, c.maxChunk);

        const int used = std::min (c.kernelLength, c.partitions * 128); // longer kernels are cut
        const auto y0 = directConvolution (xf0, h, used);
        const auto y1 = directConvolution (xf1, h, used);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (l[(size_t) i], y0[(size_t) i], 2e-6)
                << wide << " " << c.partitions << " " << c.kernelLength << " " << i;
            if (c.stereo)
                ASSERT_NEAR (r[(size_t) i], y1[(size_t) i], 2e-6) << i;
            else
                ASSERT_EQ (r[(size_t) i], (float) x1[(size_t) i]); // not a channel: untouched
        }
    }
}

// The reset kernel, a unit impulse at M, is a delay of exactly M + 128 samples (the FFT leaves
// residues near 1e-17 where the input is zero, nothing a float can hold against a signal).
TEST (PartitionedConvolver, ImpulseKernelIsExactDelay)
{
    std::mt19937 rng (3);
    for (const double fs : {44100.0, 48000.0})
    {
        const int M = (int) ((std::llround (fs * 4096) + 47999) / 48000);
        const int length = 2 * M + 1;
        const int parts = (length + 127) / 128;
        std::vector<double> taps ((size_t) length, 0.0);
        taps[(size_t) M] = 1.0;
        const auto k = spectraOf (taps, parts);
        EXPECT_EQ (k.partitions, fs == 48000.0 ? 65 : 59);

        PartitionedConvolver conv;
        conv.prepare (parts, fs);
        const int n = M + 128 + 2000;
        const auto x0 = randomVector (rng, n), x1 = randomVector (rng, n);
        std::vector<float> l (x0.begin(), x0.end()), r (x1.begin(), x1.end());
        const auto inL = l, inR = r;
        runInChunks (conv, l, &r, rng, k, k, 512);
        for (int i = 0; i < n; ++i)
        {
            const int src = i - M - 128;
            ASSERT_NEAR (l[(size_t) i], src >= 0 ? inL[(size_t) src] : 0.0f, 1e-12) << i;
            ASSERT_NEAR (r[(size_t) i], src >= 0 ? inR[(size_t) src] : 0.0f, 1e-12) << i;
        }
    }
}

// A crossfade from kernel A to B over 8 blocks: sample n of the fade is A (1 - n/1024) + B n/1024.
TEST (PartitionedConvolver, CrossfadeBetweenKernels)
{
    std::mt19937 rng (11);
    const auto a = randomVector (rng, 200, 0.3), b = randomVector (rng, 250, 0.3);
    const auto ka = spectraOf (a, 2), kb = spectraOf (b, 2);

    PartitionedConvolver conv, refA, refB;
    for (auto* c : {&conv, &refA, &refB})
        c->prepare (2, 48000.0);
    EXPECT_EQ (conv.getCrossfadeBlocks(), 8);

    const int n = 128 * 20;
    const auto x = randomVector (rng, n);
    std::vector<float> l (x.begin(), x.end()), la = l, lb = l;
    float* pa[] = {la.data()};
    float* pb[] = {lb.data()};
    refA.process (pa, 1, n, ka, ka);
    refB.process (pb, 1, n, kb, kb);

    // play A for 5 blocks, then swap to B with A outgoing
    float* p[] = {l.data()};
    conv.process (p, 1, 5 * 128 + 50, ka, ka);
    conv.startCrossfade();
    float* rest[] = {l.data() + 5 * 128 + 50};
    conv.process (rest, 1, n - (5 * 128 + 50), kb, ka);

    const int fadeStart = 6 * 128; // the fade starts with the next computed block
    for (int i = 0; i < n; ++i)
    {
        double w = 0.0;
        if (i >= fadeStart)
            w = std::min ((i - fadeStart) / 1024.0, 1.0);
        const double want =
            i < fadeStart ? la[(size_t) i] : (1.0 - w) * la[(size_t) i] + w * lb[(size_t) i];
        ASSERT_NEAR (l[(size_t) i], want, 1e-6) << i;
    }
    EXPECT_FALSE (conv.crossfadeRunning());
}

TEST (PartitionedConvolver, KernelPartitioning)
{
    std::vector<double> taps (300, 0.0);
    taps[0] = 1.0;
    taps[299] = 0.5;
    auto k = spectraOf (taps, 8);
    EXPECT_EQ (k.partitions, 3);
    // partition 0 holds tap 0 (a flat spectrum), partition 2 tap 299 = 43 samples into it
    EXPECT_NEAR (k.re[5], 1.0, 1e-15);
    const Complex p2{k.re[2 * 256 + 1], k.im[2 * 256 + 1]};
    EXPECT_NEAR (std::abs (p2 - 0.5 * std::polar (1.0, -2.0 * pi * 43.0 / 256.0)), 0.0, 1e-15);

    // A kernel longer than the capacity is cut to it.
    KernelSpectra small;
    small.allocate (2);
    partitionKernel (taps.data(), (int) taps.size(), small);
    EXPECT_EQ (small.partitions, 2);

    KernelSpectra copy;
    copy.allocate (8);
    k.sequence = 17;
    copyKernelSpectra (k, copy);
    EXPECT_EQ (copy.sequence, 17);
    EXPECT_EQ (copy.partitions, 3);
    EXPECT_EQ (copy.re, k.re);
}

// The tables' transform is the plain one, in both its versions (AVX2 where the CPU has it, and
// the portable one): forward equal bin by bin, the unscaled inverse n times the plain inverse.
TEST (Fft, PlanMatchesTransform)
{
    std::mt19937 rng (5);
    for (const bool wide : {true, false})
    for (int n = 4; n <= 4096; n *= 2)
    {
        FftPlan plan;
        plan.prepare (n, wide);
        auto re = randomVector (rng, n), im = randomVector (rng, n);
        std::vector<double> pr ((size_t) n), pim ((size_t) n), back ((size_t) n), backIm ((size_t) n);
        plan.forward (re.data(), im.data(), pr.data(), pim.data());
        fft (re, im, false);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (pr[(size_t) i], re[(size_t) i], 1e-12 * n) << wide << " " << n << " " << i;
            ASSERT_NEAR (pim[(size_t) i], im[(size_t) i], 1e-12 * n) << wide << " " << n << " " << i;
        }
        plan.inverseUnscaled (pr.data(), pim.data(), back.data(), backIm.data());
        fft (re, im, true);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (back[(size_t) i] / n, re[(size_t) i], 1e-12) << wide << " " << n << " " << i;
            ASSERT_NEAR (backIm[(size_t) i] / n, im[(size_t) i], 1e-12) << wide << " " << n << " " << i;
        }
    }
}

// Long kernels, whose later taps are worked out ahead of time: a crossfade or a plain switch to
// another kernel, started at every phase of the long blocks, gives what each kernel alone gives,
// from the next block of 128 on (mixed linearly over the fade).
TEST (PartitionedConvolver, LongKernelsSwitchAtAnyPhase)
{
    std::mt19937 rng (23);
    const int parts = 24;
    const auto a = randomVector (rng, 2950, 0.07), b = randomVector (rng, 3000, 0.07);
    const auto ka = spectraOf (a, parts), kb = spectraOf (b, parts);
    const int n = 128 * 80;
    const auto x0 = randomVector (rng, n), x1 = randomVector (rng, n);

    const auto alone = [&] (const KernelSpectra& k)
    {
        PartitionedConvolver conv;
        conv.prepare (parts, 48000.0);
        std::vector<float> l (x0.begin(), x0.end()), r (x1.begin(), x1.end());
        runInChunks (conv, l, &r, rng, k, k, 300);
        return std::make_pair (l, r);
    };
    const auto [la, ra] = alone (ka);
    const auto [lb, rb] = alone (kb);

    for (const bool crossfade : {true, false})
        for (const int at : {20 * 128 + 50, 21 * 128 + 1, 22 * 128 + 127, 23 * 128, 24 * 128 + 64})
        {
            PartitionedConvolver conv;
            conv.prepare (parts, 48000.0, at % 2 == 0); // both versions of the loops
            std::vector<float> l (x0.begin(), x0.end()), r (x1.begin(), x1.end());
            float* first[] = {l.data(), r.data()};
            conv.process (first, 2, at, ka, ka);
            if (crossfade)
                conv.startCrossfade();
            float* rest[] = {l.data() + at, r.data() + at};
            conv.process (rest, 2, n - at, kb, ka);

            const int from = (at / 128 + 1) * 128; // the next block of 128
            for (int i = 0; i < n; ++i)
            {
                double w = i < from ? 0.0 : 1.0;
                if (crossfade && i >= from)
                    w = std::min ((i - from) / 1024.0, 1.0);
                const double wantL = (1.0 - w) * la[(size_t) i] + w * lb[(size_t) i];
                const double wantR = (1.0 - w) * ra[(size_t) i] + w * rb[(size_t) i];
                ASSERT_NEAR (l[(size_t) i], wantL, 2e-6) << crossfade << " " << at << " " << i;
                ASSERT_NEAR (r[(size_t) i], wantR, 2e-6) << crossfade << " " << at << " " << i;
            }
        }
}
