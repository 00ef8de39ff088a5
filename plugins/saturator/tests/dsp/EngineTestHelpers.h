#pragma once

// Small helpers for driving the engine in tests: settings, rendering in chunks, tones.

#include "SaturationEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace ovsat::test
{

using std::numbers::pi;

using Stereo2 = std::vector<std::vector<float>>;

inline SaturatorSettings settingsFor (int character, int flavour, int factor = 2, bool live = false)
{
    SaturatorSettings s;
    s.character = character;
    s.flavour = flavour;
    s.oversampling = factor;
    s.live = live;
    return s;
}

// Renders `in` (one vector per channel) in chunks; beforeChunk may change the settings.
inline Stereo2 render (SaturationEngine& e, Stereo2 in, int chunk,
                       const std::function<void (int offset)>& beforeChunk = {})
{
    const int n = (int) in[0].size();
    for (int offset = 0; offset < n; offset += chunk)
    {
        const int len = std::min (chunk, n - offset);
        if (beforeChunk)
            beforeChunk (offset);
        float* ch[2] = {};
        int c = 0;
        for (auto& channel : in)
            if (c < 2)
                ch[c++] = channel.data() + offset;
        e.process (ch, (int) in.size(), len);
    }
    return in;
}

// Uniform noise in -amplitude .. amplitude, the same for a seed.
template <class T>
std::vector<T> noise (int n, unsigned seed, T amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<T> d (-amplitude, amplitude);
    std::vector<T> v ((size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

inline std::vector<float> sine (int n, double freq, double fs, double amplitude, double phase = 0.0)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freq * i / fs + phase));
    return v;
}

// Complex amplitude of x[start .. start + length) at `freq` (a whole number of periods).
inline std::complex<double> toneAt (const std::vector<float>& x, int start, int length, double freq,
                                    double fs)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) x[(size_t) (start + i)] *
               std::polar (1.0, -2.0 * pi * freq * (start + i) / fs);
    return sum * (2.0 / length);
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double s = 0.0;
    for (int i = 0; i < length; ++i)
        s += (double) x[(size_t) (start + i)] * x[(size_t) (start + i)];
    return std::sqrt (s / length);
}

// What the wet path adds around its linear-phase core at a frequency: the input and output
// DC blockers and the Hi-Cut (a bilinear Butterworth at min(20 kHz, 0.49 fs)).
inline std::complex<double> minimumPhaseParts (double freq, double fs)
{
    const double w = 2.0 * pi * freq / fs;
    const double p = std::clamp (1.0 - 220.5 / fs, 0.9, 0.9999);
    const auto z1 = std::polar (1.0, -w);
    const auto dc = (1.0 - z1) / (1.0 - p * z1);
    const double g = std::tan (pi * std::min (20000.0, 0.49 * fs) / fs);
    const std::complex<double> S (0.0, std::tan (w / 2.0) / g);
    return dc * dc / (S * S + std::sqrt (2.0) * S + 1.0);
}

inline double db (double v)
{
    return 20.0 * std::log10 (v);
}

} // namespace ovsat::test
