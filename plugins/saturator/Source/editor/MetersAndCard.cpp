// The IN / OUT meters and the harmonics card.

#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

using Meters = OrvaneSaturatorEditor::Meters;
using FingerprintPopup = OrvaneSaturatorEditor::FingerprintPopup;

Meters::Meters (ov::ui::OrvaneLookAndFeel& lf)
    : lookAndFeel (&lf)
{
}

float Meters::nextLevel (float oldDb, float peak)
{
    const float peakDb = juce::jlimit (floorDb, 6.0f, 20.0f * std::log10 (std::max (peak, 1e-8f)));
    return std::max (oldDb - fallPerTick, peakDb);
}

void Meters::setLevels (float inputPeak, float outputPeak)
{
    inLevelDb = nextLevel (inLevelDb, inputPeak);
    outLevelDb = nextLevel (outLevelDb, outputPeak);
    repaint();
}

juce::String Meters::valueText (float)
{
    return {};
}

Meters::Geometry Meters::geometry() const
{
    return {};
}

void Meters::paint (juce::Graphics&) {}

void Meters::drawMeter (juce::Graphics&, juce::Rectangle<float>, float, juce::Rectangle<float>,
                        juce::Rectangle<float>, const juce::String&)
{
}

//==============================================================================
void FingerprintPopup::setHarmonics (int newCharacter, int newFlavour, float newDriveDb)
{
    character = newCharacter;
    flavour = newFlavour;
    driveDb = newDriveDb;
    repaint();
}

juce::Rectangle<float> FingerprintPopup::plotBounds() const
{
    return {};
}

void FingerprintPopup::paint (juce::Graphics&) {}
