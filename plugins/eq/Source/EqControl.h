#pragma once

// Editor commands that act on several parameters at once. Message thread; every parameter the
// commands change is set inside its own change gesture, so hosts record one step per parameter.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace oveq
{

/** Begin gesture, set the normalised value notifying the host, end gesture. */
void setInGesture (juce::RangedAudioParameter& parameter, float normalisedValue);

/** A bit of the mask is set or a band is switched on. */
bool anyBandInUse (const juce::AudioProcessorValueTreeState& tree, int bandAllocMask);

/** Every band off and back to its defaults, the mask emptied; keys, KickPocket, gains, bypass
    and character untouched. */
void clearAllBands (juce::AudioProcessorValueTreeState& tree, std::atomic<int>& bandAllocMask);

/** Ascending band numbers 1..8 that are active and dynamic. */
std::vector<int> dynamicBandNumbers (const juce::AudioProcessorValueTreeState& tree);

bool isKickPocketEnabled (const juce::AudioProcessorValueTreeState& tree);

/** Dynamics off on every active dynamic band, then KickPocket off: what Linear phase needs. */
void makeAllBandsStatic (juce::AudioProcessorValueTreeState& tree);

} // namespace oveq
