#pragma once

// The processor with the few conveniences the drum gate's tests share.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <random>

struct TestGate : OrvaneDrumGateAudioProcessor
{
    void set (const char* id, float plain)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float get (const char* id) const { return parameters.getRawParameterValue (id)->load(); }

    /** Processes `audio` in place in host blocks of `block` samples. */
    void run (juce::AudioBuffer<float>& audio, int block)
    {
        juce::MidiBuffer midi;
        for (int done = 0; done < audio.getNumSamples(); done += block)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                           done, std::min (block, audio.getNumSamples() - done));
            processBlock (view, midi);
        }
    }

    juce::AudioBuffer<float> processed (const juce::AudioBuffer<float>& in, int block)
    {
        auto out = in;
        run (out, block);
        return out;
    }
};

/** `seconds` of audio at `rate`, every channel sample given by `signal` (sample index). */
inline juce::AudioBuffer<float> render (int channels, double rate, double seconds,
                                        const std::function<float (int)>& signal)
{
    const int n = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = signal (i);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

/** Noise bursts over a quiet floor: the gate opens and closes many times. */
inline juce::AudioBuffer<float> bursts (int channels, int n, unsigned seed = 3)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const bool loud = (i / 1500) % 3 == 0;
            b.setSample (ch, i, d (rng) * (loud ? 0.6f : 0.003f) * (ch == 0 ? 1.0f : 0.5f));
        }
    return b;
}
