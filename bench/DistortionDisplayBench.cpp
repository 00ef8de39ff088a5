// Times one paint of each distortion display at its size in the editor (software renderer), and
// the tone display's spectrum refresh (two 4096-point FFTs). Beside them, the plain reference:
// the same values computed without drawing anything, so the share of the drawing shows.

#include "editor/ClippingCurve.h"
#include "editor/OutMeter.h"
#include "editor/ToneResponse.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace ovx;

juce::Image imageFor (const juce::Component& c)
{
    return juce::Image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true,
                        juce::SoftwareImageType());
}

// Noise in and a louder copy out, so both spectra have a shape to draw.
void fill (ToneResponse& tone)
{
    juce::Random random (3);
    std::vector<float> in (ToneResponse::fftSize), out (ToneResponse::fftSize);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i] = (random.nextFloat() - 0.5f) * 0.3f;
        out[i] = in[i] * 2.0f;
    }
    tone.pushSamples (in.data(), out.data(), (int) in.size(), 48000.0);
    tone.refreshSpectra();
}

void clippingCurvePaint (benchmark::State& state)
{
    ClippingCurve curve;
    curve.setSize (270, 344);
    curve.setCurve ((int) state.range (0), 24.0);
    auto image = imageFor (curve);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        curve.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

void clippingCurveValuesOnly (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (ClippingCurve::normalisedCurve ((int) state.range (0), 24.0));
}

void toneResponsePaint (benchmark::State& state)
{
    ToneResponse tone;
    tone.setSize (536, 344);
    tone.setResponse ((int) state.range (0), 0.7, 120.0);
    fill (tone);
    auto image = imageFor (tone);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        tone.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

// The spectra alone, as every refresh with sound draws them: two sets of noise spectra in turn, so
// each paint has new shapes. Through the blended layer, beside the plain reference of the three
// paths filled and stroked by the renderer.
void spectraPaint (benchmark::State& state)
{
    const bool layer = state.range (0) != 0;
    ToneResponse tone;
    tone.setSize (536, 344);
    fill (tone);
    auto otherIn = tone.inputSpectrum, otherOut = tone.outputSpectrum;
    for (auto& v : otherIn)
        v -= 3.0f;
    for (auto& v : otherOut)
        v -= 3.0f;
    auto image = imageFor (tone);
    const juce::PathStrokeType line (1.0f, juce::PathStrokeType::mitered,
                                     juce::PathStrokeType::butt);
    for (auto _ : state)
    {
        tone.inputSpectrum.swap (otherIn);
        tone.outputSpectrum.swap (otherOut);
        juce::Graphics g (image);
        if (layer)
        {
            tone.paintSpectra (g);
        }
        else
        {
            const auto input = tone.spectrumPath (tone.inputSpectrum);
            g.setColour (juce::Colour (0x12f2f0e9));
            g.fillPath (input);
            g.setColour (juce::Colour (0x33f2f0e9));
            g.strokePath (input, line);
            g.setColour (juce::Colour (0x297fd36b));
            g.fillPath (tone.spectrumPath (tone.outputSpectrum));
        }
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

// The 161 model evaluations of the curve and the points of both spectrum shapes.
void toneResponseValuesOnly (benchmark::State& state)
{
    ToneResponse tone;
    tone.setSize (536, 344);
    fill (tone);
    const int mode = (int) state.range (0);
    for (auto _ : state)
    {
        auto curve = ToneResponse::normalisedCurve (mode, 0.7, 120.0);
        float sum = 0.0f;
        for (int k = 2; k <= 1706; ++k)
            sum += tone.yForSpectrumDb (tone.inputSpectrum[(size_t) k]) +
                   tone.yForSpectrumDb (tone.outputSpectrum[(size_t) k]) +
                   tone.xForFrequency (48000.0 * k / ToneResponse::fftSize);
        benchmark::DoNotOptimize (curve);
        benchmark::DoNotOptimize (sum);
    }
}

// The tick's analysis: both rings through the window and the FFT into the smoothed spectra.
void spectrumRefresh (benchmark::State& state)
{
    ToneResponse tone;
    fill (tone);
    for (auto _ : state)
    {
        tone.analyse (tone.inputRing, tone.inputSpectrum);
        tone.analyse (tone.outputRing, tone.outputSpectrum);
        benchmark::DoNotOptimize (tone.inputSpectrum.data());
    }
}

// The same two transforms alone, without the reordering, window and dB smoothing.
void spectrumFftOnly (benchmark::State& state)
{
    juce::dsp::FFT fft (ToneResponse::fftOrder);
    ToneResponse tone;
    fill (tone);
    std::vector<float> buffer ((size_t) (2 * ToneResponse::fftSize), 0.0f);
    for (auto _ : state)
    {
        for (const auto* ring : {&tone.inputRing, &tone.outputRing})
        {
            std::copy (ring->begin(), ring->end(), buffer.begin());
            std::fill (buffer.begin() + ToneResponse::fftSize, buffer.end(), 0.0f);
            fft.performFrequencyOnlyForwardTransform (buffer.data(), false);
        }
        benchmark::DoNotOptimize (buffer.data());
    }
}

void outMeterPaint (benchmark::State& state)
{
    OutMeter meter;
    meter.setSize (78, 344);
    meter.setPeak (0.7f, 1, 0.0);
    auto image = imageFor (meter);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        meter.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (40, 100));
    }
}
} // namespace

BENCHMARK (clippingCurvePaint)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (clippingCurveValuesOnly)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (toneResponsePaint)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectraPaint)->ArgName ("layer")->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (toneResponseValuesOnly)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrumRefresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrumFftOnly)->Unit (benchmark::kMicrosecond);
BENCHMARK (outMeterPaint)->Unit (benchmark::kMicrosecond);
