// After prepare, nothing the audio thread calls allocates: every switch, character, mode and
// the tape transport included.

#include "EngineTestHelpers.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

using namespace ovsat;
using namespace ovsat::test;

// Drives one prepared engine through 400 blocks of rotating settings, channel counts and lengths
// while a counter watches the heap. The engine and buffers are built before the counter starts, so
// only setSettings, process and reset, with the test's own settings code, are measured.
TEST (EngineRealtime, ProcessDoesNotAllocate)
{
    if (!ov::hosttest::allocationCounterAvailable())
        GTEST_SKIP() << "the sanitizer's allocator is in place";
    {
        ov::hosttest::ScopedAllocationCounter probe;
        // The volatile pointer stops the optimiser from dropping the new and delete pair, which
        // would leave the probe at 0.
        int* volatile p = new int (1); // the counter itself sees an allocation
        delete p;
        ASSERT_EQ (probe.count().allocations, 1);
    }

    SaturationEngine e;
    e.prepare (48000.0, 256);
    std::vector<float> l = sine (256, 440.0, 48000.0, 0.7), r = sine (256, 660.0, 48000.0, 0.7);

    ov::hosttest::ScopedAllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        auto s =
            settingsFor (block / 20 % 5, block / 4 % 4, 2 << (block / 7 % 3), block / 150 % 2 == 1);
        s.driveDb = (float) (block % 48 - 12);
        s.dynamics = (float) ((block % 9) - 4) / 4.0f;
        s.toneHz = (float) (500 + (block * 733) % 19500);
        s.mixPercent = (float) (block % 101);
        s.bypass = block % 37 > 30;
        e.setSettings (s);
        float* ch[2] = {l.data(), r.data()};
        // Lengths run from 1 to 256, never past the prepared size; 97 is odd, so 256 blocks visit
        // each length once.
        e.process (ch, block % 11 == 0 ? 1 : 2, 1 + (block * 97) % 256);
        if (block % 100 == 99)
            e.reset();
    }
    EXPECT_EQ (counter.count().allocations, 0);
    EXPECT_EQ (counter.count().releases, 0);
}
