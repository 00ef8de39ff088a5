#pragma once

// A machine with no idle time, for tests of what a user does while it is busy.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ov::testing
{
/** Ordinary threads (the process's own priority), perCore of them for each core, each doing
    plain arithmetic until the object goes, or at the latest after the bound (a test that hangs
    does not leave the machine spinning). */
class BusyCores
{
public:
    explicit BusyCores (int perCore = 1, std::chrono::seconds bound = std::chrono::seconds (600))
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        const unsigned cores = std::max (1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores * (unsigned) std::max (1, perCore); ++i)
            threads.emplace_back (
                [this, until]
                {
                    volatile unsigned state = 1;
                    while (!stopped.load (std::memory_order_relaxed) &&
                           std::chrono::steady_clock::now() < until)
                        for (int k = 0; k < 20000; ++k)
                            state = state * 1664525u + 1013904223u;
                });
    }

    ~BusyCores()
    {
        stopped = true;
        for (auto& t : threads)
            t.join();
    }

    BusyCores (const BusyCores&) = delete;
    BusyCores& operator= (const BusyCores&) = delete;

private:
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;
};
} // namespace ov::testing
