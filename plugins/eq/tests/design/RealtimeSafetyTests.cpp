// What the audio thread calls must not allocate, and must settle to exact silence.

#include "TestHelpers.h"
#include "design/CharacterStage.h"
#include "design/NaturalDesign.h"
#include "design/Oversampler.h"
#include "design/PartitionedConvolver.h"
#include "design/Stereo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Shared by all threads, but raised only by a thread whose own counting flag is set, so
// allocations made elsewhere during a test don't count.
std::atomic<int> allocations{0};
thread_local bool counting = false;
} // namespace

// Replaces the global allocator for the whole program. The standard array form forwards here too,
// so growing or constructing a std::vector is counted like a plain new.
void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc (0) may return null, which would look like running out of memory, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Both delete forms must release with free because the memory came from malloc; the compiler may
// pick the sized one.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

using namespace oveq;
using namespace oveq::test;

namespace
{
// Counts this thread's allocations for as long as the object lives. Constructing one zeroes the
// shared total, so two must not overlap.
struct CountAllocations
{
    CountAllocations()
    {
        allocations = 0;
        counting = true;
    }
    ~CountAllocations() { counting = false; }
    int count() const { return allocations.load(); }
};

const CharacterTilts& tilts48k()
{
    // Built once, on the first call. The allocation test makes that call in its setup, before
    // counting begins, so later uses only return the reference.
    static const CharacterTilts t = []
    {
        CharacterTilts x;
        makeCharacterTilts (x, 48000.0);
        return x;
    }();
    return t;
}
} // namespace

TEST (RealtimeSafety, AudioThreadCallsDoNotAllocate)
{
    CharacterStagePair pair;
    pair.prepare (48000.0);
    pair.reset (tilts48k(), 48000.0);
    Oversampler os;
    os.prepare (2, 3);
    StereoOversampler both;
    both.prepare (2, 3);
    // Room for two channels of 1500 samples at four values each, 12000 doubles; the calls below
    // pass 1000 samples.
    std::vector<double> hi (2 * 4 * 1500);
    PartitionedConvolver conv, longConv; // the second one with partitions of 512 as well
    conv.prepare (4, 48000.0);
    longConv.prepare (24, 48000.0);
    KernelSpectra k, old, longK, longOld;
    k.allocate (4);
    old.allocate (4);
    longK.allocate (24);
    longOld.allocate (24);
    std::vector<double> taps (400, 0.001), longTaps (3000, 0.0005);
    std::vector<float> l (1000, 0.1f), r (1000, -0.1f);
    float* ch[] = {l.data(), r.data()};

    // Everything that owns memory has to be built and sized above this point. A container created
    // below it would be counted and fail the test.
    CountAllocations guard;
    // Gathers results so the calls have a use. A NaN or an infinity in any term survives the
    // additions and shows up in the final check.
    double sink = 0.0;
    for (int type = 0; type < 6; ++type)
    {
        sink += designBiquad (type, 1000.0, 48000.0, 1.0, 3.0).b0;
        sink += designCut (type, 1000.0, 48000.0, 1.0, 96).sections[7].a1;
        sink += std::abs (makeAnalogBand (type, 1000.0, 1.0, 3.0, 48).evaluate (500.0));
        sink +=
            designNatural ({type, 96, 1000.0, 1.0, 3.0, 192000.0, true}, false, 1).sections[0].a2;
        sink += decayLength (designCut (type, 50.0, 48000.0, 1.0, 24), 60.0);
    }
    sink += characterScaledQ (3, 0, 1.0f, 6.0f);
    sink += std::abs (makeCharacterTiltDigital (3, 48000.0).evaluate (100.0, 48000.0));
    for (int kind = 0; kind < 6; ++kind)
    {
        pair.changeKind (kind, tilts48k(), 48000.0);
        // Kinds 0 to 5 start characters 0, 1, 2, 3, 4 and 0. The stages work on the same two
        // buffers each time, so each round takes the previous one's output.
        pair.beginCharacterChange (kind % 5, kind, tilts48k(), 48000.0);
        runCharacterStages (pair, ch, 2, 1000);
    }
    double sub[4];
    for (int i = 0; i < 100; ++i)
    {
        os.upsample (0.5, sub);
        sink += os.downsample (sub);
    }
    os.reset();
    // Longer than its ring, so the history slides too.
    both.upsample (l.data(), r.data(), 1000, hi.data());
    both.downsample (hi.data(), 1000, l.data(), r.data());
    // The null right channel takes the one-channel route through the same object.
    both.upsample (l.data(), nullptr, 1000, hi.data());
    both.downsample (hi.data(), 1000, l.data(), nullptr);
    both.reset();
    // Works in place on 999 values, a count that is no multiple of two, four or eight.
    expMany (hi.data(), hi.data(), 999, true);
    sink += hi[0];
    partitionKernel (taps.data(), (int) taps.size(), k);
    copyKernelSpectra (k, old);
    conv.startCrossfade();
    conv.process (ch, 2, 1000, k, old);
    conv.reset();
    partitionKernel (longTaps.data(), (int) longTaps.size(), longK);
    copyKernelSpectra (longK, longOld);
    // Runs once before any crossfade has been started on this convolver, then once right after
    // starting one, so both states are counted.
    longConv.process (ch, 2, 1000, longOld, longOld);
    longConv.startCrossfade();
    longConv.process (ch, 2, 1000, longK, longOld);
    longConv.reset();
    EXPECT_EQ (guard.count(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}

// After the signal stops, every path comes back to exact zeros (no denormal tails).
TEST (RealtimeSafety, SilenceSettlesToExactZero)
{
    for (int kind : {0, 1, 2, 3, 4, 5})
    {
        for (int character : {1, 3, 4})
        {
            CharacterStage s;
            s.prepare (48000.0);
            selectCharacterStage (s, character, kind, tilts48k(), 48000.0);
            for (int i = 0; i < 2000; ++i)
            {
                s.processSample (0, 0.8 * std::sin (0.07 * i));
                s.processSample (1, 0.0);
                // Called once per frame, after both channels have had their sample.
                s.advance();
            }
            // Starts away from zero, so only the loop's output can satisfy the check.
            double last = 1.0;
            // 400000 samples at 48 kHz are about 8.3 seconds of silence.
            for (int i = 0; i < 400000; ++i)
            {
                last = s.processSample (0, 0.0);
                s.processSample (1, 0.0);
                s.advance();
            }
            EXPECT_EQ (last, 0.0) << kind << " " << character;

            // the block loops, on both lanes, in the kinds that run them
            if (kind == 3 || kind == 4)
                continue;
            CharacterStage b;
            b.prepare (48000.0);
            selectCharacterStage (b, character, kind, tilts48k(), 48000.0);
            std::vector<float> l (1000), r (1000);
            // Two blocks of signal, then 398 silent ones. The buffers are refilled each time
            // because processing overwrites them, and after the loop they hold the last block's
            // output, which is compared sample by sample.
            for (int block = 0; block < 400; ++block)
            {
                for (int i = 0; i < 1000; ++i)
                {
                    l[(size_t) i] = block < 2 ? (float) (0.8 * std::sin (0.07 * i)) : 0.0f;
                    r[(size_t) i] = block < 2 ? (float) (0.5 * std::cos (0.05 * i)) : 0.0f;
                }
                float* ch[] = {l.data(), r.data()};
                b.processBlock (ch, 2, 1000);
            }
            EXPECT_EQ (l, std::vector<float> (1000, 0.0f)) << kind << " " << character;
            EXPECT_EQ (r, std::vector<float> (1000, 0.0f)) << kind << " " << character;
        }
    }
}

// One block, sample by sample or odd chunks: the same output, through a character change.
TEST (RealtimeSafety, CharacterStagesAreBlockSplitInvariant)
{
    const int n = 6000;
    std::vector<float> ref;
    // The uncut run comes first and becomes the reference. Chunks of 13 end with a short one of 7
    // samples, and 4096 splits the signal into 4096 and 1904.
    for (int chunk : {n, 1, 13, 4096})
    {
        CharacterStagePair pair;
        pair.prepare (48000.0);
        pair.reset (tilts48k(), 48000.0);
        pair.changeKind (2, tilts48k(), 48000.0);
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = (float) std::sin (0.03 * i);
            r[(size_t) i] = (float) std::cos (0.011 * i);
        }
        for (int start = 0; start < n; start += chunk)
        {
            // True for exactly one chunk per run. With 13 it is the one starting at 988, split
            // into 12 samples before the change and 1 after. With 1 it is the chunk starting at
            // 1000, so the first call gets zero samples.
            if (start <= 1000 && start + chunk > 1000)
            {
                // the change lands at sample 1000 in every run
                float* a[] = {l.data() + start, r.data() + start};
                runCharacterStages (pair, a, 2, 1000 - start);
                pair.beginCharacterChange (3, 2, tilts48k(), 48000.0);
                float* b[] = {l.data() + 1000, r.data() + 1000};
                runCharacterStages (pair, b, 2, std::min (start + chunk, n) - 1000);
                continue;
            }
            float* c[] = {l.data() + start, r.data() + start};
            runCharacterStages (pair, c, 2, std::min (chunk, n - start));
        }
        // Appends the right channel to the left so one exact comparison covers both.
        l.insert (l.end(), r.begin(), r.end());
        if (ref.empty())
            ref = l;
        else
            EXPECT_EQ (l, ref) << chunk;
    }
}
