/*
 * Checks designed equaliser filters against references computed independently of the designer. The
 * linear-phase tests turn a list of bands and an optional tilt into a kernel, then inspect its
 * taps directly or send an impulse through the convolver and compare the measured spectrum with
 * the analog target. Failed and stopped designs must leave the output slot as it was, which is
 * shown with marker values written beforehand. The last test builds a set of natural designs from
 * the same band record and compares it with single designs made from the expected specs. A
 * designer is prepared for its rate before its sizes are read or a slot is allocated.
 */
#include "TestHelpers.h"
#include "design/CharacterStage.h"
#include "design/Fft.h"
#include "design/LinearPhaseDesigner.h"
#include "design/NaturalDesignSet.h"

#include <gtest/gtest.h>

#include <limits>

using namespace oveq;
using namespace oveq::test;

namespace
{
// Same fields as the engine's band record.
struct Band
{
    // Inactive by default, so `{}` entries and plain arrays of Band add nothing to a curve.
    bool active = false;
    int filterType = 0;
    float freqHz = 1000.0f;
    float q = 1.0f;
    float gainDb = 0.0f;
    int slopeDbPerOct = 12;
    bool dynamic = false;
};

// Builds an active band. The initialiser is positional, so it must keep the field order of Band.
Band band (int type, float f, float q, float g, int slope = 12, bool dynamic = false)
{
    return {true, type, f, q, g, slope, dynamic};
}

// Allocates a slot with the designer's partition count as capacity. That count depends on the rate
// (65 at 48 kHz, 129 at 96 kHz), so call it after prepare().
KernelSpectra kernelSlot (const LinearPhaseDesigner& d)
{
    KernelSpectra k;
    k.allocate (d.getPartitions());
    return k;
}

// Magnitude the kernel should have at f: the complex responses of the active static bands are
// multiplied, and dynamic bands are left out. An empty tilt counts as 1 and its gain is then
// ignored.
double targetOf (const Band* bands, int n, const AnalogSections& tilt, double f)
{
    Complex h{1.0, 0.0};
    for (int i = 0; i < n; ++i)
        if (bands[i].active && !bands[i].dynamic)
            h *= makeAnalogBand (bands[i].filterType, bands[i].freqHz, bands[i].q, bands[i].gainDb,
                                 bands[i].slopeDbPerOct)
                     .evaluate (f);
    return std::abs (h) * (tilt.count > 0 ? std::abs (tilt.evaluate (f)) * tilt.gain : 1.0);
}
} // namespace

TEST (LinearPhaseDesigner, Sizes)
{
    struct Row
    {
        double fs;
        int M, L, N, partitions;
    };
    // M is fs * 4096 / 48000 rounded up, L = 2M + 1, partitions = L / 128 rounded up, and N in
    // these rows is the smallest power of two not below 2L. At 44.1 kHz: 3763.2 gives M = 3764, L
    // = 7529, 58.8 gives 59 partitions, and 2L = 15058 gives N = 16384.
    for (const Row& r : {Row{44100.0, 3764, 7529, 16384, 59}, Row{48000.0, 4096, 8193, 32768, 65},
                         Row{96000.0, 8192, 16385, 65536, 129}})
    {
        LinearPhaseDesigner d;
        d.prepare (r.fs);
        EXPECT_EQ (d.getHalfLength(), r.M);
        EXPECT_EQ (d.getLength(), r.L);
        EXPECT_EQ (d.getFftSize(), r.N);
        EXPECT_EQ (d.getPartitions(), r.partitions);
    }
}

TEST (LinearPhaseDesigner, FlatCurveIsCentredImpulse)
{
    LinearPhaseDesigner d;
    d.prepare (48000.0);
    Band off[8];
    auto out = kernelSlot (d);
    const auto report = d.design (off, 8, AnalogSections{}, 1.0, out);
    EXPECT_TRUE (report.ok);
    EXPECT_EQ (out.partitions, 65);
    const auto& k = d.getKernel();
    for (int i = 0; i < d.getLength(); ++i)
        ASSERT_NEAR (k[(size_t) i], i == 4096 ? 1.0 : 0.0, 1e-12) << i;
}

// Designed curves through the convolver: an impulse comes out M + 128 samples late and its
// spectrum follows the analog target; the report agrees with what was measured.
TEST (LinearPhaseDesigner, KernelThroughConvolverFollowsTarget)
{
    // The third curve holds a dynamic band of +6 dB at 1 kHz. The target leaves it out, so the
    // kernel matches only if the designer does too.
    const Band curves[][4] = {
        {band (0, 250.0f, 1.2f, 4.0f),
         band (2, 8000.0f, 0.707f, -3.0f),
         band (4, 40.0f, 0.707f, 0.0f, 24),
         {}},
        {band (1, 120.0f, 0.707f, 3.0f), band (0, 3000.0f, 2.0f, -6.0f),
         band (3, 18000.0f, 0.707f, 0.0f, 96), band (5, 6000.0f, 4.0f, 0.0f)},
        {band (0, 1000.0f, 1.0f, 6.0f, 12, true), band (0, 200.0f, 10.0f, -12.0f), {}, {}},
    };
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        for (int character : {0, 3})
        {
            const auto tilt = makeCharacterTiltAnalog (character);
            for (const auto& curve : curves)
            {
                LinearPhaseDesigner d;
                d.prepare (fs);
                auto out = kernelSlot (d);
                const auto report = d.design (curve, 4, tilt, tilt.gain, out);
                ASSERT_TRUE (report.ok) << fs << " " << report.maxErrorDb;
                EXPECT_EQ (report.asymmetry, 0.0);

                PartitionedConvolver conv;
                conv.prepare (d.getPartitions(), fs);
                const int M = d.getHalfLength();
                // Long enough for the whole delayed kernel (8321 samples at 48 kHz) and a multiple
                // of the 512-sample chunks below.
                const int n = 4 * d.getFftSize();
                std::vector<float> x ((size_t) n, 0.0f);
                x[0] = 1.0f;
                float* ch[] = {x.data()};
                for (int start = 0; start < n; start += 512)
                {
                    float* part[] = {ch[0] + start};
                    // No crossfade is started, so the same spectra serve as current and outgoing
                    // kernel.
                    conv.process (part, 1, 512, out, out);
                }
                // linear phase about M + 128, nothing outside the kernel
                const int centre = M + 128;
                for (int i = 1; i <= M; ++i)
                    ASSERT_NEAR (x[(size_t) (centre - i)], x[(size_t) (centre + i)], 1e-6) << i;
                for (int i = 0; i < 128; ++i)
                    ASSERT_NEAR (x[(size_t) i], 0.0f, 1e-9);

                // Drops the convolver's one-block delay and keeps the 2M + 1 kernel taps: samples
                // 128 to 8320 at 48 kHz.
                std::vector<double> h (x.begin() + M + 128 - M, x.begin() + M + 128 + M + 1);
                for (double f : {30.0, 250.0, 1000.0, 6000.0, 9000.0, 15000.0})
                {
                    const double want = targetOf (curve, 4, tilt, f);
                    // Near a notch or deep in a cut, a tiny absolute error becomes a large one in
                    // dB. The second curve has its notch at 6 kHz, one of the measured points.
                    if (toDb (want) < -40.0)
                        continue;
                    EXPECT_NEAR (toDb (dtftMagnitude (h, f, fs)), toDb (want), 0.25)
                        << fs << " at " << f;
                }
                // errorAt is the kernel's own response against the target, here measured on
                // the convolver's float output (about 1e-6 dB of rounding)
                for (double f : {10000.0, 16000.0})
                {
                    const double want = targetOf (curve, 4, tilt, f);
                    if (toDb (want) >= -40.0)
                    {
                        EXPECT_NEAR (d.errorAt (f),
                                     std::abs (toDb (dtftMagnitude (h, f, fs)) - toDb (want)), 1e-4)
                            << fs << " at " << f;
                    }
                }
                EXPECT_EQ (d.errorAt (10000.0), report.error10kDb);
                EXPECT_EQ (d.errorAt (16000.0), report.error16kDb);
            }
        }
    }
}

// The kernel is the zero-phase impulse response of the target (each notch reversing the sign
// above it), centred on tap M and tapered over W = M / 4 taps at both ends by
// 0.5 - 0.5 cos ((n + 0.5) pi / W). The response is computed here by a direct inverse DFT of the
// real, even spectrum, at a low rate that keeps the kernel short.
TEST (LinearPhaseDesigner, KernelIsTaperedZeroPhaseResponse)
{
    // Gives M = 204.8 rounded up to 205 and N = 1024, small enough for the direct sum over all
    // bins for each tap.
    const double fs = 2400.0;
    LinearPhaseDesigner d;
    d.prepare (fs);
    const int M = d.getHalfLength(), L = d.getLength(), N = d.getFftSize();
    ASSERT_EQ (M, 205);
    ASSERT_EQ (N, 1024);

    const Band curve[] = {band (0, 60.0f, 3.0f, 9.0f), band (5, 300.0f, 2.0f, 0.0f)};
    const auto tilt = makeCharacterTiltAnalog (2);
    auto out = kernelSlot (d);
    d.design (curve, 2, tilt, tilt.gain, out);

    std::vector<double> v ((size_t) (N / 2 + 1));
    for (int k = 0; k <= N / 2; ++k)
    {
        const double f = k * fs / N;
        // Bins are 2.34375 Hz apart, so bin 128 falls exactly on the 300 Hz notch. The magnitude
        // vanishes there, so it does not matter which sign that bin gets.
        v[(size_t) k] = targetOf (curve, 2, tilt, f) * (f > 300.0 ? -1.0 : 1.0);
    }
    const int W = M / 4;
    double peak = 0.0;
    for (double x : d.getKernel())
        peak = std::max (peak, std::abs (x));
    for (int i = 0; i < L; ++i)
    {
        const int n = std::abs (i - M);
        // The spectrum is even, so DC and Nyquist enter once and the bins between them twice. The
        // Nyquist cosine is cos (pi n), which is +1 for even n and -1 for odd n.
        double h = v[0] + (n % 2 == 0 ? 1.0 : -1.0) * v[(size_t) (N / 2)];
        for (int k = 1; k < N / 2; ++k)
            h += 2.0 * v[(size_t) k] * std::cos (2.0 * pi * k * n / N);
        h /= N;
        const int fromEnd = M - n;
        // W is 51 here: the end taps are weighted by about 0.00024, and taps 51 to 359 keep full
        // weight.
        const double w = fromEnd < W ? 0.5 - 0.5 * std::cos ((fromEnd + 0.5) * pi / W) : 1.0;
        // The tolerance scales with the largest tap, as rounding errors do.
        ASSERT_NEAR (d.getKernel()[(size_t) i], w * h, 1e-12 * peak) << i;
    }
}

TEST (LinearPhaseDesigner, NotchFlipsTheZeroPhaseSign)
{
    LinearPhaseDesigner d;
    d.prepare (48000.0);
    const Band curve[] = {band (5, 1000.0f, 2.0f, 0.0f)};
    auto out = kernelSlot (d);
    ASSERT_TRUE (d.design (curve, 1, AnalogSections{}, 1.0, out).ok);
    const auto& k = d.getKernel();
    const int M = d.getHalfLength();
    // Real response about tap M, using the kernel's symmetry to sum one side twice. Unlike a
    // magnitude, it keeps the sign that the notch reverses.
    auto zeroPhase = [&] (double f)
    {
        double v = k[(size_t) M];
        for (int i = 1; i <= M; ++i)
            v += 2.0 * k[(size_t) (M + i)] * std::cos (2.0 * pi * f * i / 48000.0);
        return v;
    };
    for (double f : {100.0, 500.0, 900.0})
        EXPECT_GT (zeroPhase (f), 0.0) << f;
    for (double f : {1100.0, 2000.0, 10000.0})
        EXPECT_LT (zeroPhase (f), 0.0) << f;
}

// A steep low cut cannot be met by the kernel length: the design fails and leaves the slot.
TEST (LinearPhaseDesigner, RefusesWhatItCannotMeet)
{
    LinearPhaseDesigner d;
    d.prepare (48000.0);
    auto out = kernelSlot (d);
    // Markers: a refused or stopped design must not write to the slot, so both values have to
    // survive every design below.
    out.partitions = 5;
    out.re[0] = 123.0;
    // Steep or resonant responses at low frequencies ring for a long time, while the kernel
    // reaches only 4096 taps, about 85 ms, to either side of its centre.
    for (const auto& b : {band (4, 30.0f, 0.707f, 0.0f, 48), band (4, 20.0f, 5.0f, 0.0f, 12),
                          band (0, 50.0f, 18.0f, 12.0f)})
    {
        const auto report = d.design (&b, 1, AnalogSections{}, 1.0, out);
        EXPECT_FALSE (report.ok);
        EXPECT_GT (report.maxErrorDb, 0.25);
        EXPECT_EQ (out.partitions, 5);
        EXPECT_EQ (out.re[0], 123.0);
    }

    // A non-finite band at a rate whose 10 and 16 kHz points lie above the measured range: the
    // NaN target fails the measurement instead of being skipped by it.
    {
        LinearPhaseDesigner low;
        low.prepare (16000.0);
        auto slot = kernelSlot (low);
        slot.partitions = 5;
        const auto bad = band (0, std::numeric_limits<float>::quiet_NaN(), 1.0f, 3.0f);
        const auto report = low.design (&bad, 1, AnalogSections{}, 1.0, slot);
        // Comparisons with NaN are false, so a running maximum like std::max (worst, NaN) would
        // keep its old value and let this band pass.
        EXPECT_FALSE (report.ok);
        EXPECT_EQ (slot.partitions, 5);
    }

    // A stop request ends the design without publishing.
    int calls = 0;
    // Lets the first poll pass and stops at the second, so the design has already begun when it is
    // told to stop.
    auto stopSecond = [&calls] { return ++calls >= 2; };
    const Band ok[] = {band (0, 1000.0f, 1.0f, 3.0f)};
    const auto report = d.design (ok, 1, AnalogSections{}, 1.0, out, StopCheck::of (stopSecond));
    EXPECT_TRUE (report.stopped);
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (out.re[0], 123.0);
}

TEST (NaturalDesignSet, DesignsStaticBandsAndClearsTheRest)
{
    const double rate = 192000.0;
    Band bands[8];
    bands[0] = band (0, 2000.0f, 1.5f, 4.0f, 36);
    bands[1] = band (3, 9000.0f, 3.0f, 2.0f, 24);
    bands[2] = band (4, 60.0f, 3.0f, 0.0f, 12);
    bands[3] = band (5, 3000.0f, 5.0f, 6.0f);
    bands[4] = band (1, 100.0f, 0.7f, 3.0f, 12, true); // dynamic
    // 5..7 inactive

    NaturalDesignSet set;
    set.cascades[5].count = 3; // older contents stay
    ASSERT_TRUE (designNaturalSet (bands, 8, rate, 2, set));

    // Settings a shape does not use are normalised: the slope of 36 on type 0 becomes 12, type 3
    // at 24 dB per octave loses its q and gain, and type 5 loses its gain. Type 4 at 12 dB per
    // octave keeps its q of 3.
    const NaturalDesignSpec want[] = {
        {0, 12, 2000.0, 1.5, 4.0, rate, true},
        {3, 24, 9000.0, 0.0, 0.0, rate, true},
        {4, 12, 60.0, 3.0, 0.0, rate, true},
        {5, 12, 3000.0, 5.0, 0.0, rate, true},
    };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (set.designs[i].matches (want[i])) << i;
        EXPECT_EQ (set.designs[i].slopeDbPerOct, want[i].slopeDbPerOct);
        EXPECT_EQ (set.designs[i].q, want[i].q);
        // The same spec and arguments must repeat the same arithmetic, so the coefficients are
        // compared exactly.
        const auto c = designNatural (want[i], true, 2);
        ASSERT_EQ (set.cascades[i].count, c.count);
        for (int s = 0; s < c.count; ++s)
            EXPECT_EQ (set.cascades[i].sections[s].a1, c.sections[s].a1);
    }
    // The dynamic band 4 and the inactive 5 to 7 get default specs marked invalid.
    for (int i = 4; i < 8; ++i)
    {
        EXPECT_FALSE (set.designs[i].valid);
        EXPECT_EQ (set.designs[i].freqHz, 0.0);
        EXPECT_EQ (set.designs[i].slopeDbPerOct, 12);
    }
    // Only the spec of an unused band is reset, so a cascade means something only while its design
    // is valid.
    EXPECT_EQ (set.cascades[5].count, 3);

    // Stopping between bands leaves an incomplete set.
    int calls = 0;
    // Two polls pass and the third stops, before the four static bands are done. The false result
    // marks the set as unusable.
    auto stopAfterTwo = [&calls] { return ++calls > 2; };
    NaturalDesignSet partial;
    EXPECT_FALSE (designNaturalSet (bands, 8, rate, 2, partial, StopCheck::of (stopAfterTwo)));
}
