#pragma once

// Helpers shared by the transient shaper's processor tests.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace juce
{
// JUCE's own message dispatch step (juce_events), which its modal loops use.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ovt::testing
{
inline std::unique_ptr<TransientProcessor> makeProcessor()
{
    return std::make_unique<TransientProcessor>();
}

inline juce::RangedAudioParameter& param (TransientProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

inline void setPlain (TransientProcessor& p, const char* id, float plain)
{
    auto& parameter = param (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

/** A knob move as an attachment makes it: one undo step. */
inline void movePlain (TransientProcessor& p, const char* id, float plain)
{
    auto& parameter = param (p, id);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    parameter.endChangeGesture();
}

inline float plain (TransientProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline juce::MemoryBlock saveState (TransientProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (TransientProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** Runs every message posted so far (asynchronous updates from other threads). */
inline void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace ovt::testing
