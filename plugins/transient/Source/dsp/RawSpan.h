#pragma once

#include <cstdint>

namespace ov::ui::graph
{

/** Capture positions [start, end) of a raw-sample request that were copied and stayed intact
    while they were copied. Empty when start == end. */
struct RawSpan
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool isEmpty() const noexcept { return start >= end; }
};

} // namespace ov::ui::graph
