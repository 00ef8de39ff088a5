#pragma once

// Signals and a block runner shared by the transient engine tests.

#include "dsp/TransientEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace ovt::testing
{

using std::numbers::pi;

/** Adds a struck tone: a sine that starts at full amplitude and decays exponentially. */
inline void addHit (std::vector<float>& signal, double fs, int onset, double amplitude,
                    double freqHz = 180.0, double decayMs = 60.0)
{
    for (size_t n = (size_t) std::max (onset, 0); n < signal.size(); ++n)
    {
        const double t = (double) ((int) n - onset);
        signal[n] += (float) (amplitude * std::sin (2.0 * pi * freqHz * t / fs) *
                              std::exp (-t / (decayMs * 0.001 * fs)));
    }
}

/** A drum-like take: hits of varying level over low noise. */
inline std::vector<float> drumTake (double fs, int length, std::uint32_t seed = 7)
{
    std::vector<float> s ((size_t) length, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    for (auto& v : s)
        v = noise (rng);
    const int spacing = (int) (0.23 * fs);
    for (int onset = (int) (0.05 * fs), k = 0; onset < length; onset += spacing, ++k)
        addHit (s, fs, onset, 0.2 + 0.15 * (k % 4), 120.0 + 90.0 * (k % 3), 40.0 + 30.0 * (k % 2));
    return s;
}

struct EngineRun
{
    std::vector<float> left, right;
    std::vector<TransientEngine::SampleInfo> infos;
};

/** Processes the signal in blocks of `block` samples (the last one shorter). */
inline EngineRun runBlocks (TransientEngine& engine, std::vector<float> left,
                            std::vector<float> right, int block, std::uint64_t base = 0)
{
    EngineRun r;
    r.left = std::move (left);
    r.right = std::move (right);
    r.infos.resize (r.left.size());
    const bool stereo = !r.right.empty();
    for (size_t at = 0; at < r.left.size(); at += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, r.left.size() - at);
        TransientEngine::SampleSink sink{r.infos.data() + at, 0, base + at};
        engine.process (r.left.data() + at, stereo ? r.right.data() + at : nullptr, n, sink);
    }
    return r;
}

/** Indices of the samples whose report has `flag` set (attack or sustainStart). */
inline std::vector<int> eventIndices (const EngineRun& r, bool TransientEngine::SampleInfo::*flag)
{
    std::vector<int> at;
    for (size_t i = 0; i < r.infos.size(); ++i)
        if (r.infos[i].*flag)
            at.push_back ((int) i);
    return at;
}

inline std::vector<int> attackIndices (const EngineRun& r)
{
    return eventIndices (r, &TransientEngine::SampleInfo::attack);
}

inline std::vector<int> sustainIndices (const EngineRun& r)
{
    return eventIndices (r, &TransientEngine::SampleInfo::sustainStart);
}

inline TransientEngine::Parameters shaping (float attackDb, float sustainDb)
{
    TransientEngine::Parameters p;
    p.attackDb = attackDb;
    p.sustainDb = sustainDb;
    return p;
}

} // namespace ovt::testing
