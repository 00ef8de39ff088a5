// After prepare, nothing the audio thread calls allocates: every switch, character, mode and
// the tape transport included.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<int> allocations{0};
// Per thread, so allocations made by other threads during the test are not counted.
thread_local bool counting = false;
} // namespace

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc (0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

using namespace ovsat;
using namespace ovsat::test;

TEST (EngineRealtime, ProcessDoesNotAllocate)
{
    allocations = 0;
    counting = true;
    // The volatile pointer keeps the compiler from removing the unused new and delete pair, which
    // would leave the count at 0.
    int* volatile probe = new int (1); // the counter itself sees an allocation
    counting = false;
    delete probe;
    ASSERT_EQ (allocations.load(), 1);

    SaturationEngine e;
    e.prepare (48000.0, 256);
    std::vector<float> l = sine (256, 440.0, 48000.0, 0.7), r = sine (256, 660.0, 48000.0, 0.7);

    allocations = 0;
    counting = true;
    for (int block = 0; block < 400; ++block)
    {
        // The periods differ so that the arguments change in many combinations: block 150 gives 2,
        // 1, 2 << 0 = 2 and true.
        auto s =
            settingsFor (block / 20 % 5, block / 4 % 4, 2 << (block / 7 % 3), block / 150 % 2 == 1);
        s.driveDb = (float) (block % 48 - 12);
        s.dynamics = (float) ((block % 9) - 4) / 4.0f;
        s.toneHz = (float) (500 + (block * 733) % 19500);
        s.mixPercent = (float) (block % 101);
        s.bypass = block % 37 > 30;
        e.setSettings (s);
        float* ch[2] = {l.data(), r.data()};
        // Lengths stay within the 256 given to prepare. As 97 is odd, the first 256 blocks use
        // each length from 1 to 256 once.
        e.process (ch, block % 11 == 0 ? 1 : 2, 1 + (block * 97) % 256);
        if (block % 100 == 99)
            e.reset();
    }
    // Counting stops before the check, so that allocations by the test framework do not count.
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
}
