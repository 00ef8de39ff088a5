// The display card: what the editor feeds it. The graphs themselves follow.

#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

using Display = OrvaneSaturatorEditor::Display;

Display::Display()
    : inRing ((size_t) ringSize, 0.0f)
    , outRing ((size_t) ringSize, 0.0f)
    , fftRe ((size_t) ringSize, 0.0f)
    , fftIm ((size_t) ringSize, 0.0f)
    , window ((size_t) ringSize, 0.0f)
{
    inLevelDb.fill (-60.0f);
    outLevelDb.fill (-60.0f);
}

void Display::setCurve (int newCharacter, int newFlavour, float newDriveDb)
{
    if (newCharacter == character && newFlavour == flavour &&
        std::abs (newDriveDb - driveDb) < 0.05f)
        return;
    character = newCharacter;
    flavour = newFlavour;
    driveDb = newDriveDb;
    repaint();
}

void Display::push (const float*, const float*, int count)
{
    stripPos = (stripPos + 1) % stripColumns;
    frameCounter = (frameCounter + 1) % 3600;
    samplesSinceAnalysis += count;
    repaint();
}

void Display::setSampleRate (double rate)
{
    if (!(rate > 0.0) || std::abs (rate - sampleRate) < 1e-6)
        return;
    sampleRate = rate;
    clearAnalysis();
}

void Display::clearAnalysis()
{
    std::fill (inRing.begin(), inRing.end(), 0.0f);
    std::fill (outRing.begin(), outRing.end(), 0.0f);
    ringPos = 0;
    samplesSinceAnalysis = 0;
    bands.fill (0.0f);
}

void Display::analyseBands() {}

juce::Rectangle<int> Display::transferPlotBounds() const
{
    return {};
}

juce::Rectangle<int> Display::bandPlotBounds() const
{
    return {};
}

juce::Rectangle<int> Display::stripBounds() const
{
    return {};
}

juce::AffineTransform Display::transferTransform() const
{
    return {};
}

void Display::paint (juce::Graphics& g)
{
    g.setColour (ov::ui::activePalette->well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void Display::paintTransfer (juce::Graphics&) {}
void Display::paintBands (juce::Graphics&) {}
void Display::paintStrip (juce::Graphics&) {}

void OrvaneSaturatorEditor::complexFft (float*, float*, int) {}
