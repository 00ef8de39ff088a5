// The output spectrum behind the response curve: the newest 4096 output samples, Hann
// windowed, one transform per tick, folded into one column per 3 px of the plot with an instant
// rise and a fall of 1.2 dB per tick.

#include "PluginEditor.h"

#include "EqGraph.h"

#include <cmath>

void complexFft (float* re, float* im, int n)
{
    // Textbook iterative radix-2 decimation in time, forward (exponent sign -).
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    for (int len = 2; len <= n; len <<= 1)
    {
        const double angle = -juce::MathConstants<double>::twoPi / len;
        const float wr = (float) std::cos (angle), wi = (float) std::sin (angle);
        const int half = len / 2;
        for (int start = 0; start < n; start += len)
        {
            float tr = 1.0f, ti = 0.0f; // twiddle
            for (int k = 0; k < half; ++k)
            {
                const int a = start + k, b = a + half;
                const float xr = re[b] * tr - im[b] * ti;
                const float xi = re[b] * ti + im[b] * tr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
                const float nr = tr * wr - ti * wi;
                ti = tr * wi + ti * wr;
                tr = nr;
            }
        }
    }
}

void OrvaneEQAudioProcessorEditor::updateSpectrum()
{
    const double rate = eqProcessor.getSampleRate();
    const double fs = rate > 0.0 ? rate : 48000.0;

    // A copy the writer overran meanwhile is dropped; the display keeps its last values (and
    // after a pause waits for a copy to show, as the levels are now).
    if (!eqProcessor.readAnalysis (fftReal.data(), spectrumSize))
        return;

    for (int i = 0; i < spectrumSize; ++i)
    {
        fftReal[(size_t) i] *= fftWindow[(size_t) i];
        fftImag[(size_t) i] = 0.0f;
    }
    complexFft (fftReal.data(), fftImag.data(), spectrumSize);

    const int bins = spectrumSize / 2;
    for (int k = 0; k < bins; ++k)
    {
        const float re = fftReal[(size_t) k], im = fftImag[(size_t) k];
        const float m = std::sqrt (re * re + im * im) / 1024.0f;
        spectrumLevel[(size_t) k] = 20.0f * std::log10 (std::max (1.0e-7f, m));
    }

    const int gw = graph->getWidth();
    const int pw = std::max (0, std::max (0, std::max (0, gw - 28) - 26) - 4);
    const int count = std::max (2, pw / 3);
    auto& columns = graph->spectrumDb;
    if ((int) columns.size() != count)
        columns.assign ((size_t) count, -120.0f);

    for (int i = 0; i < count; ++i)
    {
        const double fLo = 20.0 * std::pow (1000.0, (double) i / count);
        const double fHi = 20.0 * std::pow (1000.0, (double) (i + 1) / count);
        const int lo = juce::jlimit (1, bins - 1, (int) std::floor (fLo * spectrumSize / fs));
        int hi = (int) std::ceil (fHi * spectrumSize / fs);
        hi = hi < lo ? lo : std::min (hi, bins - 1);
        float peak = -120.0f;
        for (int k = lo; k <= hi; ++k)
            peak = std::max (peak, spectrumLevel[(size_t) k]);
        auto& v = columns[(size_t) i];
        v = peak > v || spectrumPaused ? peak : std::max (v - 1.2f, peak);
    }
    spectrumPaused = false;
}
