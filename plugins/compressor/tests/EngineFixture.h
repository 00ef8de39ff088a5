#pragma once

// Drives a CompressorEngine over whole signals in blocks, collecting its output and its level
// records, the way the processor and the editor would.

#include "dsp/CompressorEngine.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace ovc::test
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

inline Signal makeSignal (int channels, int samples, float value = 0.0f)
{
    return Signal ((size_t) channels, std::vector<float> ((size_t) samples, value));
}

/** A cosine of the given peak amplitude, starting at its peak. */
inline std::vector<float> cosine (int samples, double hz, double amplitude, double fs = 48000.0)
{
    std::vector<float> x ((size_t) samples);
    for (int n = 0; n < samples; ++n)
        x[(size_t) n] = (float) (amplitude * std::cos (2.0 * std::numbers::pi * hz * n / fs));
    return x;
}

inline double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** Engine settings for a test: detector high-pass off and no colour unless asked. */
inline EngineSettings plainSettings (int character = 0)
{
    EngineSettings s;
    s.character = character;
    s.hpfOn = false;
    s.colour = 0.0f;
    s.makeupDb = 0.0f;
    return s;
}

struct EngineRun
{
    EngineRun (const EngineSettings& s, double fs = 48000.0, int quality = 0)
        : engine (std::make_unique<CompressorEngine>())
        , ring (std::make_unique<LevelRing>())
    {
        engine->setSettings (s);
        engine->setRequestedQuality (quality);
        engine->setLevelRing (ring.get());
        engine->prepare (fs);
        engine->reset();
    }

    /** Processes x in place in blocks of blockSize, collecting the level records. */
    void process (Signal& x, int blockSize = 512, int from = 0, int to = -1)
    {
        const int total = to < 0 ? (int) x[0].size() : to;
        std::vector<float*> ptrs (x.size());
        for (int start = from; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            for (size_t c = 0; c < x.size(); ++c)
                ptrs[c] = x[c].data() + start;
            engine->process (ptrs.data(), (int) x.size(), n);
            drain();
        }
    }

    void drain()
    {
        LevelRecord buffer[2048];
        while (const auto got = ring->pop (buffer, 2048))
            records.insert (records.end(), buffer, buffer + got);
    }

    std::vector<float> gainReduction() const
    {
        std::vector<float> g;
        for (const auto& r : records)
            g.push_back (r.gainReductionDb);
        return g;
    }

    std::unique_ptr<CompressorEngine> engine;
    std::unique_ptr<LevelRing> ring;
    std::vector<LevelRecord> records;
};
} // namespace ovc::test
