// The output spectrum: the transform against a direct DFT, the column a sine lands in, the fall
// per tick and a copy the writer overran.

#include "EditorFixture.h"

#include <cmath>
#include <complex>
#include <random>

using namespace oveq::test;

namespace
{
// Runs a full-scale sine through the processor (no band: the output is the input).
void playSine (OrvaneEQAudioProcessor& p, double rate, double hz, int samples)
{
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int done = 0; done < samples; done += 512)
    {
        buffer.clear();
        for (int i = 0; i < 512; ++i)
        {
            const float v = (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        p.processBlock (buffer, midi);
    }
}

void playSilence (OrvaneEQAudioProcessor& p, int samples)
{
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += 512)
        p.processBlock (buffer, midi);
}

int columnOf (const EditorFixture& f, double hz)
{
    const int n = (int) f.editor->graph->spectrumDb.size();
    return (int) std::floor (std::log (hz / 20.0) / std::log (1000.0) * n);
}
} // namespace

TEST (EqSpectrum, FftMatchesADirectTransform)
{
    const int n = 256;
    std::vector<float> re (n), im (n);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        re[(size_t) i] = d (rng);
        im[(size_t) i] = d (rng);
    }
    const auto inRe = re, inIm = im;
    complexFft (re.data(), im.data(), n);
    for (int k = 0; k < n; k += 17)
    {
        std::complex<double> sum;
        for (int t = 0; t < n; ++t)
            sum += std::complex<double> (inRe[(size_t) t], inIm[(size_t) t]) *
                   std::polar (1.0, -juce::MathConstants<double>::twoPi * k * t / n);
        EXPECT_NEAR (re[(size_t) k], sum.real(), 1.0e-3) << k;
        EXPECT_NEAR (im[(size_t) k], sum.imag(), 1.0e-3) << k;
    }
}

TEST (EqSpectrum, FullScaleSineNearZeroDbThenFalls)
{
    EditorFixture f;
    f.processor.setRateAndBufferSizeDetails (48000.0, 512);
    f.processor.prepareToPlay (48000.0, 512);
    playSine (f.processor, 48000.0, 1000.0, 8192);
    f.editor->updateSpectrum();

    // Near 0 dB: off a bin's centre the Hann window loses up to 1.42 dB.
    const auto& columns = f.editor->graph->spectrumDb;
    ASSERT_EQ ((int) columns.size(), (868 - 58) / 3);
    const int c = columnOf (f, 1000.0);
    EXPECT_NEAR (columns[(size_t) c], 0.0f, 1.5f);
    EXPECT_LT (columns[(size_t) columnOf (f, 100.0)], -60.0f);

    // Silence: the column falls 1.2 dB per tick.
    playSilence (f.processor, 8192);
    float before = columns[(size_t) c];
    for (int tick = 0; tick < 5; ++tick)
    {
        f.editor->updateSpectrum();
        EXPECT_NEAR (columns[(size_t) c], before - 1.2f, 1.0e-4f) << tick;
        before = columns[(size_t) c];
    }
    f.processor.releaseResources();
}

TEST (EqSpectrum, SameFrequencySameColumnAtEveryRate)
{
    for (double rate : {44100.0, 96000.0})
    {
        EditorFixture f;
        f.processor.setRateAndBufferSizeDetails (rate, 512);
        f.processor.prepareToPlay (rate, 512);
        playSine (f.processor, rate, 2500.0, 8192);
        f.editor->updateSpectrum();
        const auto& columns = f.editor->graph->spectrumDb;
        const auto loudest = std::max_element (columns.begin(), columns.end()) - columns.begin();
        EXPECT_LE (std::abs ((int) loudest - columnOf (f, 2500.0)), 1) << rate;
        EXPECT_NEAR (columns[(size_t) columnOf (f, 2500.0)], 0.0f, 1.5f) << rate;
        f.processor.releaseResources();
    }
}

TEST (EqSpectrum, AnOverrunCopyIsDiscardedAndAResizeResets)
{
    EditorFixture f;
    f.processor.prepareToPlay (48000.0, 512);
    playSine (f.processor, 48000.0, 1000.0, 8192);
    f.editor->updateSpectrum();
    const auto shown = f.editor->graph->spectrumDb;
    playSilence (f.processor, 8192); // a copy that is used lowers the columns

    // The writer announced more than the ring can hold beyond the copied region.
    const auto written = f.processor.analysisWritten.load();
    f.processor.analysisPending.store (written + 16384 - 4096 + 1);
    f.editor->updateSpectrum();
    EXPECT_EQ (f.editor->graph->spectrumDb, shown);
    f.processor.analysisPending.store (written + 16384 - 4096);
    f.editor->updateSpectrum();
    EXPECT_NE (f.editor->graph->spectrumDb, shown);

    // A new width changes the column count and starts every column again from -120 dB.
    playSilence (f.processor, 16384);
    f.editor->graph->setSize (200, 300);
    f.editor->updateSpectrum();
    const auto& columns = f.editor->graph->spectrumDb;
    ASSERT_EQ ((int) columns.size(), (200 - 58) / 3);
    for (float v : columns)
        EXPECT_LE (v, -100.0f);

    f.editor->graph->setSize (60, 300);
    f.editor->updateSpectrum();
    EXPECT_EQ (f.editor->graph->spectrumDb.size(), 2u);
    f.processor.releaseResources();
}
