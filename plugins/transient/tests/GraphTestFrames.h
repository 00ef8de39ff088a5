#pragma once

// Synthetic capture frames for the graph tests: 32-sample summaries of a signal described by its
// level over time, with attacks, stream breaks and raw rows that agree with the frames.

#include "graph/GraphModel.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ovt::testing
{
using namespace ov::ui::graph;

// A deterministic signal with distinct channels: input L/R, output L/R and gain each move.
inline float wave (int row, std::uint64_t p)
{
    const double t = (double) p;
    switch (row)
    {
        case 0:
            return (float) (0.8 * std::sin (t * 0.0031) * std::cos (t * 0.00047));
        case 1:
            return (float) (0.6 * std::sin (t * 0.0057 + 1.0));
        case 2:
            return (float) (0.5 * std::sin (t * 0.0031 + 0.3));
        case 3:
            return (float) (0.9 * std::sin (t * 0.0019 + 2.0)); // the loudest output
        default:
            return (float) (6.0 * std::sin (t * 0.0007));
    }
}

/** A frame of [start, start + n) whose input and output reach +-level; gain gainDb. */
inline GraphFrame levelFrame (std::uint64_t start, float level, int n = 32, double rate = 48000.0,
                              float gainDb = 0.0f)
{
    GraphFrame f;
    f.startSample = start;
    f.sampleRate = rate;
    f.sampleCount = n;
    f.channelCount = 2;
    f.minInL = f.minInR = f.minOutL = f.minOutR = -level;
    f.maxInL = f.maxInR = f.maxOutL = f.maxOutR = level;
    f.minGainDb = f.maxGainDb = f.meanGainDb = gainDb;
    return f;
}

/** Feeds a model frame by frame from sample 0, one stream after another. */
struct FrameFeed
{
    explicit FrameFeed (GraphModel& m, double r = 48000.0)
        : model (m)
        , rate (r)
    {
    }

    /** The next frame, level chosen by the caller; an attack when one lies inside it. */
    GraphFrame next (float level, std::uint64_t attackAt = noEvent)
    {
        auto f = levelFrame (position, level, 32, rate);
        f.streamNumber = stream;
        f.streamStartSample = streamStart;
        f.settingsCounter = settings;
        if (streamStartPending)
            f.flags |= FlagStreamStart;
        streamStartPending = false;
        if (attackAt != noEvent && attackAt >= position && attackAt < position + 32)
        {
            f.flags |= FlagAttack;
            f.attackSample = attackAt;
            f.attackLevelDb = -20.0f;
        }
        position += 32;
        return f;
    }

    void ingest (const GraphFrame& f) { model.ingest (f); }

    /** Frames of this level until position reaches `until`. */
    void runTo (std::uint64_t until, float level)
    {
        while (position < until)
            ingest (next (level));
    }

    void breakStream()
    {
        ++stream;
        streamStart = position;
        streamStartPending = true;
    }

    GraphModel& model;
    double rate;
    std::uint64_t position = 0;
    std::int32_t stream = 0;
    std::uint64_t streamStart = 0;
    std::uint32_t settings = 0;
    bool streamStartPending = false;
};

/** A raw signal known sample by sample, served as the model's raw reader (positions before
    `from` are not held), with frames built from the same samples. */
struct RawSignal
{
    /** Five rows of the given length; row r at sample p from value (r, p). */
    RawSignal (std::uint64_t length, const std::function<float (int, std::uint64_t)>& value)
    {
        for (int r = 0; r < 5; ++r)
        {
            rows[(size_t) r].resize ((size_t) length);
            for (std::uint64_t p = 0; p < length; ++p)
                rows[(size_t) r][(size_t) p] = value (r, p);
        }
    }

    RawReader reader()
    {
        return [this] (int row, std::uint64_t start, float* dst, std::uint64_t n)
        {
            const auto end = std::min<std::uint64_t> (start + n, rows[0].size());
            const auto a = std::max (start, from);
            if (row < 0 || row > 4 || dst == nullptr || a >= end)
                return RawSpan{start, start};
            for (auto p = a; p < end; ++p)
                dst[p - start] = rows[(size_t) row][(size_t) p];
            return RawSpan{a, end};
        };
    }

    /** The frame summary of [start, start + n), as the capture computes it. */
    GraphFrame frame (std::uint64_t start, int n, double rate = 48000.0) const
    {
        GraphFrame f = levelFrame (start, 0.0f, n, rate);
        auto lo = [&] (int r)
        {
            float v = rows[(size_t) r][(size_t) start];
            for (int j = 1; j < n; ++j)
                v = std::min (v, rows[(size_t) r][(size_t) start + (size_t) j]);
            return v;
        };
        auto hi = [&] (int r)
        {
            float v = rows[(size_t) r][(size_t) start];
            for (int j = 1; j < n; ++j)
                v = std::max (v, rows[(size_t) r][(size_t) start + (size_t) j]);
            return v;
        };
        f.minInL = lo (0);
        f.minInR = lo (1);
        f.maxInL = hi (0);
        f.maxInR = hi (1);
        f.minOutL = lo (2);
        f.minOutR = lo (3);
        f.maxOutL = hi (2);
        f.maxOutR = hi (3);
        f.minGainDb = lo (4);
        f.maxGainDb = hi (4);
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += rows[4][(size_t) start + (size_t) j];
        f.meanGainDb = (float) (sum / n);
        return f;
    }

    /** Every whole frame of the signal into the model. */
    void ingestAll (GraphModel& model, double rate = 48000.0) const
    {
        for (std::uint64_t p = 0; p + 32 <= rows[0].size(); p += 32)
            model.ingest (frame (p, 32, rate));
    }

    RawRows rows;
    std::uint64_t from = 0;
};

} // namespace ovt::testing
