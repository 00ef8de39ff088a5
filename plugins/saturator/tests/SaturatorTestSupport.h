/*
 * Drives a processor through its parameters, in plain units, and through its saved state, which a
 * test can unpack to XML, edit and load back.
 */
#pragma once

// Small helpers shared by the saturator's processor tests.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace juce
{
// JUCE's own message dispatch step (juce_events), which its modal loops use.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ovsat::testing
{
inline std::unique_ptr<OrvaneSaturatorProcessor> makeProcessor()
{
    return std::make_unique<OrvaneSaturatorProcessor>();
}

// The id must name an existing parameter, since getParameter returns null for an unknown one.
inline juce::RangedAudioParameter& param (OrvaneSaturatorProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

inline void setPlain (OrvaneSaturatorProcessor& p, const char* id, float plain)
{
    auto& parameter = param (p, id);
    // The host-facing setter takes 0 to 1, so on a linear 0 to 100 range 25 goes in as 0.25.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

inline float plain (OrvaneSaturatorProcessor& p, const char* id)
{
    // The raw value is an atomic already in plain units, so it needs no conversion.
    return p.parameters.getRawParameterValue (id)->load();
}

inline float defaultOf (OrvaneSaturatorProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

inline juce::MemoryBlock saveState (OrvaneSaturatorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Null if the block doesn't hold XML in JUCE's binary wrapping.
inline std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline void restore (OrvaneSaturatorProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** Runs every message posted so far (asynchronous updates from other threads). */
inline void runPendingMessages()
{
    // Passing true makes the call return false on an empty queue instead of waiting, which ends
    // the loop.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace ovsat::testing
