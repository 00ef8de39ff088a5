/*
 * Builds a parameter tree from oveq::createParameterLayout on a processor whose audio, editor,
 * program and state overrides do nothing or return fixed values. Tests reach ranges through the
 * public tree, and write and read values in plain units with setPlain and plain.
 */
#pragma once

// A bare processor around the equaliser's parameter layout, for the units that need only a
// parameter tree.

#include "EqParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

struct TestEqHost : juce::AudioProcessor
{
    // Bound to this processor, with no undo manager.
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "OVEQ", oveq::createParameterLayout() };

    // The parameter takes 0 to 1, so v is converted through its range first. The id must exist in
    // the layout, here and in plain.
    void setPlain (const char* id, float v)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    float plain (const char* id) const { return tree.getRawParameterValue (id)->load(); }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
