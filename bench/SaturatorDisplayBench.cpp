// Times one paint of the saturator's display card at its size in the editor (434 x 262),
// software renderer, with the Tape loop, a full trail, hot bands and a full strip, neon on and
// off. Beside it, the plain reference: the same shapes with no glow, gradient or text (the card
// filled, the curve and the output envelope stroked once, the bars as plain rectangles), so the
// share of the effects shows. And one editor tick's analysis: a push of 1600 samples (30 Hz at
// 48 kHz) with its band analysis.

#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using Display = OrvaneSaturatorEditor::Display;
constexpr int tick = 1600;

std::vector<float> tone (int n, double gain)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (gain * (0.4 * std::sin (0.029 * i) + 0.1 * std::sin (0.41 * i)));
    return v;
}

// A display as after a few seconds of a hot tone through Tape.
struct Rig
{
    Rig()
    {
        display.setBounds (0, 0, 434, 262);
        display.setCurve (4, 2, 8.0f);
        const auto in = tone (tick, 1.0), out = tone (tick, 0.7);
        for (int i = 0; i < Display::stripColumns; ++i)
            display.push (in.data(), out.data(), tick);
        display.bands = {-6.0f, -2.0f, 1.0f, 4.0f, 9.0f, 13.0f, 17.0f, 20.0f, 24.0f};
    }

    Display display;
};

void setNeon (bool on)
{
    ov::ui::OrvaneLookAndFeel::applyPalette (juce::Desktop::getInstance().getDefaultLookAndFeel(),
                                             ov::ui::defaultPalette(), on);
}

void displayPaint (benchmark::State& state)
{
    Rig rig;
    setNeon (state.range (0) != 0);
    juce::Image image (juce::Image::ARGB, 434, 262, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.display.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
    setNeon (true);
}

void plainShapes (benchmark::State& state)
{
    Rig rig;
    auto& d = rig.display;
    juce::Image image (juce::Image::ARGB, 434, 262, true, juce::SoftwareImageType());
    const auto square = d.transferPlotBounds().toFloat();
    const auto bars = d.bandPlotBounds().toFloat();
    const auto strip = d.stripBounds().toFloat();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (image.getBounds().toFloat(), 12.0f);
        g.setColour (juce::Colours::cyan);
        g.strokePath (d.curveStroke, juce::PathStrokeType (2.0f), d.transferTransform());
        for (const auto& p : d.trail)
            g.fillEllipse (square.getCentreX() + p.x * 50.0f, square.getCentreY() - p.y * 50.0f, 6.0f, 6.0f);
        const float w = bars.getWidth() / 9.0f;
        for (int b = 0; b < 9; ++b)
            g.fillRect (bars.getX() + w * (float) b, bars.getCentreY() - d.bands[(size_t) b] * 2.5f, w * 0.56f,
                        std::abs (d.bands[(size_t) b]) * 2.5f);
        juce::Path envelope;
        for (int k = 0; k < Display::stripColumns; ++k)
        {
            const float x = strip.getX() + (float) k * strip.getWidth() / 207.0f;
            const float y = strip.getCentreY() - 20.0f * std::pow (10.0f, d.outLevelDb[(size_t) k] / 20.0f);
            k == 0 ? envelope.startNewSubPath (x, y) : envelope.lineTo (x, y);
        }
        g.strokePath (envelope, juce::PathStrokeType (1.5f));
        benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    }
}

void tickAnalysis (benchmark::State& state)
{
    Rig rig;
    const auto in = tone (tick, 1.0), out = tone (tick, 0.7);
    for (auto _ : state)
    {
        rig.display.push (in.data(), out.data(), tick);
        benchmark::DoNotOptimize (rig.display.bands[4]);
    }
}
} // namespace

BENCHMARK (displayPaint)->ArgName ("neon")->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (plainShapes)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickAnalysis)->Unit (benchmark::kMicrosecond);
