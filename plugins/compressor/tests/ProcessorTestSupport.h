/*
 * Drives a heap-allocated processor the way a host would: parameters are set by id in plain units,
 * audio is rendered block by block, and state is saved and restored as a binary blob. A state can
 * also be unpacked to XML, edited and packed again before it is restored. The helpers don't call
 * prepareToPlay, so a test does that itself before rendering.
 */
#pragma once

// Small helpers shared by the compressor's processor and state tests.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace ovc::testing
{
// The processor holds its level ring (some 400 KB): always on the heap.
inline std::unique_ptr<OrvaneCompressorProcessor> makeProcessor()
{
    return std::make_unique<OrvaneCompressorProcessor>();
}

inline juce::RangedAudioParameter& param (OrvaneCompressorProcessor& p, const char* id)
{
    // The id must exist in the tree: getParameter returns null for an unknown one, and it is
    // dereferenced here.
    return *p.parameters.getParameter (id);
}

inline void setPlain (OrvaneCompressorProcessor& p, const char* id, float plain)
{
    auto& parameter = param (p, id);
    // The host-facing setter takes a normalised 0..1 value, hence the conversion from plain units.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

inline float plain (OrvaneCompressorProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline float dbToGain (double db)
{
    // Amplitude, not power: -20 dB gives 0.1.
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

/** Deterministic noise in -amplitude..amplitude. */
inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.25f,
                                       juce::int64 seed = 7)
{
    // One generator fills the channels in turn, so channel 1 continues channel 0's sequence and
    // changes with the sample count.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

/** Processes `audio` in place in host blocks of `block` samples. */
inline void processInBlocks (OrvaneCompressorProcessor& p, juce::AudioBuffer<float>& audio,
                             int block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        // The last block may be shorter: 264000 samples in blocks of 512 end with one of 320.
        // `block` must be positive, or the loop never advances.
        const int n = std::min (block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       start, n);
        p.processBlock (view, midi);
    }
}

inline juce::MemoryBlock saveState (OrvaneCompressorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& block)
{
    // Null if the blob does not hold JUCE's binary XML.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline void restore (OrvaneCompressorProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline void restore (OrvaneCompressorProcessor& p, const juce::XmlElement& xml)
{
    restore (p, blobOf (xml));
}
} // namespace ovc::testing
