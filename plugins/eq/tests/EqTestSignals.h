#pragma once

// Small signal helpers shared by the engine and processor tests.

#include "dsp/EqEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace oveq::test
{

using std::numbers::pi;

/** Runs a mono or stereo signal through the engine in blocks of `block` samples, applying
    `settings` before every block. */
inline void runEngine (EqEngine& e, const EqSettings& settings, std::vector<float>* ch, int numCh,
                       int block, const std::vector<float>* key = nullptr, int numKey = 0)
{
    const int n = (int) ch[0].size();
    for (int done = 0; done < n; done += block)
    {
        const int len = std::min (block, n - done);
        float* m[2] = {ch[0].data() + done, numCh > 1 ? ch[1].data() + done : nullptr};
        const float* k[2] = {numKey > 0 ? key[0].data() + done : nullptr,
                             numKey > 1 ? key[1].data() + done : nullptr};
        e.applySettings (settings);
        e.process (m, numCh, numKey > 0 ? k : nullptr, numKey, len);
    }
}

/** Index of the largest absolute sample. */
inline int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

/** Magnitude spectrum (bins 0..N/2) of x zero-padded to 2^order samples. */
inline std::vector<double> magnitudeSpectrum (const std::vector<float>& x, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buf ((size_t) size * 2, 0.0f);
    std::copy_n (x.begin(), std::min ((int) x.size(), size), buf.begin());
    fft.performRealOnlyForwardTransform (buf.data(), true);
    std::vector<double> mag ((size_t) size / 2 + 1);
    for (int k = 0; k <= size / 2; ++k)
        mag[(size_t) k] =
            std::hypot ((double) buf[(size_t) (2 * k)], (double) buf[(size_t) (2 * k + 1)]);
    return mag;
}

/** Peak amplitude over [from, to). */
inline double peakAbs (const std::vector<float>& x, int from, int to)
{
    double p = 0.0;
    for (int i = std::max (0, from); i < std::min (to, (int) x.size()); ++i)
        p = std::max (p, (double) std::abs (x[(size_t) i]));
    return p;
}

inline std::vector<float> sine (double freq, double fs, int n, double amp = 0.5)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amp * std::sin (2.0 * pi * freq * i / fs));
    return x;
}

/** An active band of the given shape. */
inline BandParams band (int type, float freq, float q, float gain, int slope = 12)
{
    BandParams b;
    b.active = true;
    b.filterType = type;
    b.freqHz = freq;
    b.q = q;
    b.gainDb = gain;
    b.slopeDbPerOct = slope;
    return b;
}

inline EqSettings flatSettings (int phase = 0, int quality = 0)
{
    EqSettings s;
    s.phaseMode = phase;
    s.quality = quality;
    return s;
}

} // namespace oveq::test
